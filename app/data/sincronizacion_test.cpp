/*
 * Drives Sincronizacion against a NubeFalsa backend through an Entorno that builds the local
 * database, store, client, identity, configuration and both upload queues; a test signs in with
 * entrar() before it expects a pass to reach the backend. SyncTest keeps one environment and one
 * Sincronizacion per test, while table tests that need a clean backend per case build their own.
 * Passes are run to their result with terminar(), and effects that come later (queue uploads,
 * realtime notices, cadence passes) are awaited with esperar() on a condition. The cases cover
 * full and light passes, paging, offline work surviving downloads, the 30-day window, the pass
 * lock, the realtime channel, the cadence, and how the status follows from the last contact and
 * from what waits to go up.
 */
#include "entorno_prueba.h"
#include "sincronizacion.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

// One product with a hundred units on the backend: enough to charge a sale.
static void quesoEnNube(NubeFalsa &nube)
{
    // The product id "p" is the one the status tests charge with venta({item("p", 1)}), so each of
    // their sales has a known product and lot behind it on the backend.
    nube.agregarFila("productos", {{"id", "p"}, {"nombre", "Queso"}, {"activo", 1}, {"negocio_id", "n1"}});
    nube.agregarFila("lotes", {{"id", "l"}, {"producto_id", "p"}, {"cantidad", "100"},
                               {"fecha_vencimiento", "2099-12-31"}, {"negocio_id", "n1"}});
}

// NubeFalsa is held by value and outlives every rebuild: crear() may run again (the realtime test
// points it at a local socket server), and each new Entorno reads the same backend rows and users.
struct SyncTest : ::testing::Test {
    NubeFalsa nube;
    std::unique_ptr<Entorno> e;
    // Declared after e, so it is destroyed first; it holds references into the Entorno's objects
    // and must not outlive them.
    std::unique_ptr<Sincronizacion> sync;
    void crear(const QUrl &base = QUrl("http://127.0.0.1:1"))
    {
        e = std::make_unique<Entorno>(nube, QString(), base);
        sync = std::make_unique<Sincronizacion>(*e->bd, *e->almacen, *e->cliente, *e->identidad, *e->config,
                                                *e->colaVentas, *e->pendientes, e->reloj);
    }
    void SetUp() override
    {
        // Two users in two businesses; entrar() lands as u1 of n1, as the checks on "u1" and "n1"
        // below show, and beto is used where the business changes.
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        nube.agregarUsuario("beto@x.cl", "otra", "u2", "n2");
        crear();
    }
    void productosEnNube(int n, const QString &negocio = "n1")
    {
        // Ids are zero-padded to five digits so text order follows creation order, which paging by
        // order=id.asc relies on: product 3 of n1 is "n1-p00003" and sorts before "n1-p00010".
        for (int i = 0; i < n; ++i)
            nube.agregarFila("productos", {{"id", QString("%1-p%2").arg(negocio).arg(i, 5, 10, QChar('0'))},
                                           {"nombre", QString("P%1").arg(i)},
                                           {"negocio_id", negocio},
                                           {"columna_nueva", "x"}});
    }
    // Runs one sincronizarTodo to its end; Forzar::No lets the pass choose full or light by
    // itself.
    ResultadoPase pase(Forzar f = Forzar::No) { return terminar(sync->sincronizarTodo(f)); }
};

TEST_F(SyncTest, FirstPassIsFullThenLight)
{
    // Before entrar() there is no session, so the pass ends SinSesion.
    EXPECT_EQ(pase().estado, ResultadoPase::Estado::SinSesion);
    e->entrar();
    productosEnNube(3);
    nube.agregarFila("lotes", {{"id", "l1"}, {"producto_id", "n1-p00000"}, {"cantidad", "5"}, {"negocio_id", "n1"}});
    // The first pass with a session is full: it brings the catalogue, writes the schema mark and
    // the last sync time (the environment's clock, e->ahora), and records the active business and
    // its configuration.
    const ResultadoPase r = pase();
    EXPECT_EQ(r.estado, ResultadoPase::Estado::Hecho) << r.motivo.toStdString();
    EXPECT_EQ(e->contar("SELECT count(*) FROM productos"), 3);
    EXPECT_EQ(e->almacen->leer(kClaveEsquemaCatalogo).value_or(""), "5");
    EXPECT_EQ(sync->leerUltimaSync(), e->ahora);
    EXPECT_EQ(e->almacen->leer(kClaveNegocioActivo).value_or(""), "n1");
    EXPECT_EQ(e->config->leerConfig().value("nombre").toString(), "Negocio n1");

    nube.limpiarPeticiones();
    // One second on, the same call makes a light pass, since the last full one is recent.
    e->ahora += 1000;
    EXPECT_EQ(pase().estado, ResultadoPase::Estado::Hecho);
    for (const PeticionHttp &p : nube.peticiones())
        EXPECT_FALSE(p.url.path().endsWith("/productos")) << "a light pass reads no catalogue";
    // Six hours later the pass is full again.
    e->ahora += 21600000;
    nube.limpiarPeticiones();
    EXPECT_EQ(pase().estado, ResultadoPase::Estado::Hecho);
    bool leyoProductos = false;
    for (const PeticionHttp &p : nube.peticiones())
        leyoProductos |= p.url.path().endsWith("/productos");
    EXPECT_TRUE(leyoProductos);
}

TEST_F(SyncTest, ZeroProductsAndFailedTablesLeaveTheirTextAndMarkNothing)
{
    e->entrar();
    // A backend with no products for the business still ends the pass Hecho, but leaves the user a
    // readable reason and writes no schema mark.
    EXPECT_EQ(pase().estado, ResultadoPase::Estado::Hecho);
    EXPECT_EQ(sync->errorSync(), "La web devolvió 0 productos para este negocio. Revisa que entraste con la cuenta "
                                 "correcta y que tiene productos.");
    EXPECT_FALSE(e->almacen->leer(kClaveEsquemaCatalogo).has_value());

    productosEnNube(2);
    // Removing the last sync mark first lets the check below tell that this failed pass wrote
    // none, instead of finding the earlier one.
    ASSERT_TRUE(e->almacen->borrar(kClaveUltimaSync));
    // The products read gets no answer while the other tables answer normally.
    nube.armar(Falla(1, Falla::Tipo::SinRespuesta, 0, false, "/rest/v1/productos"));
    const ResultadoPase r = pase(Forzar::Si);
    EXPECT_EQ(r.estado, ResultadoPase::Estado::Fallido);
    EXPECT_TRUE(sync->errorSync().startsWith("No se pudo bajar productos: ")) << sync->errorSync().toStdString();
    EXPECT_FALSE(sync->leerUltimaSync().has_value()) << "a failed download is not reported as current";
    EXPECT_FALSE(e->almacen->leer(kClaveEsquemaCatalogo).has_value());
    // The other tables were still tried.
    bool leyoCotizaciones = false;
    for (const PeticionHttp &p : nube.peticiones())
        leyoCotizaciones |= p.url.path().endsWith("/cotizaciones");
    EXPECT_TRUE(leyoCotizaciones);
}

