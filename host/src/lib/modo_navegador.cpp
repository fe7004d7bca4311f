#include "modo_navegador.h"

#include "config/tabla_assets.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <sodium.h>

#ifdef Q_OS_WIN
#include <winsock2.h>
#define SHUT_WR SD_SEND
#else
#include <sys/socket.h>
#endif

namespace murendal::host {

// Request line and headers: a browser's GET with its cookies-free headers is a few hundred bytes.
static constexpr qint64 kBytesCabeceras = 16 * 1024;
// To complete a request's headers, from the connection's start or the request's first byte.
static constexpr int kMsCabeceras = 10'000;
// A kept-alive connection with no new request is closed; the browser opens another.
static constexpr int kMsInactiva = 15'000;
// Open connections at once: a browser opens about six per address.
static constexpr int kMaxConexiones = 64;
// A refused connection gets this long to take its answer while what it still sends is dropped.
static constexpr int kMsCierre = 2'000;

// Qt HttpServer 6.4 reads a whole request, body included, before anything can look at its
// Host, so the few lines of framing a GET-only server needs are done here.
class ServidorPaginas : public QTcpServer
{
public:
    explicit ServidorPaginas(const ServidorNavegador &dueno) : m_dueno(dueno) {}
    ~ServidorPaginas() override;
    const ServidorNavegador &dueno() const { return m_dueno; }
    int abiertas = 0;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    const ServidorNavegador &m_dueno;
};

class ConexionPagina : public QObject
{
public:
    ConexionPagina(ServidorPaginas &servidor, QTcpSocket *socket)
        : QObject(&servidor), m_servidor(servidor), m_socket(socket)
    {
        ++m_servidor.abiertas;
        socket->setParent(this);
        socket->setReadBufferSize(64 * 1024);
        m_plazo.setSingleShot(true);
        connect(&m_plazo, &QTimer::timeout, this, [this] { vencer(); });
        connect(socket, &QTcpSocket::readyRead, this, [this] { leer(); });
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        m_plazo.start(kMsCabeceras);
    }
    ~ConexionPagina() override { --m_servidor.abiertas; }

private:
    void leer()
    {
        while (!m_cerrando) {
            while (m_socket->bytesAvailable() >= 2 && m_socket->peek(2) == "\r\n")
                m_socket->read(2);
            if (m_socket->bytesAvailable() == 0)
                return;
            if (m_inactiva) {
                m_inactiva = false;
                m_plazo.start(kMsCabeceras);
            }
            const QByteArray vistazo = m_socket->peek(kBytesCabeceras);
            const int fin = vistazo.indexOf("\r\n\r\n");
            if (fin < 0) {
                if (vistazo.size() >= kBytesCabeceras)
                    rechazar(431, "Solicitud demasiado grande.\n");
                return;
            }
            m_socket->read(fin + 4);
            const QList<QByteArray> lineas = vistazo.left(fin).split('\n');
            const QList<QByteArray> inicio = lineas.first().trimmed().split(' ');
            QHash<QByteArray, QByteArray> cab;
            for (int i = 1; i < lineas.size(); ++i) {
                const QByteArray linea = lineas[i].trimmed();
                const int dos = linea.indexOf(':');
                if (dos <= 0)
                    return rechazar(400, "Solicitud mal formada.\n");
                const QByteArray nombre = linea.left(dos).trimmed().toLower();
                // A repeated Host is ambiguous: refused like a wrong one.
                cab.insert(nombre, cab.contains(nombre) ? QByteArray("\n") : linea.mid(dos + 1).trimmed());
            }
            if (inicio.size() != 3 || (inicio[2] != "HTTP/1.1" && inicio[2] != "HTTP/1.0"))
                return rechazar(400, "Solicitud mal formada.\n");
            // The Host first, from the headers alone: another site's request ends here.
            if (!m_servidor.dueno().hostValido(cab.value("host")))
                return rechazar(403, "Solicitud rechazada.\n");
            // Nothing served here takes a body: refused unread, whatever its size.
            if (cab.contains("transfer-encoding") || (cab.contains("content-length") && cab.value("content-length") != "0"))
                return rechazar(413, "Esta dirección no recibe datos.\n");
            const bool http10 = inicio[2] == "HTTP/1.0";
            const QByteArray conexion = cab.value("connection").toLower();
            const bool mantener = http10 ? conexion == "keep-alive" : conexion != "close";
            escribir(m_servidor.dueno().responder(inicio[0], inicio[1]), !mantener, inicio[0] == "HEAD");
        }
    }

    void rechazar(int estado, const QByteArray &texto)
    {
        RespuestaPagina r;
        r.estado = estado;
        r.cuerpo = texto;
        escribir(r, true, false);
    }

