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

static constexpr qsizetype kMensajeBinario = 64 * 1024;

// Request line and headers: a browser's GET with its cookies-free headers is a few hundred bytes.
static constexpr qint64 kBytesCabeceras = 16 * 1024;
// To complete a request's headers, from the connection's start or the request's first byte.
static constexpr int kMsCabeceras = 10'000;
// A kept-alive connection with no new request is closed; the browser opens another.
static constexpr int kMsInactiva = 15'000;
// Open connections at once, on each port: a browser opens about six per address.
static constexpr int kMaxConexiones = 64;
// Open bridge WebSockets: one per page (the sale screen, the customer display, a second tab).
static constexpr int kMaxPuentes = 8;
// A refused connection gets this long to take its answer while what it still sends is dropped.
static constexpr int kMsCierre = 2'000;
// The bridge pings its pages this often; one that answered nothing since the last ping is gone
// (a page closed without a word, a machine asleep) and its socket is closed.
static constexpr int kMsLatido = 30'000;

// Each port's connections, counted against kMaxConexiones. Those that have sent no whole
// request yet, or nothing since their last answer, stand in line, oldest first; when the port
// is full the oldest of them is closed to make room. A flood of silent sockets thus never
// keeps our own page out, and each of them is closed after kMsCabeceras anyway.
class Aforo : public QObject
{
public:
    // Room for one more: there was, or the oldest waiting connection was closed for it.
    bool hacerLugar()
    {
        while (m_abiertas >= kMaxConexiones && !m_fila.isEmpty())
            delete m_fila.takeFirst().data(); // its destruction closes it and counts it out
        return m_abiertas < kMaxConexiones;
    }
    // Counts the connection until `duena`, whose destruction closes it, is destroyed.
    void contar(QObject *duena)
    {
        ++m_abiertas;
        connect(duena, &QObject::destroyed, this, [this] { --m_abiertas; });
    }
    void esperando(QObject *duena)
    {
        m_fila.removeAll(duena);
        m_fila.append(duena);
    }
    void atendida(QObject *duena) { m_fila.removeAll(duena); }

private:
    int m_abiertas = 0;
    QList<QPointer<QObject>> m_fila;
};

// A request's line and headers, as far as these servers read them.
struct Solicitud {
    QByteArray metodo, ruta, version;
    QHash<QByteArray, QByteArray> cabeceras; // lower-case names; a repeated one reads "\n"
};

// The headers block (up to the blank line) of a request; none when it can't be read.
static std::optional<Solicitud> leerSolicitud(const QByteArray &bloque)
{
    const QList<QByteArray> lineas = bloque.split('\n');
    const QList<QByteArray> inicio = lineas.first().trimmed().split(' ');
    if (inicio.size() != 3 || (inicio[2] != "HTTP/1.1" && inicio[2] != "HTTP/1.0"))
        return std::nullopt;
    Solicitud s{inicio[0], inicio[1], inicio[2], {}};
    for (int i = 1; i < lineas.size(); ++i) {
        const QByteArray linea = lineas[i].trimmed();
        const int dos = linea.indexOf(':');
        if (dos <= 0)
            return std::nullopt;
        const QByteArray nombre = linea.left(dos).trimmed().toLower();
        // A repeated Host is ambiguous: refused like a wrong one.
        s.cabeceras.insert(nombre, s.cabeceras.contains(nombre) ? QByteArray("\n") : linea.mid(dos + 1).trimmed());
    }
    return s;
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

// A loopback port whose open connections its Aforo counts.
class ServidorLimitado : public QTcpServer
{
public:
    Aforo aforo;

protected:
    // The new connection's socket, or none when it could not be taken or no room was made.
    QTcpSocket *aceptar(qintptr descriptor)
    {
        auto *socket = new QTcpSocket;
        if (socket->setSocketDescriptor(descriptor) && aforo.hacerLugar())
            return socket;
        socket->abort();
        delete socket;
        return nullptr;
    }
};

// Qt HttpServer 6.4 reads a whole request, body included, before anything can look at its
// Host, so the few lines of framing a GET-only server needs are done here.
class ServidorPaginas : public ServidorLimitado
{
public:
    explicit ServidorPaginas(const ServidorNavegador &dueno) : m_dueno(dueno) {}
    const ServidorNavegador &dueno() const { return m_dueno; }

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
        socket->setParent(this);
        socket->setReadBufferSize(64 * 1024);
        m_plazo.setSingleShot(true);
        connect(&m_plazo, &QTimer::timeout, this, [this] { vencer(); });
        connect(socket, &QTcpSocket::readyRead, this, [this] { leer(); });
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        m_plazo.start(kMsCabeceras);
    }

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
            const std::optional<Solicitud> s = leerSolicitud(vistazo.left(fin));
            if (!s)
                return rechazar(400, "Solicitud mal formada.\n");
            // The Host first, from the headers alone: another site's request ends here.
            if (!m_servidor.dueno().hostValido(s->cabeceras.value("host")))
                return rechazar(403, "Solicitud rechazada.\n");
            // Nothing served here takes a body: refused unread, whatever its size.
            if (s->cabeceras.contains("transfer-encoding")
                || (s->cabeceras.contains("content-length") && s->cabeceras.value("content-length") != "0"))
                return rechazar(413, "Esta dirección no recibe datos.\n");
            const bool http10 = s->version == "HTTP/1.0";
            const QByteArray conexion = s->cabeceras.value("connection").toLower();
            const bool mantener = http10 ? conexion == "keep-alive" : conexion != "close";
            escribir(m_servidor.dueno().responder(s->metodo, s->ruta), !mantener, s->metodo == "HEAD");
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
        // Answered: back in line, as the newest of the connections that wait for nothing.
        m_servidor.aforo.esperando(this);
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

    ServidorPaginas &m_servidor;
    QTcpSocket *m_socket;
    QTimer m_plazo;
    bool m_inactiva = false;
    bool m_cerrando = false;
};

