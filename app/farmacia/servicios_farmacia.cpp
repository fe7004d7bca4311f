/*
 * Registers this subsystem's commands on the bridge as synchronous handlers, each wrapped so that
 * it refuses to run without a configuration or without access to its section. The factory builds
 * one access predicate and gives it to both the live queries and the service, so both follow the
 * same rule. Saving settings validates the input, stores the configuration and the device name,
 * then starts the rates' upload.
 */
#include "servicios_farmacia.h"

#include "data/configuracion.h"
#include "data/servicios_datos.h"
#include "rules/largos.h"
#include "shell/enlace_datos.h"
#include "shell/menu.h"

namespace murendal::farmacia {

ServiciosFarmacia::ServiciosFarmacia(Puente &puente, datos::Configuracion *config, PuedeVerSeccion puedeVer,
                                     SitiosLegales sitios, QObject *parent)
    : QObject(parent), m_puente(puente), m_config(config), m_puedeVer(std::move(puedeVer)),
      m_sitios(std::move(sitios))
{
    // Commands are registered once, at construction, and their handlers capture this object.
    registrar();
}

void ServiciosFarmacia::registrar()
{
    using Orden = std::function<Resultado<QJsonValue>(const QJsonObject &)>;
    // Checks run in a fixed order: a missing configuration is reported before a denied section,
    // and `f` runs only when both checks pass.
    const auto comando = [this](const char *nombre, const char *seccion, Orden f) {
        m_puente.registrarSincrono(QLatin1String(nombre),
                                   [this, seccion, f](const QJsonObject &args, const Llamada &) -> Resultado<QJsonValue> {
            if (!m_config)
                return Fallo{QStringLiteral("No se pudo abrir la base de datos de este equipo.")};
            if (m_puedeVer && !m_puedeVer(QLatin1String(seccion)))
                return Fallo{QStringLiteral("No tienes acceso a esta sección.")};
            return f(args);
        });
    };

    comando("documentosFarmacia", "documentacion",
            [this](const QJsonObject &) -> Resultado<QJsonValue> { return QJsonValue(documentosLegales(m_sitios)); });

    comando("leerAjustes", "config", [this](const QJsonObject &) -> Resultado<QJsonValue> {
        return QJsonValue(textosIniciales(m_config->leerConfig()));
    });

    comando("guardarAjustes", "config", [this](const QJsonObject &a) -> Resultado<QJsonValue> {
        // The name's length is checked before anything is read, so an overlong name fails without
        // touching the configuration.
        if (const auto largo = textoMuyLargo(a.value("nombre").toString(), Largo::Nombre, QStringLiteral("Nombre del negocio")))
            return Fallo{*largo};
        const Ajustes r = prepararAjustes(m_config->leerConfig(), {a.value("nombre").toString(), a.value("tasaBcv").toString(),
                                                                    a.value("copPorUsd").toString()});
        // Validation errors come back as a successful value, not a failure, and nothing is stored.
        if (!r.errores.isEmpty())
            return QJsonValue(QJsonObject{{"errores", r.errores}});
        if (auto g = m_config->guardarConfig(r.config); !g)
            return Fallo{g.error()};
        // Runs only after the configuration is stored, so if this step fails the configuration is
        // already saved.
        if (auto g = m_config->guardarNombreEquipo(r.config.value("nombre").toString()); !g)
            return Fallo{g.error()};
        // Not awaited: the rates stay pending on the device until the backend takes them,
        // and every sync pass sends them again before it refreshes the configuration.
        if (!r.tasas.isEmpty())
            (void)m_config->fijarTasas(r.tasas);
        return QJsonValue(QJsonObject{{"config", m_config->leerConfig()}});
    });
}

ServiciosFarmacia *crearServiciosFarmacia(Puente &puente, ServiciosDatos &datos, QObject *parent)
{
    // Configuration and user are read on each call, so access follows their current state, and
    // without a configuration every section is denied.
    PuedeVerSeccion puedeVer = [&datos](const QString &seccion) {
        if (!datos.configuracion())
            return false;
        return shell::accesoShell(datos.configuracion()->leerConfigNegocio(), shell::usuarioDe(datos))
            .secciones.contains(seccion);
    };
    // Without a query store the live queries are skipped, but the commands are still registered.
    if (datos.consultas())
        definirConsultas(*datos.consultas(), puedeVer);
    return new ServiciosFarmacia(puente, datos.configuracion(), std::move(puedeVer), {}, parent);
}

} // namespace murendal::farmacia
