/*
 * Computes the home dashboard from downloaded rows plus sales still queued on this device.
 * leerVentaCola turns a queued payload into a VentaCola. calcularPanel adds those on top of the
 * downloaded day totals, product sums and recent sales, placing each queued sale by comparing its
 * instant text with the midnights from limitesDias. claveVendido and nombreVendido share the
 * "libre:" prefix for lines outside the catalogue. panelSinFinanzas removes the money keys from a
 * computed panel.
 */
#include "panel.h"

#include "data/tiempo.h"
#include "data/venta_en_cola.h"
#include "rules/existencias.h"
#include "rules/numeros.h"
#include "rules/rechazos.h"

#include <QHash>
#include <QJsonDocument>

#include <algorithm>

namespace murendal::backoffice {

// The prefix that marks a key as a line outside the catalogue; it matches the 'libre:' written in
// kSqlClaveVendido.
static const QString kLibre = QStringLiteral("libre:");

QString claveVendido(const QString &productoId, const QString &descripcion)
{
    if (!productoId.isEmpty())
        return productoId;
    // An empty id with the description "Protector" gives "libre:Protector"; with both empty it
    // gives "libre:Varios".
    return kLibre + (descripcion.isEmpty() ? QStringLiteral("Varios") : descripcion);
}

QString nombreVendido(const QString &clave, const QString *nombreProducto)
{
    if (nombreProducto)
        return *nombreProducto;
    // With no held product, a free-line key drops its prefix; any other key is a product no longer
    // here and shows "Producto".
    return clave.startsWith(kLibre) ? clave.mid(kLibre.size()) : QStringLiteral("Producto");
}

VentaCola leerVentaCola(const QString &payload, const QJsonValue &total, const QString &creadaAt)
{
    VentaCola v;
    v.total = numeroO0(total);
    v.instante = creadaAt;
    // An unreadable payload becomes a default sale with no payments or lines, and the total still
    // comes from the column.
    const datos::VentaEnCola venta = datos::VentaEnCola::desdeTexto(payload).value_or(datos::VentaEnCola());
    for (const PagoVenta &pago : venta.pagos)
        if (pago.metodo == QLatin1String("efectivo"))
            v.efectivo += pago.monto;
    for (const datos::LineaEnCola &l : venta.lineas) {
        // A line outside the catalogue carries its name as the backend will store it.
        const QString clave = claveVendido(l.producto(), l.descripcion.value_or(l.nombre.value_or(QString())));
        v.lineas.append({clave, l.cantidad, l.precio * l.cantidad});
    }
    // A payload that tells nothing of its payments (unreadable, or none listed) is a cash sale.
    if (venta.pagos.isEmpty())
        v.efectivo = v.total;
    return v;
}

QStringList limitesDias(const QDate &desde, int n, const QTimeZone &zona)
{
    QStringList l;
    l.reserve(n + 1);
    // n + 1 midnights, so that the last day also has an end: n = 7 gives 8 strings.
    for (int i = 0; i <= n; ++i)
        l << datos::isoUtc(datos::medianocheLocal(desde.addDays(i), zona));
    return l;
}

QString diaCorto(const QDate &fecha)
{
    static const QStringList nombres = {"Lun", "Mar", "Mié", "Jue", "Vie", "Sáb", "Dom"};
    const int d = fecha.dayOfWeek();
    // dayOfWeek runs 1 (Monday) to 7 (Sunday) and is 0 for an invalid date, which gives an empty
    // label.
    return d >= 1 && d <= 7 ? nombres.at(d - 1) : QString();
}

QJsonObject calcularPanel(const EntradaPanel &e)
{
    const int nDias = int(e.dias.size());
    QList<double> totales(nDias, 0.0);
    int numHoy = 0;
    // Days without a downloaded bucket stay at 0.
    for (int i = 0; i < nDias && i < e.bajadasPorDia.size(); ++i)
        totales[i] = e.bajadasPorDia[i].total;
    // Today's downloaded count is read only when a bucket exists for the last day.
    if (nDias > 0 && e.bajadasPorDia.size() >= nDias)
        numHoy = e.bajadasPorDia[nDias - 1].n;
    double efectivoHoy = e.efectivoBajado;

    QHash<QString, VendidoProducto> vendidos;
    for (const VendidoProducto &v : e.vendidos) {
        VendidoProducto &t = vendidos[v.productoId];
        t.productoId = v.productoId;
        t.unidades += v.unidades;
        t.valor += v.valor;
    }
    // Today starts at the last midnight in limites. If limites is too short, value() gives empty,
    // and queued sales then add nothing to the count or cash.
    const QString hoy = nDias > 0 ? e.limites.value(nDias - 1) : QString();
    for (const VentaCola &c : e.cola) {
        // Days are [midnight, next midnight); today has no end, so a sale dated later counts today.
        for (int i = nDias - 1; i >= 0; --i) {
            if (c.instante >= e.limites.value(i)) {
                totales[i] += c.total;
                break;
            }
        }
        if (!hoy.isEmpty() && c.instante >= hoy) {
            ++numHoy;
            efectivoHoy += c.efectivo;
        }
        for (const LineaCola &l : c.lineas) {
            // Queued lines merge with downloaded ones under the same key.
            VendidoProducto &t = vendidos[l.productoId];
            t.productoId = l.productoId;
            t.unidades += l.cantidad;
            t.valor += l.valor;
        }
    }
    const double totalHoy = nDias > 0 ? totales[nDias - 1] : 0;

    QJsonArray dias;
    double totalSemana = 0;
    for (int i = 0; i < nDias; ++i) {
        dias.append(QJsonObject{{"label", diaCorto(e.dias[i])}, {"total", totales[i]}});
        totalSemana += totales[i];
    }

    QHash<QString, const ProductoStock *> porId;
    int enStock = 0, bajo = 0, agotados = 0;
    for (const ProductoStock &p : e.productos) {
        porId.insert(p.id, &p);
        switch (clasificarStock(p.stock, p.minimo)) {
        case EstadoStock::EnStock: ++enStock; break;
        case EstadoStock::StockBajo: ++bajo; break;
        case EstadoStock::Agotado: ++agotados; break;
        }
    }

    QList<VendidoProducto> orden = vendidos.values();
    // Most units first, then most value, then id. The full tie-break gives a fixed order despite
    // QHash's arbitrary one.
    std::sort(orden.begin(), orden.end(), [](const VendidoProducto &a, const VendidoProducto &b) {
        if (a.unidades != b.unidades)
            return a.unidades > b.unidades;
        if (a.valor != b.valor)
            return a.valor > b.valor;
        return a.productoId < b.productoId;
    });
    QJsonArray top;
    for (int i = 0; i < orden.size() && i < 4; ++i) {
        // A free line or a removed product has no stock row, so its stock shows 0.
        const ProductoStock *p = porId.value(orden[i].productoId);
        top.append(QJsonObject{{"id", orden[i].productoId},
                               {"nombre", nombreVendido(orden[i].productoId, p ? &p->nombre : nullptr)},
                               {"u", orden[i].unidades},
                               {"v", orden[i].valor},
                               {"stock", p ? p->stock : 0.0}});
    }

    QList<Reciente> recientes = e.recientes;
    // Queued sales join the downloaded recent list, and the 5 newest by instant text are kept.
    for (const VentaCola &c : e.cola)
        recientes.append({c.total, c.instante});
    std::stable_sort(recientes.begin(), recientes.end(),
                     [](const Reciente &a, const Reciente &b) { return a.instante > b.instante; });
    QJsonArray act;
    for (int i = 0; i < recientes.size() && i < 5; ++i)
        act.append(QJsonObject{{"total", recientes[i].total}, {"ts", recientes[i].instante}});

    // What the backend refused waits on this device for a person: told until it is settled.
    QJsonArray rechazos;
    for (const auto &[tipo, n] : e.rechazados) {
        // The section is null when seccionDeRegistro gives nothing for the kind.
        const QString seccion = seccionDeRegistro(tipo);
        rechazos.append(QJsonObject{{"texto", rechazadosDeTipo(tipo, n)},
                                    {"seccion", seccion.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(seccion)}});
    }

    return QJsonObject{{"totalHoy", totalHoy},
                       {"numHoy", numHoy},
                       {"ticket", numHoy > 0 ? totalHoy / numHoy : 0.0},
                       {"efectivoHoy", efectivoHoy},
                       {"dias", dias},
                       {"totalSemana", totalSemana},
                       {"enStock", enStock},
                       {"bajo", bajo},
                       {"agotados", agotados},
                       {"top", top},
                       {"act", act},
                       {"rechazos", rechazos}};
}

QJsonObject panelSinFinanzas(QJsonObject panel)
{
    // Removes the daily series too, not only the totals; stock counts, recent sales and refusals
    // stay.
    for (const char *clave : {"totalHoy", "ticket", "efectivoHoy", "dias", "totalSemana", "top"})
        panel.remove(QLatin1String(clave));
    return panel;
}

} // namespace murendal::backoffice
