// The realtime channel of murendal-nube: changes after commit, only to the row's business,
// heartbeats, leaving, token updates and the close of a channel whose token expires.
// Absence is checked against a later marker event: one connection delivers in order, so a
// message that did not come before the marker will not come at all.
#include "cliente_prueba.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace nube::prueba;

namespace {

// Requires all four to match: the event is postgres_changes, and the topic, table and change type
// are the given ones. The default topic is the one the other tests send heartbeats, leaves and
// token updates on. For example, a ventas INSERT on realtime:ajeno fails unless that topic is
// passed.
bool esCambio(const QJsonObject &m, const QString &tabla, const QString &tipo, const QString &topic = QStringLiteral("realtime:pos-vivo"))
{
    // A missing key gives an empty QJsonObject, so a reply or heartbeat message just compares
    // empty strings and yields false.
    const QJsonObject datos = m.value("payload").toObject().value("data").toObject();
    return m.value("event").toString() == "postgres_changes" && m.value("topic").toString() == topic
        && datos.value("table").toString() == tabla && datos.value("type").toString() == tipo;
}

// Gives an empty object for any message without payload.data.record. So predicates such as
// `registro(m).value("cliente_venta_id") == "venta-a"` can run over every message kind without
// first checking the event.
QJsonObject registro(const QJsonObject &m)
{
    return m.value("payload").toObject().value("data").toObject().value("record").toObject();
}

// Members initialise in declaration order, and each depends on the ones above it. The server comes
// first, then the client, the session, its token and the business ids read through those tokens.
// Each test gets its own fresh fixture.
class Vivo : public ::testing::Test {
protected:
    ServidorPrueba srv;
    Cliente cli = srv.cliente();
    QJsonObject sesionA = srv.entrar(QStringLiteral("farmacia"), QStringLiteral("cajero"));
    QString tokenA = sesionA.value("access_token").toString();
    QString tokenB = srv.token(QStringLiteral("minimarket"), QStringLiteral("cajero"));
    // Takes the first row the token can see in negocios. The tests treat that row as the token's
    // own business, so the select must return at least one row.
    QString negocioA = cli.filas(QStringLiteral("negocios?select=id"), tokenA).at(0).toObject().value("id").toString();
    QString negocioB = cli.filas(QStringLiteral("negocios?select=id"), tokenB).at(0).toObject().value("id").toString();

    // Sells one unit of the first non-service product visible to the token at 100, paid with 100
    // in cash. `pId` becomes the row's cliente_venta_id, which the tests match events on. A failed
    // ASSERT here ends only this helper, not the calling test.
    void vender(const QString &pId, const QString &token)
    {
        const QString producto = cli.filas(QStringLiteral("productos?select=id&es_servicio=eq.false&limit=1"), token).at(0).toObject().value("id").toString();
        const RespuestaHttp r = cli.rpc(QStringLiteral("crear_venta"),
                                        {{"p_items", QJsonArray{QJsonObject{{"producto_id", producto}, {"cantidad", 1}, {"precio", 100}}}},
                                         {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 100}}}},
                                         {"p_id", pId}},
                                        token);
        ASSERT_EQ(r.estado, 200) << r.cuerpo.constData();
    }
    // Joins, then takes the first phx_reply. It requires status ok and exactly 4 postgres_changes
    // subscriptions in the response, so subscribing to another table changes that count.
    void unido(ClienteVivo &c, const QString &token, const QString &negocio)
    {
        ASSERT_TRUE(c.conectado());
        c.unirse(token, negocio);
        const auto r = c.esperar([](const QJsonObject &m) { return m.value("event").toString() == "phx_reply"; });
        ASSERT_TRUE(r);
        ASSERT_EQ(r->value("payload").toObject().value("status").toString(), "ok");
        EXPECT_EQ(r->value("payload").toObject().value("response").toObject().value("postgres_changes").toArray().size(), 4);
    }
};

