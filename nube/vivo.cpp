/*
 * Serves realtime WebSocket connections. aceptar admits a socket after checking the path and
 * publishable key, recibir dispatches each incoming frame, and emitir pushes committed row changes
 * to matching subscriptions. Each Conexion owns its channels keyed by topic. Each Canal holds its
 * verified token, identity, listeners and expiry timer. Channels close when the token expires,
 * fails a recheck, changes business or its session ends, and listener ids come from one counter
 * shared by all connections.
 */
#include "vivo.h"

#include "catalogo.h"
#include "valores.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QWebSocket>

namespace nube {

// A connection that sends nothing (not even heartbeats) for this long is closed.
static constexpr int msInactividad = 60'000;
// Realtime connections at once: one per device is the rule; this stays well under 1024 files.
static constexpr int maxConexiones = 256;

// Only these tables may be subscribed to in unirse or broadcast in emitir.
static const QStringList tablasVivo{QStringLiteral("ventas"), QStringLiteral("caja_sesiones"),
                                    QStringLiteral("caja_movimientos"), QStringLiteral("cuenta_movimientos")};

Vivo::Vivo(QString clavePublicable, Verificador verificador, QObject *padre)
    : QObject(padre), m_clave(std::move(clavePublicable)), m_verificador(std::move(verificador))
{
}

Vivo::~Vivo()
{
    // Disconnecting this first stops the disconnected handler from erasing entries from
    // m_conexiones while this loop walks it.
    for (auto &[socket, c] : m_conexiones) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void Vivo::aceptar(QWebSocket *socket)
{
    // Over the cap, the socket is closed with GoingAway and dropped without ever entering
    // m_conexiones.
    if (int(m_conexiones.size()) >= maxConexiones) {
        socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("Too many connections"));
        socket->deleteLater();
        return;
    }
    const QUrl url = socket->requestUrl();
    // Only this one path is served, and the apikey query parameter, percent-decoded, must equal
    // the key exactly.
    if (url.path() != QLatin1String("/realtime/v1/websocket")
        || QUrlQuery(url).queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded) != m_clave) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Invalid API key"));
        socket->deleteLater();
        return;
    }
    auto conexion = std::make_unique<Conexion>();
    Conexion *c = conexion.get();
    c->socket = socket;
    c->inactividad.setSingleShot(true);
    c->inactividad.setInterval(msInactividad);
    // The timer is single-shot and restarted by every frame in recibir, so a minute of silence
    // closes the socket, which then runs the disconnected handler.
    connect(&c->inactividad, &QTimer::timeout, socket, [socket] { socket->close(); });
    c->inactividad.start();
    // c points into the Conexion owned by m_conexiones, which lives until the disconnected handler
    // erases it.
    connect(socket, &QWebSocket::textMessageReceived, this, [this, c](const QString &m) { recibir(c, m); });
    // Erasing the map entry destroys the Conexion with its channels and timers; the socket is
    // deleted later because it is the sender of the signal being handled.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        auto it = m_conexiones.find(socket);
        if (it == m_conexiones.end())
            return;
        m_conexiones.erase(it);
        socket->deleteLater();
    });
    // The entry is added last, after all handlers are connected.
    m_conexiones.emplace(socket, std::move(conexion));
}

void Vivo::enviar(Conexion *c, const QJsonObject &m)
{
    c->socket->sendTextMessage(QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)));
}

// Phoenix envelope; join_ref is null unless a reply echoes the client's.
static QJsonObject mensaje(const QString &topic, const QString &evento, const QJsonValue &payload,
                           const QJsonValue &ref, const QJsonValue &joinRef = QJsonValue::Null)
{
    return {{QStringLiteral("topic"), topic}, {QStringLiteral("event"), evento},
            {QStringLiteral("payload"), payload}, {QStringLiteral("ref"), ref},
            {QStringLiteral("join_ref"), joinRef}};
}

// Payload of a phx_reply: status "ok" or "error" with a response object.
static QJsonObject respuesta(const QString &estado, const QJsonObject &contenido)
{
    return {{QStringLiteral("status"), estado}, {QStringLiteral("response"), contenido}};
}

