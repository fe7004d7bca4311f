#include "modo_navegador.h"

#include "config/tabla_assets.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::host;

TEST(ServidorNavegador, AcceptsOnlyItsOwnHostOriginAndToken)
{
    int argc = 1;
    char nombre[] = "prueba";
    char *argv[] = {nombre, nullptr};
    // Created before the core and the server, which are Qt objects that start a thread and listen
    // on sockets.
    QCoreApplication app(argc, argv);
    // The array only gives the span a pointer: viewed with length zero, the asset table serves no
    // path at all.
    static const config::EntradaAsset ninguna[1] = {{"/x", nullptr, 0}};
    config::TablaAssets tabla(std::span(ninguna, 0));
    Nucleo nucleo({});
    nucleo.iniciar();
    ServidorNavegador servidor(tabla, nucleo);
    // Port 0 lets the system pick a free port; escuchar answers 0 on failure, and the assertion
    // then stops the test.
    const quint16 puerto = servidor.escuchar(0);
    ASSERT_NE(puerto, 0);
    const QByteArray p = QByteArray::number(puerto);

    struct Caso {
        const char *nombre;
        QByteArray valor;
        bool valido;
    } hosts[] = {
        {"loopback address", "127.0.0.1:" + p, true},
        {"localhost", "localhost:" + p, true},
        {"another port", "127.0.0.1:1", false},
        {"rebound name", "tienda.example:" + p, false},
        {"no port", "127.0.0.1", false},
        {"empty", "", false},
    };
    for (const Caso &caso : hosts) {
        SCOPED_TRACE(caso.nombre);
        EXPECT_EQ(servidor.hostValido(caso.valor), caso.valido);
        EXPECT_EQ(servidor.origenValido(QString::fromLatin1("http://" + caso.valor)), caso.valido);
    }
    // The right host and port under https is still refused: the scheme must be http.
    EXPECT_FALSE(servidor.origenValido(QString::fromLatin1("https://127.0.0.1:" + p)));
    EXPECT_FALSE(servidor.origenValido("null"));
    EXPECT_EQ(servidor.token().size(), 43); // 32 random bytes, base64url

    // The bridge's request target, as the handshake's request line names it.
    const QByteArray t = servidor.token();
    // The path must be exactly "/puente", and the token must appear once, whole and unchanged, as
    // one parameter among any others.
    const Caso rutas[] = {
        {"the served page's", "/puente?token=" + t, true},
        {"beside another parameter", "/puente?v=1&token=" + t, true},
        {"no token", "/puente", false},
        {"an empty token", "/puente?token=", false},
        {"another token", "/puente?token=" + QByteArray(t.size(), 'A'), false},
        {"the token cut short", "/puente?token=" + t.chopped(1), false},
        {"the token and more", "/puente?token=" + t + "A", false},
        {"two tokens", "/puente?token=" + t + "&token=" + t, false},
        {"another path", "/otra?token=" + t, false},
        {"the path with more", "/puente/x?token=" + t, false},
    };
    for (const Caso &r : rutas) {
        SCOPED_TRACE(r.nombre);
        EXPECT_EQ(servidor.rutaPuenteValida(r.valor), r.valido);
    }
    EXPECT_TRUE(servidor.direccionPuente().endsWith(QString::fromLatin1("/puente?token=" + t)));
}
