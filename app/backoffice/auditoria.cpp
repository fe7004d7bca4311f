/*
 * Turns rows the service has read into the JSON of the day screens. porDiaLocal folds UTC hour
 * sums into local calendar days, newest first. ventasDiarias and ventasGanancia take the first 60
 * rows in the order they are given, so they expect that sorted list. rentabilidad ranks products
 * by profit and keeps 100. auditoriaDelDia merges openings, closings, sales, returns and stock
 * movements into one timeline ordered by timestamp text, and sums what was sold and returned.
 */
#include "auditoria.h"

#include "informes.h"
#include "inventario/informes.h"
#include "rules/dinero.h"
#include "rules/formato.h"
#include "rules/lectura_json.h"
#include "rules/numeros.h"

#include <QDateTime>
#include <QJsonArray>

#include <algorithm>

namespace murendal::backoffice {

QList<DiaVentas> porDiaLocal(const QList<HoraVentas> &horas, const QTimeZone &zona)
{
    QHash<QDate, DiaVentas> dias;
    for (const HoraVentas &h : horas) {
        // Appending ":00:00Z" turns "2026-06-15T03" into a full UTC instant. An empty or malformed
        // hour gives an invalid QDateTime, so all such hours share one bucket keyed by the invalid
        // QDate.
        const QDateTime utc = QDateTime::fromString(h.hora + QStringLiteral(":00:00Z"), Qt::ISODate);
        const QDate dia = utc.isValid() ? utc.toTimeZone(zona).date() : QDate();
        // operator[] creates a zeroed row the first time a day is seen, so hours of one local day
        // add into one row. In Santiago in winter (UTC-4), "2026-06-14T20" and "2026-06-15T03"
        // both land on 14 June.
        DiaVentas &d = dias[dia];
        d.dia = dia;
        d.n += h.n;
        d.ventas += h.ventas;
        d.costo += h.costo;
    }
    // QHash iteration order is arbitrary, so the sort below is what fixes the row order.
    QList<DiaVentas> r = dias.values();
    std::sort(r.begin(), r.end(), [](const DiaVentas &a, const DiaVentas &b) {
        // Newest first; a sale without a time sorts last, as its empty day text would.
        if (a.dia.isValid() != b.dia.isValid())
            return a.dia.isValid();
        return a.dia > b.dia;
    });
    return r;
}

static QString textoDia(const QDate &d)
{
    // The invalid day of sales without a time is written as an empty string.
    return d.isValid() ? d.toString(Qt::ISODate) : QString();
}

QJsonObject ventasDiarias(const QList<DiaVentas> &dias)
{
    QJsonArray filas;
    // Keeps the first 60 rows as passed; nothing here sorts them.
    for (int i = 0; i < dias.size() && i < 60; ++i)
        filas.append(QJsonObject{{"dia", textoDia(dias[i].dia)}, {"ventas", dias[i].n}, {"total", dias[i].ventas}});
    return QJsonObject{{"filas", filas}};
}

QJsonObject ventasGanancia(const QList<DiaVentas> &dias)
{
    QJsonArray filas;
    // The totals add up only the listed rows, so the header figures match the 60 days shown, not
    // the whole input.
    double ventas = 0, costo = 0;
    for (int i = 0; i < dias.size() && i < 60; ++i) {
        const DiaVentas &d = dias[i];
        ventas += d.ventas;
        costo += d.costo;
        filas.append(QJsonObject{{"dia", textoDia(d.dia)},
                                 {"ventas", d.ventas},
                                 {"costo", d.costo},
                                 {"ganancia", d.ventas - d.costo},
                                 {"margen", margenVentas(d.ventas, d.ventas - d.costo)}});
    }
    return QJsonObject{{"ventas", ventas}, {"ganancia", ventas - costo}, {"filas", filas}};
}

QJsonObject rentabilidad(QList<ProductoGanancia> productos)
{
    // Ranks by profit (ventas - costo), highest first; stable_sort keeps the input order among
    // equal profits.
    std::stable_sort(productos.begin(), productos.end(), [](const ProductoGanancia &a, const ProductoGanancia &b) {
        return a.ventas - a.costo > b.ventas - b.costo;
    });
    QJsonArray filas;
    for (int i = 0; i < productos.size() && i < 100; ++i) {
        const ProductoGanancia &p = productos[i];
        const double ganancia = p.ventas - p.costo;
        // The id is sent so that two products sharing a name stay separate rows.
        filas.append(QJsonObject{{"id", p.productoId},
                                 {"nombre", p.nombre.isEmpty() ? QStringLiteral("Producto") : p.nombre},
                                 {"u", p.u},
                                 {"ventas", p.ventas},
                                 {"ganancia", ganancia},
                                 {"margen", margenVentas(p.ventas, ganancia)}});
    }
    return QJsonObject{{"filas", filas}};
}

QJsonObject auditoriaDelDia(const EntradaAuditoria &e)
{
    // Resolves a profile id to its name through textoDe; an id that is unknown or empty shows as
    // "—".
    const auto quien = [&](const QJsonValue &id) {
        const QString n = e.perfiles.value(textoDe(id));
        return n.isEmpty() ? QStringLiteral("—") : n;
    };
    // One timeline row. ts keeps the stored text and is sorted as text, so it orders by time only
    // while every source uses the same timestamp format.
    struct Evento {
        QString ts, tipo, color, detalle, usuario;
        // Null for events that carry no money amount: openings, closings and stock movements.
        QJsonValue monto;
    };
    QList<Evento> eventos;
    for (const QJsonObject &a : e.aperturas)
        eventos.append({a.value("apertura_at").toString(), "Apertura de caja", "emerald",
                        "Fondo " + fmt(numeroO0(a.value("apertura_monto"))), quien(a.value("cajero_id")),
                        QJsonValue(QJsonValue::Null)});
    for (const QJsonObject &c : e.cierres) {
        QString detalle = "Esperado " + fmt(numeroO0(c.value("monto_esperado"))) + " · Contado " +
                          fmt(numeroO0(c.value("monto_contado"))) + " · Dif " + fmt(numeroO0(c.value("diferencia")));
        const QString cerro = textoDe(c.value("cerrada_por"));
        // The closer is named only when one is recorded and differs from the cashier. With u1's
        // till closed by u2, " · cerró Beto" is added.
        if (!cerro.isEmpty() && cerro != textoDe(c.value("cajero_id")))
            detalle += " · cerró " + quien(cerro);
        eventos.append({c.value("cierre_at").toString(), "Cierre de caja", "gray", detalle, quien(c.value("cajero_id")),
                        QJsonValue(QJsonValue::Null)});
    }
    // Distinct method labels per sale id, in first-seen order. Two card rows and one cash row give
    // each label once.
    QHash<QString, QStringList> metodos;
    for (const QJsonObject &p : e.pagos) {
        QStringList &m = metodos[textoDe(p.value("venta_id"))];
        const QString etiqueta = etiquetaMetodo(p.value("metodo").toString());
        if (!m.contains(etiqueta))
            m << etiqueta;
    }
    double vendido = 0, devuelto = 0;
    for (const QJsonObject &v : e.ventas) {
        // A voided sale is still listed, in red with its total, but adds nothing to vendido.
        const bool anulada = v.value("estado").toString() == QLatin1String("anulada");
        const double total = numeroO0(v.value("total"));
        if (!anulada)
            vendido += total;
        QString detalle = "Folio " + textoDe(v.value("folio"));
        const QStringList m = metodos.value(textoDe(v.value("id")));
        if (!m.isEmpty())
            detalle += " · " + m.join(" + ");
        eventos.append({v.value("created_at").toString(), anulada ? "Venta anulada" : "Venta", anulada ? "red" : "blue",
                        detalle, quien(v.value("cajero_id")), total});
    }
    for (const QJsonObject &d : e.devoluciones) {
        const double total = numeroO0(d.value("total"));
        // Every return adds to devuelto. Its event amount is the negated total, so a 500 return
        // shows -500.
        devuelto += total;
        const QString motivo = d.value("motivo").toString();
        eventos.append({d.value("created_at").toString(), "Devolución", "amber",
                        motivo.isEmpty() ? QStringLiteral("Sin motivo") : motivo, quien(d.value("cajero_id")),
                        sinCeroNegativo(-total)});
    }
    for (const QJsonObject &m : e.movimientos) {
        // e.productos holds only active products, so an inactive or unknown id shows as
        // "Producto".
        const QString producto = e.productos.value(textoDe(m.value("producto_id")));
        const double cantidad = numeroO0(m.value("cantidad"));
        QString detalle = (producto.isEmpty() ? QStringLiteral("Producto") : producto) + " · " +
                          (cantidad > 0 ? "+" : "") + numeroATexto(cantidad);
        const QString motivo = m.value("motivo").toString();
        if (!motivo.isEmpty())
            detalle += " · " + motivo;
        eventos.append({m.value("created_at").toString(), "Stock: " + inventario::etiquetaMovimiento(m.value("tipo").toString()),
                        "slate", detalle, quien(m.value("usuario_id")), QJsonValue(QJsonValue::Null)});
    }
    // Newest first by text. Equal timestamps keep insertion order: openings, closings, sales,
    // returns, then movements.
    std::stable_sort(eventos.begin(), eventos.end(), [](const Evento &a, const Evento &b) { return a.ts > b.ts; });
    QJsonArray lista;
    for (const Evento &ev : eventos)
        lista.append(QJsonObject{{"ts", ev.ts},
                                 {"tipo", ev.tipo},
                                 {"color", ev.color},
                                 {"detalle", ev.detalle},
                                 {"usuario", ev.usuario},
                                 {"monto", ev.monto}});
    return QJsonObject{{"eventos", lista}, {"vendido", vendido}, {"devuelto", devuelto}};
}

} // namespace murendal::backoffice