void Vivo::recibir(Conexion *c, const QString &texto)
{
    // Any frame, even one that cannot be parsed, counts as activity.
    c->inactividad.start();
    // Text that is not a JSON object yields an empty object, so topic and event are empty and the
    // frame gets the "unmatched topic" error reply.
    const QJsonObject m = QJsonDocument::fromJson(texto.toUtf8()).object();
    const QString topic = m.value(QStringLiteral("topic")).toString();
    const QString evento = m.value(QStringLiteral("event")).toString();
    const QJsonValue ref = m.value(QStringLiteral("ref"));
    // Heartbeats are recognised only on the "phoenix" topic.
    if (topic == QLatin1String("phoenix") && evento == QLatin1String("heartbeat")) {
        enviar(c, mensaje(topic, QStringLiteral("phx_reply"), respuesta(QStringLiteral("ok"), {}), ref));
        return;
    }
    if (evento == QLatin1String("phx_join")) {
        unirse(c, m);
        return;
    }
    if (evento == QLatin1String("access_token")) {
        cambiarToken(c, m);
        return;
    }
    if (evento == QLatin1String("phx_leave")) {
        // Leave replies ok even for a topic never joined, then drops the channel, destroying its
        // expiry timer, and sends phx_close.
        enviar(c, mensaje(topic, QStringLiteral("phx_reply"), respuesta(QStringLiteral("ok"), {}), ref,
                          m.value(QStringLiteral("join_ref"))));
        c->canales.erase(topic);
        enviar(c, mensaje(topic, QStringLiteral("phx_close"), QJsonObject{}, ref));
        return;
    }
    enviar(c, mensaje(topic, QStringLiteral("phx_reply"),
                      respuesta(QStringLiteral("error"), {{QStringLiteral("reason"), QStringLiteral("unmatched topic")}}),
                      ref));
}

void Vivo::unirse(Conexion *c, const QJsonObject &m)
{
    const QString topic = m.value(QStringLiteral("topic")).toString();
    const QJsonValue ref = m.value(QStringLiteral("ref"));
    const QJsonValue joinRef = m.value(QStringLiteral("join_ref"));
    const QJsonObject payload = m.value(QStringLiteral("payload")).toObject();
    const auto rechazar = [&](const QString &motivo) {
        enviar(c, mensaje(topic, QStringLiteral("phx_reply"),
                          respuesta(QStringLiteral("error"), {{QStringLiteral("reason"), motivo}}), ref, joinRef));
    };
    // "realtime:" is 9 characters, which is why mid(9) later yields the channel name.
    if (!topic.startsWith(QLatin1String("realtime:")))
        return rechazar(QStringLiteral("unmatched topic"));
    QString error;
    // The verifier's error text is sent to the client as the rejection reason.
    const auto identidad = m_verificador(payload.value(QStringLiteral("access_token")).toString(), &error);
    if (!identidad)
        return rechazar(error);

    auto canal = std::make_unique<Canal>();
    canal->topic = topic;
    canal->joinRef = joinRef.toString();
    canal->token = payload.value(QStringLiteral("access_token")).toString();
    canal->identidad = *identidad;
    QJsonArray aceptadas;
    const QJsonArray pedidas = payload.value(QStringLiteral("config")).toObject()
                                   .value(QStringLiteral("postgres_changes")).toArray();
    // Any unacceptable listener rejects the whole join. The channel is not yet stored, so nothing
    // is kept, and ids already taken from m_siguienteEscucha are skipped.
    for (const QJsonValue &v : pedidas) {
        const QJsonObject o = v.toObject();
        const QString tabla = o.value(QStringLiteral("table")).toString();
        const QString filtro = o.value(QStringLiteral("filter")).toString();
        // A missing event means all events; a missing schema counts as public.
        const QString evento = o.value(QStringLiteral("event")).toString(QStringLiteral("*"));
        if (!tablasVivo.contains(tabla) || o.value(QStringLiteral("schema")).toString(QStringLiteral("public")) != QLatin1String("public"))
            return rechazar(QStringLiteral("Unable to subscribe to changes on table %1").arg(tabla));
        QString negocio;
        if (!filtro.isEmpty()) {
            if (!filtro.startsWith(QLatin1String("negocio_id=eq.")))
                return rechazar(QStringLiteral("Unsupported filter %1").arg(filtro));
            // The business id is whatever text follows the 14-character prefix "negocio_id=eq.".
            negocio = filtro.mid(int(qstrlen("negocio_id=eq.")));
        }
        const Escucha e{m_siguienteEscucha++, tabla, evento, negocio};
        canal->escuchas.push_back(e);
        aceptadas.append(QJsonObject{{QStringLiteral("id"), e.id}, {QStringLiteral("event"), evento},
                                     {QStringLiteral("schema"), QStringLiteral("public")},
                                     {QStringLiteral("table"), tabla}, {QStringLiteral("filter"), filtro}});
    }
    Canal *puntero = canal.get();
    // Rejoining a topic replaces the previous channel and destroys its timer.
    c->canales[topic] = std::move(canal);
    programarVencimiento(c, puntero);
    enviar(c, mensaje(topic, QStringLiteral("phx_reply"),
                      respuesta(QStringLiteral("ok"), {{QStringLiteral("postgres_changes"), aceptadas}}), ref, joinRef));
    enviar(c, mensaje(topic, QStringLiteral("system"),
                      QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")},
                                  {QStringLiteral("message"), QStringLiteral("Subscribed to PostgreSQL")},
                                  {QStringLiteral("extension"), QStringLiteral("postgres_changes")},
                                  {QStringLiteral("channel"), topic.mid(9)}},
                      QJsonValue::Null));
}

