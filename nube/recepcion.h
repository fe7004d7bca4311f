// Recepcion: the listening socket in front of the HTTP server. Qt HttpServer 6.4 does not
// recognise a WebSocket upgrade on a plain connection (it hands the request to the HTTP
// handler with the handshake already consumed), so this server peeks at each connection's
// first request: an upgrade to websocket goes to a QWebSocketServer, anything else to the
// HTTP server untouched.
#pragma once

#include <QTcpServer>
#include <QWebSocketServer>

class QTcpSocket;

namespace nube {

class Recepcion : public QTcpServer {
    Q_OBJECT
public:
    explicit Recepcion(QObject *padre = nullptr);
    QWebSocketServer &websockets() { return m_websockets; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void decidir(QTcpSocket *socket);

    QWebSocketServer m_websockets;
};

} // namespace nube
