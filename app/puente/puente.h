// The core's side of the bridge between the screens and the C++ core.
//
// Wire format (one JSON object per message, both directions):
//   page → core   {"id":N,"cmd":"nombre","args":{…}}
//   core → page   {"id":N,"ok":true,"valor":…}  or  {"id":N,"ok":false,"error":"texto"}
//   core → page   {"evento":"nombre","datos":…}            (pushed, no id)
// A transport (Qt WebChannel inside the program, a WebSocket in browser mode) opens one
// connection per page, feeds its messages to recibir() and writes whatever salida() emits
// for that connection. Puente lives on the core thread; transports on other threads reach
// it through queued calls only.
#pragma once

#include "resultado/resultado.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>

#include <functional>
#include <optional>

namespace murendal {

// Who is calling: the window label ("main", "cliente") or "navegador" in browser mode,
// and the connection that replies and pushes go back to.
struct Llamada {
    int conexion = 0;
    QString ventana;
};

// One request from a page, read and checked once, by whichever side receives it first.
struct Peticion {
    qint64 id = 0;
    QString cmd;
    QJsonObject args;
};

using Respuesta = std::function<void(Resultado<QJsonValue>)>;
// An asynchronous command answers exactly once through the Respuesta it is given.
using Comando = std::function<void(const QJsonObject &args, const Llamada &llamada, Respuesta responder)>;
using ComandoSincrono = std::function<Resultado<QJsonValue>(const QJsonObject &args, const Llamada &llamada)>;
// A command whose answer is already JSON text (a live query's rows, written straight from the
// statement instead of through a QJsonValue).
using RespuestaJson = std::function<void(Resultado<QByteArray>)>;
using ComandoJson = std::function<void(const QJsonObject &args, const Llamada &llamada, RespuestaJson responder)>;

// The answer to a name no page may send because nothing here offers it.
QString textoComandoDesconocido(const QString &cmd);

// Who may have what: asked before a command runs and before an event goes out. Without one
// every request runs and every event goes (a bridge built for a test of its own commands).
struct Portero {
    // The Spanish refusal of a request, or nothing when it may run.
    std::function<std::optional<QString>(const Peticion &peticion)> rechazo;
    std::function<bool(const QString &evento)> dejaPasar;
};

class Puente : public QObject
{
    Q_OBJECT
public:
    explicit Puente(QObject *parent = nullptr);

    void registrar(const QString &nombre, Comando comando);
    void registrarSincrono(const QString &nombre, ComandoSincrono comando);
    void registrarJson(const QString &nombre, ComandoJson comando);
    bool tiene(const QString &nombre) const;
    // Every registered command's name, sorted.
    QStringList nombres() const;

    void fijarPortero(Portero portero);

    // Pushes an event to every open connection, or to one, when the portero lets it pass.
    void emitirEvento(const QString &evento, const QJsonValue &datos);
    void emitirEventoA(int conexion, const QString &evento, const QJsonValue &datos);
    // The same with data already written as JSON text.
    void emitirEventoJsonA(int conexion, const QString &evento, const QByteArray &datos);

    // Parses and validates one message from a page; malformed ones get an error reply
    // when they carry an id and are dropped otherwise.
    static Resultado<Peticion> leerPeticion(const QByteArray &mensaje);
    // The id a malformed message carried, to answer it under; none when it had none.
    static std::optional<qint64> idDeMensaje(const QByteArray &mensaje);
    static QByteArray respuestaOk(qint64 id, const QJsonValue &valor);
    static QByteArray respuestaOkJson(qint64 id, const QByteArray &valor);
    static QByteArray respuestaError(qint64 id, const QString &error);
    static QByteArray mensajeEvento(const QString &evento, const QJsonValue &datos);

    // Connection ids come from one counter, so a transport on another thread can name its
    // connection before the core has opened it.
    static int reservarConexion();

public slots:
    int abrirConexion(const QString &ventana);
    void abrirConexionCon(int conexion, const QString &ventana);
    void cerrarConexion(int conexion);
    void recibir(int conexion, const QByteArray &mensaje);
    // A request another side has already read (the window reads it to route it).
    void atender(int conexion, const Peticion &peticion);

signals:
    // Every outgoing message; a transport writes those whose connection it owns.
    void salida(int conexion, const QByteArray &mensaje);
    // Lets services drop what they keep per page (live-query subscriptions).
    void conexionCerrada(int conexion);

private:
    bool dejaPasar(const QString &evento) const;

    QHash<QString, Comando> m_comandos;
    QHash<QString, ComandoJson> m_comandosJson;
    QHash<int, QString> m_conexiones; // id → window label
    Portero m_portero;
};

} // namespace murendal
