// Test support: a device of a business signed in to the stand-in backend (NubeProceso) over the
// real network, with the data layer and the cash register on its bridge as the program builds
// them; commands go through the bridge as a page sends them.
#pragma once

#include "servicios_caja.h"

#include "data/nube_proceso.h"
#include "data/servicios_datos.h"

#include <QJsonArray>

namespace murendal::caja::prueba {

struct DispositivoNube : datos::prueba::PaginaEquipo {
    std::unique_ptr<ServiciosCaja> caja;

    DispositivoNube(const datos::prueba::NubeProceso &nube, const datos::prueba::Cuenta &cuenta) : PaginaEquipo(nube)
    {
        caja.reset(crearServiciosCaja(puente, *datos, nullptr));
        entrar(cuenta);
    }
    // The session as the backend holds it.
    QJsonObject sesion(const QString &cajaId)
    {
        return enLaNube(QStringLiteral("caja_sesiones"), QStringLiteral("id"), cajaId).at(0).toObject();
    }
};

} // namespace murendal::caja::prueba
