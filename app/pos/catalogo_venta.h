// The sale screen's catalogue, held in the core's memory so that a scan or a search runs no
// query: the active products in name order, their stock summed over every lot, the search
// index, the option groups and the active customers. The sale service reloads the part whose
// table changed, and of the products only those whose rows changed; everything here is plain
// data and lookups.
#pragma once

#include "rules/busqueda.h"
#include "rules/carrito.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>

#include <optional>

namespace murendal::pos {

class CatalogoVenta
{
public:
    // Rows of the active products, in catalogue order (name, then id), with the columns the
    // sale screen reads: the whole catalogue built afresh.
    void fijarProductos(QList<QJsonObject> productos);
    // The same rows, all of them, when it is not known which changed: only the products that
    // differ from the ones held are put in, replaced or taken out.
    void conciliarProductos(const QList<QJsonObject> &activos);
    // The rows of some products as they are now, each with its `activo`: active ones are put
    // in or replaced, the others taken out.
    void actualizarProductos(const QList<QJsonObject> &filas);
    // Sum of every lot's quantity per product id (expired and empty lots included).
    void fijarStock(QHash<QString, double> sumaLotes) { m_sumaLotes = std::move(sumaLotes); }
    // The sums of some products, read again after their lots changed.
    void fijarStockDe(const QHash<QString, double> &sumaLotes) { m_sumaLotes.insert(sumaLotes); }
    // Active customers in name order.
    void fijarClientes(QList<QJsonObject> clientes);
    void fijarHaySabores(bool hay) { m_haySabores = hay; }

    // The active products in catalogue order.
    QList<QJsonObject> productos() const;
    qsizetype cantidadProductos() const { return m_indice.size(); }
    const QJsonObject *producto(const QString &id) const;
    double sumaLotes(const QString &id) const { return m_sumaLotes.value(id, 0); }
    // Whether the product has any lot at all (a sum of 0 included): the screen shows its
    // stock then, and its barcode otherwise.
    bool tieneLotes(const QString &id) const { return m_sumaLotes.contains(id); }
    // The stock a sale is checked against: whole units, or kilograms with three decimals.
    double stockParaAviso(const QJsonObject &producto) const;
    std::optional<QJsonObject> porCodigo(const QString &codigo) const;
    QList<QJsonObject> buscar(const QString &texto, qsizetype limite) const;
    const GruposOpciones &grupos() const { return m_grupos; }
    // A product another product offers as one of its price options: sold, but not on the grid.
    bool esObjetivoOpcion(const QString &id) const { return m_objetivos.contains(id); }
    bool haySabores() const { return m_haySabores; }

    const QList<QJsonObject> &clientes() const { return m_clientes; }
    const QJsonObject *cliente(const QString &id) const;

private:
    void ponerProducto(const QJsonObject &producto);
    void quitarProducto(const QString &id);
    void rehacerOpciones();

    QList<QJsonObject> m_porRanura; // the product rows by their slot in the search index
    QHash<QString, QList<OpcionPrecio>> m_opciones; // the products with valid price options
    QHash<QString, double> m_sumaLotes;
    IndiceBusqueda m_indice;
    GruposOpciones m_grupos;
    QSet<QString> m_objetivos;
    QList<QJsonObject> m_clientes;
    QHash<QString, qsizetype> m_posicionCliente;
    bool m_haySabores = false;
};

} // namespace murendal::pos
