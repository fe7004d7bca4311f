// Test support: an in-memory backend behind a fault-injecting transport.
//
// NubeFalsa answers the subset of the backend's REST and auth protocol the data layer
// uses (table reads with eq/gte/in filters, order, offset and limit; upserts; inserts;
// the remote procedures, each idempotent on its id; password sign-in and refresh), scoped
// to the signed-in user's business. Like SQLite's test VFS it fails on purpose: the Nth
// request from now, once or persistently, with a status, with no answer at all, or after
// committing its effect (the answer is lost on the way back).
#pragma once

#include "transporte_http.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>

namespace murendal::datos::prueba {

struct Falla {
    enum class Tipo { Status, SinRespuesta, CommitSinRespuesta, Colgada, CommitColgada };
    Falla(int n = 1, Tipo t = Tipo::Status, int s = 503, bool p = false, QString r = {})
        : enPeticion(n), tipo(t), status(s), persistente(p), ruta(std::move(r)) {}
    int enPeticion = 1;        // the Nth matching request from when it is armed
    Tipo tipo = Tipo::Status;
    int status = 503;
    bool persistente = false;  // every request from the Nth on
    QString ruta;              // only requests whose path contains this (empty: all)
};

class NubeFalsa : public QObject, public TransporteHttp
{
    Q_OBJECT
public:
    explicit NubeFalsa(QObject *parent = nullptr);

    void enviar(const PeticionHttp &peticion, std::function<void(RespuestaHttp)> alResponder) override;

    // The backend's own clock, which sets a sale's actualizada_at (by default the real time; a
    // test may stop it, so that many sales share one instant).
    std::function<qint64()> relojNube = [] { return QDateTime::currentMSecsSinceEpoch(); };
    QString ahoraNube() const;

    // Data set-up.
    void agregarUsuario(const QString &email, const QString &clave, const QString &uid, const QString &negocio);
    void agregarFila(const QString &tabla, const QJsonObject &fila);
    void quitarFila(const QString &tabla, const QString &id);
    QList<QJsonObject> filas(const QString &tabla) const { return m_tablas.value(tabla); }
    QJsonObject &configuracion(const QString &negocio) { return m_config[negocio]; }
    // Remote procedure calls as received (after idempotency), by function.
    QList<QJsonObject> llamadas(const QString &funcion) const { return m_llamadas.value(funcion); }
    QList<PeticionHttp> peticiones() const { return m_peticiones; }
    void limpiarPeticiones() { m_peticiones.clear(); }
    // The status a given procedure refuses with (and its message), e.g. a closed session.
    void rechazarRpc(const QString &funcion, int status, const QString &mensaje, const QString &codigo = {});
    void revocarRefrescos() { m_refrescosValidos.clear(); }
    void caducarAccesos() { m_accesosValidos.clear(); }

    void armar(Falla falla);
    void desarmar() { m_fallas.clear(); }
    // Answers held back by Colgada faults are released with status 0 (the client's limit).
    void soltarColgadas();
    // The held answers of a device that died: they are never delivered.
    void olvidarColgadas(const QByteArray &bearer);
    int colgadas() const { return int(m_colgadas.size()); }

private:
    RespuestaHttp atender(const PeticionHttp &p);
    RespuestaHttp auth(const PeticionHttp &p, const QString &ruta);
    RespuestaHttp leerTabla(const QString &tabla, const PeticionHttp &p, const QString &negocio);
    RespuestaHttp escribirTabla(const QString &tabla, const PeticionHttp &p, const QString &negocio, const QString &uid);
    RespuestaHttp llamar(const QString &funcion, const QJsonObject &args, const QString &negocio, const QString &uid);
    static RespuestaHttp error(int status, const QString &code, const QString &mensaje, const QString &detalles = {});
    static RespuestaHttp json(int status, const QJsonValue &v);
    QJsonObject sesionPara(const QString &uid);
    bool visible(const QString &tabla, const QJsonObject &fila, const QString &negocio) const;

    struct Usuario {
        QString clave, uid, negocio, email;
    };
    QHash<QString, Usuario> m_usuarios;       // by email
    QHash<QString, QString> m_accesosValidos; // access token → uid
    QHash<QString, QString> m_refrescosValidos;
    QHash<QString, QList<QJsonObject>> m_tablas;
    QHash<QString, QJsonObject> m_config;     // by business
    QHash<QString, QList<QJsonObject>> m_llamadas;
    QHash<QString, std::pair<int, std::pair<QString, QString>>> m_rechazos;
    QSet<QString> m_idsVistos;                // function + id already applied
    QList<PeticionHttp> m_peticiones;
    struct Armada {
        Falla falla;
        int vistas = 0;
    };
    QList<Armada> m_fallas;
    QList<std::pair<QByteArray, std::function<void(RespuestaHttp)>>> m_colgadas; // by bearer token
    int m_siguienteToken = 1;
    int m_folio = 1;
};

} // namespace murendal::datos::prueba
