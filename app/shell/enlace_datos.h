// Builds the shell's services on top of the data layer's: the sources of access (the
// active configuration, the signed-in user and the profiles), the session reports, the
// sync pass, the Google sign-in and the sign-out.
#pragma once

#include "servicios_shell.h"

namespace murendal {
class ServiciosDatos;
}

namespace murendal::shell {

// The signed-in user and the profiles the device holds, as the access rules read them.
DatosUsuario usuarioDe(ServiciosDatos &datos);

ServiciosShell *crearServiciosShell(Puente &puente, ServiciosDatos &datos, std::unique_ptr<AlmacenClaves> almacen,
                                    QObject *parent);

} // namespace murendal::shell
