/*
 * Tests of the data layer's composition root, driven through the bridge the pages use. A fixture
 * builds ServiciosDatos over a temporary profile folder with a fake backend as its HTTP transport,
 * opens one page connection and keeps every message the bridge emits, so a test sends commands as
 * JSON and reads answers and events back from those bytes. ServiciosTest covers which commands
 * exist, live queries, the session, sync status, unsent counts, the outbox writers and the
 * cadence. ArchivosTest seeds a database holding an unsent sale, then damages files to check what
 * opening reports and which commands still answer. Writers are reached through the service
 * accessors because they are no bridge commands.
 */
#include "cola_ventas.h"
#include "consultas_vivas.h"
#include "entorno_prueba.h"
#include "identidad.h"
#include "nube_falsa.h"
#include "pendientes.h"
#include "sincronizacion.h"
#include "prueba_qt.h"
#include "servicios_datos.h"

#include "puente/contrato.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

// Members are destroyed in reverse order, so servicios goes first while the bridge it holds by
// reference and the fake transport it points to still exist.
struct ServiciosTest : ::testing::Test {
    QTemporaryDir dir;
    NubeFalsa nube;
    Puente puente;
    std::unique_ptr<ServiciosDatos> servicios;
    // Every raw message the bridge emits on any connection, in arrival order; both pedir and
    // eventos read from it.
    QList<QByteArray> salidas;
    int conexion = 0;
    // Request ids start at 1 and rise with each pedir call, so each answer can be matched to its
    // request.
    int id = 1;

    void SetUp() override
    {
        app();
        // The fake backend knows one user with this password; the tests below expect user id u1
        // and put that user's data under business n1.
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        // The cast makes the call pick the constructor that takes a transport, so the fake answers
        // instead of the network.
        servicios = std::make_unique<ServiciosDatos>(
            puente, AjustesDatos{dir.path(), QUrl("http://127.0.0.1:1"), "clave-publica"}, static_cast<TransporteHttp *>(&nube));
        // A fresh folder must open cleanly; otherwise every command would answer with the opening
        // error instead of doing its work.
        ASSERT_TRUE(servicios->errorApertura().isEmpty());
        // Connected before the page connection opens, so no output sent to it is missed.
        QObject::connect(&puente, &Puente::salida, &puente, [this](int, const QByteArray &m) { salidas.append(m); });
        // The one page connection the tests talk on; closing it is what ends its subscriptions and
        // its cadence in the tests below.
        conexion = puente.abrirConexion("main");
    }
    // Sends a command and waits for its answer.
    QJsonObject pedir(const QString &cmd, const QJsonObject &args = {})
    {
        // Uses the current id and then bumps it.
        return pedirPorPuente(puente, conexion, id++, salidas, cmd, args);
    }
    // Parses every output so far and keeps the "datos" object of each message whose "evento"
    // matches, oldest first; command answers carry no "evento" and are skipped.
    QList<QJsonObject> eventos(const QString &nombre)
    {
        QList<QJsonObject> lista;
        for (const QByteArray &s : salidas) {
            const QJsonObject o = QJsonDocument::fromJson(s).object();
            if (o.value("evento").toString() == nombre)
                lista.append(o.value("datos").toObject());
        }
        return lista;
    }
};

// That every command of the contract is registered, and nothing else, is checked against the
// core the program builds (ContratoNucleo in host/src/lib/contrato_nucleo_test.cpp).
// The writers are the services' C++ calls, never commands a page could send around their doors:
// neither registered nor in the contract a page is typed from.
TEST_F(ServiciosTest, TheDataLayersWritersAreNoCommands)
{
    // Each writer must be absent from the bridge and from the contract, and sending it must fail.
    const char *escritores[] = {"encolarVenta", "encolarRegistro", "crearCliente", "crearProveedor", "crearCategoria",
                                "guardarProducto", "registrarMovimientoCaja", "registrarAbono", "guardarCotizacion",
                                "abrirCajaLocal", "cerrarCajaLocal", "guardarConfig", "fijarTasas"};
    for (const char *n : escritores) {
        // Tags any failure in this iteration with the writer's name.
        SCOPED_TRACE(n);
        EXPECT_FALSE(puente.tiene(n));
        EXPECT_EQ(contrato::contrato().comando(n), nullptr);
        // An unknown command still gets an answer, with ok false, so pedir does not wait forever.
        EXPECT_FALSE(pedir(n).value("ok").toBool());
    }
}

