// The summary's merge over small fixtures in a real local database: what counts once, what
// stops counting when its server copy arrives, and what never counts.
#include "resumen_caja.h"

#include "data/bd_local.h"
#include "data/prueba_qt.h"
#include "data/regla_cola.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimeZone>

#include <functional>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::caja;
using namespace murendal::datos;

namespace {

// Serializes compactly. QJsonObject keeps its keys sorted, so the same object always gives the
// same text. That is why the screen record below can be compared as one string and payloads can be
// stored as column text.
QString json(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Each test opens a fresh database in its own temporary directory, so no rows leak between tests.
// Within one test the tables and `ctx` persist across steps and cases unless a test clears them
// itself.
struct Fixture : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<BdLocal> bd;
    ContextoResumen ctx;

    void SetUp() override
    {
        prueba::app();
        // The database file lives inside `dir`, so it starts with empty tables every time.
        bd = std::move(BdLocal::abrir(dir.path() + "/murendal-local-v2.db").valor());
        ctx.negocio = "n1";
        ctx.uid = "u1";
        // The clock sits three hours after the boxes' opening time and two hours after the queued
        // rows' creation. Uploaded queued rows therefore stay inside the two-day window and keep
        // counting until their server copy arrives.
        ctx.ahoraMs = QDateTime(QDate(2026, 6, 15), QTime(15, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        // Profiles read by the summary: u1 Ana with role dueno, u2 Beto with role cajero.
        // `duenoNombre` comes from the box cashier's profile, and `rol` from the signed-in user's
        // profile.
        sql("INSERT INTO perfiles (id, nombre, rol) VALUES ('u1', 'Ana', 'dueno'), ('u2', 'Beto', 'cajero')");
    }
    // A failing statement is reported with its SQL text. ASSERT_TRUE inside a void helper returns
    // only from the helper, not from the test.
    void sql(const QString &s, const QJsonArray &p = {}) { ASSERT_TRUE(bd->ejecutar(s, p)) << s.toStdString(); }
    // An open device box. Its opening is uploaded (apertura_subida 1) and its close is not
    // (cierre_subido 0). It opens at 12:00 with a default fund of 10000, so an empty shift expects
    // exactly 10000.
    void cajaLocal(const QString &id, const QString &negocio = "n1", const QString &cajero = "u1", int fondo = 10000)
    {
        sql("INSERT INTO cajas_locales (id, cajero_id, apertura_monto, apertura_at, estado, apertura_subida, "
            "cierre_subido, negocio_id) VALUES (?, ?, ?, '2026-06-15T12:00:00.000Z', 'abierta', 1, 0, ?)",
            {id, cajero, QString::number(fondo), negocio});
    }
    // A queued sale created at 13:00 for business n1. The payload is stored as compact JSON text
    // and the total in its own column. `subida` 0 means unsent and 1 means uploaded.
    void ventaEnCola(const QString &id, const QJsonObject &payload, double total, int subida = 0)
    {
        sql("INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, negocio_id) VALUES (?, ?, ?, "
            "'2026-06-15T13:00:00.000Z', ?, 'n1')",
            {id, json(payload), total, subida});
    }
    // A queued movement or refund in `pendientes`, created at 13:30 with an empty description.
    // `tipo` selects which of the two it is, and `subida` follows the same 0/1 meaning as for
    // sales.
    void registro(const QString &id, const QString &tipo, const QJsonObject &payload, int subida = 0)
    {
        sql("INSERT INTO pendientes (id, tipo, payload, descripcion, creada_at, subida, negocio_id) VALUES (?, ?, ?, '', "
            "'2026-06-15T13:30:00.000Z', ?, 'n1')",
            {id, tipo, json(payload), subida});
    }
    // Reads every row through a live reader over the fixture database and computes the full
    // summary. It returns the summary's screen JSON. On a read error it records a non-fatal
    // failure and returns an empty object, so the checks that follow also fail rather than crash.
    QJsonObject resumen()
    {
        const LectorVivo leer = [this](const QString &s, const QJsonArray &p) { return bd->filas(s, p); };
        const auto r = leerResumenCaja(leer, ctx);
        EXPECT_TRUE(r) << (r ? "" : r.error().toStdString());
        return r ? resumenAJson(r.valor()) : QJsonObject();
    }
};

// One step the sync takes a queued record through, and what it does to the local tables.
struct Paso {
    // The step's label, streamed into each expectation so a failure names the step it happened
    // after.
    const char *que;
    // Steps run in list order and never undo one another, so each one sees the state left by all
    // the earlier ones.
    std::function<void()> hacer;
};

// A queued-sale payload with one item and one cash payment, both equal to `monto`.
// `p_caja_sesion_id` is what decides which session the sale can count for.
QJsonObject ventaEfectivo(const QString &caja, double monto)
{
    return {{"p_caja_sesion_id", caja},
            {"p_items", QJsonArray{QJsonObject{{"producto_id", "p1"}, {"cantidad", 1}, {"precio", monto}}}},
            {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", monto}}}}};
}

// The queued sale names a session "c-vieja" that has no box row anywhere. With no open box, the
// summary falls back to its defaults: no box, esMia true, "otra persona", and every figure 0.
TEST_F(Fixture, WithoutASessionNothingCounts)
{
    ventaEnCola("v1", ventaEfectivo("c-vieja", 5000), 5000);
    const QJsonObject r = resumen();
    EXPECT_TRUE(r.value("caja").isNull());
    EXPECT_TRUE(r.value("esMia").toBool());
    EXPECT_EQ(r.value("duenoNombre").toString(), "otra persona");
    EXPECT_EQ(r.value("fondo").toDouble(), 0);
    EXPECT_EQ(r.value("esperado").toDouble(), 0);
    EXPECT_EQ(r.value("nVentas").toInt(), 0);
}

// Traces one queued cash sale of 5000 into a box with fund 10000, giving 10000 + 5000 = 15000
// expected at every stage.
TEST_F(Fixture, AnOfflineSaleCountsOnceBeforeAndAfterItsServerCopy)
{
    cajaLocal("c1");
    ventaEnCola("v1", ventaEfectivo("c1", 5000), 5000);
    QJsonObject r = resumen();
    EXPECT_EQ(r.value("porMetodo").toObject().value("efectivo").toDouble(), 5000);
    EXPECT_EQ(r.value("nVentas").toInt(), 1);
    // The queued sale's single item is the one line the close lists.
    EXPECT_EQ(r.value("pendItems").toArray().size(), 1);
    EXPECT_EQ(r.value("esperado").toDouble(), 15000);

    // Uploaded, not yet down: still counts through the queue.
    sql("UPDATE ventas_pendientes SET subida = 1");
    // Uploaded but with no server copy yet, inside the window, the sale still counts through the
    // queue.
    EXPECT_EQ(resumen().value("esperado").toDouble(), 15000);
    // Down: counts through the downloaded rows only.
    sql("INSERT INTO ventas (id, folio, caja_sesion_id, total, estado, created_at, cliente_venta_id) VALUES "
        "('s1', 7, 'c1', '5000', 'completada', '2026-06-15T13:00:01.000Z', 'v1')");
    sql("INSERT INTO pagos (id, venta_id, metodo, monto) VALUES ('pg1', 's1', 'efectivo', '5000')");
    // Both rows now exist, yet nVentas stays 1 and the cash stays 5000. The downloaded row counts,
    // and the queued one drops out, which also empties pendItems.
    r = resumen();
    EXPECT_EQ(r.value("porMetodo").toObject().value("efectivo").toDouble(), 5000);
    EXPECT_EQ(r.value("nVentas").toInt(), 1);
    EXPECT_TRUE(r.value("pendItems").toArray().isEmpty());
    EXPECT_EQ(r.value("esperado").toDouble(), 15000);
}

// m1 exists both as a downloaded movement and as queued record r1 carrying the same movement id.
// The matching by id makes it count once, so `movs` holds two entries, not three.
TEST_F(Fixture, ALocalMovementShowsOnce)
{
    cajaLocal("c1");
    const QJsonObject mov{{"id", "m1"}, {"caja_sesion_id", "c1"}, {"tipo", "salida"}, {"monto", 2000},
                          {"motivo", "Hielo"}, {"created_at", "2026-06-15T13:10:00.000Z"}};
    sql("INSERT INTO caja_movimientos (id, caja_sesion_id, tipo, monto, motivo, created_at) VALUES ('m1', 'c1', "
        "'salida', '2000', 'Hielo', '2026-06-15T13:10:00.000Z')");
    registro("r1", "movimiento", mov);
    registro("r2", "movimiento",
             {{"id", "m2"}, {"caja_sesion_id", "c1"}, {"tipo", "entrada"}, {"monto", 500}, {"created_at", "2026-06-15T13:20:00.000Z"}});
    const QJsonObject r = resumen();
    ASSERT_EQ(r.value("movs").toArray().size(), 2);
    EXPECT_EQ(r.value("movs").toArray().at(0).toObject().value("id").toString(), "m2"); // newest first
    EXPECT_EQ(r.value("salidas").toDouble(), 2000);
    EXPECT_EQ(r.value("entradas").toDouble(), 500);
    // 10000 fund + 500 in − 2000 out = 8500.
    EXPECT_EQ(r.value("esperado").toDouble(), 8500);
}

// A cash refund counts while unsent, keeps counting once uploaded, and then counts once
// through its server copy (the return and the backend's salida, both under its id).
TEST_F(Fixture, ACashRefundCountsOnceFromSavedToDownloaded)
{
    // d1 is a cash refund of 5000 in c1. d2 is a card refund of 700 with a null session, so it
    // belongs to no session and never adds to these figures.
    cajaLocal("c1");
    const QJsonObject dev{{"p_id", "d1"}, {"p_caja_sesion_id", "c1"}, {"p_metodo", "efectivo"}, {"_total", 5000}};
    const QJsonObject tarjeta{{"p_id", "d2"}, {"p_caja_sesion_id", QJsonValue()}, {"p_metodo", "tarjeta"}, {"_total", 700}};
    registro("r1", "devolucion", dev);
    registro("r2", "devolucion", tarjeta);
    // Each step moves d1 one stage further: unsent, uploaded, its backend cash-out down under id
    // d1, and its return down under id d1.
    const QList<Paso> pasos = {
        {"unsent", [] {}},
        {"uploaded", [this] { sql("UPDATE pendientes SET subida = 1"); }},
        {"movement down",
         [this] {
             sql("INSERT INTO caja_movimientos (id, caja_sesion_id, tipo, monto, motivo, created_at) VALUES ('d1', 'c1', "
                 "'salida', '5000', 'Devolución venta #7', '2026-06-15T13:31:00.000Z')");
         }},
        {"return down",
         [this] { sql("INSERT INTO devoluciones (id, caja_sesion_id, metodo, total) VALUES ('d1', 'c1', 'efectivo', '5000')"); }},
    };
    // At every stage only one of these stands for the 5000: the queued refund, its downloaded
    // salida, or its downloaded return. So salidas stays 5000, never 10000, and expected is 10000
    // − 5000 = 5000.
    for (const Paso &p : pasos) {
        p.hacer();
        const QJsonObject r = resumen();
        EXPECT_EQ(r.value("devoluciones").toDouble(), 5000) << p.que;
        EXPECT_EQ(r.value("salidas").toDouble(), 5000) << p.que;
        EXPECT_EQ(r.value("esperado").toDouble(), 5000) << p.que;
    }
}

// A cash refund the backend refused had already left the drawer: the device books it as a
// cash-out of its session, in the transaction that records the refusal, and that cash-out speaks
// for the drawer (queued, uploaded, come down) while the refused refund, which counts nowhere,
// waits for a person and is discarded; the cash counts once all along.
TEST_F(Fixture, ARefusedCashRefundCountsOnceThroughItsBookedCashOut)
{
    cajaLocal("c1");
    registro("r1", "devolucion", {{"p_id", "d1"}, {"p_caja_sesion_id", "c1"}, {"p_metodo", "efectivo"}, {"_total", 5000}});
    // The id the device gives to the cash-out it books for the refused refund d1. The queued
    // cash-out and its later server copy both carry it, so the summary can pair them.
    const QString salida = idSalidaDevolucionRechazada("d1");
    const QList<Paso> pasos = {
        {"unsent", [] {}},
        {"refused, its cash-out booked with it",
         [&] {
             // At this point r1 is the only `pendientes` row, so only the refund is marked
             // refused. The cash-out queued next starts without an error.
             sql("UPDATE pendientes SET error = 'Se devuelve más de lo vendido', intentos = 1");
             registro("r2", "movimiento",
                      {{"id", salida}, {"caja_sesion_id", "c1"}, {"tipo", "salida"}, {"monto", 5000},
                       {"created_at", "2026-06-15T13:40:00.000Z"}});
         }},
        {"cash-out uploaded", [this] { sql("UPDATE pendientes SET subida = 1 WHERE id = 'r2'"); }},
        {"cash-out down",
         [&] {
             // The server copy of the booked cash-out, under the same derived id, so the queued r2
             // stops counting once this row is here.
             sql("INSERT INTO caja_movimientos (id, caja_sesion_id, tipo, monto, motivo, created_at) VALUES (?, 'c1', "
                 "'salida', '5000', 'Devolución rechazada', '2026-06-15T13:40:00.000Z')",
                 {salida});
         }},
        {"refund discarded", [this] { sql("UPDATE pendientes SET subida = 2 WHERE id = 'r1'"); }},
    };
    for (const Paso &p : pasos) {
        p.hacer();
        const QJsonObject r = resumen();
        EXPECT_EQ(r.value("salidas").toDouble(), 5000) << p.que;
        EXPECT_EQ(r.value("esperado").toDouble(), 5000) << p.que;
        // The refund itself counts in `devoluciones` only before the refusal. From then on the
        // 5000 leaves the drawer solely through the booked cash-out, so salidas and expected never
        // change.
        EXPECT_EQ(r.value("devoluciones").toDouble(), p.que == QLatin1String("unsent") ? 5000 : 0) << p.que;
    }
}

// What the backend refused counts in no drawer, as the backend's own close does not count it: a
// sale, a cash entry and a cash refund into a session the backend had closed (no cash-out could
// be booked). Sent again by a person, each counts again, as queued.
TEST_F(Fixture, WhatTheBackendRefusedCountsInNoDrawer)
{
    // A refused record counts in no drawer. Clearing the error brings it back as an ordinary
    // queued record.
    cajaLocal("c1");
    // Written directly, with its total as the text '3800' and an empty item list, instead of going
    // through the helper.
    sql("INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, negocio_id) VALUES ('q1', ?, '3800', "
        "'2026-06-15T13:00:00.000Z', 0, 'n1')",
        {QStringLiteral(R"({"p_caja_sesion_id":"c1","p_pagos":[{"metodo":"efectivo","monto":3800}],"p_items":[]})")});
    registro("r1", "movimiento",
             {{"id", "m1"}, {"caja_sesion_id", "c1"}, {"tipo", "entrada"}, {"monto", 2000},
              {"created_at", "2026-06-15T13:10:00.000Z"}});
    registro("r2", "devolucion", {{"p_id", "d1"}, {"p_caja_sesion_id", "c1"}, {"p_metodo", "efectivo"}, {"_total", 500}});
    QJsonObject r = resumen();
    // 10000 fund + 3800 cash sale + 2000 in − 500 cash refund = 15300.
    EXPECT_EQ(r.value("esperado").toDouble(), 10000 + 3800 + 2000 - 500);
    // An error on each queued row marks it refused. Only the fund remains: 10000 expected, no
    // sales, no cash in, no refunds.
    sql("UPDATE ventas_pendientes SET error = 'La caja de esta venta está cerrada', intentos = 1");
    sql("UPDATE pendientes SET error = 'La caja está cerrada', intentos = 1");
    r = resumen();
    EXPECT_EQ(r.value("esperado").toDouble(), 10000);
    EXPECT_EQ(r.value("nVentas").toInt(), 0);
    EXPECT_EQ(r.value("entradas").toDouble(), 0);
    EXPECT_EQ(r.value("devoluciones").toDouble(), 0);
    // Clearing the errors makes each row count again as queued, giving the same 15300 as before.
    sql("UPDATE ventas_pendientes SET error = NULL");
    sql("UPDATE pendientes SET error = NULL");
    EXPECT_EQ(resumen().value("esperado").toDouble(), 10000 + 3800 + 2000 - 500);
}

// Both the device box c2 and the backend session s2 belong to n2. With active business n1 neither
// is the open box, and c2 does not appear in porSubir even though its close is not uploaded.
TEST_F(Fixture, ABoxOfAnotherBusinessIsIgnored)
{
    cajaLocal("c2", "n2");
    sql("INSERT INTO caja_sesiones (id, apertura_monto, apertura_at, estado, negocio_id) VALUES ('s2', '500', "
        "'2026-06-15T11:00:00.000Z', 'abierta', 'n2')");
    QJsonObject r = resumen();
    EXPECT_TRUE(r.value("caja").isNull());
    EXPECT_TRUE(r.value("porSubir").toArray().isEmpty());
    // With no active business every box counts. The device box c2 is chosen while it exists; once
    // the device boxes are deleted, the backend session s2 becomes the open one.
    ctx.negocio.reset(); // no active business: every box counts
    r = resumen();
    EXPECT_EQ(r.value("caja").toObject().value("id").toString(), "c2");
    sql("DELETE FROM cajas_locales");
    EXPECT_EQ(resumen().value("caja").toObject().value("id").toString(), "s2");
}

// The gate reads only the rows that can decide; it must decide as the whole tables do.
TEST_F(Fixture, TheGateDecidesAsTheWholeTablesDo)
{
    // A device box with fund '100'. `subida` fills apertura_subida, and cierre_subido is left to
    // the table's default.
    const auto local = [&](const QString &id, const QString &estado, int subida, const QString &at,
                           const QString &negocio = "n1", const QString &cajero = "u1") {
        sql("INSERT INTO cajas_locales (id, cajero_id, apertura_monto, apertura_at, estado, apertura_subida, negocio_id) "
            "VALUES (?, ?, '100', ?, ?, ?, ?)",
            {id, cajero, at, estado, subida, negocio});
    };
    // A backend session with fund '200', whose cashier defaults to u2, so those sessions are not
    // the signed-in user's.
    const auto nube = [&](const QString &id, const QString &estado, const QString &at, const QString &negocio = "n1",
                          const QString &cajero = "u2") {
        sql("INSERT INTO caja_sesiones (id, cajero_id, apertura_monto, apertura_at, estado, negocio_id) "
            "VALUES (?, ?, '200', ?, ?, ?)",
            {id, cajero, at, estado, negocio});
    };
    struct Caso {
        const char *nombre;
        std::function<void()> preparar;
    };
    // Each layout only asserts that the full read and the gate agree. The names state what the
    // layout exercises, not which box must win.
    const Caso casos[] = {
        {"nothing", [] {}},
        {"only closed boxes", [&] {
             // Five closed device boxes and a closed backend session sharing the id v1 with one of
             // them: no open box, and the months of closed rows the gate must not depend on.
             for (int i = 0; i < 5; ++i)
                 local(QString("v%1").arg(i), "cerrada", 1, QString("2026-06-0%1").arg(i + 1));
             nube("v1", "cerrada", "2026-06-02");
         }},
        {"a device box beats the backend", [&] { local("l", "abierta", 0, "2026-06-10"); nube("n", "abierta", "2026-06-11"); }},
        {"the newest device box", [&] { local("a", "abierta", 0, "2026-06-10"); local("b", "abierta", 0, "2026-06-11"); }},
        {"uploaded box closed on the backend drops", [&] {
             // The uploaded device box l shares its id with a backend copy that is closed. A
             // different backend session, n, is open.
             local("l", "abierta", 1, "2026-06-10");
             nube("l", "cerrada", "2026-06-10");
             nube("n", "abierta", "2026-06-09");
         }},
        {"closed here hides the backend copy", [&] { local("l", "cerrada", 1, "2026-06-10"); nube("l", "abierta", "2026-06-10"); }},
        {"another business's rows", [&] {
             // Open boxes of business n2 next to an older open n1 backend session, so filtering by
             // business decides between them.
             local("x", "abierta", 0, "2026-06-12", "n2");
             nube("y", "abierta", "2026-06-12", "n2");
             nube("z", "abierta", "2026-06-01");
         }},
        {"someone else's session", [&] { nube("n", "abierta", "2026-06-11"); }},
        {"a box with no cashier nor opening time, its fund as typed", [&] {
             // A device box with no cashier, no opening time, and a fund that is not a plain
             // number. Both reads must handle these missing and odd fields the same way.
             sql("INSERT INTO cajas_locales (id, apertura_monto, estado, apertura_subida, negocio_id) "
                 "VALUES ('s', '1.500,5', 'abierta', 0, 'n1')");
             nube("n", "abierta", "2026-06-11");
         }},
    };
    const LectorVivo leer = [this](const QString &s, const QJsonArray &p) { return bd->filas(s, p); };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        // Every case shares the fixture database, so both box tables are cleared before each
        // layout.
        sql("DELETE FROM cajas_locales");
        sql("DELETE FROM caja_sesiones");
        c.preparar();
        // The summary's read over every box of the device, against the gate's narrow statements
        // run directly on the database.
        const auto todas = leerSesionActual(leer, ctx);
        const auto vigentes = leerPuertaCaja(*bd, ctx);
        ASSERT_TRUE(todas && vigentes);
        EXPECT_EQ(todas.valor().cajaId, vigentes.valor().cajaId);
        // Only the full read fills `caja`. When it does, it must be the same box its `cajaId`
        // names.
        EXPECT_EQ(todas.valor().caja.has_value(), todas.valor().cajaId.has_value());
        if (todas.valor().caja) {
            EXPECT_EQ(todas.valor().caja->fila.id, *todas.valor().cajaId);
        }
        EXPECT_EQ(todas.valor().esMia, vigentes.valor().esMia);
        EXPECT_EQ(todas.valor().duenoNombre, vigentes.valor().duenoNombre);
        EXPECT_EQ(todas.valor().rol, vigentes.valor().rol);
    }
}

// Box c1 belongs to cashier u2 while u1 (role dueno) is signed in. It is not u1's, its owner's
// name Beto comes from u2's profile, and `rol` is still u1's own role.
TEST_F(Fixture, WhoseSessionItIs)
{
    cajaLocal("c1", "n1", "u2");
    QJsonObject r = resumen();
    EXPECT_FALSE(r.value("esMia").toBool());
    EXPECT_EQ(r.value("duenoNombre").toString(), "Beto");
    EXPECT_EQ(r.value("rol").toString(), "dueno");
    // Signed in as the cashier, the box is theirs and `rol` becomes cajero.
    ctx.uid = "u2";
    r = resumen();
    EXPECT_TRUE(r.value("esMia").toBool());
    EXPECT_EQ(r.value("rol").toString(), "cajero");
    // With nobody signed in, no box can be the user's, so esMia is false.
    ctx.uid.reset();
    EXPECT_FALSE(resumen().value("esMia").toBool());
}

TEST_F(Fixture, BoxesWaitingToUploadAppearOnce)
{
    // c1 becomes closed with its close not uploaded. c3 is open with its opening not uploaded. c4
    // is fully uploaded but carries an error. Each lands in porSubir for its own reason.
    cajaLocal("c1");
    sql("UPDATE cajas_locales SET estado = 'cerrada', cierre_subido = 0 WHERE id = 'c1'");
    sql("INSERT INTO cajas_locales (id, apertura_at, estado, apertura_subida, cierre_subido, negocio_id) VALUES "
        "('c3', '2026-06-15T14:00:00.000Z', 'abierta', 0, 0, 'n1'), ('c4', '2026-06-14T14:00:00.000Z', 'cerrada', 1, 1, "
        "'n1')");
    sql("UPDATE cajas_locales SET error = 'Hay otra caja abierta' WHERE id = 'c4'");
    QStringList ids;
    for (const QJsonValue &v : resumen().value("porSubir").toArray())
        ids.append(v.toObject().value("id").toString());
    // The expected order matches opening time, newest first: c3, then c1, then c4 from the
    // previous day.
    EXPECT_EQ(ids, (QStringList{"c3", "c1", "c4"}));
}

// Change handed out beyond the cash a payment took (an all-electronic payment over the total)
// leaves the drawer as a cash-out named after its sale: the expected cash is fund + cash
// sales + in − out in both modes, the screen's rows add up to it, and the drawer's pesos row
// counts that change once, as the sale's.
TEST_F(Fixture, ChangeBeyondTheCashTakenIsACashOutOfItsSale)
{
    cajaLocal("c1");
    const QJsonObject detalle{
        {"pagos", QJsonArray{QJsonObject{{"metodo", "pago_movil"}, {"moneda", "VES"}, {"monto", 1000}}}},
        {"vuelto", QJsonObject{{"moneda", "COP"}, {"monto", 20000}}}};
    QJsonObject venta{{"p_caja_sesion_id", "c1"},
                      {"p_pagos", QJsonArray{QJsonObject{{"metodo", "pago_movil"}, {"monto", 100000}}}},
                      {"pago_detalle", detalle}};
    ventaEnCola("v1", venta, 80000);
    registro("r1", "movimiento",
             {{"id", "v1"}, {"caja_sesion_id", "c1"}, {"tipo", "salida"}, {"monto", 20000},
              {"motivo", "Vuelto de pago electrónico"}, {"created_at", "2026-06-15T13:00:00.000Z"}});
    const QJsonObject efectivo{{"pago", QJsonObject{{"metodo", "efectivo"}, {"moneda", "COP"}, {"monto", 30000}}}};
    ventaEnCola("v2",
                {{"p_caja_sesion_id", "c1"},
                 {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 30000}}}},
                 {"pago_detalle", efectivo}},
                30000);
    // The same data is checked as a multi-currency drawer and as a single-currency one. The
    // expected cash must not depend on the mode.
    for (const char *pais : {"venezuela", "chile"}) {
        SCOPED_TRACE(pais);
        ctx.config.pais = pais;
        ctx.config.moneda = "COP";
        ctx.config.cop_por_usd = 4000;
        ctx.config.tasa_bcv = 40;
        const QJsonObject r = resumen();
        // fund 10,000 + 30,000 cash − 20,000 change
        EXPECT_EQ(r.value("esperado").toDouble(), 20000);
        EXPECT_EQ(r.value("fondo").toDouble() + r.value("efectivoVentas").toDouble() + r.value("entradas").toDouble() -
                      r.value("salidas").toDouble(),
                  20000);
        const QJsonObject pesos = r.value("efectivoCajon").toArray().at(0).toObject();
        // The pesos row counts the 20000 change once, even though the sale's detail and the
        // cash-out both describe it.
        EXPECT_EQ(pesos.value("nativo").toDouble(), 20000);
    }
    // Once the sale and its cash-out are down, they still count once.
    sql("UPDATE ventas_pendientes SET subida = 1 WHERE id = 'v1'");
    sql("UPDATE pendientes SET subida = 1");
    sql("INSERT INTO ventas (id, caja_sesion_id, estado, total, created_at, pago_detalle, cliente_venta_id) VALUES "
        "('s1', 'c1', 'completada', '80000', '2026-06-15T13:00:01.000Z', ?, 'v1')",
        {json(detalle)});
    sql("INSERT INTO pagos (id, venta_id, metodo, monto) VALUES ('p1', 's1', 'pago_movil', '80000')");
    sql("INSERT INTO caja_movimientos (id, caja_sesion_id, tipo, monto, created_at) VALUES ('v1', 'c1', 'salida', "
        "'20000', '2026-06-15T13:00:00.000Z')");
    const QJsonObject r = resumen();
    EXPECT_EQ(r.value("esperado").toDouble(), 20000);
    EXPECT_EQ(r.value("efectivoCajon").toArray().at(0).toObject().value("nativo").toDouble(), 20000);
    // Each sale's payment detail once: the copy's pago móvil and change, the queued cash.
    EXPECT_EQ(r.value("flujo").toArray(),
              (QJsonArray{QJsonObject{{"moneda", "COP"}, {"entro", 30000}, {"vuelto", 20000}},
                          QJsonObject{{"moneda", "VES"}, {"entro", 1000}, {"vuelto", 0}}}));
}

// The sale screen's cash bar: each currency's cash of the shift, net of change and without
// the fund; cash in and out move the pesos only.
TEST_F(Fixture, TheShiftsCashPerCurrency)
{
    cajaLocal("c1");
    ctx.config.pais = "venezuela";
    ctx.config.moneda = "COP";
    ctx.config.cop_por_usd = 4000;
    ctx.config.tasa_bcv = 40;
    const QJsonObject detalle{{"pago", QJsonObject{{"metodo", "efectivo"}, {"moneda", "USD"}, {"monto", 10}}},
                              {"vuelto", QJsonObject{{"moneda", "COP"}, {"monto", 5000}}}};
    ventaEnCola("v1",
                {{"p_caja_sesion_id", "c1"},
                 {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 35000}}}},
                 {"pago_detalle", detalle}},
                35000);
    const QJsonObject bs{{"pago", QJsonObject{{"metodo", "efectivo"}, {"moneda", "VES"}, {"monto", 250.5}}}};
    ventaEnCola("v2",
                {{"p_caja_sesion_id", "c1"},
                 {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 25050}}}},
                 {"pago_detalle", bs}},
                25050);
    registro("r1", "movimiento",
             {{"id", "m1"}, {"caja_sesion_id", "c1"}, {"tipo", "entrada"}, {"monto", 2000}, {"created_at", "2026-06-15T13:20:00.000Z"}});
    QHash<QString, double> porMoneda;
    for (const QJsonValue &v : resumen().value("efectivoTurno").toArray())
        porMoneda.insert(v["moneda"].toString(), v["monto"].toDouble());
    // Bolívares and dollars keep their cents, as they were paid; pesos are whole.
    EXPECT_EQ(porMoneda, (QHash<QString, double>{{"COP", -3000}, {"USD", 10}, {"VES", 250.5}}));

    // Without a session there is no shift: every currency at 0.
    sql("DELETE FROM cajas_locales");
    for (const QJsonValue &v : resumen().value("efectivoTurno").toArray())
        EXPECT_EQ(v["monto"].toDouble(), 0) << v["moneda"].toString().toStdString();
}