TEST_F(SyncTest, PagesAreStableAndAFailedPageKeepsTheTable)
{
    e->entrar();
    struct Caso {
        const char *nombre;
        int filas;
    } casos[] = {{"none", 0}, {"one short page", 499}, {"exactly one page", 500}, {"three pages", 1001}};
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        // A fresh backend and environment per case, so rows of one case never count in the next.
        NubeFalsa otra;
        otra.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        for (int i = 0; i < c.filas; ++i)
            otra.agregarFila("clientes", {{"id", QString("c%1").arg(i, 5, 10, QChar('0'))}, {"negocio_id", "n1"}});
        Entorno en(otra);
        en.entrar();
        Sincronizacion s(*en.bd, *en.almacen, *en.cliente, *en.identidad, *en.config, *en.colaVentas, *en.pendientes,
                         en.reloj);
        const Resultado<int> r = terminar(s.bajarTabla("clientes"));
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.valor(), c.filas);
        EXPECT_EQ(en.contar("SELECT count(*) FROM clientes"), c.filas);
        // Every page is requested ordered by id, so rows can't shift between pages while they are
        // read.
        for (const PeticionHttp &p : otra.peticiones())
            if (p.url.path().endsWith("/clientes")) {
                EXPECT_TRUE(p.url.query().contains("order=id.asc"));
            }
        // With the table already holding 1001 rows, a read that fails partway leaves all of them:
        // a partial read does not replace the local table.
        if (c.filas == 1001) {
            otra.armar(Falla(2, Falla::Tipo::Status, 500, false, "/rest/v1/clientes"));
            EXPECT_FALSE(terminar(s.bajarTabla("clientes")).ok());
            EXPECT_EQ(en.contar("SELECT count(*) FROM clientes"), 1001);
        }
    }
}

TEST_F(SyncTest, WhatWasMadeOfflineSurvivesAForcedFullDownload)
{
    // The business is stored before any session so the product is saved the way offline work is,
    // with no session yet.
    ASSERT_TRUE(e->almacen->guardar(kClaveNegocioActivo, "n1"));
    const auto id = e->pendientes->guardarProducto({{"nombre", "Pan nuevo"}, {"precio_venta", 900}}, 0);
    ASSERT_TRUE(id.ok());
    e->entrar();
    productosEnNube(2);
    // Its upload fails on the way: the download must not wipe it.
    nube.armar(Falla(1, Falla::Tipo::Status, 503, true, "/rest/v1/productos"));
    nube.armar(Falla(1, Falla::Tipo::Status, 503, true, "/rest/v1/rpc/"));
    ResultadoPase r = pase(Forzar::Si);
    nube.desarmar();
    // The unsent product survives the replacement.
    EXPECT_EQ(e->contar("SELECT count(*) FROM productos WHERE id = ?", {id.valor()}), 1);
    // With the backend answering again, the next forced pass uploads it; it stays, and no record
    // waits unsent.
    r = pase(Forzar::Si);
    EXPECT_EQ(r.estado, ResultadoPase::Estado::Hecho) << r.motivo.toStdString();
    EXPECT_EQ(e->contar("SELECT count(*) FROM productos WHERE id = ?", {id.valor()}), 1);
    EXPECT_EQ(e->contar("SELECT count(*) FROM pendientes WHERE subida = 0"), 0);
}

// The download keeps whole local days: from the local midnight 30 days back, the start of
// the reports' window, so the oldest day of a report is never partial.
TEST_F(SyncTest, TheThirtyDayWindowStartsAtALocalMidnight)
{
    e->entrar();
    // Boundary check: v1 sits exactly at the window's start and is kept, v2 one millisecond
    // earlier is left out.
    const qint64 desde = inicioVentana30Dias(e->ahora);
    nube.agregarFila("ventas", {{"id", "v1"}, {"negocio_id", "n1"}, {"created_at", isoUtc(desde)}});
    nube.agregarFila("ventas", {{"id", "v2"}, {"negocio_id", "n1"}, {"created_at", isoUtc(desde - 1)}});
    ASSERT_GT(e->ahora - desde, 30 * 86400000LL); // more than 30 × 24 h: the first day is whole
    ASSERT_TRUE(terminar(sync->bajarVentas30Dias()).ok());
    EXPECT_EQ(e->contar("SELECT count(*) FROM ventas WHERE id = 'v1'"), 1);
    EXPECT_EQ(e->contar("SELECT count(*) FROM ventas WHERE id = 'v2'"), 0);
}

TEST_F(SyncTest, TheThirtyDayWindowIsAllOrNothing)
{
    e->entrar();
    // Each sale gets one line and one payment, so the counts of the three tables move together.
    const auto venta = [&](const QString &id, int dias) {
        nube.agregarFila("ventas", {{"id", id}, {"negocio_id", "n1"}, {"created_at", isoUtc(e->ahora - dias * 86400000LL)}});
        nube.agregarFila("venta_items", {{"id", id + "-i"}, {"venta_id", id}, {"cantidad", 0.25}});
        nube.agregarFila("pagos", {{"id", id + "-p"}, {"venta_id", id}, {"metodo", "efectivo"}});
    };
    // 1 and 29 days back fall inside the window, 31 days back outside it: two sales are stored.
    venta("v1", 1);
    venta("v2", 29);
    venta("v3", 31);
    ASSERT_TRUE(terminar(sync->bajarVentas30Dias()).ok());
    EXPECT_EQ(e->contar("SELECT count(*) FROM ventas"), 2);
    EXPECT_EQ(e->contar("SELECT count(*) FROM venta_items"), 2);
    // A fractional quantity (0.25) comes through as a number, not rounded.
    EXPECT_DOUBLE_EQ(e->bd->fila("SELECT cantidad FROM venta_items LIMIT 1").valor()->value("cantidad").toDouble(), 0.25);

    // A new sale v4 is on the backend but the payments read fails: the whole download is
    // discarded, so the counts stay at two sales and two payments, not three.
    venta("v4", 2);
    nube.armar(Falla(1, Falla::Tipo::SinRespuesta, 0, false, "/rest/v1/pagos"));
    EXPECT_FALSE(terminar(sync->bajarVentas30Dias()).ok());
    EXPECT_EQ(e->contar("SELECT count(*) FROM ventas"), 2);
    EXPECT_EQ(e->contar("SELECT count(*) FROM pagos"), 2);
}

TEST_F(SyncTest, AnotherBusinessWipesTheCopyButKeepsTheQueues)
{
    e->entrar();
    productosEnNube(1);
    EXPECT_EQ(pase().estado, ResultadoPase::Estado::Hecho);
    // A record is queued under n1 and marked unsent, so it still waits when the user changes
    // business.
    ASSERT_TRUE(e->pendientes->encolarRegistro("gasto", {{"id", "g"}}, "g").ok());
    ASSERT_TRUE(e->bd->ejecutar("UPDATE pendientes SET subida = 0"));
    terminar(e->cliente->salir());

    Entorno &en = *e;
    // beto signs in to n2 on the same device and files.
    ASSERT_TRUE(terminar(en.cliente->entrarConClave("beto@x.cl", "otra")).ok());
    productosEnNube(2, "n2");
    EXPECT_EQ(pase().estado, ResultadoPase::Estado::Hecho);
    // The n1 copy is wiped and replaced by n2's products, yet the n1 record still waits in its
    // queue.
    EXPECT_EQ(e->contar("SELECT count(*) FROM productos WHERE negocio_id = 'n1'"), 0);
    EXPECT_EQ(e->contar("SELECT count(*) FROM productos WHERE negocio_id = 'n2'"), 2);
    EXPECT_EQ(e->contar("SELECT count(*) FROM pendientes WHERE negocio_id = 'n1'"), 1);
    EXPECT_EQ(e->almacen->leer(kClaveNegocioActivo).value_or(""), "n2");
}

