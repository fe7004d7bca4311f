#include "modo_navegador.h"

#include "config/tabla_assets.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <sodium.h>

namespace murendal::host {

static constexpr qsizetype kMensajeBinario = 64 * 1024;

// Every request is a GET of an asset.
class ServidorHttp : public QAbstractHttpServer
{
public:
    explicit ServidorHttp(const ServidorNavegador &dueno) : m_dueno(dueno) {}

protected:
    bool handleRequest(const QHttpServerRequest &peticion, QTcpSocket *socket) override
    {
        m_dueno.responder(peticion).write(makeResponder(peticion, socket));
        return true;
    }
    void missingHandler(const QHttpServerRequest &peticion, QTcpSocket *socket) override
    {
        makeResponder(peticion, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }

private:
    const ServidorNavegador &m_dueno;
};

ServidorNavegador::ServidorNavegador(const config::TablaAssets &tabla, Nucleo &nucleo, QObject *parent)
    : QObject(parent), m_tabla(tabla), m_nucleo(nucleo), m_http(std::make_unique<ServidorHttp>(*this))
{
    QByteArray aleatorio(32, '\0');
    randombytes_buf(aleatorio.data(), aleatorio.size());
    m_token = aleatorio.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);

    m_servidorSockets = std::make_unique<QWebSocketServer>(QStringLiteral("Murendal Local"),
                                                             QWebSocketServer::NonSecureMode);
    // Another site's page is turned away during the handshake.
    connect(m_servidorSockets.get(), &QWebSocketServer::originAuthenticationRequired, this,
            [this](QWebSocketCorsAuthenticator *autenticador) {
                autenticador->setAllowed(origenValido(autenticador->origin()));
            });
    connect(m_servidorSockets.get(), &QWebSocketServer::newConnection, this, &ServidorNavegador::aceptarSocket);
    // The sockets are accepted here so that each can leave Nagle's algorithm off: a live
    // query's push often follows a reply within milliseconds, and would otherwise wait for
    // the page to acknowledge the reply.
    m_servidorTcp = std::make_unique<QTcpServer>();
    connect(m_servidorTcp.get(), &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *tcp = m_servidorTcp->nextPendingConnection()) {
            tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_servidorSockets->handleConnection(tcp);
        }
    });
    connect(nucleo.puente(), &Puente::salida, this, &ServidorNavegador::alSalirDelNucleo, Qt::QueuedConnection);
}

ServidorNavegador::~ServidorNavegador()
{
    // The page sockets go first, while the table their signals reach still exists.
    for (QWebSocket *s : std::as_const(m_sockets)) {
        s->disconnect(this);
        delete s;
    }
    m_sockets.clear();
}

QHttpServerResponse ServidorNavegador::responder(const QHttpServerRequest &peticion) const
{
    using Estado = QHttpServerResponder::StatusCode;
    if (!hostValido(peticion.value("Host")))
        return QHttpServerResponse("text/plain", "Solicitud rechazada.\n", Estado::Forbidden);
    if (peticion.method() != QHttpServerRequest::Method::Get)
        return QHttpServerResponse("text/plain", "Método no permitido.\n", Estado::MethodNotAllowed);
    std::optional<config::Asset> asset = m_tabla.servir(peticion.url().path(QUrl::FullyEncoded));
    if (!asset)
        return QHttpServerResponse(Estado::NotFound);
    const bool pagina = asset->clave.endsWith(QLatin1String(".html"));
    if (pagina) {
        // The page learns where the bridge is, with this run's token.
        const QByteArray meta = "<meta name=\"murendal-puente\" content=\"" + direccionPuente().toUtf8() + "\">\n";
        asset->datos.replace("</head>", meta + "</head>");
    }
    QHttpServerResponse respuesta(asset->tipo, asset->datos);
    respuesta.addHeader("X-Content-Type-Options", "nosniff");
    respuesta.addHeader("Referrer-Policy", "no-referrer");
    respuesta.addHeader("Cache-Control", pagina ? "no-store" : "no-cache");
    return respuesta;
}

quint16 ServidorNavegador::escuchar(quint16 puerto)
{
    m_puerto = m_http->listen(QHostAddress::LocalHost, puerto);
    if (!m_puerto || !m_servidorTcp->listen(QHostAddress::LocalHost, 0))
        return m_puerto = 0;
    return m_puerto;
}

QString ServidorNavegador::direccion() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_puerto);
}

QString ServidorNavegador::direccionPuente() const
{
    return QStringLiteral("ws://127.0.0.1:%1/puente?token=%2")
        .arg(m_servidorTcp->serverPort())
        .arg(QString::fromLatin1(m_token));
}

bool ServidorNavegador::hostValido(const QByteArray &host) const
{
    const QByteArray puerto = QByteArray::number(m_puerto);
    return host == "127.0.0.1:" + puerto || host == "localhost:" + puerto;
}

bool ServidorNavegador::origenValido(const QString &origen) const
{
    const QString puerto = QString::number(m_puerto);
    return origen == QLatin1String("http://127.0.0.1:") + puerto || origen == QLatin1String("http://localhost:") + puerto;
}

void ServidorNavegador::aceptarSocket()
{
    while (QWebSocket *pendiente = m_servidorSockets->nextPendingConnection()) {
        std::unique_ptr<QWebSocket> socket(pendiente);
        const QByteArray token = QUrlQuery(socket->requestUrl()).queryItemValue("token").toLatin1();
        const bool tokenValido = token.size() == m_token.size()
                                 && sodium_memcmp(token.constData(), m_token.constData(), token.size()) == 0;
        if (!tokenValido || !origenValido(socket->origin()) || socket->requestUrl().path() != QLatin1String("/puente")) {
            // Closed before a single message is read.
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("No autorizado"));
            socket.release()->deleteLater();
            continue;
        }
        QWebSocket *s = socket.release();
        s->setParent(this);
        const int conexion = Puente::reservarConexion();
        m_sockets.insert(conexion, s);
        QMetaObject::invokeMethod(m_nucleo.puente(), "abrirConexionCon", Qt::QueuedConnection,
                                  Q_ARG(int, conexion), Q_ARG(QString, QStringLiteral("navegador")));
        connect(s, &QWebSocket::textMessageReceived, this, [this, conexion](const QString &texto) {
            QMetaObject::invokeMethod(m_nucleo.puente(), "recibir", Qt::QueuedConnection, Q_ARG(int, conexion),
                                      Q_ARG(QByteArray, texto.toUtf8()));
        });
        connect(s, &QWebSocket::disconnected, this, [this, conexion, s] {
            m_sockets.remove(conexion);
            QMetaObject::invokeMethod(m_nucleo.puente(), "cerrarConexion", Qt::QueuedConnection,
                                      Q_ARG(int, conexion));
            s->deleteLater();
        });
    }
}

void ServidorNavegador::alSalirDelNucleo(int conexion, const QByteArray &mensaje)
{
    QWebSocket *s = m_sockets.value(conexion);
    if (!s)
        return;
    // A large message (a live query's first rows) goes as the core wrote it, UTF-8 in a binary
    // frame, instead of through UTF-16 and back on this thread; the page decodes it.
    if (mensaje.size() > kMensajeBinario)
        s->sendBinaryMessage(mensaje);
    else
        s->sendTextMessage(QString::fromUtf8(mensaje));
}

} // namespace murendal::host
