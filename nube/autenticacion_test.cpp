// Sign-in on murendal-nube: passwords, rotating refresh tokens, sign-out, token checks, the
// account picker with PKCE and the password-reset mail written to the data folder.
#include "cliente_prueba.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace nube::prueba;

namespace {

// Each test gets its own fixture object, so each has its own test server and client. Inside this
// anonymous namespace the bare name means the fixture, which is why the tests write
// nube::Autenticacion for the service class.
class Autenticacion : public ::testing::Test {
protected:
    ServidorPrueba srv;
    // Declared after srv so that it is initialised after it: srv.cliente() needs a server that is
    // already running.
    Cliente cli = srv.cliente();

    RespuestaHttp token(const QString &tipo, const QJsonObject &cuerpo)
    {
        return cli.post(QStringLiteral("/auth/v1/token?grant_type=") + tipo, cuerpo);
    }
    // Reads only the middle, payload part of the JWT and checks no signature, so tests can inspect
    // claims or alter them and re-sign them with firmar. A string without a dot gives an empty
    // object.
    static QJsonObject claims(const QString &jwt)
    {
        return QJsonDocument::fromJson(QByteArray::fromBase64(jwt.split('.').value(1).toLatin1(), QByteArray::Base64UrlEncoding)).object();
    }
    // Only the status of a REST read is kept. It probes whether an access token is accepted: 200
    // means accepted, 401 means refused.
    int productosCon(const QString &acceso)
    {
        return cli.get(QStringLiteral("/rest/v1/productos?select=id"), acceso).estado;
    }
    // The S256 code challenge: SHA-256 of the verifier in unpadded base64url. The server must
    // compute the same value from the verifier it receives at exchange time.
    static QString reto(const QString &verificador)
    {
        return QString::fromLatin1(QCryptographicHash::hash(verificador.toUtf8(), QCryptographicHash::Sha256)
                                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    }
    // Opens the account picker and chooses the account; answers the code from the redirect.
    QString elegirCuenta(const QString &email, const QString &verificador)
    {
        QUrlQuery q;
        q.addQueryItem("provider", "google");
        q.addQueryItem("redirect_to", "http://localhost:8123");
        q.addQueryItem("code_challenge", reto(verificador));
        q.addQueryItem("code_challenge_method", "s256");
        q.addQueryItem("prompt", "select_account");
        // The API key goes in the query, where a page opened in a browser carries it.
        q.addQueryItem("apikey", cli.clave());
        const RespuestaHttp pagina = cli.get(QStringLiteral("/auth/v1/authorize?") + q.toString(QUrl::FullyEncoded));
        EXPECT_EQ(pagina.estado, 200);
        // Matches the link whose text is exactly this address. The address is escaped so that its
        // dots match only dots.
        const QRegularExpression enlace(QStringLiteral("href=\"([^\"]+)\">%1<").arg(QRegularExpression::escape(email)));
        const auto m = enlace.match(QString::fromUtf8(pagina.cuerpo));
        EXPECT_TRUE(m.hasMatch()) << pagina.cuerpo.constData();
        // The page writes the href HTML-escaped, so each &amp; is turned back into & before the
        // link is followed.
        const RespuestaHttp eleccion = cli.get(m.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&")));
        EXPECT_EQ(eleccion.estado, 302);
        // Choosing an account redirects to redirect_to. The code arrives in that redirect's query.
        const QUrl destino(QString::fromUtf8(eleccion.cabeceras.value("location")));
        EXPECT_EQ(destino.host(), "localhost");
        EXPECT_EQ(destino.port(), 8123);
        EXPECT_EQ(destino.path(), "/");
        return QUrlQuery(destino).queryItemValue(QStringLiteral("code"));
    }
};

// Every failed case gets the same 400 invalid_grant, so an unknown address cannot be told from a
// wrong password. The second case shows that addresses are trimmed and compared without regard to
// case.
TEST_F(Autenticacion, EntradaConContrasena)
{
    const Cuenta c = srv.cuenta(QStringLiteral("farmacia"), QStringLiteral("dueno"));
    struct Caso {
        const char *nombre;
        QString email;
        QString clave;
        int estado;
    };
    const Caso casos[] = {
        {"correcta", c.email, c.clave, 200},
        {"correo con blancos y mayúsculas", QStringLiteral("  ") + c.email.toUpper() + QStringLiteral(" "), c.clave, 200},
        {"clave equivocada", c.email, c.clave + QStringLiteral("x"), 400},
        {"clave vacía", c.email, QString(), 400},
        {"correo desconocido", QStringLiteral("nadie@murendal.test"), c.clave, 400},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const RespuestaHttp r = token(QStringLiteral("password"), {{"email", caso.email}, {"password", caso.clave}});
        EXPECT_EQ(r.estado, caso.estado) << r.cuerpo.constData();
        if (caso.estado != 200) {
            EXPECT_EQ(r.objeto().value("error").toString(), "invalid_grant");
            continue;
        }
        const QJsonObject s = r.objeto();
        EXPECT_EQ(s.value("token_type").toString(), "bearer");
        // The lifetime the test server gives its access tokens.
        EXPECT_EQ(s.value("expires_in").toInt(), 3600);
        EXPECT_FALSE(s.value("refresh_token").toString().isEmpty());
        EXPECT_EQ(s.value("user").toObject().value("email").toString(), c.email);
        const QJsonObject jwt = claims(s.value("access_token").toString());
        EXPECT_EQ(jwt.value("sub").toString(), s.value("user").toObject().value("id").toString());
        EXPECT_EQ(jwt.value("role").toString(), "authenticated");
        // expires_at in the body is the same instant as the token's exp claim.
        EXPECT_EQ(qint64(jwt.value("exp").toDouble()), qint64(s.value("expires_at").toDouble()));
    }
    // A wrong API key gets 401 even though the credentials are right.
    Cliente sinClave(cli.base(), QStringLiteral("clave-falsa"));
    EXPECT_EQ(sinClave.post(QStringLiteral("/auth/v1/token?grant_type=password"), {{"email", c.email}, {"password", c.clave}}).estado, 401);
}

TEST_F(Autenticacion, ElRefrescoRotaElToken)
{
    qint64 ahora = QDateTime::currentSecsSinceEpoch();
    // The lambda reads ahora by reference, so moving ahora moves the server's clock.
    srv.servidor().autenticacion().fijarReloj([&ahora] { return ahora; });
    const QJsonObject s1 = srv.entrar(QStringLiteral("minimarket"), QStringLiteral("admin"));
    const RespuestaHttp r2 = token(QStringLiteral("refresh_token"), {{"refresh_token", s1.value("refresh_token")}});
    ASSERT_EQ(r2.estado, 200);
    const QJsonObject s2 = r2.objeto();
    EXPECT_NE(s2.value("refresh_token"), s1.value("refresh_token"));
    // Rotation changes the refresh token but keeps the session: session_id stays the same.
    EXPECT_EQ(claims(s2.value("access_token").toString()).value("session_id"), claims(s1.value("access_token").toString()).value("session_id"));
    EXPECT_EQ(productosCon(s2.value("access_token").toString()), 200);
    // Its successor works once.
    const RespuestaHttp r3 = token(QStringLiteral("refresh_token"), {{"refresh_token", s2.value("refresh_token")}});
    ASSERT_EQ(r3.estado, 200);
    // A refresh token the server never issued is refused with 400.
    EXPECT_EQ(token(QStringLiteral("refresh_token"), {{"refresh_token", "inventado"}}).estado, 400);

    // Past the grace, a spent token coming back means one leaked: it is refused and the whole
    // session ends, the newest access and refresh tokens included. Other sessions go on.
    ahora += nube::Autenticacion::kSegundosGraciaRefresco + 1;
    // This sign-in happens after the clock jump. Its session must survive the end of the first
    // one.
    const QJsonObject otra = srv.entrar(QStringLiteral("minimarket"), QStringLiteral("admin"));
    // s1's token was spent eleven seconds ago, one past the ten-second grace, so this counts as a
    // reuse.
    EXPECT_EQ(token(QStringLiteral("refresh_token"), {{"refresh_token", s1.value("refresh_token")}}).estado, 400);
    EXPECT_EQ(productosCon(r3.objeto().value("access_token").toString()), 401);
    // r3's refresh token was never spent, yet it is refused because its session has ended.
    EXPECT_EQ(token(QStringLiteral("refresh_token"), {{"refresh_token", r3.objeto().value("refresh_token")}}).estado, 400);
    EXPECT_EQ(productosCon(otra.value("access_token").toString()), 200);
}

// A device cut off or killed while its refresh was on the way asks again with the token it
// still holds, after the backend already rotated it: within the grace that answers the
// session it rotated to; after it, the session ends.
TEST_F(Autenticacion, UnRefrescoProcesadoTrasSuSucesor)
{
    // The boundary is inclusive. For a token spent at t, a reuse at t+10 still answers, while one
    // at t+11 ends the session, as the second and fourth cases show.
    const qint64 gracia = nube::Autenticacion::kSegundosGraciaRefresco;
    struct Caso {
        const char *nombre;
        qint64 despues; // seconds between the first use and the second
        int rotacionesEntre; // further refreshes of the successor before the reuse
        bool sigue;
    };
    qint64 ahora = 0;
    srv.servidor().autenticacion().fijarReloj([&ahora] { return ahora; });
    // Each case starts again from the wall clock with a new sign-in, so a session ended by one
    // case leaves the next untouched.
    const Caso casos[] = {
        {"at once", 0, 0, true},
        {"at the end of the grace", gracia, 0, true},
        {"after the successor was itself refreshed", 2, 1, true},
        {"past the grace", gracia + 1, 0, false},
        {"long after", 3600, 0, false},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        ahora = QDateTime::currentSecsSinceEpoch();
        const QJsonObject inicial = srv.entrar(QStringLiteral("farmacia"), QStringLiteral("cajero"));
        const QString viejo = inicial.value("refresh_token").toString();
        // The first refresh is processed; its answer never reaches the device.
        const RespuestaHttp perdida = token(QStringLiteral("refresh_token"), {{"refresh_token", viejo}});
        ASSERT_EQ(perdida.estado, 200);
        QString ultimo = perdida.objeto().value("refresh_token").toString();
        // When the successor has itself been rotated, the spent token answers the newest refresh
        // token in the chain, not its direct successor.
        for (int i = 0; i < caso.rotacionesEntre; ++i) {
            const RespuestaHttp r = token(QStringLiteral("refresh_token"), {{"refresh_token", ultimo}});
            ASSERT_EQ(r.estado, 200);
            ultimo = r.objeto().value("refresh_token").toString();
        }
        ahora += caso.despues;
        const RespuestaHttp otra = token(QStringLiteral("refresh_token"), {{"refresh_token", viejo}});
        if (!caso.sigue) {
            EXPECT_EQ(otra.estado, 400);
            // This exact description is the one the hosted backend gives for a reused refresh
            // token.
            EXPECT_EQ(otra.objeto().value("error_description").toString(), "Invalid Refresh Token: Already Used");
            // The session is over for whoever held its newest tokens too.
            EXPECT_EQ(token(QStringLiteral("refresh_token"), {{"refresh_token", ultimo}}).estado, 400);
            continue;
        }
        ASSERT_EQ(otra.estado, 200) << otra.cuerpo.constData();
        const QJsonObject s = otra.objeto();
        // The session it rotated to: same session, the newest refresh token, a working access token.
        EXPECT_EQ(s.value("refresh_token").toString(), ultimo);
        EXPECT_EQ(claims(s.value("access_token").toString()).value("session_id"),
                  claims(inicial.value("access_token").toString()).value("session_id"));
        EXPECT_EQ(productosCon(s.value("access_token").toString()), 200);
        // Nothing was spent by the answer: the newest refresh token still rotates once.
        const RespuestaHttp siguiente = token(QStringLiteral("refresh_token"), {{"refresh_token", ultimo}});
        ASSERT_EQ(siguiente.estado, 200);
        EXPECT_NE(siguiente.objeto().value("refresh_token").toString(), ultimo);
    }
}

// The user has two sessions, and sign-out ends only the one whose access token it receives.
TEST_F(Autenticacion, SalirTerminaLaSesion)
{
    const QJsonObject s = srv.entrar(QStringLiteral("farmacia"), QStringLiteral("auxiliar"));
    const QString acceso = s.value("access_token").toString();
    const QJsonObject otra = srv.entrar(QStringLiteral("farmacia"), QStringLiteral("auxiliar"));
    EXPECT_EQ(cli.post(QStringLiteral("/auth/v1/logout"), {}, acceso).estado, 204);
    const RespuestaHttp despues = cli.get(QStringLiteral("/rest/v1/productos?select=id"), acceso);
    // The access token has not expired, yet it stops working at once once its session has ended.
    EXPECT_EQ(despues.estado, 401);
    EXPECT_EQ(despues.objeto().value("code").toString(), "PGRST301");
    EXPECT_EQ(token(QStringLiteral("refresh_token"), {{"refresh_token", s.value("refresh_token")}}).estado, 400);
    // Another session of the same user goes on.
    EXPECT_EQ(productosCon(otra.value("access_token").toString()), 200);
    // Sign-out without an access token is refused with 401.
    EXPECT_EQ(cli.post(QStringLiteral("/auth/v1/logout"), {}).estado, 401);
}

TEST_F(Autenticacion, TokensQueNoValen)
{
    const QString bueno = srv.token(QStringLiteral("farmacia"), QStringLiteral("cajero"));
    QJsonObject vencido = claims(bueno);
    // Re-signed with the server's own secret, so expiry is the only fault. It gets its own
    // message, "JWT expired", where every other failure gets "JWT invalid".
    vencido["exp"] = QDateTime::currentSecsSinceEpoch() - 5;
    QJsonObject sinRol = claims(bueno);
    // The signature is valid, but a token without a role is still refused.
    sinRol.remove("role");
    QString firmaCambiada = bueno;
    // An HS256 signature is 32 bytes, which is 43 base64url characters. The last character carries
    // only 4 data bits and 2 unused low bits. A and B differ only in the lowest bit, so changing
    // the last character might decode to the same bytes. The second-to-last character always
    // changes the signature.
    firmaCambiada[firmaCambiada.size() - 2] = firmaCambiada.at(firmaCambiada.size() - 2) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // An alg none header over the good token's payload, with an empty signature.
    const QByteArray cabeceraNone = QByteArray(R"({"alg":"none","typ":"JWT"})").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    struct Caso {
        const char *nombre;
        QString token;
        const char *mensaje;
    };
    const Caso casos[] = {
        {"vencido", srv.servidor().autenticacion().firmar(vencido), "JWT expired"},
        {"sin rol", srv.servidor().autenticacion().firmar(sinRol), "JWT invalid"},
        {"firma alterada", firmaCambiada, "JWT invalid"},
        {"alg none", QString::fromLatin1(cabeceraNone) + "." + bueno.section('.', 1, 1) + ".", "JWT invalid"},
        {"basura", QStringLiteral("no-es-un-token"), "JWT invalid"},
        // A lenient base64 decoder reads these as the same signature.
        {"firma con relleno", bueno + QStringLiteral("="), "JWT invalid"},
        {"firma con basura", bueno + QStringLiteral("!!"), "JWT invalid"},
        {"firma con espacio", bueno + QStringLiteral(" x"), "JWT invalid"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const RespuestaHttp r = cli.get(QStringLiteral("/rest/v1/productos?select=id"), c.token);
        EXPECT_EQ(r.estado, 401);
        EXPECT_EQ(r.objeto().value("code").toString(), "PGRST301");
        // Every failure shares code PGRST301. Only the message tells an expired token from the
        // rest.
        EXPECT_EQ(r.objeto().value("message").toString(), QString::fromLatin1(c.mensaje));
    }
}

// Two sliding-window limits, one per account and one per address, with rate-limit answers shaped
// like the hosted backend's.
TEST_F(Autenticacion, DemasiadosIntentosFallidos)
{
    const Cuenta c = srv.cuenta(QStringLiteral("farmacia"), QStringLiteral("dueno"));
    const auto entrar = [&](const QString &email, const QString &clave) {
        return token(QStringLiteral("password"), {{"email", email}, {"password", clave}});
    };
    // Ten failures lock the account for a while, the right password included; the answer is
    // the hosted backend's rate-limit shape.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(entrar(c.email, QStringLiteral("mal-%1").arg(i)).estado, 400);
    const RespuestaHttp bloqueada = entrar(c.email, c.clave);
    EXPECT_EQ(bloqueada.estado, 429);
    EXPECT_EQ(bloqueada.objeto().value("error_code").toString(), "over_request_rate_limit");
    // retry-after tells the client how long to wait before trying again.
    EXPECT_FALSE(bloqueada.cabeceras.value("retry-after").isEmpty());
    // Another account is not locked by it.
    const Cuenta otra = srv.cuenta(QStringLiteral("farmacia"), QStringLiteral("cajero"));
    EXPECT_EQ(entrar(otra.email, otra.clave).estado, 200);
    // An unknown address is counted alike, so the lock tells nothing about who has an account.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(entrar(QStringLiteral("nadie@murendal.test"), QStringLiteral("x")).estado, 400);
    // The unknown address has its own count of ten, just as a real account does.
    EXPECT_EQ(entrar(QStringLiteral("nadie@murendal.test"), QStringLiteral("x")).estado, 429);
    // Spraying one password over many accounts from one address hits the address' limit.
    int i = 0;
    // The loop stops at the first answer that is not 400. The cap of 40 ends it even if no limit
    // is ever reached.
    for (; i < 40 && entrar(QStringLiteral("rociado-%1@murendal.test").arg(i), QStringLiteral("x")).estado == 400; ++i) {
    }
    // Twenty 400s already came from this address: ten on the first account and ten on the unknown
    // one. The 429 answers are not counted, as this expectation shows, so ten more failures reach
    // thirty.
    EXPECT_EQ(i, 30 - 20); // thirty failures from this address in all
    // The address lock refuses even a right password for an account that has no failures of its
    // own.
    EXPECT_EQ(entrar(otra.email, otra.clave).estado, 429);
}

TEST_F(Autenticacion, GoogleConPkce)
{
    const Cuenta c = srv.cuenta(QStringLiteral("minimarket"), QStringLiteral("cajero"));
    const QString verificador = QStringLiteral("verificador-de-prueba-0123456789-abcdefghijklmnop");
    // The verifier is long enough for PKCE's minimum length of 43 characters.
    const QString codigo = elegirCuenta(c.email, verificador);
    ASSERT_FALSE(codigo.isEmpty());
    // A wrong verifier is refused and spends the code.
    EXPECT_EQ(token(QStringLiteral("pkce"), {{"auth_code", codigo}, {"code_verifier", verificador + "x"}}).estado, 400);
    // The code was spent by the failed exchange above, so the right verifier no longer works.
    EXPECT_NE(token(QStringLiteral("pkce"), {{"auth_code", codigo}, {"code_verifier", verificador}}).estado, 200);

    const QString otro = elegirCuenta(c.email, verificador);
    const RespuestaHttp r = token(QStringLiteral("pkce"), {{"auth_code", otro}, {"code_verifier", verificador}});
    ASSERT_EQ(r.estado, 200) << r.cuerpo.constData();
    EXPECT_EQ(r.objeto().value("user").toObject().value("email").toString(), c.email);
    EXPECT_EQ(productosCon(r.objeto().value("access_token").toString()), 200);
    // A code is good for a single exchange.
    EXPECT_NE(token(QStringLiteral("pkce"), {{"auth_code", otro}, {"code_verifier", verificador}}).estado, 200);
}

TEST_F(Autenticacion, ElSelectorRechazaPedidosInseguros)
{
    struct Caso {
        const char *nombre;
        const char *consulta;
    };
    const Caso casos[] = {
        {"retorno a otro sitio", "provider=google&redirect_to=https%3A%2F%2Fejemplo.com&code_challenge=abc&code_challenge_method=s256"},
        {"retorno con usuario", "provider=google&redirect_to=http%3A%2F%2Fx%40localhost%3A8123&code_challenge=abc&code_challenge_method=s256"},
        {"sin reto", "provider=google&redirect_to=http%3A%2F%2Flocalhost%3A8123"},
        {"otro proveedor", "provider=github&redirect_to=http%3A%2F%2Flocalhost%3A8123&code_challenge=abc&code_challenge_method=s256"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const RespuestaHttp r = cli.get(QStringLiteral("/auth/v1/authorize?apikey=") + cli.clave() + "&" + QString::fromLatin1(c.consulta));
        EXPECT_EQ(r.estado, 400);
        // A refused request must carry no link to the choosing step.
        EXPECT_FALSE(r.cuerpo.contains("elegir?"));
    }
    // A flow the server never started is refused.
    EXPECT_EQ(cli.get(QStringLiteral("/auth/v1/authorize/elegir?flujo=inventado&usuario=x")).estado, 400);
}

TEST_F(Autenticacion, ElSelectorSoloOfreceLasCuentasDeDemostracion)
{
    // An account that is not the demo's, with a business and a profile like any other.
    const auto hash = nube::Autenticacion::hashClave(QStringLiteral("clave-de-verdad"), nube::CosteClave::Pruebas);
    ASSERT_TRUE(hash);
    ASSERT_TRUE(srv.servidor().autenticacion().crearUsuario(QStringLiteral("real-1"), QStringLiteral("duena@tienda.cl"), *hash));
    // The plain challenge method is accepted here, where the other tests use s256.
    const QString consulta = QStringLiteral("provider=google&redirect_to=http%3A%2F%2Flocalhost%3A8123&code_challenge=abc&code_challenge_method=plain");

    // Without the key: nothing is listed.
    Cliente sinClave(cli.base(), QString());
    const RespuestaHttp anonimo = sinClave.get(QStringLiteral("/auth/v1/authorize?") + consulta);
    EXPECT_EQ(anonimo.estado, 401);
    // Without the key, the page must not leak any demo address either.
    EXPECT_FALSE(anonimo.cuerpo.contains("murendal.test"));

    const RespuestaHttp pagina = cli.get(QStringLiteral("/auth/v1/authorize?apikey=") + cli.clave() + "&" + consulta);
    ASSERT_EQ(pagina.estado, 200);
    EXPECT_TRUE(pagina.cuerpo.contains("cajero@farmacia.murendal.test"));
    EXPECT_FALSE(pagina.cuerpo.contains("duena@tienda.cl"));
    // Choosing it by its id with a valid flow is refused too.
    const QRegularExpression flujo(QStringLiteral("flujo=([^&\"]+)"));
    const QString f = flujo.match(QString::fromUtf8(pagina.cuerpo)).captured(1);
    ASSERT_FALSE(f.isEmpty());
    EXPECT_EQ(cli.get(QStringLiteral("/auth/v1/authorize/elegir?flujo=%1&usuario=real-1").arg(f)).estado, 400);
}

TEST_F(Autenticacion, CorreoDeRecuperacionEnArchivo)
{
    const Cuenta c = srv.cuenta(QStringLiteral("farmacia"), QStringLiteral("admin"));
    const QDir correos(QDir(srv.carpeta()).filePath(QStringLiteral("correos")));
    const auto archivos = [&] { return correos.entryList({QStringLiteral("*.eml")}, QDir::Files); };

    // The address is trimmed and compared without regard to case, as in sign-in.
    EXPECT_EQ(cli.post(QStringLiteral("/auth/v1/recover"), {{"email", QStringLiteral(" ") + c.email.toUpper()}}).estado, 200);
    ASSERT_EQ(archivos().size(), 1);
    QFile f(correos.filePath(archivos().at(0)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(texto.contains(QStringLiteral("To: ") + c.email));
    EXPECT_TRUE(texto.contains(QStringLiteral("/auth/v1/verify?type=recovery&token=")));
    // The mail carries a link, never the password.
    EXPECT_FALSE(texto.contains(c.clave));

    // An unknown address gets the same answer and no mail.
    EXPECT_EQ(cli.post(QStringLiteral("/auth/v1/recover"), {{"email", "nadie@murendal.test"}}).estado, 200);
    // An unknown address gets the same 200 but writes no file, so the answer does not reveal which
    // addresses have accounts.
    EXPECT_EQ(archivos().size(), 1);
    // A string without an @ is refused as malformed.
    EXPECT_EQ(cli.post(QStringLiteral("/auth/v1/recover"), {{"email", "sin-arroba"}}).estado, 400);
}

TEST_F(Autenticacion, ElEnlaceDeRecuperacionCambiaLaClaveUnaVez)
{
    const Cuenta c = srv.cuenta(QStringLiteral("minimarket"), QStringLiteral("cajero"));
    ASSERT_EQ(cli.post(QStringLiteral("/auth/v1/recover"), {{"email", c.email}}).estado, 200);
    const QDir correos(QDir(srv.carpeta()).filePath(QStringLiteral("correos")));
    QFile f(correos.filePath(correos.entryList({QStringLiteral("*.eml")}, QDir::Files).value(0)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto enlace = QRegularExpression(QStringLiteral("(/auth/v1/verify\\?\\S+)")).match(QString::fromUtf8(f.readAll()));
    ASSERT_TRUE(enlace.hasMatch());
    const QString secreto = QUrlQuery(QUrl(enlace.captured(1))).queryItemValue(QStringLiteral("token"));

    // A browser opens the link: no key, a Spanish page with the form.
    Cliente navegador(cli.base(), QString());
    const RespuestaHttp formulario = navegador.get(enlace.captured(1));
    ASSERT_EQ(formulario.estado, 200) << formulario.cuerpo.constData();
    EXPECT_TRUE(formulario.cabeceras.value("content-type").startsWith("text/html"));
    EXPECT_TRUE(formulario.cuerpo.contains("Nueva contraseña"));
    EXPECT_TRUE(formulario.cuerpo.contains("method=\"post\""));
    // The page forbids framing by any other site.
    EXPECT_TRUE(formulario.cabeceras.value("content-security-policy").contains("frame-ancestors 'none'"));

    const auto enviar = [&](const QString &clave, const QString &repetida, const QString &conToken) {
        QUrlQuery q;
        q.addQueryItem("type", "recovery");
        q.addQueryItem("token", conToken);
        // Values are percent-encoded first because QUrlQuery leaves '+' as it is. A form decoder
        // would otherwise read the '+' in the new password as a space.
        q.addQueryItem("clave", QString::fromLatin1(QUrl::toPercentEncoding(clave)));
        q.addQueryItem("repetida", QString::fromLatin1(QUrl::toPercentEncoding(repetida)));
        return navegador.enviar("POST", QStringLiteral("/auth/v1/verify"), q.toString(QUrl::FullyEncoded).toUtf8(), {},
                                {{"Content-Type", "application/x-www-form-urlencoded"}});
    };
    const QString nueva = QStringLiteral("nueva clave+ñ");
    struct Caso {
        const char *nombre;
        QString clave, repetida, token;
        int estado;
    } casos[] = {
        {"distintas", nueva, nueva + "x", secreto, 400},
        {"corta", QStringLiteral("abc"), QStringLiteral("abc"), secreto, 400},
        {"token inventado", nueva, nueva, QStringLiteral("inventado"), 410},
        {"bien", nueva, nueva, secreto, 200},
        {"otra vez el mismo enlace", QStringLiteral("otra-clave"), QStringLiteral("otra-clave"), secreto, 410},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EXPECT_EQ(enviar(caso.clave, caso.repetida, caso.token).estado, caso.estado);
    }
    // Once used, the link no longer serves the form either.
    EXPECT_EQ(navegador.get(enlace.captured(1)).estado, 410);
    const auto entrar = [&](const QString &clave) {
        return token(QStringLiteral("password"), {{"email", c.email}, {"password", clave}}).estado;
    };
    EXPECT_EQ(entrar(nueva), 200);
    // Both refusals here are below the ten-failure account limit, so they cannot turn into a 429.
    EXPECT_EQ(entrar(c.clave), 400);
    EXPECT_EQ(entrar(QStringLiteral("otra-clave")), 400);
}

} // namespace