// The ordering check works because one connection delivers in order. Each `hay` runs after a
// marker event on the same connection, so a leaked foreign sale would already be there. Sale
// `venta-a` commits before `venta-b`, so a leak of `venta-a` would reach `b` ahead of `venta-b`.
// Then `venta-a2` serves as the marker for `a`.
TEST_F(Vivo, UnaVentaLlegaSoloAlCanalDeSuNegocio)
{
    ClienteVivo a(cli.base(), cli.clave());
    ClienteVivo b(cli.base(), cli.clave());
    unido(a, tokenA, negocioA);
    unido(b, tokenB, negocioB);

    vender(QStringLiteral("venta-a"), tokenA);
    const auto evento = a.esperar([](const QJsonObject &m) { return esCambio(m, "ventas", "INSERT"); });
    ASSERT_TRUE(evento);
    const QJsonObject fila = registro(*evento);
    EXPECT_EQ(fila.value("cliente_venta_id").toString(), "venta-a");
    EXPECT_EQ(fila.value("negocio_id").toString(), negocioA);
    // Folio 1, because this is business A's first sale on a fresh server.
    EXPECT_EQ(fila.value("folio").toInt(), 1);
    EXPECT_EQ(evento->value("payload").toObject().value("ids").toArray().size(), 1);
    // Sent after the commit: the row and its lines are already readable.
    EXPECT_EQ(cli.filas(QStringLiteral("venta_items?select=id&venta_id=eq.") + fila.value("id").toString(), tokenA).size(), 1);

    vender(QStringLiteral("venta-b"), tokenB);
    ASSERT_TRUE(b.esperar([](const QJsonObject &m) { return esCambio(m, "ventas", "INSERT") && registro(m).value("cliente_venta_id") == "venta-b"; }));
    EXPECT_FALSE(b.hay([](const QJsonObject &m) { return registro(m).value("cliente_venta_id") == "venta-a"; }));
    vender(QStringLiteral("venta-a2"), tokenA);
    ASSERT_TRUE(a.esperar([](const QJsonObject &m) { return registro(m).value("cliente_venta_id") == "venta-a2"; }));
    EXPECT_FALSE(a.hay([](const QJsonObject &m) { return registro(m).value("cliente_venta_id") == "venta-b"; }));
}

// The spy uses business B's token for both joins, but one join filters on business A. Both joins
// are expected to succeed, so the filter is not refused; it simply delivers nothing.
TEST_F(Vivo, UnFiltroDeOtroNegocioNoOyeNada)
{
    ClienteVivo espia(cli.base(), cli.clave());
    ASSERT_TRUE(espia.conectado());
    const auto unir = [&](const QString &topic, const QString &negocio, const QString &ref) {
        espia.enviar({{"topic", topic}, {"event", "phx_join"}, {"ref", ref}, {"join_ref", ref},
                      {"payload", QJsonObject{{"config", QJsonObject{{"postgres_changes", QJsonArray{QJsonObject{
                                                  {"event", "*"}, {"schema", "public"}, {"table", "ventas"},
                                                  {"filter", "negocio_id=eq." + negocio}}}}}},
                                              {"access_token", tokenB}}}});
        // Matching on the ref keeps the two join replies apart.
        const auto r = espia.esperar([ref](const QJsonObject &m) { return m.value("ref").toString() == ref; });
        ASSERT_TRUE(r);
        EXPECT_EQ(r->value("payload").toObject().value("status").toString(), "ok");
    };
    unir(QStringLiteral("realtime:ajeno"), negocioA, QStringLiteral("1"));
    unir(QStringLiteral("realtime:propio"), negocioB, QStringLiteral("2"));
    vender(QStringLiteral("venta-a"), tokenA);
    vender(QStringLiteral("venta-b"), tokenB);
    // `venta-a` committed before `venta-b`, so once the propio change is here, an event for
    // `venta-a` on realtime:ajeno would have arrived already.
    ASSERT_TRUE(espia.esperar([](const QJsonObject &m) { return esCambio(m, "ventas", "INSERT", "realtime:propio"); }));
    EXPECT_FALSE(espia.hay([](const QJsonObject &m) { return m.value("event").toString() == "postgres_changes"; }));
}

