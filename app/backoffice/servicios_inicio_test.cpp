/*
 * Tests ServicioInicio against a test database environment. The service's clock is read from
 * e.ahora, the zone is chosen per test and the business is fixed to "n1". Helpers insert sales,
 * payments, lines and queued sales straight into SQL, and panel and reporte are called directly
 * rather than through the live queries. The cases check that each sale is counted once, that days
 * run from local midnight to local midnight across clock changes, that stock is classified as the
 * inventory does, the best sellers, the names of price options, the 30-day report and its CSV, and
 * the midnight rollover.
 */
#include "servicios_inicio.h"

#include "data/consultas_vivas.h"
#include "data/entorno_prueba.h"
#include "data/tiempo.h"
#include "rules/numeros.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;
using namespace murendal::backoffice;

namespace {

// Milliseconds since the epoch of a wall-clock time in the named zone.
qint64 local(const char *zona, QDate d, QTime t)
{
    return QDateTime(d, t, QTimeZone(zona)).toMSecsSinceEpoch();
}

// Members are destroyed in reverse order, so s goes before consultas and puente, which it holds
// references to. nube is declared before e, which is built from it.
struct InicioTest : ::testing::Test {
    NubeFalsa nube;
    Entorno e{nube};
    std::unique_ptr<Puente> puente;
    std::unique_ptr<ConsultasVivas> consultas;
    QTimeZone zona{"America/Santiago"};
    std::unique_ptr<ServicioInicio> s;
    // Used for ids and folios, so every inserted row gets a distinct id.
    int siguiente = 1;

