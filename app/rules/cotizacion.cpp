/*
 * Works out a saved quote's expiry, whether it still holds at a given instant, which line prices
 * stay fixed and the plain-text message that lists it. leerInstante reads vence_at for both
 * cotizacionVigente and textoCotizacion. preciosCotizacion asks cotizacionVigente once and applies
 * that answer to every line.
 */
#include "cotizacion.h"

#include "numeros.h"

#include <QStringList>
#include <QTimeZone>

#include <cmath>

namespace murendal {

// Tries the millisecond ISO form first, then plain ISO; text neither form reads gives an invalid
// QDateTime, which cotizacionVigente treats as expired.
static QDateTime leerInstante(const QString &iso)
{
    QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(iso, Qt::ISODate);
    return t;
}

QString venceCotizacion(const QDateTime &fecha, int dias) noexcept
{
    // dias is widened to 64 bits before multiplying, so counts above 24 days do not overflow int;
    // 2026-12-14T23:30:00.000Z plus 7 days gives 2026-12-21T23:30:00.000Z.
    return fecha.toUTC().addMSecs(qint64(dias) * 86'400'000).toString(Qt::ISODateWithMs);
}

bool cotizacionVigente(const CotizacionGuardada &cotizacion, const QDateTime &ahora) noexcept
{
    const QDateTime vence = leerInstante(cotizacion.vence_at);
    // Compares epoch milliseconds, so time zones do not matter, and an instant equal to vence_at
    // still counts as valid.
    return vence.isValid() && ahora.toMSecsSinceEpoch() <= vence.toMSecsSinceEpoch();
}

QList<PrecioCotizado> preciosCotizacion(const CotizacionGuardada &cotizacion, const QDateTime &ahora) noexcept
{
    const bool vigente = cotizacionVigente(cotizacion, ahora);
    QList<PrecioCotizado> salida;
    for (const ItemCotizacion &item : cotizacion.items) {
        PrecioCotizado p{item, std::nullopt};
        // Free lines keep their quoted price even after expiry; expired product lines keep nullopt
        // (today's price). A NaN price is fixed as 0.
        if (vigente || !item.producto_id)
            p.precioFijo = std::isfinite(item.precio) ? item.precio : 0;
        salida.append(p);
    }
    return salida;
}

QString textoCotizacion(const CotizacionGuardada &c, const QString &negocio,
                        const std::function<QString(double)> &formato) noexcept
{
    QStringList lineas;
    lineas.append(u'*' + (negocio.isEmpty() ? QStringLiteral("Murendal") : negocio) + u'*');
    lineas.append(c.numero ? QStringLiteral("*Cotización #%1*").arg(*c.numero) : QStringLiteral("*Cotización*"));
    if (c.cliente_nombre && !c.cliente_nombre->isEmpty())
        lineas.append(QStringLiteral("Cliente: ") + *c.cliente_nombre);
    lineas.append(QString());
    for (const ItemCotizacion &item : c.items) {
        // Only product lines show their description; a free line's description is left out.
        const bool conDescripcion = item.descripcion && !item.descripcion->isEmpty() && item.producto_id;
        const QString nombre = conDescripcion ? QStringLiteral("%1 (%2)").arg(item.nombre, *item.descripcion) : item.nombre;
        // E.g. 1.5 x Paleta at 1000 writes "1.5 x Paleta (fresa, mora) — $1.000 c/u = $1.500".
        lineas.append(numeroATexto(item.cantidad) + QStringLiteral(" x ") + nombre + QStringLiteral(" — ")
                      + formato(item.precio) + QStringLiteral(" c/u = ") + formato(item.precio * item.cantidad));
    }
    lineas.append(QString());
    lineas.append(QStringLiteral("*TOTAL: ") + formato(c.total) + u'*');
    // E.g. 1234.5 writes "Ref. $1234.50", with two fixed decimals and no grouping.
    if (c.ref_usd && std::isfinite(*c.ref_usd) && *c.ref_usd != 0)
        lineas.append(QStringLiteral("Ref. $") + agruparNumero(*c.ref_usd, 2, sinAgrupar, Relleno::Fijo));
    if (c.nota && !c.nota->isEmpty())
        lineas.append(QStringLiteral("Nota: ") + *c.nota);
    lineas.append(QString());
    // The date is the local one: 2026-12-05T02:00Z prints as 04/12/2026 in Caracas.
    const QDateTime vence = leerInstante(c.vence_at).toLocalTime();
    lineas.append(QStringLiteral("Precios válidos hasta el %1. Se paga al retirar.")
                          .arg(vence.date().toString(QStringLiteral("dd/MM/yyyy"))));
    return lineas.join(u'\n');
}

} // namespace murendal
