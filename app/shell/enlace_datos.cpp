/*
 * Ties the shell's services to the data layer. usuarioDe works out the device's user and role from
 * the cloud client and the local perfiles table. crearServiciosShell packs data-layer calls into a
 * FuentesShell of closures, builds the ServiciosShell, runs its start check and forwards the cloud
 * client's session changes to it. The closures capture the ServiciosDatos by reference, so it must
 * outlive the services object. Closures that use a data-layer part check that the part exists
 * first, and otherwise do nothing or return an empty value.
 */
#include "enlace_datos.h"

#include "data/almacen_local.h"
#include "data/cliente_nube.h"
#include "data/configuracion.h"
#include "data/identidad.h"
#include "data/servicios_datos.h"
#include "data/sincronizacion.h"

namespace murendal::shell {

using namespace murendal::datos;

DatosUsuario usuarioDe(ServiciosDatos &datos)
{
    DatosUsuario u;
    // Without an identity or a database the result stays default-built: no user id, no role, and
    // hayPerfiles at its default.
    if (!datos.identidad() || !datos.bd())
        return u;
    // The user whose session ended keeps their role until someone signs in again: the menu
    // never shrinks silently under an owner whose token the backend stopped taking.
    if (const QString uid = datos.nube() ? datos.nube()->usuarioDelEquipo() : QString(); !uid.isEmpty())
        u.usuarioId = uid;
    // If the query fails, hayPerfiles stays at its default and rol stays unset.
    const auto perfiles = datos.bd()->filas(QStringLiteral("SELECT id, rol FROM perfiles"));
    if (!perfiles)
        return u; // unreadable: as if no profile were known, which fails closed
    u.hayPerfiles = !perfiles.valor().isEmpty();
    // With no user id (no cloud client, or it reports no user for the device), rol stays unset
    // even when profiles exist.
    if (u.usuarioId) {
        for (const QJsonObject &p : perfiles.valor()) {
            // If several rows share the id, the last one with a string rol wins. A rol that is
            // null or not a string leaves rol unset.
            if (p.value("id").toString() == *u.usuarioId && p.value("rol").isString())
                u.rol = p.value("rol").toString();
        }
    }
    return u;
}

ServiciosShell *crearServiciosShell(Puente &puente, ServiciosDatos &datos, std::unique_ptr<AlmacenClaves> almacen,
                                    QObject *parent)
{
    FuentesShell f;
    f.config = [&datos] { return datos.configuracion() ? datos.configuracion()->leerConfigNegocio() : ConfigNegocio{}; };
    f.usuario = [&datos] { return usuarioDe(datos); };
    f.cerrarSesionNube = [&datos] {
        // The client forgets the session first (SIGNED_OUT goes out at once), then revokes it.
        if (datos.nube())
            (void)datos.nube()->salir();
    };
    f.sincronizar = [&datos] {
        if (datos.sincronizacion())
            (void)datos.sincronizacion()->sincronizarTodo(Forzar::No);
    };
    f.problemasDatos = [&datos] { return datos.problemas(); };
    f.haySesion = [&datos] { return datos.nube() && datos.nube()->sesion().has_value(); };
    // The witness store is set only when the local store exists; otherwise f.testigo stays empty.
    if (datos.almacen())
        f.testigo = std::make_shared<AlmacenSobre<AlmacenLocal>>(*datos.almacen());
    f.urlGoogle = [&datos](const QString &redireccion, const QString &desafio) {
        return datos.nube() ? datos.nube()->urlAutorizar(QStringLiteral("google"), redireccion, desafio) : QUrl();
    };
    f.canjearCodigo = [&datos](const QString &codigo, const QString &verificador,
                               std::function<void(Resultado<void>)> alTerminar) {
        // Without a cloud client the callback runs at once with the failure, before this call
        // returns.
        if (!datos.nube())
            return alTerminar(Fallo{QStringLiteral("Sin conexión con el backend.")});
        (void)[](ClienteNube *nube, QString codigo, QString verificador,
                 std::function<void(Resultado<void>)> alTerminar) -> Tarea<void> {
            const Resultado<QString> r = co_await nube->canjearCodigo(codigo, verificador);
            // Only the error text of the QString result is kept; the redeemed value itself is
            // dropped.
            alTerminar(r ? Resultado<void>() : Resultado<void>(Fallo{r.error()}));
        }(datos.nube(), codigo, verificador, std::move(alTerminar));
    };

    auto *servicios = new ServiciosShell(puente, std::move(almacen), std::move(f), CostePin::interactivo(), parent);
    // The start check receives whether a session exists at this moment.
    servicios->revisarAlEmpezar(datos.nube() && datos.nube()->sesion().has_value());
    if (ClienteNube *nube = datos.nube()) {
        // Passing servicios as the context object ends the connection when servicios is destroyed.
        // The stored session is reported once after connecting, so the services see it as an
        // INITIAL_SESSION event.
        QObject::connect(nube, &ClienteNube::sesionCambiada, servicios, [servicios, nube](const QString &evento) {
            servicios->alCambiarSesion(evento, nube->sesion().has_value());
        });
        // A session stored by an earlier run counts as reported at start.
        if (nube->sesion())
            servicios->alCambiarSesion(QStringLiteral("INITIAL_SESSION"), true);
    }
    return servicios;
}

} // namespace murendal::shell
