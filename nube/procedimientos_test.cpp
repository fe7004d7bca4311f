// The remote procedures of murendal-nube: one effect per p_id, the decisions each procedure
// makes (lots, totals, expected cash, refunds, adjustments, method changes) and their errors.
#include "bd.h"
#include "cliente_prueba.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>

#include <cmath>
#include <functional>

using namespace nube::prueba;

namespace {

// Each TEST_F builds a new fixture, and with it a new ServidorPrueba, so every test starts from
// the server's seeded catalogue. The tests rely on this: they expect folio 1 for a business's
// first sale and read `.at(0)` of tables they have just written once. Business A is the pharmacy
// and business B the minimarket. Each signs in as its cashier, and tokenA and tokenB keep the two
// businesses' rows apart.
class Procedimientos : public ::testing::Test {
protected:
    ServidorPrueba srv;
    Cliente cli = srv.cliente();
    QString tokenA = srv.token(QStringLiteral("farmacia"), QStringLiteral("cajero"));
    QString tokenB = srv.token(QStringLiteral("minimarket"), QStringLiteral("cajero"));
    // The cashier's user id, from a separate sign-in. Tests send it as cajero_id when they open a
    // box, and compare it with the cajero_id, cerrada_por and usuario_id the procedures stamp from
    // the caller.
    QString uidA = srv.entrar(QStringLiteral("farmacia"), QStringLiteral("cajero")).value("user").toObject().value("id").toString();

    // Finds a seeded product's id by exact name, with a linear scan over the business's products
    // as `token` sees them. When nothing matches, ADD_FAILURE is non-fatal: the helper returns an
    // empty id, the test goes on, and its later checks fail as well.
    QString producto(const QString &nombre, const QString &token)
    {
        for (const QJsonValue &v : cli.filas(QStringLiteral("productos?select=id,nombre"), token))
            if (v.toObject().value("nombre").toString() == nombre)
                return v.toObject().value("id").toString();
        ADD_FAILURE() << "sin producto " << nombre.toStdString();
        return {};
    }
    // Sorted by fecha_vencimiento ascending, so index 0 is the lot that expires first. Tests index
    // lots by position on that order, for example `at(1)` as the second lot a sale draws from.
    QJsonArray lotes(const QString &productoId, const QString &token)
    {
        return cli.filas(QStringLiteral("lotes?select=*&producto_id=eq.%1&order=fecha_vencimiento.asc").arg(productoId), token);
    }
    QJsonArray filas(const QString &ruta, const QString &token) { return cli.filas(ruta, token); }
    // One sale line with no lot and no name. The server picks the lot, or stores the line without
    // one.
    static QJsonObject item(const QString &producto, double cantidad, double precio)
    {
        return {{"producto_id", producto}, {"cantidad", cantidad}, {"precio", precio}};
    }
    // Builds the full crear_venta argument set with one payment of the sale's total. By default
    // the payment is cash, the sale has no box session and no date, and it is not on credit.
    // Payments must equal the total exactly, so the helper computes that total the way the server
    // does: each line is rounded to the whole unit before the lines are summed. For example, 3.611
    // × 14999 = 54161.389 gives 54161.
    static QJsonObject venta(const QString &pId, const QJsonArray &items, const QString &metodo = QStringLiteral("efectivo"),
                             const QJsonValue &caja = QJsonValue::Null, const QJsonValue &fecha = QJsonValue::Null)
    {
        // Paid as the device pays it: each line to the whole unit.
        double total = 0;
        for (const QJsonValue &v : items)
            total += std::round(v.toObject().value("cantidad").toDouble() * v.toObject().value("precio").toDouble());
        return {{"p_items", items},
                {"p_pagos", QJsonArray{QJsonObject{{"metodo", metodo}, {"monto", total}}}},
                {"p_caja_sesion_id", caja}, {"p_cliente_id", QJsonValue::Null}, {"p_id", pId}, {"p_fiado", false},
                {"p_fecha", fecha}, {"p_pago_detalle", QJsonValue::Null}};
    }
    // ASSERT_EQ inside a void helper returns from the helper only, so a failed opening does not
    // stop the calling test. Every box opens at the same fixed instant with its own id, amount and
    // cashier.
    void abrirCaja(const QString &id, double monto, const QString &token, const QString &cajero)
    {
        ASSERT_EQ(cli.post(QStringLiteral("/rest/v1/caja_sesiones"),
                           {{"id", id}, {"cajero_id", cajero}, {"apertura_monto", monto}, {"apertura_at", "2026-12-16T08:00:00.000Z"}},
                           token).estado,
                  201);
    }
    // Calls a procedure and expects HTTP 200 without stopping the test. The failure message
    // carries the function name and the raw body, so a refusal shows the server's message. The
    // response is returned so callers can compare bodies.
    RespuestaHttp ok(const QString &funcion, const QJsonObject &args, const QString &token)
    {
        const RespuestaHttp r = cli.rpc(funcion, args, token);
        EXPECT_EQ(r.estado, 200) << funcion.toStdString() << ": " << r.cuerpo.constData();
        return r;
    }
};

// Repeats each procedure with identical arguments and expects identical answers and a single
// effect. It then shows that closing the box changes what a new sale gets, but not what a repeated
// one gets.
TEST_F(Procedimientos, ElMismoPIdDosVecesDaUnEfectoYDosExitos)
{
    const QString paracetamol = producto(QStringLiteral("Paracetamol 500 mg x 16 comprimidos"), tokenA);
    abrirCaja(QStringLiteral("caja-1"), 0, tokenA, uidA);
    ok(QStringLiteral("crear_venta"), venta(QStringLiteral("base"), {item(paracetamol, 3, 1990)}, QStringLiteral("efectivo"), "caja-1"), tokenA);
    // The base sale and its one line give crear_devolucion and cambiar_metodo_venta something to
    // act on. Their cases below refer to these ids.
    const QString ventaBase = filas(QStringLiteral("ventas?select=id&cliente_venta_id=eq.base"), tokenA).at(0).toObject().value("id").toString();
    const QString lineaBase = filas(QStringLiteral("venta_items?select=id&venta_id=eq.") + ventaBase, tokenA).at(0).toObject().value("id").toString();

    struct Caso {
        const char *nombre;
        QString funcion;
        QJsonObject args;
        // Each count query matches on something the call writes: the sale's cliente_venta_id, the
        // purchase's invoice number, the refund's sale, the adjustment's ref_id, or the notice
        // tied to the changed sale.
        QString conteo; // rows that must exist exactly once afterwards
    };
    const Caso casos[] = {
        {"crear_venta", "crear_venta", venta("v-1", {item(paracetamol, 2, 1990)}, "efectivo", "caja-1"),
         "ventas?select=id&cliente_venta_id=eq.v-1"},
        {"crear_compra", "crear_compra",
         {{"p_proveedor_id", QJsonValue::Null}, {"p_items", QJsonArray{QJsonObject{{"producto_id", paracetamol}, {"cantidad", 10}, {"costo_unit", 600},
                                                                                  {"fecha_vencimiento", "2029-01-31"}, {"numero_lote", "X1"}}}},
          {"p_nota", QJsonValue::Null}, {"p_numero_factura", "F-1"}, {"p_total_factura", QJsonValue::Null}, {"p_id", "c-1"}},
         "compras?select=id&numero_factura=eq.F-1"},
        {"crear_devolucion", "crear_devolucion",
         {{"p_venta_id", ventaBase}, {"p_items", QJsonArray{QJsonObject{{"venta_item_id", lineaBase}, {"cantidad", 1}}}},
          {"p_motivo", "vencido"}, {"p_metodo", "tarjeta"}, {"p_caja_sesion_id", QJsonValue::Null}, {"p_id", "d-1"}},
         "devoluciones?select=id&venta_id=eq." + ventaBase},
        {"ajustar_stock", "ajustar_stock",
         {{"p_producto_id", paracetamol}, {"p_delta", -2}, {"p_motivo", "merma"}, {"p_nota", "rotos"}, {"p_id", "a-1"}},
         "movimientos_stock?select=id&ref_id=eq.a-1"},
        {"cambiar_metodo_venta", "cambiar_metodo_venta",
         {{"p_venta_id", ventaBase}, {"p_metodo", "transferencia"}, {"p_referencia", "123"}, {"p_id", "m-1"}},
         "notificaciones?select=id&ref_id=eq." + ventaBase},
    };
    // Each case is a separate procedure with its own p_id. The cases run in order, so the refund
    // and the method change act on the base sale after the earlier cases have changed stock.
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const RespuestaHttp primera = ok(c.funcion, c.args, tokenA);
        const RespuestaHttp segunda = ok(c.funcion, c.args, tokenA);
        // The second call must answer byte for byte as the first did, not with a fresh result or
        // an error saying the call was already done.
        EXPECT_EQ(primera.cuerpo, segunda.cuerpo);
        // Exactly one row is expected. A repeated call that ran again would leave two sales,
        // purchases, refunds, movements or notices.
        EXPECT_EQ(filas(c.conteo, tokenA).size(), 1);
    }
    // Lots were decremented once per sale, whatever the repeats: 3 + 2 sold, 2 adjusted away.
    double total = 0;
    for (const QJsonValue &v : lotes(paracetamol, tokenA))
        total += v.toObject().value("cantidad").toDouble();
    // Seeded lots are 4, 40 and 60; the purchase adds 10. Sales remove 3 (base) and 2 (v-1), the
    // adjustment removes 2, and the refund of one unit puts 1 back: 114 − 7 + 1 = 108, however
    // often each call was repeated.
    EXPECT_DOUBLE_EQ(total, 4 + 40 + 60 + 10 - 3 - 2 - 2 + 1);

    // After the close, a repeated sale is still a success, a new one is refused, and a repeated
    // close answers "ya está cerrada".
    ok(QStringLiteral("cerrar_caja"), {{"p_sesion_id", "caja-1"}, {"p_monto_contado", 0}}, tokenA);
    // v-1 still returns 200 after the close because its p_id is found before the box's state is
    // checked. The stored answer is given back and no new sale is made.
    ok(QStringLiteral("crear_venta"), casos[0].args, tokenA);
    // A new p_id goes through validation, and the closed session makes it fail with P0001 and a
    // message naming the box as closed.
    const RespuestaHttp nueva = cli.rpc(QStringLiteral("crear_venta"), venta("v-2", {item(paracetamol, 1, 1990)}, "efectivo", "caja-1"), tokenA);
    EXPECT_EQ(nueva.estado, 400);
    EXPECT_EQ(nueva.objeto().value("code").toString(), "P0001");
    EXPECT_TRUE(nueva.objeto().value("message").toString().contains("cerrada"));
    // Closing again is idempotent by p_sesion_id only in that nothing changes. The repeat is
    // refused with 400 and the "ya está cerrada" message, not answered as the first close was.
    const RespuestaHttp cierre = cli.rpc(QStringLiteral("cerrar_caja"), {{"p_sesion_id", "caja-1"}, {"p_monto_contado", 0}}, tokenA);
    EXPECT_EQ(cierre.estado, 400);
    EXPECT_TRUE(cierre.objeto().value("message").toString().contains(QStringLiteral("ya está cerrada")));
    // Two sales in all, base and v-1. Neither the repeats nor the refused v-2 added a row.
    EXPECT_EQ(filas(QStringLiteral("ventas?select=id"), tokenA).size(), 2);
}

