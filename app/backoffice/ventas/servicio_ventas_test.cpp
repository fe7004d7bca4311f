/*
 * Exercises the back office sales service through its live queries and its commands, on a test
 * environment whose rows are inserted by hand with SQL. The fixture builds the environment, stores
 * n1 as the active business, and builds the live queries and then the service over the same
 * database. The service's sources are lambdas that read the fixture's clock, config and signed-in
 * user, so a test that changes them after SetUp changes what the service sees. Results are read
 * back two ways: through named queries with leer, or from the pendientes outbox with registros. A
 * command's outcome is checked through its error text, where an empty text means the command was
 * accepted.
 */
#include "servicio_ventas.h"

#include "caja/resumen_caja.h"

#include "data/consultas_vivas.h"
#include "data/entorno_prueba.h"
#include "rules/numeros.h"

#include <QJsonDocument>

#include <functional>
#include <QTimeZone>

#include <ctime>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;
using namespace murendal::backoffice;

namespace {

struct VentasBackofficeTest : ::testing::Test {
    NubeFalsa nube;
    std::unique_ptr<Entorno> e;
    Puente puente;
    std::unique_ptr<ConsultasVivas> consultas;
    std::unique_ptr<ServicioVentasBackoffice> s;
    ConfigNegocio config;
    // Matches abrirCaja's default cashier, so a cash refund or cash payment finds the user's own
    // box unless a test opens one for another cashier.
    std::optional<QString> usuario = QStringLiteral("u1"); // the signed-in user

