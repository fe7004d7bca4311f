/*
 * Tests the receiver's request parsing and fixed answer directly, then a live receiver on
 * loopback. The ReceptorEnVivo fixture starts a ReceptorOAuth, talks to it with plain QTcpSocket
 * clients and watches codigoRecibido and terminado with QSignalSpy. The live tests rely on the
 * application object from prueba::aplicacion, and on waits that run its event loop, for the
 * receiver's queued signals to arrive. They cover an ignored request followed by a code, a
 * provider error, the time-out, a replaced attempt and a port held by another program.
 */
#include "receptor_oauth.h"

#include "aplicacion_prueba.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace murendal::host;
using namespace std::chrono_literals;

TEST(ReceptorOAuth, CodigoDeLaSolicitud)
{
    struct Caso {
        const char *nombre;
        const char *solicitud;
        const char *codigo; // nullptr: no code
        bool error;
    };
    // Each request is checked against both parsers. "codigo vacio" expects an empty code that is
    // still present, and the "?" case shows that only the first query counts.
    const Caso casos[] = {
        {"codigo y estado", "GET /?code=abc123&state=s HTTP/1.1\r\nHost: localhost:8123\r\n\r\n", "abc123", false},
        {"codigo despues de otros", "GET /?state=s&code=xyz HTTP/1.1\r\n", "xyz", false},
        {"codificado sigue codificado", "GET /?code=a%2Fb%3D HTTP/1.1\r\n", "a%2Fb%3D", false},
        {"codigo vacio", "GET /?code= HTTP/1.1\r\n", "", false},
        {"prefijo repetido", "GET /?code=code=x HTTP/1.1\r\n", "x", false},
        {"codex no cuenta", "GET /?codex=1 HTTP/1.1\r\n", nullptr, false},
        {"en un segundo signo de pregunta", "GET /?a=1?code=x HTTP/1.1\r\n", nullptr, false},
        {"sin consulta", "GET /favicon.ico HTTP/1.1\r\n", nullptr, false},
        {"solo salto de linea", "GET /?code=lf HTTP/1.1\n", "lf", false},
        {"sin salto de linea", "GET /?code=corto", "corto", false},
        {"vacia", "", nullptr, false},
        {"error del proveedor", "GET /?error=access_denied&error_description=x HTTP/1.1\r\n", nullptr, true},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto codigo = codigoDeSolicitud(QByteArray(c.solicitud));
        ASSERT_EQ(codigo.has_value(), c.codigo != nullptr);
        if (c.codigo) {
            EXPECT_EQ(codigo->toStdString(), c.codigo);
        }
        EXPECT_EQ(solicitudConError(QByteArray(c.solicitud)), c.error);
    }
}

TEST(ReceptorOAuth, RespuestaFija)
{
    const QByteArray r = respuestaListo();
    const qsizetype fin = r.indexOf("\r\n\r\n");
    ASSERT_GT(fin, 0);
    EXPECT_EQ(r.left(fin), QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                      "Content-Length: 270\r\nConnection: close"));
    const QByteArray pagina = r.mid(fin + 4);
    EXPECT_EQ(pagina.size(), 270);
    EXPECT_TRUE(pagina.startsWith("<!doctype html><html lang=\"es\">"));
    EXPECT_TRUE(pagina.contains("<h2>¡Listo!</h2><p>Ya puedes cerrar esta pestaña y volver a Murendal.</p>"));
    EXPECT_TRUE(pagina.endsWith("</body></html>"));
}

class ReceptorEnVivo : public ::testing::Test
{
protected:
    // Makes sure an application object exists before any socket, thread or signal is used.
    void SetUp() override { prueba::aplicacion(); }

    // Port 0 lets the system choose. A failure returns 0, so the steps that follow fail through
    // their checks.
    quint16 iniciar(std::chrono::milliseconds espera = 5min, quint16 puerto = 0)
    {
        const auto r = m_receptor.iniciar(QHostAddress(QHostAddress::LocalHost), puerto, espera);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().toStdString());
        return r.ok() ? r.valor() : 0;
    }

    // Sends one request and answers everything the receiver wrote until it closed.
    static QByteArray pedir(quint16 puerto, const QByteArray &solicitud)
    {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, puerto);
        if (!s.waitForConnected(10000))
            return "sin conexión";
        s.write(solicitud);
        QByteArray respuesta;
        (void)QTest::qWaitFor([&] {
            respuesta += s.readAll();
            return s.state() == QAbstractSocket::UnconnectedState;
        }, 10000);
        return respuesta + s.readAll();
    }

    // Nobody listens there any more. Binding it can still fail while other tests run, when
    // the system has handed the same number to an outgoing connection, so a refused
    // connection counts as free too.
    static bool puertoLibre(quint16 puerto)
    {
        QTcpServer s;
        if (s.listen(QHostAddress::LocalHost, puerto))
            return true;
        QTcpSocket cliente;
        cliente.connectToHost(QHostAddress::LocalHost, puerto);
        cliente.waitForConnected(2000);
        // A refused connection means nothing listens on the port.
        return cliente.error() == QAbstractSocket::ConnectionRefusedError;
    }

    ReceptorOAuth m_receptor;
};

