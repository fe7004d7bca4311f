/*
 * Tests for the device's offline queues: the sales queue with its first-to-expire lot allocation,
 * the queue of other records and how it dispatches them, the local cash box with its opening and
 * close, the handling of refused rows, and the fetching of server copies of uploaded sales. Each
 * test drives an Entorno built over a fake backend (NubeFalsa) and uses a clock it can move
 * (e->ahora). Rows are written through the real writers or inserted into SQLite directly. Upload
 * passes are run to completion with terminar, or a test waits with esperar until the network lock
 * (cerrojoRed) is free. The test then checks the local tables and the requests and calls the fake
 * backend recorded.
 */
#include "entorno_prueba.h"
#include "rules/zona_horaria_prueba.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QUrlQuery>

#include <limits>

#include <sqlite3.h>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

// Lines as a sale's payload carries them.
static QList<LineaEnCola> lineasDe(const QJsonArray &items)
{
    // Wraps the items under "p_items" and parses them with the sales queue's own payload reader,
    // so the allocation cases get exactly the lines a queued sale would carry.
    return VentaEnCola::desdePayload({{"p_items", items}}).lineas;
}

// Each test gets a new fake backend with one user (u1 of business n1) and an environment over it
// with n1 stored as the active business. Tests that need a signed-in session call entrar
// themselves.
struct ColasTest : ::testing::Test {
    // Declared before e, so C++ destroys it after e: the environment built from it never outlives
    // it.
    NubeFalsa nube;
    std::unique_ptr<Entorno> e;
    void SetUp() override
    {
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        e = std::make_unique<Entorno>(nube);
        // A fatal failure here makes gtest skip the test body, so no test runs without an active
        // business.
        ASSERT_TRUE(e->almacen->guardar(kClaveNegocioActivo, "n1"));
    }
    // Counts the backend's stored sales that carry a given client sale id. A result of 1 after a
    // lost answer shows the retry did not store the sale twice.
    qint64 ventasEnNube(const QString &clienteVenta)
    {
        qint64 n = 0;
        for (const QJsonObject &v : nube.filas("ventas"))
            n += v.value("cliente_venta_id").toString() == clienteVenta;
        return n;
    }
};

