/*
 * Tests that pin how Catalogo::derivar turns product rows and grouped lot rows into list rows,
 * summary figures, page and picker results and the outbox stock, and how the report functions read
 * a derived catalogue. Each test builds rows with the helpers below, derives a catalogue without
 * any database, and checks the JSON the screens receive. Most expected figures trace one rule:
 * money uses the unrounded decimal stock, while the stock that is shown is rounded.
 */
#include "catalogo.h"
#include "informes.h"

#include "data/pendientes.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::inventario;
using datos::Filas;

namespace {

// A product row shaped like the products query. Minimum defaults to 0, price to the text "1000",
// barcode and category to null, and es_servicio is always 0.
QJsonObject producto(const QString &id, const QString &nombre, QJsonValue minimo = 0, QJsonValue precio = "1000",
                     QJsonValue codigo = QJsonValue(), QJsonValue categoria = QJsonValue())
{
    return {{"id", id},          {"nombre", nombre},          {"codigo_barras", codigo}, {"categoria_id", QJsonValue()},
            {"precio_venta", precio}, {"precio_ref_usd", QJsonValue()}, {"stock_minimo", minimo},
            {"es_servicio", 0},  {"categoria", categoria}};
}

// One grouped lots row per product: the decimal sum of its lots and the newest lot's unit cost as
// text.
QJsonObject lotes(const QString &id, double stock, const QString &costo)
{
    return {{"producto_id", id}, {"stock", stock}, {"costo_unit", costo}};
}

// porId is dereferenced without a check, so the id must belong to a listed product.
QJsonObject fila(const Catalogo &c, const QString &id)
{
    return filaJson(*c.porId(id));
}

} // namespace

TEST(Catalogo, EstadoStockYValor)
{
    // Each case gives the lots' stock, the minimum, the state text expected and the rounded stock
    // shown.
    struct Caso { double stock; double minimo; const char *estado; double mostrado; };
    // With minimum 0 a row stays "En stock" even at -2. Against a positive minimum, 0 and -1 are
    // "Agotado", while 0.4 shows 0 yet is "Stock bajo". 5 against 5 is low and 5.4 is not.
    const Caso casos[] = {
        {0.4, 1, "Stock bajo", 0}, {0, 1, "Agotado", 0},     {5.4, 5, "En stock", 5}, {5, 5, "Stock bajo", 5},
        {0, 0, "En stock", 0},     {-2, 0, "En stock", -2}, {-1, 3, "Agotado", -1},  {2.6, 0, "En stock", 3},
    };
    Filas ps, ls;
    for (int i = 0; i < int(std::size(casos)); ++i) {
        ps << producto(QString::number(i), QStringLiteral("P%1").arg(i), casos[i].minimo);
        ls << lotes(QString::number(i), casos[i].stock, "100");
    }
    const Catalogo c = Catalogo::derivar(ps, ls, {});
    for (int i = 0; i < int(std::size(casos)); ++i) {
        const QJsonObject f = fila(c, QString::number(i));
        EXPECT_EQ(f.value("estado").toString(), casos[i].estado) << i;
        EXPECT_EQ(f.value("stock").toDouble(), casos[i].mostrado) << i;
    }
    // Money on the decimal stock: 2.6 kg at 100 is worth 260, not 300.
    double esperado = 0;
    // Negative stocks count too: (0.4+0+5.4+5+0-2-1+2.6) x 100 = 1040.
    for (const Caso &x : casos)
        esperado += x.stock * 100;
    EXPECT_DOUBLE_EQ(c.resumen().valorCosto, esperado);
    // Agotados are 0/1 and -1/3; stockBajo are 0.4/1 and 5/5.
    EXPECT_EQ(c.resumen().agotados, 2);
    EXPECT_EQ(c.resumen().stockBajo, 2);
    EXPECT_EQ(c.resumen().productos, int(std::size(casos)));
}

TEST(Catalogo, CostoYMargen)
{
    const Filas ps = {producto("inicial", "A"), producto("gratis", "B", 0, "0"), producto("caro", "C", 0, "1000"),
                      producto("sin", "D", 0, "")};
    const Filas ls = {lotes("inicial", 4, "0"), lotes("gratis", 1, "300"), lotes("caro", 1, "1200")};
    const Catalogo c = Catalogo::derivar(ps, ls, {});
    // A lot costing 0 gives margin 100 at price 1000. Price 0 gives margin 0 rather than a
    // division. Cost 1200 at price 1000 gives (1000-1200)/1000 = -20%. An empty price reads 0.
    EXPECT_EQ(fila(c, "inicial").value("costo").toDouble(), 0);
    EXPECT_EQ(fila(c, "inicial").value("margen").toDouble(), 100);
    EXPECT_EQ(fila(c, "gratis").value("margen").toDouble(), 0);
    EXPECT_EQ(fila(c, "caro").value("margen").toDouble(), -20);
    EXPECT_EQ(fila(c, "sin").value("precio").toDouble(), 0);
    EXPECT_EQ(c.resumen().valorCosto, 300 + 1200); // the initial lot adds nothing
}

