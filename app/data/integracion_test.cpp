// Against the stand-in backend murendal-nube, started as a child process on a free
// loopback port: sign-in, full and light passes, realtime between two devices of one
// business, and every record kind accepted.
#include "nube_proceso.h"

#include <QSignalSpy>
#include <QTcpServer>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

// Each test in this fixture gets its own backend process from NubeProceso::iniciar. The ASSERTs in
// SetUp stop the test before its body when the process fails to start or when the Minimarket
// account with role "dueno" comes back without an email.
struct IntegracionTest : ::testing::Test {
    NubeProceso nube;
    void SetUp() override
    {
        // app() is called first in every test of this file, before any process or device is made.
        app();
        ASSERT_TRUE(nube.iniciar());
        ASSERT_FALSE(nube.cuenta("Minimarket", "dueno").email.isEmpty());
    }
};

// One device signs in and runs a full pass, then a light pass, then a lot refresh, and each must
// end Hecho. After the full pass, the local database must hold products and profiles, the
// catalogue schema key must read "5", and the business configuration must carry a name.
TEST_F(IntegracionTest, SignInThenFullAndLightPasses)
{
    Equipo a(nube, nube.cuenta("Minimarket", "dueno"));
    const ResultadoPase completo = terminar(a.sync->sincronizarTodo(Forzar::No));
    EXPECT_EQ(completo.estado, ResultadoPase::Estado::Hecho) << completo.motivo.toStdString();
    EXPECT_GT(a.e->contar("SELECT count(*) FROM productos"), 0);
    EXPECT_GT(a.e->contar("SELECT count(*) FROM perfiles"), 0);
    // value_or("") turns a missing key into a failed comparison instead of a read of an empty
    // optional.
    EXPECT_EQ(a.e->almacen->leer(kClaveEsquemaCatalogo).value_or(""), "5");
    EXPECT_FALSE(a.e->config->leerConfigNegocio().nombre.isEmpty());
    const ResultadoPase ligero = terminar(a.sync->refrescoLigero());
    EXPECT_EQ(ligero.estado, ResultadoPase::Estado::Hecho) << ligero.motivo.toStdString();
    EXPECT_EQ(terminar(a.sync->refrescarLotes()).estado, ResultadoPase::Estado::Hecho);
}

// Both devices belong to the Minimarket business, one as "dueno" and one as "cajero", so a sale
// made by a belongs to the rows b can see.
TEST_F(IntegracionTest, ASaleOnOneDeviceReachesTheOtherThroughRealtime)
{
    Equipo a(nube, nube.cuenta("Minimarket", "dueno"));
    Equipo b(nube, nube.cuenta("Minimarket", "cajero"));
    ASSERT_EQ(terminar(a.sync->sincronizarTodo(Forzar::No)).estado, ResultadoPase::Estado::Hecho);
    ASSERT_EQ(terminar(b.sync->sincronizarTodo(Forzar::No)).estado, ResultadoPase::Estado::Hecho);
    terminar(b.sync->suscribirVivo());
    ASSERT_TRUE(esperar([&] { return b.sync->vivoUnido(); }));
    // The spy is attached only after b has joined realtime, so it counts only changes that arrive
    // after the join.
    QSignalSpy cambios(b.sync.get(), &Sincronizacion::cambioVivo);

    // The query picks a non-service product with at least one unit in a lot that expires in 2027
    // or later. The CAST makes the quantity test numeric whatever type the column stores.
    const auto lote = a.e->bd->fila("SELECT l.producto_id FROM lotes l JOIN productos p ON p.id = l.producto_id WHERE "
                                    "CAST(l.cantidad AS REAL) >= 1 AND COALESCE(p.es_servicio, 0) = 0 AND "
                                    "l.fecha_vencimiento >= '2027' LIMIT 1").valor();
    ASSERT_TRUE(lote.has_value());
    // The opening amount of 1000 starts a local cash session, and its id ties the sale below to
    // that session.
    const auto caja = a.e->cajaLocal->abrirCajaLocal(1000, QString());
    ASSERT_TRUE(caja.ok()) << caja.error().toStdString();
    // The value returned by encolarVenta is the id the test then looks up as cliente_venta_id on
    // device b.
    const auto venta_ = a.e->colaVentas->encolarVenta(
        venta({item(lote->value("producto_id").toString(), 1)}, caja.valor()), 1000, nuevoUuid());
    ASSERT_TRUE(venta_.ok()) << venta_.error().toStdString();
    // The test waits up to 30000 ms for the sale to show on b. If it never does, the failure
    // message prints the error column stored in a's ventas_pendientes.
    ASSERT_TRUE(esperar([&] {
        return b.e->contar("SELECT count(*) FROM ventas WHERE cliente_venta_id = ?", {venta_.valor()}) == 1;
    }, 30000)) << "error local: "
               << a.e->bd->fila("SELECT error FROM ventas_pendientes").valor()->value("error").toString().toStdString();
    // The sale's lines and payments follow it, then the change is announced.
    const QString ventaId =
        b.e->bd->fila("SELECT id FROM ventas WHERE cliente_venta_id = ?", {venta_.valor()}).valor()->value("id").toString();
    // Both conditions must hold together: at least one cambioVivo emission and the sale's single
    // payment row on b.
    ASSERT_TRUE(esperar([&] {
        return cambios.count() >= 1 && b.e->contar("SELECT count(*) FROM pagos WHERE venta_id = ?", {ventaId}) == 1;
    }, 30000));
    EXPECT_EQ(b.e->contar("SELECT count(*) FROM venta_items WHERE venta_id = ?", {ventaId}), 1);
    EXPECT_EQ(b.e->contar("SELECT count(*) FROM pagos WHERE venta_id = ?", {ventaId}), 1);
}