// The pairs checked are (lot, quantity left in it), in the order the allocation takes lots. Stock
// usable today is 1+2+2+2+3 = 10: "vencido" (5, expired on the 14th) is never used, so asking 11
// is a shortfall.
TEST_F(ColasTest, FirstToExpireAllocation)
{
    // 21:00 in Santiago is already the next day in UTC: the shop's own day decides.
    const murendal::prueba::ZonaHoraria santiago("America/Santiago");
    // At 2026-06-16 01:00 UTC it is still the 15th in Santiago, so "hoy" (expiring on the 15th)
    // can still be sold and only "vencido" is past.
    e->ahora = QDateTime(QDate(2026, 6, 16), QTime(1, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    e->producto("p", "Queso");
    e->lote("vencido", "p", "5", "2026-06-14");
    e->lote("hoy", "p", "1", "2026-06-15");
    // "a" and "b" share the expiry and the creation time, and "viejo" shares the expiry but was
    // created a day earlier. Ties are therefore broken first by creation time, then by id.
    e->lote("b", "p", "2", "2026-07-01", "2026-01-02T00:00:00.000Z");
    e->lote("a", "p", "2", "2026-07-01", "2026-01-02T00:00:00.000Z");
    e->lote("viejo", "p", "2", "2026-07-01", "2026-01-01T00:00:00.000Z");
    e->lote("sinfecha", "p", "3", "");
    e->producto("peso", "Jamón");
    e->lote("kg", "peso", "3", "2099-12-31");
    // The fourth argument marks it as a service in n1. The free-amount case expects no allocation
    // for it.
    e->producto("serv", "Corte", "n1", true);

    struct Caso {
        const char *nombre;
        QJsonArray items;
        // Empty when the call fails or when nothing is allocated. When error is non-empty, the
        // case expects failure with that exact text.
        QList<std::pair<QString, double>> esperado;
        QString error;
    } casos[] = {
        {"local day, then creation time, then id",
         {item("p", 4)},
         {{"hoy", 0}, {"viejo", 0}, {"a", 1}}, {}},
        {"a lot without date is sold last, never refused",
         {item("p", 9)},
         {{"hoy", 0}, {"viejo", 0}, {"a", 0}, {"b", 0}, {"sinfecha", 1}}, {}},
        {"weight keeps its decimals, lines of one product add up",
         {item("peso", 0.25), item("peso", 0.5)},
         {{"kg", 2.25}}, {}},
        {"free amounts and services touch no lot",
         {QJsonObject{{"nombre", "Varios"}, {"cantidad", 1}, {"precio", 5}}, item("serv", 3)},
         {}, {}},
        {"shortfall names the product", {item("p", 11)}, {}, "Stock insuficiente para Queso"},
        {"unknown product", {item("nada", 1)}, {}, "Stock insuficiente para el producto"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        // Estricto::Si makes a shortfall an error instead of a partial allocation.
        const auto r = e->colaVentas->asignarLotesFefo(lineasDe(c.items), Estricto::Si);
        if (!c.error.isEmpty()) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.error);
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error().toStdString();
        QList<std::pair<QString, double>> obtenido;
        for (const AsignacionLote &a : r.valor())
            obtenido.append({a.loteId, a.cantidad});
        EXPECT_EQ(obtenido, c.esperado);
    }
    // The same 11-unit shortfall is accepted when not strict.
    EXPECT_TRUE(e->colaVentas->asignarLotesFefo(lineasDe({item("p", 11)}), Estricto::No).ok());
}

// Adding a sale takes its stock at once. Adding it again under the same client id is accepted
// without writing again.
TEST_F(ColasTest, ASaleIsSavedOnceAndAShortfallSavesNothing)
{
    e->producto("p", "Queso");
    e->lote("l", "p", "3", "2099-12-31");
    // The second argument is the sale's amount and the third its client id, which the call returns
    // on success.
    const auto a = e->colaVentas->encolarVenta(venta({item("p", 1)}), 1000, "cv-1");
    ASSERT_TRUE(a.ok()) << a.error().toStdString();
    EXPECT_EQ(a.valor(), "cv-1");
    // A repeated client id succeeds, yet the queue keeps one row and the lot falls only once, from
    // 3 to 2.
    EXPECT_TRUE(e->colaVentas->encolarVenta(venta({item("p", 1)}), 1000, "cv-1").ok());
    EXPECT_EQ(e->contar("SELECT count(*) FROM ventas_pendientes"), 1);
    EXPECT_EQ(e->cantidadLote("l"), "2");

    // Asking 5 against the 2 left fails with the product's name. Neither a queue row nor a change
    // to the lot is left behind.
    const auto falta = e->colaVentas->encolarVenta(venta({item("p", 5)}), 5000, "cv-2");
    EXPECT_EQ(falta.error(), "Stock insuficiente para Queso");
    EXPECT_EQ(e->contar("SELECT count(*) FROM ventas_pendientes"), 1);
    EXPECT_EQ(e->cantidadLote("l"), "2");
}

// Status 0 (no answer), 401, 408, 429 and 5xx are treated as transient and retried later. Any
// other 4xx, and a record that cannot be read, is a refusal that waits for a person.
TEST(Politica, ErrorClassesAndBackOff)
{
    struct Caso {
        const char *nombre;
        ResultadoEnvio r;
        ClaseFallo clase;
    } casos[] = {
        {"no answer", {0, ErrorNube{"red", {}, {}}, false}, ClaseFallo::Transitorio},
        {"401", {401, ErrorNube{}, false}, ClaseFallo::Transitorio},
        {"408", {408, ErrorNube{}, false}, ClaseFallo::Transitorio},
        {"429", {429, ErrorNube{}, false}, ClaseFallo::Transitorio},
        {"500", {500, ErrorNube{}, false}, ClaseFallo::Transitorio},
        {"503", {503, ErrorNube{}, false}, ClaseFallo::Transitorio},
        {"400", {400, ErrorNube{}, false}, ClaseFallo::Rechazo},
        {"403", {403, ErrorNube{}, false}, ClaseFallo::Rechazo},
        {"404", {404, ErrorNube{}, false}, ClaseFallo::Rechazo},
        {"409", {409, ErrorNube{}, false}, ClaseFallo::Rechazo},
        {"unreadable record", ResultadoEnvio::deIlegible("x"), ClaseFallo::Rechazo},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(clasificarError(c.r), c.clase);
    }
    // With no message from the backend, a refusal falls back to a fixed text.
    EXPECT_EQ(mensajeRechazo({400, ErrorNube{}, false}), "Rechazada por el servidor");
}

// A refusal is recorded and waits for a person: however long the clock runs and however many
// passes go, it is not sent again, while the rows behind it go; a person's retry sends it once
// more, and a new refusal waits again. A transient failure stops the run and touches nothing.
TEST_F(ColasTest, ARefusalWaitsForAPersonWhileLaterRowsGoAndATransientFailureStopsTheRun)
{
    e->entrar();
    // Each write starts its own upload run, which is why the test waits on the network lock
    // instead of counting on the explicit pass below.
    for (const char *id : {"r1", "r2", "r3"})
        ASSERT_TRUE(e->pendientes->encolarRegistro("ajuste", {{"p_id", id}}, id).ok());
    terminar(e->pendientes->subirPendientes()); // the writes' own detached run
    ASSERT_TRUE(esperar([&] { return !e->colaVentas->cerrojoRed().ocupado(); }));
    EXPECT_EQ(e->contar("SELECT count(*) FROM pendientes WHERE subida = 1"), 3);

    // Counts the stock-adjust calls the fake backend kept for the row "malo".
    const auto enviosMalo = [&] {
        qsizetype n = 0;
        for (const QJsonObject &l : nube.llamadas("ajustar_stock"))
            n += l.value("p_id").toString() == QLatin1String("malo");
        return n;
    };
    // From here on, every stock adjust is refused with 400 and the backend's message.
    nube.rechazarRpc("ajustar_stock", 400, "Producto desconocido");
    const auto malo = e->pendientes->encolarRegistro("ajuste", {{"p_id", "malo"}}, "malo");
    ASSERT_TRUE(malo.ok());
    ASSERT_TRUE(esperar([&] { return !e->colaVentas->cerrojoRed().ocupado(); }));
    // Reads the "malo" row afresh each time, so later checks see its current state.
    const auto fila = [&] { return *e->bd->fila("SELECT * FROM pendientes WHERE id = ?", {malo.valor()}).valor(); };
    EXPECT_EQ(fila().value("intentos").toInteger(), 1);
    EXPECT_EQ(fila().value("error").toString(), "Producto desconocido");
    // A refusal gets no next-attempt time. Only a transient back-off sets one, so no pass will
    // pick the row up on its own.
    EXPECT_TRUE(fila().value("proximo_intento").isNull());

    // Hours later, with the backend willing, the passes leave it alone and send what is behind it.
    nube.rechazarRpc("ajustar_stock", 0, {});
    nube.limpiarPeticiones();
    // Three passes an hour apart: any back-off would have ended, yet the refused row must still be
    // skipped.
    for (int i = 0; i < 3; ++i) {
        e->ahora += 3600 * 1000;
        terminar(e->pendientes->subirPendientes());
    }
    // A row written after the refused one must still go up despite it.
    ASSERT_TRUE(e->pendientes->encolarRegistro("ajuste", {{"p_id", "detras"}}, "detras").ok());
    ASSERT_TRUE(esperar([&] { return !e->colaVentas->cerrojoRed().ocupado(); }));
    EXPECT_EQ(e->contar("SELECT subida FROM pendientes WHERE payload LIKE '%detras%'"), 1);
    EXPECT_EQ(fila().value("subida").toInteger(), 0);
    EXPECT_EQ(fila().value("intentos").toInteger(), 1);
    // Not one request body, not even a failed one, carried the refused row.
    for (const PeticionHttp &p : nube.peticiones())
        EXPECT_FALSE(QString::fromUtf8(p.cuerpo).contains("malo"));

    // A person sends it again: refused again, it is recorded and waits again; sent once more, it goes.
    nube.rechazarRpc("ajustar_stock", 409, "Producto desconocido");
    // The manual retry reports how many rows it put back in line; the row's own run then sends it.
    ASSERT_EQ(e->rechazos->reintentar(malo.valor()).valor(), 1);
    // The wait also needs the error written back, because the lock can be free before the retry's
    // run has started.
    ASSERT_TRUE(esperar([&] { return !e->colaVentas->cerrojoRed().ocupado() && !fila().value("error").isNull(); }));
    EXPECT_EQ(fila().value("intentos").toInteger(), 2);
    // A plain pass does not resend a refused row: its attempt count stays at 2.
    terminar(e->pendientes->subirPendientes());
    EXPECT_EQ(fila().value("intentos").toInteger(), 2);
    nube.rechazarRpc("ajustar_stock", 0, {});
    // An empty id is accepted here and still puts "malo" back, counted as 1.
    ASSERT_EQ(e->rechazos->reintentar(QString()).valor(), 1);
    ASSERT_TRUE(esperar([&] { return !e->colaVentas->cerrojoRed().ocupado() && fila().value("subida").toInteger() == 1; }));
    EXPECT_EQ(enviosMalo(), 1);
    // Once uploaded, a row can no longer be retried, and the error text says so.
    EXPECT_EQ(e->rechazos->reintentar(malo.valor()).error(),
              "Ese registro ya no espera aquí: se volvió a enviar, se descartó o es de otro negocio.");

    // A 503 on the second row: the first goes, the rest stays as it was.
    for (const char *id : {"t1", "t2", "t3"})
        ASSERT_TRUE(e->bd->ejecutar("INSERT INTO pendientes (id, tipo, payload, creada_at, subida, negocio_id) VALUES "
                                    "(?, 'ajuste', ?, ?, 0, 'n1')",
                                    {id, QString("{\"p_id\":\"%1\"}").arg(id), isoUtc(e->ahora + 1)}));
    // Only the second stock-adjust call gets 503, a transient failure.
    nube.armar(Falla(2, Falla::Tipo::Status, 503, false, "ajustar_stock"));
    // The pass returns how many rows went up: only t1.
    EXPECT_EQ(terminar(e->pendientes->subirPendientes()), 1);
    // A transient failure adds no attempt and no error, and it also stops the run before t3.
    EXPECT_EQ(e->contar("SELECT count(*) FROM pendientes WHERE id IN ('t2','t3') AND subida = 0 AND error IS NULL "
                        "AND intentos IS NULL"),
              2);
}

// The rows an upload pass reads of its queue: counted as SQLite yields them to the batch
// statement, on every connection opened while this is alive.
struct FilasLeidasPorLote {
    static inline int filas = 0;
    // Installed as a row trace, so it fires once for each row a statement returns. The statement
    // pointer gives the SQL text to test for the marker.
    static int contar(unsigned, void *, void *stmt, void *)
    {
        filas += QByteArray(sqlite3_sql(static_cast<sqlite3_stmt *>(stmt))).contains("q.rowid AS fila");
        return 0;
    }
    // As an auto-extension it runs on every connection opened from now on and puts the row trace
    // on it.
    static int alAbrir(sqlite3 *db, char **, const sqlite3_api_routines *)
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_ROW, &FilasLeidasPorLote::contar, nullptr);
        return SQLITE_OK;
    }
    // Only connections opened after construction are traced, which is why the tests that use this
    // build a new environment after creating it.
    FilasLeidasPorLote() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&alAbrir)); }
    ~FilasLeidasPorLote() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&alAbrir)); }
};