void ServidorPaginas::incomingConnection(qintptr descriptor)
{
    QTcpSocket *socket = aceptar(descriptor);
    if (!socket)
        return;
    auto *conexion = new ConexionPagina(*this, socket);
    aforo.contar(conexion);
    aforo.esperando(conexion);
}

// The bridge's port: the same limits as the pages' before a socket is handed to the WebSocket
// server, and the Host, the Origin, the path and this run's token checked from the handshake's
// request first (another site's page, or one without the token, is answered 403 and never
// upgraded). The upgraded socket is checked once more before any message is read (see
// aceptarSocket).
class ServidorPuente : public ServidorLimitado
{
public:
    explicit ServidorPuente(ServidorNavegador &dueno) : m_dueno(dueno) {}
    ServidorNavegador &dueno() { return m_dueno; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    ServidorNavegador &m_dueno;
};

class ConexionPuente : public QObject
{
public:
    ConexionPuente(ServidorPuente &servidor, QTcpSocket *socket)
        : QObject(&servidor), m_servidor(servidor), m_socket(socket)
    {
        socket->setParent(this);
        socket->setReadBufferSize(kBytesCabeceras);
        m_plazo.setSingleShot(true);
        connect(&m_plazo, &QTimer::timeout, this, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this] { leer(); });
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        m_plazo.start(kMsCabeceras);
    }

private:
    void leer()
    {
        if (m_rechazada) {
            m_socket->skip(m_socket->bytesAvailable()); // the refusal is on its way out
            return;
        }
        const QByteArray vistazo = m_socket->peek(kBytesCabeceras);
        const int fin = vistazo.indexOf("\r\n\r\n");
        if (fin < 0) {
            if (vistazo.size() >= kBytesCabeceras)
                rechazar(431);
            return;
        }
        const std::optional<Solicitud> s = leerSolicitud(vistazo.left(fin));
        if (!s || s->metodo != "GET")
            return rechazar(400);
        const ServidorNavegador &dueno = m_servidor.dueno();
        if (!dueno.hostPuenteValido(s->cabeceras.value("host"))
            || !dueno.origenValido(QString::fromLatin1(s->cabeceras.value("origin"))) || !dueno.rutaPuenteValida(s->ruta))
            return rechazar(403);
        // The WebSocket server leaves a request it can't upgrade open without a word: only a
        // whole handshake goes to it.
        if (s->cabeceras.value("upgrade").toLower() != "websocket"
            || !s->cabeceras.value("connection").toLower().contains("upgrade")
            || s->cabeceras.value("sec-websocket-key").isEmpty() || s->cabeceras.value("sec-websocket-version") != "13")
            return rechazar(400);
        // Handed over with its request still unread: the WebSocket server reads it again.
        m_plazo.stop();
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->setParent(nullptr);
        m_socket->setReadBufferSize(0);
        m_servidor.aforo.atendida(this);
        // Counted until the socket is destroyed, through a child of its own: the WebSocket that
        // takes the socket over drops every connection made to the socket's own signals.
        m_servidor.aforo.contar(new QObject(m_socket));
        m_servidor.dueno().entregarSocket(std::exchange(m_socket, nullptr));
        deleteLater();
    }