// The lot needs at least 3 units because the first sale takes 2 and the second sale takes 1. The
// first sale must already exist on the backend, since the devolucion record needs its venta id and
// item id.
TEST_F(IntegracionTest, EveryRecordKindIsAccepted)
{
    Equipo a(nube, nube.cuenta("Minimarket", "dueno"));
    ASSERT_EQ(terminar(a.sync->sincronizarTodo(Forzar::No)).estado, ResultadoPase::Estado::Hecho);
    CajaLocal &cajaLocal = *a.e->cajaLocal;
    ColaVentas &colaVentas = *a.e->colaVentas;
    Pendientes &pendientes = *a.e->pendientes;
    const auto prod = a.e->bd->fila("SELECT l.producto_id FROM lotes l JOIN productos p ON p.id = l.producto_id WHERE "
                                    "CAST(l.cantidad AS REAL) >= 3 AND COALESCE(p.es_servicio, 0) = 0 AND "
                                    "l.fecha_vencimiento >= '2027' LIMIT 1").valor();
    ASSERT_TRUE(prod.has_value());
    const QString producto = prod->value("producto_id").toString();
    const auto caja = cajaLocal.abrirCajaLocal(1000, QString());
    ASSERT_TRUE(caja.ok()) << caja.error().toStdString();
    const QString clienteVenta = nuevoUuid();
    ASSERT_TRUE(colaVentas.encolarVenta(venta({item(producto, 2)}, caja.valor()), 2000, clienteVenta).ok());
    ASSERT_TRUE(esperar([&] { return a.e->contar("SELECT count(*) FROM ventas WHERE cliente_venta_id = ?", {clienteVenta}) == 1; },
                        30000));
    // The test waits until the sale queue's network lock is no longer busy before it reads ids and
    // queues more work.
    ASSERT_TRUE(esperar([&] { return !colaVentas.cerrojoRed().ocupado(); }));
    const QString ventaId =
        a.e->bd->fila("SELECT id FROM ventas WHERE cliente_venta_id = ?", {clienteVenta}).valor()->value("id").toString();
    const QString itemId =
        a.e->bd->fila("SELECT id FROM venta_items WHERE venta_id = ?", {ventaId}).valor()->value("id").toString();

    // A second sale, still queued when its method change is queued.
    const QString segunda = nuevoUuid();
    // This sale has no backend id yet, so the cambio_metodo record below names it only by
    // p_cliente_venta_id, with p_venta_id set to null.
    ASSERT_TRUE(colaVentas.encolarVenta(venta({item(producto, 1)}, caja.valor()), 1000, segunda).ok());
    const QString ahora = isoUtc(QDateTime::currentMSecsSinceEpoch());
    // The helper asserts each enqueue, passes the kind as both the first and third argument, and
    // streams the kind into any failure message.
    const auto registro = [&](const char *tipo, const QJsonObject &r) {
        ASSERT_TRUE(pendientes.encolarRegistro(tipo, r, tipo).ok()) << tipo;
    };
    registro("compra", {{"p_proveedor_id", QJsonValue()},
                        {"p_items", QJsonArray{QJsonObject{{"producto_id", producto}, {"cantidad", 2}, {"costo_unit", 100},
                                                           {"fecha_vencimiento", "2099-12-31"}, {"numero_lote", QJsonValue()}}}},
                        {"p_nota", QJsonValue()}, {"p_numero_factura", "F-1"}, {"p_total_factura", QJsonValue()},
                        {"p_id", nuevoUuid()}});
    registro("devolucion", {{"p_venta_id", ventaId}, {"p_items", QJsonArray{QJsonObject{{"venta_item_id", itemId}, {"cantidad", 1}}}},
                            {"p_motivo", "Vencido"}, {"p_metodo", "efectivo"}, {"p_caja_sesion_id", caja.valor()},
                            {"p_id", nuevoUuid()}, {"_total", 1000}});
    // ahora.left(7) keeps the year and month part of the ISO timestamp as the expense period.
    registro("gasto", {{"id", nuevoUuid()}, {"categoria", "Arriendo"}, {"descripcion", QJsonValue()}, {"monto", 5000},
                       {"periodo", ahora.left(7)}, {"pagado", false}});
    registro("ajuste", {{"p_producto_id", producto}, {"p_delta", 1}, {"p_motivo", "conteo"}, {"p_nota", QJsonValue()},
                        {"p_id", nuevoUuid()}});
    registro("notificacion", {{"id", nuevoUuid()}, {"created_at", ahora}, {"tipo", "caja"}, {"titulo", "Cierre"},
                              {"detalle", "Diferencia"}, {"href", "/auditoria"}, {"para", "jefe"}});
    registro("cambio_metodo", {{"p_venta_id", QJsonValue()}, {"p_cliente_venta_id", segunda}, {"p_metodo", "tarjeta"},
                               {"p_referencia", QJsonValue()}, {"p_id", nuevoUuid()}, {"p_de_metodo", "efectivo"}});
    const auto cliente = pendientes.crearCliente({{"nombre", "Rosa"}, {"rut", "1-9"}});
    ASSERT_TRUE(cliente.ok());
    ASSERT_TRUE(pendientes.crearProveedor({{"nombre", "Lácteos Sur"}}).ok());
    ASSERT_TRUE(pendientes.crearCategoria("Quesos").ok());
    ASSERT_TRUE(
        pendientes.guardarProducto({{"nombre", "Queso de cabra"}, {"precio_venta", 4500}, {"activo", true}}, 3).ok());
    ASSERT_TRUE(pendientes.registrarMovimientoCaja(caja.valor(), "salida", 300, "Hielo").ok());
    // A payment on a debt (made on the web: the backend refuses a payment above the balance).
    ASSERT_TRUE(terminar(a.e->cliente->upsert("cuenta_movimientos",
                                              {{"id", nuevoUuid()}, {"cliente_id", cliente.valor()}, {"tipo", "cargo"},
                                               {"monto", 500}},
                                              Resolucion::Ignorar))
                    .ok());
    // The payment of 500 equals the charge of 500 written straight to the backend above, so the
    // customer's balance ends at exactly zero.
    ASSERT_TRUE(pendientes.registrarAbono(cliente.valor(), 500, "efectivo", "", "Rosa", caja.valor()).ok());
    ASSERT_TRUE(pendientes.guardarCotizacion({{"cliente_nombre", "Rosa"}, {"items", QJsonArray{}}, {"total", 100},
                                         {"estado", "abierta"}, {"vence_at", ahora}}).ok());

    // Three rounds each wait for the lock, then upload sales, then upload pending records. A
    // record left unsent in one round gets another try in the next.
    for (int i = 0; i < 3; ++i) {
        esperar([&] { return !colaVentas.cerrojoRed().ocupado(); });
        terminar(colaVentas.subirVentas());
        terminar(pendientes.subirPendientes());
    }
    // Each record still unsent is reported as its own failure, with its kind and stored error, so
    // the test keeps running after the first one.
    const Filas quedan = a.e->bd->filas("SELECT tipo, error FROM pendientes WHERE subida = 0").valor();
    for (const QJsonObject &f : quedan)
        ADD_FAILURE() << f.value("tipo").toString().toStdString() << ": " << f.value("error").toString().toStdString();
    QSet<QString> tipos;
    const Filas subidos = a.e->bd->filas("SELECT DISTINCT tipo FROM pendientes WHERE subida = 1").valor();
    for (const QJsonObject &f : subidos)
        tipos.insert(f.value("tipo").toString());
    // There are 13 kinds: six queued through encolarRegistro plus seven from the crear, guardar
    // and registrar calls. Sales are not among them, since they live in ventas_pendientes, which
    // the next line checks.
    EXPECT_EQ(tipos.size(), 13);
    EXPECT_EQ(a.e->contar("SELECT count(*) FROM ventas_pendientes WHERE subida = 0"), 0);
}

