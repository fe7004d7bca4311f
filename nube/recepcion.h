// Recepcion: the listening socket and the HTTP/1.1 framing of murendal-nube.
//
// Every request is framed here, before anything else sees it: the request line and headers are
// read up to a size limit, the announced body is refused (413) from its Content-Length before a
// byte of it is read, the publishable key is checked from the headers before the body is read,
// and each phase has a deadline (headers, body, idle keep-alive), so that a silent, slow or
// hostile client cannot hold memory or sockets. The number of open connections is capped below
// the usual 1024 open files. An upgrade to websocket is handed, unread, to a QWebSocketServer.
//
// Qt HttpServer 6.4 reads a whole request into memory before its handler runs and has no
// time-outs, which is why the framing is our own; it is small because the backend only ever
// gets Content-Length bodies (a chunked body is refused with 411).
#pragma once

#include "peticion.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocketServer>

#include <functional>
#include <optional>

class QTcpSocket;

namespace nube {

struct Limites {
    // The largest call the program makes is a sale of a few hundred lines (tens of KiB).
    qint64 bytesCuerpo = 4 * 1024 * 1024;
    // Request line and headers: far above a JWT plus the usual headers.
    qint64 bytesCabeceras = 16 * 1024;
    // From the first byte of a request (or the connection's start) to the end of its headers.
    int msCabeceras = 10'000;
    // From the end of the headers to the last byte of the body: 4 MiB at a slow 150 KiB/s.
    int msCuerpo = 30'000;
    // A kept-alive connection with no new request is closed; the client opens a new one.
    int msInactiva = 15'000;
    // Open HTTP connections at once: a shop has a handful of devices; well under 1024 files.
    int maxConexiones = 256;
};

class ConexionHttp;

class Recepcion : public QTcpServer {
    Q_OBJECT
public:
    // Looks at a request's line and headers (its body not yet read); an answer refuses it.
    using Revisor = std::function<std::optional<Respuesta>(const Peticion &)>;
    // Handles a complete request; answers through ConexionHttp::responder, now or later.
    using Manejador = std::function<void(const Peticion &, ConexionHttp *)>;

    Recepcion(Limites limites, Revisor revisor, Manejador manejador, QObject *padre = nullptr);
    ~Recepcion() override;
    QWebSocketServer &websockets() { return m_websockets; }
    int conexionesAbiertas() const { return m_abiertas; }
    const Limites &limites() const { return m_limites; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class ConexionHttp;
    void aWebSocket(ConexionHttp *c, QTcpSocket *socket);

    Limites m_limites;
    Revisor m_revisor;
    Manejador m_manejador;
    QWebSocketServer m_websockets;
    int m_abiertas = 0;
};

// One client connection: frames its requests one at a time and writes the answers.
class ConexionHttp : public QObject {
    Q_OBJECT
public:
    ConexionHttp(Recepcion &recepcion, QTcpSocket *socket);
    ~ConexionHttp() override;

    // Writes the answer to the request being handled, then reads the next one (or closes).
    void responder(const Respuesta &r);
    // Drops the connection without an answer.
    void cortar();

private:
    enum class Fase { Inactiva, Cabeceras, Cuerpo, Atendiendo, Cerrando };

    void leer();
    bool leerCabeceras();
    void leerCuerpo();
    void rechazar(int estado, const QByteArray &mensaje);
    void escribir(const Respuesta &r, bool cerrar);
    void cerrar();
    void vencer();
    void iniciarFase(Fase f, int ms);

    Recepcion &m_recepcion;
    QTcpSocket *m_socket;
    Fase m_fase = Fase::Inactiva;
    QTimer m_plazo;
    Peticion m_peticion;
    qint64 m_faltan = 0;
    bool m_mantener = true;
    bool m_primera = true;
};

} // namespace nube
