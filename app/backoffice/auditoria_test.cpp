/*
 * Pins the day-screen functions to fixed inputs: local-day folding across zones, summer and winter
 * offsets and a missing hour; the 60-day totals and margins; per-product ranking by profit; and
 * the full audit timeline's order, text, users and amounts.
 */
#include "auditoria.h"

#include "rules/dinero.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::backoffice;

// A sale stamped in the small hours UTC is the previous evening's in the Americas.
TEST(DiasLocales, UnaHoraUtcCaeEnSuDiaLocal)
{
    // A case is a zone, one UTC hour and the local date that hour must fold into; an empty hour
    // must give an invalid date.
    struct Caso {
        const char *zona;
        const char *hora;
        QDate dia;
    };
    const Caso casos[] = {
        {"America/Santiago", "2026-12-15T01", QDate(2026, 12, 14)}, // UTC-3 in summer
        {"America/Santiago", "2026-06-15T03", QDate(2026, 6, 14)},  // UTC-4 in winter: 23:xx
        {"America/Santiago", "2026-06-15T04", QDate(2026, 6, 15)},
        {"America/Caracas", "2026-06-16T03", QDate(2026, 6, 15)},
        {"America/Bogota", "2026-06-16T04", QDate(2026, 6, 15)},
        {"America/Bogota", "2026-06-16T05", QDate(2026, 6, 16)},
        {"America/Bogota", "", QDate()},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(std::string(c.zona) + " " + c.hora);
        // One hour in, so each case must yield exactly one row.
        const auto dias = porDiaLocal({{c.hora, 1, 100, 40}}, QTimeZone(c.zona));
        ASSERT_EQ(dias.size(), 1);
        EXPECT_EQ(dias[0].dia, c.dia);
    }
    // Two hours of one local day are one row; newest day first, the day without time last.
    const auto dias = porDiaLocal({{"2026-06-15T03", 2, 100, 0}, {"", 1, 5, 0}, {"2026-06-14T20", 1, 50, 10},
                                   {"2026-06-15T12", 1, 70, 0}},
                                  QTimeZone("America/Santiago"));
    // Santiago in June is UTC-4. 15T03 and 14T20 both fall on 14 June (2 + 1 sales, 100 + 50),
    // 15T12 falls on 15 June (70), and the empty hour is the last row.
    ASSERT_EQ(dias.size(), 3);
    EXPECT_EQ(dias[0].dia, QDate(2026, 6, 15));
    EXPECT_EQ(dias[0].ventas, 70);
    EXPECT_EQ(dias[1].dia, QDate(2026, 6, 14));
    EXPECT_EQ(dias[1].n, 3);
    EXPECT_EQ(dias[1].ventas, 150);
    EXPECT_FALSE(dias[2].dia.isValid());
    // The dateless row reaches the JSON as an empty "dia".
    EXPECT_EQ(ventasDiarias(dias)["filas"].toArray().at(2)["dia"].toString(), "");
}

TEST(VentasGanancia, MargenYTotales)
{
    // A loss day (cost 1250 against 1000 of sales), a day with no sales, and a day with no cost.
    const QList<DiaVentas> dias = {{QDate(2026, 6, 15), 1, 1000, 1250}, {QDate(2026, 6, 14), 1, 0, 0},
                                   {QDate(2026, 6, 13), 1, 800, 0}};
    const QJsonObject r = ventasGanancia(dias);
    // Sales 1000 + 0 + 800 = 1800; cost 1250, so profit 550.
    EXPECT_EQ(r["ventas"].toDouble(), 1800);
    EXPECT_EQ(r["ganancia"].toDouble(), 550);
    const QJsonArray f = r["filas"].toArray();
    // (1000 - 1250) / 1000 × 100 = -25.
    EXPECT_EQ(f[0]["margen"].toDouble(), -25);
    EXPECT_EQ(f[1]["margen"].toDouble(), 0);  // no sales
    EXPECT_EQ(f[2]["margen"].toDouble(), 100); // a line without cost is all profit
}

// Products are told apart by id, even when two share a name; an unknown one is "Producto".
TEST(Rentabilidad, PorProducto)
{
    // Profits are a 600, b 2000 and x -100, so the order is b, a, x. a's margin is 600/1000 = 60
    // and x's is -100/100 = -100.
    const QJsonArray f = rentabilidad({{"a", "Pan", 2, 1000, 400}, {"b", "Pan", 1, 3000, 1000}, {"x", "", 1, 100, 200}})
                             ["filas"]
                                 .toArray();
    ASSERT_EQ(f.size(), 3);
    EXPECT_EQ(f[0]["id"].toString(), "b");
    EXPECT_EQ(f[0]["ganancia"].toDouble(), 2000);
    EXPECT_EQ(f[1]["id"].toString(), "a");
    EXPECT_EQ(f[1]["margen"].toDouble(), 60);
    EXPECT_EQ(f[2]["nombre"].toString(), "Producto");
    EXPECT_EQ(f[2]["margen"].toDouble(), -100);
}