// Covers a sale's folio per business, its timestamp, its cashier and state, and how lots are drawn
// by expiry, skipping the expired one.
TEST_F(Procedimientos, VentaConFolioFechaYLotesPorVencimiento)
{
    const QString paracetamol = producto(QStringLiteral("Paracetamol 500 mg x 16 comprimidos"), tokenA);
    // Three seeded lots ordered by expiry: an expired one with 4 units, then 40, then 60.
    const QJsonArray antes = lotes(paracetamol, tokenA); // expired 4, then 40, then 60
    ASSERT_EQ(antes.size(), 3);
    // 45 units with an explicit date in a −03:00 offset. The date is stored converted to UTC,
    // three hours later, with milliseconds and a Z suffix.
    ok(QStringLiteral("crear_venta"), venta("v-1", {item(paracetamol, 45, 1990)}, "efectivo", QJsonValue::Null, "2026-12-16T13:05:00-03:00"), tokenA);
    // The second sale of business A gets folio 2. The folio comes from the per-business sequence,
    // not from the ventas row count across businesses.
    ok(QStringLiteral("crear_venta"), venta("v-2", {item(paracetamol, 1, 1990)}), tokenA);
    // Business B's first sale gets folio 1 of its own, although A has already used 1 and 2.
    ok(QStringLiteral("crear_venta"), venta("v-b", {item(producto(QStringLiteral("Arroz 1 kg"), tokenB), 1, 4500)}), tokenB);

    const QJsonObject v1 = filas(QStringLiteral("ventas?select=*&cliente_venta_id=eq.v-1"), tokenA).at(0).toObject();
    EXPECT_EQ(v1.value("folio").toInt(), 1);
    EXPECT_EQ(v1.value("created_at").toString(), "2026-12-16T16:05:00.000Z");
    EXPECT_EQ(v1.value("cajero_id").toString(), uidA);
    EXPECT_EQ(v1.value("estado").toString(), "completada");
    // No p_caja_sesion_id was sent, so the sale belongs to no box session and is left out of any
    // close.
    EXPECT_TRUE(v1.value("caja_sesion_id").isNull());
    EXPECT_EQ(filas(QStringLiteral("ventas?select=folio&cliente_venta_id=eq.v-2"), tokenA).at(0).toObject().value("folio").toInt(), 2);
    EXPECT_EQ(filas(QStringLiteral("ventas?select=folio"), tokenB).at(0).toObject().value("folio").toInt(), 1);

    const QJsonArray despues = lotes(paracetamol, tokenA);
    // The expired lot keeps all 4 units: drawing starts at the first lot not yet expired, even
    // though the expired one sorts first.
    EXPECT_DOUBLE_EQ(despues.at(0).toObject().value("cantidad").toDouble(), 4);  // expired: never drawn
    EXPECT_DOUBLE_EQ(despues.at(1).toObject().value("cantidad").toDouble(), 0);
    // 45 = 40 from the middle lot, which empties it, plus 5 from the last lot; the second sale's
    // single unit also comes from the last lot: 60 − 5 − 1 = 54.
    EXPECT_DOUBLE_EQ(despues.at(2).toObject().value("cantidad").toDouble(), 60 - 5 - 1);

    const QString idV1 = v1.value("id").toString();
    // The 45 units are split into one stored line per lot drawn. Ordering by quantity descending
    // puts the 40-unit line first.
    const QJsonArray lineas = filas(QStringLiteral("venta_items?select=*&venta_id=eq.%1&order=cantidad.desc").arg(idV1), tokenA);
    ASSERT_EQ(lineas.size(), 2);
    // The 40-unit line points at the second lot in expiry order, `antes.at(1)`, which is the one
    // that was emptied.
    EXPECT_EQ(lineas.at(0).toObject().value("lote_id").toString(), antes.at(1).toObject().value("id").toString());
    EXPECT_DOUBLE_EQ(lineas.at(0).toObject().value("cantidad").toDouble(), 40);
    // The line's unit cost is copied from the lot it was drawn from, so a split sale can carry a
    // different cost on each line.
    EXPECT_DOUBLE_EQ(lineas.at(0).toObject().value("costo_unit").toDouble(), 650);
    // The 5-unit line's subtotal is its own share, 5 × 1990 = 9950, not the whole sale's amount.
    EXPECT_DOUBLE_EQ(lineas.at(1).toObject().value("subtotal").toDouble(), 5 * 1990);
    // One stock movement per lot line, with negative quantities. Ascending order puts −40 before
    // −5.
    const QJsonArray movimientos = filas(QStringLiteral("movimientos_stock?select=*&ref_id=eq.%1&order=cantidad.asc").arg(idV1), tokenA);
    ASSERT_EQ(movimientos.size(), 2);
    EXPECT_DOUBLE_EQ(movimientos.at(0).toObject().value("cantidad").toDouble(), -40);
    EXPECT_EQ(movimientos.at(0).toObject().value("tipo").toString(), "venta");
    EXPECT_EQ(movimientos.at(0).toObject().value("ref_tipo").toString(), "venta");
    // The sale's single payment is stored once, although its lines are split across lots.
    EXPECT_EQ(filas(QStringLiteral("pagos?select=*&venta_id=eq.") + idV1, tokenA).size(), 1);
}

// A sale of more than the stock still goes through. Lines with no lot to draw from are still
// stored, and fractional quantities are kept for a product sold by weight.
TEST_F(Procedimientos, LineasSinLoteYStockCorto)
{
    const QString amoxicilina = producto(QStringLiteral("Amoxicilina 500 mg x 21 cápsulas"), tokenA); // lots 6 and 30
    const QString servicio = producto(QStringLiteral("Toma de presión"), tokenA);
    const QString queso = producto(QStringLiteral("Queso blanco (kg)"), tokenB);                     // lots 3.5 and 8
    // Four requested items: 50 amoxicilina against 36 in stock, a service, a free-text line with a
    // null product and a name, and a product id the server does not know.
    ok(QStringLiteral("crear_venta"),
       venta("v-1", {item(amoxicilina, 50, 5990), item(servicio, 1, 1500),
                     QJsonObject{{"producto_id", QJsonValue::Null}, {"nombre", "Bolsa"}, {"cantidad", 1}, {"precio", 50}},
                     item("producto-que-aun-no-llega", 2, 100)}),
       tokenA);
    const QJsonArray lotesAmox = lotes(amoxicilina, tokenA);
    // 50 units: the first lot gives all 6 and the remaining 44 come off the second, leaving it at
    // 30 − 44 = −14.
    EXPECT_DOUBLE_EQ(lotesAmox.at(0).toObject().value("cantidad").toDouble(), 0);
    EXPECT_DOUBLE_EQ(lotesAmox.at(1).toObject().value("cantidad").toDouble(), 30 - 44); // the shortfall stays on the last lot
    const QString id = filas(QStringLiteral("ventas?select=id"), tokenA).at(0).toObject().value("id").toString();
    const QJsonArray lineas = filas(QStringLiteral("venta_items?select=*&venta_id=eq.") + id, tokenA);
    int sinLote = 0;
    for (const QJsonValue &v : lineas) {
        const QJsonObject l = v.toObject();
        // Lines that drew no lot have a null lote_id: the service, the free-text line and the
        // unknown product.
        if (l.value("lote_id").isNull())
            ++sinLote;
        // A line with no product keeps the name sent with it, stored as its descripcion.
        if (l.value("producto_id").isNull()) {
            EXPECT_EQ(l.value("descripcion").toString(), "Bolsa");
        }
    }
    // Five lines: two for the amoxicilina (one per lot), plus one each for the service, the
    // free-text line and the unknown product.
    EXPECT_EQ(lineas.size(), 5);
    EXPECT_EQ(sinLote, 3); // service, free amount, unknown product

    // 0.25 kg is drawn from the first cheese lot of 3.5, leaving 3.25. The fraction is kept both
    // in the lot and on the line.
    ok(QStringLiteral("crear_venta"), venta("v-q", {item(queso, 0.25, 28000)}), tokenB);
    EXPECT_DOUBLE_EQ(lotes(queso, tokenB).at(0).toObject().value("cantidad").toDouble(), 3.25);
    const QString idQ = filas(QStringLiteral("ventas?select=id"), tokenB).at(0).toObject().value("id").toString();
    EXPECT_DOUBLE_EQ(filas(QStringLiteral("venta_items?select=cantidad&venta_id=eq.") + idQ, tokenB).at(0).toObject().value("cantidad").toDouble(), 0.25);
}

// A sale on credit charges the customer's account. The cases below are each refused with P0001,
// and a refused p_id can be used again.
TEST_F(Procedimientos, VentaFiadaYVentasRechazadas)
{
    const QString p = producto(QStringLiteral("Arroz 1 kg"), tokenB);
    const QString cliente = cli.filas(QStringLiteral("clientes?select=id&limit=1"), tokenB).at(0).toObject().value("id").toString();
    // This credit sale still carries the full cash payment that venta() builds, and the call
    // succeeds. The credit-sale test further down sends an empty payment list instead.
    QJsonObject fiada = venta("fiada", {item(p, 2, 4500)});
    fiada["p_fiado"] = true;
    fiada["p_cliente_id"] = cliente;
    ok(QStringLiteral("crear_venta"), fiada, tokenB);
    // One credit charge is written, for the sale's 2 × 4500 = 9000, and linked to the sale's
    // server id.
    const QJsonArray cargos = filas(QStringLiteral("cuenta_movimientos?select=*&cliente_id=eq.") + cliente, tokenB);
    ASSERT_EQ(cargos.size(), 1);
    EXPECT_EQ(cargos.at(0).toObject().value("tipo").toString(), "cargo");
    EXPECT_DOUBLE_EQ(cargos.at(0).toObject().value("monto").toDouble(), 9000);
    EXPECT_EQ(cargos.at(0).toObject().value("venta_id").toString(),
              filas(QStringLiteral("ventas?select=id&cliente_venta_id=eq.fiada"), tokenB).at(0).toObject().value("id").toString());

    struct Caso {
        const char *nombre;
        QJsonObject args;
        const char *mensaje;
    };
    // Each case has a fresh p_id. The messages checked are fragments of the server's wording, so
    // each case also shows which check fails first.
    const Caso casos[] = {
        {"caja que no existe", venta("r-1", {item(p, 1, 1)}, "efectivo", "caja-fantasma"), "no existe"},
        {"cantidad cero", venta("r-2", {item(p, 0, 1)}), "Cantidad"},
        {"precio negativo", venta("r-3", {item(p, 1, -5)}), "Precio"},
        {"sin productos", venta("r-4", {}), "no tiene productos"},
        // Stored as they come, these would read back as null or as nothing.
        {"cantidad y precio enormes", venta("r-5", {item(p, 1e308, 1e308)}), "Cantidad"},
        {"precio enorme", venta("r-6", {item(p, 1, 1e308)}), "Precio"},
        {"cantidad que redondea a cero", venta("r-7", {item(p, 1e-9, 100)}), "Cantidad"},
        {"cantidad como texto infinito", venta("r-8", {QJsonObject{{"producto_id", p}, {"cantidad", "inf"}, {"precio", 1}}}), "Cantidad"},
        {"total sin centavos exactos", venta("r-9", {item(p, 1e6, 1e12)}), "Total"},
    };
    // Each refused call must answer 400 with P0001 and a message containing the expected fragment.
    // The raw body is printed on failure.
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const RespuestaHttp r = cli.rpc(QStringLiteral("crear_venta"), c.args, tokenB);
        EXPECT_EQ(r.estado, 400);
        EXPECT_EQ(r.objeto().value("code").toString(), "P0001");
        EXPECT_TRUE(r.objeto().value("message").toString().contains(QString::fromUtf8(c.mensaje))) << r.cuerpo.constData();
    }
    // A refused call is not remembered: the same p_id goes through once it is right.
    ok(QStringLiteral("crear_venta"), venta("r-2", {item(p, 1, 1)}), tokenB);
    // Two sales for B: the credit sale and the corrected r-2. None of the refused calls left a
    // row.
    EXPECT_EQ(filas(QStringLiteral("ventas?select=id"), tokenB).size(), 2);
    // The smallest quantity kept (a gram of what is sold by weight) is a sale.
    ok(QStringLiteral("crear_venta"), venta("r-7", {item(producto(QStringLiteral("Queso blanco (kg)"), tokenB), 0.001, 100)}), tokenB);
    const QJsonArray lineas = filas(QStringLiteral("venta_items?select=cantidad,subtotal&venta_id=eq.")
                                        + filas(QStringLiteral("ventas?select=id&cliente_venta_id=eq.r-7"), tokenB).at(0).toObject().value("id").toString(),
                                    tokenB);
    // The quantities are summed because the sale may be split into one line per lot. The total
    // must still come to exactly 0.001.
    double vendido = 0;
    for (const QJsonValue &l : lineas)
        vendido += l.toObject().value("cantidad").toDouble();
    EXPECT_DOUBLE_EQ(vendido, 0.001);
}