TEST_F(ServiciosTest, LiveQueriesFollowWritesAndDieWithTheirPage)
{
    // A subscription answers at once with its id and the current rows, which are empty in a fresh
    // folder.
    const QJsonObject sub = pedir("suscribir", {{"consulta", "clientesActivos"}, {"params", QJsonObject()}});
    ASSERT_TRUE(sub.value("ok").toBool()) << sub.value("error").toString().toStdString();
    const QString subId = sub.value("valor").toObject().value("sub").toString();
    EXPECT_TRUE(sub.value("valor").toObject().value("filas").toArray().isEmpty());
    // Only named queries can be subscribed to; raw SQL is refused.
    EXPECT_FALSE(pedir("suscribir", {{"consulta", "DELETE FROM clientes"}}).value("ok").toBool());

    // Setting the active business through the store also emits an "almacen" event carrying the
    // key.
    ASSERT_TRUE(pedir("almacenGuardar", {{"clave", "murendal-local:negocio-activo"}, {"valor", "n1"}}).value("ok").toBool());
    EXPECT_EQ(eventos("almacen").last().value("clave").toString(), "murendal-local:negocio-activo");
    // Written through the service's C++ writer; the change reaches the page only as a push from
    // the live query.
    const auto creado = servicios->pendientes()->crearCliente({{"nombre", "Pan"}});
    ASSERT_TRUE(creado) << creado.error().toStdString();
    // Pushes are asynchronous, so the test polls until one arrives.
    ASSERT_TRUE(esperar([&] { return !eventos("consulta").isEmpty(); }));
    const QJsonObject push = eventos("consulta").last();
    EXPECT_EQ(push.value("sub").toString(), subId);
    // Only the new row travels, placed first.
    const QJsonArray poner = push.value("poner").toArray();
    ASSERT_EQ(poner.size(), 1);
    // A null "tras" means the row goes before every other.
    EXPECT_TRUE(poner.at(0).toObject().value("tras").isNull());
    EXPECT_EQ(poner.at(0).toObject().value("fila").toObject().value("nombre").toString(), "Pan");

    // Closing the page leaves zero subscriptions behind.
    puente.cerrarConexion(conexion);
    EXPECT_EQ(servicios->consultas()->suscripciones(), 0);
}

TEST_F(ServiciosTest, TheSessionsTokensNeverCrossTheBridge)
{
    // A wrong password gets the Spanish credentials message.
    EXPECT_EQ(pedir("entrarConClave", {{"email", "ana@x.cl"}, {"clave", "mala"}}).value("error").toString(),
              "Correo o contraseña incorrectos.");
    const QJsonObject entrada = pedir("entrarConClave", {{"email", "ana@x.cl"}, {"clave", "secreta"}});
    ASSERT_TRUE(entrada.value("ok").toBool());
    // The page can read who is signed in through "sesion" without seeing the session itself.
    EXPECT_EQ(pedir("sesion").value("valor").toObject().value("usuario").toObject().value("id").toString(), "u1");
    // The store key holding the session is refused for reading and, next, for writing.
    EXPECT_FALSE(pedir("almacenLeer", {{"clave", "murendal-local-auth"}}).value("ok").toBool());
    EXPECT_FALSE(pedir("almacenGuardar", {{"clave", "murendal-local-auth"}, {"valor", "{}"}}).value("ok").toBool());
    EXPECT_EQ(eventos("sesion").last().value("evento").toString(), "SIGNED_IN");
    // Neither token marker may appear in any byte the page received during the whole test.
    for (const QByteArray &s : salidas) {
        EXPECT_FALSE(s.contains("acceso-")) << s.constData();
        EXPECT_FALSE(s.contains("refresco-")) << s.constData();
    }
}

