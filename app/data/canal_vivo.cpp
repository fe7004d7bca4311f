/*
 * Keeps one websocket to the backend's realtime service open for one business, and turns row
 * changes of four tables into cambio signals, using the Phoenix channel protocol. unirse builds
 * the socket address and opens it. alConectar, once the socket is connected, joins a single topic
 * with one postgres_changes subscription per table, filtered to that business, and starts the
 * heartbeat. alRecibir keeps only the messages of that topic. m_activo gates every handler: salir
 * clears it for a chosen leave without a signal, while caer clears it on a channel error or a
 * dropped socket and emits caido; this class does not reconnect by itself.
 */
#include "canal_vivo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace murendal::datos {

// The join, the leave and the token refresh all go out on this one topic, and alRecibir ignores
// messages on any other topic.
static const QString kTema = QStringLiteral("realtime:pos-vivo");

const QStringList &CanalVivo::tablasVivas()
{
    // This list also filters incoming changes: a change to any other table is dropped.
    static const QStringList tablas = {"ventas", "caja_sesiones", "caja_movimientos", "cuenta_movimientos"};
    return tablas;
}

CanalVivo::CanalVivo(QUrl base, QString clavePublica, QObject *parent)
    : QObject(parent), m_base(std::move(base)), m_clave(std::move(clavePublica))
{
    // The heartbeat is sent every 25 s on the protocol's own topic from the join on; salir and
    // caer stop it.
    m_latido.setInterval(25000);
    connect(&m_latido, &QTimer::timeout, this,
            [this] { enviar(QStringLiteral("phoenix"), QStringLiteral("heartbeat"), {}); });
    connect(&m_socket, &QWebSocket::connected, this, &CanalVivo::alConectar);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &CanalVivo::alRecibir);
    connect(&m_socket, &QWebSocket::disconnected, this, &CanalVivo::caer);
}

CanalVivo::~CanalVivo()
{
    // Disconnecting first keeps the socket's disconnected signal from running caer, and so
    // emitting caido, on an object that is being destroyed.
    m_socket.disconnect(this);
    m_socket.abort();
}

void CanalVivo::unirse(const QString &negocio, const QString &accessToken)
{
    // Any earlier channel is left first, so a change of business or token never leaves two
    // subscriptions open.
    salir();
    m_negocio = negocio;
    m_token = accessToken;
    m_activo = true;
    QUrl url = m_base;
    // https becomes wss and any other scheme becomes ws; the path is replaced, and the query
    // carries the public key and the protocol version.
    url.setScheme(m_base.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(QStringLiteral("/realtime/v1/websocket"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("apikey"), m_clave);
    q.addQueryItem(QStringLiteral("vsn"), QStringLiteral("1.0.0"));
    url.setQuery(q);
    m_socket.open(url);
}

void CanalVivo::salir()
{
    if (!m_activo)
        return;
    m_activo = false;
    m_unido = false;
    m_latido.stop();
    if (m_socket.state() == QAbstractSocket::ConnectedState)
        enviar(kTema, QStringLiteral("phx_leave"), {});
    m_socket.abort();
}

void CanalVivo::enviarToken(const QString &accessToken)
{
    m_token = accessToken;
    // While the socket is not connected the token is only stored, and alConectar sends the stored
    // one with the next join.
    if (m_activo && m_socket.state() == QAbstractSocket::ConnectedState)
        enviar(kTema, QStringLiteral("access_token"), {{"access_token", accessToken}});
}

void CanalVivo::enviar(const QString &topic, const QString &evento, const QJsonObject &payload)
{
    // Each message takes the next ref in sequence, while join_ref stays "1" on every message.
    const QString ref = QString::number(m_ref++);
    const QJsonObject msg{{"topic", topic}, {"event", evento}, {"payload", payload}, {"ref", ref}, {"join_ref", "1"}};
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(msg).toJson(QJsonDocument::Compact)));
}

void CanalVivo::alConectar()
{
    if (!m_activo)
        return;
    QJsonArray cambios;
    const QString filtro = QStringLiteral("negocio_id=eq.") + m_negocio;
    for (const QString &t : tablasVivas())
        cambios.append(QJsonObject{{"event", "*"}, {"schema", "public"}, {"table", t}, {"filter", filtro}});
    const QJsonObject config{{"broadcast", QJsonObject{{"ack", false}, {"self", false}}},
                             {"presence", QJsonObject{{"key", ""}}},
                             {"postgres_changes", cambios},
                             {"private", false}};
    // This captures the ref that enviar is about to give the join: with m_ref at 5, the join goes
    // out with ref "5" and m_ref becomes 6, so only the reply with ref "5" marks the channel
    // joined.
    m_refUnion = QString::number(m_ref);
    enviar(kTema, QStringLiteral("phx_join"), {{"config", config}, {"access_token", m_token}});
    m_latido.start();
}

void CanalVivo::alRecibir(const QString &texto)
{
    if (!m_activo)
        return;
    // Text that is not a JSON object yields an empty object, whose topic fails the check below.
    const QJsonObject msg = QJsonDocument::fromJson(texto.toUtf8()).object();
    const QString evento = msg.value("event").toString();
    if (msg.value("topic").toString() != kTema)
        return;
    // An error or close of the channel, or an error reply to any message on it, ends the session
    // the same way a dropped socket does.
    if (evento == QLatin1String("phx_error") || evento == QLatin1String("phx_close") ||
        (evento == QLatin1String("phx_reply") &&
         msg.value("payload").toObject().value("status").toString() == QLatin1String("error"))) {
        caer();
        return;
    }
    if (evento == QLatin1String("phx_reply") && msg.value("ref").toString() == m_refUnion)
        m_unido = true;
    if (evento != QLatin1String("postgres_changes"))
        return;
    const QJsonObject datos = msg.value("payload").toObject().value("data").toObject();
    const QString tabla = datos.value("table").toString();
    if (!tablasVivas().contains(tabla))
        return;
    emit cambio(tabla, datos.value("type").toString(), datos.value("record").toObject());
}

void CanalVivo::caer()
{
    if (!m_activo)
        return;
    // m_activo is cleared first, so a later call from the socket's disconnected signal or from a
    // further error returns at once, and caido is emitted once per unirse.
    m_activo = false;
    m_unido = false;
    m_latido.stop();
    m_socket.abort();
    emit caido();
}

} // namespace murendal::datos