// One session closed on two devices: the backend takes the first close and refuses the second
// ("ya está cerrada"), and the owner gets the notice of the close it kept under the session's
// id, each notice going up after its own close; the refused close's count is not lost: it
// comes in a notice of its own, naming the device.
TEST_F(IntegracionTest, TwoClosesOfOneSessionKeepBothCounts)
{
    // Device b signs in as "admin" of the same business, so it can see and close the session that
    // a opened.
    Equipo a(nube, nube.cuenta("Minimarket", "dueno"));
    Equipo b(nube, nube.cuenta("Minimarket", "admin"));
    ASSERT_EQ(terminar(a.sync->sincronizarTodo(Forzar::No)).estado, ResultadoPase::Estado::Hecho);
    const auto abierta = a.e->cajaLocal->abrirCajaLocal(1000, QString());
    ASSERT_TRUE(abierta.ok()) << abierta.error().toStdString();
    const QString sesion = abierta.valor();
    terminar(a.sync->sincronizarTodo(Forzar::No)); // the opening goes up
    // b runs a forced full pass and must then hold the session row, which supplies apertura_at and
    // the rest of the close data.
    ASSERT_EQ(terminar(b.sync->sincronizarTodo(Forzar::Si)).estado, ResultadoPase::Estado::Hecho);
    const auto enB = b.e->bd->fila("SELECT id, cajero_id, apertura_monto, apertura_at FROM caja_sesiones WHERE id = ?",
                                   {sesion}).valor();
    ASSERT_TRUE(enB.has_value()) << "the session did not reach the second device";

    // The close and its notice, saved together as the cash register saves them.
    const auto cerrar = [&](Equipo &eq, const QJsonObject &caja, double contado, const QString &titulo) {
        // The close and its notice share one transaction, so when either fails the lambda returns
        // a Fallo and the ASSERT fails. Both notices use the session's id as their own id.
        ASSERT_TRUE(eq.e->bd->transaccion([&]() -> Resultado<void> {
            if (auto r = eq.e->cajaLocal->cerrarCajaLocal(caja, contado, 1000, QJsonValue(), QString()); !r)
                return r;
            const auto n = eq.e->pendientes->encolarRegistro(
                "notificacion",
                {{"id", sesion}, {"created_at", isoUtc(QDateTime::currentMSecsSinceEpoch())}, {"tipo", "caja"},
                 {"titulo", titulo}, {"detalle", titulo}, {"href", "/auditoria"}, {"para", "jefe"}},
                titulo);
            return n ? Resultado<void>() : Fallo{n.error()};
        }));
    };
    // a's close uses b's copy of apertura_at and a null cajero_id, and counts 1000 against an
    // opening of 1000. b counts 900, which gives the -100 in its title.
    cerrar(a, {{"id", sesion}, {"cajero_id", QJsonValue()}, {"apertura_monto", 1000},
               {"apertura_at", enB->value("apertura_at")}},
           1000, "Cierre de caja: cuadró");
    // b passes its stored row, enB, as the session object.
    cerrar(b, *enB, 900, "Cierre con diferencia: Pesos $-100");
    // The second device goes up first, the first one after it.
    terminar(b.e->pendientes->subirPendientes());
    // esperar's result is ignored here, and sync passes follow on both devices whether or not the
    // lock freed.
    esperar([&] { return !a.e->colaVentas->cerrojoRed().ocupado(); });
    terminar(a.sync->sincronizarTodo(Forzar::No));
    terminar(b.sync->sincronizarTodo(Forzar::No));

    // The helper reads directly from the backend through a's client, not from either local
    // database.
    const auto leer = [&](Consulta c) { return terminar(a.e->cliente->leer(c)).datos.toArray(); };
    Consulta s(QStringLiteral("caja_sesiones"));
    s.eq(QStringLiteral("id"), sesion);
    const QJsonArray sesiones = leer(s);
    ASSERT_EQ(sesiones.size(), 1);
    EXPECT_EQ(sesiones.at(0).toObject().value("estado").toString(), "cerrada");
    Consulta n(QStringLiteral("notificaciones"));
    n.eq(QStringLiteral("id"), sesion);
    const QJsonArray avisos = leer(n);
    // Only one notice can carry the session's id, because both closes queued their notice under
    // that same id.
    ASSERT_EQ(avisos.size(), 1);
    // Whichever device's close the backend took, its notice is the one the owner reads.
    const double contado = leerNumero(sesiones.at(0).toObject().value("monto_contado"));
    EXPECT_EQ(avisos.at(0).toObject().value("titulo").toString(),
              contado == 1000 ? "Cierre de caja: cuadró" : "Cierre con diferencia: Pesos $-100");
    QStringList otros;
    for (const QJsonValue &v : leer(Consulta(QStringLiteral("notificaciones"))))
        if (v.toObject().value("titulo").toString().startsWith("Otro cierre de esta caja"))
            otros << v.toObject().value("titulo").toString() + " | " + v.toObject().value("detalle").toString();
    // Exactly one "Otro cierre de esta caja" notice must exist. On failure, every one found is
    // printed, title and detail joined by " | ".
    ASSERT_EQ(otros.size(), 1) << otros.join('\n').toStdString();
    // The title carries the losing close's count and the detail carries the winning one. Amounts
    // are written with a dot as the thousands separator, as in "$1.000".
    EXPECT_TRUE(otros.first().startsWith(contado == 1000 ? "Otro cierre de esta caja contó $900 en el equipo "
                                                         : "Otro cierre de esta caja contó $1.000 en el equipo "))
        << otros.first().toStdString();
    EXPECT_TRUE(otros.first().contains(contado == 1000 ? "que contó $1.000" : "que contó $900")) << otros.first().toStdString();
    // The second close was refused, and both devices have nothing left to send.
    const RespuestaNube otra = terminar(b.e->cliente->rpc("cerrar_caja", {{"p_sesion_id", sesion}, {"p_monto_contado", 1}}));
    // A direct cerrar_caja call with a count of 1 is refused as "ya está cerrada", which shows the
    // session was already closed before this call.
    EXPECT_TRUE(otra.error && otra.error->message.contains("ya está cerrada"));
    EXPECT_EQ(a.e->contar("SELECT count(*) FROM pendientes WHERE subida = 0"), 0);
    EXPECT_EQ(b.e->contar("SELECT count(*) FROM pendientes WHERE subida = 0"), 0);
}