TEST_F(Vivo, CajaMovimientosYCuentas)
{
    ClienteVivo a(cli.base(), cli.clave());
    unido(a, tokenA, negocioA);
    const QString cajero = sesionA.value("user").toObject().value("id").toString();
    // Opens cash session caja-1 with 100, owned by the user id taken from the login response.
    ASSERT_EQ(cli.post(QStringLiteral("/rest/v1/caja_sesiones"), {{"id", "caja-1"}, {"cajero_id", cajero}, {"apertura_monto", 100}}, tokenA).estado, 201);
    const auto abrir = a.esperar([](const QJsonObject &m) { return esCambio(m, "caja_sesiones", "INSERT"); });
    ASSERT_TRUE(abrir);
    EXPECT_EQ(registro(*abrir).value("estado").toString(), "abierta");

    // With on_conflict=id, this header makes a repeated id a no-op that still answers 201.
    const QList<QPair<QByteArray, QByteArray>> ignorar{{"Prefer", "resolution=ignore-duplicates"}};
    const QJsonObject movimiento{{"id", "mov-1"}, {"caja_sesion_id", "caja-1"}, {"tipo", "entrada"}, {"monto", 50}};
    ASSERT_EQ(cli.post(QStringLiteral("/rest/v1/caja_movimientos?on_conflict=id"), movimiento, tokenA, ignorar).estado, 201);
    ASSERT_TRUE(a.esperar([](const QJsonObject &m) { return esCambio(m, "caja_movimientos", "INSERT"); }));
    // The same movement again changes nothing and says nothing.
    ASSERT_EQ(cli.post(QStringLiteral("/rest/v1/caja_movimientos?on_conflict=id"), movimiento, tokenA, ignorar).estado, 201);
    // A debt, then a payment on it.
    ASSERT_EQ(cli.post(QStringLiteral("/rest/v1/cuenta_movimientos?on_conflict=id"),
                       {{"id", "cargo-1"}, {"cliente_id", "c"}, {"tipo", "cargo"}, {"monto", 10}}, tokenA, ignorar).estado,
              201);
    ASSERT_TRUE(a.esperar([](const QJsonObject &m) { return esCambio(m, "cuenta_movimientos", "INSERT"); }));
    ASSERT_EQ(cli.post(QStringLiteral("/rest/v1/cuenta_movimientos?on_conflict=id"),
                       {{"id", "ab-1"}, {"cliente_id", "c"}, {"tipo", "abono"}, {"monto", 10}}, tokenA, ignorar).estado,
              201);
    ASSERT_TRUE(a.esperar([](const QJsonObject &m) { return esCambio(m, "cuenta_movimientos", "INSERT"); }));
    // The repeated movement was posted before both account movements. Any event it caused would
    // precede their two INSERTs, so its absence now is final.
    EXPECT_FALSE(a.hay([](const QJsonObject &m) { return esCambio(m, "caja_movimientos", "INSERT"); }));

    // Expected cash is 100 opening plus the 50 entrada, giving 150. The account charge and payment
    // of 10 each leave it at 150, matching the counted amount.
    ASSERT_EQ(cli.rpc(QStringLiteral("cerrar_caja"), {{"p_sesion_id", "caja-1"}, {"p_monto_contado", 150}}, tokenA).estado, 200);
    const auto cierre = a.esperar([](const QJsonObject &m) { return esCambio(m, "caja_sesiones", "UPDATE"); });
    ASSERT_TRUE(cierre);
    EXPECT_EQ(registro(*cierre).value("estado").toString(), "cerrada");
    EXPECT_DOUBLE_EQ(registro(*cierre).value("monto_esperado").toDouble(), 150);
    // The UPDATE event carries the row as it was before as well, so the old state is still
    // abierta.
    EXPECT_EQ(cierre->value("payload").toObject().value("data").toObject().value("old_record").toObject().value("estado").toString(), "abierta");
}