TEST_F(ServiciosTest, ASyncPassThroughTheBridgeSellsAndUploads)
{
    // Product and lot are seeded for n1 before signing in, so the full pass has something to
    // download.
    nube.agregarFila("productos", {{"id", "p"}, {"nombre", "Queso"}, {"activo", 1}, {"negocio_id", "n1"}});
    nube.agregarFila("lotes", {{"id", "l"}, {"producto_id", "p"}, {"cantidad", "4"}, {"fecha_vencimiento", "2099-12-31"},
                               {"negocio_id", "n1"}});
    ASSERT_TRUE(pedir("entrarConClave", {{"email", "ana@x.cl"}, {"clave", "secreta"}}).value("ok").toBool());
    const QJsonObject pase = pedir("sincronizarTodo", {{"forzar", false}});
    // A complete pass reports "hecho".
    EXPECT_EQ(pase.value("valor").toObject().value("estado").toString(), "hecho");
    const QJsonObject payload{{"p_items", QJsonArray{QJsonObject{{"producto_id", "p"}, {"cantidad", 1}, {"precio", 10}}}},
                              {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 10}}}}};
    // Queuing returns the id it was given, cv-1.
    const auto venta = servicios->colaVentas()->encolarVenta(payload, 10, "cv-1");
    ASSERT_TRUE(venta) << venta.error().toStdString();
    EXPECT_EQ(venta.valor(), "cv-1");
    // The upload starts on its own after queuing; the test waits until the fake has seen exactly
    // one crear_venta.
    ASSERT_TRUE(esperar([&] { return nube.llamadas("crear_venta").size() == 1; }));
    // A finished upload records the time of the last sync.
    EXPECT_TRUE(servicios->sincronizacion()->leerUltimaSync().has_value());
}

TEST_F(ServiciosTest, UnsentCountsAndListsBelongToTheActiveBusiness)
{
    ASSERT_TRUE(pedir("almacenGuardar", {{"clave", "murendal-local:negocio-activo"}, {"valor", "n1"}}).value("ok").toBool());
    // One unsent record for the active business n1.
    ASSERT_TRUE(servicios->pendientes()->encolarRegistro("gasto", {{"id", "g1"}}, "g1"));
    // Three rows of another business are written straight to the table; only the first carries an
    // error.
    ASSERT_TRUE(servicios->bd()->ejecutar("INSERT INTO pendientes (id, tipo, payload, creada_at, subida, negocio_id, error) "
                                          "VALUES ('viejo', 'gasto', '{}', '2026-01-01', 0, 'otro', 'x'), "
                                          "('viejo2', 'gasto', '{}', '2026-01-02', 0, 'otro', NULL), "
                                          "('viejo3', 'gasto', '{}', '2026-01-03', 0, 'otro', NULL)"));
    const auto leer = [&](const char *consulta, const QJsonObject &params = {}) {
        return pedir("suscribir", {{"consulta", consulta}, {"params", params}}).value("valor").toObject().value("filas").toArray();
    };
    // n1 has one unsent record; the rows of "otro" are neither counted here nor listed as refused,
    // and all three appear under the other business's list.
    EXPECT_EQ(leer("pendientesConteo").at(0).toObject().value("n").toInt(), 1);
    EXPECT_TRUE(leer("rechazados").isEmpty());
    EXPECT_EQ(leer("pendientesOtroNegocio").size(), 3);
    // Another business becomes active: the counts follow it.
    const QJsonObject sub = pedir("suscribir", {{"consulta", "pendientesConteo"}, {"params", QJsonObject()}});
    const QString id = sub.value("valor").toObject().value("sub").toString();
    // Switching the active business makes the open count subscription push again, which the test
    // waits for.
    ASSERT_TRUE(pedir("almacenGuardar", {{"clave", "murendal-local:negocio-activo"}, {"valor", "otro"}}).value("ok").toBool());
    ASSERT_TRUE(esperar([&] {
        for (const QJsonObject &e : eventos("consulta"))
            if (e.value("sub").toString() == id)
                return true;
        return false;
    }));
    // The refused one is listed apart, not counted as unsent.
    EXPECT_EQ(leer("rechazados").size(), 1);
    // For "otro" the count is 2: three rows, minus the one with error 'x', which is listed apart
    // as refused.
    EXPECT_EQ(leer("pendientesConteo").at(0).toObject().value("n").toInt(), 2);
}