// This test makes its own backend instead of using the fixture, because it needs a fixed port to
// restart on.
TEST(IntegracionFallas, SalesSurviveCutsStallsAndABackendRestartExactlyOnce)
{
    app();
    // Listening on port 0 makes the system pick a free port. The server closes at the end of the
    // block, leaving the port number for the backend and for its restart, so the device's URL
    // stays valid after the restart.
    quint16 puerto = 0;
    {
        QTcpServer libre;
        ASSERT_TRUE(libre.listen(QHostAddress::LocalHost, 0));
        puerto = libre.serverPort();
    }
    NubeProceso nube;
    // Equipo's third argument of 1500 sets the request limit, so the 3000 ms delays injected below
    // run past it.
    ASSERT_TRUE(nube.iniciar(puerto));
    // A short limit stands for the 45 s one, so that a stalled request runs past it quickly.
    Equipo a(nube, nube.cuenta("Minimarket", "dueno"), 1500);
    ASSERT_EQ(terminar(a.sync->sincronizarTodo(Forzar::No)).estado, ResultadoPase::Estado::Hecho);
    // The product with the greatest total stock over non-service, late-expiring lots is used, so
    // that every one-unit sale has stock.
    const auto prod = a.e->bd->fila("SELECT l.producto_id, sum(CAST(l.cantidad AS REAL)) AS s FROM lotes l JOIN productos "
                                    "p ON p.id = l.producto_id WHERE COALESCE(p.es_servicio, 0) = 0 AND "
                                    "l.fecha_vencimiento >= '2027' GROUP BY l.producto_id ORDER BY s DESC LIMIT 1").valor();
    ASSERT_TRUE(prod.has_value());
    // The sale count is the whole-unit stock capped at 30. For example, a sum of 12.5 gives int
    // 12, so 12 sales, and fewer than 10 fails the test.
    const int ventas = std::min(30, int(prod->value("s").toDouble()));
    ASSERT_GE(ventas, 10);
    const auto caja = a.e->cajaLocal->abrirCajaLocal(1000, QString());
    ASSERT_TRUE(caja.ok());
    QStringList ids;
    for (int i = 0; i < ventas; ++i) {
        // With 30 sales, connection cuts hit crear_venta at i = 1, 6, 11, 16, 21, 26, and 3000 ms
        // delays hit it at i = 3, 10, 17, 24. No index below 30 gets both.
        if (i % 5 == 1)
            nube.fallo({{"tipo", "corte"}, {"ruta", "/rest/v1/rpc/crear_venta"}});
        if (i % 7 == 3)
            nube.fallo({{"tipo", "demora"}, {"ms", 3000}, {"ruta", "/rest/v1/rpc/crear_venta"}});
        // At the midpoint (i = 15 of 30), the backend process is killed and started again on the
        // same port, before that sale is queued.
        if (i == ventas / 2) {
            nube.matar();
            ASSERT_TRUE(nube.iniciar(puerto));
        }
        const QString id = nuevoUuid();
        ASSERT_TRUE(a.e->colaVentas
                        ->encolarVenta(venta({item(prod->value("producto_id").toString(), 1)}, caja.valor()), 1000, id)
                        .ok());
        ids << id;
        // Each sale waits at most 5000 ms for the lock, and the result is ignored, so a stuck
        // upload does not stop the loop.
        esperar([&] { return !a.e->colaVentas->cerrojoRed().ocupado(); }, 5000);
    }
    // The test makes up to 10 upload rounds and stops early once no sale in ventas_pendientes
    // remains unsent.
    for (int ronda = 0; ronda < 10 && a.e->contar("SELECT count(*) FROM ventas_pendientes WHERE subida = 0") > 0; ++ronda) {
        esperar([&] { return !a.e->colaVentas->cerrojoRed().ocupado(); }, 5000);
        terminar(a.e->colaVentas->subirVentas());
    }
    EXPECT_EQ(a.e->contar("SELECT count(*) FROM ventas_pendientes WHERE subida = 0"), 0);
    // The predicate never holds, so this wait always lasts the full 3500 ms, longer than the 3000
    // ms injected delay.
    esperar([] { return false; }, 3500); // let a delayed request commit, if one still waits
    QHash<QString, int> enNube;
    // Ids are read back in batches of 80 with an "in" filter, counting rows per cliente_venta_id.
    // Every id must appear exactly once: 0 means the sale was lost, 2 means it was duplicated.
    for (qsizetype i = 0; i < ids.size(); i += 80) {
        Consulta c("ventas", "cliente_venta_id");
        c.en("cliente_venta_id", ids.mid(i, 80));
        const RespuestaNube r = terminar(a.e->cliente->leer(c));
        ASSERT_TRUE(r.ok()) << r.mensaje().toStdString();
        for (const QJsonValue &v : r.datos.toArray())
            ++enNube[v.toObject().value("cliente_venta_id").toString()];
    }
    EXPECT_EQ(enNube.size(), ids.size());
    for (const QString &id : ids)
        EXPECT_EQ(enNube.value(id), 1) << id.toStdString();
}

