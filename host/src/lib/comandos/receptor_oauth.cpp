// The sign-in receiver (see receptor_oauth.h). ServidorOAuth lives on the receiver's thread
// and is the only code that touches the listener and its connections; ReceptorOAuth lives
// on the caller's thread and only starts, stops and relays.
#include "receptor_oauth.h"

#include <QHash>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace murendal::host {

// The Content-Length header is computed from this array's size, so editing the page keeps the
// header right, but the tests and the header comment expect exactly 270 bytes.
static const QByteArray kPaginaListo =
    "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>Murendal</title>"
    "</head><body style=\"font-family:system-ui,sans-serif;text-align:center;padding:48px;"
    "color:#0e3325\"><h2>\xC2\xA1Listo!</h2><p>Ya puedes cerrar esta pesta\xC3\xB1"
    "a y volver a Murendal.</p></body></html>";

QByteArray respuestaListo()
{
    // Connection: close tells the browser not to reuse the socket, which the server disconnects
    // right after writing.
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: text/html; charset=utf-8\r\n"
           "Content-Length: "
        + QByteArray::number(kPaginaListo.size())
        + "\r\n"
          "Connection: close\r\n"
          "\r\n"
        + kPaginaListo;
}

// The parameters of the first query of the request line's target; nullopt without one.
static std::optional<QStringList> parametros(const QByteArray &solicitud)
{
    // Only the first kTamanoSolicitudOAuth bytes are decoded, and only their first line is used;
    // chopping a trailing '\r' accepts both CRLF and bare LF line ends.
    const QString texto = QString::fromUtf8(solicitud.left(kTamanoSolicitudOAuth));
    QString linea = texto.section(QLatin1Char('\n'), 0, 0);
    if (linea.endsWith(QLatin1Char('\r')))
        linea.chop(1);
    static const QRegularExpression espacios(QStringLiteral("\\s+"));
    const QStringList piezas = linea.split(espacios, Qt::SkipEmptyParts);
    // The line splits on whitespace into method, target and version; without a '?' in the target
    // there is no query, as for "/favicon.ico".
    if (piezas.size() < 2 || !piezas[1].contains(QLatin1Char('?')))
        return std::nullopt;
    // Section 1 of the '?' split is the text between the first and second '?', so "/?a=1?code=x"
    // yields only "a=1" and no code.
    return piezas[1].section(QLatin1Char('?'), 1, 1).split(QLatin1Char('&'));
}

std::optional<QString> codigoDeSolicitud(const QByteArray &solicitud)
{
    const auto lista = parametros(solicitud);
    if (!lista)
        return std::nullopt;
    static const QString prefijo = QStringLiteral("code=");
    for (const QString &p : *lista) {
        if (!p.startsWith(prefijo))
            continue;
        QString codigo = p;
        // Strips every leading "code=", so "code=code=x" yields "x"; percent-encoding is left as
        // it is, and "code=" yields an empty code that still counts as present.
        while (codigo.startsWith(prefijo))
            codigo.remove(0, prefijo.size());
        return codigo;
    }
    return std::nullopt;
}

bool solicitudConError(const QByteArray &solicitud)
{
    const auto lista = parametros(solicitud);
    // Independent of any code: atender checks for a code first, so a query with both a code and an
    // error counts as a code.
    return lista && std::any_of(lista->begin(), lista->end(), [](const QString &p) {
               return p.startsWith(QLatin1String("error="));
           });
}

class ServidorOAuth : public QObject
{
    Q_OBJECT
public:
    // Runs on the receiver's thread, called blocking from iniciar. With port 0 the system picks a
    // port, and serverPort() reports it. A failed listen returns before the timer exists.
    Resultado<quint16> escuchar(const QHostAddress &direccion, quint16 puerto,
                                std::chrono::milliseconds espera)
    {
        m_servidor = new QTcpServer(this);
        if (!m_servidor->listen(direccion, puerto))
            return Fallo{QStringLiteral("No se pudo abrir el puerto: ") + m_servidor->errorString()};
        connect(m_servidor, &QTcpServer::newConnection, this, &ServidorOAuth::aceptar);
        m_espera = new QTimer(this);
        m_espera->setSingleShot(true);
        connect(m_espera, &QTimer::timeout, this, &ServidorOAuth::cerrar);
        m_espera->start(espera);
        return m_servidor->serverPort();
    }