TEST_F(SyncTest, OnePassAtATimeAndAForcedPassWaits)
{
    e->entrar();
    productosEnNube(1);
    // The categorias read hangs, so the first pass stalls inside its download while it holds the
    // lock.
    nube.armar(Falla(1, Falla::Tipo::Colgada, 0, false, "/rest/v1/categorias"));
    Tarea<ResultadoPase> primera = sync->sincronizarTodo(Forzar::No);
    // The first pass is inside its download, holding the lock, when the others come.
    ASSERT_TRUE(esperar([&] { return nube.colgadas() == 1; }));
    ASSERT_TRUE(sync->ocupado());
    // A light pass and a lots refresh do not wait: they answer Ocupado at once.
    EXPECT_EQ(terminar(sync->refrescoLigero()).estado, ResultadoPase::Estado::Ocupado);
    EXPECT_EQ(terminar(sync->refrescarLotes()).estado, ResultadoPase::Estado::Ocupado);
    // A forced pass waits for the lock instead of answering Ocupado; one turn of the event loop is
    // not enough for it to finish.
    Tarea<ResultadoPase> forzada = sync->sincronizarTodo(Forzar::Si);
    QCoreApplication::processEvents();
    EXPECT_FALSE(forzada.lista());
    // Nothing else runs meanwhile: only the first pass's end lets the forced one go on.
    EXPECT_EQ(nube.colgadas(), 1);
    nube.soltarColgadas(); // the stalled request ends at its limit
    ASSERT_TRUE(esperar([&] { return primera.lista() && forzada.lista(); }));
    // Once the first pass released the lock, the forced one runs to completion and leaves the lock
    // free.
    EXPECT_EQ(forzada.resultado().estado, ResultadoPase::Estado::Hecho) << forzada.resultado().motivo.toStdString();
    EXPECT_FALSE(sync->ocupado());
}

TEST_F(SyncTest, DownloadedLotsLoseTheUnsentSalesAgain)
{
    e->entrar();
    productosEnNube(1);
    nube.agregarFila("lotes", {{"id", "l1"}, {"producto_id", "n1-p00000"}, {"cantidad", "10"},
                               {"fecha_vencimiento", "2099-12-31"}, {"negocio_id", "n1"}});
    EXPECT_EQ(pase().estado, ResultadoPase::Estado::Hecho);
    // The sale's upload fails with 503, so it stays queued and unsent.
    nube.armar(Falla(1, Falla::Tipo::Status, 503, true, "crear_venta"));
    // 2.5 units from the lot of 10 that the pass above brought.
    ASSERT_TRUE(e->colaVentas->encolarVenta(venta({item("n1-p00000", 2.5)}), 2500, "cv").ok());
    // Waits until the queue's network lock is free, that is, until the failed upload attempt is
    // over.
    ASSERT_TRUE(esperar([&] { return !e->colaVentas->cerrojoRed().ocupado(); }));
    ASSERT_TRUE(terminar(sync->bajarTabla("lotes")).ok());
    // The downloaded 10 minus the unsent 2.5 gives 7.5 locally.
    EXPECT_EQ(e->cantidadLote("l1"), "7.5");
    nube.desarmar();
    // The upload now goes through with one sale accepted.
    EXPECT_EQ(terminar(e->colaVentas->subirVentas()), 1);
    ASSERT_TRUE(terminar(sync->bajarTabla("lotes")).ok());
    EXPECT_EQ(e->cantidadLote("l1"), "7.5"); // now the backend's own quantity
}

// The light pass and the lots refresh run all day: when the backend holds what the device
// already has they write nothing, so nothing downstream (live queries, the stock the sale
// screen keeps) runs again; when one lot changed, that lot is the one row written.
TEST_F(SyncTest, PassesThatBringNothingNewWriteNothing)
{
    e->entrar();
    productosEnNube(2);
    for (int i = 0; i < 3; ++i)
        nube.agregarFila("lotes", {{"id", QString("l%1").arg(i)}, {"producto_id", "n1-p00000"}, {"cantidad", "10"},
                                   {"fecha_vencimiento", "2099-12-31"}, {"costo_unit", 990},
                                   {"created_at", "2026-06-01T10:00:00+00:00"}, {"negocio_id", "n1"}});
    // The rows carry varied shapes (a timestamp with a fraction of a second, nested JSON arrays
    // and objects, a fractional quantity), and reading them again must still count as unchanged.
    nube.agregarFila("caja_sesiones", {{"id", "c1"}, {"estado", "abierta"}, {"apertura_monto", 10000},
                                       {"apertura_at", "2026-06-15 08:00:00.5+00"}, {"negocio_id", "n1"}});
    nube.agregarFila("caja_movimientos", {{"id", "m1"}, {"caja_sesion_id", "c1"}, {"tipo", "entrada"}, {"monto", 500},
                                          {"negocio_id", "n1"}});
    nube.agregarFila("cotizaciones", {{"id", "q1"}, {"numero", 7}, {"items", QJsonArray{QJsonObject{{"n", 1}}}},
                                      {"estado", "abierta"}, {"negocio_id", "n1"}});
    const QString hace = isoUtc(e->ahora - 60000);
    nube.agregarFila("ventas", {{"id", "v1"}, {"folio", 3}, {"total", 1990}, {"estado", "completada"},
                                {"created_at", hace}, {"negocio_id", "n1"}, {"pago_detalle", QJsonObject{{"x", 1}}}});
    nube.agregarFila("venta_items", {{"id", "i1"}, {"venta_id", "v1"}, {"producto_id", "n1-p00000"}, {"cantidad", 0.25},
                                     {"precio_unit", 1990}});
    nube.agregarFila("pagos", {{"id", "g1"}, {"venta_id", "v1"}, {"metodo", "efectivo"}, {"monto", 1990}});
    ASSERT_EQ(pase().estado, ResultadoPase::Estado::Hecho);
    ASSERT_EQ(e->contar("SELECT count(*) FROM ventas"), 1);

    QList<QSet<QString>> tablas;
    QList<CambiosFilas> filas;
    // Every table notice and row notice of the local database is recorded from here on.
    QObject::connect(e->bd.get(), &BdLocal::tablasCambiadas, e->bd.get(), [&](const QSet<QString> &t) { tablas << t; });
    QObject::connect(e->bd.get(), &BdLocal::filasCambiadas, e->bd.get(), [&](const CambiosFilas &c) { filas << c; });
    e->ahora += 5000;
    const ResultadoPase ligero = terminar(sync->refrescoLigero());
    ASSERT_EQ(ligero.estado, ResultadoPase::Estado::Hecho) << ligero.motivo.toStdString();
    ASSERT_EQ(terminar(sync->refrescarLotes()).estado, ResultadoPase::Estado::Hecho);
    ASSERT_EQ(pase().estado, ResultadoPase::Estado::Hecho);
    // Neither the light pass, the lots refresh nor a normal pass notified any table.
    EXPECT_TRUE(tablas.isEmpty()) << QStringList(tablas.value(0).values()).join(',').toStdString();

    // Same id l1, now with 4 units: the backend keeps three lots, one of them changed.
    nube.agregarFila("lotes", {{"id", "l1"}, {"producto_id", "n1-p00000"}, {"cantidad", "4"},
                               {"fecha_vencimiento", "2099-12-31"}, {"costo_unit", 990},
                               {"created_at", "2026-06-01T10:00:00+00:00"}, {"negocio_id", "n1"}});
    ASSERT_EQ(terminar(sync->refrescarLotes()).estado, ResultadoPase::Estado::Hecho);
    ASSERT_EQ(tablas.size(), 1);
    EXPECT_EQ(tablas.first(), QSet<QString>{"lotes"});
    const CambiosFilas cambios = filas.first();
    ASSERT_TRUE(cambios.contains("lotes"));
    // The notice names rows rather than the whole table, and only l1 among them.
    EXPECT_FALSE(cambios["lotes"].todas);
    EXPECT_EQ(cambios["lotes"].filas.size(), 1);
    EXPECT_EQ(e->cantidadLote("l1"), "4");
    EXPECT_EQ(e->cantidadLote("l2"), "10");

    // A lot the backend no longer has leaves the device.
    tablas.clear();
    // The next refresh drops l2 locally with a single table notice, leaving two lots.
    nube.quitarFila("lotes", "l2");
    ASSERT_EQ(terminar(sync->refrescarLotes()).estado, ResultadoPase::Estado::Hecho);
    EXPECT_EQ(tablas.size(), 1);
    EXPECT_EQ(e->contar("SELECT count(*) FROM lotes"), 2);
}