    void SetUp() override { abrir("America/Santiago"); }
    // s is reset first, so the old service never outlives the Puente and ConsultasVivas it refers
    // to.
    void abrir(const char *z)
    {
        zona = QTimeZone(z);
        s.reset();
        puente = std::make_unique<Puente>();
        FuentesInicio f;
        // Tests move time just by assigning e.ahora.
        f.ahoraMs = [this] { return e.ahora; };
        f.zona = zona;
        // Matches the negocio_id the helpers insert, so the queued sales pass the business filter.
        f.negocio = [] { return std::optional<QString>("n1"); };
        consultas = std::make_unique<ConsultasVivas>(*e.bd);
        s = std::make_unique<ServicioInicio>(*puente, *e.bd, *consultas, f);
    }
    // A downloaded sale with its payments, "efectivo:1000,tarjeta:500".
    QString venta(qint64 ms, double total, const QString &pagos = {}, const QString &estado = "completada",
                  const QString &clienteVenta = {})
    {
        // The id is v followed by the counter. The folio binds the counter after it has been
        // incremented.
        const QString id = QStringLiteral("v%1").arg(siguiente++);
        EXPECT_TRUE(e.bd->ejecutar("INSERT INTO ventas (id, folio, total, estado, created_at, cliente_venta_id, negocio_id) "
                                   "VALUES (?, ?, ?, ?, ?, ?, 'n1')",
                                   {id, siguiente, numeroATexto(total), estado, isoUtc(ms),
                                    clienteVenta.isEmpty() ? QJsonValue() : QJsonValue(clienteVenta)}));
        // Each "metodo:monto" pair becomes one payment row with its own id. An empty string adds
        // no payments.
        for (const QString &p : pagos.split(',', Qt::SkipEmptyParts))
            EXPECT_TRUE(e.bd->ejecutar("INSERT INTO pagos (id, venta_id, metodo, monto) VALUES (?, ?, ?, ?)",
                                       {QStringLiteral("p%1").arg(siguiente++), id, p.section(':', 0, 0),
                                        p.section(':', 1, 1)}));
        return id;
    }
    // An empty product inserts a NULL producto_id, which is a free amount.
    void linea(const QString &venta, const QString &producto, double cantidad, double subtotal, double costo)
    {
        EXPECT_TRUE(e.bd->ejecutar("INSERT INTO venta_items (id, venta_id, producto_id, cantidad, subtotal, costo_unit) "
                                   "VALUES (?, ?, ?, ?, ?, ?)",
                                   {QStringLiteral("i%1").arg(siguiente++), venta,
                                    producto.isEmpty() ? QJsonValue() : QJsonValue(producto), cantidad,
                                    numeroATexto(subtotal), numeroATexto(costo)}));
    }
    // subida defaults to 0.
    void encolada(const QString &id, qint64 ms, double total, const QString &payload, int subida = 0)
    {
        EXPECT_TRUE(e.bd->ejecutar("INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, negocio_id) "
                                   "VALUES (?, ?, ?, ?, ?, 'n1')",
                                   {id, payload, numeroATexto(total), isoUtc(ms), subida}));
    }
    // These take the value directly; each test expects the call to succeed.
    QJsonObject panel() { return s->panel().valor(); }
    QJsonObject reporte() { return s->reporte().valor(); }
};

// The dashboard's day: each sale once, whether it is held as the downloaded copy, the queued
// row, or both (the upload went through and its answer was lost); cash is the cash rows.
TEST_F(InicioTest, PanelCuentaCadaVentaUnaVezYElEfectivoPorSusPagos)
{
    e.ahora = local("America/Santiago", QDate(2026, 6, 15), QTime(12, 0));
    const qint64 manana = local("America/Santiago", QDate(2026, 6, 15), QTime(9, 0));
    struct Caso {
        const char *nombre;
        std::function<void()> preparar;
        double totalHoy;
        int numHoy;
        double efectivoHoy;
    };
    const Caso casos[] = {
        {"sin ventas", [] {}, 0, 0, 0},
        {"respuesta perdida: en la cola y ya bajada",
         [&] {
             // The same sale appears both as queued row cv1 and as a downloaded copy whose
             // cliente_venta_id is cv1. It must be counted once: 1 sale, 1,000.
             encolada("cv1", manana, 1000, R"({"p_pagos":[{"metodo":"efectivo","monto":1000}]})");
             venta(manana, 1000, "efectivo:1000", "completada", "cv1");
         },
         1000, 1, 1000},
        {"subida y aún sin bajar",
         [&] { encolada("cv2", manana, 700, R"({"p_pagos":[{"metodo":"efectivo","monto":700}]})", 1); }, 700, 1, 700},
        {"mixta con el efectivo segundo",
         [&] {
             // The cash is taken from the payload's second payment, so 500 of the 1,500.
             encolada("cv3", manana, 1500,
                      R"({"p_pagos":[{"metodo":"tarjeta","monto":1000},{"metodo":"efectivo","monto":500}]})");
         },
         1500, 1, 500},
        {"bajada mixta", [&] { venta(manana, 1500, "tarjeta:1000,efectivo:500"); }, 1500, 1, 500},
        {"carga ilegible cuenta como efectivo", [&] { encolada("cv4", manana, 300, "{no es json"); }, 300, 1, 300},
        {"anulada no cuenta", [&] { venta(manana, 900, "efectivo:900", "anulada"); }, 0, 0, 0},
        {"subida hace más de dos días no cuenta",
         [&] { encolada("cv5", e.ahora - 3 * 86400000LL, 800, "{}", 1); }, 0, 0, 0},
    };
    // The cases share one database, so the three tables are emptied before each one.
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        ASSERT_TRUE(e.bd->ejecutar("DELETE FROM ventas"));
        ASSERT_TRUE(e.bd->ejecutar("DELETE FROM pagos"));
        ASSERT_TRUE(e.bd->ejecutar("DELETE FROM ventas_pendientes"));
        c.preparar();
        const QJsonObject p = panel();
        EXPECT_EQ(p["totalHoy"].toDouble(), c.totalHoy);
        EXPECT_EQ(p["numHoy"].toInt(), c.numHoy);
        EXPECT_EQ(p["efectivoHoy"].toDouble(), c.efectivoHoy);
        EXPECT_EQ(p["totalSemana"].toDouble(), c.totalHoy);
        EXPECT_EQ(p["dias"].toArray().last()["total"].toDouble(), c.totalHoy);
    }
}