TEST_F(ServiciosTest, SignInWithoutABackendSaysItCouldNotConnect)
{
    // The fake is armed to give no answer, which must read as a connection failure rather than bad
    // credentials.
    nube.armar(Falla(1, Falla::Tipo::SinRespuesta, 0, true));
    EXPECT_EQ(pedir("entrarConClave", {{"email", "ana@x.cl"}, {"clave", "secreta"}}).value("error").toString(),
              "No se pudo conectar con el servidor. Revisa la conexión a internet e intenta de nuevo.");
    // Once disarmed, a wrong password gets the credentials message again, so the connection
    // message came only from the missing answer.
    nube.desarmar();
    EXPECT_EQ(pedir("entrarConClave", {{"email", "ana@x.cl"}, {"clave", "mala"}}).value("error").toString(),
              "Correo o contraseña incorrectos.");
    // Whose the device was stays in the core, like the session.
    ASSERT_TRUE(pedir("entrarConClave", {{"email", "ana@x.cl"}, {"clave", "secreta"}}).value("ok").toBool());
    // The key recording the device's owner is refused like the session's.
    EXPECT_FALSE(pedir("almacenLeer", {{"clave", "murendal-local-auth-usuario"}}).value("ok").toBool());
    // Nor can a page list the store to find it.
    EXPECT_EQ(pedir("almacenTodo").value("error").toString(), "Comando desconocido: almacenTodo");
}

TEST_F(ServiciosTest, TheStatusIsPublishedWithItsReason)
{
    // Before signing in, the state is sinSesion and carries a non-empty reason.
    QJsonObject estado = pedir("estadoSync").value("valor").toObject();
    EXPECT_EQ(estado.value("estado").toString(), "sinSesion");
    EXPECT_FALSE(estado.value("motivo").toString().isEmpty());
    ASSERT_TRUE(pedir("entrarConClave", {{"email", "ana@x.cl"}, {"clave", "secreta"}}).value("ok").toBool());
    ASSERT_EQ(pedir("sincronizarTodo").value("valor").toObject().value("estado").toString(), "hecho");
    estado = pedir("estadoSync").value("valor").toObject();
    // After a complete pass the state is alDia, nothing is syncing, and the same state was pushed
    // as an event.
    EXPECT_EQ(estado.value("estado").toString(), "alDia");
    EXPECT_FALSE(estado.value("sincronizando").toBool());
    EXPECT_EQ(eventos("estadoSync").last().value("estado").toString(), "alDia");
}

