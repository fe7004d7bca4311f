// The sale screen's catalogue, held in the core's memory so that a scan or a search runs no
// query: the active products in name order, their stock summed over every lot, the search
// index, the option groups and the active customers. The sale service reloads the part whose
// table changed; everything here is plain data and lookups.
#pragma once

#include "rules/busqueda.h"
#include "rules/carrito.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>

#include <optional>

namespace murendal::pos {

// A product or customer flag as the local tables hold it: 1/0, true/false or their text.
bool bandera(const QJsonValue &valor) noexcept;

class CatalogoVenta
{
public:
    // Rows of the active products, in name order, with the columns the sale screen reads.
    void fijarProductos(QList<QJsonObject> productos);
    // Sum of every lot's quantity per product id (expired and empty lots included).
    void fijarStock(QHash<QString, double> sumaLotes) { m_sumaLotes = std::move(sumaLotes); }
    // Active customers in name order.
    void fijarClientes(QList<QJsonObject> clientes);
    void fijarHaySabores(bool hay) { m_haySabores = hay; }

    const QList<QJsonObject> &productos() const { return m_productos; }
    const QJsonObject *producto(const QString &id) const;
    double sumaLotes(const QString &id) const { return m_sumaLotes.value(id, 0); }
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
    QList<QJsonObject> m_productos;
    QHash<QString, qsizetype> m_posicion;
    QHash<QString, double> m_sumaLotes;
    IndiceBusqueda m_indice;
    GruposOpciones m_grupos;
    QSet<QString> m_objetivos;
    QList<QJsonObject> m_clientes;
    QHash<QString, qsizetype> m_posicionCliente;
    bool m_haySabores = false;
};

} // namespace murendal::pos
