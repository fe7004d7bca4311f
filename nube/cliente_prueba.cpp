/*
 * Test helpers that drive a real server in-process. They make sure a QCoreApplication exists and
 * run the event loop in 20 ms slices until a condition holds or a deadline passes. On that wait
 * they build HTTP, WebSocket and raw TCP clients. ServidorPrueba starts a Servidor on a temporary
 * directory and a system-chosen port, and turns the demo account list into signed-in tokens. Every
 * blocking call pumps events itself, so reply and socket signals on this thread keep advancing
 * while a test waits.
 */
#include "cliente_prueba.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <gtest/gtest.h>

namespace nube::prueba {

void asegurarAplicacion()
{
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps referring to argc and argv, so they are static to outlive this call;
    // the application object is never deleted and lasts the whole process.
    static int argc = 1;
    static char nombre[] = "nube_prueba";
    static char *argv[] = {nombre, nullptr};
    new QCoreApplication(argc, argv);
}

bool esperarHasta(const std::function<bool()> &condicion, int ms)
{
    QElapsedTimer reloj;
    reloj.start();
    // The condition is checked before the clock, so one already true returns true without
    // processing events. Otherwise each pass runs events for at most 20 ms, and the result is
    // false only once more than ms milliseconds have passed.
    while (!condicion()) {
        if (reloj.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

static QNetworkAccessManager &red()
{
    // One manager shared by every Cliente, created on first use and never deleted.
    static QNetworkAccessManager *nam = new QNetworkAccessManager;
    return *nam;
}

RespuestaHttp Cliente::enviar(const QByteArray &metodo, const QString &ruta, const QByteArray &cuerpo,
                              const QString &token, const QList<QPair<QByteArray, QByteArray>> &cabeceras) const
{
    QNetworkRequest pedido(QUrl(m_base + ruta));
    pedido.setRawHeader("apikey", m_clave.toUtf8());
    // With an empty token the publishable key itself is sent as the bearer value.
    pedido.setRawHeader("Authorization", "Bearer " + (token.isEmpty() ? m_clave : token).toUtf8());
    // Manual redirects let a test see a 3xx status and its headers instead of the followed target.
    pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!cuerpo.isEmpty())
        pedido.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    // Extra headers are applied last, so one named apikey or Authorization replaces the value set
    // above.
    for (const auto &[nombre, valor] : cabeceras)
        pedido.setRawHeader(nombre, valor);
    QNetworkReply *respuesta = red().sendCustomRequest(pedido, metodo, cuerpo);
    const bool termino = esperarHasta([respuesta] { return respuesta->isFinished(); }, 30'000);
    RespuestaHttp r;
    // After 30 s with no finished reply it is aborted and r is returned with nothing read into it.
    if (!termino) {
        respuesta->abort();
        respuesta->deleteLater();
        return r;
    }
    r.estado = respuesta->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.cuerpo = respuesta->readAll();
    for (const auto &[nombre, valor] : respuesta->rawHeaderPairs())
        r.cabeceras.insert(nombre.toLower(), valor);
    const QJsonDocument d = QJsonDocument::fromJson(r.cuerpo);
    // Only an object or array body becomes JSON; an empty, scalar or malformed body leaves r.json
    // null, while r.cuerpo keeps the raw bytes.
    r.json = d.isObject() ? QJsonValue(d.object()) : d.isArray() ? QJsonValue(d.array()) : QJsonValue();
    respuesta->deleteLater();
    return r;
}

RespuestaHttp Cliente::post(const QString &ruta, const QJsonObject &cuerpo, const QString &token,
                            const QList<QPair<QByteArray, QByteArray>> &cabeceras) const
{
    // Even an empty object serializes to "{}", so a POST always carries a body and the JSON
    // Content-Type.
    return enviar("POST", ruta, QJsonDocument(cuerpo).toJson(QJsonDocument::Compact), token, cabeceras);
}

QJsonArray Cliente::filas(const QString &tablaYFiltros, const QString &token) const
{
    // tablaYFiltros is appended verbatim, e.g. "ventas?select=id". A non-200 status is a non-fatal
    // failure that prints the body, and the test goes on with whatever lista() yields.
    const RespuestaHttp r = get(QStringLiteral("/rest/v1/") + tablaYFiltros, token);
    EXPECT_EQ(r.estado, 200) << r.cuerpo.constData();
    return r.lista();
}

ServidorPrueba::ServidorPrueba(bool demo, int segundosToken, Limites limites)
{
    asegurarAplicacion();
    Opciones op;
    op.datos = m_dir.path();
    // Port 0 lets the system pick a free port.
    op.puerto = 0;
    op.demo = demo;
    op.pruebas = true;
    op.segundosToken = segundosToken;
    op.limites = limites;
    m_servidor = std::make_unique<Servidor>(op);
    QString error;
    // A failed start is recorded without leaving the constructor early, so the test keeps running
    // and its later requests fail on their own.
    if (!m_servidor->iniciar(&error))
        ADD_FAILURE() << error.toStdString();
}

Cliente ServidorPrueba::cliente() const
{
    return Cliente(m_servidor->baseUrl(), m_servidor->clavePublicable());
}

Cuenta ServidorPrueba::cuenta(const QString &negocio, const QString &rol) const
{
    // For example, negocio "centro" and rol "cajero" give "cajero@centro" followed by the fixed
    // test domain.
    const QString email = QStringLiteral("%1@%2.murendal.test").arg(rol, negocio);
    for (const QString &linea : m_servidor->cuentasDemo()) {
        // A demo line counts only if it splits on " · " into exactly four parts; the third must
        // equal the email, and the fourth is taken as the password.
        const QStringList partes = linea.split(QStringLiteral(" · "));
        if (partes.size() == 4 && partes[2] == email)
            return {email, partes[3]};
    }
    ADD_FAILURE() << "sin cuenta " << email.toStdString();
    return {};
}

QJsonObject ServidorPrueba::entrar(const QString &negocio, const QString &rol) const
{
    const Cuenta c = cuenta(negocio, rol);
    // Signs in with the password grant; a non-200 answer is recorded, and the returned object is
    // whatever the body held.
    const RespuestaHttp r = cliente().post(QStringLiteral("/auth/v1/token?grant_type=password"),
                                           {{"email", c.email}, {"password", c.clave}});
    EXPECT_EQ(r.estado, 200) << r.cuerpo.constData();
    return r.objeto();
}

QString ServidorPrueba::token(const QString &negocio, const QString &rol) const
{
    // The access token of that login, or an empty string when the response has none.
    return entrar(negocio, rol).value(QStringLiteral("access_token")).toString();
}

ClienteVivo::ClienteVivo(const QString &base, const QString &clave) : m_socket(std::make_unique<QWebSocket>())
{
    // The socket is the context object of both connections, so they are dropped when m_socket is
    // destroyed. Each text frame is parsed as a JSON object; a frame that is not one is stored as
    // an empty object.
    QObject::connect(m_socket.get(), &QWebSocket::textMessageReceived, m_socket.get(), [this](const QString &t) {
        m_mensajes << QJsonDocument::fromJson(t.toUtf8()).object();
    });
    QObject::connect(m_socket.get(), &QWebSocket::disconnected, m_socket.get(), [this] { m_cerrado = true; });
    QString ws = base;
    ws.replace(QStringLiteral("http://"), QStringLiteral("ws://"));
    m_socket->open(QUrl(ws + QStringLiteral("/realtime/v1/websocket?apikey=%1&vsn=1.0.0").arg(clave)));
    // The constructor returns once connected or closed, or when esperarHasta's default time runs
    // out; conectado() tells which.
    esperarHasta([this] { return m_socket->state() == QAbstractSocket::ConnectedState || m_cerrado; });
}

bool ClienteVivo::conectado() const { return m_socket->state() == QAbstractSocket::ConnectedState; }

void ClienteVivo::enviar(const QJsonObject &m)
{
    m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)));
}

void ClienteVivo::unirse(const QString &token, const QString &negocioFiltro, const QString &ref)
{
    QJsonArray cambios;
    // These four tables are the ones marked realtime in the catalogue; each subscription is
    // limited to rows whose negocio_id equals negocioFiltro.
    for (const char *t : {"ventas", "caja_sesiones", "caja_movimientos", "cuenta_movimientos"})
        cambios.append(QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", t},
                                   {"filter", QStringLiteral("negocio_id=eq.") + negocioFiltro}});
    // The same value goes in ref and join_ref, so a test can pick the join reply out of the queue
    // by it.
    enviar({{"topic", "realtime:pos-vivo"}, {"event", "phx_join"}, {"ref", ref}, {"join_ref", ref},
            {"payload", QJsonObject{{"config", QJsonObject{{"broadcast", QJsonObject{{"ack", false}, {"self", false}}},
                                                           {"presence", QJsonObject{{"key", ""}}},
                                                           {"postgres_changes", cambios},
                                                           {"private", false}}},
                                    {"access_token", token}}}});
}