// An upload pass reads what it can send now, a batch at a time, in order: with many rows
// waiting, a pass whose first send fails has read one batch and changed nothing; one that goes
// through sends every due row once, oldest first (rows of one instant by when they were
// written), and passes over the rows still waiting out a back-off without reading them.
TEST_F(ColasTest, AnUploadPassReadsWhatItCanSendABatchAtATime)
{
    // Created before the environment below, so that environment's database connection carries the
    // row trace.
    const FilasLeidasPorLote leidas;
    // Replacing e destroys the fixture's environment, so the active business has to be stored
    // again in the new one.
    e = std::make_unique<Entorno>(nube); // its database opened with the count on
    ASSERT_TRUE(e->almacen->guardar(kClaveNegocioActivo, "n1"));
    e->entrar();
    // More than two full batches, so an unbroken pass needs several batch reads and a failing one
    // must stop after the first.
    const int n = 2 * kLoteSubida + 7;
    const struct {
        // The route is matched against request paths. In the payload, %1 is filled with the row's
        // id.
        const char *cola, *tabla, *ruta, *payload;
        std::function<Tarea<int>()> subir;
    } colas[] = {
        {"sales", "ventas_pendientes", "crear_venta", R"({"p_items":[],"p_pagos":[],"p_caja_sesion_id":null})",
         [&] { return e->colaVentas->subirVentas(); }},
        {"records", "pendientes", "ajustar_stock", R"({"p_id":"%1"})", [&] { return e->pendientes->subirPendientes(); }},
    };
    for (const auto &c : colas) {
        SCOPED_TRACE(c.cola);
        QList<std::pair<int, QString>> debidas; // (instant, id), in the order written
        for (int i = 0; i < n; ++i) {
            // Three rows to an instant, written out of order; every tenth waits out a back-off.
            const int k = (i * 37) % n;
            // Ids are zero-padded to three digits so they carry k in sortable form.
            const QString id = QStringLiteral("%1-%2").arg(c.cola).arg(k, 3, 10, QChar('0'));
            // Every k ending in 9 is written mid back-off: error "No", one attempt, next attempt a
            // minute after the clock.
            const bool esperando = k % 10 == 9;
            ASSERT_TRUE(e->bd->ejecutar(QStringLiteral("INSERT INTO %1 (id, %2payload, creada_at, subida, negocio_id, "
                                                       "error, intentos, proximo_intento) VALUES (?, %3?, ?, 0, 'n1', ?, "
                                                       "?, ?)")
                                                .arg(c.tabla, c.tabla == QLatin1String("pendientes") ? "tipo, " : "",
                                                     c.tabla == QLatin1String("pendientes") ? "'ajuste', " : ""),
                                        {id, QString::fromLatin1(c.payload).arg(id), isoUtc(e->ahora - 10000 + k / 3),
                                         esperando ? QJsonValue("No") : QJsonValue(),
                                         esperando ? QJsonValue(1) : QJsonValue(),
                                         esperando ? QJsonValue(isoUtc(e->ahora + 60000)) : QJsonValue()}));
            // Only rows due now are expected, each paired with its instant.
            if (!esperando)
                debidas.append({k / 3, id});
        }
        // A stable sort on the instant alone keeps write order inside an instant. That is the
        // order the pass must follow.
        std::stable_sort(debidas.begin(), debidas.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList escritas;
        for (const auto &[instante, id] : debidas)
            escritas << id;

        // Counts rows that are neither uploaded nor marked refused: all n of them when nothing has
        // changed.
        const QString sinCambios = QStringLiteral("SELECT count(*) FROM %1 WHERE subida = 0 AND (error IS NULL OR "
                                                  "proximo_intento > ?)").arg(c.tabla);
        // The first send on this queue's route gets 503.
        nube.armar(Falla(1, Falla::Tipo::Status, 503, false, c.ruta));
        nube.limpiarPeticiones();
        FilasLeidasPorLote::filas = 0;
        // The failing pass uploads nothing, reads exactly one batch, and makes exactly one
        // request.
        EXPECT_EQ(terminar(c.subir()), 0);
        EXPECT_EQ(FilasLeidasPorLote::filas, kLoteSubida);
        // The back-off rows still compare later than the clock, so the count stays n only if no
        // row was touched.
        EXPECT_EQ(e->contar(sinCambios, {isoUtc(e->ahora)}), n);
        qsizetype envios = 0;
        for (const PeticionHttp &p : nube.peticiones())
            envios += p.url.path().contains(QLatin1String(c.ruta));
        EXPECT_EQ(envios, 1);

        FilasLeidasPorLote::filas = 0;
        EXPECT_EQ(terminar(c.subir()), escritas.size());
        // The rows read equal the rows sent. The back-off rows are never returned by the batch
        // query, and no row is read twice.
        EXPECT_EQ(FilasLeidasPorLote::filas, escritas.size());
        QStringList enviadas;
        for (const QJsonObject &llamada : nube.llamadas(QString::fromLatin1(c.ruta)))
            enviadas << llamada.value("p_id").toString();
        // The calls arrive in creation order, and in write order within an instant.
        EXPECT_EQ(enviadas, escritas);
        // Only the back-off rows are left.
        EXPECT_EQ(e->contar(QStringLiteral("SELECT count(*) FROM %1 WHERE subida = 0").arg(c.tabla)), n - escritas.size());
    }
}

// Offline from the opening on: the box's opening meets no backend, so its sales, which
// follow it, are not read at all; once the backend answers, the opening goes and then they do.
TEST_F(ColasTest, AnOpeningThatMeetsNoBackendEndsTheSalesRunBeforeAnySaleIsRead)
{
    const FilasLeidasPorLote leidas;
    e = std::make_unique<Entorno>(nube); // its database opened with the count on
    ASSERT_TRUE(e->almacen->guardar(kClaveNegocioActivo, "n1"));
    e->entrar();
    e->producto("p", "Queso");
    e->lote("l", "p", "100", "2099-12-31");
    ASSERT_TRUE(terminar(e->identidad->negocioSesion()));
    // The box opening is the only request that gets no answer.
    nube.armar(Falla(1, Falla::Tipo::SinRespuesta, 0, true, "/rest/v1/caja_sesiones"));
    // The box is opened locally; its upload fails because of the failure just armed.
    const auto caja = e->cajaLocal->abrirCajaLocal(1000, "u1");
    ASSERT_TRUE(caja.ok());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(e->colaVentas->encolarVenta(venta({item("p", 1)}, caja.valor()), 1000, nuevoUuid()).ok());
    ASSERT_TRUE(esperar([&] { return !e->colaVentas->cerrojoRed().ocupado(); }));
    FilasLeidasPorLote::filas = 0;
    nube.limpiarPeticiones();
    // The pass ends at the opening: no sale is sent, and no queue row is even read.
    EXPECT_EQ(terminar(e->colaVentas->subirVentas()), 0);
    EXPECT_EQ(FilasLeidasPorLote::filas, 0);
    // The reason the run stopped is kept, here the no-connection text.
    EXPECT_EQ(e->colaVentas->corteSubida(), QString::fromUtf8(kTextoSinConexion));
    QStringList rutas;
    for (const PeticionHttp &p : nube.peticiones())
        rutas << p.url.path();
    // Only the opening was attempted.
    EXPECT_EQ(rutas, QStringList{"/rest/v1/caja_sesiones"});

    nube.desarmar();
    // With the backend answering, the opening goes first and the three sales follow. Only the
    // sales are counted in the result.
    EXPECT_EQ(terminar(e->colaVentas->subirVentas()), 3);
    EXPECT_EQ(e->contar("SELECT apertura_subida FROM cajas_locales"), 1);
    // A successful run clears the stored reason.
    EXPECT_TRUE(e->colaVentas->corteSubida().isEmpty());
}

TEST_F(ColasTest, DispatcherSendsEachKindToItsTarget)
{
    e->entrar();
    struct Caso {
        const char *tipo;
        QJsonObject payload;
        QByteArray ruta;
        QByteArray prefer;
    } casos[] = {
        {"compra", {{"p_id", "c1"}, {"p_nota", ""}}, "/rest/v1/rpc/crear_compra", ""},
        {"devolucion", {{"p_id", "d1"}, {"p_metodo", "tarjeta"}, {"_total", 5}}, "/rest/v1/rpc/crear_devolucion", ""},
        {"gasto", {{"id", "g1"}}, "/rest/v1/gastos_fijos", "resolution=ignore-duplicates"},
        {"cliente", {{"id", "k1"}}, "/rest/v1/clientes", "resolution=ignore-duplicates"},
        {"proveedor", {{"id", "v1"}}, "/rest/v1/proveedores", "resolution=ignore-duplicates"},
        {"ajuste", {{"p_id", "a1"}}, "/rest/v1/rpc/ajustar_stock", ""},
        {"movimiento", {{"id", "m1"}}, "/rest/v1/caja_movimientos", "resolution=ignore-duplicates"},
        {"producto", {{"id", "p1"}}, "/rest/v1/productos", "resolution=merge-duplicates"},
        {"categoria", {{"id", "t1"}}, "/rest/v1/categorias", "resolution=ignore-duplicates"},
        {"abono", {{"id", "b1"}}, "/rest/v1/cuenta_movimientos", "resolution=ignore-duplicates"},
        {"cotizacion", {{"id", "q1"}}, "/rest/v1/cotizaciones", "resolution=merge-duplicates"},
        {"notificacion", {{"id", "n1"}}, "/rest/v1/notificaciones", "resolution=ignore-duplicates"},
        {"cambio_metodo", {{"p_id", "x1"}}, "/rest/v1/rpc/cambiar_metodo_venta", ""},
    };
    // One case for each kind the queue knows, so adding a kind without a case here fails.
    ASSERT_EQ(std::size(casos), Pendientes::tiposPendiente().size());
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.tipo);
        nube.limpiarPeticiones();
        // A queue row as the dispatcher reads it: the kind, and the payload as compact JSON text.
        const QJsonObject fila{{"tipo", c.tipo},
                               {"payload", QString::fromUtf8(QJsonDocument(c.payload).toJson(QJsonDocument::Compact))}};
        const ResultadoEnvio r = terminar(e->pendientes->despacharPendiente(fila));
        EXPECT_TRUE(r.ok()) << r.error->message.toStdString();
        ASSERT_EQ(nube.peticiones().size(), 1);
        const PeticionHttp p = nube.peticiones().first();
        EXPECT_EQ(p.url.path().toUtf8(), c.ruta);
        // An empty expected value matches any header, so the RPC kinds are not checked here.
        EXPECT_TRUE(p.cabecera("Prefer").contains(c.prefer));
        const QJsonObject cuerpo = QJsonDocument::fromJson(p.cuerpo).object();
        // Fields that start with an underscore, like "_total", stay on the device and are not
        // sent.
        EXPECT_FALSE(cuerpo.contains("_total"));
        if (cuerpo.contains("p_nota")) {
            // An empty note is sent as null.
            EXPECT_TRUE(cuerpo.value("p_nota").isNull());
        }
    }
    // An unknown kind comes back as an error naming it and is classed as a refusal, so it is never
    // retried on its own.
    const ResultadoEnvio raro = terminar(e->pendientes->despacharPendiente({{"tipo", "raro"}, {"payload", "{}"}}));
    EXPECT_EQ(raro.error->message, "Tipo de pendiente desconocido: raro");
    EXPECT_EQ(clasificarError(raro), ClaseFallo::Rechazo);
    // A payload that is not valid JSON is also a refusal.
    const ResultadoEnvio roto = terminar(e->pendientes->despacharPendiente({{"tipo", "gasto"}, {"payload", "{no"}}));
    EXPECT_EQ(clasificarError(roto), ClaseFallo::Rechazo);
}