// Days are the shop's calendar days: a sale at 23:30 is its own day's, in every zone and
// across Chile's change of clock (fixed 24-hour steps would move it to the next day).
TEST_F(InicioTest, LaSemanaVaDeMedianocheAMedianocheLocal)
{
    // indice is 6 minus the days between dia and hoy. Example: hoy 8 Sep and dia 4 Sep are 4 days
    // apart, so 6 − 4 = 2.
    struct Caso {
        const char *zona;
        QDate hoy;
        QDate dia; // when the sale was made, at 23:30 local
        int indice;     // bucket of the week, oldest first
        const char *etiqueta;
    };
    const Caso casos[] = {
        {"America/Santiago", QDate(2026, 9, 8), QDate(2026, 9, 4), 2, "Vie"}, // Sep 6 springs forward
        {"America/Santiago", QDate(2026, 9, 8), QDate(2026, 9, 5), 3, "Sáb"},
        {"America/Santiago", QDate(2026, 4, 7), QDate(2026, 4, 4), 3, "Sáb"}, // Apr 5 falls back
        {"America/Caracas", QDate(2026, 6, 16), QDate(2026, 6, 15), 5, "Lun"},
        {"America/Bogota", QDate(2026, 6, 16), QDate(2026, 6, 16), 6, "Mar"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(std::string(c.zona) + " " + c.dia.toString(Qt::ISODate).toStdString());
        // The service is rebuilt for each zone, since the zone is fixed at construction.
        abrir(c.zona);
        ASSERT_TRUE(e.bd->ejecutar("DELETE FROM ventas"));
        // Now is 23:45, so a sale at 23:30 on the same day is already in the past.
        e.ahora = local(c.zona, c.hoy, QTime(23, 45));
        venta(local(c.zona, c.dia, QTime(23, 30)), 2500);
        const QJsonArray dias = panel()["dias"].toArray();
        ASSERT_EQ(dias.size(), 7);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(dias[i]["total"].toDouble(), i == c.indice ? 2500 : 0) << i;
        EXPECT_EQ(dias[c.indice]["label"].toString(), QString::fromUtf8(c.etiqueta));
    }
}

// Expected stock: a has no minimum (in stock), b is at 0 (sold out), c is at 0.5 (low) and d is at
// −1 (sold out), giving 1, 1 and 2.
TEST_F(InicioTest, InventarioYMasVendidos)
{
    e.ahora = local("America/Santiago", QDate(2026, 6, 15), QTime(12, 0));
    e.producto("a", "Agua");
    e.producto("b", "Bebida");
    e.producto("c", "Café");
    e.producto("d", "Donas");
    ASSERT_TRUE(e.bd->ejecutar("UPDATE productos SET stock_minimo = 1 WHERE id IN ('b', 'c', 'd')"));
    e.lote("l1", "b", "0", "");      // minimum 1, stock 0: sold out
    e.lote("l2", "c", "0.5", "");    // low
    e.lote("l3", "d", "-1", "");     // below zero with a minimum: sold out
    // "a" has no minimum and no lot: in stock
    const QString v = venta(e.ahora - 3600000, 5000);
    linea(v, "a", 3, 3000, 100);
    linea(v, "x", 5, 1000, 0); // a product no longer active
    linea(v, "", 1, 1000, 0);  // a free amount
    // The queued lines add to the downloaded ones. Varios is 1 + 9 = 10 units and 1,000 + 9 =
    // 1,009; Agua is 3 + 2 = 5 units and 3,000 + 800 = 3,800.
    encolada("q1", e.ahora - 60000, 800, R"({"p_items":[{"producto_id":"a","cantidad":2,"precio":400},{"cantidad":9,"precio":1}]})");
    const QJsonObject p = panel();
    EXPECT_EQ(p["enStock"].toInt(), 1);
    EXPECT_EQ(p["bajo"].toInt(), 1);
    EXPECT_EQ(p["agotados"].toInt(), 2);
    const QJsonArray top = p["top"].toArray();
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0]["nombre"].toString(), "Varios"); // the free amounts, downloaded and queued, one entry
    EXPECT_EQ(top[0]["u"].toDouble(), 10);
    EXPECT_EQ(top[0]["v"].toDouble(), 1009);
    EXPECT_EQ(top[1]["nombre"].toString(), "Agua");
    EXPECT_EQ(top[1]["u"].toDouble(), 5);
    EXPECT_EQ(top[1]["v"].toDouble(), 3800);
    EXPECT_EQ(top[2]["nombre"].toString(), "Producto"); // a product no longer here
    EXPECT_EQ(top[2]["u"].toDouble(), 5);
    const QJsonArray act = p["act"].toArray();
    // Two recent entries: the queued 800, the newest, then the downloaded 5,000.
    ASSERT_EQ(act.size(), 2);
    EXPECT_EQ(act[0]["total"].toDouble(), 800); // newest first
}

