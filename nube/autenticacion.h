// Autenticacion: the auth service under /auth/v1/: password sign-in, refresh with rotating
// refresh tokens (a spent one that comes back within a short grace answers the session it
// rotated to, as the hosted backend does; later it ends the session), sign-out, the password-reset mail (written to a file), and Google sign-in
// stood in by an account picker with PKCE (the code is tied to the code_challenge and the
// exchange checks the verifier). Access tokens are HS256 JWTs signed with a secret that the
// server generates at first start and keeps in its data folder.
#pragma once

#include "bd.h"
#include "peticion.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>

#include <deque>
#include <functional>
#include <optional>

namespace nube {

// Argon2id through libsodium. Pruebas lowers the cost so that parallel test servers stay
// light; the stored hash carries its own parameters either way.
enum class CosteClave { Normal, Pruebas };

class Autenticacion {
public:
    Autenticacion(Bd &bd, QByteArray secreto, int segundosToken, QString carpetaCorreos,
                  CosteClave coste, int segundosGracia = kSegundosGraciaRefresco);

    // How long a spent refresh token still answers with its successor: a device whose answer
    // was lost (killed, cut off) asks again with the token it still holds.
    static constexpr int kSegundosGraciaRefresco = 10;
    // For tests: the clock, in seconds since the epoch.
    void fijarReloj(std::function<qint64()> segundos) { m_reloj = std::move(segundos); }

    bool crearEsquema();
    static std::optional<QString> hashClave(const QString &clave, CosteClave coste);
    // Inserts a user with an already hashed password.
    bool crearUsuario(const QString &id, const QString &email, const QString &hash);

    Respuesta token(const Peticion &p);                 // POST /auth/v1/token?grant_type=...
    Respuesta recuperar(const Peticion &p, const QString &baseUrl); // POST /auth/v1/recover
    Respuesta salir(const Identidad &quien);            // POST /auth/v1/logout
    // The account picker offers these addresses only; without this call it is not served.
    void activarSelector(const QStringList &emails);
    Respuesta autorizar(const Peticion &p);             // GET /auth/v1/authorize (account picker)
    Respuesta elegir(const Peticion &p);                // GET /auth/v1/authorize/elegir
    // The link of the reset mail: GET shows the form, POST sets the new password (once).
    Respuesta restablecer(const Peticion &p);           // GET|POST /auth/v1/verify

    // The identity behind an access token; on failure *error says why ("JWT expired"...).
    std::optional<Identidad> verificar(const QString &jwt, QString *error) const;
    QString firmar(const QJsonObject &claims) const;

    // Told when a session ends (sign-out, a reused refresh token), so its channels close.
    void alTerminarSesion(std::function<void(const QString &sesion)> f) { m_alTerminar = std::move(f); }

private:
    Respuesta sesionNueva(const QString &uid, const QString &email, const QString &sesion);
    // A fresh access token for the session, handed out with this refresh token.
    Respuesta respuestaSesion(const QString &uid, const QString &email, const QString &sesion,
                              const QString &refresco) const;
    Respuesta refrescar(const QString &refresco);
    qint64 ahora() const { return m_reloj(); }
    Respuesta errorGrant(const QString &descripcion, int estado = 400) const;
    Respuesta entrarConClave(const Peticion &p);
    void revocar(const QString &sesion);

    // Failed sign-ins in a sliding window, per key (an account or an address).
    struct Intentos {
        int maximo;
        qint64 ventanaMs;
        QHash<QString, std::deque<qint64>> fallos;
        bool agotado(const QString &clave, qint64 ahoraMs);
        void anotar(const QString &clave, qint64 ahoraMs);
    };

    Bd &m_bd;
    QByteArray m_secreto;
    int m_segundosToken;
    QString m_carpetaCorreos;
    CosteClave m_coste;
    QByteArray m_hashSenuelo; // verified against when the address has no account
    std::optional<QStringList> m_selector; // the demo accounts the picker may sign in as
    Intentos m_porCuenta;
    Intentos m_porDireccion;
    std::function<void(const QString &)> m_alTerminar;
    std::function<qint64()> m_reloj;
    int m_segundosGracia;
    // A spent refresh token's successor, by the spent one's hash, for the grace only: the
    // database never keeps a usable token, and after a restart a reuse ends the session.
    struct Rotacion {
        QString sucesor;
        qint64 gastado = 0; // when it was spent
    };
    QHash<QString, Rotacion> m_rotaciones;
};

QByteArray aleatorio(int bytes);
QByteArray base64Url(const QByteArray &datos);
QByteArray sha256(const QByteArray &datos);

} // namespace nube