TEST_F(ReceptorEnVivo, FaviconPrimeroNoTerminaElIntento)
{
    QSignalSpy codigos(&m_receptor, &ReceptorOAuth::codigoRecibido);
    QSignalSpy terminado(&m_receptor, &ReceptorOAuth::terminado);
    const quint16 puerto = iniciar();

    // A browser's preconnection that never sends anything must not hold the receiver up.
    QTcpSocket ocioso;
    // The idle connection keeps an entry waiting for its request line while the requests below are
    // answered.
    ocioso.connectToHost(QHostAddress::LocalHost, puerto);
    ASSERT_TRUE(ocioso.waitForConnected(10000));

    // A target without a query is answered with the same page but neither delivers a code nor ends
    // the attempt.
    EXPECT_EQ(pedir(puerto, "GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n"), respuestaListo());
    // Delivers any queued signal, so a wrongly emitted code would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(codigos.count(), 0);
    EXPECT_TRUE(m_receptor.escuchando());

    EXPECT_EQ(pedir(puerto, "GET /?code=4%2F0Abc&scope=email HTTP/1.1\r\n\r\n"), respuestaListo());
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminado.count() > 0; }, 10000));
    ASSERT_EQ(codigos.count(), 1);
    // The code arrives still percent-encoded.
    EXPECT_EQ(codigos.first().first().toString(), QStringLiteral("4%2F0Abc"));

    // Delivered once: the listener is gone and the port is free again.
    EXPECT_FALSE(m_receptor.escuchando());
    EXPECT_TRUE(puertoLibre(puerto));
    // After the attempt ends, a connection to the port is refused.
    EXPECT_EQ(pedir(puerto, "GET /?code=otro HTTP/1.1\r\n\r\n"), QByteArray("sin conexión"));
    QCoreApplication::processEvents();
    // Runs queued signals once more, so a second delivered code would show up in the count.
    EXPECT_EQ(codigos.count(), 1);
}

TEST_F(ReceptorEnVivo, ErrorDelProveedorTerminaSinCodigo)
{
    QSignalSpy codigos(&m_receptor, &ReceptorOAuth::codigoRecibido);
    QSignalSpy terminado(&m_receptor, &ReceptorOAuth::terminado);
    const quint16 puerto = iniciar();
    EXPECT_EQ(pedir(puerto, "GET /?error=access_denied&state=s HTTP/1.1\r\n\r\n"), respuestaListo());
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminado.count() > 0; }, 10000));
    EXPECT_EQ(codigos.count(), 0);
    EXPECT_TRUE(puertoLibre(puerto));
}

TEST_F(ReceptorEnVivo, ElTiempoDeEsperaLiberaElPuerto)
{
    QSignalSpy codigos(&m_receptor, &ReceptorOAuth::codigoRecibido);
    QSignalSpy terminado(&m_receptor, &ReceptorOAuth::terminado);
    // A 1 ms time-out ends the attempt almost at once; terminado still arrives because the fin
    // handler is connected before listening starts.
    const quint16 puerto = iniciar(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminado.count() > 0; }, 10000));
    EXPECT_FALSE(m_receptor.escuchando());
    EXPECT_TRUE(puertoLibre(puerto));
    EXPECT_EQ(codigos.count(), 0);
}

TEST_F(ReceptorEnVivo, UnNuevoIntentoReemplazaAlAnterior)
{
    QSignalSpy codigos(&m_receptor, &ReceptorOAuth::codigoRecibido);
    const quint16 puerto = iniciar();
    // The same fixed port again: the stale listener gives way instead of failing the bind.
    EXPECT_EQ(iniciar(5min, puerto), puerto);
    EXPECT_EQ(pedir(puerto, "GET /?code=nuevo HTTP/1.1\r\n\r\n"), respuestaListo());
    ASSERT_TRUE(QTest::qWaitFor([&] { return codigos.count() > 0; }, 10000));
    EXPECT_EQ(codigos.count(), 1);
    // Only the new attempt's code is delivered.
    EXPECT_EQ(codigos.first().first().toString(), QStringLiteral("nuevo"));
}

TEST_F(ReceptorEnVivo, PuertoOcupadoPorOtroProgramaDaError)
{
    QTcpServer otro;
    // Another server holds a system-chosen port, so binding to it must fail.
    ASSERT_TRUE(otro.listen(QHostAddress::LocalHost, 0));
    const auto r = m_receptor.iniciar(QHostAddress(QHostAddress::LocalHost), otro.serverPort(), 5min);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().startsWith(QStringLiteral("No se pudo abrir el puerto: "))) << r.error().toStdString();
    // A failed bind never makes the attempt current, so the receiver reports that it is not
    // listening.
    EXPECT_FALSE(m_receptor.escuchando());
}
