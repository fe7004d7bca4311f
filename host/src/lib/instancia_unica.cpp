/*
 * Keeps one running instance per identifier and profile. The first process to take a lock file in
 * the user's runtime folder serves a local socket. Later processes send it their working directory
 * and arguments, ended by a NUL byte, and wait for a one-byte reply. The server gathers bytes
 * until the NUL, replies, and emits traspasoRecibido; the destructor closes the server and
 * releases the lock.
 */
#include "instancia_unica.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>

namespace murendal::host {

// Bounds each of the later process's three waits: connecting, writing, and reading the reply.
static constexpr int kEsperaMs = 3000;
// A sender that passes 64 KiB without a NUL is cut off.
static constexpr qsizetype kTraspasoMaximo = 64 * 1024;

// Per-user folder for the lock and the socket (the runtime dir, else the temp dir).
static QString carpetaEnEjecucion()
{
    QString carpeta = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (carpeta.isEmpty())
        carpeta = QDir::tempPath();
    return carpeta;
}

NombresInstancia nombresInstancia(const QString &identifier, const QString &perfil)
{
    QString base = identifier;
    if (!perfil.isEmpty()) {
        // Different profile folders get different names from the first 12 hex digits of the
        // SHA-256 of the absolute path. Without a profile the bare identifier is used.
        const QByteArray huella = QCryptographicHash::hash(QDir(perfil).absolutePath().toUtf8(),
                                                           QCryptographicHash::Sha256);
        base += u'-' + QString::fromLatin1(huella.toHex().left(12));
    }
    return {base + QStringLiteral("-sim"), base + QStringLiteral("-siw")};
}

QByteArray codificarTraspaso(const QString &cwd, const QStringList &args)
{
    // For example, cwd /home/a with args x and y encodes as "/home/a|x|y" followed by a NUL.
    QByteArray datos = cwd.toUtf8();
    datos += '|';
    datos += args.join(u'|').toUtf8();
    datos += '\0';
    return datos;
}

Traspaso decodificarTraspaso(const QByteArray &datos)
{
    // Without a NUL the whole buffer is decoded. The first part is cwd and every later part is an
    // argument.
    const qsizetype fin = datos.indexOf('\0');
    const QByteArray texto = fin < 0 ? datos : datos.left(fin);
    QStringDecoder utf8(QStringDecoder::Utf8); // invalid sequences become U+FFFD
    const QStringList partes = QString(utf8(texto)).split(u'|');
    Traspaso t;
    t.cwd = partes.value(0);
    t.args = partes.mid(1);
    return t;
}

InstanciaUnica::InstanciaUnica(const NombresInstancia &nombres, QObject *parent)
    : QObject(parent), m_nombres(nombres)
{
}

InstanciaUnica::~InstanciaUnica()
{
    if (m_servidor)
        m_servidor->close();
    if (m_candado)
        m_candado->unlock();
}

InstanciaUnica::Resultado InstanciaUnica::iniciar(const QString &cwd, const QStringList &args)
{
    const QString carpeta = carpetaEnEjecucion();
    auto candado = std::make_unique<QLockFile>(carpeta + u'/' + m_nombres.candado + QStringLiteral(".lock"));
    candado->setStaleLockTime(0); // a lock is stale only when its process is gone
    const QString rutaSocket = carpeta + u'/' + m_nombres.ventana;

    // tryLock(0) does not wait, so a failure means a live process holds the lock.
    if (candado->tryLock(0)) {
        m_candado = std::move(candado);
        // We hold the lock, so a socket file left here belongs to a dead instance.
        QLocalServer::removeServer(rutaSocket);
        m_servidor = std::make_unique<QLocalServer>();
        // Only the same user may connect to the socket.
        m_servidor->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_servidor.get(), &QLocalServer::newConnection, this, &InstanciaUnica::atender);
        // A failed listen is only logged. This process still reports Primera, and later ones,
        // unable to connect, run as Independiente.
        if (!m_servidor->listen(rutaSocket))
            qWarning("instancia única: no se pudo escuchar en %s: %s", qPrintable(rutaSocket),
                     qPrintable(m_servidor->errorString()));
        return Resultado::Primera;
    }

    QLocalSocket socket;
    socket.connectToServer(rutaSocket);
    if (!socket.waitForConnected(kEsperaMs))
        return Resultado::Independiente; // the first one is still starting, or its socket is gone
    socket.write(codificarTraspaso(cwd, args));
    // Wait for the acknowledgement, so the running instance has acted before we exit.
    if (socket.waitForBytesWritten(kEsperaMs))
        socket.waitForReadyRead(kEsperaMs);
    socket.disconnectFromServer();
    return Resultado::Traspasada;
}

void InstanciaUnica::atender()
{
    // Takes every connection queued since the signal. Each socket deletes itself once
    // disconnected, and its bytes gather in a buffer owned by its readyRead handler.
    while (QLocalSocket *socket = m_servidor->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto leido = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, leido] {
            *leido += socket->readAll();
            if (leido->size() > kTraspasoMaximo) {
                socket->abort();
                return;
            }
            if (!leido->contains('\0'))
                return;
            const Traspaso t = decodificarTraspaso(*leido);
            leido->clear();
            // This one-byte reply is what the sender's waitForReadyRead waits for before it exits.
            socket->write("1");
            socket->flush();
            emit traspasoRecibido(t.args, t.cwd);
        });
    }
}

} // namespace murendal::host
