// Where the logo's download may go: public addresses only, after the name is resolved and on
// every redirect, never away from https; the backend's own storage is the one exception. A
// small HTTP server on this machine stands for the backend, and other listeners for the
// places a configured address or a redirect must never reach.
#include "descarga_logo.h"
#include "logo.h"

#include "data/prueba_qt.h"

#include <QImageReader>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::salida;
using murendal::datos::prueba::app;
using murendal::datos::prueba::esperar;

TEST(DescargaLogo, OnlyPublicAddresses)
{
    struct Caso {
        const char *direccion;
        bool publica;
    };
    const Caso casos[] = {
        {"8.8.8.8", true},
        {"200.1.123.7", true},
        {"2800:3f0:4001:80c::2004", true},
        {"127.0.0.1", false},
        {"127.9.9.9", false},
        {"0.0.0.0", false},
        {"10.1.2.3", false},
        {"172.16.0.1", false},
        {"172.31.255.255", false},
        {"192.168.1.1", false},
        {"169.254.169.254", false}, // a cloud machine's metadata service
        {"100.64.0.1", false},
        {"192.0.0.8", false},
        {"198.18.0.1", false},
        {"224.0.0.251", false},
        {"240.0.0.1", false},
        {"255.255.255.255", false},
        {"::1", false},
        {"::", false},
        {"fe80::1", false},
        {"fc00::1", false},
        {"fd12:3456::1", false},
        {"fec0::1", false},
        {"ff02::1", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:10.0.0.1", false},
        {"::ffff:8.8.8.8", true},
        {"64:ff9b::7f00:1", false}, // NAT64 of 127.0.0.1
        {"2002:c0a8:0101::1", false}, // 6to4 of 192.168.1.1
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.direccion);
        const QHostAddress a{QString::fromLatin1(c.direccion)};
        ASSERT_FALSE(a.isNull());
        EXPECT_EQ(direccionPublica(a), c.publica);
    }
    EXPECT_FALSE(direccionPublica(QHostAddress()));
    EXPECT_TRUE(redireccionPermitida(QUrl("https://cdn.ejemplo.cl/logo.png")));
    EXPECT_FALSE(redireccionPermitida(QUrl("http://cdn.ejemplo.cl/logo.png")));
    EXPECT_FALSE(redireccionPermitida(QUrl("ftp://cdn.ejemplo.cl/logo.png")));
    EXPECT_FALSE(redireccionPermitida(QUrl("https://yo:clave@cdn.ejemplo.cl/logo.png")));
}

namespace {

// Answers every request with one fixed HTTP response and counts the connections it got.
class ServidorFijo
{
public:
    explicit ServidorFijo(QByteArray respuesta = {}) : m_respuesta(std::move(respuesta))
    {
        EXPECT_TRUE(m_tcp.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_tcp, &QTcpServer::newConnection, &m_tcp, [this] {
            while (QTcpSocket *s = m_tcp.nextPendingConnection()) {
                ++conexiones;
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    m_pedido += s->readAll();
                    if (!m_pedido.contains("\r\n\r\n"))
                        return;
                    s->write(m_respuesta);
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    quint16 puerto() const { return m_tcp.serverPort(); }
    void responder(const QByteArray &r) { m_respuesta = r; }
    int conexiones = 0;

private:
    QTcpServer m_tcp;
    QByteArray m_respuesta;
    QByteArray m_pedido;
};

QByteArray redirigir(const QString &destino)
{
    return "HTTP/1.1 302 Found\r\nLocation: " + destino.toUtf8() + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

Resultado<QByteArray> descargar(DescargaLogo &descarga, const QString &url)
{
    std::optional<Resultado<QByteArray>> r;
    descarga.descargar(QUrl(url), 2 * 1024 * 1024, [&r](Resultado<QByteArray> x) { r = std::move(x); });
    EXPECT_TRUE(esperar([&] { return r.has_value(); }));
    return r.value_or(Fallo{QStringLiteral("sin respuesta")});
}

} // namespace

TEST(DescargaLogo, RedirectsAndNamesNeverLeadInsideTheShop)
{
    app();
    ServidorFijo backend;
    ServidorFijo adentro("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nsecreto");
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(backend.puerto());
    const QString almacen = base + QStringLiteral("/storage/v1/object/public/logos/logo.png");
    const QString otro = QString::number(adentro.puerto());
    DescargaLogo descarga{QUrl(base)};

    // The backend's own storage is fetched as configured.
    backend.responder("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nPNG!");
    const auto propio = descargar(descarga, almacen);
    ASSERT_TRUE(propio.ok()) << propio.error().toStdString();
    EXPECT_EQ(propio.valor(), "PNG!");

    struct Caso {
        const char *nombre;
        QString redireccion; // from the backend's storage; empty: the address itself is configured
        QString direccion;
        const char *motivo;
    };
    const Caso casos[] = {
        {"a redirect to plain http on loopback", "http://127.0.0.1:" + otro + "/logo.png", almacen, "sin https"},
        {"a redirect to the backend's own storage over plain http", almacen, almacen, "sin https"},
        {"a redirect to https on a loopback address", "https://127.0.0.1:" + otro + "/logo.png", almacen,
         "red local"},
        {"a redirect to a name that resolves to loopback", "https://localhost:" + otro + "/logo.png", almacen,
         "red local"},
        {"an https address whose name resolves to loopback", {}, "https://localhost:" + otro + "/logo.png",
         "red local"},
        {"an https address on a private network", {}, "https://192.168.1.1:" + otro + "/logo.png", "red local"},
        {"plain http anywhere else", {}, "http://127.0.0.1:" + otro + "/logo.png", "solo se descarga por https"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        if (!c.redireccion.isEmpty())
            backend.responder(redirigir(c.redireccion));
        const auto r = descargar(descarga, c.direccion);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().contains(QString::fromUtf8(c.motivo))) << r.error().toStdString();
    }
    EXPECT_EQ(adentro.conexiones, 0);
}

// The demo's logos are SVGs with text; without windows (browser mode) Qt would end the
// process laying that text out. The logo is refused instead, and tickets print without it.
TEST(DescargaLogo, AVectorLogoWithTextIsRefusedWithoutWindows)
{
    app();
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='60'>"
                           "<rect width='120' height='60' fill='#0f766e'/>"
                           "<text x='10' y='40' font-size='30' fill='white'>FA</text></svg>";
    const auto r = decodificarLogo(svg);
    ASSERT_FALSE(r.ok());
    // (Without Qt's SVG plugin installed it is simply not an image it can read.)
    if (QImageReader::supportedImageFormats().contains("svg")) {
        EXPECT_EQ(r.error(), "Un logo SVG solo se puede dibujar con la ventana del programa abierta.");
    }
}
