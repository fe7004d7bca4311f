// Vivo: the realtime endpoint /realtime/v1/websocket, a Phoenix-style channel protocol.
//
// Every message is a JSON object {topic, event, payload, ref, join_ref}. A client joins a topic
// "realtime:<name>" with phx_join, whose payload carries the access token and the list of
// postgres_changes listeners (table + optional filter "negocio_id=eq.<id>"). After a write
// commits, emitir() sends the full row to every joined channel whose token's business owns the
// row and whose listener's filter names that same business. "phoenix"/heartbeat is answered;
// access_token replaces the channel's token; a channel whose token expires, or whose session
// ends, is closed with a system error and phx_close, so the client's token push and rejoin are
// exercised. The token is checked again (session included) before every change is sent.
#pragma once

#include "peticion.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class QWebSocket;

namespace nube {

struct Cambio {
    QString tabla;
    QString tipo;          // INSERT, UPDATE, DELETE
    QJsonObject fila;      // the new row (empty for DELETE)
    QJsonObject anterior;  // the old row (UPDATE, DELETE)
    QString negocio;
};

class Vivo : public QObject {
    Q_OBJECT
public:
    // The token check is the auth module's; an empty error means the identity is valid.
    using Verificador = std::function<std::optional<Identidad>(const QString &token, QString *error)>;

    Vivo(QString clavePublicable, Verificador verificador, QObject *padre = nullptr);
    ~Vivo() override;

    void aceptar(QWebSocket *socket);
    void emitir(const Cambio &cambio);
    // Closes every channel joined with a token of that session (signed out, or revoked).
    void terminarSesion(const QString &sesion);
    int conexiones() const { return int(m_conexiones.size()); }

private:
    struct Escucha {
        int id;
        QString tabla;
        QString evento; // "*", INSERT, UPDATE, DELETE
        QString negocioFiltro; // empty: no filter
    };
    struct Canal {
        QString topic;
        QString joinRef;
        QString token;
        Identidad identidad;
        std::vector<Escucha> escuchas;
        std::unique_ptr<QTimer> vence;
    };
    struct Conexion {
        QWebSocket *socket = nullptr;
        std::map<QString, std::unique_ptr<Canal>> canales;
        QTimer inactividad;
    };

    void recibir(Conexion *c, const QString &mensaje);
    void unirse(Conexion *c, const QJsonObject &m);
    void cambiarToken(Conexion *c, const QJsonObject &m);
    void cerrarCanal(Conexion *c, const QString &topic, const QString &motivo);
    void programarVencimiento(Conexion *c, Canal *canal);
    void enviar(Conexion *c, const QJsonObject &m);

    QString m_clave;
    Verificador m_verificador;
    std::map<QWebSocket *, std::unique_ptr<Conexion>> m_conexiones;
    int m_siguienteEscucha = 1;
};

} // namespace nube
