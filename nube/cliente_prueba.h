// Helpers for the murendal-nube integration tests: an in-process server on a free port in a
// temporary folder, a blocking HTTP client, and a realtime client that collects messages.
#pragma once

#include "servidor.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QWebSocket>

#include <functional>
#include <memory>

namespace nube::prueba {

void asegurarAplicacion();

struct RespuestaHttp {
    int estado = 0;          // 0: no answer
    QByteArray cuerpo;
    QJsonValue json;
    QMap<QByteArray, QByteArray> cabeceras; // lower-case names
    QJsonObject objeto() const { return json.toObject(); }
    QJsonArray lista() const { return json.toArray(); }
};

class Cliente {
public:
    Cliente(QString base, QString clave) : m_base(std::move(base)), m_clave(std::move(clave)) {}
    RespuestaHttp enviar(const QByteArray &metodo, const QString &ruta, const QByteArray &cuerpo = {},
                         const QString &token = {}, const QList<QPair<QByteArray, QByteArray>> &cabeceras = {}) const;
    RespuestaHttp get(const QString &ruta, const QString &token = {},
                      const QList<QPair<QByteArray, QByteArray>> &cabeceras = {}) const
    {
        return enviar("GET", ruta, {}, token, cabeceras);
    }
    RespuestaHttp post(const QString &ruta, const QJsonObject &cuerpo, const QString &token = {},
                       const QList<QPair<QByteArray, QByteArray>> &cabeceras = {}) const;
    RespuestaHttp rpc(const QString &funcion, const QJsonObject &args, const QString &token) const
    {
        return post(QStringLiteral("/rest/v1/rpc/") + funcion, args, token);
    }
    // All rows of a table the token sees (select=*).
    QJsonArray filas(const QString &tablaYFiltros, const QString &token) const;
    const QString &base() const { return m_base; }
    const QString &clave() const { return m_clave; }

private:
    QString m_base;
    QString m_clave;
};

struct Cuenta {
    QString email;
    QString clave;
};

// A demo server of its own, on a free port, in a fresh temporary folder.
class ServidorPrueba {
public:
    explicit ServidorPrueba(bool demo = true, int segundosToken = 3600, Limites limites = {});
    Servidor &servidor() { return *m_servidor; }
    Cliente cliente() const;
    QString carpeta() const { return m_dir.path(); }
    // negocio "farmacia" or "minimarket"; rol one of the five roles.
    Cuenta cuenta(const QString &negocio, const QString &rol) const;
    QJsonObject entrar(const QString &negocio, const QString &rol) const; // the session JSON
    QString token(const QString &negocio, const QString &rol) const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Servidor> m_servidor;
};

// Collects the messages of one realtime connection.
class ClienteVivo {
public:
    ClienteVivo(const QString &base, const QString &clave);
    bool conectado() const;
    void enviar(const QJsonObject &m);
    void unirse(const QString &token, const QString &negocioFiltro, const QString &ref = QStringLiteral("1"));
    // Waits (event loop) until a collected message matches; takes it out and returns it.
    std::optional<QJsonObject> esperar(const std::function<bool(const QJsonObject &)> &condicion, int ms = 5000);
    // Whether a message already collected matches (no waiting).
    bool hay(const std::function<bool(const QJsonObject &)> &condicion) const;
    bool cerrado() const { return m_cerrado; }

private:
    std::unique_ptr<QWebSocket> m_socket;
    QList<QJsonObject> m_mensajes;
    bool m_cerrado = false;
};

// A raw connection, for what a well-behaved client never sends.
class ClienteCrudo {
public:
    explicit ClienteCrudo(quint16 puerto);
    void enviar(const QByteArray &bytes);
    // Waits until the server has answered (a full header block) or closed; returns what came.
    QByteArray esperarRespuesta(int ms = 5000);
    // Waits until the server closes the connection.
    bool esperarCierre(int ms = 5000);
    bool cerrado() const;
    const QByteArray &recibido() const { return m_recibido; }

private:
    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_recibido;
    bool m_cerrado = false;
};

// Runs the event loop until the condition holds or ms pass; answers the condition.
bool esperarHasta(const std::function<bool()> &condicion, int ms = 5000);

} // namespace nube::prueba
