// The bridge's contract against the core the program really builds: every command and live
// query registered has its entry, every entry of the core's is registered,
// and for each of the five roles the door answers a section's commands exactly as the menu
// opens that section.
#include "nucleo.h"
#include "nucleo_prueba.h"

#include "data/almacen_local.h"
#include "data/bd_local.h"
#include "data/cliente_nube.h"
#include "data/configuracion.h"
#include "data/consultas_vivas.h"
#include "data/prueba_qt.h"
#include "data/servicios_datos.h"
#include "puente/contrato.h"
#include "rules/negocio.h"
#include "rules/vocabulario.h"
#include "shell/almacen_ajustes.h"
#include "shell/menu.h"
#include "shell/portero.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace murendal;
using contrato::Clase;

namespace {

// One name the core answers, and whether it came from the bridge's command list or from the data
// layer's live queries.
struct Registrado {
    QString nombre;
    Clase clase;
};

class ContratoNucleo : public host::prueba::NucleoPorPuente
{
protected:
    // Every test runs against the core that the fixture's construirActivado builds; ser() later
    // chooses the role that is signed in.
    void SetUp() override { construirActivado(); }

    QList<Registrado> registrados() const
    {
        QList<Registrado> r;
        for (const QString &n : m_puente.nombres())
            r.append({n, Clase::Comando});
        // The live queries come from the ServiciosDatos child found under the bridge. If there is
        // no such child, or it has no query registry, the list holds commands only, and any
        // contract query then shows up as unregistered.
        const auto *datos = m_puente.findChild<ServiciosDatos *>();
        if (datos && datos->consultas())
            for (const QString &n : datos->consultas()->nombres())
                r.append({n, Clase::Consulta});
        return r;
    }

};

// Looks a name up in the contract table for its kind; anything that is not a query is looked up as
// a command.
const contrato::Entrada *entradaDe(const Registrado &r)
{
    const contrato::Contrato &c = contrato::contrato();
    switch (r.clase) {
    case Clase::Consulta:
        return c.consulta(r.nombre);
    default:
        return c.comando(r.nombre);
    }
}

} // namespace

// Gathers every miss before failing, so one run names all the registered names that lack a
// contract entry.
TEST_F(ContratoNucleo, EveryRegisteredNameHasItsEntry)
{
    QStringList sinEntrada;
    for (const Registrado &r : registrados()) {
        if (!entradaDe(r))
            sinEntrada << r.nombre;
    }
    EXPECT_TRUE(sinEntrada.isEmpty()) << "sin entrada en app/puente/contrato.json: "
                                      << sinEntrada.join(", ").toStdString();
}

TEST_F(ContratoNucleo, EveryEntryOfTheCoreIsRegistered)
{
    const QList<Registrado> hay = registrados();
    // An entry counts as registered only if both its name and its kind match. A name the core
    // registers as a command but the contract lists as a query is therefore still reported.
    const auto registrado = [&](const contrato::Entrada &e) {
        return std::any_of(hay.begin(), hay.end(), [&](const Registrado &r) {
            return r.nombre == e.nombre && r.clase == e.clase;
        });
    };
    // Events are not registered by the core, so only commands and queries are looked for here.
    QStringList sinRegistrar;
    for (Clase clase : {Clase::Comando, Clase::Consulta})
        for (const contrato::Entrada &e : contrato::contrato().todas(clase))
            if (!registrado(e))
                sinRegistrar << e.nombre;
    EXPECT_TRUE(sinRegistrar.isEmpty()) << "en el contrato sin registrar en el núcleo: "
                                        << sinRegistrar.join(", ").toStdString();
}

// Every section a contract entry names is one of the menu's.
TEST_F(ContratoNucleo, EverySectionNamedIsOneOfTheMenu)
{
    const auto esSeccion = [](const QString &s) { return vocabulario().indiceVista.contains(s); };
    // Recursive because an access rule can hold nested rules, one per argument value in valores.
    // Each value's key is appended to the location, so a failure reads like entry.key: section.
    std::function<void(const contrato::Acceso &, const QString &)> revisar = [&](const contrato::Acceso &a,
                                                                                  const QString &donde) {
        for (const QString &s : a.secciones)
            EXPECT_TRUE(esSeccion(s)) << donde.toStdString() << ": " << s.toStdString();
        for (auto it = a.valores.cbegin(); it != a.valores.cend(); ++it)
            revisar(*it, donde + "." + it.key());
    };
    // Unlike the registration checks, events are included here, since their access rules name
    // sections too.
    for (Clase clase : {Clase::Comando, Clase::Consulta, Clase::Evento})
        for (const contrato::Entrada &e : contrato::contrato().todas(clase))
            revisar(e.acceso, e.nombre);
    // These three storage keys must each have an entry of their own in the contract.
    for (const char *clave : {"murendal:impresora", "murendal-local:verPlata", "murendal-local:verCaja"})
        ASSERT_NE(contrato::contrato().clave(QString::fromLatin1(clave)), nullptr) << clave;
}