TEST(Catalogo, FiltroYPagina)
{
    Filas ps;
    // The ids p000..p699 are zero-padded. p005 has a barcode and p006 a category. The extra Ñandú
    // has minimum 3 and no lots, so stock 0 makes it the only "Agotado" row.
    for (int i = 0; i < 700; ++i)
        ps << producto(QStringLiteral("p%1").arg(i, 3, 10, QChar('0')), QStringLiteral("helado %1").arg(i), 0, "1000",
                       i == 5 ? QJsonValue("ABC-77") : QJsonValue(), i == 6 ? QJsonValue("Lácteos") : QJsonValue());
    ps << producto("x", "Ñandú", 3);
    const Catalogo c = Catalogo::derivar(ps, {}, {});
    // The default limit of 600 caps filas, while hay counts all 701 passing rows.
    const QJsonObject todo = c.pagina("", "Todos");
    EXPECT_EQ(todo.value("filas").toArray().size(), 600);
    EXPECT_EQ(todo.value("hay").toInt(), 701);
    EXPECT_EQ(todo.value("resumen").toObject().value("productos").toInt(), 701);

    struct Caso { const char *texto; const char *estado; int hay; };
    // The text is trimmed, so "helado 69" matches 69 and 690..699, 11 in all. The page lower-cases
    // barcodes, so "abc-77" finds a code stored upper-case. Lower-casing beyond ASCII finds the
    // category and Ñandú.
    const Caso casos[] = {
        {"HELADO", "", 700}, {"  helado 69 ", "Todos", 11}, {"abc-77", "", 1}, {"LÁCTEOS", "", 1},
        {"ñAN", "", 1},      {"", "Agotado", 1},            {"helado", "Agotado", 0}, {"", "Stock bajo", 0},
    };
    for (const Caso &x : casos) {
        const QJsonObject r = c.pagina(x.texto, x.estado);
        EXPECT_EQ(r.value("hay").toInt(), x.hay) << x.texto << " " << x.estado;
        EXPECT_EQ(r.value("resumen"), todo.value("resumen")); // figures never follow the filters
    }
}

TEST(Catalogo, SelectorHastaOchoYCodigoTalCual)
{
    Filas ps;
    for (int i = 0; i < 12; ++i)
        ps << producto(QStringLiteral("p%1").arg(i), QStringLiteral("Galleta %1").arg(i));
    // The two barcodes differ only in letter case.
    ps << producto("a", "Arroz", 0, "1", "abc1") << producto("b", "Avena", 0, "1", "ABC1");
    const Catalogo c = Catalogo::derivar(ps, {}, {});
    // Twelve matches are capped at 8. A text that trims to empty returns nothing, not everything.
    EXPECT_EQ(c.buscar("galleta").size(), 8);
    EXPECT_TRUE(c.buscar("   ").isEmpty());
    const QJsonArray codigo = c.buscar("ABC1"); // lower-cased text: finds "abc1", never "ABC1"
    ASSERT_EQ(codigo.size(), 1);
    EXPECT_EQ(codigo[0].toObject().value("id").toString(), "a");
}