TEST_F(Vivo, LatidoYSalidaDelCanal)
{
    ClienteVivo a(cli.base(), cli.clave());
    unido(a, tokenA, negocioA);
    // A heartbeat goes on the phoenix topic, not the channel's, and is answered with a phx_reply
    // under the same ref.
    a.enviar({{"topic", "phoenix"}, {"event", "heartbeat"}, {"payload", QJsonObject{}}, {"ref", "7"}});
    const auto latido = a.esperar([](const QJsonObject &m) { return m.value("ref").toString() == "7"; });
    ASSERT_TRUE(latido);
    EXPECT_EQ(latido->value("event").toString(), "phx_reply");
    EXPECT_EQ(latido->value("payload").toObject().value("status").toString(), "ok");

    a.enviar({{"topic", "realtime:pos-vivo"}, {"event", "phx_leave"}, {"payload", QJsonObject{}}, {"ref", "8"}});
    ASSERT_TRUE(a.esperar([](const QJsonObject &m) { return m.value("event").toString() == "phx_close"; }));
    // A second channel of the same business acts as witness, so there is an event to wait for
    // after leaving.
    ClienteVivo testigo(cli.base(), cli.clave());
    unido(testigo, tokenA, negocioA);
    vender(QStringLiteral("tras-salir"), tokenA);
    ASSERT_TRUE(testigo.esperar([](const QJsonObject &m) { return esCambio(m, "ventas", "INSERT"); }));
    // Once the witness heard it, the left channel would have heard it too.
    a.enviar({{"topic", "phoenix"}, {"event", "heartbeat"}, {"payload", QJsonObject{}}, {"ref", "9"}});
    ASSERT_TRUE(a.esperar([](const QJsonObject &m) { return m.value("ref").toString() == "9"; }));
    EXPECT_FALSE(a.hay([](const QJsonObject &m) { return m.value("event").toString() == "postgres_changes"; }));
}