    void SetUp() override
    {
        // The environment must exist before consultas and the service, since both are built over
        // its database and outbox.
        e = std::make_unique<Entorno>(nube);
        ASSERT_TRUE(e->almacen->guardar(kClaveNegocioActivo, "n1"));
        consultas = std::make_unique<ConsultasVivas>(*e->bd);
        FuentesVentas f;
        // Read at call time, so moving e->ahora later in a test changes the service's clock too.
        f.ahoraMs = [this] { return e->ahora; };
        f.config = [this] { return config; };
        // Fixed to n1, the business every helper writes into negocio_id, so rows of any other
        // business stay out of the service's view.
        f.negocio = [] { return std::optional<QString>("n1"); };
        f.usuario = [this] { return usuario; };
        s = std::make_unique<ServicioVentasBackoffice>(puente, *e->bd, *e->pendientes, *consultas, f);
    }
    QJsonArray leer(const QString &consulta, const QJsonObject &params = {})
    {
        // A failed query is reported without stopping the test, and an empty array is returned so
        // the assertions that follow fail on their own terms.
        auto r = consultas->leer(consulta, params);
        EXPECT_TRUE(r) << qPrintable(r ? QString() : r.error());
        return r ? r.valor() : QJsonArray();
    }
    // A failed ASSERT here returns only from this helper; gtest records the fatal failure, but the
    // calling test body keeps running.
    void sql(const QString &q, const QJsonArray &p = {}) { ASSERT_TRUE(e->bd->ejecutar(q, p)) << qPrintable(q); }
    void venta(const QString &id, int folio, const QString &total, const QString &estado = "completada",
               const QString &creada = "2026-06-15T12:00:00.000Z", const QString &clienteVenta = {})
    {
        // An empty clienteVenta is stored as NULL; a value ties the downloaded sale to the id of
        // the queued sale it came from, as v3 is tied to q1 below.
        sql("INSERT INTO ventas (id, folio, total, estado, created_at, cliente_venta_id, negocio_id) VALUES (?, ?, ?, ?, "
            "?, ?, 'n1')",
            {id, folio, total, estado, creada, clienteVenta.isEmpty() ? QJsonValue() : QJsonValue(clienteVenta)});
    }
    void enCola(const QString &id, const QString &payload, const QString &total, int subida, const QString &error = {},
                const QString &creada = "2026-06-15T14:00:00.000Z")
    {
        // subida 0 means not yet sent and 1 means uploaded; an empty error is stored as NULL, and
        // any text marks the queued sale as refused.
        sql("INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, negocio_id, error) VALUES (?, ?, ?, ?, "
            "?, 'n1', ?)",
            {id, payload, total, creada, subida, error.isEmpty() ? QJsonValue() : QJsonValue(error)});
    }
    // The signed-in user's box, with a fund a refund can come out of.
    void abrirCaja(const QString &id = "caja1", const QString &fondo = "50000", const QString &cajero = "u1")
    {
        // No negocio_id column is set on this row; the fund is given as text, as money columns are
        // throughout these tests.
        sql("INSERT INTO caja_sesiones (id, cajero_id, apertura_monto, apertura_at, estado) VALUES (?, ?, ?, "
            "'2026-06-15T08:00:00.000Z', 'abierta')",
            {id, cajero, fondo});
    }
    QList<QJsonObject> registros(const QString &tipo)
    {
        QList<QJsonObject> l;
        // Ordered by creation time, with rowid breaking ties, so records queued within the same
        // clock instant come back in insertion order.
        const auto filas =
            e->bd->filas("SELECT payload, descripcion FROM pendientes WHERE tipo = ? ORDER BY creada_at, rowid", {tipo});
        for (const QJsonObject &f : filas.valor()) {
            QJsonObject p = QJsonDocument::fromJson(f.value("payload").toString().toUtf8()).object();
            // The row's own descripcion column is attached under _descripcion, so one object
            // carries both the payload and the outbox label.
            p.insert("_descripcion", f.value("descripcion"));
            l << p;
        }
        return l;
    }
    // Maps success to an empty string, so that EXPECT_EQ(error(...), "") reads as "accepted".
    static QString error(const Resultado<QJsonObject> &r) { return r ? QString() : r.error(); }
};

// Each sale once: a queued sale whose copy came down is the downloaded one; an uploaded one
// still on its way stays listed; the badge goes error > por subir > anulada > registrada.
TEST_F(VentasBackofficeTest, ListaDeVentasCadaVentaUnaVez)
{
    venta("v1", 10, "1000", "completada", "2026-06-15T10:00:00.000Z");
    // With a payment row, the listed method is transferencia; downloaded sales with no payment row
    // show efectivo, as v2 and v3 do.
    sql("INSERT INTO pagos (id, venta_id, metodo, monto) VALUES ('p1', 'v1', 'transferencia', '1000')");
    venta("v2", 11, "500", "anulada", "2026-06-15T11:00:00.000Z");
    venta("v3", 12, "700", "completada", "2026-06-15T12:00:00.000Z", "q1");
    const QString tarjeta = R"({"p_pagos":[{"metodo":"tarjeta","monto":300}]})";
    // Hidden from the list because v3 carries its id in cliente_venta_id; the listed row is v3,
    // with v3's own method, not the queued tarjeta.
    enCola("q1", tarjeta, "700", 0, {}, "2026-06-15T11:59:00.000Z"); // answer lost: its copy came down
    enCola("q2", tarjeta, "300", 0, "Caja cerrada", "2026-06-15T14:00:00.000Z");
    // An unreadable payload and a non-numeric total still list the sale: its total is 0, its
    // method efectivo, and its badge por_subir.
    enCola("q3", "{no es json", "abc", 0, {}, "2026-06-15T14:30:00.000Z");
    enCola("q4", tarjeta, "200", 1, {}, "2026-06-15T13:00:00.000Z"); // uploaded, not come down yet
    enCola("q5", tarjeta, "900", 1, {}, "2026-06-01T13:00:00.000Z"); // uploaded long ago: not held here

    const QJsonArray filas = leer("listaVentas");
    QStringList vistas;
    for (const QJsonValue &f : filas) {
        const QJsonObject o = f.toObject();
        vistas << QStringLiteral("%1|%2|%3|%4").arg(o.value("id").toString(), o.value("metodo").toString(),
                                                   numeroATexto(o.value("total").toDouble()),
                                                   o.value("insignia").toString());
    }
    // Queued rows come first, newest first (q3 at 14:30, q2, q4), then downloaded ones, newest
    // first; q4 is uploaded, so its badge is registrada and not por_subir.
    EXPECT_EQ(vistas, (QStringList{"q3|efectivo|0|por_subir", "q2|tarjeta|300|rechazada", "q4|tarjeta|200|registrada",
                                   "v3|efectivo|700|registrada", "v2|efectivo|500|anulada",
                                   "v1|transferencia|1000|registrada"}));
    EXPECT_EQ(filas[1].toObject().value("error").toString(), "Caja cerrada");

    // The refused one is listed apart and counts in no figure; the voided 500 is not counted.
    const QJsonObject r = leer("resumenVentas").first().toObject();
    // Six rows listed minus the refused q2 gives 5; the total is q3's 0 + q4's 200 + v3's 700 +
    // v1's 1000 = 1900, with neither v2's 500 nor q2's 300 counted.
    EXPECT_EQ(r.value("n").toInt(), 5);
    EXPECT_EQ(r.value("total").toDouble(), 0 + 200 + 700 + 1000);
    // Only q3 is por_subir: an uploaded sale that has not come down yet counts as registered.
    EXPECT_EQ(r.value("por_subir").toInt(), 1);
    EXPECT_EQ(r.value("anuladas").toInt(), 1);
    EXPECT_EQ(r.value("rechazadas").toInt(), 1);
}

TEST_F(VentasBackofficeTest, BusquedaDeVentaPorFolioEnTodasLasGuardadas)
{
    // 400 newer sales whose folios hold no 1 or 2 (digits 3 to 9).
    for (int i = 0; i < 400; ++i) {
        QString f;
        // Writes i in base 7 with digits mapped to 3..9, so no folio holds a 1 or a 2; for i = 0
        // the loop still runs once and gives "3".
        for (int x = i; f.isEmpty() || x > 0; x /= 7)
            f.prepend(QChar('3' + x % 7));
        // The "3" prefix keeps each folio at two digits or more; each sale is one minute older
        // than the last, so all 400 are newer than a, b, c and d.
        venta(QStringLiteral("x%1").arg(i), ("3" + f).toInt(), "10", "completada", isoUtc(e->ahora - qint64(i) * 60000));
    }
    venta("a", 12, "1", "completada", "2026-05-20T10:00:00.000Z"); // older than the 300 newest
    venta("b", 112, "1", "completada", "2026-05-20T10:00:00.000Z");
    venta("c", 1203, "1", "completada", "2026-05-20T10:00:00.000Z");
    // Its folio holds 12 too, but a voided sale must never be offered for a return.
    venta("d", 120, "1", "anulada", "2026-05-20T10:00:00.000Z");
    QStringList ids;
    // The spaces around 12 must be trimmed, or no folio would match.
    for (const QJsonValue &f : leer("ventasParaDevolucion", {{"texto", " 12 "}}))
        ids << f.toObject().value("id").toString();
    // Sorted because the query's order is not what this test checks.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(leer("ventasParaDevolucion", {{"texto", ""}}).size(), 40);
    // "3" matches all 400 folios, and the result is still capped at 40, like the empty search.
    EXPECT_EQ(leer("ventasParaDevolucion", {{"texto", "3"}}).size(), 40);
}

struct DevolucionesTest : VentasBackofficeTest {
    void SetUp() override
    {
        VentasBackofficeTest::SetUp();
        venta("v1", 77, "3000");
        // Only pa is stored as a product; line lb points at zz, which is absent here, so its name
        // falls back and its 'abc' price counts as 0.
        sql("INSERT INTO productos (id, nombre, activo) VALUES ('pa', 'Helado', 1)");
        sql("INSERT INTO venta_items (id, venta_id, producto_id, cantidad, precio_unit) VALUES "
            "('la', 'v1', 'pa', 3, '1000'), ('lb', 'v1', 'zz', 2, 'abc')");
    }
    Resultado<QJsonObject> devolver(const QJsonObject &cantidades, const QString &metodo = "efectivo",
                                    const QString &pId = {})
    {
        // The motivo has spaces around it so the payload can show it trimmed; with an empty pId,
        // two calls are two separate returns.
        return s->registrarDevolucion(
            {{"venta_id", "v1"}, {"cantidades", cantidades}, {"metodo", metodo}, {"motivo", "  roto "}, {"pId", pId}});
    }
    // A return of line "la" as the outbox holds it once it went up (or, with subida 0, before).
    void devolucionSubida(const QString &pId, double cantidad, int subida = 1)
    {
        // The record's id is r- plus pId, and its payload's p_id is pId, the id the backend gives
        // the return it creates.
        sql("INSERT INTO pendientes (id, tipo, payload, creada_at, subida, negocio_id) VALUES (?, 'devolucion', ?, "
            "'2026-06-15T14:10:00.000Z', ?, 'n1')",
            {"r-" + pId,
             QString::fromUtf8(QJsonDocument(QJsonObject{{"p_venta_id", "v1"},
                                                         {"p_items", QJsonArray{QJsonObject{{"venta_item_id", "la"},
                                                                                            {"cantidad", cantidad}}}},
                                                         {"p_id", pId}})
                                   .toJson(QJsonDocument::Compact)),
             subida});
    }
    double disponible(const QString &linea)
    {
        for (const QJsonValue &f : leer("lineasDevolucion", {{"venta_id", "v1"}}))
            if (f.toObject().value("id").toString() == linea)
                return f.toObject().value("disponible").toDouble();
        // -1 stands for a line not listed at all, a value no expected availability uses.
        return -1;
    }
};

TEST_F(DevolucionesTest, PayloadTopeYDescripcion)
{
    // The 50000 fund easily covers the 3000 cash refund.
    abrirCaja();
    const auto lineas = leer("lineasDevolucion", {{"venta_id", "v1"}});
    ASSERT_EQ(lineas.size(), 2);
    EXPECT_EQ(lineas[1].toObject().value("nombre").toString(), "Producto"); // product not held

    // More than is left is refused on its line, never cut to what is left behind the cashier's back.
    EXPECT_EQ(error(devolver({{"la", 5}, {"lb", 1}})), "Helado: quedan 3 por devolver.");
    EXPECT_TRUE(registros("devolucion").isEmpty());
    // la 3 × 1000 + lb 1 × 0 gives the 3000 total checked below.
    ASSERT_EQ(error(devolver({{"la", 3}, {"lb", 1}})), "");
    const auto r = registros("devolucion");
    ASSERT_EQ(r.size(), 1);
    const QJsonObject p = r.first();
    EXPECT_EQ(p.value("p_venta_id").toString(), "v1");
    EXPECT_EQ(p.value("p_items").toArray(),
              (QJsonArray{QJsonObject{{"venta_item_id", "la"}, {"cantidad", 3}},
                          QJsonObject{{"venta_item_id", "lb"}, {"cantidad", 1}}}));
    EXPECT_EQ(p.value("_total").toDouble(), 3000); // a price that is not a number adds 0
    EXPECT_EQ(p.value("p_motivo").toString(), "roto");
    // The cash refund records the box opened above.
    EXPECT_EQ(p.value("p_caja_sesion_id").toString(), "caja1");
    // The label names the sale's folio, 77, and counts the lines returned, 2, not the units, 4.
    EXPECT_EQ(p.value("_descripcion").toString(), "Devolución venta #77 · 2 ítem(s)");
    // A return that is only queued already lowers what is left: la 3 − 3 = 0 and lb 2 − 1 = 1.
    EXPECT_EQ(disponible("la"), 0);
    EXPECT_EQ(disponible("lb"), 1);
}

// A line is capped at sold − returned: returns come down, queued, or uploaded and on their way.
TEST_F(DevolucionesTest, TopeCuentaDevolucionesAnteriores)
{
    struct Caso {
        const char *que;
        std::function<void(DevolucionesTest &)> preparar;
        double disponible;
    };
    // la sold 3; each case leaves 3 minus whatever returns this device can see, each counted once.
    const Caso casos[] = {
        {"sin devoluciones", [](DevolucionesTest &) {}, 3},
        {"bajada",
         [](DevolucionesTest &t) {
             t.sql("INSERT INTO devoluciones (id, venta_id, created_at) VALUES ('d1', 'v1', '2026-06-15T13:00:00.000Z')");
             t.sql("INSERT INTO devolucion_items (id, devolucion_id, venta_item_id, cantidad) VALUES ('di1', 'd1', 'la', 1)");
         },
         2},
        {"en cola y subida sin bajar",
         [](DevolucionesTest &t) {
             // One queued and one uploaded return of 1 unit each give 3 − 2 = 1; r3's unreadable
             // payload counts nothing.
             t.sql("INSERT INTO pendientes (id, tipo, payload, creada_at, subida, negocio_id) VALUES ('r1', 'devolucion', "
                   "'{\"p_venta_id\":\"v1\",\"p_items\":[{\"venta_item_id\":\"la\",\"cantidad\":1}]}', "
                   "'2026-06-15T14:00:00.000Z', 0, 'n1'), ('r2', 'devolucion', "
                   "'{\"p_venta_id\":\"v1\",\"p_items\":[{\"venta_item_id\":\"la\",\"cantidad\":1}]}', "
                   "'2026-06-15T14:10:00.000Z', 1, 'n1'), ('r3', 'devolucion', '{roto', '2026-06-15T14:10:00.000Z', 0, "
                   "'n1')");
         },
         1},
        // The backend names the return after the record's p_id; a light pass brings the header,
        // only a full download its lines.
        {"subida, sin cabecera ni líneas aquí",
         [](DevolucionesTest &t) { t.devolucionSubida("d1", 2); }, 1},
        {"subida, cabecera sin sus líneas",
         [](DevolucionesTest &t) {
             t.devolucionSubida("d1", 2);
             t.sql("INSERT INTO devoluciones (id, venta_id, created_at) VALUES ('d1', 'v1', '2026-06-15T14:10:05.000Z')");
         },
         1},
        {"subida, cabecera y líneas: cuenta una vez",
         [](DevolucionesTest &t) {
             // The uploaded record and its downloaded copy d1 are the same 2 units, so 3 − 2 = 1,
             // not 3 − 4.
             t.devolucionSubida("d1", 2);
             t.sql("INSERT INTO devoluciones (id, venta_id, created_at) VALUES ('d1', 'v1', '2026-06-15T14:10:05.000Z')");
             t.sql("INSERT INTO devolucion_items (id, devolucion_id, venta_item_id, cantidad) VALUES ('di1', 'd1', 'la', 2)");
         },
         1},
        {"sus líneas bajaron antes de que se supiera subida",
         [](DevolucionesTest &t) {
             // The record is still marked unsent, yet lines already come down under its p_id must
             // not count it a second time.
             t.devolucionSubida("d1", 2, 0);
             t.sql("INSERT INTO devolucion_items (id, devolucion_id, venta_item_id, cantidad) VALUES ('di1', 'd1', 'la', 2)");
         },
         1},
        {"otra devolución de la venta bajada no tapa la subida",
         [](DevolucionesTest &t) {
             // d1 is a different return than d2, so d1's 1 unit and d2's 1 unit both count: 3 − 2
             // = 1.
             t.devolucionSubida("d2", 1);
             t.sql("INSERT INTO devoluciones (id, venta_id, created_at) VALUES ('d1', 'v1', '2026-06-15T14:20:00.000Z')");
             t.sql("INSERT INTO devolucion_items (id, devolucion_id, venta_item_id, cantidad) VALUES ('di1', 'd1', 'la', 1)");
         },
         1},
    };
    for (const Caso &c : casos) {
        // Each case starts from no returns at all, whether downloaded, queued or uploaded.
        sql("DELETE FROM devoluciones");
        sql("DELETE FROM devolucion_items");
        sql("DELETE FROM pendientes");
        c.preparar(*this);
        // Labelled with the case's name, so a failure shows which case it was.
        EXPECT_EQ(disponible("la"), c.disponible) << c.que;
    }
}

TEST_F(DevolucionesTest, NegativasYRepetidas)
{
    // An open box, so the cash cases below fail only on their own quantities or method.
    abrirCaja();
    struct Caso {
        QJsonObject cantidades;
        QString metodo;
        QString error;
    };
    // All-zero and blank quantities mean nothing was chosen; negative and unreadable ones are
    // named on their line; fiado-x is not a way to give money back.
    const Caso casos[] = {
        {{}, "efectivo", "Elige cuánto devolver."},
        {{{"la", 0}, {"lb", ""}}, "efectivo", "Elige cuánto devolver."},
        // A quantity that can't be read is said on its line, never taken as nothing.
        {{{"la", -1}}, "efectivo", "Helado: No puede ser negativo."},
        {{{"lb", "abc"}}, "efectivo", "Producto: Escribe un número."},
        {{{"la", 1}}, "fiado-x", "Elige cómo se devuelve el dinero."},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(error(devolver(c.cantidades, c.metodo)), c.error);
    EXPECT_TRUE(registros("devolucion").isEmpty());

    // A second press of the same form queues nothing more; a second return of the whole line is refused.
    const QString pId = "6f1c8a52-3c1e-4d6e-9b1a-0c2d3e4f5a6b";
    // The same pId twice: the second call finds its record already queued and succeeds without
    // queuing anything more.
    ASSERT_EQ(error(devolver({{"la", 3}}, "efectivo", pId)), "");
    ASSERT_EQ(error(devolver({{"la", 3}}, "efectivo", pId)), "");
    EXPECT_EQ(registros("devolucion").size(), 1);
    // Without a pId this is a new return, and la's 3 units are already spoken for by the queued
    // one.
    EXPECT_EQ(error(devolver({{"la", 1}})), "Ya se devolvió todo lo vendido de esos ítems.");
    EXPECT_EQ(registros("devolucion").size(), 1);
}

TEST_F(DevolucionesTest, EfectivoSinCajaSeRechazaOtrosMetodosNoLlevanCaja)
{
    // A cash refund with no open box is refused, and nothing is queued.
    EXPECT_EQ(error(devolver({{"la", 1}})),
              "No hay caja abierta. Ábrela para devolver en efectivo (así el dinero sale del cajón).");
    EXPECT_TRUE(registros("devolucion").isEmpty());
    ASSERT_EQ(error(devolver({{"la", 1}}, "transferencia")), "");
    abrirCaja();
    // Even with a box open, a non-cash refund carries no session id, as the loop checks for both
    // records.
    ASSERT_EQ(error(devolver({{"la", 1}}, "transferencia")), "");
    const auto r = registros("devolucion");
    ASSERT_EQ(r.size(), 2);
    for (const QJsonObject &p : r)
        EXPECT_TRUE(p.value("p_caja_sesion_id").isNull());
}

// The session a cash refund or a cash payment on credit goes to is the one the cash summary
// shows: a session of another business held from before is none, and this device's box,
// opened offline, wins over an older downloaded one.
TEST_F(DevolucionesTest, LaCajaEsLaDelResumenDeCaja)
{
    sql("INSERT INTO clientes (id, nombre, activo) VALUES ('c1', 'Ana', 1)");
    // A 1000 debt, so the 100 payment below fits within the balance.
    sql("INSERT INTO cuenta_movimientos (id, cliente_id, tipo, monto) VALUES ('m1', 'c1', 'cargo', '1000')");
    const auto abonar = [this] {
        return error(s->registrarAbono({{"cliente_id", "c1"}, {"monto", 100}, {"metodo", "efectivo"}}));
    };
    // Reads the cash summary directly, with the same business, config and clock as the service,
    // and gives its session id, or empty when there is none.
    const auto cajaDelResumen = [this] {
        const auto r = caja::leerResumenCaja(
            [this](const QString &q, const QJsonArray &p) { return e->bd->filas(q, p); },
            caja::ContextoResumen{QStringLiteral("n1"), std::nullopt, config, e->ahora});
        EXPECT_TRUE(r);
        return r && r.valor().caja ? r.valor().caja->fila.id : QString();
    };

    // An open session of business n2 is not this business's box, so the summary shows none.
    sql("INSERT INTO caja_sesiones (id, cajero_id, apertura_monto, apertura_at, estado, negocio_id) VALUES "
        "('otra', 'u9', '0', '2026-06-15T09:00:00.000Z', 'abierta', 'n2')");
    EXPECT_EQ(cajaDelResumen(), "");
    EXPECT_EQ(error(devolver({{"la", 1}})),
              "No hay caja abierta. Ábrela para devolver en efectivo (así el dinero sale del cajón).");
    EXPECT_EQ(abonar(), "No hay caja abierta. Ábrela para recibir un abono en efectivo (así entra al cajón).");

    abrirCaja();
    // The downloaded caja1 opened at 08:00 and this local, unsent box opened at 10:00; the summary
    // picks the local one.
    sql("INSERT INTO cajas_locales (id, cajero_id, apertura_monto, apertura_at, estado, apertura_subida, negocio_id) "
        "VALUES ('local', 'u1', '5000', '2026-06-15T10:00:00.000Z', 'abierta', 0, 'n1')");
    ASSERT_EQ(cajaDelResumen(), "local");
    ASSERT_EQ(error(devolver({{"la", 1}})), "");
    EXPECT_EQ(registros("devolucion").last().value("p_caja_sesion_id").toString(), "local");
    ASSERT_EQ(abonar(), "");
    // The cash payment's entry is written against the local box, as one movement.
    EXPECT_EQ(e->contar("SELECT count(*) FROM caja_movimientos WHERE caja_sesion_id = 'local'"), 1);
}

// A cash refund takes cash out of the drawer: of the user's own box, and no more than the
// drawer should hold (its figure named, save in a blind count).
TEST_F(DevolucionesTest, EfectivoSaleDeLaCajaPropiaYNoMasDeLoQueHay)
{
    // A Chilean peso drawer, so the refused amount is shown with dots for thousands, as in $2.999.
    config.pais = "chile";
    config.moneda = "CLP";
    // Profiles give the other cashier's name for the refusal message.
    sql("INSERT INTO perfiles (id, nombre, rol) VALUES ('u1', 'Caro', 'cajero'), ('u2', 'Beto', 'cajero')");
    struct Caso {
        const char *nombre;
        const char *fondo;
        const char *cajero;
        double salida; // a cash-out already taken from the drawer
        double cantidad;
        const char *error; // empty: taken
    };
    // Three la units refund 3000: a 3000 fund is exactly enough, 2999 is not, and 14000 − 13000
    // already taken out leaves 1000 for a 2000 refund.
    const Caso casos[] = {
        {"cabe en el cajón", "14000", "u1", 0, 3, ""},
        {"el cajón entero", "3000", "u1", 0, 3, ""},
        {"un peso más que el cajón", "2999", "u1", 0, 3, "No hay tanto efectivo: en el cajón debería haber $2.999."},
        {"el cajón ya salió", "14000", "u1", 13000, 2, "No hay tanto efectivo: en el cajón debería haber $1.000."},
        {"caja de otro cajero", "50000", "u2", 0, 1,
         "La caja está abierta por Beto. Cierra su turno para devolver en efectivo."},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each case starts with no box, no cash movements and no queued return.
        sql("DELETE FROM caja_sesiones");
        sql("DELETE FROM caja_movimientos");
        sql("DELETE FROM pendientes");
        abrirCaja("caja1", c.fondo, c.cajero);
        if (c.salida > 0)
            sql("INSERT INTO caja_movimientos (id, caja_sesion_id, tipo, monto, created_at) VALUES ('s1', 'caja1', "
                "'salida', ?, '2026-06-15T09:00:00.000Z')",
                {c.salida});
        EXPECT_EQ(error(devolver({{"la", c.cantidad}})), QString::fromUtf8(c.error));
        // A refused case queues nothing, and an accepted one queues exactly one record.
        EXPECT_EQ(registros("devolucion").size(), *c.error ? 0 : 1);
    }
    // A 32.000 refund from a drawer that should hold 14.000, as the shop tried it: refused,
    // nothing queued.
    sql("DELETE FROM caja_sesiones");
    sql("DELETE FROM pendientes");
    abrirCaja("caja1", "14000");
    // One lb unit now refunds 32000 against a drawer that should hold 14000.
    sql("UPDATE venta_items SET precio_unit = '32000' WHERE id = 'lb'");
    EXPECT_EQ(error(devolver({{"lb", 1}})), "No hay tanto efectivo: en el cajón debería haber $14.000.");
    EXPECT_TRUE(registros("devolucion").isEmpty());
    // Any other method takes no cash and needs no box of the user's own.
    EXPECT_EQ(error(devolver({{"lb", 1}}, "transferencia")), "");
    // A cashier counting blind (the multi-currency drawer) is refused without the figure.
    config = ConfigNegocio{};
    config.moneda = "COP";
    // Cleared so the next line proves the refusal queued nothing.
    sql("DELETE FROM pendientes");
    EXPECT_EQ(error(devolver({{"lb", 1}})), "No hay tanto efectivo en el cajón para esa salida.");
    EXPECT_TRUE(registros("devolucion").isEmpty());
}

// Only a product sold by weight returns a fraction: 0,333 of a box is refused on its line.
TEST_F(DevolucionesTest, CantidadEnteraSalvoProductoPorPeso)
{
    abrirCaja();
    sql("INSERT INTO productos (id, nombre, activo, por_peso) VALUES ('pq', 'Queso', 1, 1)");
    // lq sells 1.25 of a product sold by weight; lo has no product, so its own description serves
    // as its name.
    sql("INSERT INTO venta_items (id, venta_id, producto_id, cantidad, precio_unit, descripcion) VALUES "
        "('lq', 'v1', 'pq', 1.25, '14990', NULL), ('lo', 'v1', NULL, 2, '1990', 'Protector solar · 100 ml')");
    // "0,333" is read with a comma as the decimal mark, and is refused because Helado is not sold
    // by weight.
    EXPECT_EQ(error(devolver({{"la", "0,333"}})), "Helado: Se vende por unidad, sin decimales.");
    EXPECT_EQ(error(devolver({{"lo", 0.5}})), "Protector solar · 100 ml: Se vende por unidad, sin decimales.");
    EXPECT_TRUE(registros("devolucion").isEmpty());
    // Accepted, and the items come out la before lq, though lq was given first.
    ASSERT_EQ(error(devolver({{"lq", "0,333"}, {"la", "1"}})), "");
    EXPECT_EQ(registros("devolucion").first().value("p_items").toArray(),
              (QJsonArray{QJsonObject{{"venta_item_id", "la"}, {"cantidad", 1}},
                          QJsonObject{{"venta_item_id", "lq"}, {"cantidad", 0.333}}}));
    // Each line as the sale rounded it: 0,333 kg x 14.990 = 4.991,67 refunds 4.992, never a
    // fraction of a peso.
    EXPECT_EQ(registros("devolucion").first().value("_total").toDouble(), 4992 + 1000);
}

TEST_F(DevolucionesTest, VentaAnuladaNoAdmiteDevolucion)
{
    // The box is open, so the refusal can only come from the voided state.
    sql("UPDATE ventas SET estado = 'anulada' WHERE id = 'v1'");
    abrirCaja();
    EXPECT_EQ(error(devolver({{"la", 1}})), "Esa venta está anulada: no admite devoluciones.");
}

// Expenses show from the moment they are saved until their copy comes down.
TEST_F(VentasBackofficeTest, GastosMontosPeriodoYVisibilidad)
{
    struct Caso {
        const char *monto;
        const char *periodo;
        QString error;
    };
    // A comma, or a dot then a comma, gives a fraction, which is refused; dots alone group
    // thousands, as in 1.500; the period needs a two-digit month.
    const Caso casos[] = {
        {"1,5", "2026-06", "Escribe el monto sin decimales."},
        {"1.500,5", "2026-06", "Escribe el monto sin decimales."},
        {"0", "2026-06", "Pon un monto válido."},
        {"", "2026-06", "Pon un monto válido."},
        {"999.999.999.999", "2026-06", "Monto demasiado grande."},
        {"1.500", "2026-6", "Escribe el periodo como año-mes, por ejemplo 2026-06."},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(error(s->registrarGasto({{"monto", c.monto}, {"periodo", c.periodo}, {"categoria", "luz"}})), c.error)
            << c.monto;
    // None of the invalid expenses was queued.
    EXPECT_TRUE(registros("gasto").isEmpty());

    // The page's own id, which is what lets the second press below queue nothing.
    const QString id = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    const QJsonObject gasto{{"id", id}, {"monto", "1.500"}, {"periodo", "2026-06"}, {"categoria", "luz"},
                            {"descripcion", " Luz de junio "}};
    ASSERT_EQ(error(s->registrarGasto(gasto)), "");
    ASSERT_EQ(error(s->registrarGasto(gasto)), ""); // a second press
    const auto r = registros("gasto");
    ASSERT_EQ(r.size(), 1);
    // "1.500" is read as 1500, the dot grouping thousands.
    EXPECT_EQ(r[0].value("monto").toDouble(), 1500);
    EXPECT_EQ(r[0].value("descripcion").toString(), "Luz de junio");
    // The default is true, so a missing key would fail the check rather than pass as false.
    EXPECT_EQ(r[0].value("pagado").toBool(true), false);
    EXPECT_EQ(r[0].value("_descripcion").toString(), "luz · 1.500 · 2026-06");

    // g0 is June's; g1 is May's 999, which June's total must leave out.
    sql("INSERT INTO gastos_fijos (id, categoria, monto, periodo) VALUES ('g0', 'agua', '200', '2026-06'), "
        "('g1', 'agua', '999', '2026-05')");
    // June: the queued 1500 plus g0's 200 gives 1700.
    const auto total = [this] { return leer("totalGastos", {{"periodo", "2026-06"}}).first()["total"].toDouble(); };
    const auto lista = [this] {
        QStringList l;
        for (const QJsonValue &f : leer("listaGastos"))
            l << f["categoria"].toString() + (f["por_subir"].toInt() ? "*" : "");
        return l;
    };
    EXPECT_EQ(total(), 1700);
    EXPECT_EQ(lista(), (QStringList{"luz*", "agua", "agua"}));
    // Once uploaded, the expense still counts in the total but loses its por_subir mark.
    sql("UPDATE pendientes SET subida = 1 WHERE tipo = 'gasto'"); // uploaded, not come down
    EXPECT_EQ(total(), 1700);
    EXPECT_EQ(lista(), (QStringList{"luz", "agua", "agua"}));
    // Its copy comes down with the same id: the total stays 1700, not 3200, and the list stays at
    // 3 rows.
    sql("INSERT INTO gastos_fijos (id, categoria, monto, periodo) VALUES (?, 'luz', '1500', '2026-06')", {id});
    EXPECT_EQ(total(), 1700);
    EXPECT_EQ(lista().size(), 3);
}

TEST_F(VentasBackofficeTest, PeriodoPorDefectoEsElMesLocal)
{
    qputenv("TZ", "America/Santiago");
    // tzset makes the C library reread TZ, so local time follows the new zone.
    tzset();
    e->ahora = QDateTime(QDate(2026, 7, 1), QTime(2, 0), QTimeZone::utc()).toMSecsSinceEpoch(); // 30 June, 22:00 local
    // 02:00 UTC on 1 July is still 30 June in that zone, so the period is June.
    EXPECT_EQ(s->periodoActual(), "2026-06");
    // Restored whatever the outcome above, since EXPECT failures do not stop the test.
    qunsetenv("TZ");
    tzset();
}

TEST_F(VentasBackofficeTest, SaldosDeCredito)
{
    sql("INSERT INTO clientes (id, nombre, activo) VALUES ('c1', 'Ana', 1), ('c2', 'Beto', 0), ('c3', 'Carla', 1), "
        "('c4', 'Dora', 1)");
    // c1 owes 0.01, c2 0.02, c3 500 − 100 = 400, c9 50 with no customer row, and c4 10 − 20 = −10.
    sql("INSERT INTO cuenta_movimientos (id, cliente_id, tipo, monto, created_at) VALUES "
        "('m1', 'c1', 'cargo', '100', '2026-06-01'), ('m2', 'c1', 'abono', '99.99', '2026-06-02'),"
        "('m3', 'c2', 'cargo', '100', '2026-06-01'), ('m4', 'c2', 'abono', '99.98', '2026-06-02'),"
        "('m5', 'c3', 'cargo', '500', '2026-06-01'), ('m6', 'c3', 'ajuste', '100', '2026-06-02'),"
        "('m7', 'c9', 'cargo', '50', '2026-06-01'), ('m8', 'c4', 'cargo', '10', '2026-06-01'),"
        "('m9', 'c4', 'abono', '20', '2026-06-02')");
    QStringList l;
    double deuda = 0;
    for (const QJsonValue &f : leer("saldosCredito")) {
        l << f["nombre"].toString() + "=" + numeroATexto(f["saldo"].toDouble());
        // Every row carries the same debt total; the loop simply keeps the last one.
        deuda = f["deuda_total"].toDouble();
    }
    // 0.01 is not listed, 0.02 is (inactive customers too); other types lower the balance;
    // a customer not come down yet keeps a name; overpaid leaves the list.
    EXPECT_EQ(l, (QStringList{"Carla=400", "Cliente sin sincronizar=50", "Beto=0.02"}));
    // The listed balances add up to 400 + 50 + 0.02, largest first in the list.
    EXPECT_DOUBLE_EQ(deuda, 450.02);
}

TEST_F(VentasBackofficeTest, AbonoConReglaDeCaja)
{
    sql("INSERT INTO clientes (id, nombre, activo) VALUES ('c1', 'Ana', 1)");
    // A 1000 debt against which the payments below are checked.
    sql("INSERT INTO cuenta_movimientos (id, cliente_id, tipo, monto) VALUES ('m1', 'c1', 'cargo', '1000')");
    const auto abonar = [this](const QJsonValue &monto, const QString &metodo) {
        // The nota has spaces around it to exercise trimming.
        return error(s->registrarAbono({{"cliente_id", "c1"}, {"monto", monto}, {"metodo", metodo}, {"nota", " ok "}}));
    };
    EXPECT_EQ(abonar(0, "efectivo"), "Escribe un monto mayor a 0.");
    EXPECT_EQ(abonar("abc", "efectivo"), "Escribe un número.");
    // A balance in pesos never holds a fraction of one.
    EXPECT_EQ(abonar("0,001", "transferencia"), "Escribe el monto sin decimales.");
    EXPECT_EQ(abonar("2,50", "transferencia"), "Escribe el monto sin decimales.");
    EXPECT_EQ(abonar(2.5, "transferencia"), "Escribe el monto sin decimales.");
    // Fiado is not a way to pay off credit.
    EXPECT_EQ(abonar(100, "fiado"), "Elige cómo pagó.");
    EXPECT_EQ(abonar(100, "efectivo"),
              "No hay caja abierta. Ábrela para recibir un abono en efectivo (así entra al cajón).");
    // Only the original charge m1 exists, so every refusal above wrote nothing.
    EXPECT_EQ(e->contar("SELECT count(*) FROM cuenta_movimientos"), 1);
    // Written at once: the movement count becomes 2.
    EXPECT_EQ(abonar(100, "transferencia"), ""); // accepted without a session
    // Cash goes only into the user's own drawer: another cashier's open box is refused, nothing
    // written; any other method needs no box of the user's.
    sql("INSERT INTO perfiles (id, nombre, rol) VALUES ('u2', 'Beto', 'cajero')");
    // Another cashier's open box: a cash payment is refused naming that cashier.
    abrirCaja("caja2", "50000", "u2");
    EXPECT_EQ(abonar(100, "efectivo"), "La caja está abierta por Beto. Cierra su turno para recibir abonos en efectivo.");
    EXPECT_EQ(e->contar("SELECT count(*) FROM cuenta_movimientos"), 2);
    EXPECT_EQ(e->contar("SELECT count(*) FROM caja_movimientos"), 0);
    sql("DELETE FROM caja_sesiones");
    abrirCaja();
    // 300 in cash goes into the user's own caja1 as an entrada whose motivo names the customer.
    EXPECT_EQ(abonar("300", "efectivo"), "");
    EXPECT_EQ(e->contar("SELECT count(*) FROM caja_movimientos WHERE caja_sesion_id = 'caja1' AND tipo = 'entrada' AND "
                        "motivo = 'Abono crédito · Ana'"),
              1);
    // 1000 − 100 − 300 leaves 600.
    EXPECT_EQ(leer("saldosCredito").first()["saldo"].toDouble(), 600);
    const auto movs = leer("movimientosCredito", {{"cliente_id", "c1"}});
    // The charge plus the two payments.
    ASSERT_EQ(movs.size(), 3);
    // More than the debt is refused in place with the balance, and nothing is written.
    EXPECT_EQ(abonar(5000, "transferencia"), "El saldo de este cliente es $600.");
    // One peso above the 600 balance is refused, the same as 5000.
    EXPECT_EQ(abonar(601, "transferencia"), "El saldo de este cliente es $600.");
    EXPECT_EQ(e->contar("SELECT count(*) FROM cuenta_movimientos"), 3);
    EXPECT_EQ(leer("saldosCredito").first()["saldo"].toDouble(), 600);
    // Exactly the balance is accepted, bringing it to 0.
    EXPECT_EQ(abonar(600, "transferencia"), ""); // the whole balance: leaves the list
    EXPECT_TRUE(leer("saldosCredito").isEmpty());
    // With nothing owed, any payment is refused, naming a $0 balance.
    EXPECT_EQ(abonar(1, "transferencia"), "El saldo de este cliente es $0.");
}

// The balance a payment is capped at is the one this device knows: a payment of its own still
// queued lowers it, and one the backend refused does not (its row waits for the next download).
TEST_F(VentasBackofficeTest, ElTopeDelAbonoEsElSaldoQueElEquipoConoce)
{
    sql("INSERT INTO clientes (id, nombre, activo) VALUES ('c1', 'Rosa', 1)");
    // An 8990 debt, so 26970 is refused outright.
    sql("INSERT INTO cuenta_movimientos (id, cliente_id, tipo, monto) VALUES ('m1', 'c1', 'cargo', '8990')");
    const auto abonar = [this](double monto) {
        return error(s->registrarAbono({{"cliente_id", "c1"}, {"monto", monto}, {"metodo", "transferencia"}}));
    };
    EXPECT_EQ(abonar(26970), "El saldo de este cliente es $8.990.");
    // Accepted and still queued, it lowers the known balance to 4990.
    ASSERT_EQ(abonar(4000), "");
    EXPECT_EQ(abonar(4991), "El saldo de este cliente es $4.990.");
    // The backend refuses the queued payment (another device took the debt first).
    sql("UPDATE pendientes SET error = 'El abono supera el saldo del cliente', intentos = 1 WHERE tipo = 'abono'");
    // The refused payment no longer lowers the balance.
    EXPECT_EQ(leer("saldosCredito").first()["saldo"].toDouble(), 8990);
    // The cap follows the restored 8990, so 8991 is refused while 8990 would fit.
    EXPECT_EQ(abonar(8991), "El saldo de este cliente es $8.990.");
}

TEST_F(VentasBackofficeTest, ClientesBusquedaYAlta)
{
    // c1's phone and c2's RUT contain a 9; c3 is inactive; c1's points are NULL.
    sql("INSERT INTO clientes (id, nombre, rut, telefono, puntos, activo) VALUES ('c1', 'Ana', '11.111.111-1', "
        "'+56 9 1234', NULL, 1), ('c2', 'Beto', '22.222.229-2', NULL, 5, 1), ('c3', 'Zoe', NULL, NULL, 0, 0), "
        "('c4', 'Carla', NULL, '555', 1, 1)");
    const auto nombres = [this](const QString &t) {
        QStringList l;
        for (const QJsonValue &f : leer("listaClientes", {{"texto", t}}))
            l << f["nombre"].toString();
        return l;
    };
    // The text is matched against phone and RUT as well as the name; inactive customers are left
    // out.
    EXPECT_EQ(nombres("9"), (QStringList{"Ana", "Beto"}));
    // Case and surrounding spaces are ignored.
    EXPECT_EQ(nombres(" ANA "), (QStringList{"Ana"}));
    // Empty text lists every active customer in name order.
    EXPECT_EQ(nombres(""), (QStringList{"Ana", "Beto", "Carla"}));
    // NULL points are read as 0; the -1 default would show up if the key were missing.
    EXPECT_EQ(leer("listaClientes").first()["puntos"].toInt(-1), 0);
    EXPECT_EQ(leer("clientesConteo").first()["n"].toInt(), 3);

    EXPECT_EQ(error(s->crearCliente({{"nombre", "  "}})), "El nombre es obligatorio.");
    // A blank RUT is stored as null and the name is trimmed, as the next lines check.
    ASSERT_EQ(error(s->crearCliente({{"nombre", " Dora "}, {"rut", " "}, {"email", "d@x.cl"}})), "");
    const auto r = registros("cliente");
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].value("nombre").toString(), "Dora");
    EXPECT_TRUE(r[0].value("rut").isNull());
    // The queued customer counts before its copy comes down.
    EXPECT_EQ(leer("clientesConteo").first()["n"].toInt(), 4);
}

} // namespace
