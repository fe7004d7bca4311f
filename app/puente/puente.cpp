/*
 * Dispatches page messages to registered commands and sends their answers and pushed events back
 * through the salida signal, keyed by connection. Each message is parsed into a Peticion, shown to
 * the portero, then looked up in two command tables: one whose commands answer a QJsonValue, and
 * one whose answer is JSON text spliced into the reply without reparsing. m_conexiones gates input
 * and output alike. Nothing happens for a connection until abrirConexion, or reservarConexion
 * followed by abrirConexionCon, has opened it. Once it is closed, incoming messages and late
 * answers for it are dropped.
 */
#include "puente.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>

#include <atomic>

namespace murendal {

Q_LOGGING_CATEGORY(lcPuente, "murendal.puente")

static constexpr qsizetype kMensajeMaximo = 16 * 1024 * 1024;

Puente::Puente(QObject *parent) : QObject(parent) {}

void Puente::registrar(const QString &nombre, Comando comando)
{
    // Names must be unique across both tables. Q_ASSERT checks this only in debug builds.
    Q_ASSERT(!m_comandos.contains(nombre) && !m_comandosJson.contains(nombre));
    m_comandos.insert(nombre, std::move(comando));
}

void Puente::registrarSincrono(const QString &nombre, ComandoSincrono comando)
{
    // Wraps the synchronous command as an asynchronous one that answers at once, so it passes
    // through the same once-only guard in atender.
    registrar(nombre, [comando = std::move(comando)](const QJsonObject &args, const Llamada &llamada,
                                                     Respuesta responder) {
        responder(comando(args, llamada));
    });
}

void Puente::registrarJson(const QString &nombre, ComandoJson comando)
{
    Q_ASSERT(!m_comandos.contains(nombre) && !m_comandosJson.contains(nombre));
    m_comandosJson.insert(nombre, std::move(comando));
}

bool Puente::tiene(const QString &nombre) const
{
    return m_comandos.contains(nombre) || m_comandosJson.contains(nombre);
}

QStringList Puente::nombres() const
{
    QStringList n = m_comandos.keys() + m_comandosJson.keys();
    n.sort();
    return n;
}

void Puente::fijarPortero(Portero portero)
{
    m_portero = std::move(portero);
}

bool Puente::dejaPasar(const QString &evento) const
{
    // Without a dejaPasar function, every event passes.
    return !m_portero.dejaPasar || m_portero.dejaPasar(evento);
}

int Puente::reservarConexion()
{
    // One static atomic serves every Puente instance and every thread. Ids start at 1 and only
    // grow, so 0, Llamada's default, never names an opened connection.
    static std::atomic<int> siguiente{1};
    return siguiente++;
}

int Puente::abrirConexion(const QString &ventana)
{
    const int id = reservarConexion();
    abrirConexionCon(id, ventana);
    return id;
}

void Puente::abrirConexionCon(int conexion, const QString &ventana)
{
    m_conexiones.insert(conexion, ventana);
}

void Puente::cerrarConexion(int conexion)
{
    // remove returns the number removed, so conexionCerrada fires only for a connection that was
    // open, and closing twice signals once.
    if (m_conexiones.remove(conexion))
        emit conexionCerrada(conexion);
}

void Puente::emitirEvento(const QString &evento, const QJsonValue &datos)
{
    if (!dejaPasar(evento))
        return;
    // The message is serialized once, and the same bytes go to each open connection.
    const QByteArray mensaje = mensajeEvento(evento, datos);
    for (auto it = m_conexiones.cbegin(); it != m_conexiones.cend(); ++it)
        emit salida(it.key(), mensaje);
}

void Puente::emitirEventoA(int conexion, const QString &evento, const QJsonValue &datos)
{
    if (m_conexiones.contains(conexion) && dejaPasar(evento))
        emit salida(conexion, mensajeEvento(evento, datos));
}

void Puente::emitirEventoJsonA(int conexion, const QString &evento, const QByteArray &datos)
{
    if (!m_conexiones.contains(conexion) || !dejaPasar(evento))
        return;
    // Builds {"evento":"…"} compactly, chops its closing brace and appends the raw data. For
    // example, evento "consulta" with datos "[1,2]" gives {"evento":"consulta","datos":[1,2]}. The
    // datos text must already be valid JSON.
    QJsonObject cabeza{{"evento", evento}};
    QByteArray mensaje = QJsonDocument(cabeza).toJson(QJsonDocument::Compact);
    mensaje.chop(1);
    mensaje += ",\"datos\":" + datos + '}';
    emit salida(conexion, mensaje);
}

Resultado<Peticion> Puente::leerPeticion(const QByteArray &mensaje)
{
    // Checks run in order: size, then parse, then id, then command, then args. Only the parse step
    // runs before an id is known.
    if (mensaje.size() > kMensajeMaximo)
        return Fallo{QStringLiteral("Mensaje demasiado grande.")};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(mensaje, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return Fallo{QStringLiteral("Mensaje mal formado.")};
    const QJsonObject peticion = doc.object();
    if (!peticion.value("id").isDouble())
        return Fallo{QStringLiteral("Mensaje sin id.")};
    if (!peticion.value("cmd").isString() || peticion.value("cmd").toString().isEmpty())
        return Fallo{QStringLiteral("Mensaje sin comando.")};
    // An absent or null args becomes an empty object through toObject(). Any other non-object,
    // such as [1], is refused.
    const QJsonValue args = peticion.value("args");
    if (!args.isUndefined() && !args.isNull() && !args.isObject())
        return Fallo{QStringLiteral("Los argumentos deben ser un objeto.")};
    return Peticion{peticion.value("id").toInteger(), peticion.value("cmd").toString(), args.toObject()};
}

std::optional<qint64> Puente::idDeMensaje(const QByteArray &mensaje)
{
    if (mensaje.size() > kMensajeMaximo)
        return std::nullopt;
    // Parses again while ignoring errors. Non-JSON text or an array yields an empty object, so the
    // id is undefined and nothing is returned.
    const QJsonValue id = QJsonDocument::fromJson(mensaje).object().value("id");
    return id.isDouble() ? std::optional<qint64>(id.toInteger()) : std::nullopt;
}

QByteArray Puente::respuestaOk(qint64 id, const QJsonValue &valor)
{
    QJsonObject r{{"id", id}, {"ok", true}};
    // A command that answers nothing still answers: valor is null, never absent.
    r.insert("valor", valor.isUndefined() ? QJsonValue() : valor);
    return QJsonDocument(r).toJson(QJsonDocument::Compact);
}

QByteArray Puente::respuestaOkJson(qint64 id, const QByteArray &valor)
{
    // One block, written once: a live query's first rows are megabytes.
    const QByteArray cabeza = "{\"id\":" + QByteArray::number(id) + ",\"ok\":true,\"valor\":";
    QByteArray r;
    r.reserve(cabeza.size() + valor.size() + 1);
    r += cabeza;
    r += valor;
    r += '}';
    return r;
}

QString textoComandoDesconocido(const QString &cmd)
{
    return QStringLiteral("Comando desconocido: %1").arg(cmd);
}

QByteArray Puente::respuestaError(qint64 id, const QString &error)
{
    return QJsonDocument(QJsonObject{{"id", id}, {"ok", false}, {"error", error}})
        .toJson(QJsonDocument::Compact);
}

QByteArray Puente::mensajeEvento(const QString &evento, const QJsonValue &datos)
{
    return QJsonDocument(QJsonObject{{"evento", evento}, {"datos", datos}}).toJson(QJsonDocument::Compact);
}

void Puente::recibir(int conexion, const QByteArray &mensaje)
{
    // A message on a connection that was never opened, or was already closed, is dropped without
    // an answer.
    if (!m_conexiones.contains(conexion))
        return;
    const Resultado<Peticion> leido = leerPeticion(mensaje);
    if (!leido) {
        // Without an id there is nobody to answer; the page's own timeout covers it.
        if (const auto id = idDeMensaje(mensaje))
            emit salida(conexion, respuestaError(*id, leido.error()));
        else
            qCWarning(lcPuente) << "mensaje descartado:" << leido.error();
        return;
    }
    atender(conexion, leido.valor());
}

void Puente::atender(int conexion, const Peticion &peticion)
{
    // Checked again here because atender is also a slot that others call directly, skipping
    // recibir.
    if (!m_conexiones.contains(conexion))
        return;
    const qint64 id = peticion.id;
    const QString &cmd = peticion.cmd;
    // Asked first: the door tells an unknown name from one the user may not call.
    if (m_portero.rechazo) {
        // The portero sees the whole request before the command lookup, so its refusal text wins
        // even for a name that no table holds.
        if (const auto rechazo = m_portero.rechazo(peticion)) {
            emit salida(conexion, respuestaError(id, *rechazo));
            return;
        }
    }
    const auto comando = m_comandos.constFind(cmd);
    const auto comandoJson = m_comandosJson.constFind(cmd);
    if (comando == m_comandos.cend() && comandoJson == m_comandosJson.cend()) {
        emit salida(conexion, respuestaError(id, textoComandoDesconocido(cmd)));
        return;
    }

    // The window label comes from the connection map, so commands learn which page called them.
    const Llamada llamada{conexion, m_conexiones.value(conexion)};
    // The QPointer lets an answer that arrives after the Puente is destroyed see this and do
    // nothing.
    QPointer<Puente> yo(this);
    // Every copy of enviarRespuesta shares this flag, so only the first answer is sent and later
    // ones only log a warning. The flag is set before the connection check, so an answer for a
    // closed connection still uses up the single answer.
    auto respondida = std::make_shared<bool>(false);
    const auto enviarRespuesta = [yo, conexion, cmd, respondida](const QByteArray &mensaje) {
        if (*respondida) {
            qCWarning(lcPuente) << "el comando" << cmd << "respondió dos veces";
            return;
        }
        *respondida = true;
        if (!yo || !yo->m_conexiones.contains(conexion))
            return;
        emit yo->salida(conexion, mensaje);
    };
    // The JSON table is checked first, so its command runs if both tables hold the name.
    if (comandoJson != m_comandosJson.cend()) {
        (*comandoJson)(peticion.args, llamada, [enviarRespuesta, id](Resultado<QByteArray> r) {
            enviarRespuesta(r ? respuestaOkJson(id, r.valor()) : respuestaError(id, r.error()));
        });
        return;
    }
    Respuesta responder = [enviarRespuesta, id](Resultado<QJsonValue> r) {
        enviarRespuesta(r ? respuestaOk(id, r.valor()) : respuestaError(id, r.error()));
    };
    (*comando)(peticion.args, llamada, std::move(responder));
}

} // namespace murendal