    void rechazar(int estado)
    {
        m_rechazada = true;
        m_servidor.aforo.atendida(this);
        m_socket->write("HTTP/1.1 " + QByteArray::number(estado) + ' ' + frase(estado)
                        + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        m_socket->skip(m_socket->bytesAvailable());
        m_socket->disconnectFromHost();
        m_plazo.start(kMsCierre);
    }

    ServidorPuente &m_servidor;
    QTcpSocket *m_socket;
    QTimer m_plazo;
    bool m_rechazada = false;
};

void ServidorPuente::incomingConnection(qintptr descriptor)
{
    QTcpSocket *socket = aceptar(descriptor);
    if (!socket)
        return;
    // A live query's push often follows a reply within milliseconds, and would otherwise wait
    // for the page to acknowledge the reply.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto *conexion = new ConexionPuente(*this, socket);
    aforo.contar(conexion);
    aforo.esperando(conexion);
}

ServidorNavegador::ServidorNavegador(const config::TablaAssets &tabla, Nucleo &nucleo, QObject *parent)
    : QObject(parent), m_tabla(tabla), m_nucleo(nucleo), m_http(std::make_unique<ServidorPaginas>(*this)),
      m_puente(std::make_unique<ServidorPuente>(*this))
{
    QByteArray aleatorio(32, '\0');
    randombytes_buf(aleatorio.data(), aleatorio.size());
    m_token = aleatorio.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);

    m_servidorSockets = std::make_unique<QWebSocketServer>(QStringLiteral("Murendal Local"),
                                                             QWebSocketServer::NonSecureMode);
    m_servidorSockets->setHandshakeTimeout(kMsCabeceras);
    // The Origin was checked from the headers before the socket came here; checked again.
    connect(m_servidorSockets.get(), &QWebSocketServer::originAuthenticationRequired, this,
            [this](QWebSocketCorsAuthenticator *autenticador) {
                autenticador->setAllowed(origenValido(autenticador->origin()));
            });
    connect(m_servidorSockets.get(), &QWebSocketServer::newConnection, this, &ServidorNavegador::aceptarSocket);
    connect(nucleo.puente(), &Puente::salida, this, &ServidorNavegador::alSalirDelNucleo, Qt::QueuedConnection);
    connect(&m_latido, &QTimer::timeout, this, &ServidorNavegador::latir);
    m_latido.start(kMsLatido);
}

ServidorNavegador::~ServidorNavegador()
{
    // The page sockets go first, while the table their signals reach still exists.
    for (QWebSocket *s : std::as_const(m_sockets)) {
        s->disconnect(this);
        delete s;
    }
    m_sockets.clear();
    for (const QPointer<QTcpSocket> &t : std::as_const(m_sinMejorar))
        if (t) {
            t->disconnect(this);
            delete t.data();
        }
}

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
        const QByteArray meta = "<meta name=\"murendal-puente\" content=\"" + direccionPuente().toUtf8() + "\">\n";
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
    if (!m_http->listen(QHostAddress::LocalHost, puerto) || !m_puente->listen(QHostAddress::LocalHost, 0))
        return m_puerto = 0;
    return m_puerto = m_http->serverPort();
}