// Each part tests one way a token can end a channel. An expired token is refused at join. A token
// that expires while joined closes the channel. A token update from another business closes it.
TEST_F(Vivo, TokenVencidoOAjenoCierraElCanal)
{
    // Decodes the token's middle, base64url part to get its claims. It then re-signs them with the
    // server's own signer, so only exp differs from a valid token.
    QJsonObject claims = QJsonDocument::fromJson(QByteArray::fromBase64(tokenA.section('.', 1, 1).toLatin1(), QByteArray::Base64UrlEncoding)).object();
    claims["exp"] = QDateTime::currentSecsSinceEpoch() - 1;
    const QString vencido = srv.servidor().autenticacion().firmar(claims);

    ClienteVivo a(cli.base(), cli.clave());
    ASSERT_TRUE(a.conectado());
    a.unirse(vencido, negocioA);
    const auto rechazo = a.esperar([](const QJsonObject &m) { return m.value("event").toString() == "phx_reply"; });
    ASSERT_TRUE(rechazo);
    EXPECT_EQ(rechazo->value("payload").toObject().value("status").toString(), "error");

    // A token that runs out while joined closes the channel with an error.
    claims["exp"] = QDateTime::currentSecsSinceEpoch() + 2;
    ClienteVivo corto(cli.base(), cli.clave());
    unido(corto, srv.servidor().autenticacion().firmar(claims), negocioA);
    // The expiry is announced first as a system event with status error, and only then is the
    // channel closed.
    const auto aviso = corto.esperar([](const QJsonObject &m) { return m.value("event").toString() == "system"
                                                                    && m.value("payload").toObject().value("status").toString() == "error"; },
                                     15'000);
    ASSERT_TRUE(aviso);
    ASSERT_TRUE(corto.esperar([](const QJsonObject &m) { return m.value("event").toString() == "phx_close"; }));

    // A fresh token of the same business keeps the channel; one of another business closes it.
    ClienteVivo c(cli.base(), cli.clave());
    unido(c, tokenA, negocioA);
    // An owner token of the same business, farmacia, replaces the cashier's. The sale below shows
    // the channel still hears after the swap.
    c.enviar({{"topic", "realtime:pos-vivo"}, {"event", "access_token"}, {"payload", QJsonObject{{"access_token", srv.token("farmacia", "dueno")}}}, {"ref", "3"}});
    vender(QStringLiteral("con-token-nuevo"), tokenA);
    ASSERT_TRUE(c.esperar([](const QJsonObject &m) { return esCambio(m, "ventas", "INSERT"); }));
    // A token for minimarket, another business, on the same channel ends it.
    c.enviar({{"topic", "realtime:pos-vivo"}, {"event", "access_token"}, {"payload", QJsonObject{{"access_token", tokenB}}}, {"ref", "4"}});
    ASSERT_TRUE(c.esperar([](const QJsonObject &m) { return m.value("event").toString() == "phx_close"; }));
}

TEST_F(Vivo, LaSesionTerminadaCierraSusCanales)
{
    const auto cerrado = [](const QJsonObject &m) { return m.value("event").toString() == "phx_close"; };
    qint64 ahora = QDateTime::currentSecsSinceEpoch();
    // The auth clock now reads `ahora` by reference, so a case can move time forward by raising
    // `ahora` instead of sleeping. The raised value persists for any later case.
    srv.servidor().autenticacion().fijarReloj([&ahora] { return ahora; });
    // Each case ends a fresh session in its own way. The loop then checks that the session's
    // channel closes and hears nothing more.
    struct Caso {
        const char *nombre;
        std::function<void(const QJsonObject &sesion)> terminar;
    } casos[] = {
        {"sign-out", [&](const QJsonObject &s) {
             EXPECT_EQ(cli.post(QStringLiteral("/auth/v1/logout"), {}, s.value("access_token").toString()).estado, 204);
         }},
        {"refresh token reused past its grace", [&](const QJsonObject &s) {
             const QJsonObject cuerpo{{"refresh_token", s.value("refresh_token")}};
             // The first refresh succeeds. Reusing the same refresh token after the grace period
             // has passed is refused with 400, and that ends the session.
             EXPECT_EQ(cli.post(QStringLiteral("/auth/v1/token?grant_type=refresh_token"), cuerpo).estado, 200);
             ahora += nube::Autenticacion::kSegundosGraciaRefresco + 1;
             EXPECT_EQ(cli.post(QStringLiteral("/auth/v1/token?grant_type=refresh_token"), cuerpo).estado, 400);
         }},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // A new login per case, so one case's ended session never affects the next.
        const QJsonObject sesion = srv.entrar(QStringLiteral("farmacia"), QStringLiteral("cajero"));
        ClienteVivo c(cli.base(), cli.clave());
        unido(c, sesion.value("access_token").toString(), negocioA);
        caso.terminar(sesion);
        ASSERT_TRUE(c.esperar(cerrado));
        // Nothing of the business reaches it afterwards; a channel of a live session still hears.
        ClienteVivo testigo(cli.base(), cli.clave());
        unido(testigo, tokenA, negocioA);
        // The case name goes into the sale id, so the two cases never reuse a p_id.
        vender(QStringLiteral("tras-%1").arg(QLatin1String(caso.nombre)), tokenA);
        ASSERT_TRUE(testigo.esperar([](const QJsonObject &m) { return esCambio(m, "ventas", "INSERT"); }));
        // The witness's event is the marker here, as with the left channel earlier.
        EXPECT_FALSE(c.hay([](const QJsonObject &m) { return m.value("event").toString() == "postgres_changes"; }));
    }
}

TEST_F(Vivo, SinClavePublicableNoHayConexion)
{
    // A key that is not the publishable one. The connection is expected to be closed, polled with
    // `esperarHasta`, rather than refused at join.
    ClienteVivo intruso(cli.base(), QStringLiteral("clave-falsa"));
    EXPECT_TRUE(esperarHasta([&] { return intruso.cerrado(); }));
}

} // namespace