// The window's lines are summed per product: units and amounts over every sale, the best
// seller first; a line whose cost is missing counts its cost as 0.
// The dashboard and the report's "Stock bajo" classify a product as the inventory list does,
// on the unrounded sum of its lots: 5.4 over a minimum of 5 is in stock (not listed as low,
// though shown as 5), and a stock below zero with a minimum is sold out, not low.
TEST_F(InicioTest, ElStockSeClasificaComoEnElInventario)
{
    e.ahora = local("America/Santiago", QDate(2026, 6, 15), QTime(12, 0));
    struct Caso {
        const char *id;
        const char *stock;
        int minimo;
    } casos[] = {{"sobre", "5.4", 5}, {"bajo", "4.6", 5}, {"negativo", "-2", 1}, {"sin-minimo", "0", 0}};
    for (const Caso &c : casos) {
        e.producto(c.id, c.id);
        ASSERT_TRUE(e.bd->ejecutar("UPDATE productos SET stock_minimo = ? WHERE id = ?", {c.minimo, c.id}));
        e.lote(QString("l-") + c.id, c.id, c.stock, "");
    }
    const QJsonObject p = panel();
    // sobre (5.4 over 5) and sin-minimo (0 with no minimum) are in stock, bajo (4.6) is low and
    // negativo is sold out.
    EXPECT_EQ(p["enStock"].toInt(), 2);
    EXPECT_EQ(p["bajo"].toInt(), 1);
    EXPECT_EQ(p["agotados"].toInt(), 1);
    QStringList bajos;
    for (const QJsonValue &f : reporte()["stockBajo"].toArray())
        bajos << f["nombre"].toString();
    EXPECT_EQ(bajos, (QStringList{"negativo", "bajo"}));
}

// A price option that names no product is sold as a line of its own, named after the product
// and the option: every report keeps that name, downloaded or still queued.
TEST_F(InicioTest, UnaOpcionConservaSuNombreEnCadaInforme)
{
    e.ahora = local("America/Santiago", QDate(2026, 6, 15), QTime(12, 0));
    e.producto("a", "Agua");
    const QString v = venta(e.ahora - 3600000, 6980, "efectivo:6980");
    linea(v, "a", 1, 1000, 400);
    ASSERT_TRUE(e.bd->ejecutar("INSERT INTO venta_items (id, venta_id, producto_id, cantidad, subtotal, costo_unit, "
                               "descripcion) VALUES ('op', ?, NULL, 3, '5970', '0', 'Protector solar · 100 ml')",
                               {v}));
    encolada("q1", e.ahora - 60000, 1990,
             R"({"p_items":[{"cantidad":1,"precio":1990,"nombre":"Protector solar · 100 ml"}]})");
    const QString opcion = QStringLiteral("Protector solar · 100 ml");

    const QJsonArray panelTop = panel()["top"].toArray();
    ASSERT_EQ(panelTop.size(), 2);
    EXPECT_EQ(panelTop[0]["nombre"].toString(), opcion);
    // The panel adds the queued unit to the downloaded three, giving 4. The report counts only the
    // downloaded line: 5,970.
    EXPECT_EQ(panelTop[0]["u"].toDouble(), 4);
    const QJsonArray reporteTop = reporte()["top"].toArray();
    ASSERT_EQ(reporteTop.size(), 2);
    EXPECT_EQ(reporteTop[0]["nombre"].toString(), opcion);
    EXPECT_EQ(reporteTop[0]["monto"].toDouble(), 5970);
    const QJsonArray rentable = s->rentabilidad().valor()["filas"].toArray();
    ASSERT_EQ(rentable.size(), 2);
    EXPECT_EQ(rentable[0]["nombre"].toString(), opcion);
    EXPECT_EQ(rentable[1]["nombre"].toString(), "Agua");
}