// Each line is rounded to the whole peso as the device charges it, and the sale's total is their
// sum: the stored total, the lines' subtotals (split among lots) and the payments agree.
TEST_F(Procedimientos, CadaLineaComoLaCobraElEquipo)
{
    // Line amounts are rounded to the whole peso. When a weighed line is split across lots, the
    // first lot's share is rounded on its own and the last lot takes the remainder.
    const QString queso = producto(QStringLiteral("Queso blanco (kg)"), tokenB); // lots 3.5 and 8
    const QString tomate = producto(QStringLiteral("Tomate (kg)"), tokenB);
    // 3.611 kg at 14,999 is 54,161.389: 54,161, of which 52,497 from the first lot; 0.111 kg
    // at 14,990 is 1,663.89: 1,664.
    QJsonObject args = venta("pesada", {item(queso, 3.611, 14999), item(tomate, 0.111, 14990)});
    // This confirms the helper built the payment from the rounded lines: 54161 + 1664 = 55825, not
    // the unrounded 55825.279.
    EXPECT_EQ(args.value("p_pagos").toArray().at(0).toObject().value("monto").toDouble(), 54161 + 1664);
    ok(QStringLiteral("crear_venta"), args, tokenB);
    const QJsonObject v = filas(QStringLiteral("ventas?select=id,total,neto&cliente_venta_id=eq.pesada"), tokenB).at(0).toObject();
    EXPECT_EQ(v.value("total").toDouble(), 54161 + 1664);
    EXPECT_EQ(v.value("neto").toDouble(), 54161 + 1664);
    // Subtotals are grouped by product and ordered descending across the whole sale. The cheese
    // list holds its two lot shares and the tomato list its single line.
    QMap<QString, QList<double>> subtotales;
    for (const QJsonValue &l : filas(QStringLiteral("venta_items?select=producto_id,subtotal&order=subtotal.desc&venta_id=eq.") +
                                         v.value("id").toString(),
                                     tokenB))
        subtotales[l["producto_id"].toString()].append(l["subtotal"].toDouble());
    // The first lot holds 3.5 kg: 3.5 × 14999 = 52496.5, rounded to 52497. The rest of the line
    // goes to the second lot as 54161 − 52497 = 1664, so the two shares add up exactly to the
    // line's rounded amount.
    EXPECT_EQ(subtotales.value(queso), (QList<double>{52497, 1664}));
    EXPECT_EQ(subtotales.value(tomate), (QList<double>{1664}));
    EXPECT_EQ(filas(QStringLiteral("pagos?select=monto&venta_id=eq.") + v.value("id").toString(), tokenB)
                  .at(0).toObject().value("monto").toDouble(),
              54161 + 1664);

    // Paid with change: the payment is the total, the change the detail's. On credit: owed, not paid.
    QJsonObject conVuelto = venta("con-vuelto", {item(tomate, 1, 6000)});
    // The payment is the total, 6000, with a voucher. The detail separately records what was
    // tendered in another currency and the change given back. Only the call's success is checked.
    conVuelto["p_pagos"] = QJsonArray{QJsonObject{{"metodo", "pago_movil"}, {"monto", 6000}, {"voucher", "0412"}}};
    conVuelto["p_pago_detalle"] = QJsonObject{{"pago", QJsonObject{{"metodo", "pago_movil"}, {"moneda", "VES"}, {"monto", 70}}},
                                              {"vuelto", QJsonObject{{"moneda", "COP"}, {"monto", 1000}}}};
    ok(QStringLiteral("crear_venta"), conVuelto, tokenB);
    QJsonObject fiada = venta("fiada", {item(tomate, 1, 6000)});
    // A credit sale with no payments at all is also accepted. The amount is owed, not paid.
    fiada["p_pagos"] = QJsonArray{};
    fiada["p_fiado"] = true;
    fiada["p_cliente_id"] = cli.filas(QStringLiteral("clientes?select=id&limit=1"), tokenB).at(0).toObject().value("id").toString();
    ok(QStringLiteral("crear_venta"), fiada, tokenB);
}

// The same one-unit sale stores different net and tax figures in each business's country.
TEST_F(Procedimientos, NetoEIvaSegunElPais)
{
    struct Caso {
        const char *nombre;
        bool chile;
        double precio;
        double neto;
        double iva;
    };
    // In Chile the price includes 19% VAT: 1190 / 1.19 = 1000 net and 190 tax. In Venezuela the
    // net equals the price and the tax is 0.
    const Caso casos[] = {{"Chile incluye IVA 19", true, 1190, 1000, 190}, {"Venezuela sin IVA", false, 4500, 4500, 0}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const QString token = c.chile ? tokenA : tokenB;
        const QString p = c.chile ? producto(QStringLiteral("Vitamina C 1 g efervescente x 10"), token)
                                  : producto(QStringLiteral("Arroz 1 kg"), token);
        ok(QStringLiteral("crear_venta"), venta(QStringLiteral("iva-") + c.nombre, {item(p, 1, c.precio)}), token);
        // Each business has just made its only sale, so `at(0)` is that sale.
        const QJsonObject v = filas(QStringLiteral("ventas?select=*"), token).at(0).toObject();
        EXPECT_DOUBLE_EQ(v.value("total").toDouble(), c.precio);
        EXPECT_DOUBLE_EQ(v.value("neto").toDouble(), c.neto);
        EXPECT_DOUBLE_EQ(v.value("iva").toDouble(), c.iva);
    }
}

// Expected cash at the close: the opening amount, plus cash sales, plus cash entries, minus cash
// exits. Card sales are not counted.
TEST_F(Procedimientos, CierreCalculaElEfectivoEsperado)
{
    const QString p = producto(QStringLiteral("Vitamina C 1 g efervescente x 10"), tokenA);
    abrirCaja(QStringLiteral("caja-1"), 10000, tokenA, uidA);
    ok(QStringLiteral("crear_venta"), venta("v-ef", {item(p, 1, 5000)}, "efectivo", "caja-1"), tokenA);
    ok(QStringLiteral("crear_venta"), venta("v-ta", {item(p, 1, 3000)}, "tarjeta", "caja-1"), tokenA);
    // Cash movements go through the REST table, not a procedure. on_conflict=id with
    // ignore-duplicates makes the insert idempotent, and 201 is expected.
    for (const auto &[id, tipo, monto] : {std::tuple{"m-1", "entrada", 2000}, std::tuple{"m-2", "salida", 500}})
        ASSERT_EQ(cli.post(QStringLiteral("/rest/v1/caja_movimientos?on_conflict=id"),
                           {{"id", id}, {"caja_sesion_id", "caja-1"}, {"tipo", tipo}, {"monto", monto}, {"motivo", "x"}},
                           tokenA, {{"Prefer", "resolution=ignore-duplicates"}}).estado,
                  201);
    // A per-currency breakdown of the count, which must be stored back unchanged.
    const QJsonObject monedas{{"fondo", 10000}, {"efectivo", QJsonArray{}}, {"electronico", QJsonArray{}}};
    ok(QStringLiteral("cerrar_caja"), {{"p_sesion_id", "caja-1"}, {"p_monto_contado", 16000}, {"p_cierre_monedas", monedas}, {"p_motivo", "faltan"}}, tokenA);
    const QJsonObject s = filas(QStringLiteral("caja_sesiones?select=*&id=eq.caja-1"), tokenA).at(0).toObject();
    EXPECT_EQ(s.value("estado").toString(), "cerrada");
    // 10000 opening + 5000 cash sale + 2000 entrada − 500 salida = 16500. The 3000 card sale is
    // not counted.
    EXPECT_DOUBLE_EQ(s.value("monto_esperado").toDouble(), 10000 + 5000 + 2000 - 500);
    // Counted minus expected: 16000 − 16500 = −500.
    EXPECT_DOUBLE_EQ(s.value("diferencia").toDouble(), -500);
    EXPECT_EQ(s.value("cerrada_por").toString(), uidA);
    EXPECT_EQ(s.value("cierre_monedas").toObject(), monedas);
    EXPECT_EQ(s.value("motivo").toString(), "faltan");
    EXPECT_FALSE(s.value("cierre_at").toString().isEmpty());

    // Business B tries to close A's box, which is already closed. The refusal must not say the box
    // is closed, so B learns nothing about a session that is not its own.
    const RespuestaHttp ajena = cli.rpc(QStringLiteral("cerrar_caja"), {{"p_sesion_id", "caja-1"}, {"p_monto_contado", 1}}, tokenB);
    EXPECT_EQ(ajena.estado, 400);
    EXPECT_FALSE(ajena.objeto().value("message").toString().contains(QStringLiteral("ya está cerrada")));
}

