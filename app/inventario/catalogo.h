// The catalogue as the inventory screens see it: every active product with its stock (the
// decimal sum of its lots), the cost of its newest lot, its price, margin and stock state,
// and the stock this device has queued but the backend has not yet applied.
//
// It is read in two statements (products, lots grouped by product), their columns taken
// straight into the rows, and derived once per change of the tables; after a sale only the
// products whose lots it took from are read again. A filter keystroke only scans the
// prepared rows.
#pragma once

#include "data/bd_local.h"
#include "rules/existencias.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <string>
#include <string_view>
#include <vector>

namespace murendal::inventario {

struct FilaInventario {
    QString id;
    QString nombre;
    QString codigoBarras;    // as stored; a null string when the product has none
    QString categoria;       // the category's name; a null string without one
    double minimo = 0;       // stock_minimo, 0 when null
    bool servicio = false;
    bool porPeso = false;    // sold by weight: its quantities are kilograms to the gram
    double stock = 0;        // Σ lots, unrounded
    double costo = 0;        // newest lot's unit cost, 0 without one
    double precio = 0;       // precio_venta as a number, 0 when empty
    double margen = 0;
    double porSubir = 0;     // unsent adjustments and purchase lines of this device
    EstadoStock estado = EstadoStock::EnStock;
    std::string buscable;    // lower-cased name, barcode and category, one per line, UTF-8

    // Whether the lower-cased name, or category, holds `aguja` (lower-cased, UTF-8).
    bool nombreContiene(std::string_view aguja) const { return linea(0).find(aguja) != std::string_view::npos; }
    bool categoriaContiene(std::string_view aguja) const { return linea(2).find(aguja) != std::string_view::npos; }

private:
    std::string_view linea(int n) const;
};

struct ResumenInventario {
    int productos = 0;
    double valorCosto = 0; // Σ unrounded stock x cost
    int stockBajo = 0;
    int agotados = 0;
    QJsonObject json() const;
};

class Catalogo
{
public:
    // `porSubir`: by product, what the outbox still adds to the downloaded lots
    // (Pendientes::stockEnEspera), for the stock an adjustment starts from.
    static Resultado<Catalogo> leer(datos::BdLocal &bd, const QHash<QString, double> &porSubir = {});
    // The lots part only, after a change of the lots alone (a lots download).
    Resultado<void> releerLotes(datos::BdLocal &bd);
    // The lots of the products of some lots only (their rowids as a JSON list): after a sale.
    Resultado<void> releerLotesDe(datos::BdLocal &bd, const QString &rowids);
    // The outbox part only, after a change of the outbox alone (an upload, a new record).
    void cambiarPorSubir(const QHash<QString, double> &porSubir);
    // For tests and benchmarks: derive from rows already read.
    static Catalogo derivar(const datos::Filas &productos, const datos::Filas &lotes,
                            const QHash<QString, double> &porSubir = {});

    const std::vector<FilaInventario> &filas() const { return m_filas; }
    const ResumenInventario &resumen() const { return m_resumen; }
    const FilaInventario *porId(const QString &id) const;

    // The stock an adjustment starts from: the lots plus what this device queued, rounded.
    double stockActual(const QString &id) const;

    // The inventory list: {resumen, filas (first `limite` passing), hay (passing rows)}.
    // `estado` is "" / "Todos" or one of the states' texts.
    QJsonObject pagina(const QString &texto, const QString &estado, int limite = 600) const;
    // The product picker: name contains the lower-cased text, or barcode contains it as stored.
    QJsonArray buscar(const QString &texto, int limite = 8) const;
    // One product as the picker gives it (for a screen that follows the chosen one). A picker
    // entry holds `stock` (what an adjustment starts from) and `inventario` (the list's stock).
    QJsonArray elegido(const QString &id) const;

private:
    QJsonObject entradaSelector(const FilaInventario &f) const;
    void agregar(FilaInventario f);
    void vaciarLotes();
    void ponerLotes(const QString &id, double stock, double costo);
    void fijarLotes(size_t fila, double stock, double costo);
    void terminarLotes();
    void sumarResumen();

    std::vector<FilaInventario> m_filas;
    QHash<QString, qsizetype> m_indice;
    QHash<QString, double> m_porSubir; // also for products not active
    QHash<QString, double> m_stockInactivos; // Σ lots of the products not listed
    QHash<QString, QString> m_categorias;     // each category's name once
    std::vector<bool> m_vistos;               // rows a whole read of the lots named
    ResumenInventario m_resumen;
    mutable std::vector<QJsonObject> m_json; // rows as the page gets them, written at first use
};

QJsonObject filaJson(const FilaInventario &f);

} // namespace murendal::inventario