TEST_F(InicioTest, ReporteSumaLineasPorProductoYCostoFaltante)
{
    e.ahora = local("America/Santiago", QDate(2026, 6, 15), QTime(12, 0));
    e.producto("a", "Agua");
    e.producto("b", "Bebida");
    const QString v1 = venta(e.ahora - 3600000, 3000, "efectivo:2000,tarjeta:1000");
    linea(v1, "a", 2, 2000, 600);
    linea(v1, "b", 1, 1000, 400);
    const QString v2 = venta(e.ahora - 7200000, 1500, "efectivo:1500");
    linea(v2, "b", 3, 1500, 400);
    ASSERT_TRUE(e.bd->ejecutar("INSERT INTO venta_items (id, venta_id, producto_id, cantidad, subtotal, costo_unit) "
                               "VALUES ('sin-costo', ?, 'a', 1, '500', NULL)",
                               {v2}));
    // Agua is 2 + 1 = 3 units and 2,000 + 500 = 2,500; Bebida is 1 + 3 = 4 units and 1,000 + 1,500
    // = 2,500.
    const QJsonObject r = reporte();
    const QJsonArray top = r["top"].toArray();
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0]["nombre"].toString(), "Agua");
    EXPECT_EQ(top[0]["cant"].toDouble(), 3);
    EXPECT_EQ(top[0]["monto"].toDouble(), 2500);
    EXPECT_EQ(top[1]["nombre"].toString(), "Bebida");
    EXPECT_EQ(top[1]["cant"].toDouble(), 4);
    EXPECT_EQ(top[1]["monto"].toDouble(), 2500);
    // 2000 − 1200, + 500 with no cost, + 1000 − 400, + 1500 − 1200
    EXPECT_EQ(r["utilidad"].toDouble(), 800 + 500 + 600 + 300);
    const QJsonArray metodos = r["metodos"].toArray();
    ASSERT_EQ(metodos.size(), 2);
    EXPECT_EQ(metodos[0]["metodo"].toString(), "efectivo");
    // Cash is 2,000 + 1,500 = 3,500; card is 1,000.
    EXPECT_EQ(metodos[0]["monto"].toDouble(), 3500);
    EXPECT_EQ(metodos[1]["monto"].toDouble(), 1000);
}

