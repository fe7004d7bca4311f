// This subsystem's services on the bridge: the live queries of the registers, users and
// notices (see registros.h), the legal links, and the settings' save.
//
//   documentosFarmacia        → [{titulo, enlaces: [{texto, url}]}]
//   leerAjustes               → {nombre, tasaBcv, copPorUsd, muestraCop}: the texts the
//                                settings start from
//   guardarAjustes {nombre, tasaBcv, copPorUsd}
//                              → {config} once stored (the day's rates start uploading), or
//                                {errores: {tasa_bcv?, cop_por_usd?}} and nothing is stored
#pragma once

#include "ajustes.h"
#include "documentos.h"
#include "registros.h"

#include "puente/puente.h"

#include <QObject>

namespace murendal {
class ServiciosDatos;
}

namespace murendal::datos {
class Configuracion;
}

namespace murendal::farmacia {

class ServiciosFarmacia : public QObject
{
    Q_OBJECT
public:
    // `config` may be null (the data layer did not open): every command then says so.
    ServiciosFarmacia(Puente &puente, datos::Configuracion *config, PuedeVerSeccion puedeVer,
                      SitiosLegales sitios = {}, QObject *parent = nullptr);

private:
    void registrar();

    Puente &m_puente;
    datos::Configuracion *m_config;
    PuedeVerSeccion m_puedeVer;
    SitiosLegales m_sitios;
};

// Builds the services over the data layer's, with the shell's access rules.
ServiciosFarmacia *crearServiciosFarmacia(Puente &puente, ServiciosDatos &datos, QObject *parent);

} // namespace murendal::farmacia