void Vivo::cambiarToken(Conexion *c, const QJsonObject &m)
{
    const QString topic = m.value(QStringLiteral("topic")).toString();
    auto it = c->canales.find(topic);
    // An access_token frame for a topic not joined on this connection is ignored with no reply.
    if (it == c->canales.end())
        return;
    QString error;
    const QString token = m.value(QStringLiteral("payload")).toObject().value(QStringLiteral("access_token")).toString();
    const auto identidad = m_verificador(token, &error);
    if (!identidad)
        return cerrarCanal(c, topic, error);
    // A token of another user's business does not take over a joined channel.
    if (identidad->negocio != it->second->identidad.negocio)
        return cerrarCanal(c, topic, QStringLiteral("Token belongs to another business"));
    // For the same business, the new token and identity replace the old ones and the expiry is
    // rescheduled from the new exp.
    it->second->token = token;
    it->second->identidad = *identidad;
    programarVencimiento(c, it->second.get());
}

void Vivo::programarVencimiento(Conexion *c, Canal *canal)
{
    // Assigning a new timer destroys any earlier one, so only the latest expiry can fire.
    canal->vence = std::make_unique<QTimer>();
    canal->vence->setSingleShot(true);
    // exp is in seconds since the epoch. A token expiring in 30 minutes gives 1,800,000 ms, while
    // one already past gives 0 and closes the channel on the next event-loop pass.
    const qint64 ms = qMax<qint64>(0, canal->identidad.exp * 1000 - QDateTime::currentMSecsSinceEpoch());
    // The interval is capped at one day so it fits an int; the channel of a token that lives
    // longer is still closed after a day.
    canal->vence->setInterval(int(qMin<qint64>(ms, 24LL * 3600 * 1000)));
    const QString topic = canal->topic;
    // The lambda captures the topic, not the Canal, and cerrarCanal looks the topic up again.
    connect(canal->vence.get(), &QTimer::timeout, this, [this, c, topic] {
        cerrarCanal(c, topic, QStringLiteral("Token has expired"));
    });
    canal->vence->start();
}