TEST(Catalogo, StockPorSubirSumaAjustesYCompras)
{
    // An outbox row as Pendientes::sumarStock reads it: type, payload as JSON text, and the
    // lote_aqui flag.
    const auto pendiente = [](const char *tipo, const char *carga, int loteAqui = 0) {
        return QJsonObject{{"tipo", tipo}, {"payload", carga}, {"lote_aqui", loteAqui}};
    };
    const Filas ps = {producto("p", "Pan"), producto("r", "Queso")};
    const Filas ls = {lotes("p", 12, "10")};
    // Expected results: p = 12 from lots - 2 + 3 from the purchase = 13. The +5 flagged lote_aqui
    // is not added, since its lot is among the downloaded ones. q is unlisted yet gets its 1. r
    // has no lots and gets 10. The payload that is not JSON adds nothing.
    const Filas pend = {
        pendiente("ajuste", R"({"p_producto_id":"p","p_delta":-2,"p_motivo":"conteo"})"),
        pendiente("ajuste", R"({"p_producto_id":"p","p_delta":5,"p_motivo":"Stock inicial"})", 1), // its lot is here
        pendiente("ajuste", R"({"p_producto_id":"r","p_delta":10,"p_motivo":"Stock inicial"})"), // a download took it
        pendiente("compra", R"({"p_items":[{"producto_id":"p","cantidad":3},{"producto_id":"q","cantidad":1}]})"),
        pendiente("ajuste", "no es json"),
    };
    const Catalogo c = Catalogo::derivar(ps, ls, datos::Pendientes::sumarStock(pend));
    EXPECT_EQ(c.stockActual("p"), 13);
    // stockActual answers from the outbox sums even for an id that has no catalogue row.
    EXPECT_EQ(c.stockActual("q"), 1);
    EXPECT_EQ(c.stockActual("r"), 10);
    EXPECT_EQ(fila(c, "p").value("stock").toDouble(), 12); // the list shows the backend's stock
    // The picker gives both, so the adjustment and the count can say which is which.
    const QJsonObject elegido = c.elegido("p").at(0).toObject();
    EXPECT_EQ(elegido.value("stock").toDouble(), 13);
    EXPECT_EQ(elegido.value("inventario").toDouble(), 12);
}

TEST(Informes, Reposicion)
{
    // Stock against minimum: a 4.6/5, b 5.3/5, c 1/1, d -3/2, e -5/0, f no lots/3. b is above its
    // minimum and e has minimum 0, so both are left out. c at exactly its minimum is kept.
    const Filas ps = {producto("a", "A", 5), producto("b", "B", 5), producto("c", "C", 1), producto("d", "D", 2),
                      producto("e", "E", 0), producto("f", "F", 3)};
    const Filas ls = {lotes("a", 4.6, "1"), lotes("b", 5.3, "1"), lotes("c", 1, "1"), lotes("d", -3, "1"),
                      lotes("e", -5, "1")};
    const QJsonObject r = reposicion(Catalogo::derivar(ps, ls, {}));
    const QJsonArray f = r.value("filas").toArray();
    ASSERT_EQ(r.value("n").toInt(), 4);
    // Lowest decimal stock first: d (-3), f (0, no lots), c (1), a (4.6).
    const QStringList orden = {"d", "f", "c", "a"};
    const double sugeridos[] = {7, 6, 1, 5};
    // Stocks are shown rounded, so 4.6 becomes 5, and only f's zero sets cero.
    const double stocks[] = {-3, 0, 1, 5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f[i].toObject().value("id").toString(), orden[i]);
        EXPECT_EQ(f[i].toObject().value("sugerido").toDouble(), sugeridos[i]) << i;
        EXPECT_EQ(f[i].toObject().value("stock").toDouble(), stocks[i]) << i;
        EXPECT_EQ(f[i].toObject().value("cero").toBool(), stocks[i] == 0) << i;
    }
}

TEST(Informes, PreciosBajoMargen)
{
    // With 19% IVA a cost of 1000 becomes 1190. Price 1308 leaves 118/1190 ≈ 9.9%, shown as 10. b
    // and d sit at exactly 10% and pass. c at 1100 is below cost: -7.6 shown as -8, and it comes
    // first.
    const Filas ps = {producto("a", "A", 0, "1308"), producto("b", "B", 0, "1309"), producto("c", "C", 0, "1100"),
                      producto("d", "D", 0, "3927"), producto("e", "E", 0, "10"), producto("f", "F", 0, "10")};
    const Filas ls = {lotes("a", 1, "1000"), lotes("b", 1, "1000"), lotes("c", 1, "1000"), lotes("d", 1, "3000"),
                      lotes("e", 1, "0")};
    const QJsonObject r = preciosBajoMargen(Catalogo::derivar(ps, ls, {}), 19);
    const QJsonArray f = r.value("filas").toArray();
    ASSERT_EQ(f.size(), 2); // b and d leave 10%; e (cost 0) and f (no lot) are not known
    EXPECT_EQ(f[0].toObject().value("id").toString(), "c");
    EXPECT_EQ(f[0].toObject().value("ganancia").toDouble(), -8);
    EXPECT_TRUE(f[0].toObject().value("bajoCosto").toBool());
    EXPECT_EQ(f[1].toObject().value("id").toString(), "a");
    EXPECT_EQ(f[1].toObject().value("ganancia").toDouble(), 10);
    EXPECT_EQ(f[1].toObject().value("costoIva").toDouble(), 1190);
    EXPECT_EQ(f[1].toObject().value("sugerido").toDouble(), 1550);
    EXPECT_EQ(r.value("bajoCosto").toInt(), 1);
    // With no IVA none of these prices falls below the minimum margin.
    EXPECT_EQ(preciosBajoMargen(Catalogo::derivar(ps, ls, {}), 0).value("filas").toArray().size(), 0);
}