// What no device sends is refused, in the usual error shape of the call, and leaves nothing: a
// sale whose payments are not its total (the change lives in the detail), a payment method the
// business does not take, another business's product in a sale, a credit movement that is
// neither a charge nor a payment, a cash movement into anything but an open session of the
// caller's business.
TEST_F(Procedimientos, LoQueNingunEquipoEnviaSeRechazaSinDejarNada)
{
    // B's seeded rice, plus a product of business A that B tries to sell below.
    const QString arroz = producto(QStringLiteral("Arroz 1 kg"), tokenB);
    const QString deOtro = producto(QStringLiteral("Paracetamol 500 mg x 16 comprimidos"), tokenA);
    const QString uidB = srv.entrar(QStringLiteral("minimarket"), QStringLiteral("cajero")).value("user").toObject().value("id").toString();
    // Three sessions: caja-vieja, opened and closed at once; caja-b, left open for B's sales and
    // movements; and caja-a, which belongs to A.
    abrirCaja(QStringLiteral("caja-vieja"), 0, tokenB, uidB);
    ok(QStringLiteral("cerrar_caja"), {{"p_sesion_id", "caja-vieja"}, {"p_monto_contado", 0}}, tokenB);
    abrirCaja(QStringLiteral("caja-b"), 0, tokenB, uidB);
    abrirCaja(QStringLiteral("caja-a"), 0, tokenA, uidA);
    // A customer who owes 5.000.
    const QString cliente = QStringLiteral("cliente-debe");
    ASSERT_EQ(cli.post(QStringLiteral("/rest/v1/clientes?on_conflict=id"), {{"id", cliente}, {"nombre", "Debe"}}, tokenB,
                       {{"Prefer", "resolution=ignore-duplicates"}}).estado,
              201);
    // The customer's balance is charges minus everything else.
    const auto saldo = [&] {
        double s = 0;
        for (const QJsonValue &m : filas(QStringLiteral("cuenta_movimientos?select=tipo,monto&cliente_id=eq.") + cliente, tokenB))
            s += (m["tipo"].toString() == "cargo" ? 1 : -1) * m["monto"].toDouble();
        return s;
    };
    // Seeds a debt of 5000 as a plain charge row, so the refused payments below have something to
    // pay off.
    ASSERT_EQ(cli.post(QStringLiteral("/rest/v1/cuenta_movimientos?on_conflict=id"),
                       {{"id", "deuda"}, {"cliente_id", cliente}, {"tipo", "cargo"}, {"monto", 5000}}, tokenB,
                       {{"Prefer", "resolution=ignore-duplicates"}}).estado,
              201);
    ASSERT_DOUBLE_EQ(saldo(), 5000);

    // A snapshot of the tables any of the cases could write, read as B. Comparing it before and
    // after shows that no refused call left a row.
    const auto huella = [&] {
        QJsonObject h;
        for (const char *ruta : {"ventas?select=id,total", "pagos?select=monto", "venta_items?select=id", "lotes?select=id,cantidad",
                                 "cuenta_movimientos?select=id,tipo,monto", "caja_movimientos?select=id,monto"})
            h.insert(QLatin1String(ruta), filas(QLatin1String(ruta), tokenB));
        return h;
    };
    const QJsonObject antes = huella();

    const QList<QPair<QByteArray, QByteArray>> ignorar{{"Prefer", "resolution=ignore-duplicates"}};
    // The same one-unit 8990 rice sale into caja-b, with only the payments and the payment detail
    // varied from case to case.
    const auto conPagos = [&](const char *pId, const QJsonArray &pagos, const QJsonValue &detalle = QJsonValue::Null) {
        QJsonObject a = venta(QLatin1String(pId), {item(arroz, 1, 8990)}, "efectivo", "caja-b");
        a["p_pagos"] = pagos;
        a["p_pago_detalle"] = detalle;
        return cli.rpc(QStringLiteral("crear_venta"), a, tokenB);
    };
    const auto pago = [](const char *metodo, double monto) { return QJsonObject{{"metodo", metodo}, {"monto", monto}}; };
    const auto cuenta = [&](const QJsonObject &fila) {
        return cli.post(QStringLiteral("/rest/v1/cuenta_movimientos?on_conflict=id"), fila, tokenB, ignorar);
    };
    // Inserts the same movement id each time into the given session. With an undefined value the
    // caja_sesion_id field is left out altogether, rather than sent as null.
    const auto caja = [&](const QJsonValue &sesion) {
        QJsonObject fila{{"id", "mov-x"}, {"tipo", "entrada"}, {"monto", 1000}, {"motivo", "x"}};
        if (!sesion.isUndefined())
            fila.insert("caja_sesion_id", sesion);
        return cli.post(QStringLiteral("/rest/v1/caja_movimientos?on_conflict=id"), fila, tokenB, ignorar);
    };
    struct Caso {
        const char *nombre;
        std::function<RespuestaHttp()> llamar;
        const char *codigo;
        const char *mensaje;
    };
    // The sale cases are refused by crear_venta with P0001. The three account cases are refused
    // with 23514 rather than P0001. The box cases come back through the REST insert, also with
    // P0001.
    const Caso casos[] = {
        {"un millón en efectivo por 8.990, con su propio vuelto",
         [&] { return conPagos("v-1", {pago("efectivo", 1000000)}, QJsonObject{{"vuelto", QJsonObject{{"moneda", "COP"}, {"monto", 991010}}}}); },
         "P0001", "superan"},
        {"pagos que no cubren el total", [&] { return conPagos("v-2", {pago("efectivo", 8000)}); }, "P0001", "no cubren"},
        {"un pago por encima del total", [&] { return conPagos("v-3", {pago("tarjeta", 9000)}); }, "P0001", "superan"},
        {"un método que el negocio no toma", [&] { return conPagos("v-4", {pago("bitcoin", 8990)}); }, "P0001", "Método de pago desconocido"},
        {"un método mal escrito", [&] { return conPagos("v-5", {pago("Efectivo", 8990)}); }, "P0001", "Método de pago desconocido"},
        {"un producto de otro negocio",
         [&] { return cli.rpc(QStringLiteral("crear_venta"), venta("v-6", {item(deOtro, 1, 1990)}, "efectivo", "caja-b"), tokenB); },
         "P0001", "otro negocio"},
        {"un abono con tipo «pago»",
         [&] { return cuenta({{"id", "c-1"}, {"cliente_id", cliente}, {"tipo", "pago"}, {"monto", 204000}}); }, "23514", "tipo"},
        {"un abono con tipo «Abono»",
         [&] { return cuenta({{"id", "c-2"}, {"cliente_id", cliente}, {"tipo", "Abono"}, {"monto", 204000}}); }, "23514", "tipo"},
        {"un movimiento de cuenta sin tipo", [&] { return cuenta({{"id", "c-3"}, {"cliente_id", cliente}, {"monto", 100}}); },
         "23514", "tipo"},
        {"un movimiento de caja sin caja", [&] { return caja(QJsonValue::Undefined); }, "P0001", "no tiene caja"},
        {"un movimiento a una caja que no existe", [&] { return caja("caja-fantasma"); }, "P0001", "no existe"},
        {"un movimiento a la caja de otro negocio", [&] { return caja("caja-a"); }, "P0001", "no existe"},
        {"un movimiento a una caja cerrada", [&] { return caja("caja-vieja"); }, "P0001", "cerrada"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const RespuestaHttp r = c.llamar();
        EXPECT_EQ(r.estado, 400) << r.cuerpo.constData();
        EXPECT_EQ(r.objeto().value("code").toString(), QLatin1String(c.codigo));
        EXPECT_TRUE(r.objeto().value("message").toString().contains(QString::fromUtf8(c.mensaje))) << r.cuerpo.constData();
    }
    // Not one of the tables changed, and the balance is still the seeded 5000.
    EXPECT_EQ(huella(), antes);
    EXPECT_DOUBLE_EQ(saldo(), 5000);

    // As the device sends them, the same go through: 10.000 taken for 8.990 is a payment of 8.990
    // and 1.010 of change in the detail; a payment named "abono"; a movement into the open box.
    EXPECT_EQ(conPagos("v-1", {pago("efectivo", 8990)},
                       QJsonObject{{"pago", QJsonObject{{"metodo", "efectivo"}, {"moneda", "COP"}, {"monto", 10000}}},
                                   {"vuelto", QJsonObject{{"moneda", "COP"}, {"monto", 1010}}}})
                  .estado,
              200);
    // The same payment-off, sent with type "abono", is accepted and brings the balance from 5000
    // to 0.
    EXPECT_EQ(cuenta({{"id", "c-1"}, {"cliente_id", cliente}, {"tipo", "abono"}, {"monto", 5000}}).estado, 201);
    EXPECT_DOUBLE_EQ(saldo(), 0);
    // The same movement id that was refused four times is now accepted into the open box.
    EXPECT_EQ(caja("caja-b").estado, 201);
    // Expected cash is 0 opening + 8990 sale + 1000 entrada = 9990. The 10000 tendered in the
    // detail does not count.
    ok(QStringLiteral("cerrar_caja"), {{"p_sesion_id", "caja-b"}, {"p_monto_contado", 9990}}, tokenB);
    EXPECT_DOUBLE_EQ(filas(QStringLiteral("caja_sesiones?select=monto_esperado&id=eq.caja-b"), tokenB).at(0)["monto_esperado"].toDouble(),
                     8990 + 1000);
}

// A sale an older device stored with its cash taken gross (change and all) leaves no more in the
// drawer than it sold: the close counts each sale's cash up to its total.
TEST_F(Procedimientos, ElCierreCuentaElTotalDeCadaVentaNoElPagoBruto)
{
    const QString p = producto(QStringLiteral("Vitamina C 1 g efervescente x 10"), tokenA);
    abrirCaja(QStringLiteral("caja-1"), 10000, tokenA, uidA);
    ok(QStringLiteral("crear_venta"), venta("v-bruta", {item(p, 1, 8990)}, "efectivo", "caja-1"), tokenA);
    ok(QStringLiteral("crear_venta"), venta("v-justa", {item(p, 1, 5000)}, "efectivo", "caja-1"), tokenA);
    {
        // Opens the server's database file directly to overwrite one sale's payment with 1000000,
        // which no procedure would accept. The Bd goes out of scope before the close.
        nube::Bd bd;
        ASSERT_TRUE(bd.abrir(QDir(srv.carpeta()).filePath(QStringLiteral("murendal-nube.db"))));
        ASSERT_TRUE(bd.ejecutar(QStringLiteral("UPDATE pagos SET monto = 1000000 WHERE venta_id = (SELECT id FROM ventas WHERE "
                                               "cliente_venta_id = 'v-bruta')")));
    }
    // If gross payments were counted, the expected cash would be 10000 + 1000000 + 5000. Capping
    // each sale's cash at its total gives 10000 + 8990 + 5000 = 23990, which equals the amount
    // counted.
    ok(QStringLiteral("cerrar_caja"), {{"p_sesion_id", "caja-1"}, {"p_monto_contado", 23990}}, tokenA);
    const QJsonObject s = filas(QStringLiteral("caja_sesiones?select=monto_esperado,diferencia&id=eq.caja-1"), tokenA).at(0).toObject();
    EXPECT_DOUBLE_EQ(s.value("monto_esperado").toDouble(), 10000 + 8990 + 5000);
    EXPECT_DOUBLE_EQ(s.value("diferencia").toDouble(), 0);
}

// A purchase numbers itself per business, totals its lines, and adds one lot and one positive
// stock movement per line. Each bad line in the cases below refuses the whole purchase.
TEST_F(Procedimientos, CompraCreaLotesYMovimientos)
{
    const QString arroz = producto(QStringLiteral("Arroz 1 kg"), tokenB);
    const QString cafe = producto(QStringLiteral("Café molido 500 g"), tokenB);
    // The coffee line sends null for both expiry and lot number. The lot is still created, with
    // the default expiry.
    const QJsonArray items{QJsonObject{{"producto_id", arroz}, {"cantidad", 10}, {"costo_unit", 3000}, {"fecha_vencimiento", "2027-05-31"}, {"numero_lote", "A-9"}},
                           QJsonObject{{"producto_id", cafe}, {"cantidad", 2}, {"costo_unit", 10500}, {"fecha_vencimiento", QJsonValue::Null}, {"numero_lote", QJsonValue::Null}}};
    ok(QStringLiteral("crear_compra"), {{"p_proveedor_id", QJsonValue::Null}, {"p_items", items}, {"p_nota", "semanal"},
                                        {"p_numero_factura", "F-77"}, {"p_total_factura", QJsonValue::Null}, {"p_id", "c-1"}},
       tokenB);
    const QJsonObject compra = filas(QStringLiteral("compras?select=*"), tokenB).at(0).toObject();
    EXPECT_EQ(compra.value("folio").toInt(), 1);
    // The total is the sum of quantity × cost: 10 × 3000 + 2 × 10500 = 51000, computed because
    // p_total_factura is null.
    EXPECT_DOUBLE_EQ(compra.value("total").toDouble(), 10 * 3000 + 2 * 10500);
    EXPECT_EQ(filas(QStringLiteral("compra_items?select=id&compra_id=eq.") + compra.value("id").toString(), tokenB).size(), 2);
    const QJsonArray lotesCafe = lotes(cafe, tokenB);
    // The lot with no expiry sorts last, because its default expiry is later than any real one.
    EXPECT_EQ(lotesCafe.last().toObject().value("fecha_vencimiento").toString(), "2099-12-31");
    // The rice now has two lots: its seeded one plus the new A-9. A purchase adds a lot rather
    // than topping up an existing one.
    EXPECT_EQ(lotes(arroz, tokenB).size(), 2);
    // Movements are found by ref_id, which is the purchase's server id, not the p_id.
    const QJsonArray movs = filas(QStringLiteral("movimientos_stock?select=cantidad,tipo&ref_id=eq.") + compra.value("id").toString(), tokenB);
    ASSERT_EQ(movs.size(), 2);
    EXPECT_EQ(movs.at(0).toObject().value("tipo").toString(), "compra");
    EXPECT_GT(movs.at(0).toObject().value("cantidad").toDouble(), 0);

    struct Caso {
        const char *nombre;
        QJsonObject linea;
    };
    // Each case is a single bad line: another business's product, a fractional quantity of a
    // product sold by unit, or a calendar date that does not exist.
    const Caso malos[] = {
        {"producto de otro negocio", {{"producto_id", producto(QStringLiteral("Toma de presión"), tokenA)}, {"cantidad", 1}, {"costo_unit", 1}}},
        {"cantidad con decimales", {{"producto_id", arroz}, {"cantidad", 1.5}, {"costo_unit", 1}}},
        {"fecha imposible", {{"producto_id", arroz}, {"cantidad", 1}, {"costo_unit", 1}, {"fecha_vencimiento", "2027-02-30"}}},
    };
    for (const Caso &c : malos) {
        SCOPED_TRACE(c.nombre);
        // Only p_items and p_id are sent, and the answer is P0001, not an argument error. So
        // crear_compra's other arguments may be left out. Each case uses its own name as p_id.
        const RespuestaHttp r = cli.rpc(QStringLiteral("crear_compra"), {{"p_items", QJsonArray{c.linea}}, {"p_id", QString::fromUtf8(c.nombre)}}, tokenB);
        EXPECT_EQ(r.estado, 400);
        EXPECT_EQ(r.objeto().value("code").toString(), "P0001");
    }
    // Still only the first purchase. None of the refused ones was stored.
    EXPECT_EQ(filas(QStringLiteral("compras?select=id"), tokenB).size(), 1);
}

TEST_F(Procedimientos, DevolucionDevuelveAlLoteYElEfectivoSaleDeLaCaja)
{
    // Seeded lots of 25 and 50. The sale of 3 comes from the first.
    const QString p = producto(QStringLiteral("Ibuprofeno 400 mg x 20 comprimidos"), tokenA); // lots 25, 50
    abrirCaja(QStringLiteral("caja-1"), 0, tokenA, uidA);
    ok(QStringLiteral("crear_venta"), venta("v-1", {item(p, 3, 2490)}, "efectivo", "caja-1"), tokenA);
    const QString ventaId = filas(QStringLiteral("ventas?select=id"), tokenA).at(0).toObject().value("id").toString();
    const QString linea = filas(QStringLiteral("venta_items?select=id&venta_id=eq.") + ventaId, tokenA).at(0).toObject().value("id").toString();
    // A cash refund names the box that pays it out. Any other method sends null and moves no cash.
    const auto devolver = [&](const QString &pId, double cantidad, const QString &metodo) {
        return cli.rpc(QStringLiteral("crear_devolucion"),
                       {{"p_venta_id", ventaId}, {"p_items", QJsonArray{QJsonObject{{"venta_item_id", linea}, {"cantidad", cantidad}}}},
                        {"p_motivo", "no sirvió"}, {"p_metodo", metodo}, {"p_caja_sesion_id", metodo == "efectivo" ? QJsonValue("caja-1") : QJsonValue()},
                        {"p_id", pId}},
                       tokenA);
    };
    EXPECT_EQ(devolver("d-1", 2, "efectivo").estado, 200);
    // The returned units go back to the lot the sale drew from: 25 − 3 + 2 = 24.
    EXPECT_DOUBLE_EQ(lotes(p, tokenA).at(0).toObject().value("cantidad").toDouble(), 25 - 3 + 2);
    const QJsonObject dev = filas(QStringLiteral("devoluciones?select=*"), tokenA).at(0).toObject();
    EXPECT_DOUBLE_EQ(dev.value("total").toDouble(), 2 * 2490);
    EXPECT_EQ(dev.value("cajero_id").toString(), uidA);
    EXPECT_EQ(dev.value("id").toString(), "d-1"); // the device matches its uploaded refund by this id
    // A cash refund writes one salida in its session. The salida uses the refund's own id, so a
    // repeat cannot add a second one.
    const QJsonArray salidas = filas(QStringLiteral("caja_movimientos?select=*&caja_sesion_id=eq.caja-1"), tokenA);
    ASSERT_EQ(salidas.size(), 1);
    EXPECT_EQ(salidas.at(0).toObject().value("tipo").toString(), "salida");
    EXPECT_EQ(salidas.at(0).toObject().value("id").toString(), "d-1");
    EXPECT_DOUBLE_EQ(salidas.at(0).toObject().value("monto").toDouble(), 2 * 2490);
    EXPECT_EQ(filas(QStringLiteral("movimientos_stock?select=id&tipo=eq.devolucion"), tokenA).size(), 1);

    // 3 were sold and 2 returned, so only 1 can still be returned. A refund of 2 more is refused,
    // whatever the method.
    const RespuestaHttp demasiado = devolver("d-2", 2, "tarjeta");
    EXPECT_EQ(demasiado.estado, 400);
    EXPECT_EQ(devolver("d-3", 1, "tarjeta").estado, 200);
    EXPECT_EQ(filas(QStringLiteral("caja_movimientos?select=id"), tokenA).size(), 1); // a card refund moves no cash

    // The expected cash at the close counts the cash refund once, as the salida.
    ok(QStringLiteral("cerrar_caja"), {{"p_sesion_id", "caja-1"}, {"p_monto_contado", 2490}}, tokenA);
    // Expected cash is 0 opening + 7470 sale − 4980 salida = 2490. The refund is not subtracted a
    // second time on top of its salida.
    EXPECT_DOUBLE_EQ(filas(QStringLiteral("caja_sesiones?select=monto_esperado"), tokenA).at(0).toObject().value("monto_esperado").toDouble(), 2490);
    // Business B cannot refund A's sale. The answer is a refusal, not an argument error, even
    // though p_motivo and p_caja_sesion_id are left out.
    EXPECT_EQ(cli.rpc(QStringLiteral("crear_devolucion"),
                      {{"p_venta_id", ventaId}, {"p_items", QJsonArray{QJsonObject{{"venta_item_id", linea}, {"cantidad", 1}}}},
                       {"p_metodo", "tarjeta"}, {"p_id", "d-b"}},
                      tokenB).estado,
              400);
}

TEST_F(Procedimientos, AjusteDeStock)
{
    // One seeded lot of 35 at a cost of 1200. An increase creates a new lot rather than topping up
    // that one.
    const QString p = producto(QStringLiteral("Vitamina C 1 g efervescente x 10"), tokenA); // one lot of 35, cost 1200
    struct Caso {
        const char *nombre;
        int delta;
        const char *motivo;
        double stockFinal;
        const char *tipo;
        const char *rechazo; // the refusal, nothing stored; nullptr when taken
    };
    // Taking away more than there is, or a million units more, is refused, also by repeated calls.
    const Caso casos[] = {
        {"entrada crea un lote", 5, "conteo", 40, "ajuste", nullptr},
        {"merma", -3, "merma", 37, "merma", nullptr},
        {"más de lo que hay", -50, "correccion", 37, "", "El ajuste deja el stock en negativo"},
        {"todo menos siete", -30, "correccion", 7, "ajuste", nullptr},
        {"lo mismo otra vez", -30, "correccion", 7, "", "El ajuste deja el stock en negativo"},
        {"un millón más", 1000000, "conteo", 7, "", "El ajuste deja un stock fuera de rango"},
    };
    // A counter gives each case a new p_id, so a refusal is never answered from an earlier case's
    // stored result.
    int n = 0;
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const QString pId = QStringLiteral("aj-%1").arg(++n);
        const QJsonObject args{{"p_producto_id", p}, {"p_delta", c.delta}, {"p_motivo", c.motivo}, {"p_nota", QJsonValue::Null}, {"p_id", pId}};
        // The refusal must match the full message exactly, not just a fragment.
        if (c.rechazo) {
            const RespuestaHttp r = cli.rpc(QStringLiteral("ajustar_stock"), args, tokenA);
            EXPECT_EQ(r.estado, 400);
            EXPECT_EQ(r.objeto().value("code").toString(), "P0001");
            EXPECT_EQ(r.objeto().value("message").toString(), QString::fromUtf8(c.rechazo));
        } else {
            ok(QStringLiteral("ajustar_stock"), args, tokenA);
        }
        // Stock is the sum over all lots, because an increase adds a lot and a decrease can span
        // several.
        double stock = 0;
        for (const QJsonValue &v : lotes(p, tokenA))
            stock += v.toObject().value("cantidad").toDouble();
        EXPECT_DOUBLE_EQ(stock, c.stockFinal);
        double movido = 0;
        for (const QJsonValue &v : filas(QStringLiteral("movimientos_stock?select=*&ref_id=eq.") + pId, tokenA)) {
            // A movement's type follows the reason: "merma" stays "merma", while "conteo" and
            // "correccion" are both stored as "ajuste". Every movement carries the caller as
            // usuario_id.
            EXPECT_EQ(v.toObject().value("tipo").toString(), QString::fromLatin1(c.tipo));
            EXPECT_EQ(v.toObject().value("usuario_id").toString(), uidA);
            movido += v.toObject().value("cantidad").toDouble();
        }
        // A refused adjustment leaves no movement. An accepted one moves exactly its delta.
        EXPECT_DOUBLE_EQ(movido, c.rechazo ? 0 : c.delta);
    }
    // A zero delta changes nothing; the note stays beside the reason.
    ok(QStringLiteral("ajustar_stock"), {{"p_producto_id", p}, {"p_delta", 0}, {"p_motivo", "conteo"}, {"p_nota", QJsonValue::Null}, {"p_id", "aj-0"}}, tokenA);
    // With delta 0 the call succeeds but writes no movement at all.
    EXPECT_TRUE(filas(QStringLiteral("movimientos_stock?select=id&ref_id=eq.aj-0"), tokenA).isEmpty());
    ok(QStringLiteral("ajustar_stock"), {{"p_producto_id", p}, {"p_delta", 1}, {"p_motivo", "otros"}, {"p_nota", "apareció en bodega"}, {"p_id", "aj-n"}}, tokenA);
    EXPECT_EQ(filas(QStringLiteral("movimientos_stock?select=motivo,nota&ref_id=eq.aj-n"), tokenA).at(0).toObject().value("nota").toString(),
              QStringLiteral("apareció en bodega"));
    // Three lots: the seeded one plus the two created by the +5 and +1 increases. Ordered by
    // expiry, `at(1)` is one of the new ones.
    const QJsonArray todos = lotes(p, tokenA);
    ASSERT_EQ(todos.size(), 3);
    EXPECT_EQ(todos.at(1).toObject().value("fecha_vencimiento").toString(), "2099-12-31");
    // The new lot takes its unit cost, 1200, from the product's existing lot.
    EXPECT_DOUBLE_EQ(todos.at(1).toObject().value("costo_unit").toDouble(), 1200);
    // B cannot adjust A's product. The refusal holds even though p_motivo and p_nota are left out.
    EXPECT_EQ(cli.rpc(QStringLiteral("ajustar_stock"), {{"p_producto_id", p}, {"p_delta", 1}, {"p_id", "aj-b"}}, tokenB).estado, 400);
}

