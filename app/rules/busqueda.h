// Product search and code matching for the sale screen, and the rules for what the cashier
// types: weights, customer tax ids (RUT) and the stock warning.
//
// Search runs on every keystroke over the whole catalogue, so IndiceBusqueda folds each
// product's name and active ingredient (lower case, accents removed) and normalises its codes
// once, when the catalogue is loaded. It also keeps, for every run of two and three characters
// of the folded texts (and of one to three of the codes), the products that contain it: a
// keystroke then checks only the products of the rarest run of what was typed, so a miss, an
// accented phrase or a numeric code costs about as much as a hit.
//
// The catalogue changes one product at a time (an edit, a price, a product deactivated), so
// the index is kept up to date per product: each product sits in a slot that never moves,
// and its place in the catalogue order is a rank with gaps, so that a product put between two
// others takes a rank between theirs and no list is renumbered or re-sorted. The lists of
// runs hold slots in rank order; answers come back in catalogue order, exactly as an index
// built afresh over the same products in that order would give them.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace murendal {

// "Ñandú ÁCIDO" -> "nandu acido": lower case, canonical decomposition, combining marks removed.
QString plegarTexto(const QString &texto) noexcept;
// Trimmed, upper case, leading zeros removed ("000" -> "0"); absent counts as empty.
QString normalizarCodigo(const std::optional<QString> &codigo) noexcept;
bool mismoCodigo(const std::optional<QString> &a, const std::optional<QString> &b) noexcept;

struct ProductoBusqueda {
    QString nombre;
    std::optional<QString> principio_activo;
    std::optional<QString> codigo_barras;
    std::optional<QString> codigo_caja;
    QString id; // the key of poner/quitar; the catalogue order is by name, then id
};

// The catalogue order: by name, then id, each compared by code point (as SQLite's default
// collation orders UTF-8 text), so "ORDER BY nombre, id" gives the same order.
bool antesEnCatalogo(const QString &nombreA, const QString &idA, const QString &nombreB, const QString &idB) noexcept;

class IndiceBusqueda
{
public:
    IndiceBusqueda() = default;
    // The products in catalogue order; product i takes slot i.
    explicit IndiceBusqueda(const QList<ProductoBusqueda> &productos);

    qsizetype size() const { return m_orden.size(); }
    // Slots of the products that match, in catalogue order, at most `limite`.
    QList<qsizetype> buscar(const QString &consulta, qsizetype limite = 40) const noexcept;
    // Slot of the first product (in catalogue order) whose barcode or box code is the same code.
    std::optional<qsizetype> porCodigo(const QString &codigo) const noexcept;

    // Puts the product in (or in place of the one with its id) at its place in the catalogue
    // order, and answers its slot. A product without an id is always a new one.
    qsizetype poner(const ProductoBusqueda &producto);
    // Takes the product with that id out; its slot may be given to the next product put in.
    bool quitar(const QString &id);
    std::optional<qsizetype> ranura(const QString &id) const;
    // Whether slot a comes before slot b in the catalogue order.
    bool antes(qsizetype a, qsizetype b) const { return m_rango.at(a) < m_rango.at(b); }
    // Every slot in use, in catalogue order.
    const QList<qint32> &orden() const { return m_orden; }
    // One past the highest slot ever given.
    qsizetype ranuras() const { return m_entradas.size(); }

private:
    struct Entrada {
        QString plegado;      // folded name, a blank, folded active ingredient
        QString codigoBarras; // as stored, for the substring test
        QString codigoCaja;
        QString barrasNormalizado;
        QString cajaNormalizado;
        QString nombre;       // the order's key
        QString id;
        bool viva = false;
    };
    using Posiciones = QList<qint32>; // slots, in catalogue order
    bool coincide(const Entrada &e, const QStringList &palabras, const QString &consulta,
                  const QString &normalizada) const noexcept;
    static Entrada entrada(const ProductoBusqueda &p);
    // Adds the slot to (or takes it from) the lists of every run and code of its entry.
    void anotarEntrada(qint32 ranura, bool agregar);
    void renumerar();

    QList<Entrada> m_entradas;                 // by slot
    QList<qint64> m_rango;                     // by slot: the place in the catalogue order
    QList<qint32> m_orden;                     // slots in use, in catalogue order
    QList<qint32> m_libres;                    // slots given back
    QHash<QString, qint32> m_porId;
    QHash<quint64, Posiciones> m_gramasTexto;  // runs of 2 and 3 characters of the folded texts
    QHash<quint64, Posiciones> m_gramasCodigo; // runs of 1 to 3 characters of the codes as stored
    QHash<QString, Posiciones> m_codigos;      // normalised barcode and box code
};

// One-shot forms over a plain list (they fold as they go); the sale screen keeps an index.
QList<qsizetype> buscarProductos(const QList<ProductoBusqueda> &productos, const QString &consulta,
                                 qsizetype limite = 40) noexcept;
std::optional<qsizetype> productoPorCodigo(const QList<ProductoBusqueda> &productos, const QString &codigo) noexcept;

struct EntradaAvisoStock {
    QString nombre;
    double stock = 0;     // from stockParaAviso
    double enCarrito = 0;
    double agregar = 0;
    bool esServicio = false;
    bool porPeso = false;
};
// null when the quantity may be added; else "Solo hay 3 unidad(es) de "X"." or "X" no tiene stock.
std::optional<QString> avisoStock(const EntradaAvisoStock &e) noexcept;
// The stock to check against, from the product's lots summed: kilograms keep three decimals
// (2.4 kg stays 2.4), units are whole.
double stockParaAviso(double sumaLotes, bool porPeso) noexcept;
// A typed weight in kilograms, read as a quantity (three decimals, "0,750" and "0.75" -> 0.75),
// or null when it is not one above 0.
std::optional<double> leerCantidad(const QString &texto) noexcept;
// "12.345.678-k" -> "12345678K"
QString normalizarRut(const QString &texto) noexcept;

} // namespace murendal
