#include "portero.h"

namespace murendal::shell {

using contrato::Acceso;

// A request or an event: at the lock the sign-in's requests are refused too, its events not.
enum class Que { Peticion, Evento };

static std::optional<QString> rechazoPor(const contrato::Contrato &c, const Acceso &acceso, const QJsonObject &args,
                                         const EstadoAcceso &estado, Que que)
{
    switch (acceso.tipo) {
    case Acceso::Tipo::Bloqueo:
        return std::nullopt;
    case Acceso::Tipo::AntesDeEntrar:
        // The lock stands in front of a signed-in user: no other account's sign-in, no code
        // exchange and no pass gets past it, only the PIN. Without a user the sign-in screen
        // shows even with a PIN stored, and it must sign in.
        if (que == Que::Peticion && estado.bloqueado && estado.conUsuario)
            return kConBloqueo;
        return std::nullopt;
    default:
        break;
    }
    if (estado.bloqueado)
        return kConBloqueo;
    if (!estado.conUsuario)
        return kSinUsuario;
    switch (acceso.tipo) {
    case Acceso::Tipo::Sesion:
        return std::nullopt;
    case Acceso::Tipo::Jefes:
        return estado.jefe ? std::nullopt : std::optional<QString>(kSinAcceso);
    case Acceso::Tipo::Secciones:
        for (const QString &s : acceso.secciones) {
            if (estado.secciones.contains(s))
                return std::nullopt;
        }
        return kSinAcceso;
    case Acceso::Tipo::SegunArgumento: {
        const QString valor = args.value(acceso.argumento).toString();
        const Acceso *elegido = nullptr;
        if (!acceso.tabla.isEmpty())
            elegido = c.enTabla(acceso.tabla, valor);
        else if (const auto it = acceso.valores.constFind(valor); it != acceso.valores.cend())
            elegido = &*it;
        // What the table does not name nobody may ask for; a table entry never defers again.
        if (!elegido || elegido->tipo == Acceso::Tipo::SegunArgumento)
            return kSinAcceso;
        return rechazoPor(c, *elegido, args, estado, que);
    }
    default:
        return kSinAcceso;
    }
}

std::optional<QString> rechazo(const contrato::Contrato &c, const Peticion &peticion, const EstadoAcceso &estado)
{
    const contrato::Entrada *e = c.comando(peticion.cmd);
    if (!e)
        return textoComandoDesconocido(peticion.cmd);
    return rechazoPor(c, e->acceso, peticion.args, estado, Que::Peticion);
}

bool dejaPasarEvento(const contrato::Contrato &c, const QString &evento, const EstadoAcceso &estado)
{
    const contrato::Entrada *e = c.evento(evento);
    return e && !rechazoPor(c, e->acceso, {}, estado, Que::Evento);
}

} // namespace murendal::shell
