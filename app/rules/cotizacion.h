// Quotes: a cart's prices held for seven days and sent to the customer as a WhatsApp text.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace murendal {

struct ItemCotizacion {
    std::optional<QString> producto_id; // null for a free line
    QString nombre;
    double cantidad = 0;
    double precio = 0;                  // NaN when the stored price is not a number
    std::optional<double> ref_usd;
    std::optional<QString> descripcion; // flavours joined by ", "
};

struct CotizacionGuardada {
    QString id;
    std::optional<QString> numero;      // assigned by the backend
    std::optional<QString> cliente_nombre;
    std::optional<QString> cliente_telefono;
    std::optional<QString> cliente_id;
    QList<ItemCotizacion> items;
    double total = 0;
    std::optional<double> ref_usd;
    std::optional<QString> nota;
    QString estado;                     // "abierta", "cobrada", "anulada"
    QString vence_at;                   // ISO timestamp
    QString created_at;
};

// The date plus `dias` whole days of 86,400,000 ms, as ISO text in UTC.
QString venceCotizacion(const QDateTime &fecha, int dias = 7) noexcept;
// Valid up to and including vence_at; a vence_at that cannot be read counts as expired.
bool cotizacionVigente(const CotizacionGuardada &cotizacion, const QDateTime &ahora) noexcept;

struct PrecioCotizado {
    ItemCotizacion item;
    std::optional<double> precioFijo; // null: today's price
};
QList<PrecioCotizado> preciosCotizacion(const CotizacionGuardada &cotizacion, const QDateTime &ahora) noexcept;

// The WhatsApp text; `formato` writes an amount in the base currency (dineroTicket).
QString textoCotizacion(const CotizacionGuardada &cotizacion, const QString &negocio,
                        const std::function<QString(double)> &formato) noexcept;

} // namespace murendal