QString ServidorNavegador::direccionPuente() const
{
    return QStringLiteral("ws://127.0.0.1:%1/puente?token=%2")
        .arg(m_puente->serverPort())
        .arg(QString::fromLatin1(m_token));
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

bool ServidorNavegador::hostPuenteValido(const QByteArray &host) const
{
    const QByteArray puerto = QByteArray::number(m_puente->serverPort());
    return host == "127.0.0.1:" + puerto || host == "localhost:" + puerto;
}

void ServidorNavegador::entregarSocket(QTcpSocket *socket)
{
    m_sinMejorar.append(socket);
    const auto descartar = [this, t = QPointer<QTcpSocket>(socket)] {
        if (!t || m_sinMejorar.removeAll(t) == 0)
            return; // upgraded: it belongs to its WebSocket
        t->abort();
        t->deleteLater();
    };
    // Queued: an upgrade in the same turn has adopted it by then.
    connect(socket, &QTcpSocket::disconnected, this, descartar, Qt::QueuedConnection);
    // The server answers a handshake in the turn it gets it; one it left hanging ends here.
    QTimer::singleShot(kMsCabeceras, socket, descartar);
    m_servidorSockets->handleConnection(socket);
}

void ServidorNavegador::adoptar(QWebSocket *socket)
{
    m_sinMejorar.removeAll(nullptr);
    for (qsizetype i = 0; i < m_sinMejorar.size(); ++i) {
        QTcpSocket *t = m_sinMejorar[i];
        if (t->peerPort() != socket->peerPort() || t->peerAddress() != socket->peerAddress())
            continue;
        m_sinMejorar.removeAt(i);
        // The WebSocket only uses it; as its child it is destroyed with it, and counted out.
        if (t->parent() != socket)
            t->setParent(socket);
        return;
    }
}

bool ServidorNavegador::origenValido(const QString &origen) const
{
    const QString puerto = QString::number(m_puerto);
    return origen == QLatin1String("http://127.0.0.1:") + puerto || origen == QLatin1String("http://localhost:") + puerto;
}

bool ServidorNavegador::tokenValido(const QString &token) const
{
    const QByteArray t = token.toLatin1();
    return t.size() == m_token.size() && sodium_memcmp(t.constData(), m_token.constData(), t.size()) == 0;
}

bool ServidorNavegador::rutaPuenteValida(const QByteArray &ruta) const
{
    const qsizetype pregunta = ruta.indexOf('?');
    if (pregunta < 0 || ruta.left(pregunta) != "/puente")
        return false;
    const QUrlQuery consulta(QString::fromLatin1(ruta.mid(pregunta + 1)));
    // A second token is as ambiguous as a second Host.
    const QStringList tokens = consulta.allQueryItemValues(QStringLiteral("token"));
    return tokens.size() == 1 && tokenValido(tokens.first());
}

void ServidorNavegador::aceptarSocket()
{
    while (QWebSocket *pendiente = m_servidorSockets->nextPendingConnection()) {
        adoptar(pendiente);
        std::unique_ptr<QWebSocket> socket(pendiente);
        const bool conToken = tokenValido(QUrlQuery(socket->requestUrl()).queryItemValue("token"));
        if (!conToken || !origenValido(socket->origin()) || socket->requestUrl().path() != QLatin1String("/puente")) {
            // Closed before a single message is read.
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("No autorizado"));
            socket.release()->deleteLater();
            continue;
        }
        QWebSocket *s = socket.release();
        s->setParent(this);
        const int conexion = Puente::reservarConexion();
        m_sockets.insert(conexion, s);
        m_respondio.insert(conexion, true);
        connect(s, &QWebSocket::pong, this, [this, conexion] { m_respondio.insert(conexion, true); });
        QMetaObject::invokeMethod(m_nucleo.puente(), "abrirConexionCon", Qt::QueuedConnection,
                                  Q_ARG(int, conexion), Q_ARG(QString, QStringLiteral("navegador")));
        connect(s, &QWebSocket::textMessageReceived, this, [this, conexion](const QString &texto) {
            m_respondio.insert(conexion, true);
            QMetaObject::invokeMethod(m_nucleo.puente(), "recibir", Qt::QueuedConnection, Q_ARG(int, conexion),
                                      Q_ARG(QByteArray, texto.toUtf8()));
        });
        connect(s, &QWebSocket::disconnected, this, [this, conexion] { soltar(conexion); });
        // Past the cap the oldest page's socket makes room: the newest page is the one in use.
        while (m_sockets.size() > kMaxPuentes) {
            const int vieja = m_sockets.firstKey();
            m_sockets.first()->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Demasiadas conexiones"));
            soltar(vieja);
        }
    }
}

void ServidorNavegador::soltar(int conexion)
{
    QWebSocket *s = m_sockets.take(conexion);
    m_respondio.remove(conexion);
    if (!s)
        return;
    s->disconnect(this);
    QMetaObject::invokeMethod(m_nucleo.puente(), "cerrarConexion", Qt::QueuedConnection, Q_ARG(int, conexion));
    s->abort(); // its place is free now, whatever the other end still sends
    s->deleteLater();
}

void ServidorNavegador::latir()
{
    const QList<int> conexiones = m_sockets.keys();
    for (const int conexion : conexiones) {
        if (!m_respondio.value(conexion)) {
            soltar(conexion);
            continue;
        }
        m_respondio.insert(conexion, false);
        m_sockets.value(conexion)->ping();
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