// 1000.3 + 1000.3 = 2000.6, rounded once to 2001. Rounding each sale first would give 2000, so the
// expected cash is 10000 + 2001 = 12001.
TEST_F(Fixture, SumsAreRoundedOnceToTheBaseUnit)
{
    cajaLocal("c1");
    ventaEnCola("v1", ventaEfectivo("c1", 1000.3), 1000.3);
    ventaEnCola("v2", ventaEfectivo("c1", 1000.3), 1000.3);
    const QJsonObject r = resumen();
    EXPECT_EQ(r.value("porMetodo").toObject().value("efectivo").toDouble(), 2001);
    EXPECT_EQ(r.value("esperado").toDouble(), 12001);
}

} // namespace

namespace {

// s1 is today's n1 sale. s2 belongs to n2, and s3 was created before `desde`, so neither counts.
TEST_F(Fixture, TodaysTakingsCountThisBusinessOnceEach)
{
    const QString desde = "2026-06-15T04:00:00.000Z";
    sql("INSERT INTO ventas (id, total, estado, created_at, cliente_venta_id, negocio_id, pago_detalle) VALUES "
        "('s1', '5000', 'completada', '2026-06-15T13:00:01.000Z', 'v1', 'n1', ?), "
        "('s2', '900', 'completada', '2026-06-15T13:00:01.000Z', NULL, 'n2', NULL), "
        "('s3', '700', 'completada', '2026-06-14T13:00:01.000Z', NULL, 'n1', NULL)",
        {json({{"pago", QJsonObject{{"metodo", "efectivo"}, {"moneda", "USD"}, {"monto", 2}}},
               {"vuelto", QJsonObject{{"moneda", "COP"}, {"monto", 3000}}}})});
    sql("INSERT INTO pagos (id, venta_id, metodo, monto) VALUES ('p1', 's1', 'efectivo', '5000'), "
        "('p2', 's2', 'efectivo', '900'), ('p3', 's3', 'efectivo', '700')");
    // Uploaded, with its copy s1 down through cliente_venta_id v1, this queued sale counts only
    // through s1.
    ventaEnCola("v1", ventaEfectivo("c1", 5000), 5000, 1); // uploaded and down: counts through s1
    ventaEnCola("v2", ventaEfectivo("c1", 1200), 1200);
    const LectorVivo leer = [this](const QString &s, const QJsonArray &p) { return bd->filas(s, p); };
    const QJsonObject hoy = leerVentasDeHoy(leer, desde, ctx.ahoraMs, QString("n1")).valor();
    // 5000 from s1 + 1200 from the unsent queued v2 = 6200.
    EXPECT_EQ(hoy.value("total").toDouble(), 6200);
    const QJsonArray porMoneda = hoy.value("porMoneda").toArray();
    // Only s1 carries a payment detail: 3000 COP in change and 2 USD received. v2 adds to the
    // total but to no currency row.
    ASSERT_EQ(porMoneda.size(), 2); // pesos (change) and dollars (received)
    EXPECT_EQ(porMoneda.at(0).toObject().value("vuelto").toDouble(), 3000);
    EXPECT_EQ(porMoneda.at(1).toObject().value("entro").toDouble(), 2);
}

} // namespace