// The test treats this variable as the mark of the child run, and it also carries the data folder
// path.
static constexpr char kCarpetaRefresco[] = "MURENDAL_REFRESCO_CARPETA";

// Runs only inside the child process: one refresh, whose answer the backend drops; then the
// process stops dead, as a device whose power is cut, and waits to be killed.
TEST(RefrescoInterrumpido, Hijo)
{
    // In a normal run the variable is empty, so Hijo skips and does nothing.
    const QString carpeta = qEnvironmentVariable(kCarpetaRefresco);
    if (carpeta.isEmpty())
        GTEST_SKIP() << "solo como proceso hijo";
    TransporteQt transporte;
    Entorno e(transporte, carpeta, QUrl(qEnvironmentVariable("MURENDAL_REFRESCO_URL")),
              qEnvironmentVariable("MURENDAL_REFRESCO_CLAVE"));
    // The child prints exactly one of two lines, which the parent test reads from its stdout.
    const bool refrescado = terminar(e.cliente->refrescar());
    std::printf("%s\n", refrescado ? "refrescado" : "sin respuesta");
    std::fflush(stdout);
    // No event loop from here on: not even the retry it scheduled runs.
    std::this_thread::sleep_for(std::chrono::minutes(2));
}

// Parent side: it signs in, arms cuts on the token route, runs Hijo as a child process, kills it,
// and then starts a fresh Entorno on the same folder.
TEST(RefrescoInterrumpido, ADeviceKilledDuringARefreshComesBackSignedIn)
{
    app();
    NubeProceso nube;
    // A grace much longer than the backend's ten seconds: the restart below is not a race
    // against the clock of a busy machine. The grace itself is the stand-in's own test.
    ASSERT_TRUE(nube.iniciar(0, {"--gracia-refresco", "600"}));
    const Cuenta cuenta = nube.cuenta("Minimarket", "cajero");
    QTemporaryDir dir;
    QString viejo;
    {
        TransporteQt transporte;
        Entorno e(transporte, dir.path(), nube.url, nube.clave);
        e.entrar(cuenta.email, cuenta.clave);
        viejo = e.cliente->sesion()->refreshToken;
    }
    // The backend rotates the token and the answer never arrives (nor that of the network
    // library's own resend of the request on the cut connection).
    nube.fallo({{"tipo", "corte"}, {"ruta", "/auth/v1/token"}, {"veces", 10}});
    // The child is this same test binary, run with a filter that selects only
    // RefrescoInterrumpido.Hijo. The child gets the folder, URL and key through its environment.
    QProcess hijo;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(kCarpetaRefresco, dir.path());
    entorno.insert("MURENDAL_REFRESCO_URL", nube.url.toString());
    entorno.insert("MURENDAL_REFRESCO_CLAVE", nube.clave);
    hijo.setProcessEnvironment(entorno);
    hijo.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RefrescoInterrumpido.Hijo"});
    ASSERT_TRUE(hijo.waitForStarted());
    QByteArray salida;
    // Output is gathered until a result line arrives or the child stops. The next line then
    // requires "sin respuesta", meaning the refresh answer was dropped.
    ASSERT_TRUE(esperar([&] {
        salida += hijo.readAllStandardOutput();
        return salida.contains("sin respuesta\n") || salida.contains("refrescado\n")
               || hijo.state() == QProcess::NotRunning;
    }, 30000));
    ASSERT_TRUE(salida.contains("sin respuesta")) << salida.constData();
    hijo.kill();
    hijo.waitForFinished();
    // sanar is called after the kill, so the restarted device's token request can go through.
    nube.sanar();

    // Started again, the device still holds the spent token, and asks with it at once.
    TransporteQt transporte;
    Entorno e(transporte, dir.path(), nube.url, nube.clave);
    // The clock is set to real time, since validity is judged against the session's timestamps.
    e.reloj.ahoraMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // The stored refresh token is still the one from before the interrupted refresh.
    ASSERT_EQ(e.cliente->sesion()->refreshToken, viejo);
    QSignalSpy eventos(e.cliente.get(), &ClienteNube::sesionCambiada);
    ASSERT_TRUE(esperar([&] { return eventos.count() > 0; }, 30000));
    EXPECT_EQ(eventos.first().first().toString(), "TOKEN_REFRESHED");
    ASSERT_TRUE(e.cliente->sesion().has_value());
    EXPECT_NE(e.cliente->sesion()->refreshToken, viejo);
    // After recovery, no marker of an in-progress refresh is left in the store.
    EXPECT_FALSE(e.almacen->leer(kClaveRefrescoEnCurso).has_value());
    // The session goes on: reads answer, and its token still rotates.
    EXPECT_TRUE(terminar(e.cliente->leer(Consulta("productos", "id"))).ok());
    EXPECT_TRUE(terminar(e.cliente->refrescar()));
    EXPECT_FALSE(e.cliente->sesionVencida());
}