// The request a page sends for a registered name: the live queries go through the
// subscription command.
static Peticion peticionDe(const Registrado &r)
{
    // The id is always 1. A query is asked for as a subscription carrying only its name and no
    // params.
    switch (r.clase) {
    case Clase::Consulta:
        return {1, "suscribir", {{"consulta", r.nombre}}};
    default:
        return {1, r.nombre, {}};
    }
}

// What the menu says of an entry's sections, asked of the rules themselves.
static bool abre(const contrato::Acceso &a, const QString &rol, const QString &rubro, const QString &pais)
{
    using T = contrato::Acceso::Tipo;
    // Bloqueo, AntesDeEntrar and Sesion open for any role. Jefes depends on esJefe alone.
    // Secciones opens if any one of the named sections is visible to the role for the business's
    // sector and country code.
    switch (a.tipo) {
    case T::Bloqueo:
    case T::AntesDeEntrar:
    case T::Sesion:
        return true;
    case T::Jefes:
        return esJefe(rol);
    case T::Secciones:
        return std::any_of(a.secciones.begin(), a.secciones.end(),
                           [&](const QString &s) { return puedeVer(s, rol, rubro, pais); });
    // The argument-less requests that peticionDe builds are expected to be refused for a query
    // whose access depends on its argument; commands of this type are skipped by the caller.
    case T::SegunArgumento:
        break;
    }
    return false; // decided by the argument: the cases below name them
}

// Crosses two businesses with every role in the vocabulary and compares the door's verdict on each
// registered name with what abre derives from the menu rules. It then checks the three states that
// carry no session sections, which do not depend on the role.
TEST_F(ContratoNucleo, EachRoleIsAnsweredAsItsMenuOpensTheSection)
{
    const QList<Registrado> todos = registrados();
    struct Negocio {
        const char *rubro, *pais, *codigo;
    } negocios[] = {{"farmacia", "chile", "CL"}, {"minimarket", "venezuela", "VE"}};
    for (const Negocio &n : negocios) {
        for (const EtiquetaClave &r : vocabulario().roles) {
            SCOPED_TRACE((QString::fromLatin1(n.rubro) + " " + r.clave).toStdString());
            ConfigNegocio config;
            config.rubro = n.rubro;
            config.pais = n.pais;
            // The access that the shell itself computes for user u1 with this role gives the
            // sections and the boss flag of the session state the door sees.
            const shell::AccesoShell acceso = shell::accesoShell(config, {QStringLiteral("u1"), true, r.clave});
            const shell::EstadoAcceso estado{false, true, acceso.secciones, acceso.jefe};
            for (const Registrado &reg : todos) {
                const contrato::Entrada *e = entradaDe(reg);
                ASSERT_NE(e, nullptr) << reg.nombre.toStdString();
                // Which command opens depends on its arguments, so no verdict can be predicted
                // from the access type alone; the cashier test below sends such commands with
                // arguments.
                if (reg.clase == Clase::Comando && e->acceso.tipo == contrato::Acceso::Tipo::SegunArgumento)
                    continue;
                // The door must refuse exactly what abre says stays closed, and must refuse it
                // with kSinAcceso rather than any other error.
                const auto rechazo = shell::rechazo(contrato::contrato(), peticionDe(reg), estado);
                const bool espera = abre(e->acceso, r.clave, n.rubro, n.codigo);
                EXPECT_EQ(!rechazo, espera) << reg.nombre.toStdString();
                if (rechazo) {
                    EXPECT_EQ(*rechazo, shell::kSinAcceso) << reg.nombre.toStdString();
                }
                // At the lock only the lock's answer; before a sign-in (PIN stored or not) the
                // lock's and the sign-in's.
                const auto t = e->acceso.tipo;
                const bool delBloqueo = t == contrato::Acceso::Tipo::Bloqueo;
                const bool antesDeEntrar = delBloqueo || t == contrato::Acceso::Tipo::AntesDeEntrar;
                // These states carry no sections and no boss flag, so only access types that
                // ignore the role can pass them.
                const auto bloqueado = shell::rechazo(contrato::contrato(), peticionDe(reg), {true, true, {}, false});
                EXPECT_EQ(!bloqueado, delBloqueo) << reg.nombre.toStdString();
                const auto sinUsuario = shell::rechazo(contrato::contrato(), peticionDe(reg), {false, false, {}, false});
                EXPECT_EQ(!sinUsuario, antesDeEntrar) << reg.nombre.toStdString();
                const auto conPinSinUsuario = shell::rechazo(contrato::contrato(), peticionDe(reg), {true, false, {}, false});
                EXPECT_EQ(!conPinSinUsuario, antesDeEntrar) << reg.nombre.toStdString();
            }
        }
    }
}