TEST_F(ServiciosTest, TheCoreTellsWhichBoxesWaitAndWhichRejectionsAClosedSessionCaused)
{
    ASSERT_TRUE(pedir("almacenGuardar", {{"clave", "murendal-local:negocio-activo"}, {"valor", "n1"}}).value("ok").toBool());
    // Seven boxes, one per case; the inline notes say which should be listed.
    ASSERT_TRUE(servicios->bd()->ejecutar(
        "INSERT INTO cajas_locales (id, estado, apertura_at, apertura_subida, cierre_subido, cierre_forzado, error, "
        "negocio_id) VALUES "
        "('abierta-ok', 'abierta', '2026-01-01', 1, 0, NULL, NULL, 'n1'),"      // up, open: nothing to show
        "('abierta-sin', 'abierta', '2026-01-02', 0, 0, NULL, NULL, 'n1'),"     // waits, no error: not listed
        "('abierta-err', 'abierta', '2026-01-03', 0, 0, NULL, 'Hay otra', 'n1')," // error: listed
        "('cerrada', 'cerrada', '2026-01-04', 1, 0, NULL, 'El cierre espera', 'n1')," // may force
        "('forzada', 'cerrada', '2026-01-05', 1, 0, 1, 'El cierre espera', 'n1')," // forced already
        "('subida', 'cerrada', '2026-01-06', 1, 1, NULL, NULL, 'n1'),"          // done
        "('otra', 'cerrada', '2026-01-07', 1, 0, NULL, NULL, 'n2')"));          // another business
    // Only v1's error mentions the closed box.
    ASSERT_TRUE(servicios->bd()->ejecutar(
        "INSERT INTO ventas_pendientes (id, payload, creada_at, subida, negocio_id, error) VALUES "
        "('v1', '{}', '2026-01-01', 0, 'n1', 'La caja está CERRADA'), ('v2', '{}', '2026-01-02', 0, 'n1', 'Otro')"));
    // A non-sale record whose error mentions a closed session.
    ASSERT_TRUE(servicios->bd()->ejecutar(
        "INSERT INTO pendientes (id, tipo, payload, descripcion, creada_at, subida, negocio_id, error) VALUES "
        "('r1', 'gasto', '{}', 'Gasto', '2026-01-03', 0, 'n1', 'sesión cerrada')"));
    // Reads a query's first rows through a subscription.
    const auto leer = [&](const char *consulta) {
        return pedir("suscribir", {{"consulta", consulta}, {"params", QJsonObject()}}).value("valor").toObject()
            .value("filas").toArray();
    };
    QStringList ids, forzables;
    for (const QJsonValue &v : leer("cajasPorSubir")) {
        ids << v.toObject().value("id").toString();
        if (v.toObject().value("puede_forzar").toInt() == 1)
            forzables << v.toObject().value("id").toString();
    }
    // Listed newest opening first: forzada, then cerrada, then abierta-err; the uploaded, the
    // waiting ones without error and the other business's box are left out.
    EXPECT_EQ(ids, QStringList({"forzada", "cerrada", "abierta-err"}));
    // Only the closed box not yet forced may be forced.
    EXPECT_EQ(forzables, QStringList({"cerrada"}));
    QStringList cerradas;
    // Collects "que:error" for each refused row flagged as caused by a closed box.
    for (const QJsonValue &v : leer("rechazados"))
        if (v.toObject().value("caja_cerrada").toInt() == 1)
            cerradas << v.toObject().value("que").toString() + ":" + v.toObject().value("error").toString();
    // Only sales move to another session; a record that mentions it does not count.
    EXPECT_EQ(cerradas, QStringList({"Venta:La caja está CERRADA"}));
}

// Damaged files at start: a profile folder whose database holds an unsent sale of n1.
struct ArchivosTest : ::testing::Test {
    // No services are kept here; each test builds them with abrir after damaging files.
    QTemporaryDir dir;
    NubeFalsa nube;
    Puente puente;
    void SetUp() override
    {
        app();
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        // The database is created and filled before any service exists; its handle closes when b
        // leaves scope at the end of SetUp.
        auto bd = BdLocal::abrir(dir.filePath("murendal-local-v2.db"));
        ASSERT_TRUE(bd);
        std::unique_ptr<BdLocal> b = std::move(bd.valor());
        // Product p, marked as a service, belongs to n1 and is what the unsent sale sells.
        ASSERT_TRUE(b->ejecutar("INSERT INTO productos (id, nombre, activo, es_servicio, negocio_id) VALUES "
                                "('p', 'Corte', 1, 1, 'n1')"));
        // The unsent sale cv-1 of n1, with its payload bound as a parameter.
        ASSERT_TRUE(b->ejecutar("INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, negocio_id) VALUES "
                                "('cv-1', ?, '1000', '2026-01-01T00:00:00.000Z', 0, 'n1')",
                                {QString::fromUtf8(QJsonDocument(venta({item("p", 1)})).toJson(QJsonDocument::Compact))}));
    }
    // Replaces a profile file's whole content with the given bytes; Truncate drops anything longer
    // left from before.
    void escribir(const char *archivo, const QByteArray &contenido)
    {
        QFile f(dir.filePath(archivo));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contenido);
    }
    // Builds services on the same folder, so a test can open the profile again after destroying
    // them.
    std::unique_ptr<ServiciosDatos> abrir()
    {
        return std::make_unique<ServiciosDatos>(puente, AjustesDatos{dir.path(), QUrl("http://127.0.0.1:1"), "clave"},
                                                static_cast<TransporteHttp *>(&nube));
    }
};

