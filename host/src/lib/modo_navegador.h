// Browser mode (--navegador): the core without a window. The screens are served over
// HTTP on 127.0.0.1 and the bridge runs over a WebSocket on a second loopback port,
// which the served page names.
//
// Only the page this process served may talk to the core: the page carries a token made
// for this run, the WebSocket must present it and come from our own origin, and every
// request must name our address in its Host header (so another site cannot reach us by
// rebinding a name to 127.0.0.1). The Host is checked first, from the headers alone (on the
// bridge's port, the Origin, the path and the token too, before the WebSocket handshake:
// a request without them is answered 403 and never upgraded); a request with a body is
// refused before a byte of it is read (only GETs are served); on both ports slow or idle
// connections time out, open connections are capped and, when a port is full, the oldest
// connection that is waiting for nothing makes room for the new one; a bridge socket that
// stops answering pings is closed; and no page of ours may be framed by another site.
// A connection frees its place the moment it ends, whoever ended it (the page, a reload, the
// network, the heartbeat, a refused handshake). Open bridge WebSockets are capped apart
// (kMaxPuentes, a few pages' worth): a new one closes the oldest, so that sockets kept open,
// even by a holder of the token, never keep the next page out.
// Messages to the page are text frames, except those over 64 KB, sent as binary frames of
// UTF-8 (the page's client decodes both).
#pragma once

#include "nucleo.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace murendal::config {
class TablaAssets;
}

namespace murendal::host {

class ServidorPaginas;
class ServidorPuente;

struct RespuestaPagina {
    int estado = 200;
    QByteArray tipo = "text/plain; charset=utf-8";
    QByteArray cuerpo;
    QList<QPair<QByteArray, QByteArray>> cabeceras;
};

class ServidorNavegador : public QObject
{
    Q_OBJECT
public:
    ServidorNavegador(const config::TablaAssets &tabla, Nucleo &nucleo, QObject *parent = nullptr);
    ~ServidorNavegador() override;

    // Listens on 127.0.0.1:puerto (0: any free port); returns the port, or 0 on failure.
    quint16 escuchar(quint16 puerto);
    QString direccion() const;
    // The bridge's WebSocket address with this run's token, as the served page names it.
    QString direccionPuente() const;
    const QByteArray &token() const { return m_token; }

    // Exposed for tests: the checks every request and socket must pass.
    bool hostValido(const QByteArray &host) const;
    bool hostPuenteValido(const QByteArray &host) const; // the bridge's port
    bool origenValido(const QString &origen) const;
    // The bridge's request target: its path with this run's token ("/puente?token=…").
    bool rutaPuenteValida(const QByteArray &ruta) const;

    // A bridge connection whose handshake headers passed the checks, for the upgrade.
    void entregarSocket(QTcpSocket *socket);

    // The answer to a request whose Host and (absent) body the connection has already checked.
    RespuestaPagina responder(const QByteArray &metodo, const QByteArray &ruta) const;

private:
    void aceptarSocket();
    bool tokenValido(const QString &token) const;
    void latir();
    void alSalirDelNucleo(int conexion, const QByteArray &mensaje);
    // Ends a bridge connection: the core forgets it and its socket goes.
    void soltar(int conexion);
    // The handed-over TCP socket under this WebSocket, which goes with it from now on.
    void adoptar(QWebSocket *socket);

    const config::TablaAssets &m_tabla;
    Nucleo &m_nucleo;
    std::unique_ptr<ServidorPaginas> m_http;
    std::unique_ptr<ServidorPuente> m_puente;
    std::unique_ptr<QWebSocketServer> m_servidorSockets;
    QByteArray m_token;
    quint16 m_puerto = 0;
    QMap<int, QWebSocket *> m_sockets; // the open bridge connections, oldest first (ids only grow)
    QHash<int, bool> m_respondio; // a page answered (a pong, a message) since the last ping
    // Handed to the WebSocket server and not upgraded yet: a handshake it refuses or lets
    // time out only closes its socket, which is deleted here.
    QList<QPointer<QTcpSocket>> m_sinMejorar;
    QTimer m_latido;
};

} // namespace murendal::host
