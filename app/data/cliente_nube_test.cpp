/*
 * Tests ClienteNube against NubeFalsa, an in-process fake backend, and tests TransporteQt against
 * a TCP server that never answers. Each ClienteTest case gets a fresh store in a temporary
 * directory, a client built on the fake, and two users in different businesses. Async calls are
 * driven to completion by terminar. The cases cover password sign-in, row reads, filter and header
 * encoding, token refresh, revoked sessions and offline refresh.
 */
#include "cliente_nube.h"
#include "nube_falsa.h"
#include "prueba_qt.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

// Spins through esperar until the task is ready and records a failure if it never is; the result
// is read either way, so a stalled task fails here rather than hanging the test.
template <typename T>
static T terminar(Tarea<T> t)
{
    EXPECT_TRUE(esperar([&] { return t.lista(); }));
    return t.resultado();
}

// Members are destroyed in reverse order, so the client goes before the fake, clock and store it
// refers to, and the store before its directory.
struct ClienteTest : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<AlmacenLocal> almacen;
    NubeFalsa nube;
    Reloj reloj;
    std::unique_ptr<ClienteNube> cliente;
    void SetUp() override
    {
        app();
        // Assumes the store opened: valor() is taken without checking.
        almacen = std::move(AlmacenLocal::abrir(dir.filePath("a.db")).valor());
        cliente = std::make_unique<ClienteNube>(nube, *almacen, QUrl("http://127.0.0.1:1"), "clave-publica", reloj);
        // Two users in two businesses (n1, n2) let the reads below prove rows of the other
        // business are left out.
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        nube.agregarUsuario("beto@x.cl", "otra", "u2", "n2");
    }
};

TEST_F(ClienteTest, SignInKeepsTheSessionInTheStoreAndReadsOnlyTheBusinessRows)
{
    EXPECT_FALSE(terminar(cliente->entrarConClave("ana@x.cl", "mala")).ok());
    // The padded e-mail must still match, so the address is trimmed before sign-in.
    const auto r = terminar(cliente->entrarConClave(" ana@x.cl ", "secreta"));
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
    EXPECT_EQ(r.valor(), "u1");
    EXPECT_EQ(cliente->usuarioId(), "u1");
    EXPECT_TRUE(almacen->leer(kClaveSesion).has_value());

    // "b" is added before "a" so the id.asc order is really exercised; "z" belongs to n2 and must
    // not come back.
    nube.agregarFila("productos", {{"id", "b"}, {"negocio_id", "n1"}, {"nombre", "B"}});
    nube.agregarFila("productos", {{"id", "a"}, {"negocio_id", "n1"}, {"nombre", "A"}});
    nube.agregarFila("productos", {{"id", "z"}, {"negocio_id", "n2"}, {"nombre", "Z"}});
    Consulta c{"productos"};
    c.orden = "id.asc";
    const RespuestaNube filas = terminar(cliente->leer(c));
    ASSERT_TRUE(filas.ok());
    EXPECT_EQ(filas.datos.toArray().size(), 2);
    EXPECT_EQ(filas.datos.toArray().at(0).toObject().value("id").toString(), "a");

    Consulta una{"perfiles", "negocio_id"};
    una.eq("id", "u1");
    // An exact single-row read answers one object; matching no row yields status 406 and PGRST116
    // instead of an empty array.
    una.filas = Filas1::Exacta;
    EXPECT_EQ(terminar(cliente->leer(una)).datos.toObject().value("negocio_id").toString(), "n1");
    Consulta ninguna{"perfiles", "negocio_id"};
    ninguna.eq("id", "nadie");
    ninguna.filas = Filas1::Exacta;
    const RespuestaNube e = terminar(cliente->leer(ninguna));
    EXPECT_EQ(e.status, 406);
    EXPECT_EQ(e.error->code, "PGRST116");
}