    void escribir(const RespuestaPagina &r, bool cerrar, bool sinCuerpo)
    {
        QByteArray salida = "HTTP/1.1 " + QByteArray::number(r.estado) + ' ' + frase(r.estado) + "\r\n"
                            + "Content-Type: " + r.tipo + "\r\nContent-Length: " + QByteArray::number(r.cuerpo.size())
                            + "\r\n";
        // No page of ours may be shown inside another site's page, errors included.
        salida += "Content-Security-Policy: frame-ancestors 'none'\r\nX-Frame-Options: DENY\r\n";
        for (const auto &[nombre, valor] : r.cabeceras)
            salida += nombre + ": " + valor + "\r\n";
        if (cerrar)
            salida += "Connection: close\r\n";
        salida += "\r\n";
        if (!sinCuerpo)
            salida += r.cuerpo;
        m_socket->write(salida);
        if (!cerrar) {
            m_inactiva = true;
            m_plazo.start(kMsInactiva);
            return;
        }
        // The answer goes out first; what the client still sends is dropped until it closes,
        // so that closing does not reset the connection and lose the answer.
        m_cerrando = true;
        m_plazo.start(kMsCierre);
        disconnect(m_socket, &QTcpSocket::readyRead, this, nullptr);
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { m_socket->skip(m_socket->bytesAvailable()); });
        m_socket->skip(m_socket->bytesAvailable());
        // Only our side is shut once the answer is out; the client's close ends the connection.
        const auto mitad = [this] {
            if (m_socket->bytesToWrite() == 0 && m_socket->state() == QAbstractSocket::ConnectedState)
                ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
        };
        if (m_socket->bytesToWrite() > 0)
            connect(m_socket, &QTcpSocket::bytesWritten, this, mitad);
        else
            mitad();
    }

    void vencer()
    {
        if (m_cerrando || m_inactiva || m_socket->bytesAvailable() == 0) {
            m_socket->abort();
            deleteLater();
            return;
        }
        rechazar(408, "La solicitud tardó demasiado.\n");
    }

    static QByteArray frase(int estado)
    {
        switch (estado) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        default: return "Status";
        }
    }

    ServidorPaginas &m_servidor;
    QTcpSocket *m_socket;
    QTimer m_plazo;
    bool m_inactiva = false;
    bool m_cerrando = false;
};

ServidorPaginas::~ServidorPaginas()
{
    // The connections count themselves out of this object: they go while it is whole.
    const QObjectList hijos = children();
    for (QObject *hijo : hijos)
        delete dynamic_cast<ConexionPagina *>(hijo);
}

void ServidorPaginas::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor) || abiertas >= kMaxConexiones) {
        socket->abort();
        delete socket;
        return;
    }
    new ConexionPagina(*this, socket);
}

ServidorNavegador::ServidorNavegador(const config::TablaAssets &tabla, Nucleo &nucleo, QObject *parent)
    : QObject(parent), m_tabla(tabla), m_nucleo(nucleo), m_http(std::make_unique<ServidorPaginas>(*this))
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
    connect(nucleo.puente(), &Puente::salida, this, &ServidorNavegador::alSalirDelNucleo, Qt::QueuedConnection);
}

ServidorNavegador::~ServidorNavegador() = default;

RespuestaPagina ServidorNavegador::responder(const QByteArray &metodo, const QByteArray &ruta) const
{
    RespuestaPagina r;
    if (metodo != "GET" && metodo != "HEAD") {
        r.estado = 405;
        r.cuerpo = "Método no permitido.\n";
        return r;
    }
    const QByteArray camino = ruta.left(ruta.indexOf('?') < 0 ? ruta.size() : ruta.indexOf('?'));
    std::optional<config::Asset> asset = m_tabla.servir(QString::fromLatin1(camino));
    if (!asset) {
        r.estado = 404;
        r.cuerpo = "No encontrado.\n";
        return r;
    }
    const bool pagina = asset->clave.endsWith(QLatin1String(".html"));
    if (pagina) {
        // The page learns where the bridge is, with this run's token.
        const QByteArray meta = "<meta name=\"murendal-puente\" content=\"ws://127.0.0.1:"
                                + QByteArray::number(m_servidorSockets->serverPort()) + "/puente?token=" + m_token + "\">\n";
        asset->datos.replace("</head>", meta + "</head>");
    }
    r.tipo = asset->tipo;
    r.cuerpo = asset->datos;
    r.cabeceras = {{"X-Content-Type-Options", "nosniff"},
                   {"Referrer-Policy", "no-referrer"},
                   {"Cache-Control", pagina ? "no-store" : "no-cache"}};
    return r;
}

quint16 ServidorNavegador::escuchar(quint16 puerto)
{
    if (!m_http->listen(QHostAddress::LocalHost, puerto) || !m_servidorSockets->listen(QHostAddress::LocalHost, 0))
        return m_puerto = 0;
    return m_puerto = m_http->serverPort();
}

QString ServidorNavegador::direccion() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_puerto);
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
    if (QWebSocket *s = m_sockets.value(conexion))
        s->sendTextMessage(QString::fromUtf8(mensaje));
}

} // namespace murendal::host
