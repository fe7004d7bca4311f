// The owner's notices of what the backend refused after the money moved: each is an outbox
// record of kind notificacion, queued by the queue that met the refusal (the sale queue, the
// outbox, the cash-box closes) and sent up with the outbox.
//
// A refusal is met again at every retry: a notice is named after what was refused (its id is
// derived from a key such as the refused row's id), so it is queued once, and sent twice it is
// stored once.
#pragma once

#include "bd_local.h"
#include "identidad.h"
#include "tiempo.h"

#include "rules/rechazos.h"

namespace murendal::datos {

class AvisosRechazo
{
public:
    AvisosRechazo(BdLocal &bd, Identidad &identidad, const Reloj &reloj) : m_bd(bd), m_identidad(identidad), m_reloj(reloj) {}

    // This device as the notices name it: the computer and the signed-in user's name.
    QString equipo() const;
    // The notice named by `clave`, queued unless it already is; `tipo` and `href` are the
    // notice's own (caja → the audit of the day, venta → the sales list). Call it inside the
    // transaction that records what the notice tells.
    Resultado<void> encolarUnaVez(const QString &negocio, const QString &clave, const AvisoDueno &aviso,
                                  const QString &tipo, const QString &href);

    // The notice's id for a key.
    static QString idAviso(const QString &clave);

private:
    BdLocal &m_bd;
    Identidad &m_identidad;
    const Reloj &m_reloj;
};

} // namespace murendal::datos
