// The core's access check on the bridge: whether a request or an event may pass, from the
// contract's table (puente/contrato.h) and the state of the device: the entry-PIN lock, a
// signed-in user, and the sections that user's role may open (the same computation as the
// menu, menu.h). A page can do through the bridge only what its user's menu offers.
#pragma once

#include "puente/contrato.h"
#include "puente/puente.h"

#include <QStringList>

#include <optional>

namespace murendal::shell {

inline const QString kSinAcceso = QStringLiteral("No tienes acceso a esta sección.");
inline const QString kConBloqueo = QStringLiteral("Ingresa la clave de entrada para seguir.");
inline const QString kSinUsuario = QStringLiteral("Inicia sesión para seguir.");

struct EstadoAcceso {
    bool bloqueado = false;   // the entry-PIN lock is on
    bool conUsuario = false;  // someone signed in on this device (the lock may still be on)
    QStringList secciones;    // what the user's role may open (AccesoShell::secciones)
    bool jefe = false;        // the role is known to be an owner's or an administrator's
};

// The refusal of a request, or nothing when it may run. A name the contract does not hold
// is answered as unknown (textoComandoDesconocido), in every state of the device; a name it
// holds that the user may not call now, with the access refusal. At the lock in front of a
// signed-in user only the lock's own entries answer ('bloqueo'); the sign-in's answer there
// only when nobody is signed in (the sign-in screen shows before the lock).
std::optional<QString> rechazo(const contrato::Contrato &c, const Peticion &peticion, const EstadoAcceso &estado);
// Whether an event may go out now: one the contract holds, to a page allowed to hear it.
bool dejaPasarEvento(const contrato::Contrato &c, const QString &evento, const EstadoAcceso &estado);

} // namespace murendal::shell
