// The shell's commands on the bridge: the device flag and entry PIN for the root gate, the
// access and menu of the signed-in user, and the sign-out.
//
//   equipoActivado             → bool
//   equipoRequiereClave       → bool   (this device's keys were lost: sign in with the password first)
//   problemasEquipo           → [{archivo, texto, grave}] the files found damaged at start
//   hayPin                     → bool   (whether a PIN is stored now)
//   bloqueoEntrada             → {activo, espera}: whether the entry-PIN lock is on, and the
//                                text of the wait that holds it after too many wrong PINs
//   verificarPin {pin}         → bool; after five wrong PINs in a row, a refusal that says
//                                how long to wait (a wait that doubles, kept across restarts)
//   guardarPin {actual, nuevo} → null, or the reason it was refused
//   accesoShell                → {rol, perfilConocido, jefe, dueno, pais, secciones[], menu[]}
//   cerrarSesion               → null; the device session ends at once, even offline
//   urlGoogle {puerto}         → the authorization address for a Google sign-in that
//                                returns to the loopback receiver on that port; the PKCE
//                                verifier stays here
//   canjearGoogle {codigo}     → null once the code became a session
//   cancelarGoogle             → null; forgets the verifier of a sign-in left waiting
//
// The shell also keeps the bridge's door (portero.h): while the lock is on only the commands
// the contract marks for it answer, and a section's commands answer only a signed-in user
// whose role may open the section.
#pragma once

#include "almacen_claves.h"
#include "menu.h"
#include "pin.h"
#include "portero.h"
#include "puente/puente.h"

#include <QJsonArray>
#include <QUrl>

#include <functional>
#include <memory>

namespace murendal::shell {

// What the shell needs from the data layer, as plain calls; unset ones fall back to an
// empty device (default configuration, no profiles, no session).
struct FuentesShell {
    std::function<ConfigNegocio()> config;
    std::function<DatosUsuario()> usuario;
    // Ends the backend session: forgets it on the device at once (announcing SIGNED_OUT)
    // and revokes it on the backend when it can.
    std::function<void()> cerrarSesionNube;
    // Starts a sync pass (not forced) without waiting for it.
    std::function<void()> sincronizar;
    // The data layer's damaged files, [{archivo, ruta, texto, grave}].
    std::function<QJsonArray()> problemasDatos;
    // The backend's authorization address for a provider, redirect and PKCE challenge.
    std::function<QUrl(const QString &redireccion, const QString &desafio)> urlGoogle;
    // Exchanges an authorization code and its verifier for a session; answers once.
    std::function<void(const QString &codigo, const QString &verificador,
                       std::function<void(Resultado<void>)> alTerminar)> canjearCodigo;
    // Whether the backend client holds a session now.
    std::function<bool()> haySesion;
    // A second store, out of every page's reach, that remembers what the shell's own file
    // must not lose unnoticed: that a PIN was set, and the wrong tries. Without one the
    // shell's own store keeps them.
    std::shared_ptr<AlmacenClaves> testigo;
    // Unix ms; the system clock when unset.
    std::function<qint64()> ahoraMs;
};

class ServiciosShell : public QObject
{
    Q_OBJECT
public:
    ServiciosShell(Puente &puente, AlmacenClaves &almacen, FuentesShell fuentes, CostePin coste,
                   QObject *parent = nullptr);

    // Keeps the store it is given.
    ServiciosShell(Puente &puente, std::unique_ptr<AlmacenClaves> almacen, FuentesShell fuentes, CostePin coste,
                   QObject *parent = nullptr);

    AccesoShell acceso() const;
    // What the bridge's door reads: the lock, a signed-in user, the sections of the role.
    EstadoAcceso estadoAcceso() const;
    bool bloqueado() const { return m_bloqueado; }

    // Every report of the backend client: a present session marks the device as signed in
    // once and starts a sync pass (passes don't pile up: the sync lock lets one run).
    void alCambiarSesion(const QString &evento, bool presente);

    // At start, before the first session report: a store that was damaged, or that lost
    // the device flag while a session is kept, means the PIN may be gone too; the shell
    // then waits for a sign-in with the account's password.
    void revisarAlEmpezar(bool haySesion);
    bool requiereClave() const;

private:
    void registrar();
    AlmacenClaves &testigo() const { return m_fuentes.testigo ? *m_fuentes.testigo : m_almacen; }
    qint64 ahora() const;
    // The wait still due after the wrong tries, in ms (0: none).
    qint64 esperaPendiente() const;
    // Checks the digits against the stored PIN, counting wrong tries: true or false, or a
    // refusal while a wait is due (or once the wrong try starts one).
    Resultado<bool> comprobarPin(const QString &digitos);

    Puente &m_puente;
    std::unique_ptr<AlmacenClaves> m_propio;
    AlmacenClaves &m_almacen;
    FuentesShell m_fuentes;
    CostePin m_coste;
    QString m_verificador; // of the Google sign-in in progress, if any
    QStringList m_problemas; // of the shell's own file, told at start
    bool m_requiereClave = false;
    bool m_bloqueado = false; // a PIN was stored at start and has not been given since
};

} // namespace murendal::shell