std::optional<QJsonObject> ClienteVivo::esperar(const std::function<bool(const QJsonObject &)> &condicion, int ms)
{
    std::optional<QJsonObject> hallado;
    esperarHasta([&] {
        // The queue is rescanned on every pump, so messages that arrive during the wait are seen.
        // The first match is removed, so a later call cannot return it again; with no match within
        // ms the result is nullopt.
        for (int i = 0; i < m_mensajes.size(); ++i)
            if (condicion(m_mensajes[i])) {
                hallado = m_mensajes.takeAt(i);
                return true;
            }
        return false;
    }, ms);
    return hallado;
}

bool ClienteVivo::hay(const std::function<bool(const QJsonObject &)> &condicion) const
{
    // Looks only at messages already received and consumes none; it does not run the event loop,
    // so new messages need esperar or esperarHasta first.
    for (const QJsonObject &m : m_mensajes)
        if (condicion(m))
            return true;
    return false;
}

ClienteCrudo::ClienteCrudo(quint16 puerto) : m_socket(std::make_unique<QTcpSocket>())
{
    // All bytes are kept in m_recibido and never cleared, so each later read returns everything
    // received since connecting.
    QObject::connect(m_socket.get(), &QTcpSocket::readyRead, m_socket.get(), [this] { m_recibido += m_socket->readAll(); });
    QObject::connect(m_socket.get(), &QTcpSocket::disconnected, m_socket.get(), [this] { m_cerrado = true; });
    m_socket->connectToHost(QHostAddress::LocalHost, puerto);
    esperarHasta([this] { return m_socket->state() == QAbstractSocket::ConnectedState || m_cerrado; });
}

void ClienteCrudo::enviar(const QByteArray &bytes)
{
    m_socket->write(bytes);
    m_socket->flush();
}

QByteArray ClienteCrudo::esperarRespuesta(int ms)
{
    // Stops at the first blank line ending the headers, so a body that arrives in a later packet
    // may be missing from the returned bytes.
    esperarHasta([this] { return m_recibido.contains("\r\n\r\n") || cerrado(); }, ms);
    return m_recibido;
}

bool ClienteCrudo::esperarCierre(int ms)
{
    return esperarHasta([this] { return cerrado(); }, ms);
}

bool ClienteCrudo::cerrado() const
{
    // The state check also covers a socket that never connected or was closed locally, where no
    // disconnected signal was seen.
    return m_cerrado || m_socket->state() == QAbstractSocket::UnconnectedState;
}

} // namespace nube::prueba