// A minimal realtime service: accepts the socket, records the join, sends what the test says.
struct ServidorVivo : QObject {
    QWebSocketServer servidor{"vivo", QWebSocketServer::NonSecureMode};
    QWebSocket *cliente = nullptr;
    QList<QJsonObject> recibidos;
    ServidorVivo()
    {
        // Listens on any free local port; the test reads it back from serverPort().
        servidor.listen(QHostAddress::LocalHost, 0);
        connect(&servidor, &QWebSocketServer::newConnection, this, [this] {
            // Keeps only the latest connection, parented to this object so it goes with it.
            cliente = servidor.nextPendingConnection();
            cliente->setParent(this);
            connect(cliente, &QWebSocket::textMessageReceived, this,
                    [this](const QString &t) { recibidos.append(QJsonDocument::fromJson(t.toUtf8()).object()); });
        });
    }
    // Sends one change notice for a table on the pos-vivo topic as a postgres_changes event; an
    // empty registro sends no record field at all.
    void cambio(const QString &tabla, const QString &tipo, const QJsonObject &registro)
    {
        QJsonObject datos{{"schema", "public"}, {"table", tabla}, {"type", tipo}};
        if (!registro.isEmpty())
            datos.insert("record", registro);
        const QJsonObject msg{{"topic", "realtime:pos-vivo"},
                              {"event", "postgres_changes"},
                              {"payload", QJsonObject{{"data", datos}}},
                              {"ref", QJsonValue()}};
        cliente->sendTextMessage(QString::fromUtf8(QJsonDocument(msg).toJson(QJsonDocument::Compact)));
    }
};

TEST_F(SyncTest, RealtimeStoresTheBusinessSalesAndDropsForeignRows)
{
    ServidorVivo vivo;
    // The environment is rebuilt with its base URL on this server, where the channel will connect.
    crear(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(vivo.servidor.serverPort())));
    e->entrar();
    productosEnNube(1);
    EXPECT_EQ(pase().estado, ResultadoPase::Estado::Hecho);
    QSignalSpy cambios(sync.get(), &Sincronizacion::cambioVivo);
    terminar(sync->suscribirVivo());
    ASSERT_TRUE(esperar([&] { return !vivo.recibidos.isEmpty(); }));
    const QJsonObject union_ = vivo.recibidos.first();
    // The first message is the join: four postgres_changes listeners, the first filtered to
    // business n1, and the session's access token.
    EXPECT_EQ(union_.value("event").toString(), "phx_join");
    const QJsonArray listeners =
        union_.value("payload").toObject().value("config").toObject().value("postgres_changes").toArray();
    ASSERT_EQ(listeners.size(), 4);
    EXPECT_EQ(listeners.at(0).toObject().value("filter").toString(), "negocio_id=eq.n1");
    EXPECT_EQ(union_.value("payload").toObject().value("access_token").toString(), e->cliente->sesion()->accessToken);

    // The sale is on the backend with its line and payment; the notice below carries only its id
    // and business, yet its line arrives locally, so handling an insert reads the rest from the
    // backend.
    nube.agregarFila("ventas", {{"id", "vx"}, {"negocio_id", "n1"}, {"created_at", isoUtc(e->ahora)}});
    nube.agregarFila("venta_items", {{"id", "vx-i"}, {"venta_id", "vx"}});
    nube.agregarFila("pagos", {{"id", "vx-p"}, {"venta_id", "vx"}});
    // The notice for business n2 is dropped; the delete below carries no record.
    vivo.cambio("ventas", "INSERT", {{"id", "otra"}, {"negocio_id", "n2"}});
    vivo.cambio("ventas", "INSERT", {{"id", "vx"}, {"negocio_id", "n1"}});
    vivo.cambio("caja_movimientos", "DELETE", {});
    ASSERT_TRUE(esperar([&] { return cambios.count() >= 2; }));
    EXPECT_EQ(e->contar("SELECT count(*) FROM ventas WHERE id = 'vx'"), 1);
    EXPECT_EQ(e->contar("SELECT count(*) FROM venta_items WHERE venta_id = 'vx'"), 1);
    EXPECT_EQ(e->contar("SELECT count(*) FROM ventas WHERE id = 'otra'"), 0);

    // A renewed token reaches the channel; a closed channel is joined again on the next call.
    ASSERT_TRUE(terminar(e->cliente->refrescar()));
    ASSERT_TRUE(esperar([&] {
        return std::any_of(vivo.recibidos.begin(), vivo.recibidos.end(),
                           [](const QJsonObject &m) { return m.value("event").toString() == "access_token"; });
    }));
    // Once the server closes the socket the channel counts as inactive, and the next suscribirVivo
    // sends a fresh join.
    vivo.cliente->close();
    ASSERT_TRUE(esperar([&] { return !sync->vivoActivo(); }));
    const qsizetype antes = vivo.recibidos.size();
    terminar(sync->suscribirVivo());
    ASSERT_TRUE(esperar([&] {
        return vivo.recibidos.size() > antes && vivo.recibidos.last().value("event").toString() == "phx_join";
    }));
}

TEST_F(SyncTest, TheCadenceRunsAPassAtOnceAndStopsOnRequest)
{
    e->entrar();
    productosEnNube(1);
    QSignalSpy pases(sync.get(), &Sincronizacion::paseTerminado);
    // Starting the cadence runs a sincronizarTodo at once, reported through paseTerminado with its
    // result as JSON.
    sync->iniciarCadencia();
    EXPECT_TRUE(sync->cadenciaActiva());
    ASSERT_TRUE(esperar([&] { return pases.count() >= 1; }));
    EXPECT_EQ(pases.at(0).at(0).toString(), "sincronizarTodo");
    EXPECT_EQ(pases.at(0).at(1).toJsonObject().value("estado").toString(), "hecho");
    // Stopping also leaves the realtime channel.
    sync->detenerCadencia();
    EXPECT_FALSE(sync->cadenciaActiva());
    EXPECT_FALSE(sync->vivoActivo());
}

TEST(EstadoConexionTest, TheLastPassDecidesWhatTheStatusSays)
{
    using T = EstadoConexion::Tipo;
    using E = ResultadoPase::Estado;
    const EstadoConexion alDia{T::AlDia, {}};
    const EstadoConexion caido{T::SinConexion, kTextoSinConexion};
    // Each case feeds estadoTrasPase a previous status, a pass result and whether the session
    // expired. Ocupado keeps the previous status; a failure carrying the no-connection text
    // becomes SinConexion with that text alone, whatever step prefix it had; any other failure is
    // Falla with its own text; SinSesion becomes SesionVencida only when the session ended on its
    // own.
    struct Caso {
        const char *nombre;
        EstadoConexion antes;
        ResultadoPase pase;
        bool vencida;
        T tipo;
        QString motivo;
    } casos[] = {
        {"a pass that went through", caido, {E::Hecho, {}}, false, T::AlDia, {}},
        {"another pass was running", caido, {E::Ocupado, {}}, false, T::SinConexion, kTextoSinConexion},
        {"no answer while downloading", alDia, {E::Fallido, QString("No se pudo bajar lotes: ") + kTextoSinConexion},
         false, T::SinConexion, kTextoSinConexion},
        {"no answer at the identity check", alDia, {E::Fallido, kTextoSinConexion}, false, T::SinConexion,
         kTextoSinConexion},
        {"the backend answered an error", alDia, {E::Fallido, "El usuario no tiene negocio"}, false, T::Falla,
         "El usuario no tiene negocio"},
        {"no session, none ever ended", alDia, {E::SinSesion, {}}, false, T::SinSesion,
         "No hay sesión iniciada. Entra con tu correo y contraseña (con internet) para subir lo guardado."},
        {"the session ended on its own", alDia, {E::SinSesion, {}}, true, T::SesionVencida,
         "Tu sesión terminó. Entra de nuevo con tu correo y contraseña (con internet) para subir lo guardado."},
    };
    for (const Caso &c : casos) {
        const EstadoConexion e = estadoTrasPase(c.antes, c.pase, c.vencida);
        EXPECT_EQ(e.tipo, c.tipo) << c.nombre;
        EXPECT_EQ(e.motivo, c.motivo) << c.nombre;
    }
}

