// Product search and code matching for the sale screen, and the rules for what the cashier
// types: weights, customer tax ids (RUT) and the stock warning.
//
// Search runs on every keystroke over the whole catalogue, so IndiceBusqueda folds each
// product's name and active ingredient (lower case, accents removed) and normalises its codes
// once, when the catalogue is loaded. It also keeps, for every run of two and three characters
// of the folded texts (and of one to three of the codes), the products that contain it: a
// keystroke then checks only the products of the rarest run of what was typed, so a miss, an
// accented phrase or a numeric code costs about as much as a hit.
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
};

class IndiceBusqueda
{
public:
    IndiceBusqueda() = default;
    explicit IndiceBusqueda(const QList<ProductoBusqueda> &productos);

    qsizetype size() const { return m_entradas.size(); }
    // Positions (in the given order) of the products that match, at most `limite`.
    QList<qsizetype> buscar(const QString &consulta, qsizetype limite = 40) const noexcept;
    // Position of the first product whose barcode or box code is the same code.
    std::optional<qsizetype> porCodigo(const QString &codigo) const noexcept;

private:
    struct Entrada {
        QString plegado;      // folded name, a blank, folded active ingredient
        QString codigoBarras; // as stored, for the substring test
        QString codigoCaja;
        QString barrasNormalizado;
        QString cajaNormalizado;
    };
    using Posiciones = QList<qint32>; // ascending
    bool coincide(const Entrada &e, const QStringList &palabras, const QString &consulta,
                  const QString &normalizada) const noexcept;

    QList<Entrada> m_entradas;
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
// A typed weight in kilograms with at most three decimals ("0,750" -> 0.75), or null.
std::optional<double> leerCantidad(const QString &texto) noexcept;
// "12.345.678-k" -> "12345678K"
QString normalizarRut(const QString &texto) noexcept;

} // namespace murendal
