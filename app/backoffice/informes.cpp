/*
 * Builds the 30-day report JSON and its daily CSV from rows the service has already summed.
 * calcularReporte totals the day buckets, ranks payment methods, best sellers and categories by
 * amount, picks products that are not in stock, and passes expiring lots through with a formatted
 * date. margenVentas is shared with the day screens. Day rows take porDia by the index of dias,
 * and a day without a bucket shows 0.
 */
#include "informes.h"

#include "data/tiempo.h"
#include "rules/existencias.h"
#include "rules/numeros.h"

#include <algorithm>

namespace murendal::backoffice {

double margenVentas(double ventas, double ganancia) noexcept
{
    // Rounded through redondear: 600 profit on 1000 of sales gives 60. Sales of 0 or less give 0,
    // which avoids dividing by zero.
    return ventas > 0 ? sinCeroNegativo(redondear(ganancia / ventas * 100)) : 0;
}

QByteArray csvDias(const QList<QDate> &dias, const QList<TotalDia> &porDia)
{
    QByteArray csv("Dia,Ventas");
    for (int i = 0; i < dias.size(); ++i) {
        csv += '\n';
        // The label is only the day of the month; the CSV carries no month or year.
        csv += QByteArray::number(dias[i].day());
        csv += ',';
        const QString total = numeroATexto(i < porDia.size() ? porDia[i].total : 0.0);
        // An empty number text becomes "0", so every line has a value.
        csv += total.isEmpty() ? QByteArray("0") : total.toLatin1();
    }
    return csv;
}

QJsonObject calcularReporte(const EntradaReporte &e)
{
    double ventasNetas = 0;
    int trans = 0;
    // Adds every porDia entry, including today's open-ended one after the 30 days. ventasNetas and
    // trans therefore cover 31 buckets, while "dias" lists only e.dias.
    for (const TotalDia &d : e.porDia) {
        ventasNetas += d.total;
        trans += d.n;
    }

    QJsonArray dias;
    for (int i = 0; i < e.dias.size(); ++i)
        dias.append(QJsonObject{{"label", QString::number(e.dias[i].day())},
                                {"fecha", e.dias[i].toString(Qt::ISODate)},
                                {"total", i < e.porDia.size() ? e.porDia[i].total : 0.0}});

    QList<MetodoMonto> pagos = e.pagos;
    double totMet = 0;
    for (const MetodoMonto &m : pagos)
        totMet += m.monto;
    // Largest amount first; stable_sort keeps the input order on ties.
    std::stable_sort(pagos.begin(), pagos.end(), [](const MetodoMonto &a, const MetodoMonto &b) {
        return a.monto > b.monto;
    });
    QJsonArray metodos;
    for (const MetodoMonto &m : pagos)
        metodos.append(QJsonObject{{"metodo", m.metodo},
                                   {"monto", m.monto},
                                   {"pct", totMet > 0 ? sinCeroNegativo(redondear(m.monto / totMet * 100)) : 0.0}});

    // Pointers into e.productos, valid for as long as e, which outlives this call.
    QHash<QString, const ProductoStock *> porId;
    for (const ProductoStock &p : e.productos)
        porId.insert(p.id, &p);

    QList<VendidoProducto> vendidos = e.vendidos;
    std::stable_sort(vendidos.begin(), vendidos.end(), [](const VendidoProducto &a, const VendidoProducto &b) {
        return a.valor > b.valor;
    });
    QJsonArray top;
    QHash<QString, double> porCategoria;
    QStringList ordenCategorias;
    for (const VendidoProducto &v : vendidos) {
        const ProductoStock *p = porId.value(v.productoId);
        // Only the 8 highest values go into top, but every product still adds to its category.
        if (top.size() < 8)
            top.append(QJsonObject{{"nombre", nombreVendido(v.productoId, p ? &p->nombre : nullptr)},
                                   {"cant", v.unidades},
                                   {"monto", v.valor}});
        // A product not held, or one whose category has no name, counts under "Sin categoría".
        QString categoria = p ? e.categorias.value(p->categoriaId) : QString();
        if (categoria.isEmpty())
            categoria = QStringLiteral("Sin categoría");
        // Records first appearance, in value order, so the stable sort below breaks ties by it.
        if (!porCategoria.contains(categoria))
            ordenCategorias << categoria;
        porCategoria[categoria] += v.valor;
    }
    std::stable_sort(ordenCategorias.begin(), ordenCategorias.end(), [&](const QString &a, const QString &b) {
        return porCategoria.value(a) > porCategoria.value(b);
    });
    QJsonArray categorias;
    for (int i = 0; i < ordenCategorias.size() && i < 8; ++i)
        categorias.append(QJsonObject{{"nombre", ordenCategorias[i]}, {"monto", porCategoria.value(ordenCategorias[i])}});

    // Low stock is the inventory's own classification: low or sold out, lowest stock first.
    QList<const ProductoStock *> bajos;
    for (const ProductoStock &p : e.productos)
        if (clasificarStock(p.stock, p.minimo) != EstadoStock::EnStock)
            bajos << &p;
    std::stable_sort(bajos.begin(), bajos.end(),
                     [](const ProductoStock *a, const ProductoStock *b) { return a->stock < b->stock; });
    QJsonArray stockBajo;
    for (int i = 0; i < bajos.size() && i < 12; ++i)
        stockBajo.append(QJsonObject{{"nombre", bajos[i]->nombre},
                                     {"stock", bajos[i]->stock},
                                     {"stock_minimo", bajos[i]->minimo}});

    QJsonArray vencen;
    for (const LoteVence &l : e.vencen)
        vencen.append(QJsonObject{{"nombre", l.nombre}, {"fecha", fechaDiaMesAnio(l.fecha)}, {"cantidad", l.cantidad}});

    const double utilidad = e.utilidad;
    // margen is the window's profit over its net sales; ticket is the average sale, 0 when there
    // were no transactions.
    return QJsonObject{{"ventasNetas", ventasNetas},
                       {"trans", trans},
                       {"utilidad", utilidad},
                       {"margen", margenVentas(ventasNetas, utilidad)},
                       {"ticket", trans > 0 ? ventasNetas / trans : 0.0},
                       // The tag's profit is the window's, so it does not swing with downloads.
                       {"gananciaTotal", utilidad},
                       {"dias", dias},
                       {"metodos", metodos},
                       {"totMet", totMet},
                       {"top", top},
                       {"categorias", categorias},
                       {"stockBajo", stockBajo},
                       {"vencen", vencen}};
}

} // namespace murendal::backoffice
