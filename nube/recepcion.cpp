#include "recepcion.h"

#include <QTcpSocket>
#include <QUrl>

#ifdef Q_OS_WIN
#include <winsock2.h>
#define SHUT_WR SD_SEND
#else
#include <sys/socket.h>
#endif

namespace nube {

// What Qt keeps buffered per connection before it stops reading the socket: enough for the
// largest header block, so that a peek sees all of it, and never a whole body at once.
static constexpr qint64 bytesBufferSocket = 64 * 1024;
// A connection being closed gets this long to take its last answer, then it is cut. Meanwhile
// what the client still sends is read and dropped: closing with unread bytes would reset the
// connection and the client would lose the answer (a 413 sent while it is still uploading).
static constexpr int msCierre = 2'000;

Recepcion::Recepcion(Limites limites, Revisor revisor, Manejador manejador, QObject *padre)
    : QTcpServer(padre), m_limites(limites), m_revisor(std::move(revisor)), m_manejador(std::move(manejador)),
      m_websockets(QStringLiteral("murendal-nube"), QWebSocketServer::NonSecureMode)
{
}

Recepcion::~Recepcion()
{
    // The connections count themselves out of this object: they go while it is whole.
    qDeleteAll(findChildren<ConexionHttp *>(Qt::FindDirectChildrenOnly));
}

void Recepcion::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (m_abiertas >= m_limites.maxConexiones) {
        // Full: closing at once frees the descriptor; the client may try again.
        socket->abort();
        delete socket;
        return;
    }
    new ConexionHttp(*this, socket);
}

void Recepcion::aWebSocket(ConexionHttp *c, QTcpSocket *socket)
{
    socket->disconnect(c);
    socket->setReadBufferSize(0);
    socket->setParent(nullptr);
    m_websockets.handleConnection(socket);
    // The handshake is still buffered, unread: let the new owner read it.
    Q_EMIT socket->readyRead();
    c->deleteLater();
}

ConexionHttp::ConexionHttp(Recepcion &recepcion, QTcpSocket *socket)
    : QObject(&recepcion), m_recepcion(recepcion), m_socket(socket)
{
    ++m_recepcion.m_abiertas;
    socket->setParent(this);
    socket->setReadBufferSize(bytesBufferSocket);
    m_plazo.setSingleShot(true);
    connect(&m_plazo, &QTimer::timeout, this, &ConexionHttp::vencer);
    connect(socket, &QTcpSocket::readyRead, this, &ConexionHttp::leer);
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    // A connection that never completes its first headers is closed like any slow request.
    iniciarFase(Fase::Inactiva, m_recepcion.m_limites.msCabeceras);
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &ConexionHttp::leer, Qt::QueuedConnection);
}

ConexionHttp::~ConexionHttp()
{
    --m_recepcion.m_abiertas;
}

void ConexionHttp::iniciarFase(Fase f, int ms)
{
    m_fase = f;
    m_plazo.start(ms);
}

void ConexionHttp::leer()
{
    for (;;) {
        switch (m_fase) {
        case Fase::Inactiva:
        case Fase::Cabeceras:
            if (!leerCabeceras())
                return;
            break;
        case Fase::Cuerpo:
            leerCuerpo();
            if (m_fase == Fase::Cuerpo)
                return;
            break;
        case Fase::Atendiendo:
            return; // the next request waits in the socket's bounded buffer
        case Fase::Cerrando:
            if (m_socket)
                m_socket->skip(m_socket->bytesAvailable());
            return;
        }
    }
}

static bool esUpgradeWebSocket(const QMap<QByteArray, QByteArray> &cabeceras)
{
    return cabeceras.value("upgrade").trimmed().toLower() == "websocket";
}

// Query pairs decoded one by one; '+' stays a plus (time offsets such as +00:00).
static QList<QPair<QString, QString>> pares(const QByteArray &consulta)
{
    QList<QPair<QString, QString>> r;
    for (const QByteArray &par : consulta.split('&')) {
        if (par.isEmpty())
            continue;
        const int igual = par.indexOf('=');
        const QByteArray clave = igual < 0 ? par : par.left(igual);
        const QByteArray valor = igual < 0 ? QByteArray() : par.mid(igual + 1);
        r << qMakePair(QUrl::fromPercentEncoding(clave), QUrl::fromPercentEncoding(valor));
    }
    return r;
}