TEST_F(ColasTest, AnUploadWhoseAnswerIsLostIsStoredOnceAndNeverLost)
{
    e->producto("p", "Queso");
    e->lote("l", "p", "10", "2099-12-31");
    e->entrar();
    // The backend stores the first sale but its answer is lost, so the device sees a failure.
    nube.armar(Falla(1, Falla::Tipo::CommitSinRespuesta, 0, false, "crear_venta"));
    ASSERT_TRUE(e->colaVentas->encolarVenta(venta({item("p", 1)}), 1000, "cv-1").ok());
    ASSERT_TRUE(
        esperar([&] { return !e->colaVentas->cerrojoRed().ocupado() && nube.llamadas("crear_venta").size() == 1; }));
    // Without an answer the row stays waiting.
    EXPECT_EQ(e->contar("SELECT subida FROM ventas_pendientes WHERE id = 'cv-1'"), 0);
    // The retry counts as uploaded, yet the backend holds one sale for the client id, not two.
    EXPECT_EQ(terminar(e->colaVentas->subirVentas()), 1);
    EXPECT_EQ(ventasEnNube("cv-1"), 1);
    EXPECT_EQ(e->contar("SELECT subida FROM ventas_pendientes WHERE id = 'cv-1'"), 1);
    // Its server copy came down and now hides the queue row.
    EXPECT_EQ(e->contar("SELECT count(*) FROM ventas WHERE cliente_venta_id = 'cv-1'"), 1);
    // The copy fetched from the backend brings its single line.
    EXPECT_EQ(e->contar("SELECT count(*) FROM venta_items"), 1);
}

TEST_F(ColasTest, AnOpeningGoesBeforeItsSalesMovementsAndClose)
{
    e->producto("p", "Queso");
    e->lote("l", "p", "10", "2099-12-31");
    // Opening amounts are rounded to whole units: 1500.6 is stored as "1501".
    const auto caja = e->cajaLocal->abrirCajaLocal(1500.6, "u1");
    ASSERT_TRUE(caja.ok());
    EXPECT_EQ(e->bd->fila("SELECT apertura_monto FROM cajas_locales").valor()->value("apertura_monto").toString(), "1501");
    // A device holds one open box at a time.
    EXPECT_EQ(e->cajaLocal->abrirCajaLocal(10, "u1").error(), "Ya hay una caja abierta en este equipo.");
    ASSERT_TRUE(e->colaVentas->encolarVenta(venta({item("p", 1)}, caja.valor()), 1000, "cv-1").ok());
    ASSERT_TRUE(e->pendientes->registrarMovimientoCaja(caja.valor(), "salida", 200, "Hielo").ok());
    ASSERT_TRUE(esperar([&] { return !e->colaVentas->cerrojoRed().ocupado(); }));
    // With no session yet, no request reaches the backend, and the writes only wait in their
    // queues.
    EXPECT_TRUE(nube.peticiones().isEmpty()); // offline: no session yet

    e->entrar();
    nube.limpiarPeticiones();
    // The sales run sends the opening first, then counts its one sale. The records run then sends
    // the cash movement.
    EXPECT_EQ(terminar(e->colaVentas->subirVentas()), 1);
    EXPECT_EQ(terminar(e->pendientes->subirPendientes()), 1);
    QStringList rutas;
    for (const PeticionHttp &p : nube.peticiones())
        if (p.metodo == "POST")
            rutas << p.url.path();
    // Only POSTs are compared, leaving out reads, and the order is opening, sale, movement.
    EXPECT_EQ(rutas, (QStringList{"/rest/v1/caja_sesiones", "/rest/v1/rpc/crear_venta", "/rest/v1/caja_movimientos"}));

    const QJsonObject abierta{{"id", caja.valor()}, {"cajero_id", "u1"}, {"apertura_monto", 1501}};
    // Closing queues the close and starts a run that sends it to the backend as cerrar_caja.
    ASSERT_TRUE(e->cajaLocal->cerrarCajaLocal(abierta, 2300, 2301, QJsonObject{{"fondo", 1501}}, "").ok());
    // The first wait sees the call; the second lets the run finish and mark the box.
    ASSERT_TRUE(esperar([&] { return !nube.llamadas("cerrar_caja").isEmpty(); }));
    ASSERT_TRUE(esperar([&] { return !e->colaVentas->cerrojoRed().ocupado(); }));
    EXPECT_EQ(e->contar("SELECT cierre_subido FROM cajas_locales"), 1);
    // The same close again is already closed: counted as done.
    ASSERT_TRUE(e->bd->ejecutar("UPDATE cajas_locales SET cierre_subido = 0"));
    terminar(e->pendientes->subirPendientes());
    EXPECT_EQ(e->contar("SELECT cierre_subido FROM cajas_locales"), 1);
}