TEST_F(InicioTest, ReporteSobreTreintaDiasEnterosMasHoy)
{
    e.ahora = local("America/Santiago", QDate(2026, 6, 15), QTime(12, 0));
    e.producto("a", "Agua");
    ASSERT_TRUE(e.bd->ejecutar("INSERT INTO categorias (id, nombre) VALUES ('k', 'Bebidas')"));
    ASSERT_TRUE(e.bd->ejecutar("UPDATE productos SET categoria_id = 'k', stock_minimo = 5 WHERE id = 'a'"));
    e.lote("l1", "a", "5", "2026-07-01");
    const QString hoy = venta(e.ahora - 3600000, 1000, "efectivo:1000");
    linea(hoy, "a", 1, 1000, 600);
    // 00:05 on 16 May is the first minute inside the window that starts 30 days before 15 June.
    // The 23:55 sale the day before falls outside it.
    const QString primero = venta(local("America/Santiago", QDate(2026, 5, 16), QTime(0, 5)), 12500.5, "qr:12500.5");
    linea(primero, "", 1, 12500.5, 0);
    venta(local("America/Santiago", QDate(2026, 5, 15), QTime(23, 55)), 777, "efectivo:777"); // before the window
    venta(e.ahora - 7200000, 999, "efectivo:999", "anulada");
    encolada("q1", e.ahora - 60000, 5000, "{}");
    const QJsonObject r = reporte();
    // 12,500.5 plus today's 1,000. The cancelled sale and the queued one are left out.
    EXPECT_EQ(r["ventasNetas"].toDouble(), 13500.5);
    EXPECT_EQ(r["trans"].toInt(), 2);
    // 12,500.5 with no cost, plus 1,000 − 600, gives 12,900.5. The margin is 12,900.5 / 13,500.5,
    // about 95.6%, shown as 96.
    EXPECT_EQ(r["utilidad"].toDouble(), 12900.5);
    EXPECT_EQ(r["gananciaTotal"].toDouble(), 12900.5);
    EXPECT_EQ(r["margen"].toDouble(), 96);
    const QJsonArray dias = r["dias"].toArray();
    ASSERT_EQ(dias.size(), 30);
    EXPECT_EQ(dias[0]["label"].toString(), "16");
    EXPECT_EQ(dias[0]["total"].toDouble(), 12500.5);
    EXPECT_EQ(dias[29]["label"].toString(), "14");
    EXPECT_EQ(dias[29]["total"].toDouble(), 0); // today is in the figures, not the chart
    const QJsonArray metodos = r["metodos"].toArray();
    ASSERT_EQ(metodos.size(), 2);
    EXPECT_EQ(metodos[0]["metodo"].toString(), "qr");
    // qr is 12,500.5 of 13,500.5, about 92.6%, shown as 93.
    EXPECT_EQ(metodos[0]["pct"].toDouble(), 93);
    const QJsonArray cats = r["categorias"].toArray();
    ASSERT_EQ(cats.size(), 2);
    EXPECT_EQ(cats[0]["nombre"].toString(), QString::fromUtf8("Sin categoría"));
    EXPECT_EQ(cats[1]["nombre"].toString(), "Bebidas");
    EXPECT_EQ(r["stockBajo"].toArray().size(), 1); // stock 5 at its minimum of 5
    EXPECT_EQ(r["vencen"].toArray().at(0)["fecha"].toString(), "1/7/2026");

    const QByteArray csv = s->csvReporte().valor();
    const QList<QByteArray> lineas = csv.split('\n');
    // One header line plus 30 days.
    ASSERT_EQ(lineas.size(), 31);
    EXPECT_EQ(lineas[0], "Dia,Ventas");
    EXPECT_EQ(lineas[1], "16,12500.5");
    EXPECT_EQ(lineas[30], "14,0");
}

TEST(CsvDias, FormaExacta)
{
    QList<QDate> dias;
    for (int i = 0; i < 30; ++i)
        dias << QDate(2026, 3, 1).addDays(i);
    struct Caso {
        const char *nombre;
        QList<TotalDia> totales;
        QByteArray segunda;
    };
    // When the totals list is shorter than the days, the missing days are written as 0. That is
    // why the last line is always "30,0".
    const Caso casos[] = {
        {"sin ventas", {}, "1,0"},
        {"con decimales", {{12500.5, 1}}, "1,12500.5"},
        {"cien millones sin exponente", {{100000000, 3}}, "1,100000000"},
        {"entero", {{12500, 2}}, "1,12500"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const QByteArray csv = csvDias(dias, c.totales);
        EXPECT_TRUE(csv.startsWith("Dia,Ventas\n")); // no byte-order mark
        EXPECT_FALSE(csv.endsWith('\n'));
        const QList<QByteArray> lineas = csv.split('\n');
        ASSERT_EQ(lineas.size(), 31);
        EXPECT_EQ(lineas[1], c.segunda);
        EXPECT_EQ(lineas[30], "30,0");
    }
}

// At local midnight the dashboard's "today" moves on without any change of the data.
TEST_F(InicioTest, HoyCambiaALaMedianocheLocal)
{
    // panel is called directly, so only hoy's fresh clock read is tested here, not the timer.
    // After midnight, the 23:58 sale falls in the sixth bucket, which is yesterday.
    e.ahora = local("America/Santiago", QDate(2026, 6, 15), QTime(23, 59));
    venta(e.ahora - 60000, 4000);
    EXPECT_EQ(panel()["totalHoy"].toDouble(), 4000);
    e.ahora = local("America/Santiago", QDate(2026, 6, 16), QTime(0, 1));
    const QJsonObject p = panel();
    EXPECT_EQ(p["totalHoy"].toDouble(), 0);
    EXPECT_EQ(p["dias"].toArray().at(5)["total"].toDouble(), 4000);
}

} // namespace