// One fixture exercising each event kind, plus an unknown cashier, an unknown product and an empty
// user.
TEST(Auditoria, EventosDelDia)
{
    EntradaAuditoria e;
    e.perfiles = {{"u1", "Ana"}, {"u2", "Beto"}};
    e.productos = {{"p1", "Queso"}};
    e.aperturas = {{{"cajero_id", "u1"}, {"apertura_monto", "20000"}, {"apertura_at", "2026-06-15T12:00:00.000Z"}}};
    e.cierres = {{{"cajero_id", "u1"}, {"cerrada_por", "u2"}, {"monto_esperado", "50000"}, {"monto_contado", "48500"},
                  {"diferencia", "-1500"}, {"cierre_at", "2026-06-15T22:00:00.000Z"}}};
    e.ventas = {{{"id", "v1"}, {"folio", 12}, {"cajero_id", "u1"}, {"total", "3000"}, {"estado", "completada"},
                 {"created_at", "2026-06-15T13:00:00.000Z"}},
                {{"id", "v2"}, {"folio", 13}, {"cajero_id", "nadie"}, {"total", "900"}, {"estado", "anulada"},
                 {"created_at", "2026-06-15T14:00:00.000Z"}}};
    // The repeated card payment checks that each method label appears once per sale.
    e.pagos = {{{"venta_id", "v1"}, {"metodo", "tarjeta"}}, {{"venta_id", "v1"}, {"metodo", "tarjeta"}},
               {{"venta_id", "v1"}, {"metodo", "efectivo"}}};
    e.devoluciones = {{{"cajero_id", "u2"}, {"total", "500"}, {"motivo", ""}, {"created_at", "2026-06-15T15:00:00.000Z"}}};
    e.movimientos = {
        {{"producto_id", "p1"}, {"tipo", "ajuste"}, {"cantidad", "-3"}, {"motivo", "merma"}, {"usuario_id", "u2"},
         {"created_at", "2026-06-15T16:00:00.000Z"}},
        {{"producto_id", "p1"}, {"tipo", "compra"}, {"cantidad", "5"}, {"motivo", ""}, {"usuario_id", "u2"},
         {"created_at", "2026-06-15T17:00:00.000Z"}},
        {{"producto_id", "zz"}, {"tipo", "otro"}, {"cantidad", "0"}, {"motivo", ""}, {"usuario_id", ""},
         {"created_at", "2026-06-15T18:00:00.000Z"}},
    };
    const QJsonObject r = auditoriaDelDia(e);
    EXPECT_EQ(r["vendido"].toDouble(), 3000);
    EXPECT_EQ(r["devuelto"].toDouble(), 500);
    const QJsonArray ev = r["eventos"].toArray();
    // 1 opening + 1 closing + 2 sales + 1 return + 3 movements = 8 events.
    ASSERT_EQ(ev.size(), 8);
    const auto es = [&](int i, const char *tipo, const char *color, const QString &detalle, const char *usuario) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ev[i]["tipo"].toString(), QString::fromUtf8(tipo));
        EXPECT_EQ(ev[i]["color"].toString(), color);
        EXPECT_EQ(ev[i]["detalle"].toString(), detalle);
        EXPECT_EQ(ev[i]["usuario"].toString(), QString::fromUtf8(usuario));
    };
    // Expected order is by time, newest first: the closing at 22:00, the movements at 18, 17 and
    // 16, the return at 15, the voided sale at 14, the sale at 13 and the opening at 12.
    es(0, "Cierre de caja", "gray", "Esperado 50.000 · Contado 48.500 · Dif -1.500 · cerró Beto", "Ana");
    // An unknown product and an empty user give "Producto" and "—"; a zero quantity carries no
    // sign; the type "otro" is expected as is.
    es(1, "Stock: otro", "slate", "Producto · 0", "—");
    es(2, "Stock: Compra", "slate", "Queso · +5", "Beto");
    es(3, "Stock: Ajuste", "slate", "Queso · -3 · merma", "Beto");
    es(4, "Devolución", "amber", "Sin motivo", "Beto");
    EXPECT_EQ(ev[4]["monto"].toDouble(), -500);
    // Cashier "nadie" is not in perfiles, so it shows "—"; the voided total keeps its 900 amount
    // but is not counted in vendido.
    es(5, "Venta anulada", "red", "Folio 13", "—");
    EXPECT_EQ(ev[5]["monto"].toDouble(), 900);
    es(6, "Venta", "blue", "Folio 12 · " + etiquetaMetodo("tarjeta") + " + " + etiquetaMetodo("efectivo"), "Ana");
    es(7, "Apertura de caja", "emerald", "Fondo 20.000", "Ana");
    EXPECT_TRUE(ev[7]["monto"].isNull());
}