// A device of business n1 signed in as Ana, its box opened and gone up; answers the box.
static QString cajaSubida(NubeFalsa &nube, Entorno &e)
{
    EXPECT_TRUE(e.almacen->guardar(kClaveNegocioActivo, "n1"));
    e.entrar();
    const auto caja = e.cajaLocal->abrirCajaLocal(1000, "u1");
    EXPECT_TRUE(caja.ok());
    EXPECT_TRUE(esperar([&] { return !e.colaVentas->cerrojoRed().ocupado(); }));
    terminar(e.colaVentas->subirVentas()); // the opening
    EXPECT_EQ(nube.filas("caja_sesiones").size(), 1);
    return caja ? caja.valor() : QString();
}

// A close's notice goes up after its close, and only when the backend's close of the session
// is this device's: its own (also when the first answer was lost), never another's. A close
// another one beat keeps its count in a notice of its own, beside the kept close's.
TEST(CierreYAviso, ElAvisoSigueAlCierreQueLaNubeGuardo)
{
    // Three cases: the close is accepted; the close is stored but its answer is lost; or Beto,
    // from another device, closed the same session first with a count of 900.
    enum class Caso { Aceptado, RespuestaPerdida, OtroCerroAntes };
    for (const Caso caso : {Caso::Aceptado, Caso::RespuestaPerdida, Caso::OtroCerroAntes}) {
        SCOPED_TRACE(int(caso));
        NubeFalsa nube;
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        nube.agregarUsuario("beto@x.cl", "secreta", "u2", "n1");
        Entorno e(nube);
        const QString caja = cajaSubida(nube, e);
        ASSERT_FALSE(caja.isEmpty());
        if (caso == Caso::OtroCerroAntes) {
            Entorno otro(nube);
            otro.entrar("beto@x.cl");
            // Beto closes through a direct RPC, so the backend holds a close from another device
            // before Ana's is sent.
            ASSERT_TRUE(terminar(otro.cliente->rpc("cerrar_caja", {{"p_sesion_id", caja}, {"p_monto_contado", 900}})).ok());
        }
        if (caso == Caso::RespuestaPerdida)
            nube.armar(Falla(1, Falla::Tipo::CommitSinRespuesta, 0, false, "cerrar_caja"));
        const QJsonObject abierta{{"id", caja}, {"cajero_id", "u1"}, {"apertura_monto", 1000}};
        // The close and its notice, saved together as the cash register saves them.
        ASSERT_TRUE(e.bd->transaccion([&]() -> Resultado<void> {
            if (auto r = e.cajaLocal->cerrarCajaLocal(abierta, 1000, 1000, QJsonValue(), ""); !r)
                return r;
            const auto n = e.pendientes->encolarRegistro(
                "notificacion", {{"id", caja}, {"titulo", "Cierre de caja: cuadró"}, {"para", "jefe"}},
                "Cierre de caja: cuadró");
            return n ? Resultado<void>() : Fallo{n.error()};
        }));
        // Three passes, each after the running one ends, give the close time to go before its
        // notice is allowed to follow.
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(esperar([&] { return !e.colaVentas->cerrojoRed().ocupado(); }));
            terminar(e.pendientes->subirPendientes());
        }
        const bool propio = caso != Caso::OtroCerroAntes;
        // The backend ends with exactly one notice, and the device queued exactly one.
        ASSERT_EQ(nube.filas("notificaciones").size(), 1);
        EXPECT_EQ(e.contar("SELECT count(*) FROM pendientes WHERE tipo = 'notificacion'"), 1);
        const QJsonObject aviso = nube.filas("notificaciones").first();
        // Only when the kept close is this device's does the notice keep the box id. Otherwise the
        // uploaded notice is a different one, reporting this device's count of 1000.
        EXPECT_EQ(aviso.value("id").toString() == caja, propio);
        if (!propio) {
            EXPECT_TRUE(aviso.value("titulo").toString().startsWith("Otro cierre de esta caja contó $1.000 en el equipo "))
                << aviso.value("titulo").toString().toStdString();
        }
        // All cases leave nothing waiting, and the box counts as closed even when another device
        // closed it first.
        EXPECT_EQ(e.contar("SELECT count(*) FROM pendientes WHERE subida = 0"), 0);
        EXPECT_EQ(e.contar("SELECT cierre_subido FROM cajas_locales"), 1);
        // The notice never went up before the backend held the close.
        QStringList rutas;
        for (const PeticionHttp &p : nube.peticiones())
            if (p.metodo == "POST" && (p.url.path().endsWith("cerrar_caja") || p.url.path().endsWith("notificaciones")))
                rutas << p.url.path().section('/', -1);
        if (propio) {
            // In the first two cases, the notice's POST comes right after the last cerrar_caja
            // POST, that is, after the backend held the close.
            EXPECT_EQ(rutas.indexOf("notificaciones"), rutas.lastIndexOf("cerrar_caja") + 1) << rutas.join(' ').toStdString();
        }
    }
}

// A close the backend refuses for a reason of its own is sent again at every run; the owner
// is told once.
TEST(CierreYAviso, UnCierreRechazadoSeAvisaUnaVez)
{
    NubeFalsa nube;
    nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
    Entorno e(nube);
    const QString caja = cajaSubida(nube, e);
    ASSERT_FALSE(caja.isEmpty());
    // Every close is refused with 400 from here on.
    nube.rechazarRpc("cerrar_caja", 400, "La caja no existe");
    ASSERT_TRUE(e.cajaLocal->cerrarCajaLocal({{"id", caja}, {"cajero_id", "u1"}, {"apertura_monto", 1000}}, 1000,
                                             1000, QJsonValue(), "")
                    .ok());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(esperar([&] { return !e.colaVentas->cerrojoRed().ocupado(); }));
        terminar(e.pendientes->subirPendientes());
    }
    // The fake backend kept no cerrar_caja call.
    EXPECT_EQ(nube.llamadas("cerrar_caja").size(), 0);
    EXPECT_EQ(e.bd->fila("SELECT error FROM cajas_locales").valor()->value("error").toString(), "La caja no existe");
    ASSERT_EQ(nube.filas("notificaciones").size(), 1);
    // The notice title is built from the amount and the backend's message with a lowercase first
    // letter: "La caja no existe" becomes "la caja no existe".
    EXPECT_EQ(nube.filas("notificaciones").first().value("titulo").toString(),
              "Cierre de caja de $1.000 rechazado: la caja no existe");
    // Three passes, yet the device queued the notice only once.
    EXPECT_EQ(e.contar("SELECT count(*) FROM pendientes WHERE tipo = 'notificacion'"), 1);
}

TEST_F(ColasTest, OpeningAnswers)
{
    e->entrar();
    struct Caso {
        const char *nombre;
        QJsonObject sesionPrevia;
        int subida;
        QString error;
    } casos[] = {
        {"accepted", {}, 1, {}},
        {"already there (pkey)", {{"id", "MISMA"}, {"negocio_id", "n1"}, {"estado", "abierta"}}, 1, {}},
        {"another open box", {{"id", "otra"}, {"negocio_id", "n1"}, {"estado", "abierta"}}, 0,
         "Hay otra caja abierta en el sistema. Ciérrala allá para que suba esta y sus ventas."},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each case uses a fresh backend and environment, so a session seeded in one case cannot
        // reach the next.
        NubeFalsa otra;
        otra.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        Entorno en(otra);
        ASSERT_TRUE(en.almacen->guardar(kClaveNegocioActivo, "n1"));
        en.entrar();
        const auto id = en.cajaLocal->abrirCajaLocal(100, "u1");
        ASSERT_TRUE(id.ok());
        if (!c.sesionPrevia.isEmpty()) {
            QJsonObject s = c.sesionPrevia;
            // "MISMA" stands for the new box's own id, so the backend finds a session with the
            // same key already stored.
            if (s.value("id") == "MISMA")
                s.insert("id", id.valor());
            // Seeded after the opening was written locally but before the sales pass below uploads
            // it.
            otra.agregarFila("caja_sesiones", s);
        }
        ASSERT_TRUE(esperar([&] { return !en.colaVentas->cerrojoRed().ocupado(); }));
        // An existing row with the same id counts as uploaded. A different open box of the
        // business leaves the opening waiting with an error that tells the user what to do.
        terminar(en.colaVentas->subirVentas());
        const auto fila = en.bd->fila("SELECT apertura_subida, error FROM cajas_locales").valor();
        EXPECT_EQ(fila->value("apertura_subida").toInteger(), c.subida);
        EXPECT_EQ(fila->value("error").toString(), c.error);
    }
}