TEST_F(ArchivosTest, ABrokenStoreIsToldAndNeverBlocksTheUnsentSales)
{
    // Two broken stores: an empty file, and a file that starts with the SQLite header followed by
    // 3000 filler bytes.
    const QByteArray casos[] = {QByteArray(), QByteArray("SQLite format 3\0", 16) + QByteArray(3000, 'x')};
    for (const QByteArray &contenido : casos) {
        escribir("murendal-local-almacen.db", contenido);
        auto s = abrir();
        // A broken store is no opening error: it is one problem that is not grave.
        EXPECT_TRUE(s->errorApertura().isEmpty()) << s->errorApertura().toStdString();
        ASSERT_EQ(s->problemas().size(), 1);
        const QJsonObject p = s->problemas().at(0).toObject();
        EXPECT_EQ(p.value("archivo").toString(), "murendal-local-almacen.db");
        EXPECT_FALSE(p.value("grave").toBool());
        EXPECT_TRUE(p.value("texto").toString().contains("Las ventas sin subir siguen a salvo"));
        // The business is not forgotten, and the sale goes up after signing in again.
        EXPECT_EQ(s->identidad()->leerNegocioActivo().value_or(""), "n1");
        // terminar waits for the task's result.
        ASSERT_TRUE(terminar(s->nube()->entrarConClave("ana@x.cl", "secreta")).ok());
        EXPECT_EQ(terminar(s->sincronizacion()->sincronizarTodo(Forzar::No)).estado, ResultadoPase::Estado::Hecho);
        // The seeded sale cv-1 is marked uploaded.
        EXPECT_EQ(s->bd()->fila("SELECT subida FROM ventas_pendientes WHERE id = 'cv-1'").valor()->value("subida").toInt(), 1);
        EXPECT_FALSE(nube.llamadas("crear_venta").isEmpty());
        // The sale is marked unsent again and the services are destroyed, so the next case starts
        // from the same state over a newly written store.
        ASSERT_TRUE(s->bd()->ejecutar("UPDATE ventas_pendientes SET subida = 0"));
        s.reset();
    }
}

TEST_F(ArchivosTest, ADamagedDatabaseStopsEverythingUntilItIsSetAside)
{
    // The database file is overwritten with 8192 identical bytes and no SQLite header.
    escribir("murendal-local-v2.db", QByteArray(8192, '\x5a'));
    auto s = abrir();
    // The opening error names the damaged file and the problem is grave.
    EXPECT_TRUE(s->errorApertura().contains("murendal-local-v2.db"));
    ASSERT_EQ(s->problemas().size(), 1);
    EXPECT_TRUE(s->problemas().at(0).toObject().value("grave").toBool());
    // Every data command says why, in Spanish; the unsent count is never read as 0.
    QList<QJsonObject> salidas;
    // Answers are parsed and kept in arrival order on this connection.
    QObject::connect(&puente, &Puente::salida, &puente,
                     [&](int, const QByteArray &m) { salidas.append(QJsonDocument::fromJson(m).object()); });
    const int c = puente.abrirConexion("main");
    // Subscribing to the unsent count fails with the Spanish reason, while setting the file aside
    // is still allowed and succeeds.
    puente.recibir(c, R"({"id":1,"cmd":"suscribir","args":{"consulta":"ventasPendientesConteo"}})");
    puente.recibir(c, R"({"id":2,"cmd":"apartarArchivoDanado","args":{}})");
    ASSERT_TRUE(esperar([&] { return salidas.size() >= 2; }));
    EXPECT_FALSE(salidas.at(0).value("ok").toBool());
    EXPECT_TRUE(salidas.at(0).value("error").toString().startsWith("El archivo de datos murendal-local-v2.db"));
    EXPECT_TRUE(salidas.at(1).value("ok").toBool());
    const QJsonObject apartado = salidas.at(1).value("valor").toObject();
    // The file is moved aside under a name with a ".danado-" suffix and stays in the profile
    // folder.
    EXPECT_TRUE(apartado.value("aparte").toString().startsWith("murendal-local-v2.db.danado-"));
    EXPECT_TRUE(QFile::exists(dir.filePath(apartado.value("aparte").toString())));
    // Garbage from its first byte yields nothing, and the notice says so.
    EXPECT_TRUE(apartado.value("aviso").toString().startsWith("No se pudo leer nada del archivo dañado"))
        << apartado.value("aviso").toString().toStdString();
    // Opened again: a fresh database, nothing to tell.
    s.reset();
    // Reopened, a new database is made and no problem is reported.
    EXPECT_TRUE(abrir()->problemas().isEmpty());
}