// What waits is named by what it is: one kind by its name, several as "registros".
TEST(EsperaSubidaTest, TheReasonNamesWhatWaits)
{
    // Fields go in order rechazados, ventasRetenidas, cajas, rechazadosPorTipo. One kind is named
    // by its own noun, with the participle agreeing (ventas rechazadas, abonos rechazados);
    // several kinds, or boxes alongside, make the total "registros", and the participle turns
    // masculine unless every kind is feminine. An empty EsperaSubida gives an empty reason.
    struct Caso {
        const char *nombre;
        EsperaSubida espera;
        const char *motivo;
    } casos[] = {
        {"two refused sales and one held", {2, 1, 0, {{"venta", 2}}},
         "Hay 3 ventas sin poder subir: 2 rechazadas por la nube y 1 que espera que suba su caja. Mira abajo cómo "
         "corregirlo."},
        {"one held sale", {0, 1, 0, {}}, "Hay 1 venta sin poder subir: espera que suba su caja. Mira abajo cómo corregirlo."},
        {"a refused return", {1, 0, 0, {{"devolucion", 1}}},
         "Hay 1 devolución sin poder subir: rechazada por la nube. Mira abajo cómo corregirlo."},
        {"two refused credit payments", {2, 0, 0, {{"abono", 2}}},
         "Hay 2 abonos sin poder subir: rechazados por la nube. Mira abajo cómo corregirlo."},
        {"a return and a sale, both feminine", {2, 0, 0, {{"devolucion", 1}, {"venta", 1}}},
         "Hay 2 registros sin poder subir: 1 devolución y 1 venta rechazadas por la nube. Mira abajo cómo corregirlo."},
        {"a refused cash movement and a close", {1, 0, 1, {{"movimiento", 1}}},
         "Hay 2 registros sin poder subir: 1 movimiento de caja rechazado por la nube y 1 apertura o cierre de caja. "
         "Mira abajo cómo corregirlo."},
        {"nothing", {}, ""},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(c.espera.motivo(), QString::fromUtf8(c.motivo)) << c.nombre;
}

TEST_F(SyncTest, AnUnreachableBackendShowsUntilAPassGoesThrough)
{
    e->entrar();
    productosEnNube(1);
    ASSERT_EQ(pase().estado, ResultadoPase::Estado::Hecho);
    EXPECT_EQ(sync->conexion().tipo, EstadoConexion::Tipo::AlDia);
    // The backend goes away: the next light pass says so, in Spanish, whatever step failed.
    nube.armar(Falla(1, Falla::Tipo::SinRespuesta, 0, true));
    ResultadoPase r = terminar(sync->refrescoLigero());
    EXPECT_EQ(r.estado, ResultadoPase::Estado::Fallido);
    EXPECT_EQ(sync->conexion().tipo, EstadoConexion::Tipo::SinConexion);
    // A light pass failing at any step turns the contact into SinConexion, and estadoJson carries
    // both the key and the reason.
    EXPECT_EQ(sync->estadoJson().value("motivo").toString(), "No se pudo conectar con el servidor");
    EXPECT_EQ(sync->estadoJson().value("estado").toString(), "sinConexion");
    EXPECT_FALSE(r.motivo.contains("refused", Qt::CaseInsensitive));
    // A forced pass says the same.
    r = pase(Forzar::Si);
    EXPECT_EQ(r.estado, ResultadoPase::Estado::Fallido) << r.motivo.toStdString();
    EXPECT_EQ(sync->conexion().tipo, EstadoConexion::Tipo::SinConexion);
    // Its download failure is no reason for "0 productos" on a device that has them.
    EXPECT_FALSE(sync->errorSync().isEmpty());
    EXPECT_TRUE(sync->estadoJson().value("errorSync").isNull());
    // Back again: one light pass and it is al día.
    nube.desarmar();
    r = terminar(sync->refrescoLigero());
    EXPECT_EQ(r.estado, ResultadoPase::Estado::Hecho) << r.motivo.toStdString();
    EXPECT_EQ(sync->conexion().tipo, EstadoConexion::Tipo::AlDia);
    EXPECT_TRUE(sync->estadoJson().value("motivo").isNull());
}

TEST_F(SyncTest, UploadsThatStopShortAreNeverAlDia)
{
    e->entrar();
    productosEnNube(1);
    ASSERT_EQ(pase().estado, ResultadoPase::Estado::Hecho);
    // Downloads work, uploads of records don't.
    nube.armar(Falla(1, Falla::Tipo::Status, 503, true, "/rest/v1/clientes"));
    ASSERT_TRUE(e->pendientes->crearCliente({{"nombre", "Sin subir"}}));
    const ResultadoPase r = terminar(sync->refrescoLigero());
    EXPECT_EQ(r.estado, ResultadoPase::Estado::Fallido);
    // The reason names the upload step and the server's status code.
    EXPECT_EQ(r.motivo, "No se pudo subir lo pendiente: El servidor no respondió bien (error 503)");
    // The backend answered, with an error, so this is Falla rather than SinConexion; the record
    // stays unsent.
    EXPECT_EQ(sync->conexion().tipo, EstadoConexion::Tipo::Falla);
    EXPECT_EQ(e->contar("SELECT count(*) FROM pendientes WHERE subida = 0"), 1);
    nube.desarmar();
    EXPECT_EQ(terminar(sync->refrescoLigero()).estado, ResultadoPase::Estado::Hecho);
    EXPECT_EQ(e->contar("SELECT count(*) FROM pendientes WHERE subida = 0"), 0);
}

TEST_F(SyncTest, AnEndedSessionIsToldAndKeepsItsUserUntilTheNextSignIn)
{
    e->entrar();
    productosEnNube(1);
    ASSERT_EQ(pase().estado, ResultadoPase::Estado::Hecho);
    QSignalSpy cambios(sync.get(), &Sincronizacion::estadoCambiado);
    // The backend stops taking the tokens: the refresh is refused and the session ends.
    nube.revocarRefrescos();
    nube.caducarAccesos();
    e->ahora += 2 * 3600 * 1000;
    EXPECT_FALSE(terminar(e->cliente->refrescar()));
    EXPECT_FALSE(e->cliente->sesion().has_value());
    EXPECT_TRUE(e->cliente->sesionVencida());
    // The device still knows its user u1, so the status is SesionVencida rather than SinSesion,
    // and it is announced without any pass.
    EXPECT_EQ(e->cliente->usuarioDelEquipo(), "u1");
    EXPECT_EQ(sync->conexion().tipo, EstadoConexion::Tipo::SesionVencida);
    EXPECT_GE(cambios.count(), 1);
    // A sale made meanwhile waits; passes keep saying why.
    e->producto("p", "Corte de pelo", "n1", true);
    ASSERT_TRUE(e->colaVentas->encolarVenta(venta({item("p", 1)}), 1000, "cv-vencida"));
    EXPECT_EQ(pase().estado, ResultadoPase::Estado::SinSesion);
    EXPECT_EQ(sync->conexion().tipo, EstadoConexion::Tipo::SesionVencida);
    // A new store reading the same files (a restart) still knows.
    Sincronizacion otra(*e->bd, *e->almacen, *e->cliente, *e->identidad, *e->config, *e->colaVentas, *e->pendientes,
                        e->reloj);
    EXPECT_EQ(otra.conexion().tipo, EstadoConexion::Tipo::SesionVencida);
    // Signing in again as the same business uploads it.
    e->entrar();
    EXPECT_EQ(sync->conexion().tipo, EstadoConexion::Tipo::Pendiente);
    EXPECT_EQ(pase().estado, ResultadoPase::Estado::Hecho);
    EXPECT_EQ(sync->conexion().tipo, EstadoConexion::Tipo::AlDia);
    EXPECT_EQ(nube.llamadas("crear_venta").size(), 1);
    // Signing out hands the device back: no user, no "vencida".
    terminar(e->cliente->salir());
    EXPECT_FALSE(e->cliente->sesionVencida());
    EXPECT_TRUE(e->cliente->usuarioDelEquipo().isEmpty());
    EXPECT_EQ(sync->conexion().tipo, EstadoConexion::Tipo::SinSesion);
}

// A sale is stored with all its lines and payments or not at all: a failed chunk keeps its whole
// page out (and the mark where it was), and the next pass brings it whole.
TEST_F(SyncTest, AFailedChunkOfNewSalesKeepsItsPageForTheNextPass)
{
    e->entrar();
    ASSERT_EQ(pase().estado, ResultadoPase::Estado::Hecho);
    // The pass leaves a light-download mark, which must read the same after the failed run below.
    const auto marca = sync->ventasLeidasHasta();
    ASSERT_TRUE(marca);
    for (int i = 0; i < 100; ++i) {
        const QString id = QString("v%1").arg(i, 3, 10, QChar('0'));
        // 100 sales a minute back, one millisecond apart, each with one line and one payment.
        nube.agregarFila("ventas", {{"id", id}, {"negocio_id", "n1"}, {"created_at", isoUtc(e->ahora - 60000 - i)}});
        nube.agregarFila("venta_items", {{"id", id + "-i"}, {"venta_id", id}, {"cantidad", 1}});
        nube.agregarFila("pagos", {{"id", id + "-p"}, {"venta_id", id}, {"metodo", "efectivo"}});
    }
    // 100 sales: two chunks of ids; the second chunk's lines fail.
    nube.armar(Falla(2, Falla::Tipo::SinRespuesta, 0, false, "/rest/v1/venta_items"));
    EXPECT_FALSE(terminar(sync->bajarVentasNuevas()).ok());
    // Nothing of the page was stored, neither sales nor payments, and the mark did not move.
    EXPECT_EQ(e->contar("SELECT count(*) FROM ventas"), 0);
    EXPECT_EQ(e->contar("SELECT count(*) FROM pagos"), 0);
    EXPECT_EQ(sync->ventasLeidasHasta(), marca);
    // The next run brings all 100 whole.
    ASSERT_TRUE(terminar(sync->bajarVentasNuevas()).ok());
    EXPECT_EQ(e->contar("SELECT count(*) FROM ventas"), 100);
    EXPECT_EQ(e->contar("SELECT count(*) FROM venta_items"), 100);
    EXPECT_EQ(e->contar("SELECT count(*) FROM pagos"), 100);
}

// The light download against what the backend received while the device did not look: many
// sales (more than a page), one uploaded late whose time of sale is well before this device's
// newest, both, and a backend that stamps many changes with one instant. After one light pass
// the device holds every sale the backend holds, each with its lines and payments, and its mark
// is the backend's newest change.
TEST(DescargaLigera, EveryChangedSaleComesWhateverItsTimeOfSale)
{
    struct Caso {
        const char *nombre;
        int seguidas;  // sales made on another device after this one's last read
        int atrasadas; // sales uploaded late, timed ten minutes before this device's newest
        bool mismoInstante; // the backend's clock stands still: every change at one instant
    };
    const Caso casos[] = {
        {"600 since the newest local", 600, 0, false},
        {"one late upload timed back", 0, 1, false},
        {"both", 600, 3, false},
        {"1,100 changes at one instant", 1100, 1, true},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        NubeFalsa nube;
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        // The backend stamps each change one millisecond after the last one or, when
        // mismoInstante, all at one instant that never moves.
        qint64 relojNube = QDateTime::currentMSecsSinceEpoch();
        nube.relojNube = [&] { return c.mismoInstante ? relojNube : ++relojNube; };
        Entorno e(nube);
        Sincronizacion sync(*e.bd, *e.almacen, *e.cliente, *e.identidad, *e.config, *e.colaVentas, *e.pendientes, e.reloj);
        e.entrar();
        int n = 0;
        const auto vender = [&](qint64 cuando) {
            const QString id = QStringLiteral("v%1").arg(++n);
            nube.agregarFila("ventas", {{"id", id}, {"negocio_id", "n1"}, {"caja_sesion_id", "s1"}, {"total", 1000},
                                        {"estado", "completada"}, {"created_at", isoUtc(cuando)}});
            nube.agregarFila("venta_items", {{"id", id + "-i"}, {"venta_id", id}, {"cantidad", 1}, {"subtotal", 1000}});
            nube.agregarFila("pagos", {{"id", id + "-p"}, {"venta_id", id}, {"metodo", "efectivo"}, {"monto", 1000}});
        };
        // The device's own shift so far, read whole.
        for (int i = 0; i < 5; ++i)
            vender(e.ahora - 60000 + i * 1000);
        // A full pass reads the first five sales and sets the mark.
        ASSERT_EQ(terminar(sync.sincronizarTodo(Forzar::No)).estado, ResultadoPase::Estado::Hecho);
        ASSERT_EQ(e.contar("SELECT count(*) FROM ventas"), 5);
        // Then the device looks away for a while; the others sell.
        relojNube += 600000;
        e.ahora += 600000;
        for (int i = 0; i < c.seguidas; ++i)
            vender(e.ahora - 300000 + i * 100);
        for (int i = 0; i < c.atrasadas; ++i)
            vender(e.ahora - 600000 - 600000 + i); // ten minutes before the newest sale here
        e.ahora += 5000;
        const ResultadoPase r = terminar(sync.refrescoLigero());
        ASSERT_EQ(r.estado, ResultadoPase::Estado::Hecho) << r.motivo.toStdString();
        // Every sale the backend holds is here, each with its line and payment, and each payment
        // counted once: 1000 × n.
        EXPECT_EQ(e.contar("SELECT count(*) FROM ventas"), n);
        EXPECT_EQ(e.contar("SELECT count(*) FROM ventas v WHERE EXISTS (SELECT 1 FROM venta_items i WHERE i.venta_id = "
                           "v.id) AND EXISTS (SELECT 1 FROM pagos p WHERE p.venta_id = v.id)"),
                  n);
        EXPECT_EQ(e.contar("SELECT sum(CAST(monto AS REAL)) FROM pagos"), 1000 * n);
        // The mark is the backend's newest change stamp, not the device's clock.
        EXPECT_EQ(sync.ventasLeidasHasta(), nube.filas("ventas").last().value("actualizada_at").toString());
        // A pass with nothing new reads one page and writes nothing.
        QList<QSet<QString>> escritas;
        QObject::connect(e.bd.get(), &BdLocal::tablasCambiadas, e.bd.get(), [&](const QSet<QString> &t) { escritas << t; });
        // A second light pass with nothing new reads no lines or payments and writes no sales.
        nube.limpiarPeticiones();
        ASSERT_EQ(terminar(sync.refrescoLigero()).estado, ResultadoPase::Estado::Hecho);
        int lecturasVentas = 0;
        for (const PeticionHttp &p : nube.peticiones())
            lecturasVentas += p.url.path().endsWith("/venta_items") || p.url.path().endsWith("/pagos");
        EXPECT_EQ(lecturasVentas, 0) << "the lines of sales already here are not read again";
        for (const QSet<QString> &t : escritas)
            EXPECT_FALSE(t.contains("ventas"));
    }
}

TEST_F(SyncTest, TheCadenceLivesWhileAPageThatStartedItIsOpen)
{
    e->entrar();
    productosEnNube(1);
    QSignalSpy pases(sync.get(), &Sincronizacion::paseTerminado);
    // Page 1 starts the cadence and its pass runs at once.
    sync->iniciarCadenciaPara(1);
    ASSERT_TRUE(esperar([&] { return pases.count() >= 1; }));
    // A reloaded page starts it again and gets its own pass at mount.
    sync->iniciarCadenciaPara(2);
    ASSERT_TRUE(esperar([&] { return pases.count() >= 2; }));
    EXPECT_EQ(pases.at(1).at(0).toString(), "sincronizarTodo");
    sync->detenerCadenciaPara(1); // the old page's connection closes
    EXPECT_TRUE(sync->cadenciaActiva());
    sync->detenerCadenciaPara(7); // never started it
    EXPECT_TRUE(sync->cadenciaActiva());
    // Only when the last page that started it stops does the cadence end.
    sync->detenerCadenciaPara(2);
    EXPECT_FALSE(sync->cadenciaActiva());
}

TEST_F(SyncTest, TheSyncingFlagCoversTheWholePass)
{
    e->entrar();
    productosEnNube(1);
    // Each status announcement records the sincronizando flag as estadoJson shows it then.
    QList<bool> vistos;
    QObject::connect(sync.get(), &Sincronizacion::estadoCambiado, sync.get(),
                     [&] { vistos << sync->estadoJson().value("sincronizando").toBool(); });
    ASSERT_EQ(pase().estado, ResultadoPase::Estado::Hecho);
    ASSERT_FALSE(vistos.isEmpty());
    // The first announcement of a full pass already says sincronizando, the last no longer does.
    EXPECT_TRUE(vistos.first());
    EXPECT_FALSE(vistos.last());
    // A light pass is not "Sincronizando…".
    vistos.clear();
    ASSERT_EQ(terminar(sync->refrescoLigero()).estado, ResultadoPase::Estado::Hecho);
    EXPECT_FALSE(vistos.contains(true));
}

// The status after a pass, from what the sync really leaves behind: a row the backend
// refused waits out its back-off, a sale waits on a cash box whose opening was refused, a
// close waits on a refused refund, an upload is cut; and the lots-only pass, which uploads
// nothing, never turns any of them green.
TEST(EstadoTrasPaseTest, TheStatusCountsWhatWaitsNotHowThePassEnded)
{
    using T = EstadoConexion::Tipo;
    // Each case prepares what waits after a full pass, then runs a light pass and checks
    // estadoJson: its status key, reason, whether the backend answered, and how many can't go up.
    struct Caso {
        const char *nombre;
        std::function<void(NubeFalsa &, Entorno &)> preparar;
        T tipo;
        QString motivo; // empty: none
        bool conectado;
        int sinSubir;
    };
    // Queues one sale of product "p" under a fresh id, tied to a local cash box when caja is
    // given.
    const auto vender = [](Entorno &e, const QString &caja = {}) {
        ASSERT_TRUE(e.colaVentas->encolarVenta(venta({item("p", 1)}, caja), 1000, nuevoUuid()).ok());
    };
    const Caso casos[] = {
        {"nothing waiting", [&](NubeFalsa &, Entorno &e) { vender(e); }, T::AlDia, {}, true, 0},
        {"a sale refused and waiting out its back-off",
         [&](NubeFalsa &nube, Entorno &e) {
             // A 400 refusal: the backend answered, so conectado holds, and the sale waits out its
             // back-off counted in sinSubir.
             nube.rechazarRpc("crear_venta", 400, "La caja de la venta está cerrada");
             vender(e);
         },
         T::SinSubir, "Hay 1 venta sin poder subir: rechazada por la nube. Mira abajo cómo corregirlo.", true, 1},
        {"a record refused and a sale refused",
         [&](NubeFalsa &nube, Entorno &e) {
             nube.rechazarRpc("crear_venta", 400, "La caja de la venta no existe");
             // The ajuste record is refused too, so two kinds wait and the reason speaks of
             // "registros".
             nube.rechazarRpc("ajustar_stock", 400, "Producto desconocido");
             vender(e);
             ASSERT_TRUE(e.pendientes->encolarRegistro("ajuste", {{"p_producto_id", "p"}, {"p_delta", 1}}, "Ajuste").ok());
         },
         T::SinSubir,
         "Hay 2 registros sin poder subir: 1 ajuste de stock y 1 venta rechazados por la nube. Mira abajo cómo "
         "corregirlo.",
         true, 2},
        {"a sale held on a cash box the backend refused to open",
         [&](NubeFalsa &nube, Entorno &e) {
             // An open box already on the backend gets the local opening refused; the sale charged
             // in that box is held behind it.
             nube.agregarFila("caja_sesiones", {{"id", "otra"}, {"estado", "abierta"}, {"negocio_id", "n1"}});
             const auto caja = e.cajaLocal->abrirCajaLocal(1000, "u1");
             ASSERT_TRUE(caja.ok());
             vender(e, caja.valor());
         },
         T::SinSubir,
         "Hay 2 registros sin poder subir: 1 venta que espera que suba su caja y 1 apertura o cierre de caja. Mira "
         "abajo cómo corregirlo.",
         true, 2},
        {"a close that waits on a refused refund",
         [&](NubeFalsa &nube, Entorno &e) {
             nube.rechazarRpc("crear_devolucion", 400, "La venta no existe");
             const auto caja = e.cajaLocal->abrirCajaLocal(1000, "u1");
             ASSERT_TRUE(caja.ok());
             // Waits until the box opening went up, so what is left waiting is the refund and the
             // close behind it.
             ASSERT_TRUE(esperar([&] { return e.contar("SELECT apertura_subida FROM cajas_locales") == 1; }));
             ASSERT_TRUE(e.pendientes
                             ->encolarRegistro("devolucion",
                                               {{"p_venta_id", "v"}, {"p_metodo", "efectivo"},
                                                {"p_caja_sesion_id", caja.valor()}, {"p_id", "d1"}},
                                               "Devolución")
                             .ok());
             const QJsonObject fila = *e.bd->fila("SELECT * FROM cajas_locales").valor();
             // The close can't go up while the refund in its box is refused.
             ASSERT_TRUE(e.cajaLocal->cerrarCajaLocal(fila, 1000, 1000, QJsonValue(), QString()).ok());
         },
         T::SinSubir,
         "Hay 2 registros sin poder subir: 1 devolución rechazada por la nube y 1 apertura o cierre de caja. Mira "
         "abajo cómo corregirlo.",
         true, 2},
        {"a transient cut of the sale upload",
         [&](NubeFalsa &nube, Entorno &e) {
             // A 503 cuts the upload: a passing failure, not a refusal, so nothing counts in
             // sinSubir.
             nube.armar(Falla(1, Falla::Tipo::Status, 503, true, "/rest/v1/rpc/crear_venta"));
             vender(e);
         },
         T::Falla, "No se pudo subir lo pendiente: El servidor no respondió bien (error 503)", false, 0},
        {"no answer to a cash box's opening",
         [&](NubeFalsa &nube, Entorno &e) {
             // The box opening gets no answer: SinConexion, with one item counted in sinSubir.
             nube.armar(Falla(1, Falla::Tipo::SinRespuesta, 0, true, "/rest/v1/caja_sesiones"));
             const auto caja = e.cajaLocal->abrirCajaLocal(1000, "u1");
             ASSERT_TRUE(caja.ok());
             vender(e, caja.valor());
         },
         T::SinConexion, kTextoSinConexion, false, 1},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each case gets a fresh backend holding the product of quesoEnNube, then a first full
        // pass.
        NubeFalsa nube;
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        quesoEnNube(nube);
        Entorno e(nube);
        Sincronizacion sync(*e.bd, *e.almacen, *e.cliente, *e.identidad, *e.config, *e.colaVentas, *e.pendientes,
                            e.reloj);
        e.entrar();
        ASSERT_EQ(terminar(sync.sincronizarTodo(Forzar::No)).estado, ResultadoPase::Estado::Hecho);
        c.preparar(nube, e);
        // The charge's own upload attempt must be over before the light pass, so the pass sees
        // what that attempt left.
        ASSERT_TRUE(esperar([&] { return !e.colaVentas->cerrojoRed().ocupado(); }));
        terminar(sync.refrescoLigero());
        // The count may settle only after later events, so it is polled instead of read once.
        ASSERT_TRUE(esperar([&] { return sync.espera().total() == c.sinSubir; })) << sync.espera().total();
        const auto revisar = [&](const char *despues) {
            SCOPED_TRACE(despues);
            const QJsonObject estado = sync.estadoJson();
            EXPECT_EQ(estado.value("estado").toString(), (EstadoConexion{c.tipo, {}}.clave()));
            EXPECT_EQ(estado.value("motivo").toString(), c.motivo);
            EXPECT_EQ(estado.value("conectado").toBool(), c.conectado);
            EXPECT_EQ(estado.value("sinSubir").toInt(), c.sinSubir);
        };
        revisar("after the light pass");
        // The lots pass goes through and uploads nothing: the status stays as it was.
        ASSERT_EQ(terminar(sync.refrescarLotes()).estado, ResultadoPase::Estado::Hecho);
        revisar("after a lots-only pass");
    }
}

// The status and the unsent count agree at every reading: right after a charge (before the
// event loop turns), at every commit and every announcement, for the whole of an upload whose
// answer the backend holds back, after that answer is lost, and after a refusal. "Al día" comes
// only once nothing of this device is unsent.
TEST_F(SyncTest, TheStatusIsNeverAlDiaWhileSomethingOfThisDeviceIsUnsent)
{
    e->entrar();
    quesoEnNube(nube);
    ASSERT_EQ(pase().estado, ResultadoPase::Estado::Hecho);
    ASSERT_EQ(sync->estadoJson().value("estado").toString(), "alDia");
    // Unsent rows of both queues, read straight from the database.
    const auto porSubir = [&] {
        return e->contar("SELECT count(*) FROM ventas_pendientes WHERE subida = 0") +
               e->contar("SELECT count(*) FROM pendientes WHERE subida = 0");
    };
    int lecturas = 0, conPendientes = 0;
    // At every reading where anything is unsent the status must not be alDia; readings are counted
    // to prove they happened.
    const auto revisar = [&](const char *cuando) {
        const QString estado = sync->estadoJson().value("estado").toString();
        ++lecturas;
        if (porSubir() > 0) {
            ++conPendientes;
            EXPECT_NE(estado, "alDia") << cuando;
        }
        return estado;
    };
    // Reads at each status announcement and at each commit of the local database.
    QObject::connect(sync.get(), &Sincronizacion::estadoCambiado, sync.get(), [&] { revisar("announced"); });
    QObject::connect(e->bd.get(), &BdLocal::tablasCambiadas, e->bd.get(), [&] { revisar("at a commit"); });

    // The backend stores the sale and holds its answer.
    nube.armar(Falla(1, Falla::Tipo::CommitColgada, 0, false, "/rest/v1/rpc/crear_venta"));
    ASSERT_TRUE(e->colaVentas->encolarVenta(venta({item("p", 1)}), 1000, nuevoUuid()).ok());
    // Before the event loop even turns, the charged sale makes the status subiendo.
    EXPECT_EQ(revisar("right after the charge"), "subiendo");
    ASSERT_TRUE(esperar([&] { return nube.colgadas() == 1; }));
    EXPECT_EQ(revisar("while the backend holds its answer"), "subiendo");
    // The answer is lost: the sale stays unsent here, though the backend has it.
    nube.soltarColgadas();
    ASSERT_TRUE(esperar([&] { return !e->colaVentas->cerrojoRed().ocupado(); }));
    // Still subiendo: a lost answer is no refusal.
    EXPECT_EQ(revisar("after the answer was lost"), "subiendo");
    e->ahora += 5000;
    // Five seconds on, a light pass uploads it, both queues empty out and the status is alDia.
    ASSERT_EQ(terminar(sync->refrescoLigero()).estado, ResultadoPase::Estado::Hecho);
    EXPECT_EQ(porSubir(), 0);
    EXPECT_EQ(revisar("once it went up"), "alDia");

    // A refused sale: never green from its charge on.
    nube.rechazarRpc("crear_venta", 400, "La caja de la venta no existe");
    ASSERT_TRUE(e->colaVentas->encolarVenta(venta({item("p", 1)}), 1000, nuevoUuid()).ok());
    EXPECT_EQ(revisar("right after the charge"), "subiendo");
    // Once the refusal is recorded the status turns from subiendo to sinSubir.
    ASSERT_TRUE(esperar([&] { return e->contar("SELECT count(*) FROM ventas_pendientes WHERE error IS NOT NULL") == 1; }));
    EXPECT_EQ(revisar("refused"), "sinSubir");
    ASSERT_TRUE(esperar([&] { return !e->colaVentas->cerrojoRed().ocupado(); }));
    // More than five readings happened with something unsent and at least one without, so the
    // checks above ran both ways.
    EXPECT_GT(conPendientes, 5);
    EXPECT_GT(lecturas, conPendientes);
}

// The status answers from what waits now: a sale refused by the backend counts from the commit
// that recorded the refusal, before the event loop turns, and the pages are told once it does,
// also when the status was asked in between.
TEST_F(SyncTest, TheStatusCountsARefusalFromTheCommitThatRecordedIt)
{
    e->entrar();
    quesoEnNube(nube);
    ASSERT_EQ(pase().estado, ResultadoPase::Estado::Hecho);
    ASSERT_EQ(sync->estadoJson().value("estado").toString(), "alDia");
    nube.rechazarRpc("crear_venta", 400, "La caja de la venta está cerrada");
    QSignalSpy anuncios(sync.get(), &Sincronizacion::estadoCambiado);
    const auto id = e->colaVentas->encolarVenta(venta({item("p", 1)}), 1000, nuevoUuid());
    ASSERT_TRUE(id.ok());
    // The refusal as the upload loop records it, with no turn of the event loop since the save.
    ASSERT_TRUE(e->bd->ejecutar("UPDATE ventas_pendientes SET error = ?, intentos = 1, proximo_intento = NULL WHERE id = ?",
                                {"La caja de la venta está cerrada", id.valor()}));
    // estadoJson reads what waits again after that commit, so it already says sinSubir with one
    // item, though no announcement went out yet.
    const QJsonObject ahora = sync->estadoJson();
    EXPECT_EQ(ahora.value("estado").toString(), "sinSubir");
    EXPECT_EQ(ahora.value("sinSubir").toInt(), 1);
    EXPECT_EQ(anuncios.count(), 0);
    // The announcement comes once the event loop turns, and the count it reports stays at one.
    ASSERT_TRUE(esperar([&] { return anuncios.count() > 0 && !e->colaVentas->cerrojoRed().ocupado(); }));
    EXPECT_EQ(sync->estadoJson().value("sinSubir").toInt(), 1);
}
