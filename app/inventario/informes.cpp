/*
 * Builds the JSON of the inventory reports from a derived Catalogo (restock, prices below margin,
 * slow movers, price list) and from raw rows (expiring lots, suppliers), plus movement labels.
 * Each catalogue report filters c.filas(), stable-sorts by one key so that ties keep catalogue
 * order, and caps the list after sorting so the most relevant rows survive. Stock is rounded only
 * for display, while sorting and money use the unrounded decimal stock.
 */
#include "informes.h"

#include "rules/lectura_json.h"
#include "rules/numeros.h"

#include <algorithm>

namespace murendal::inventario {

QJsonObject reposicion(const Catalogo &c)
{
    // Pointers into c.filas(), valid for the call since the catalogue is only read.
    std::vector<const FilaInventario *> lista;
    for (const FilaInventario &f : c.filas())
        if (necesitaReposicion(f.stock, f.minimo))
            lista.push_back(&f);
    // Ascending on unrounded stock, e.g. -3, 0, 1, 4.6. The cap of 400 applies after this, so the
    // lowest stocks are kept.
    std::stable_sort(lista.begin(), lista.end(), [](auto a, auto b) { return a->stock < b->stock; });
    if (lista.size() > 400)
        lista.resize(400);
    QJsonArray filas;
    for (const FilaInventario *f : lista)
        filas.append(QJsonObject{{"id", f->id},
                                 {"nombre", f->nombre},
                                 {"stock_minimo", f->minimo},
                                 {"stock", redondear(f->stock)},
                                 {"cero", redondear(f->stock) == 0},
                                 {"sugerido", sugeridoReposicion(f->stock, f->minimo)}});
    return {{"n", filas.size()}, {"filas", filas}};
}

QJsonObject preciosBajoMargen(const Catalogo &c, double ivaPct)
{
    struct Fila { const FilaInventario *f; PreciosSobreCosto p; };
    std::vector<Fila> lista;
    for (const FilaInventario &f : c.filas()) {
        // Yields nothing when the cost is unknown; by the tests, a cost of 0 or a product with no
        // lot gives no result.
        const auto p = preciosSobreCosto(f.costo, f.precio, ivaPct);
        if (p && p->bajoMinimo)
            lista.push_back({&f, *p});
    }
    // Lowest gain first, so prices below cost lead the list.
    std::stable_sort(lista.begin(), lista.end(), [](const Fila &a, const Fila &b) { return a.p.ganancia < b.p.ganancia; });
    if (lista.size() > 500)
        lista.resize(500);
    QJsonArray filas;
    int bajoCosto = 0;
    for (const Fila &x : lista) {
        // The bool adds 0 or 1, counted only over rows kept after the 500 cap.
        bajoCosto += x.p.bajoCosto;
        filas.append(QJsonObject{{"id", x.f->id},
                                 {"nombre", x.f->nombre},
                                 {"costoIva", x.p.costoIva},
                                 {"precio", x.f->precio},
                                 {"ganancia", redondear(x.p.ganancia)},
                                 {"bajoCosto", x.p.bajoCosto},
                                 {"minimo", x.p.minimo},
                                 {"sugerido", x.p.sugerido}});
    }
    return {{"bajoCosto", bajoCosto}, {"filas", filas}};
}

QJsonObject bajaRotacion(const Catalogo &c, const QHash<QString, double> &vendidas)
{
    struct Fila { const FilaInventario *f; double vendidas; double capital; };
    std::vector<Fila> lista;
    for (const FilaInventario &f : c.filas()) {
        // Sales are rounded before the threshold, and a product absent from vendidas counts 0
        // sold. A row is kept when its rounded stock is positive and at most 2 units sold, so 0.4
        // in stock is left out.
        const double v = redondear(vendidas.value(f.id, 0));
        if (redondear(f.stock) > 0 && v <= 2)
            lista.push_back({&f, v, f.stock * f.costo}); // money on the decimal stock
    }
    // Descending on money held; the 200 cap keeps the largest holdings, and the total only sums
    // kept rows.
    std::stable_sort(lista.begin(), lista.end(), [](const Fila &a, const Fila &b) { return a.capital > b.capital; });
    if (lista.size() > 200)
        lista.resize(200);
    QJsonArray filas;
    double capital = 0;
    for (const Fila &x : lista) {
        capital += x.capital;
        filas.append(QJsonObject{{"id", x.f->id},
                                 {"nombre", x.f->nombre},
                                 {"stock", redondear(x.f->stock)},
                                 {"vendidas", x.vendidas},
                                 {"precio", x.f->precio},
                                 {"capital", x.capital}});
    }
    return {{"capital", capital}, {"filas", filas}};
}

QJsonObject listaPrecios(const Catalogo &c, const QString &texto)
{
    // Name and category are matched against the lower-cased UTF-8 lines of buscable. The barcode
    // is matched as stored against the lower-cased text, so a code stored in upper case is not
    // found.
    const QString t = texto.trimmed().toLower();
    const std::string aguja = t.toStdString();
    QJsonArray filas;
    for (const FilaInventario &f : c.filas()) {
        if (!t.isEmpty() && !f.nombreContiene(aguja) && !f.codigoBarras.contains(t) && !f.categoriaContiene(aguja))
            continue;
        filas.append(QJsonObject{{"id", f.id},
                                 {"nombre", f.nombre},
                                 {"categoria", textoONulo(f.categoria)},
                                 {"codigo_barras", textoONulo(f.codigoBarras)},
                                 {"stock", redondear(f.stock)},
                                 {"precio", f.precio}});
        // Stops at 1000 rows. n stays the whole catalogue count, not the number of matches.
        if (filas.size() >= 1000)
            break;
    }
    return {{"n", int(c.filas().size())}, {"filas", filas}};
}

QJsonArray vencimientos(const datos::Filas &lotes, qint64 ahoraMs)
{
    QJsonArray filas;
    for (const QJsonObject &l : lotes) {
        const QString fecha = l.value("fecha_vencimiento").toString();
        const auto dias = diasParaVencer(fecha, ahoraMs);
        QString aviso;
        // An empty result leaves aviso empty and dias null.
        if (dias) {
            const AvisoVencimiento a = avisoVencimiento(*dias);
            aviso = a == AvisoVencimiento::Vencido ? QStringLiteral("vencido")
                    : a == AvisoVencimiento::Pronto ? QStringLiteral("pronto")
                                                    : QString();
        }
        filas.append(QJsonObject{{"id", l.value("id")},
                                 {"nombre", l.value("nombre")},
                                 {"numero_lote", l.value("numero_lote")},
                                 {"fecha", fechaDiaMesAnio(fecha)},
                                 {"dias", dias ? QJsonValue(*dias) : QJsonValue()},
                                 {"aviso", aviso},
                                 {"cantidad", redondear(numeroO0(l.value("cantidad")))}});
    }
    return filas;
}

QJsonObject proveedores(const datos::Filas &filas, const QString &texto)
{
    const QString t = texto.trimmed().toLower();
    QJsonArray lista;
    for (const QJsonObject &p : filas) {
        const QString nombre = p.value("nombre").toString();
        const QString rut = p.value("rut").toString();
        const QString telefono = p.value("telefono").toString();
        const QString email = p.value("email").toString();
        // The rut and name are lower-cased and the phone is matched as stored; email is never
        // searched.
        if (!t.isEmpty() && !nombre.toLower().contains(t) && !rut.toLower().contains(t) && !telefono.contains(t))
            continue;
        QStringList contacto;
        // Empty parts are skipped, so no stray separator appears.
        for (const QString &x : {rut, telefono, email})
            if (!x.isEmpty())
                contacto << x;
        lista.append(QJsonObject{{"id", p.value("id")}, {"nombre", nombre}, {"contacto", contacto.join(" · ")}});
        // Capped at 600 rows, while n counts every supplier given.
        if (lista.size() >= 600)
            break;
    }
    return {{"n", int(filas.size())}, {"filas", lista}};
}

QString etiquetaMovimiento(const QString &tipo)
{
    static const QHash<QString, QString> etiquetas = {
        {"venta", "Venta"},   {"ingreso", "Ingreso"}, {"compra", "Compra"},         {"ajuste", "Ajuste"},
        {"merma", "Merma"},   {"devolucion", "Devolución"}, {"recepcion", "Recepción"},
    };
    // A type without a label is returned unchanged.
    return etiquetas.value(tipo, tipo);
}

} // namespace murendal::inventario
