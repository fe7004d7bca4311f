#include "recepcion.h"

#include <QTcpSocket>

namespace nube {

// A request line and headers larger than this are left to the HTTP server to refuse.
static constexpr qint64 maximoCabeceras = 16 * 1024;

Recepcion::Recepcion(QObject *padre)
    : QTcpServer(padre), m_websockets(QStringLiteral("murendal-nube"), QWebSocketServer::NonSecureMode)
{
}

void Recepcion::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { decidir(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

static bool esUpgradeWebSocket(const QByteArray &cabeceras)
{
    for (const QByteArray &linea : cabeceras.split('\n')) {
        const int dos = linea.indexOf(':');
        if (dos > 0 && linea.left(dos).trimmed().toLower() == "upgrade")
            return linea.mid(dos + 1).trimmed().toLower() == "websocket";
    }
    return false;
}

void Recepcion::decidir(QTcpSocket *socket)
{
    const QByteArray vistazo = socket->peek(maximoCabeceras);
    const int fin = vistazo.indexOf("\r\n\r\n");
    if (fin < 0 && vistazo.size() < maximoCabeceras)
        return; // the headers are not complete yet
    socket->disconnect(this);
    disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (fin >= 0 && esUpgradeWebSocket(vistazo.left(fin))) {
        socket->setParent(nullptr);
        m_websockets.handleConnection(socket);
    } else {
        socket->setParent(nullptr);
        addPendingConnection(socket);
    }
    // The bytes are still buffered: let the new owner read them.
    Q_EMIT socket->readyRead();
}

} // namespace nube