TEST(Cierre, Readiness)
{
    // A box open from 10:00 to 20:00 UTC, not forced. Items are given as (box, refusal, time).
    const CajaCierre caja{"c1", "2026-06-15T10:00:00.000Z", "2026-06-15T20:00:00.000Z", false};
    struct Caso {
        const char *nombre;
        QList<ItemTurno> items;
        bool forzada;
        EstadoCierre esperado;
    } casos[] = {
        {"nothing waits", {}, false, {true, 0, 0}},
        {"a sale of the box", {{"c1", "", "2026-06-15T11:00:00.000Z"}}, false, {false, 1, 0}},
        {"no box, inside the shift", {{"", "", "2026-06-15T11:00:00.000Z"}}, false, {false, 1, 0}},
        {"no box, outside the shift", {{"", "", "2026-06-15T21:00:00.000Z"}}, false, {true, 0, 0}},
        {"no box but rejected", {{"", "x", "2026-06-15T11:00:00.000Z"}}, false, {true, 0, 0}},
        {"rejected of the box", {{"c1", "cerrada", "2026-06-15T11:00:00.000Z"}}, false, {false, 1, 1}},
        {"forced", {{"c1", "cerrada", "2026-06-15T11:00:00.000Z"}}, true, {true, 1, 1}},
        {"another box", {{"c2", "", "2026-06-15T11:00:00.000Z"}}, false, {true, 0, 0}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        CajaCierre k = caja;
        k.forzada = c.forzada;
        const EstadoCierre e = estadoCierre(k, c.items);
        EXPECT_EQ(e.listo, c.esperado.listo);
        EXPECT_EQ(e.esperando, c.esperado.esperando);
        EXPECT_EQ(e.rechazadas, c.esperado.rechazadas);
    }
}

TEST(Caja, WhichSessionIsOpen)
{
    // The backend's sessions carry a readable amount.
    const auto sesion = [](const char *id, const char *estado, const char *at) {
        return QJsonObject{{"id", id}, {"estado", estado}, {"apertura_at", at}, {"cajero_id", "u"}, {"apertura_monto", "5"}};
    };
    // Device boxes carry an unreadable amount, which must be read as 0.
    const auto caja = [](const char *id, const char *estado, int subida, const char *at) {
        return QJsonObject{{"id", id}, {"estado", estado}, {"apertura_subida", subida}, {"apertura_at", at},
                           {"apertura_monto", "x"}};
    };
    struct Caso {
        const char *nombre;
        Filas sesiones, cajas;
        QString id, origen;
    } casos[] = {
        {"none", {}, {}, {}, {}},
        {"a device box beats the backend", {sesion("n", "abierta", "2026-02")}, {caja("l", "abierta", 0, "2026-01")}, "l", "local"},
        {"the newest device box", {}, {caja("a", "abierta", 0, "2026-01"), caja("b", "abierta", 0, "2026-02")}, "b", "local"},
        {"uploaded box closed on the backend drops", {sesion("l", "cerrada", "2026-01"), sesion("n", "abierta", "2026-01")},
         {caja("l", "abierta", 1, "2026-01")}, "n", "nube"},
        {"closed here hides the backend copy", {sesion("l", "abierta", "2026-01")}, {caja("l", "cerrada", 1, "2026-01")}, {}, {}},
        {"a box missing on the backend counts as open", {}, {caja("l", "abierta", 1, "2026-01")}, "l", "local"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto r = CajaLocal::resolverCajaAbierta(c.sesiones, c.cajas);
        EXPECT_EQ(r.has_value(), !c.id.isEmpty());
        if (r) {
            EXPECT_EQ(r->value("id").toString(), c.id);
            EXPECT_EQ(r->value("origen").toString(), c.origen);
            if (c.origen == "local") {
                EXPECT_EQ(r->value("apertura_monto").toDouble(), 0); // unreadable text is 0
            }
        }
    }
}

TEST_F(ColasTest, WritersAreAtomic)
{
    ASSERT_TRUE(e->almacen->borrar(kClaveNegocioActivo));
    // No business known: the writer fails and leaves neither its row nor its record.
    EXPECT_EQ(e->pendientes->crearCliente({{"nombre", "Rosa"}}).error(), "No se pudo identificar el negocio local");
    EXPECT_EQ(e->contar("SELECT count(*) FROM clientes"), 0);
    EXPECT_EQ(e->contar("SELECT count(*) FROM pendientes"), 0);

    ASSERT_TRUE(e->almacen->guardar(kClaveNegocioActivo, "n1"));
    const auto id =
        e->pendientes->guardarProducto({{"nombre", "Pan"}, {"precio_venta", ""}, {"es_servicio", false}}, 7.6);
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(e->bd->fila("SELECT precio_venta FROM productos").valor()->value("precio_venta").toString(), "0");
    EXPECT_EQ(e->bd->fila("SELECT cantidad FROM lotes").valor()->value("cantidad").toString(), "8");
    // Ordered by kind, the stock-adjust record comes before the product record.
    const auto registros = e->bd->filas("SELECT tipo, descripcion FROM pendientes ORDER BY tipo").valor();
    ASSERT_EQ(registros.size(), 2);
    EXPECT_EQ(registros[0].value("descripcion").toString(), "Stock inicial Pan: +8");
    EXPECT_EQ(registros[1].value("descripcion").toString(), "Nuevo producto: Pan");

    // A credit payment writes its own record and also a cash entry in the box given.
    ASSERT_TRUE(e->pendientes->registrarAbono("k1", 1500, "efectivo", "", "Rosa", "caja1").ok());
    EXPECT_EQ(e->contar("SELECT count(*) FROM pendientes WHERE tipo IN ('abono', 'movimiento')"), 2);
    EXPECT_EQ(e->bd->fila("SELECT motivo FROM caja_movimientos").valor()->value("motivo").toString(),
              "Abono crédito · Rosa");
    // Amounts in the descriptions are written as every screen writes numbers.
    const auto descripciones =
        e->bd->filas("SELECT descripcion FROM pendientes WHERE tipo IN ('abono', 'movimiento') ORDER BY tipo").valor();
    ASSERT_EQ(descripciones.size(), 2);
    // Amounts are written with dots between thousands: 1500 appears as "1.500".
    EXPECT_EQ(descripciones[0].value("descripcion").toString(), "Abono Rosa 1.500");
    EXPECT_EQ(descripciones[1].value("descripcion").toString(), "Entrada de caja 1.500");
}

// No writer stores an amount, rate or quantity the backend would refuse for ever: each is
// refused here with nothing written, so it neither waits in a queue nor counts on this device.
TEST_F(ColasTest, WritersRefuseAmountsAndQuantitiesOutOfBounds)
{
    // A lot of p holds 10, so a later sale must leave exactly 10 to show nothing was taken.
    e->lote("l1", "p", "10", "2030-01-01");
    const double inf = std::numeric_limits<double>::infinity();
    // JSON cannot hold a NaN number, so it is given as text in numeric fields.
    const QJsonValue nan = QStringLiteral("NaN");
    struct Caso {
        const char *tipo;
        QJsonObject registro;
    };
    const auto lineas = [](const char *campo, const QJsonValue &v) {
        QJsonObject l{{"producto_id", "p"}, {"cantidad", 2}, {"costo_unit", 100}, {"venta_item_id", "vi"}};
        l.insert(QLatin1String(campo), v);
        return QJsonArray{l};
    };
    // Each case has one value out of range: one too large, negative, zero where an amount is
    // needed, too small but not zero, infinite or not a number.
    const Caso casos[] = {
        {"compra", {{"p_items", lineas("cantidad", 1e20)}}},
        {"compra", {{"p_items", lineas("cantidad", -5)}}},
        {"compra", {{"p_items", lineas("cantidad", 1e-9)}}},
        {"compra", {{"p_items", lineas("costo_unit", 1e30)}}},
        {"compra", {{"p_items", lineas("costo_unit", nan)}}},
        {"compra", {{"p_items", lineas("cantidad", 2)}, {"p_total_factura", -1}}},
        {"devolucion", {{"p_items", lineas("cantidad", 1e308)}}},
        {"ajuste", {{"p_delta", 1e20}}},
        {"ajuste", {{"p_delta", 1e-9}}},
        {"gasto", {{"monto", 0}}},
        {"gasto", {{"monto", 1e30}}},
        {"abono", {{"monto", nan}}},
        {"movimiento", {{"monto", -1}}},
        {"producto", {{"precio_venta", 1e30}}},
        {"producto", {{"stock_minimo", -3}}},
        {"producto", {{"opciones_precio", QJsonArray{QJsonObject{{"nombre", "x"}, {"precio", -1}}}}}},
        {"cotizacion", {{"total", inf}}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(QString(c.tipo + QStringLiteral(" ") + QJsonDocument(c.registro).toJson(QJsonDocument::Compact)).toStdString());
        const auto r = e->pendientes->encolarRegistro(c.tipo, c.registro, "x");
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().contains(QStringLiteral("fuera de rango"))) << r.error().toStdString();
    }
    EXPECT_EQ(e->pendientes->registrarMovimientoCaja("caja", "salida", 1e30, "").error(),
              "Monto o cantidad fuera de rango: monto.");
    EXPECT_FALSE(e->pendientes->registrarAbono("k1", inf, "efectivo", "", "Rosa", "caja").ok());
    EXPECT_FALSE(e->pendientes->guardarProducto({{"nombre", "Pan"}, {"precio_venta", 1}}, 1e20).ok());
    // None of the refused writes left a row in any table they touch.
    EXPECT_EQ(e->contar("SELECT count(*) FROM pendientes"), 0);
    EXPECT_EQ(e->contar("SELECT count(*) FROM caja_movimientos"), 0);
    EXPECT_EQ(e->contar("SELECT count(*) FROM cuenta_movimientos"), 0);
    EXPECT_EQ(e->contar("SELECT count(*) FROM productos"), 0);

    // A sale is refused for an excessive quantity, an excessive price or an infinite amount, and
    // the lot keeps its 10.
    EXPECT_FALSE(e->colaVentas->encolarVenta(venta({item("p", 1e20)}), 1000, "cv-1").ok());
    EXPECT_FALSE(e->colaVentas->encolarVenta(venta({item("p", 1, 1e30)}), 1000, "cv-2").ok());
    EXPECT_FALSE(e->colaVentas->encolarVenta(venta({item("p", 1)}), inf, "cv-3").ok());
    EXPECT_EQ(e->contar("SELECT count(*) FROM ventas_pendientes"), 0);
    EXPECT_EQ(e->bd->fila("SELECT cantidad FROM lotes").valor()->value("cantidad").toString(), "10");

    EXPECT_EQ(e->cajaLocal->abrirCajaLocal(1e30, "u1").error(), "Monto demasiado grande.");
    EXPECT_EQ(e->contar("SELECT count(*) FROM cajas_locales"), 0);
    // A negative fund is raised to 0 instead of being refused.
    const auto caja = e->cajaLocal->abrirCajaLocal(-5, "u1"); // a negative fund opens at 0
    ASSERT_TRUE(caja.ok());
    const QJsonObject abierta{{"id", caja.valor()}};
    EXPECT_FALSE(e->cajaLocal->cerrarCajaLocal(abierta, 1e308, 0, QJsonValue(), "").ok());
    EXPECT_FALSE(e->cajaLocal->cerrarCajaLocal(abierta, 10, 0, QJsonObject{{"efectivo", QJsonArray{QJsonObject{{"contado", 1e30}}}}}, "")
                     .ok());
    // Both refused closes leave the box open with its fund of 0.
    EXPECT_EQ(e->contar("SELECT count(*) FROM cajas_locales WHERE estado = 'abierta' AND apertura_monto = '0'"), 1);
}

TEST_F(ColasTest, ARevokedSessionStopsUploadsAndTellsTheUser)
{
    e->entrar();
    // The access token expires and cannot be refreshed, so every send needs a sign-in the device
    // cannot do.
    nube.caducarAccesos();
    nube.revocarRefrescos();
    QSignalSpy eventos(e->cliente.get(), &ClienteNube::sesionCambiada);
    ASSERT_TRUE(e->pendientes->encolarRegistro("gasto", {{"id", "g"}}, "g").ok());
    ASSERT_TRUE(esperar([&] { return !e->colaVentas->cerrojoRed().ocupado(); }));
    // The record stays waiting and unmarked: a lost session is neither a refusal nor an attempt.
    EXPECT_EQ(e->contar("SELECT count(*) FROM pendientes WHERE subida = 0 AND error IS NULL"), 1);
    ASSERT_GE(eventos.count(), 1);
    // The user is told through the session signal that the session ran out.
    EXPECT_EQ(eventos.last().at(0).toString(), "SESION_VENCIDA");
}

TEST_F(ColasTest, AMethodChangeWaitsForItsSaleAndRepairsMoveRejectedSales)
{
    e->entrar();
    e->producto("p", "Queso");
    e->lote("l", "p", "10", "2099-12-31");
    // Sales are refused as belonging to a closed box.
    nube.rechazarRpc("crear_venta", 400, "La caja de esta venta está cerrada");
    ASSERT_TRUE(e->colaVentas->encolarVenta(venta({item("p", 1)}, "vieja"), 1000, "cv-1").ok());
    ASSERT_TRUE(e->pendientes
                    ->encolarRegistro("cambio_metodo", {{"p_cliente_venta_id", "cv-1"}, {"p_id", "m"}}, "Cambio")
                    .ok());
    ASSERT_TRUE(esperar([&] { return !e->colaVentas->cerrojoRed().ocupado(); }));
    EXPECT_TRUE(nube.llamadas("cambiar_metodo_venta").isEmpty());
    // Held back, it gets no error and is not counted as refused.
    EXPECT_EQ(e->contar("SELECT count(*) FROM pendientes WHERE error IS NULL AND subida = 0"), 1);

    nube.rechazarRpc("crear_venta", 0, {});
    const auto nueva = e->cajaLocal->abrirCajaLocal(0, {});
    ASSERT_TRUE(nueva.ok());
    // Refused sales are moved to the new box and sent again.
    ASSERT_TRUE(e->colaVentas->reasignarVentasRechazadas(nueva.valor()).ok());
    ASSERT_TRUE(esperar([&] { return e->contar("SELECT subida FROM ventas_pendientes") == 1; }));
    // The resend carries the new box's id.
    EXPECT_EQ(nube.llamadas("crear_venta").last().value("p_caja_sesion_id").toString(), nueva.valor());
    // With its sale uploaded, the method change goes on the next pass.
    EXPECT_EQ(terminar(e->pendientes->subirPendientes()), 1);
    EXPECT_EQ(nube.llamadas("cambiar_metodo_venta").size(), 1);
}

TEST_F(ColasTest, ServerCopiesAreFetchedEightyIdsAtATime)
{
    e->entrar();
    // 170 uploaded rows, each with a sale, one line and one payment on the backend. 170 ids need
    // more than two requests of at most 80.
    for (int i = 0; i < 170; ++i) {
        const QString id = QString("cv-%1").arg(i, 3, 10, QChar('0'));
        ASSERT_TRUE(e->bd->ejecutar("INSERT INTO ventas_pendientes (id, payload, creada_at, subida, negocio_id) VALUES "
                                    "(?, '{}', ?, 1, 'n1')", {id, isoUtc(e->ahora - 1000)}));
        nube.agregarFila("ventas", {{"id", "v" + id}, {"cliente_venta_id", id}, {"negocio_id", "n1"}});
        nube.agregarFila("venta_items", {{"id", "i" + id}, {"venta_id", "v" + id}});
        nube.agregarFila("pagos", {{"id", "p" + id}, {"venta_id", "v" + id}});
    }
    // Older than two days: no longer looked for.
    ASSERT_TRUE(e->bd->ejecutar("INSERT INTO ventas_pendientes (id, payload, creada_at, subida, negocio_id) VALUES "
                                "('viejo', '{}', ?, 1, 'n1')", {isoUtc(e->ahora - 3 * 86400000LL)}));
    nube.limpiarPeticiones();
    terminar(e->colaVentas->traerVentasSubidas());
    for (const PeticionHttp &p : nube.peticiones()) {
        // The id filter is the last query item, and its comma count plus one gives the number of
        // ids in the request.
        const QString filtro = QUrlQuery(p.url).queryItems(QUrl::FullyDecoded).last().second;
        EXPECT_LE(filtro.count(',') + 1, 80) << p.url.path().toStdString();
        EXPECT_FALSE(filtro.contains("viejo"));
    }
    // Every sale in the window arrives with its line and its payment.
    EXPECT_EQ(e->contar("SELECT count(*) FROM ventas"), 170);
    EXPECT_EQ(e->contar("SELECT count(*) FROM venta_items"), 170);
    EXPECT_EQ(e->contar("SELECT count(*) FROM pagos"), 170);
}

TEST_F(ColasTest, AServerCopyMissingItsPaymentsIsNotStoredUntilTheyCome)
{
    e->entrar();
    ASSERT_TRUE(e->bd->ejecutar("INSERT INTO ventas_pendientes (id, payload, creada_at, subida, negocio_id) VALUES "
                                "('cv', '{}', ?, 1, 'n1')", {isoUtc(e->ahora - 1000)}));
    nube.agregarFila("ventas", {{"id", "v"}, {"cliente_venta_id", "cv"}, {"negocio_id", "n1"}});
    nube.agregarFila("venta_items", {{"id", "i"}, {"venta_id", "v"}});
    nube.agregarFila("pagos", {{"id", "p"}, {"venta_id", "v"}});
    // The payments' read fails: the sale would hide its queue row without them.
    nube.armar(Falla(1, Falla::Tipo::Status, 503, false, "/pagos"));
    terminar(e->colaVentas->traerVentasSubidas());
    // Neither the sale nor its lines are stored without their payments. The next fetch then stores
    // all three.
    EXPECT_EQ(e->contar("SELECT count(*) FROM ventas"), 0);
    EXPECT_EQ(e->contar("SELECT count(*) FROM venta_items"), 0);
    nube.desarmar();
    terminar(e->colaVentas->traerVentasSubidas());
    EXPECT_EQ(e->contar("SELECT count(*) FROM ventas"), 1);
    EXPECT_EQ(e->contar("SELECT count(*) FROM venta_items"), 1);
    EXPECT_EQ(e->contar("SELECT count(*) FROM pagos"), 1);
}

// A person discards what the backend refused: the row stays, never sent and counted nowhere, a
// sale's method change goes with it, and the owner is told what it leaves, once. Only the active
// business's refused rows can be settled here.
TEST_F(ColasTest, ADiscardKeepsTheRecordTellsTheOwnerOnceAndSendsNothing)
{
    e->entrar();
    e->producto("p", "Queso");
    e->lote("l", "p", "10", "2099-12-31");
    // Sales and stock adjusts are refused from the first send.
    nube.rechazarRpc("crear_venta", 400, "Pagos no cuadran");
    nube.rechazarRpc("ajustar_stock", 400, "El ajuste deja el stock en negativo");
    ASSERT_TRUE(e->colaVentas->encolarVenta(venta({item("p", 1)}), 1000, "cv-1").ok());
    ASSERT_TRUE(e->pendientes->encolarRegistro("cambio_metodo", {{"p_cliente_venta_id", "cv-1"}, {"p_id", "m"}}, "Cambio")
                    .ok());
    const auto ajuste = e->pendientes->encolarRegistro(
            "ajuste", {{"p_producto_id", "p"}, {"p_delta", -20}, {"p_motivo", "merma"}, {"p_id", "a"}}, "Queso: 10→-10 (merma)");
    ASSERT_TRUE(ajuste.ok());
    ASSERT_TRUE(esperar([&] { return !e->colaVentas->cerrojoRed().ocupado(); }));
    terminar(e->pendientes->subirPendientes());
    ASSERT_EQ(e->contar("SELECT count(*) FROM ventas_pendientes WHERE error IS NOT NULL"), 1);
    ASSERT_EQ(e->contar("SELECT count(*) FROM pendientes WHERE tipo = 'ajuste' AND error IS NOT NULL"), 1);
    // Another business's refusal on this device is not this user's to settle.
    ASSERT_TRUE(e->bd->ejecutar("INSERT INTO pendientes (id, tipo, payload, creada_at, subida, negocio_id, error) VALUES "
                                "('ajeno', 'gasto', '{}', ?, 0, 'n2', 'No')",
                                {isoUtc(e->ahora)}));
    const QString ya = "Ese registro ya no espera aquí: se volvió a enviar, se descartó o es de otro negocio.";
    EXPECT_EQ(e->rechazos->descartar("ajeno").error(), ya);
    EXPECT_EQ(e->rechazos->reintentar("ajeno").error(), ya);
    // The other business's row is left waiting, untouched.
    EXPECT_EQ(e->contar("SELECT subida FROM pendientes WHERE id = 'ajeno'"), 0);

    const auto efecto = e->rechazos->descartar("cv-1");
    ASSERT_TRUE(efecto.ok()) << efecto.error().toStdString();
    // Discarding returns a text telling the user what the discard leaves, starting with the sale's
    // money not counting in any box.
    EXPECT_TRUE(efecto.valor().startsWith("No se subirá: su dinero no cuenta en ninguna caja"));
    ASSERT_TRUE(e->rechazos->descartar(ajuste.valor()).ok());
    // A discarded row can be neither discarded again nor retried.
    EXPECT_EQ(e->rechazos->descartar("cv-1").error(), ya);
    EXPECT_EQ(e->rechazos->reintentar(ajuste.valor()).error(), ya);
    // Discarded rows get upload state 2, apart from uploaded (1) and waiting (0). The sale's
    // method change is discarded with the sale.
    EXPECT_EQ(e->contar("SELECT subida FROM ventas_pendientes WHERE id = 'cv-1'"), 2);
    EXPECT_EQ(e->contar("SELECT subida FROM pendientes WHERE tipo = 'cambio_metodo'"), 2);
    EXPECT_EQ(e->contar("SELECT subida FROM pendientes WHERE tipo = 'ajuste'"), 2);
    const auto stock = e->pendientes->stockEnEspera({});
    ASSERT_TRUE(stock);
    // Stock waiting to go up no longer counts the discarded adjust.
    EXPECT_EQ(stock.valor().value("p", 0), 0);

    // The backend willing and hours gone by: only the owner's notices go, each once.
    nube.rechazarRpc("crear_venta", 0, {});
    nube.rechazarRpc("ajustar_stock", 0, {});
    // Two hourly passes of each queue with the backend willing: nothing discarded is sent, only
    // the owner's notices go.
    for (int i = 0; i < 2; ++i) {
        e->ahora += 3600 * 1000;
        terminar(e->colaVentas->subirVentas());
        terminar(e->pendientes->subirPendientes());
    }
    EXPECT_TRUE(nube.llamadas("crear_venta").isEmpty());
    EXPECT_TRUE(nube.llamadas("ajustar_stock").isEmpty());
    EXPECT_TRUE(nube.llamadas("cambiar_metodo_venta").isEmpty());
    QStringList titulos;
    for (const QJsonObject &n : nube.filas("notificaciones"))
        titulos << n.value("titulo").toString();
    titulos.sort();
    // One refusal notice and one discard notice for each row, each stored once. Sorting makes
    // their order irrelevant.
    EXPECT_EQ(titulos, (QStringList{"Ajuste de stock descartado", "Ajuste de stock rechazado: el ajuste deja el stock en negativo",
                                    "Venta de $1.000 descartada", "Venta de $1.000 rechazada: pagos no cuadran"}));
}
