// clienteNube: the one client of the hosted backend. It speaks the backend's REST
// interface (table reads with filters, inserts, upserts on id, remote procedures), its
// auth service (password and PKCE sign-in, refresh, sign-out, reset mail) and keeps the
// session in the local store under murendal-local-auth. The address and the publishable
// key are settings. Every request goes through the transport, whose limit is 45 s.
#pragma once

#include "almacen_local.h"
#include "tarea.h"
#include "tiempo.h"
#include "transporte_http.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <optional>

namespace murendal::datos {

// What every request that got no answer (no network, backend down, time limit) says; the
// transport's own words go to the log only, since they are the library's and in English.
inline constexpr char kTextoSinConexion[] = "No se pudo conectar con el servidor";
// Where the user whose session ended is remembered ({id, email}), so that the device keeps
// knowing whose it is until someone signs in again. Like the session, never shown to a page.
inline constexpr char kClaveUsuarioAnterior[] = "murendal-local-auth-usuario";
// Set while a refresh has been sent and no answer came back: the backend may have rotated the
// token the device still holds. The next start refreshes at once, within the backend's grace
// for a spent token, instead of at the old token's expiry, when it would end the session.
inline constexpr char kClaveRefrescoEnCurso[] = "murendal-local-auth-refresco";

struct ErrorNube {
    QString message;
    QString details;
    QString code;
};

// Every call answers data or an error, and the HTTP status (0 when no answer came).
struct RespuestaNube {
    int status = 0;
    QJsonValue datos;
    std::optional<ErrorNube> error;
    bool tiempoAgotado = false; // no answer within the limit: whether it was carried out is unknown
    bool ok() const { return !error; }
    QString mensaje() const { return error ? error->message : QString(); }
};

enum class Filas1 { Varias, Exacta, Opcional };
enum class Resolucion { Ignorar, Combinar };

struct Consulta {
    explicit Consulta(QString t, QString s = QStringLiteral("*")) : tabla(std::move(t)), select(std::move(s)) {}
    QString tabla;
    QString select = QStringLiteral("*");
    QList<std::pair<QString, QString>> filtros; // column, "eq.x" / "gte.x" / "in.(…)"
    QString orden;                              // "created_at.desc,id.desc"
    std::optional<int> desde;                   // offset
    std::optional<int> limite;
    Filas1 filas = Filas1::Varias;

    Consulta &eq(const QString &col, const QString &v);
    Consulta &gte(const QString &col, const QString &v);
    Consulta &en(const QString &col, const QStringList &valores);
};

struct Sesion {
    QString accessToken;
    QString refreshToken;
    qint64 expiraEn = 0; // seconds since the epoch
    QString usuarioId;
    QString email;
    static std::optional<Sesion> desdeJson(const QJsonObject &o);
    QJsonObject json() const;
};

class ClienteNube : public QObject
{
    Q_OBJECT
public:
    ClienteNube(TransporteHttp &transporte, AlmacenLocal &almacen, QUrl base, QString clavePublica,
                const Reloj &reloj, QObject *parent = nullptr);

    Tarea<RespuestaNube> leer(Consulta consulta);
    Tarea<RespuestaNube> insertar(QString tabla, QJsonObject fila);
    Tarea<RespuestaNube> upsert(QString tabla, QJsonObject fila, Resolucion resolucion);
    Tarea<RespuestaNube> rpc(QString funcion, QJsonObject args);

    // The current session (read from the local store), or none.
    std::optional<Sesion> sesion() const;
    QString usuarioId() const;
    // The user of the current session, or of the last one when it ended without a sign-out
    // (refused refresh); empty after a sign-out or on a device never signed in.
    QString usuarioDelEquipo() const;
    // No session, but one ended on its own (the backend refused its refresh).
    bool sesionVencida() const;

    Tarea<Resultado<QString>> entrarConClave(QString email, QString clave);
    Tarea<Resultado<QString>> canjearCodigo(QString codigo, QString verificador);
    Tarea<Resultado<void>> recuperarClave(QString email);
    QUrl urlAutorizar(const QString &proveedor, const QString &redireccion, const QString &desafio) const;
    // Refreshes the session now; false when it could not (the session stays when the
    // failure was the network's, and is dropped when the backend refused the refresh).
    Tarea<bool> refrescar();
    Tarea<void> salir();

    QUrl base() const { return m_base; }
    QString clavePublica() const { return m_clave; }

signals:
    // INITIAL_SESSION, SIGNED_IN, TOKEN_REFRESHED, SIGNED_OUT, SESION_VENCIDA
    void sesionCambiada(const QString &evento);
    void tokenRenovado(const QString &accessToken);

private:
    Tarea<RespuestaNube> pedir(QByteArray metodo, QString ruta, QUrlQuery query, QByteArray cuerpo,
                               QList<std::pair<QByteArray, QByteArray>> extra, Filas1 filas);
    Tarea<RespuestaHttp> enviar(PeticionHttp peticion);
    Tarea<void> asegurarToken();
    Tarea<Resultado<QString>> pedirToken(QString tipo, QJsonObject cuerpo);
    Resultado<void> guardarSesion(const Sesion &s, const QString &evento);
    void olvidarSesion(const QString &evento);
    void recordarUsuario(const Sesion &s);
    void programarRefresco();
    static RespuestaNube interpretar(const RespuestaHttp &http, Filas1 filas);

    TransporteHttp &m_transporte;
    AlmacenLocal &m_almacen;
    // The stored session as last parsed, with the text it came from: read on every request
    // and every sale, it changes only when it is saved.
    mutable QString m_sesionTexto;
    mutable std::optional<Sesion> m_sesionLeida;
    QUrl m_base;
    QString m_clave;
    const Reloj &m_reloj;
    Cerrojo m_refrescando{this};
    QTimer m_refresco;
    int m_refrescosSinRespuesta = 0; // in a row
};

} // namespace murendal::datos