    // Closes the listener and every open connection; the thread can end afterwards.
    void cerrar()
    {
        // Ends the attempt once, whichever of the time-out, a code, an error or detener comes
        // first, so fin is emitted at most once.
        if (m_cerrado)
            return;
        m_cerrado = true;
        if (m_espera)
            m_espera->stop();
        if (m_servidor)
            m_servidor->close();
        // keys() is a copy, so the loop stays valid while the disconnected handler removes entries
        // from the hash.
        for (QTcpSocket *s : m_recibido.keys())
            s->abort();
        // fin reaches ReceptorOAuth queued, and it frees the thread only if this server is still
        // the current one.
        emit fin();
    }

signals:
    void codigo(const QString &codigo);
    void fin();

private:
    void aceptar()
    {
        // Takes every pending connection. Each socket is parented to the server so it is deleted
        // with it, and an empty buffer marks it as still awaiting its request line.
        while (QTcpSocket *s = m_servidor->nextPendingConnection()) {
            s->setParent(this);
            m_recibido.insert(s, {});
            connect(s, &QTcpSocket::readyRead, this, [this, s] { leer(s); });
            // A client that ends its side without a newline, such as "GET /?code=corto", is
            // answered with what arrived.
            connect(s, &QTcpSocket::readChannelFinished, this, [this, s] { atender(s); });
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                m_recibido.remove(s);
                s->deleteLater();
            });
        }
    }

    void leer(QTcpSocket *s)
    {
        auto it = m_recibido.find(s);
        if (it == m_recibido.end())
            return;
        // Reads no more than the room left: with 4000 bytes buffered, at most 96 more are taken.
        it->append(s->read(kTamanoSolicitudOAuth - it->size()));
        // The request line is all that matters; wait for it, or for a full buffer.
        if (it->contains('\n') || it->size() >= kTamanoSolicitudOAuth)
            atender(s);
    }

    void atender(QTcpSocket *s)
    {
        auto it = m_recibido.find(s);
        // Once closed, nothing is answered; a missing entry means the socket was already answered.
        if (m_cerrado || it == m_recibido.end())
            return;
        it->append(s->read(kTamanoSolicitudOAuth - it->size()));
        const QByteArray solicitud = *it;
        // Removing the entry and the read handlers keeps later data or end of input from answering
        // twice; the disconnected handler stays to delete the socket.
        m_recibido.erase(it);
        disconnect(s, &QTcpSocket::readyRead, this, nullptr);
        disconnect(s, &QTcpSocket::readChannelFinished, this, nullptr);

        s->write(respuestaListo());
        // The thread may end right after a code arrives: the page goes out first.
        s->waitForBytesWritten(2000);
        s->disconnectFromHost();

        // A request with neither a code nor an error leaves the listener open, so a favicon
        // request or a preconnection does not end the attempt.
        if (const auto c = codigoDeSolicitud(solicitud)) {
            emit codigo(*c);
            cerrar();
        } else if (solicitudConError(solicitud)) {
            cerrar();
        }
    }

    QTcpServer *m_servidor = nullptr;
    QTimer *m_espera = nullptr;
    QHash<QTcpSocket *, QByteArray> m_recibido; // connections whose request line is awaited
    bool m_cerrado = false;
};

ReceptorOAuth::ReceptorOAuth(QObject *parent) : QObject(parent) {}

ReceptorOAuth::~ReceptorOAuth()
{
    // Stops the listener and joins its thread before the object goes away.
    detener();
}

Resultado<quint16> ReceptorOAuth::iniciar(const QHostAddress &direccion, quint16 puerto,
                                          std::chrono::milliseconds espera)
{
    detener();

    // Each attempt gets a new thread. The server is deleted through deleteLater once the thread's
    // loop has finished.
    auto *hilo = new QThread;
    hilo->setObjectName(QStringLiteral("receptor-oauth"));
    auto *servidor = new ServidorOAuth;
    servidor->moveToThread(hilo);
    connect(hilo, &QThread::finished, servidor, &QObject::deleteLater);
    hilo->start();
    // The thread never ran, so neither object has been used on another thread and both can be
    // deleted here.
    if (!hilo->isRunning()) {
        delete servidor;
        delete hilo;
        return Fallo{QStringLiteral("No se pudo abrir el puerto: no se pudo iniciar el hilo de espera")};
    }

    // Connected before the listener and its time-out start: an attempt that ends at once still
    // reports it. Both arrive queued, after this function has made `servidor` the current one;
    // late signals of a replaced attempt are dropped.
    connect(servidor, &ServidorOAuth::codigo, this, [this, servidor](const QString &c) {
        if (servidor == m_servidor)
            emit codigoRecibido(c);
    });
    connect(servidor, &ServidorOAuth::fin, this, [this, servidor] {
        if (servidor == m_servidor)
            liberar();
    });
    std::optional<Resultado<quint16>> puertoAbierto;
    // Blocks until escuchar has run on the receiver's thread, which is why capturing puertoAbierto
    // by reference is sound; if the call never runs, it stays nullopt and the generic error below
    // is returned.
    QMetaObject::invokeMethod(
        servidor, [&] { puertoAbierto = servidor->escuchar(direccion, puerto, espera); },
        Qt::BlockingQueuedConnection);
    if (!puertoAbierto || !*puertoAbierto) {
        // The thread's finished signal deletes the server; m_servidor was never set to it, so its
        // queued signals are dropped.
        hilo->quit();
        hilo->wait();
        delete hilo;
        return puertoAbierto ? *puertoAbierto
                             : Resultado<quint16>(Fallo{QStringLiteral("No se pudo abrir el puerto")});
    }

    // The attempt becomes current only here; the handlers above compare against m_servidor when
    // their queued signals arrive.
    m_hilo = hilo;
    m_servidor = servidor;
    return *puertoAbierto;
}

void ReceptorOAuth::detener()
{
    // With no attempt running there is nothing to stop, and terminado is not emitted.
    if (!m_servidor)
        return;
    ServidorOAuth *servidor = m_servidor;
    // cerrar finishes on the receiver's thread before liberar runs. Its queued fin then finds
    // m_servidor already null and is ignored, so terminado comes once, from here.
    QMetaObject::invokeMethod(servidor, [servidor] { servidor->cerrar(); },
                              Qt::BlockingQueuedConnection);
    liberar();
}

void ReceptorOAuth::liberar()
{
    // Cleared first so any signal this server still has queued is ignored.
    m_servidor = nullptr;
    m_hilo->quit();
    // wait() returns only after the thread's loop has ended, so the listener is closed and the
    // QThread can be deleted.
    m_hilo->wait();
    delete m_hilo;
    m_hilo = nullptr;
    emit terminado();
}

} // namespace murendal::host

#include "receptor_oauth.moc"