// Only a product sold by weight moves a fraction: a sale, a return or an adjustment of 1,5 boxes
// is refused whole, nothing stored; kilograms of cheese go through.
TEST_F(Procedimientos, FraccionSoloDeProductoPorPeso)
{
    const QString arroz = producto(QStringLiteral("Arroz 1 kg"), tokenB);
    const QString queso = producto(QStringLiteral("Queso blanco (kg)"), tokenB);
    const QString uidB = srv.entrar(QStringLiteral("minimarket"), QStringLiteral("cajero")).value("user").toObject().value("id").toString();
    abrirCaja(QStringLiteral("caja-f"), 50000, tokenB, uidB);
    // Base sale of 3 rice and 1 kg of cheese in an open box. The refunds below return parts of its
    // two lines.
    ok(QStringLiteral("crear_venta"), venta(QStringLiteral("base-f"), {item(arroz, 3, 4500), item(queso, 1, 28000)}, "efectivo", "caja-f"), tokenB);
    const QString ventaBase = filas(QStringLiteral("ventas?select=id&cliente_venta_id=eq.base-f"), tokenB).at(0).toObject().value("id").toString();
    QString lineaArroz, lineaQueso;
    // Each line is assigned to the rice id or the cheese id according to its product. The base
    // sale has only these two lines, one per product.
    for (const QJsonValue &v : filas(QStringLiteral("venta_items?select=id,producto_id&venta_id=eq.") + ventaBase, tokenB))
        (v.toObject().value("producto_id").toString() == arroz ? lineaArroz : lineaQueso) = v.toObject().value("id").toString();
    const auto devolucion = [&](const QString &pId, const QString &linea, double cantidad) {
        return QJsonObject{{"p_venta_id", ventaBase}, {"p_items", QJsonArray{QJsonObject{{"venta_item_id", linea}, {"cantidad", cantidad}}}},
                           {"p_motivo", QJsonValue::Null}, {"p_metodo", "efectivo"}, {"p_caja_sesion_id", "caja-f"}, {"p_id", pId}};
    };
    const auto ajuste = [](const QString &pId, const QString &p, double delta) {
        return QJsonObject{{"p_producto_id", p}, {"p_delta", delta}, {"p_motivo", "conteo"}, {"p_nota", QJsonValue::Null}, {"p_id", pId}};
    };
    // Every refused fraction in the cases below must carry exactly this message, whichever of the
    // three procedures refused it.
    const QString rechazo = QStringLiteral("Cantidad con decimales de un producto que se vende por unidad");
    struct Caso {
        const char *nombre;
        QString funcion;
        QJsonObject args;
        bool rechazada;
        QString conteo; // rows the call leaves (none when refused)
    };
    const Caso casos[] = {
        {"venta de 1,5 cajas", "crear_venta", venta("f-1", {item(arroz, 1.5, 4500)}, "efectivo", "caja-f"), true,
         "ventas?select=id&cliente_venta_id=eq.f-1"},
        {"venta de una milésima", "crear_venta", venta("f-2", {item(queso, 1, 28000), item(arroz, 0.001, 4500)}, "efectivo", "caja-f"),
         true, "ventas?select=id&cliente_venta_id=eq.f-2"},
        {"venta de kilos", "crear_venta", venta("f-3", {item(queso, 0.75, 28000)}, "efectivo", "caja-f"), false,
         "ventas?select=id&cliente_venta_id=eq.f-3"},
        {"devolución de 0,333 de una unidad", "crear_devolucion", devolucion("fd-1", lineaArroz, 0.333), true,
         "devoluciones?select=id&id=eq.fd-1"},
        {"devolución de kilos", "crear_devolucion", devolucion("fd-2", lineaQueso, 0.333), false,
         "devoluciones?select=id&id=eq.fd-2"},
        {"devolución de una unidad", "crear_devolucion", devolucion("fd-3", lineaArroz, 1), false,
         "devoluciones?select=id&id=eq.fd-3"},
        {"ajuste de media unidad", "ajustar_stock", ajuste("fa-1", arroz, -0.5), true, "movimientos_stock?select=id&ref_id=eq.fa-1"},
        {"ajuste de kilos", "ajustar_stock", ajuste("fa-2", queso, -0.25), false, "movimientos_stock?select=id&ref_id=eq.fa-2"},
    };
    // Refused cases must leave no row under their own key. Accepted ones must leave at least one.
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const RespuestaHttp r = cli.rpc(c.funcion, c.args, tokenB);
        if (c.rechazada) {
            EXPECT_EQ(r.estado, 400);
            EXPECT_EQ(r.objeto().value("code").toString(), "P0001");
            EXPECT_EQ(r.objeto().value("message").toString(), rechazo);
            EXPECT_TRUE(filas(c.conteo, tokenB).isEmpty());
        } else {
            EXPECT_EQ(r.estado, 200) << r.cuerpo.constData();
            EXPECT_FALSE(filas(c.conteo, tokenB).isEmpty());
        }
    }
    // The refused calls left the rice's stock in whole units.
    double stock = 0;
    for (const QJsonValue &v : lotes(arroz, tokenB))
        stock += v.toObject().value("cantidad").toDouble();
    // After the refused fractions, the rice's total stock is still a whole number.
    EXPECT_DOUBLE_EQ(stock, std::round(stock));

    // Part of a weighed line refunds its amount as the sale rounds a line, to the whole peso
    // (0,333 kg x 14.990 = 4.991,67 → 4.992), and the drawer's cash-out is that figure.
    ok(QStringLiteral("crear_venta"), venta(QStringLiteral("base-g"), {item(queso, 1, 14990)}, "efectivo", "caja-f"), tokenB);
    const QString ventaQueso = filas(QStringLiteral("ventas?select=id&cliente_venta_id=eq.base-g"), tokenB).at(0).toObject().value("id").toString();
    const QString lineaKilos = filas(QStringLiteral("venta_items?select=id&venta_id=eq.") + ventaQueso, tokenB).at(0).toObject().value("id").toString();
    // The refund helper points at the base sale, so only the sale id is replaced to refund the new
    // cheese sale.
    QJsonObject parcial = devolucion(QStringLiteral("fd-g"), lineaKilos, 0.333);
    parcial["p_venta_id"] = ventaQueso;
    ok(QStringLiteral("crear_devolucion"), parcial, tokenB);
    // 0.333 × 14990 = 4991.67, rounded to 4992 as a sale line is rounded. The refund total, its
    // line and the box's salida all carry that same figure.
    EXPECT_DOUBLE_EQ(filas(QStringLiteral("devoluciones?select=total&id=eq.fd-g"), tokenB).at(0).toObject().value("total").toDouble(), 4992);
    EXPECT_DOUBLE_EQ(filas(QStringLiteral("devolucion_items?select=subtotal&devolucion_id=eq.fd-g"), tokenB).at(0).toObject().value("subtotal").toDouble(), 4992);
    EXPECT_DOUBLE_EQ(filas(QStringLiteral("caja_movimientos?select=monto&id=eq.fd-g"), tokenB).at(0).toObject().value("monto").toDouble(), 4992);
}