// The queues' and the cash box's repairs are registered even though no service could be built.
TEST_F(ArchivosTest, TheServicesCommandsAnswerWhyWhileTheDatabaseIsDamaged)
{
    escribir("murendal-local-v2.db", QByteArray(8192, '\x5a'));
    auto s = abrir();
    ASSERT_FALSE(s->errorApertura().isEmpty());
    // No sale queue was built, yet its commands must still answer.
    EXPECT_EQ(s->colaVentas(), nullptr);
    QHash<qint64, QJsonObject> respuestas;
    // Answers are keyed by id, so the test does not depend on the order they arrive in.
    QObject::connect(&puente, &Puente::salida, &puente, [&](int, const QByteArray &m) {
        const QJsonObject o = QJsonDocument::fromJson(m).object();
        respuestas.insert(o.value("id").toInteger(), o);
    });
    const int c = puente.abrirConexion("main");
    const char *comandos[] = {"reasignarVentasRechazadas", "forzarCierre", "reintentarAhora", "sincronizarTodo",
                              "almacenLeer", "leerConfig", "iniciarCadencia"};
    qint64 id = 0;
    for (const char *cmd : comandos)
        puente.recibir(c, QJsonDocument(QJsonObject{{"id", ++id}, {"cmd", cmd}, {"args", QJsonObject()}}).toJson());
    // std::ssize gives the seven commands sent.
    ASSERT_TRUE(esperar([&] { return respuestas.size() == std::ssize(comandos); }));
    for (qint64 i = 1; i <= id; ++i) {
        EXPECT_FALSE(respuestas.value(i).value("ok").toBool()) << comandos[i - 1];
        // Each answer is exactly the opening error.
        EXPECT_EQ(respuestas.value(i).value("error").toString(), s->errorApertura()) << comandos[i - 1];
    }
}