TEST(Informes, BajaRotacion)
{
    const Filas ps = {producto("a", "A"), producto("b", "B"), producto("c", "C"), producto("d", "D"),
                      producto("e", "E")};
    // d holds 10 x 50 = 500 and is absent from vendidas, so it counts 0 sold. e holds 2.5 kg at
    // 10.
    const Filas ls = {lotes("a", 3, "100"), lotes("b", 3, "100"), lotes("c", 0.4, "100"), lotes("d", 10, "50"),
                      lotes("e", 2.5, "10")};
    const QHash<QString, double> vendidas = {{"a", 2}, {"b", 3}, {"c", 0}};
    const QJsonObject r = bajaRotacion(Catalogo::derivar(ps, ls, {}), vendidas);
    const QJsonArray f = r.value("filas").toArray();
    ASSERT_EQ(f.size(), 3); // b sold 3, c rounds to 0 stock
    EXPECT_EQ(f[0].toObject().value("id").toString(), "d"); // 500 held
    EXPECT_EQ(f[0].toObject().value("vendidas").toDouble(), 0);
    EXPECT_EQ(f[1].toObject().value("id").toString(), "a");
    EXPECT_EQ(f[2].toObject().value("capital").toDouble(), 25); // 2.5 kg x 10, not 3 x 10
    EXPECT_EQ(r.value("capital").toDouble(), 500 + 300 + 25);
}

TEST(Informes, ProveedoresYVencimientos)
{
    // Contact joins the rut, phone and email that are present with " · ". A supplier with none of
    // them gets "".
    const Filas ps = {{{"id", "1"}, {"nombre", "Droguería Sur"}, {"rut", "76.123.456-7"}, {"telefono", "+56 9 1234"}},
                      {{"id", "2"}, {"nombre", "Lácteos Norte"}, {"email", "ventas@norte.cl"}},
                      {{"id", "3"}, {"nombre", "Sin Nada"}}};
    const QJsonObject todos = proveedores(ps, "");
    EXPECT_EQ(todos.value("n").toInt(), 3);
    EXPECT_EQ(todos.value("filas")[0].toObject().value("contacto").toString(), "76.123.456-7 · +56 9 1234");
    EXPECT_EQ(todos.value("filas")[2].toObject().value("contacto").toString(), "");
    EXPECT_EQ(proveedores(ps, "9").value("filas").toArray().size(), 1);   // phone as stored
    EXPECT_EQ(proveedores(ps, "LÁC").value("filas").toArray().size(), 1); // name lower-cased
    EXPECT_EQ(proveedores(ps, "zz").value("filas").toArray().size(), 0);
    EXPECT_EQ(proveedores(ps, "zz").value("n").toInt(), 3);

    // A fixed instant keeps the day counts the same on every run.
    const qint64 ahora = QDateTime(QDate(2025, 3, 1), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    const QJsonArray v = vencimientos({{{"id", "l1"}, {"nombre", "A"}, {"fecha_vencimiento", "2025-02-01"}, {"cantidad", "2.6"}},
                                       {{"id", "l2"}, {"nombre", "B"}, {"fecha_vencimiento", "2025-03-10"}, {"cantidad", "1"}},
                                       {{"id", "l3"}, {"nombre", "C"}, {"fecha_vencimiento", "2099-12-31"}, {"cantidad", "1"}}},
                                      ahora);
    // A past date is "vencido", one nine days ahead is "pronto" with dias 9, and a far one has no
    // warning. Quantity "2.6" is shown as 3, and the date comes as day/month/year without leading
    // zeros.
    EXPECT_EQ(v[0].toObject().value("aviso").toString(), "vencido");
    EXPECT_EQ(v[0].toObject().value("cantidad").toDouble(), 3);
    EXPECT_EQ(v[1].toObject().value("aviso").toString(), "pronto");
    EXPECT_EQ(v[1].toObject().value("dias").toDouble(), 9);
    EXPECT_EQ(v[1].toObject().value("fecha").toString(), "10/3/2025");
    EXPECT_EQ(v[2].toObject().value("aviso").toString(), "");
    // A known movement type gets its accented label, and an unknown one comes back unchanged.
    EXPECT_EQ(etiquetaMovimiento("devolucion"), "Devolución");
    EXPECT_EQ(etiquetaMovimiento("traspaso"), "traspaso");
}