TEST_F(Procedimientos, CambioDeMetodoDirectoYEnCola)
{
    const QString p = producto(QStringLiteral("Arroz 1 kg"), tokenB);
    // The payment detail records the payment as cash in COP. A method change must rewrite the
    // method in it while keeping its currency and amount.
    QJsonObject args = venta("cola-1", {item(p, 1, 4500)});
    args["p_pago_detalle"] = QJsonObject{{"pago", QJsonObject{{"metodo", "efectivo"}, {"moneda", "COP"}, {"monto", 4500}}}};
    ok(QStringLiteral("crear_venta"), args, tokenB);
    const QString ventaId = filas(QStringLiteral("ventas?select=id"), tokenB).at(0).toObject().value("id").toString();

    // Queued shape: found by the device's id.
    ok(QStringLiteral("cambiar_metodo_venta"), {{"p_venta_id", QJsonValue::Null}, {"p_cliente_venta_id", "cola-1"}, {"p_metodo", "pago_movil"},
                                                {"p_referencia", " 0412 "}, {"p_id", "m-1"}, {"p_de_metodo", "efectivo"}},
       tokenB);
    // The queued change found the sale through the device's cliente_venta_id. The reference " 0412
    // " is stored trimmed, both as the payment's voucher and in the detail.
    QJsonObject pago = filas(QStringLiteral("pagos?select=*&venta_id=eq.") + ventaId, tokenB).at(0).toObject();
    EXPECT_EQ(pago.value("metodo").toString(), "pago_movil");
    EXPECT_EQ(pago.value("voucher").toString(), "0412");
    const QJsonObject detalle = filas(QStringLiteral("ventas?select=pago_detalle"), tokenB).at(0).toObject().value("pago_detalle").toObject();
    EXPECT_EQ(detalle.value("pago").toObject().value("metodo").toString(), "pago_movil");
    EXPECT_EQ(detalle.value("pago").toObject().value("referencia").toString(), "0412");
    EXPECT_EQ(detalle.value("pago").toObject().value("moneda").toString(), "COP");

    // Direct shape: by the sale's id, without the two queued arguments.
    ok(QStringLiteral("cambiar_metodo_venta"), {{"p_venta_id", ventaId}, {"p_metodo", "efectivo"}, {"p_referencia", QJsonValue::Null}, {"p_id", "m-2"}}, tokenB);
    // Changing back to cash with a null reference clears the voucher.
    pago = filas(QStringLiteral("pagos?select=*&venta_id=eq.") + ventaId, tokenB).at(0).toObject();
    EXPECT_EQ(pago.value("metodo").toString(), "efectivo");
    EXPECT_TRUE(pago.value("voucher").isNull());
    // Already that method: success, nothing more recorded.
    ok(QStringLiteral("cambiar_metodo_venta"), {{"p_venta_id", ventaId}, {"p_metodo", "efectivo"}, {"p_referencia", QJsonValue::Null}, {"p_id", "m-3"}}, tokenB);

    // Two notices, for m-1 and m-2. m-3 found the sale already paid in cash and added none.
    const QJsonArray avisos = filas(QStringLiteral("notificaciones?select=*&ref_id=eq.") + ventaId, tokenB);
    ASSERT_EQ(avisos.size(), 2);
    // Notices are addressed to "jefe" and name the user who made the change.
    EXPECT_EQ(avisos.at(0).toObject().value("para").toString(), "jefe");
    EXPECT_FALSE(avisos.at(0).toObject().value("de_usuario").toString().isEmpty());

    // The queued change names a sale that has not arrived yet. It is refused with 400.
    const RespuestaHttp noLlega = cli.rpc(QStringLiteral("cambiar_metodo_venta"),
                                          {{"p_venta_id", QJsonValue::Null}, {"p_cliente_venta_id", "aun-en-cola"}, {"p_metodo", "tarjeta"},
                                           {"p_referencia", QJsonValue::Null}, {"p_id", "m-4"}, {"p_de_metodo", "efectivo"}},
                                          tokenB);
    EXPECT_EQ(noLlega.estado, 400);
    // Not found is not remembered: once the sale arrives, the same p_id goes through.
    ok(QStringLiteral("crear_venta"), venta("aun-en-cola", {item(p, 1, 4500)}), tokenB);
    // m-4 was refused while its sale was missing. Once the sale exists, the same p_id succeeds,
    // because refusals are not stored.
    ok(QStringLiteral("cambiar_metodo_venta"), {{"p_venta_id", QJsonValue::Null}, {"p_cliente_venta_id", "aun-en-cola"}, {"p_metodo", "tarjeta"},
                                                {"p_referencia", QJsonValue::Null}, {"p_id", "m-4"}, {"p_de_metodo", "efectivo"}},
       tokenB);
    // A's token cannot change B's sale. Here p_referencia is left out as well.
    EXPECT_EQ(cli.rpc(QStringLiteral("cambiar_metodo_venta"), {{"p_venta_id", ventaId}, {"p_metodo", "tarjeta"}, {"p_id", "m-a"}}, tokenA).estado, 400);
}