// The outbox's writers, called by the services that own the records, take a row exactly as
// its local table holds it (as an edit reads it back) and queue it as the backend expects.
TEST_F(ServiciosTest, WritersTakeRowsExactlyAsTheirTablesHoldThem)
{
    // The writers queue records for the active business n1.
    ASSERT_TRUE(pedir("almacenGuardar", {{"clave", "murendal-local:negocio-activo"}, {"valor", "n1"}}).value("ok").toBool());
    BdLocal &bd = *servicios->bd();
    Pendientes &pendientes = *servicios->pendientes();
    ASSERT_TRUE(bd.ejecutar("INSERT INTO productos (id, nombre, precio_venta, precio_ref_usd, stock_minimo, activo, "
                            "es_servicio, negocio_id) VALUES ('pa', 'Activo', '1500', '2.5', 3, 1, 0, 'n1'), "
                            "('pi', 'Inactivo', '900', NULL, 0, 0, 1, 'n1')"));
    ASSERT_TRUE(bd.ejecutar("INSERT INTO cotizaciones (id, cliente_nombre, items, total, ref_usd, estado, negocio_id) "
                            "VALUES ('q1', 'Ana', '[{\"nombre\":\"Queso\",\"cantidad\":2}]', '1200', '1.5', 'abierta', 'n1')"));
    ASSERT_TRUE(bd.ejecutar("INSERT INTO clientes (id, nombre, rut, puntos, activo, negocio_id) VALUES "
                            "('c1', 'Beto', '1-9', 0, 1, 'n1')"));
    // Reads a whole row as its table stores it: numbers as text, flags as integers, NULL where
    // empty.
    const auto fila = [&](const char *tabla, const char *id) {
        return *bd.fila(QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(tabla), {id}).valor();
    };
    // Reads the payload of the newest queued record of a type, by highest rowid.
    const auto ultimo = [&](const char *tipo) {
        const auto f = bd.fila("SELECT payload FROM pendientes WHERE tipo = ? ORDER BY rowid DESC LIMIT 1", {tipo});
        return QJsonDocument::fromJson(f.valor()->value("payload").toString().toUtf8()).object();
    };
    struct Caso {
        const char *nombre;
        std::function<Resultado<QString>()> escribir;
        const char *tipo;
        QJsonObject esperado; // fields of the queued record
    } casos[] = {
        {"an active product as read back", [&] { return pendientes.guardarProducto(fila("productos", "pa"), 0); },
         "producto",
         {{"activo", true}, {"es_servicio", false}, {"precio_venta", 1500}, {"precio_ref_usd", 2.5}, {"stock_minimo", 3}}},
        {"an inactive service as read back", [&] { return pendientes.guardarProducto(fila("productos", "pi"), 0); },
         "producto", {{"activo", false}, {"es_servicio", true}, {"precio_venta", 900}, {"precio_ref_usd", QJsonValue()}}},
        {"a quote as read back (lines as JSON text)", [&] { return pendientes.guardarCotizacion(fila("cotizaciones", "q1")); },
         "cotizacion", {{"total", 1200}, {"ref_usd", 1.5}, {"items", QJsonArray{QJsonObject{{"nombre", "Queso"}, {"cantidad", 2}}}}}},
        {"a customer as read back", [&] { return pendientes.crearCliente(fila("clientes", "c1")); }, "cliente",
         {{"activo", true}, {"puntos", 0}}},
    };
    for (const Caso &c : casos) {
        const auto r = c.escribir();
        ASSERT_TRUE(r) << c.nombre << ": " << r.error().toStdString();
        const QJsonObject registro = ultimo(c.tipo);
        // Only the listed fields are checked; the record may hold others.
        for (auto it = c.esperado.begin(); it != c.esperado.end(); ++it)
            EXPECT_EQ(registro.value(it.key()), it.value()) << c.nombre << " · " << it.key().toStdString();
    }
    // Queuing leaves the local row as it was.
    EXPECT_EQ(fila("productos", "pa").value("activo").toInt(), 1) << "the local row stays active";

    // Anything else is refused in Spanish, and nothing is written.
    const qint64 antes = bd.fila("SELECT count(*) AS n FROM pendientes").valor()->value("n").toInteger();
    QJsonObject raro = fila("productos", "pa");
    raro.insert("activo", "sí");
    // "sí" is refused with the Spanish message, and so is 2; the numeric text "mil" is refused by
    // the number check.
    EXPECT_EQ(pendientes.guardarProducto(raro, 0).error(), "El dato «activo» no es válido: se esperaba sí o no.");
    raro.insert("activo", 2);
    EXPECT_FALSE(pendientes.guardarProducto(raro, 0));
    raro = fila("productos", "pa");
    raro.insert("precio_venta", "mil");
    EXPECT_EQ(pendientes.guardarProducto(raro, 0).error(), "El dato «precio_venta» no es un número válido.");
    EXPECT_EQ(bd.fila("SELECT count(*) AS n FROM pendientes").valor()->value("n").toInteger(), antes);
}

TEST_F(ServiciosTest, TheCadenceStopsWhenItsPageGoesAway)
{
    // Starting the cadence from this page turns it on.
    ASSERT_TRUE(pedir("iniciarCadencia").value("ok").toBool());
    EXPECT_TRUE(servicios->sincronizacion()->cadenciaActiva());
    // Another page (a reload) starts it too; the first one closing leaves it running.
    const int otra = puente.abrirConexion("main");
    // A second connection starts it as well; the first closing leaves it running.
    puente.recibir(otra, R"({"id":99,"cmd":"iniciarCadencia","args":{}})");
    puente.cerrarConexion(conexion);
    EXPECT_TRUE(servicios->sincronizacion()->cadenciaActiva());
    puente.cerrarConexion(otra);
    // Only when both pages have closed does the cadence stop.
    EXPECT_FALSE(servicios->sincronizacion()->cadenciaActiva());
}
