// Test support: a device of a business signed in to the stand-in backend (NubeProceso) over the
// real network, with the data layer and the cash register on its bridge as the program builds
// them; commands go through the bridge as a page sends them.
#pragma once

#include "servicios_caja.h"

#include "data/nube_proceso.h"
#include "data/servicios_datos.h"

#include <QJsonArray>

namespace murendal::caja::prueba {

struct DispositivoNube {
    QTemporaryDir dir;
    Puente puente;
    std::unique_ptr<ServiciosDatos> datos;
    std::unique_ptr<ServiciosCaja> caja;
    QList<QByteArray> salidas;
    int conexion = 0;
    int id = 1;

    DispositivoNube(const datos::prueba::NubeProceso &nube, const datos::prueba::Cuenta &cuenta)
    {
        datos = std::make_unique<ServiciosDatos>(puente, AjustesDatos{dir.path(), nube.url, nube.clave});
        caja.reset(crearServiciosCaja(puente, *datos, nullptr));
        QObject::connect(&puente, &Puente::salida, &puente, [this](int, const QByteArray &m) { salidas.append(m); });
        conexion = puente.abrirConexion("main");
        valor("entrarConClave", {{"email", cuenta.email}, {"clave", cuenta.clave}});
    }
    QJsonObject pedir(const QString &cmd, const QJsonObject &args = {})
    {
        return murendal::datos::prueba::pedirPorPuente(puente, conexion, id++, salidas, cmd, args);
    }
    QJsonValue valor(const QString &cmd, const QJsonObject &args = {})
    {
        const QJsonObject r = pedir(cmd, args);
        EXPECT_TRUE(r.value("ok").toBool()) << cmd.toStdString() << ": " << r.value("error").toString().toStdString();
        return r.value("valor");
    }
    // The session as the backend holds it.
    QJsonObject sesion(const QString &cajaId)
    {
        murendal::datos::Consulta c(QStringLiteral("caja_sesiones"));
        c.eq(QStringLiteral("id"), cajaId);
        const murendal::datos::RespuestaNube r = murendal::datos::prueba::terminar(datos->nube()->leer(c));
        return r.ok() ? r.datos.toArray().at(0).toObject() : QJsonObject();
    }
};

} // namespace murendal::caja::prueba