// Drives the whole bridge as a pharmacy cashier. Refused requests, including a subscription to a
// query that does not exist, fail with kSinAcceso. Names the bridge does not offer fail as
// unknown. The cashier's own menu answers. The owner gets past the same refusals.
TEST_F(ContratoNucleo, APharmacyCashierGetsThroughTheBridgeOnlyWhatTheMenuOffers)
{
    ser("cajero");
    struct Caso {
        const char *cmd;
        QJsonObject args;
    };
    const Caso rechazados[] = {
        {"registrarDevolucion", {{"venta_id", "v1"}}},
        {"abonarCredito", {{"cliente_id", "c1"}, {"monto", "1000"}}},
        {"registrarGasto", {{"monto", "1000"}}},
        {"registrarCompra", {}},
        {"ajustarStock", {{"producto_id", "p1"}, {"nuevo", "962"}}},
        {"suscribir", {{"consulta", "preciosMargen"}}},
        {"suscribir", {{"consulta", "reporte"}}},
        {"suscribir", {{"consulta", "panel"}}},
        {"csvReporte", {}},
        {"guardarAjustes", {{"nombre", "Otro"}}},
        {"almacenGuardar", {{"clave", "murendal-local:config"}, {"valor", R"({"nombre":"Otro"})"}}},
        {"almacenGuardar", {{"clave", "murendal-local:logo-raster"}, {"valor", "x"}}},
        {"suscribir", {{"consulta", "usuariosEquipo"}}},
        {"suscribir", {{"consulta", "noExiste"}}},
    };
    for (const Caso &c : rechazados) {
        const QJsonObject r = pedir(c.cmd, c.args);
        EXPECT_FALSE(r.value("ok").toBool()) << c.cmd;
        EXPECT_EQ(r.value("error").toString(), shell::kSinAcceso) << c.cmd;
    }
    // Shows that the refused guardarAjustes and almacenGuardar of the config key changed nothing:
    // the business name is still Murendal.
    EXPECT_EQ(m_datos->configuracion()->leerConfigNegocio().nombre, QStringLiteral("Murendal")) << "nothing renamed";
    // A name the bridge does not offer is told as such, not as a closed section: the data
    // layer's writers are calls inside the core, never commands a page can send.
    for (const char *cmd : {"noExiste", "guardarConfig", "fijarTasas", "encolarRegistro", "encolarVenta", "abrirCajaLocal",
                            "cerrarCajaLocal", "registrarMovimientoCaja", "guardarProducto", "registrarAbono"})
        EXPECT_EQ(pedir(cmd, {{"tipo", "compra"}}).value("error").toString(), textoComandoDesconocido(cmd)) << cmd;

    // What the cashier's menu offers answers.
    const Caso admitidos[] = {
        {"leerConfig", {}},
        {"suscribir", {{"consulta", "ventasConteo"}, {"params", QJsonObject{}}}},
        {"suscribir", {{"consulta", "perfilPropio"}, {"params", QJsonObject{}}}},
        {"suscribir", {{"consulta", "inventario"}, {"params", QJsonObject{}}}},
        {"almacenGuardar", {{"clave", "murendal-local:verPlata"}, {"valor", "1"}}},
        {"carritoActual", {}},
    };
    // Only ok is checked. The verPlata key is one the contract names, unlike the config and logo
    // keys refused above.
    for (const Caso &c : admitidos)
        EXPECT_TRUE(pedir(c.cmd, c.args).value("ok").toBool()) << c.cmd;

    // The same requests as the owner answer (or fail for their own reasons, never for access).
    ser("dueno");
    for (const Caso &c : rechazados) {
        // These three are left out of the owner's pass. For the rest an error is allowed, as long
        // as it is not kSinAcceso.
        if (c.args.value("consulta") == "noExiste" || c.args.value("clave") == "murendal-local:config" ||
            c.args.value("clave") == "murendal-local:logo-raster")
            continue;
        EXPECT_NE(pedir(c.cmd, c.args).value("error").toString(), shell::kSinAcceso) << c.cmd;
    }
}

TEST_F(ContratoNucleo, TheStaffListGoesOnlyToWhoMayOpenUsers)
{
    // A second profile makes the full staff list two rows long, so it can be told apart from the
    // one-row own profile.
    ASSERT_TRUE(m_datos->bd()->ejecutar("INSERT INTO perfiles (id, nombre, rol) VALUES ('u2', 'Beto', 'cajero')"));
    for (const char *rol : {"cajero", "auxiliar", "farmaceutico"}) {
        ser(rol);
        EXPECT_EQ(pedir("suscribir", {{"consulta", "usuariosEquipo"}}).value("error").toString(), shell::kSinAcceso) << rol;
        const QJsonObject propio = pedir("suscribir", {{"consulta", "perfilPropio"}, {"params", QJsonObject{}}});
        ASSERT_TRUE(propio.value("ok").toBool()) << rol;
        const QJsonArray filas = propio.value("valor").toObject().value("filas").toArray();
        // Whatever the role, perfilPropio returns only the signed-in user's row, named Ana, never
        // Beto's.
        ASSERT_EQ(filas.size(), 1) << rol;
        EXPECT_EQ(filas[0].toObject().value("nombre").toString(), "Ana");
    }
    ser("admin");
    const QJsonObject todos = pedir("suscribir", {{"consulta", "usuariosEquipo"}, {"params", QJsonObject{}}});
    ASSERT_TRUE(todos.value("ok").toBool());
    // Admin sees both rows, the signed-in user and the inserted Beto.
    EXPECT_EQ(todos.value("valor").toObject().value("filas").toArray().size(), 2);
}