namespace {

// The record the screens receive (`resumenCaja`) is a contract: for each state, the whole
// object, every key and figure as the screens read it. The figures alone (what the live query
// sends) are the same record without the close's per-sale lists.
TEST_F(Fixture, TheScreensRecordOfTheSummary)
{
    // A state to prepare, and the exact compact text the screens must receive for it.
    struct Caso {
        const char *nombre;
        std::function<void()> preparar;
        const char *registro;
    };
    // A cashier's shift: sales in pesos, dollars and bolívares, cash and electronic, a cash-out.
    const auto turnoTresMonedas = [this] {
        ctx.config.pais = "venezuela";
        ctx.config.moneda = "COP";
        ctx.config.cop_por_usd = 4000;
        ctx.config.tasa_bcv = 40;
        cajaLocal("c1", "n1", "u2", 20000);
        // cliente_venta_id is NULL, so no queued sale pairs with s1 and it counts only as
        // downloaded.
        sql("INSERT INTO ventas (id, folio, caja_sesion_id, total, estado, created_at, cliente_venta_id, "
            "pago_detalle) VALUES ('s1', 7, 'c1', '10000', 'completada', '2026-06-15T12:30:00.000Z', NULL, ?)",
            {json({{"pagos", QJsonArray{QJsonObject{{"metodo", "tarjeta"}, {"moneda", "VES"}, {"monto", 100}}}}})});
        sql("INSERT INTO pagos (id, venta_id, metodo, monto, voucher) VALUES ('pg1', 's1', 'tarjeta', '10000', "
            "'V-9')");
        ventaEnCola("v3",
                    {{"p_caja_sesion_id", "c1"},
                     {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 12000}}}},
                     {"pago_detalle",
                      QJsonObject{{"pago", QJsonObject{{"metodo", "efectivo"}, {"moneda", "VES"}, {"monto", 120}}}}}},
                    12000);
        ventaEnCola("v1",
                    {{"p_caja_sesion_id", "c1"},
                     {"p_items", QJsonArray{QJsonObject{{"producto_id", "p1"}, {"cantidad", 2}, {"precio", 17500}}}},
                     {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 35000}}}},
                     {"pago_detalle",
                      QJsonObject{{"pago", QJsonObject{{"metodo", "efectivo"}, {"moneda", "USD"}, {"monto", 10}}},
                                  {"vuelto", QJsonObject{{"moneda", "COP"}, {"monto", 5000}}},
                                  {"delivery", QJsonObject{{"domicilio", true}, {"cop", 2000}}}}}},
                    35000);
        // Cash 250.5 VES plus pago móvil 299.5 VES. The record lists this payment under the
        // detail's referencia 4321, not the payment's voucher 889.
        ventaEnCola("v2",
                    {{"p_caja_sesion_id", "c1"},
                     {"p_items", QJsonArray{QJsonObject{{"producto_id", QJsonValue::Null},
                                                            {"nombre", "Varios"},
                                                            {"cantidad", 1},
                                                            {"precio", 55000}}}},
                     {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 25050}},
                                            QJsonObject{{"metodo", "pago_movil"}, {"monto", 29950},
                                                        {"voucher", "889"}}}},
                     {"pago_detalle",
                      QJsonObject{{"pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"moneda", "VES"},
                                                                   {"monto", 250.5}},
                                                       QJsonObject{{"metodo", "pago_movil"}, {"moneda", "VES"},
                                                                   {"monto", 299.5}, {"referencia", "4321"}}}}}}},
                    55000);
        registro("r1", "movimiento",
                 {{"id", "m1"}, {"caja_sesion_id", "c1"}, {"tipo", "salida"}, {"monto", 1000},
                  {"motivo", "Bolsas"}, {"created_at", "2026-06-15T13:40:00.000Z"}});
    };
    // `ctx` is never reset between cases, so each case starts from the config and user the
    // previous case left behind. The first case runs on the fixture's default config.
    const Caso casos[] = {
        {"no open box",
         [this] { ventaEnCola("v1", ventaEfectivo("c-vieja", 5000), 5000); },
         R"({"bolsas":[],"caja":null,"ciego":false,"devoluciones":0,"domicilios":0,"duenoNombre":"otra persona",)"
         R"("efectivoCajon":[{"cop":0,"moneda":"COP","nativo":0},{"cop":0,"moneda":"USD","nativo":0},{"cop":0,)"
         R"("moneda":"VES","nativo":0}],"efectivoTurno":[{"moneda":"COP","monto":0},{"moneda":"USD","monto":0},)"
         R"({"moneda":"VES","monto":0}],"efectivoVentas":0,"electronico":[],"entradas":0,"esMia":true,)"
         R"("esperado":0,"flujo":[],"fondo":0,"id":"resumen","movs":[],"multiMoneda":true,"nVentas":0,)"
         R"("pendItems":[],"porMetodo":{},"porSubir":[],"referencias":[],"rol":"dueno","salidas":0,"tasaBs":0,)"
         R"("uid":"u1"})"},
        {"a shift in one currency",
         [this] {
             // A closed box c0 whose close is not uploaded fills porSubir. The card payment of s1
             // carries voucher V-1, while the sale has no payment detail.
             ctx.config.pais = "chile";
             ctx.config.moneda = "CLP";
             cajaLocal("c1");
             sql("INSERT INTO cajas_locales (id, cajero_id, apertura_monto, apertura_at, estado, apertura_subida, "
                 "cierre_subido, negocio_id) VALUES ('c0', 'u1', '5000', '2026-06-14T12:00:00.000Z', 'cerrada', 1, 0, "
                 "'n1')");
             sql("INSERT INTO ventas (id, folio, caja_sesion_id, total, estado, created_at, cliente_venta_id) VALUES "
                 "('s1', 7, 'c1', '8000', 'completada', '2026-06-15T12:30:00.000Z', 'v0')");
             sql("INSERT INTO pagos (id, venta_id, metodo, monto, voucher) VALUES ('pg1', 's1', 'efectivo', '5000', "
                 "NULL), ('pg2', 's1', 'tarjeta', '3000', 'V-1')");
             ventaEnCola("v2", ventaEfectivo("c1", 1200.4), 1200.4);
             sql("INSERT INTO caja_movimientos (id, caja_sesion_id, tipo, monto, motivo, created_at) VALUES ('m1', "
                 "'c1', 'salida', '2000', 'Hielo', '2026-06-15T13:10:00.000Z')");
             registro("r1", "movimiento",
                      {{"id", "m2"}, {"caja_sesion_id", "c1"}, {"tipo", "entrada"}, {"monto", 500}, {"motivo", ""},
                       {"created_at", "2026-06-15T13:20:00.000Z"}});
             registro("r2", "devolucion",
                      {{"p_id", "d1"}, {"p_caja_sesion_id", "c1"}, {"p_metodo", "efectivo"}, {"_total", 700}});
         },
         R"({"bolsas":[],"caja":{"apertura_at":"2026-06-15T12:00:00.000Z","apertura_monto":10000,)"
         R"("cajero_id":"u1","id":"c1","origen":"local"},"ciego":false,"devoluciones":700,"domicilios":0,)"
         R"("duenoNombre":"Ana","efectivoCajon":[{"cop":14000,"moneda":"COP","nativo":14000},{"cop":0,)"
         R"("moneda":"USD","nativo":0},{"cop":0,"moneda":"VES","nativo":0}],"efectivoTurno":[{"moneda":"COP",)"
         R"("monto":4000},{"moneda":"USD","monto":0},{"moneda":"VES","monto":0}],"efectivoVentas":6200,)"
         R"("electronico":[],"entradas":500,"esMia":true,"esperado":14000,"flujo":[],"fondo":10000,)"
         R"("id":"resumen","movs":[{"created_at":"2026-06-15T13:20:00.000Z","id":"m2","monto":"500",)"
         R"("motivo":null,"tipo":"entrada"},{"created_at":"2026-06-15T13:10:00.000Z","id":"m1","monto":"2000",)"
         R"("motivo":"Hielo","tipo":"salida"}],"multiMoneda":false,"nVentas":2,"pendItems":[{"cantidad":1,)"
         R"("precio":1200.4,"producto_id":"p1"}],"porMetodo":{"efectivo":6200,"tarjeta":3000},)"
         R"("porSubir":[{"apertura_at":"2026-06-14T12:00:00.000Z","apertura_monto":"5000","apertura_subida":1,)"
         R"("cajero_id":"u1","cierre_at":null,"cierre_forzado":null,"cierre_monedas":null,"cierre_subido":0,)"
         R"("error":null,"estado":"cerrada","id":"c0","monto_contado":null,"monto_esperado":null,"motivo":null,)"
         R"("negocio_id":"n1"}],"referencias":[],"rol":"dueno","salidas":2700,"tasaBs":0,"uid":"u1"})"},
        {"a cashier's shift in three currencies, as the owner sees it",
         [&] { turnoTresMonedas(); },
         R"({"bolsas":[{"medio":"efectivo","moneda":"COP","monto":-5000},{"medio":"efectivo","moneda":"USD",)"
         R"("monto":10},{"medio":"efectivo","moneda":"VES","monto":370.5},{"medio":"electronico","moneda":"VES",)"
         R"("monto":399.5}],"caja":{"apertura_at":"2026-06-15T12:00:00.000Z","apertura_monto":20000,)"
         R"("cajero_id":"u2","id":"c1","origen":"local"},"ciego":false,"devoluciones":0,"domicilios":1,)"
         R"("duenoNombre":"Beto","efectivoCajon":[{"cop":14000,"moneda":"COP","nativo":14000},{"cop":40000,)"
         R"("moneda":"USD","nativo":10},{"cop":37050,"moneda":"VES","nativo":370.5}],)"
         R"("efectivoTurno":[{"moneda":"COP","monto":-6000},{"moneda":"USD","monto":10},{"moneda":"VES",)"
         R"("monto":370.5}],"efectivoVentas":72050,"electronico":[{"metodo":"tarjeta","moneda":"VES","monto":100},)"
         R"({"metodo":"pago_movil","moneda":"VES","monto":299.5}],"entradas":0,"esMia":false,"esperado":91050,)"
         R"("flujo":[{"entro":0,"moneda":"COP","vuelto":5000},{"entro":10,"moneda":"USD","vuelto":0},)"
         R"({"entro":770,"moneda":"VES","vuelto":0}],"fondo":20000,"id":"resumen",)"
         R"("movs":[{"created_at":"2026-06-15T13:40:00.000Z","id":"m1","monto":"1000","motivo":"Bolsas",)"
         R"("tipo":"salida"}],"multiMoneda":true,"nVentas":4,"pendItems":[{"cantidad":2,"precio":17500,)"
         R"("producto_id":"p1"},{"cantidad":1,"nombre":"Varios","precio":55000,"producto_id":null}],"porMetodo":{"efectivo":72050,)"
         R"("pago_movil":29950,"tarjeta":10000},"porSubir":[],"referencias":[{"folio":"7",)"
         R"("hora":"2026-06-15T12:30:00.000Z","metodo":"tarjeta","moneda":"VES","monto":100,"referencia":"V-9"},)"
         R"({"folio":null,"hora":"2026-06-15T13:00:00.000Z","metodo":"pago_movil","moneda":"VES","monto":299.5,)"
         R"("referencia":"4321"}],"rol":"dueno","salidas":1000,"tasaBs":100,"uid":"u1"})"},
        // The same shift counted blind by its cashier: nothing the drawer should hold comes to
        // the screen, neither the cash nor the electronic takings per currency.
        {"a shift in three currencies, counted blind",
         [&] {
             // The same shift, with only the signed-in user changed to the box's cashier. The
             // record turns blind and drops every figure the drawer should hold. The per-sale
             // lists stay.
             turnoTresMonedas();
             ctx.uid = "u2";
         },
         R"({"caja":{"apertura_at":"2026-06-15T12:00:00.000Z","apertura_monto":20000,"cajero_id":"u2","id":"c1",)"
         R"("origen":"local"},"ciego":true,"domicilios":1,"duenoNombre":"Beto","entradas":0,"esMia":true,"fondo":20000,)"
         R"("id":"resumen","movs":[{"created_at":"2026-06-15T13:40:00.000Z","id":"m1","monto":"1000","motivo":"Bolsas",)"
         R"("tipo":"salida"}],"multiMoneda":true,"nVentas":4,"pendItems":[{"cantidad":2,"precio":17500,"producto_id":"p1"},)"
         R"({"cantidad":1,"nombre":"Varios","precio":55000,"producto_id":null}],"porSubir":[],"referencias":[{"folio":"7",)"
         R"("hora":"2026-06-15T12:30:00.000Z","metodo":"tarjeta","moneda":"VES","monto":100,"referencia":"V-9"},)"
         R"({"folio":null,"hora":"2026-06-15T13:00:00.000Z","metodo":"pago_movil","moneda":"VES","monto":299.5,)"
         R"("referencia":"4321"}],"rol":"cajero","salidas":1000,"tasaBs":100,"uid":"u2"})"},
    };
    const LectorVivo leer = [this](const QString &s, const QJsonArray &p) { return bd->filas(s, p); };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        c.preparar();
        // Read once, so the full summary and the figures-only one come from the same input.
        const auto entrada = leerEntradaResumen(leer, ctx);
        ASSERT_TRUE(entrada);
        const QJsonObject completo = resumen();
        EXPECT_EQ(json(completo).toStdString(), c.registro);
        QJsonObject figuras = completo;
        figuras.remove("referencias");
        figuras.remove("pendItems");
        // The figures-only computation must equal the full record minus its two per-sale lists,
        // key for key.
        EXPECT_EQ(json(resumenAJson(calcularResumen(entrada.valor(), ctx, AlcanceResumen::Pantalla))).toStdString(),
                  json(figuras).toStdString());
        // Each case's rows are removed so the next case starts from empty tables. The profiles
        // stay, and no case writes the devoluciones table.
        sql("DELETE FROM cajas_locales");
        sql("DELETE FROM ventas_pendientes");
        sql("DELETE FROM pendientes");
        sql("DELETE FROM ventas");
        sql("DELETE FROM pagos");
        sql("DELETE FROM caja_movimientos");
    }
}

} // namespace