void Vivo::cerrarCanal(Conexion *c, const QString &topic, const QString &motivo)
{
    // Both messages go out even if the topic is no longer joined.
    enviar(c, mensaje(topic, QStringLiteral("system"),
                      QJsonObject{{QStringLiteral("status"), QStringLiteral("error")},
                                  {QStringLiteral("message"), motivo},
                                  {QStringLiteral("extension"), QStringLiteral("system")},
                                  {QStringLiteral("channel"), topic.mid(9)}},
                      QJsonValue::Null));
    enviar(c, mensaje(topic, QStringLiteral("phx_close"), QJsonObject{}, QJsonValue::Null));
    // Erasing from the timer's own slot: let the timer finish first.
    auto it = c->canales.find(topic);
    if (it != c->canales.end()) {
        if (it->second->vence)
            it->second->vence.release()->deleteLater();
        c->canales.erase(it);
    }
}

void Vivo::emitir(const Cambio &cambio)
{
    const Tabla *t = tabla(cambio.tabla);
    // A change with no business id is never broadcast.
    if (!t || !tablasVivo.contains(cambio.tabla) || cambio.negocio.isEmpty())
        return;
    QJsonArray columnas;
    for (const Columna &col : t->columnas)
        columnas.append(QJsonObject{{QStringLiteral("name"), col.nombre}, {QStringLiteral("type"), QStringLiteral("text")}});
    for (auto &[socket, c] : m_conexiones) {
        std::vector<std::pair<QString, QString>> vencidos; // (topic, why)
        for (auto &[topic, canal] : c->canales) {
            if (canal->identidad.negocio != cambio.negocio)
                continue;
            // Expiry alone is not enough: the session may have ended since the join.
            QString error;
            // The verifier runs for each channel of the business on each change, so a revoked
            // session stops delivery at the next change.
            const auto vigente = m_verificador(canal->token, &error);
            if (!vigente || vigente->negocio != canal->identidad.negocio) {
                // Failing channels are only collected here, because closing them erases from
                // c->canales, which this loop is walking.
                vencidos.emplace_back(topic, vigente ? QStringLiteral("Token belongs to another business") : error);
                continue;
            }
            QJsonArray ids;
            for (const Escucha &e : canal->escuchas)
                if (e.tabla == cambio.tabla && (e.evento == QLatin1String("*") || e.evento == cambio.tipo)
                    && (e.negocioFiltro.isEmpty() || e.negocioFiltro == cambio.negocio))
                    ids.append(e.id);
            if (ids.isEmpty())
                continue;
            QJsonObject datos{{QStringLiteral("schema"), QStringLiteral("public")},
                              {QStringLiteral("table"), cambio.tabla},
                              {QStringLiteral("commit_timestamp"), ahoraIso()},
                              {QStringLiteral("type"), cambio.tipo},
                              {QStringLiteral("columns"), columnas},
                              {QStringLiteral("errors"), QJsonValue::Null}};
            // INSERT gets only record, DELETE only old_record, and UPDATE both.
            if (cambio.tipo != QLatin1String("DELETE"))
                datos.insert(QStringLiteral("record"), cambio.fila);
            if (cambio.tipo != QLatin1String("INSERT"))
                datos.insert(QStringLiteral("old_record"), cambio.anterior);
            enviar(c.get(), mensaje(topic, QStringLiteral("postgres_changes"),
                                    QJsonObject{{QStringLiteral("ids"), ids}, {QStringLiteral("data"), datos}},
                                    QJsonValue::Null));
        }
        for (const auto &[topic, motivo] : vencidos)
            cerrarCanal(c.get(), topic, motivo == QLatin1String("JWT expired") ? QStringLiteral("Token has expired") : motivo);
    }
}

void Vivo::terminarSesion(const QString &sesion)
{
    // An empty session id is ignored, so it cannot match channels whose identity has no session.
    if (sesion.isEmpty())
        return;
    for (auto &[socket, c] : m_conexiones) {
        // Topics are gathered first because cerrarCanal erases from the map being walked.
        std::vector<QString> cerrar;
        for (const auto &[topic, canal] : c->canales)
            if (canal->identidad.sesion == sesion)
                cerrar.push_back(topic);
        for (const QString &topic : cerrar)
            cerrarCanal(c.get(), topic, QStringLiteral("Session ended"));
    }
}

} // namespace nube