// A queued change reaches the owner whatever the sale carried when it arrived: rewritten on
// the device before it went up, uploaded while the change waited, or not here yet.
TEST_F(Procedimientos, CambioEnColaAvisaUnaVezSegunElMetodoDeAntes)
{
    const QString p = producto(QStringLiteral("Arroz 1 kg"), tokenB);
    struct Caso {
        const char *nombre;
        const char *llegaCon;  // the method the sale was uploaded with
        bool ventaDespues;     // the change reaches the backend before its sale
    };
    const Caso casos[] = {
        {"venta reescrita antes de subir", "pago_movil", false},
        {"venta subida mientras el cambio esperaba", "efectivo", false},
        {"cambio antes que su venta", "pago_movil", true},
    };
    // Every case uses a new device sale id and p_id. The same change is sent twice: the second
    // call stands for a retry after a lost answer.
    int n = 0;
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const QString cliente = QStringLiteral("cola-%1").arg(++n);
        const QString pId = QStringLiteral("cm-%1").arg(n);
        const QJsonObject cambio{{"p_venta_id", QJsonValue::Null}, {"p_cliente_venta_id", cliente},
                                 {"p_metodo", "pago_movil"}, {"p_referencia", "0412"}, {"p_id", pId},
                                 {"p_de_metodo", "efectivo"}};
        // The sale is uploaded with the case's method, both in its payment and in its detail.
        QJsonObject args = venta(cliente, {item(p, 1, 4500)}, QString::fromLatin1(c.llegaCon));
        args["p_pago_detalle"] = QJsonObject{{"pago", QJsonObject{{"metodo", c.llegaCon}, {"moneda", "COP"}, {"monto", 4500}}}};
        // In the change-first case the change is refused while the sale is missing. It is sent
        // again after the sale arrives.
        if (c.ventaDespues) {
            EXPECT_EQ(cli.rpc(QStringLiteral("cambiar_metodo_venta"), cambio, tokenB).estado, 400);
        }
        ok(QStringLiteral("crear_venta"), args, tokenB);
        ok(QStringLiteral("cambiar_metodo_venta"), cambio, tokenB);
        ok(QStringLiteral("cambiar_metodo_venta"), cambio, tokenB); // a retry after a lost answer
        const QString ventaId = filas(QStringLiteral("ventas?select=id&cliente_venta_id=eq.") + cliente, tokenB)
                                    .at(0).toObject().value("id").toString();
        // Whatever the sale carried when it arrived, the payment ends as pago_movil.
        EXPECT_EQ(filas(QStringLiteral("pagos?select=*&venta_id=eq.") + ventaId, tokenB).at(0).toObject().value("metodo").toString(),
                  "pago_movil");
        const QJsonArray avisos = filas(QStringLiteral("notificaciones?select=*&ref_id=eq.") + ventaId, tokenB);
        // One notice per sale, even when the sale already carried the new method and even after
        // the retry.
        ASSERT_EQ(avisos.size(), 1);
        // The notice names the methods as the bosses read them; the audit keeps the keys.
        EXPECT_TRUE(avisos.at(0).toObject().value("detalle").toString().endsWith(QStringLiteral(": Efectivo → Pago móvil")));
        // The audit is the backend's own table, read from its file.
        nube::Bd bd;
        ASSERT_TRUE(bd.abrir(srv.carpeta() + QStringLiteral("/murendal-nube.db")));
        const auto auditoria = bd.consultar(QStringLiteral("SELECT de_metodo, a_metodo FROM cambios_metodo WHERE venta_id = ?"),
                                            {ventaId});
        ASSERT_TRUE(auditoria);
        ASSERT_EQ(auditoria->filas.size(), 1);
        // The "from" method is p_de_metodo, as the device sent it. It stays "efectivo" even when
        // the sale arrived already rewritten to pago_movil.
        EXPECT_EQ(auditoria->valor(QStringLiteral("de_metodo")).toString(), "efectivo");
        EXPECT_EQ(auditoria->valor(QStringLiteral("a_metodo")).toString(), "pago_movil");
    }
}

TEST_F(Procedimientos, TasasDelDia)
{
    // Reads B's single configuration row as one object, through the Accept header that asks for an
    // object rather than an array.
    const auto config = [&] {
        return cli.get(QStringLiteral("/rest/v1/configuracion?select=cop_por_usd,cop_por_usd_uno,tasa_bcv,tasa_cambio,tasa_bcv_ref&id=eq.true"),
                       tokenB, {{"Accept", "application/vnd.pgrst.object+json"}}).objeto();
    };
    // A null tasa_bcv_ref is stored as null.
    ok(QStringLiteral("fijar_tasas_dia"), {{"p_cop_por_usd", 4200}, {"p_cop_por_usd_uno", 4000}, {"p_tasa_bcv", 37.1},
                                           {"p_tasa_cambio", 113.2}, {"p_tasa_bcv_ref", QJsonValue::Null}},
       tokenB);
    QJsonObject c = config();
    EXPECT_DOUBLE_EQ(c.value("cop_por_usd").toDouble(), 4200);
    EXPECT_DOUBLE_EQ(c.value("tasa_bcv").toDouble(), 37.1);
    EXPECT_TRUE(c.value("tasa_bcv_ref").isNull());
    // A negative rate is refused, and the rate stored before stays.
    EXPECT_EQ(cli.rpc(QStringLiteral("fijar_tasas_dia"), {{"p_cop_por_usd", -1}}, tokenB).estado, 400);
    EXPECT_DOUBLE_EQ(config().value("cop_por_usd").toDouble(), 4200);
    // The pharmacy's rates are its own.
    EXPECT_TRUE(cli.get(QStringLiteral("/rest/v1/configuracion?select=cop_por_usd&id=eq.true"), tokenA).lista().at(0).toObject().value("cop_por_usd").isNull());
}