static bool soloDigitos(const QByteArray &s)
{
    if (s.isEmpty() || s.size() > 18)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Returns whether the connection moved on (and leer() should go on with the next phase).
bool ConexionHttp::leerCabeceras()
{
    const Limites &lim = m_recepcion.m_limites;
    // Empty lines before a request line are allowed between requests.
    while (m_socket->bytesAvailable() >= 2 && m_socket->peek(2) == "\r\n")
        m_socket->read(2);
    if (m_socket->bytesAvailable() == 0)
        return false;
    if (m_fase == Fase::Inactiva) {
        // The first request's deadline runs from the connection's start, a later one's from its first byte.
        if (m_primera)
            m_fase = Fase::Cabeceras;
        else
            iniciarFase(Fase::Cabeceras, lim.msCabeceras);
    }
    const QByteArray vistazo = m_socket->peek(lim.bytesCabeceras);
    const int fin = vistazo.indexOf("\r\n\r\n");
    if (fin < 0) {
        if (vistazo.size() >= lim.bytesCabeceras)
            rechazar(431, "Request header fields too large");
        return false;
    }
    const QList<QByteArray> lineas = vistazo.left(fin).split('\n');
    const QList<QByteArray> inicio = lineas.first().trimmed().split(' ');
    Peticion p;
    QMap<QByteArray, QByteArray> &cab = p.cabeceras;
    bool duplicadaLongitud = false;
    for (int i = 1; i < lineas.size(); ++i) {
        const QByteArray linea = lineas[i].endsWith('\r') ? lineas[i].chopped(1) : lineas[i];
        const int dos = linea.indexOf(':');
        if (dos <= 0 || linea.left(dos).contains(' ') || linea.left(dos).contains('\t')) {
            m_socket->read(fin + 4);
            rechazar(400, "Malformed header");
            return false;
        }
        const QByteArray nombre = linea.left(dos).toLower();
        const QByteArray valor = linea.mid(dos + 1).trimmed();
        if (cab.contains(nombre)) {
            if (nombre == "content-length")
                duplicadaLongitud = duplicadaLongitud || cab.value(nombre) != valor;
            cab[nombre] += ", " + valor;
        } else {
            cab.insert(nombre, valor);
        }
    }
    if (esUpgradeWebSocket(cab)) {
        m_recepcion.aWebSocket(this, m_socket);
        m_socket = nullptr;
        m_fase = Fase::Cerrando;
        m_plazo.stop();
        return false;
    }
    m_socket->read(fin + 4);

    if (inicio.size() != 3 || !inicio[1].startsWith('/')
        || (inicio[2] != "HTTP/1.1" && inicio[2] != "HTTP/1.0")) {
        rechazar(400, "Malformed request line");
        return false;
    }
    const bool http10 = inicio[2] == "HTTP/1.0";
    const QByteArray conexion = cab.value("connection").toLower();
    m_mantener = http10 ? conexion == "keep-alive" : conexion != "close";
    if (cab.contains("transfer-encoding")) {
        rechazar(411, "Length required");
        return false;
    }
    qint64 longitud = 0;
    if (cab.contains("content-length")) {
        if (duplicadaLongitud || !soloDigitos(cab.value("content-length"))) {
            rechazar(400, "Invalid Content-Length");
            return false;
        }
        cab["content-length"] = cab.value("content-length").split(',').first();
        longitud = cab.value("content-length").toLongLong();
    }
    // Refused from the header alone: not one byte of an oversized body is read.
    if (longitud > lim.bytesCuerpo) {
        rechazar(413, "Request size limit exceeded");
        return false;
    }

    p.metodo = inicio[0];
    const QByteArray destino = inicio[1];
    const int pregunta = destino.indexOf('?');
    p.ruta = QUrl::fromPercentEncoding(pregunta < 0 ? destino : destino.left(pregunta));
    p.consulta = pares(pregunta < 0 ? QByteArray() : destino.mid(pregunta + 1));
    p.direccion = m_socket->peerAddress().toString();
    m_peticion = std::move(p);

    if (const auto negativa = m_recepcion.m_revisor(m_peticion)) {
        // Refused before its body is read; with a body pending, the connection ends here.
        if (longitud > 0)
            m_mantener = false;
        m_fase = Fase::Atendiendo;
        escribir(*negativa, !m_mantener);
        return m_fase != Fase::Cerrando;
    }
    m_faltan = longitud;
    if (m_faltan > 0) {
        iniciarFase(Fase::Cuerpo, lim.msCuerpo);
        return true;
    }
    m_plazo.stop();
    m_fase = Fase::Atendiendo;
    m_primera = false;
    m_recepcion.m_manejador(m_peticion, this);
    return true;
}

void ConexionHttp::leerCuerpo()
{
    const QByteArray trozo = m_socket->read(m_faltan);
    m_peticion.cuerpo += trozo;
    m_faltan -= trozo.size();
    if (m_faltan > 0)
        return;
    m_plazo.stop();
    m_fase = Fase::Atendiendo;
    m_primera = false;
    m_recepcion.m_manejador(m_peticion, this);
}

void ConexionHttp::responder(const Respuesta &r)
{
    if (m_fase != Fase::Atendiendo || !m_socket)
        return;
    escribir(r, !m_mantener);
}

void ConexionHttp::cortar()
{
    m_fase = Fase::Cerrando;
    m_plazo.stop();
    if (m_socket)
        m_socket->abort();
    deleteLater();
}

void ConexionHttp::rechazar(int estado, const QByteArray &mensaje)
{
    m_mantener = false;
    Respuesta r;
    r.estado = estado;
    r.cuerpo = R"({"message":")" + mensaje + R"("})";
    escribir(r, true);
}

static QByteArray frase(int estado)
{
    switch (estado) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

void ConexionHttp::escribir(const Respuesta &r, bool cerrarDespues)
{
    QByteArray salida = "HTTP/1.1 " + QByteArray::number(r.estado) + ' ' + frase(r.estado) + "\r\n";
    const bool sinCuerpo = r.estado == 204 || r.estado == 304;
    if (!sinCuerpo)
        salida += "Content-Type: " + r.tipo + "\r\nContent-Length: " + QByteArray::number(r.cuerpo.size()) + "\r\n";
    for (const auto &[nombre, valor] : r.cabeceras)
        salida += nombre + ": " + valor + "\r\n";
    if (cerrarDespues)
        salida += "Connection: close\r\n";
    salida += "\r\n";
    if (!sinCuerpo && m_peticion.metodo != "HEAD")
        salida += r.cuerpo;
    m_socket->write(salida);
    m_peticion = {};
    if (cerrarDespues) {
        cerrar();
        return;
    }
    iniciarFase(Fase::Inactiva, m_recepcion.m_limites.msInactiva);
    // A request that came right behind this one is already buffered.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &ConexionHttp::leer, Qt::QueuedConnection);
}

void ConexionHttp::cerrar()
{
    // The answer is flushed first, then our side is shut; the client's close ends the
    // connection, or the deadline cuts it.
    iniciarFase(Fase::Cerrando, msCierre);
    m_socket->skip(m_socket->bytesAvailable());
    const auto mitad = [this] {
        if (m_socket && m_socket->bytesToWrite() == 0 && m_socket->state() == QAbstractSocket::ConnectedState)
            ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    };
    if (m_socket->bytesToWrite() > 0)
        connect(m_socket, &QTcpSocket::bytesWritten, this, mitad);
    else
        mitad();
}

void ConexionHttp::vencer()
{
    switch (m_fase) {
    case Fase::Inactiva:
        cerrar(); // nothing of a request has come: no answer is owed
        return;
    case Fase::Cabeceras:
    case Fase::Cuerpo:
        rechazar(408, "Request timeout");
        return;
    case Fase::Atendiendo:
        return;
    case Fase::Cerrando:
        if (m_socket)
            m_socket->abort();
        deleteLater();
        return;
    }
}

} // namespace nube