TEST_F(ClienteTest, RequestsCarryKeyFiltersAndPreferHeaders)
{
    ASSERT_TRUE(terminar(cliente->entrarConClave("ana@x.cl", "secreta")).ok());
    // Drops the sign-in request so only the two calls below are counted.
    nube.limpiarPeticiones();
    Consulta c{"venta_items"};
    // "v,2" holds a comma, so the in-list must quote it: in.(v1,"v,2").
    c.en("venta_id", {"v1", "v,2"}).gte("created_at", "2026-01-01T00:00:00.000+00:00");
    (void)terminar(cliente->leer(c));
    (void)terminar(cliente->upsert("clientes", {{"id", "c1"}}, Resolucion::Ignorar));
    const auto peticiones = nube.peticiones();
    ASSERT_EQ(peticiones.size(), 2);
    const QUrlQuery q(peticiones[0].url);
    EXPECT_EQ(q.queryItemValue("venta_id", QUrl::FullyDecoded), "in.(v1,\"v,2\")");
    EXPECT_EQ(q.queryItemValue("created_at", QUrl::FullyDecoded), "gte.2026-01-01T00:00:00.000+00:00");
    EXPECT_EQ(peticiones[0].cabecera("apikey"), "clave-publica");
    EXPECT_TRUE(peticiones[1].cabecera("Prefer").contains("resolution=ignore-duplicates"));
    EXPECT_EQ(peticiones[1].url.query(), "on_conflict=id");
}

TEST_F(ClienteTest, ExpiredAccessIsRefreshedOnceAndRetried)
{
    ASSERT_TRUE(terminar(cliente->entrarConClave("ana@x.cl", "secreta")).ok());
    const QString antes = cliente->sesion()->accessToken;
    // Only the access token is invalidated, so one refresh and one retry are enough.
    nube.caducarAccesos();
    QSignalSpy renovado(cliente.get(), &ClienteNube::tokenRenovado);
    const RespuestaNube r = terminar(cliente->leer(Consulta{"productos"}));
    EXPECT_TRUE(r.ok());
    EXPECT_NE(cliente->sesion()->accessToken, antes);
    EXPECT_EQ(renovado.count(), 1);
}

TEST_F(ClienteTest, ARevokedSessionIsDroppedAndReported)
{
    ASSERT_TRUE(terminar(cliente->entrarConClave("ana@x.cl", "secreta")).ok());
    nube.caducarAccesos();
    // With refresh tokens revoked too, the retry path ends in 401, the session is cleared and
    // SESION_VENCIDA is emitted once.
    nube.revocarRefrescos();
    QSignalSpy eventos(cliente.get(), &ClienteNube::sesionCambiada);
    const RespuestaNube r = terminar(cliente->leer(Consulta{"productos"}));
    EXPECT_EQ(r.status, 401);
    EXPECT_FALSE(cliente->sesion().has_value());
    ASSERT_EQ(eventos.count(), 1);
    EXPECT_EQ(eventos.at(0).at(0).toString(), "SESION_VENCIDA");
}

TEST_F(ClienteTest, AnOfflineRefreshKeepsTheSession)
{
    ASSERT_TRUE(terminar(cliente->entrarConClave("ana@x.cl", "secreta")).ok());
    // One refresh gets no answer; a lost network must not sign the user out.
    nube.armar({1, Falla::Tipo::SinRespuesta});
    EXPECT_FALSE(terminar(cliente->refrescar()));
    EXPECT_TRUE(cliente->sesion().has_value());
}

TEST(TransporteQt, AStalledServerEndsAsStatusZeroAtTheLimit)
{
    app();
    QTcpServer mudo;
    // Port 0 lets the system pick a free port; the server accepts but never replies.
    ASSERT_TRUE(mudo.listen(QHostAddress::LocalHost, 0));
    // 300 is the limit the request must end at, reported as status 0 with a network error.
    TransporteQt transporte(nullptr, 300);
    std::optional<RespuestaHttp> r;
    PeticionHttp p{"GET", QUrl(QStringLiteral("http://127.0.0.1:%1/rest/v1/x").arg(mudo.serverPort())), {}, {}};
    transporte.enviar(p, [&](RespuestaHttp x) { r = x; });
    ASSERT_TRUE(esperar([&] { return r.has_value(); }));
    EXPECT_EQ(r->status, 0);
    EXPECT_FALSE(r->errorRed.isEmpty());
}