// Every amount, rate and quantity a procedure takes is bounded like the sale's: each value out
// of bounds (or a number sent as the text "NaN") is refused with the procedure's own error, and
// nothing of the call is stored.
TEST_F(Procedimientos, ValoresFueraDeRangoNoSeGuardan)
{
    // Every bound is checked in the same way: the call fails with 400 and P0001, and the snapshot
    // compared at the end shows nothing was written.
    const QString p = producto(QStringLiteral("Arroz 1 kg"), tokenB);
    const QString uidB = srv.entrar(QStringLiteral("minimarket"), QStringLiteral("cajero")).value("user").toObject().value("id").toString();
    abrirCaja(QStringLiteral("caja-b"), 0, tokenB, uidB);
    ok(QStringLiteral("crear_venta"), venta("base", {item(p, 2, 4500)}, "efectivo", "caja-b"), tokenB);
    const QString ventaId = filas(QStringLiteral("ventas?select=id&cliente_venta_id=eq.base"), tokenB).at(0).toObject().value("id").toString();
    const QString itemId = filas(QStringLiteral("venta_items?select=id&venta_id=eq.") + ventaId, tokenB).at(0).toObject().value("id").toString();
    // Seeds the rates first, so the rate cases below are compared with stored values: 4100 pesos
    // per dollar and 40 for both BCV values.
    ok(QStringLiteral("fijar_tasas_dia"), {{"p_cop_por_usd", 4100}, {"p_tasa_bcv", 40}, {"p_tasa_bcv_ref", 40}}, tokenB);

    // What any of the calls could have written.
    const auto huella = [&] {
        // The tables, read as B, that any of the procedures below could write, including the box
        // sessions' state and count and the configuration's rates.
        QJsonObject h;
        for (const char *ruta : {"ventas?select=id,total", "pagos?select=monto", "compras?select=id", "lotes?select=id,cantidad",
                                 "movimientos_stock?select=id,cantidad", "devoluciones?select=id", "devolucion_items?select=id", "caja_movimientos?select=id,monto",
                                 "caja_sesiones?select=id,estado,monto_contado",
                                 "configuracion?select=cop_por_usd,cop_por_usd_uno,tasa_bcv,tasa_cambio,tasa_bcv_ref"})
            h.insert(QLatin1String(ruta), filas(QLatin1String(ruta), tokenB));
        return h;
    };
    const QJsonObject antes = huella();

    // The same four bad values are reused everywhere: far too large, negative, "NaN" sent as text,
    // and a positive value that rounds to zero.
    const QJsonValue enorme = 1e30, negativo = -1, noNumero = QStringLiteral("NaN"), migaja = 1e-9;
    using Armar = std::function<QJsonObject(const QJsonValue &)>;
    // Receives the arguments by value, replaces one field of the first element of the named list,
    // and returns the copy, so the base argument sets are never changed.
    const auto enLinea = [](QJsonObject args, const char *lista, const char *campo, const QJsonValue &v) {
        QJsonArray l = args.value(QLatin1String(lista)).toArray();
        QJsonObject linea = l.at(0).toObject();
        linea.insert(QLatin1String(campo), v);
        l[0] = linea;
        args.insert(QLatin1String(lista), l);
        return args;
    };
    // A valid purchase of 10 rice at 600. Each case replaces one of its values.
    const QJsonObject compra{{"p_proveedor_id", QJsonValue::Null},
                             {"p_items", QJsonArray{QJsonObject{{"producto_id", p}, {"cantidad", 10}, {"costo_unit", 600}}}},
                             {"p_nota", QJsonValue::Null}, {"p_numero_factura", QJsonValue::Null}, {"p_total_factura", QJsonValue::Null},
                             {"p_id", "c-x"}};
    // A valid cash refund of one of the base sale's two units, paid out of caja-b.
    const QJsonObject devolucion{{"p_venta_id", ventaId}, {"p_items", QJsonArray{QJsonObject{{"venta_item_id", itemId}, {"cantidad", 1}}}},
                                 {"p_metodo", "efectivo"}, {"p_motivo", QJsonValue::Null}, {"p_caja_sesion_id", "caja-b"}, {"p_id", "d-x"}};
    struct Caso {
        const char *nombre;
        const char *funcion;
        Armar args;
        QList<QJsonValue> valores;
    };
    const Caso casos[] = {
        {"venta: cantidad", "crear_venta", [&](const QJsonValue &v) { return enLinea(venta("v-x", {item(p, 1, 4500)}), "p_items", "cantidad", v); },
         {enorme, negativo, noNumero, migaja}},
        {"venta: precio", "crear_venta", [&](const QJsonValue &v) { return enLinea(venta("v-x", {item(p, 1, 4500)}), "p_items", "precio", v); },
         {enorme, negativo, noNumero}},
        {"venta: pago", "crear_venta", [&](const QJsonValue &v) { return enLinea(venta("v-x", {item(p, 1, 4500)}), "p_pagos", "monto", v); },
         {enorme, negativo, noNumero}},
        // Payments that don't add up to the sale of 4,500: a negative one, short of the total,
        // beyond it (with or without change recorded: change is never a payment).
        {"venta: pagos que no cuadran", "crear_venta",
         [&](const QJsonValue &v) {
             // The value packs the payments and, in some cases, a detail. Without a "detalle" key
             // the inserted value is undefined.
             QJsonObject a = venta("v-x", {item(p, 1, 4500)});
             a.insert("p_pagos", v.toObject().value("pagos"));
             a.insert("p_pago_detalle", v.toObject().value("detalle"));
             return a;
         },
         {QJsonObject{{"pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", -9e12}},
                                           QJsonObject{{"metodo", "tarjeta"}, {"monto", 9e12 + 4500}}}}},
          QJsonObject{{"pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 5e12}}}}},
          QJsonObject{{"pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", -1000}}}}},
          QJsonObject{{"pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 4499}}}}},
          QJsonObject{{"pagos", QJsonArray{}}},
          QJsonObject{{"pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 6000}}}},
                      {"detalle", QJsonObject{{"vuelto", QJsonObject{{"moneda", "COP"}, {"monto", 1000}}}}}}}},
        {"compra: cantidad", "crear_compra", [&](const QJsonValue &v) { return enLinea(compra, "p_items", "cantidad", v); },
         {enorme, negativo, noNumero, migaja}},
        {"compra: costo", "crear_compra", [&](const QJsonValue &v) { return enLinea(compra, "p_items", "costo_unit", v); },
         {enorme, negativo, noNumero}},
        {"compra: total de factura", "crear_compra",
         [&](const QJsonValue &v) {
             QJsonObject a = compra;
             a.insert("p_total_factura", v);
             return a;
         },
         {enorme, negativo, noNumero}},
        {"devolución: cantidad", "crear_devolucion", [&](const QJsonValue &v) { return enLinea(devolucion, "p_items", "cantidad", v); },
         {enorme, negativo, noNumero, migaja}},
        {"ajuste: delta", "ajustar_stock",
         [&](const QJsonValue &v) {
             // −1000 is within the number range but would take the rice's stock below zero, so it
             // is refused like the others.
             return QJsonObject{{"p_producto_id", p}, {"p_delta", v}, {"p_motivo", "conteo"}, {"p_nota", QJsonValue::Null}, {"p_id", "a-x"}};
         },
         {enorme, -1e30, noNumero, migaja, -1000}}, // 78 in stock: no adjustment leaves it below 0
        {"cierre: contado", "cerrar_caja",
         [&](const QJsonValue &v) { return QJsonObject{{"p_sesion_id", "caja-b"}, {"p_monto_contado", v}}; },
         {enorme, negativo, noNumero}},
        {"cierre: por moneda", "cerrar_caja",
         [&](const QJsonValue &v) {
             // A well-formed close whose only bad value is the count in one currency. The strings
             // "1e300" and "-5" show that numbers sent as text are checked too.
             return QJsonObject{{"p_sesion_id", "caja-b"}, {"p_monto_contado", 9000},
                                {"p_cierre_monedas", QJsonObject{{"efectivo", QJsonArray{QJsonObject{{"moneda", "USD"}, {"contado", v}}}}}}};
         },
         {enorme, negativo, QStringLiteral("1e300"), QStringLiteral("-5"), noNumero}},
        {"tasas: referencia BCV", "fijar_tasas_dia",
         [&](const QJsonValue &v) { return QJsonObject{{"p_cop_por_usd", 4100}, {"p_tasa_bcv", 40}, {"p_tasa_bcv_ref", v}}; },
         {401, 3.9}},
        {"tasas: pesos por dólar", "fijar_tasas_dia",
         [&](const QJsonValue &v) { return QJsonObject{{"p_cop_por_usd", v}, {"p_tasa_bcv", 40}}; },
         {enorme, negativo, noNumero}},
        {"tasas: bcv", "fijar_tasas_dia",
         [&](const QJsonValue &v) { return QJsonObject{{"p_cop_por_usd", 4100}, {"p_tasa_bcv", v}}; },
         {enorme, negativo, noNumero}},
    };
    // Each value runs as its own call. The trace shows the case name and the value in compact
    // JSON.
    for (const Caso &c : casos) {
        for (const QJsonValue &v : c.valores) {
            SCOPED_TRACE(std::string(c.nombre) + " = " + QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString());
            const RespuestaHttp r = cli.rpc(QString::fromLatin1(c.funcion), c.args(v), tokenB);
            EXPECT_EQ(r.estado, 400) << r.cuerpo.constData();
            EXPECT_EQ(r.objeto().value("code").toString(), "P0001");
        }
    }
    // After about forty refused calls, no table in the snapshot has changed, the box session
    // included.
    EXPECT_EQ(huella(), antes);
}

// A rate ten times above or below the stored one is a slipped key, refused with both rates.
TEST_F(Procedimientos, TasaDiezVecesDistintaSeRechaza)
{
    // Seeds 4100 pesos per dollar and a BCV rate of 40. The next calls are compared with these.
    ok(QStringLiteral("fijar_tasas_dia"), {{"p_cop_por_usd", 4100}, {"p_tasa_bcv", 40}}, tokenB);
    // 4 is less than a tenth of 4100. The message quotes both rates, in the business's number
    // format.
    const RespuestaHttp r = cli.rpc(QStringLiteral("fijar_tasas_dia"), {{"p_cop_por_usd", 4}, {"p_tasa_bcv", 40}}, tokenB);
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(r.objeto().value("message").toString(), QStringLiteral("La tasa 4 es muy distinta de la actual (4.100); revísala."));
    // 4150.5 is close to 4100, but the BCV rate of 401 is more than ten times 40, so the whole
    // call is refused.
    EXPECT_EQ(cli.rpc(QStringLiteral("fijar_tasas_dia"), {{"p_cop_por_usd", 4150.5}, {"p_tasa_bcv", 401}}, tokenB).estado, 400);
    // A day's change, and a rate set again after it was cleared, go through.
    ok(QStringLiteral("fijar_tasas_dia"), {{"p_cop_por_usd", 4150.5}, {"p_tasa_bcv", 41}}, tokenB);
    // Clearing pesos per dollar to null leaves nothing to compare with. The next call can then set
    // 4 without the tenfold check.
    ok(QStringLiteral("fijar_tasas_dia"), {{"p_cop_por_usd", QJsonValue::Null}, {"p_tasa_bcv", 41}}, tokenB);
    ok(QStringLiteral("fijar_tasas_dia"), {{"p_cop_por_usd", 4}, {"p_tasa_bcv", 41}}, tokenB);

    // The reference BCV rate too: a slipped key is refused, with the stored rate; a new peso-
    // bolívar rate set months later takes the day's BCV rate as its reference, however far.
    ok(QStringLiteral("fijar_tasas_dia"), {{"p_tasa_bcv", 36.5}, {"p_tasa_cambio", 112.33}, {"p_tasa_bcv_ref", 36.5}}, tokenB);
    // With 36.5 stored as the reference, 365.5 is more than ten times it. The message again quotes
    // both values.
    const RespuestaHttp ref = cli.rpc(QStringLiteral("fijar_tasas_dia"),
                                      {{"p_tasa_bcv", 36.5}, {"p_tasa_cambio", 112.33}, {"p_tasa_bcv_ref", 365.5}}, tokenB);
    EXPECT_EQ(ref.estado, 400);
    EXPECT_EQ(ref.objeto().value("message").toString(), QStringLiteral("La tasa 365,5 es muy distinta de la actual (36,5); revísala."));
    // Each BCV step stays within tenfold of the one before, 40 → 90 → 200 → 400, while the
    // reference stays at 36.5.
    for (const double bcv : {40.0, 90.0, 200.0, 400.0})
        ok(QStringLiteral("fijar_tasas_dia"), {{"p_tasa_bcv", bcv}, {"p_tasa_cambio", 112.33}, {"p_tasa_bcv_ref", 36.5}}, tokenB);
    // The reference jumps from 36.5 to 400, more than tenfold, and is accepted. This call also
    // changes tasa_cambio, from 112.33 to 12.
    ok(QStringLiteral("fijar_tasas_dia"), {{"p_tasa_bcv", 400}, {"p_tasa_cambio", 12}, {"p_tasa_bcv_ref", 400}}, tokenB);
}

// Calls that fail on their shape rather than on their values: unknown names and argument sets give
// 404 PGRST202, no token gives 401, and bad argument types give P0001.
TEST_F(Procedimientos, LlamadasMalFormadas)
{
    struct Caso {
        const char *nombre;
        const char *funcion;
        QJsonObject args;
        bool conToken;
        int estado;
        const char *codigo;
    };
    const Caso casos[] = {
        {"función desconocida", "borrar_todo", {}, true, 404, "PGRST202"},
        {"argumento de más", "ajustar_stock", {{"p_producto_id", "x"}, {"p_delta", 1}, {"p_id", "1"}, {"p_usuario", "y"}}, true, 404, "PGRST202"},
        {"falta un argumento", "crear_venta", {{"p_items", QJsonArray{}}, {"p_id", "1"}}, true, 404, "PGRST202"},
        {"sin sesión", "fijar_tasas_dia", {}, false, 401, "42501"},
        {"ítems que no son lista", "crear_venta", {{"p_items", "x"}, {"p_pagos", QJsonArray{}}, {"p_id", "2"}}, true, 400, "P0001"},
        {"sin p_id", "crear_venta", {{"p_items", QJsonArray{}}, {"p_pagos", QJsonArray{}}, {"p_id", QJsonValue::Null}}, true, 400, "P0001"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        // Without a token an empty string is passed. The call is refused before the function is
        // looked at.
        const RespuestaHttp r = cli.rpc(QString::fromLatin1(c.funcion), c.args, c.conToken ? tokenA : QString());
        EXPECT_EQ(r.estado, c.estado) << r.cuerpo.constData();
        EXPECT_EQ(r.objeto().value("code").toString(), QString::fromLatin1(c.codigo));
    }
    // A p_id of another business is a conflict, never that business's answer.
    ok(QStringLiteral("crear_venta"), venta("compartido", {item(producto(QStringLiteral("Arroz 1 kg"), tokenB), 1, 1)}), tokenB);
    // A's call reuses B's p_id. It gets 409 instead of the answer stored for B's sale.
    EXPECT_EQ(cli.rpc(QStringLiteral("crear_venta"), venta("compartido", {item(QStringLiteral("x"), 1, 1)}), tokenA).estado, 409);
}

} // namespace
