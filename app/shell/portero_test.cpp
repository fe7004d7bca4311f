/*
 * Checks the bridge's door against one small contract parsed from inline JSON: rechazo across
 * every access kind and five device states, and dejaPasarEvento for events. Access may be a
 * keyword, a list of sections of which any one opens it, a map from an argument to a named table,
 * or an inline map from an argument's value to its access.
 */
#include "portero.h"

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::shell;

static const contrato::Contrato &contratoPrueba()
{
    // Parsed once for the whole test binary; a parse error fails the test and leaves a default
    // Contrato.
    static const contrato::Contrato c = [] {
        auto r = contrato::Contrato::leer(R"({
          "comandos": {
            "pin": {"acceso": "bloqueo"},
            "entrar": {"acceso": "antesDeEntrar"},
            "salir": {"acceso": "sesion"},
            "panel": {"acceso": "jefes"},
            "devolver": {"acceso": ["devoluciones", "caja"]},
            "suscribir": {"acceso": {"consulta": "consultas"}},
            "guardar": {"acceso": {"clave": "almacen"}},
            "encolar": {"acceso": {"tipo": {"compra": ["compras"], "nota": "sesion"}}}
          },
          "consultas": {"ventas": {"acceso": ["venta"]}, "equipo": {"acceso": ["usuarios"]}},
          "almacen": {"impresora": "sesion", "verCaja": ["venta"]},
          "eventos": {"sesion": {"acceso": "antesDeEntrar"}, "carrito": {"acceso": ["venta"]}}
        })");
        EXPECT_TRUE(r) << r.error().toStdString();
        return r ? r.valor() : contrato::Contrato();
    }();
    return c;
}

TEST(Portero, EachKindOfAccessInEachStateOfTheDevice)
{
    // Fields in order: bloqueado, conUsuario, secciones, jefe.
    const EstadoAcceso cajero{false, true, {"inicio", "venta"}, false};
    const EstadoAcceso dueno{false, true, {"inicio", "venta", "caja", "devoluciones", "compras", "usuarios"}, true};
    const EstadoAcceso bloqueado{true, true, {}, false};
    const EstadoAcceso sinUsuario{false, false, {}, false};
    // A PIN is stored but nobody is signed in, so the sign-in screen comes before the lock.
    const EstadoAcceso bloqueadoSinUsuario{true, false, {}, false};
    // An empty optional means the request passes.
    const std::optional<QString> pasa;
    // Traced through rechazo: 'entrar' is antesDeEntrar, refused as a request only when locked
    // with a user, so it passes for bloqueadoSinUsuario; 'salir' there gets kConBloqueo, not
    // kSinUsuario, because the lock is checked before the user; a missing 'consulta' reads as an
    // empty name, which no table holds; an unknown command answers textoComandoDesconocido before
    // any state is looked at.
    struct Caso {
        const char *nombre;
        Peticion peticion;
        EstadoAcceso estado;
        std::optional<QString> esperado;
    } casos[] = {
        {"the lock's command at the lock", {1, "pin", {}}, bloqueado, pasa},
        {"the sign-in before a user", {1, "entrar", {}}, sinUsuario, pasa},
        {"the sign-in at the lock", {1, "entrar", {}}, bloqueado, kConBloqueo},
        {"the sign-in with a PIN stored and nobody signed in", {1, "entrar", {}}, bloqueadoSinUsuario, pasa},
        {"the lock's command with nobody signed in", {1, "pin", {}}, bloqueadoSinUsuario, pasa},
        {"the shell's with a PIN stored and nobody signed in", {1, "salir", {}}, bloqueadoSinUsuario, kConBloqueo},
        {"the shell's at the lock", {1, "salir", {}}, bloqueado, kConBloqueo},
        {"the shell's before a user", {1, "salir", {}}, sinUsuario, kSinUsuario},
        {"the shell's for a cashier", {1, "salir", {}}, cajero, pasa},
        {"the bosses' for a cashier", {1, "panel", {}}, cajero, kSinAcceso},
        {"the bosses' for the owner", {1, "panel", {}}, dueno, pasa},
        {"a section the role may not open", {1, "devolver", {}}, cajero, kSinAcceso},
        {"one of its sections opens", {1, "devolver", {}}, dueno, pasa},
        {"a section's at the lock", {1, "devolver", {}}, bloqueado, kConBloqueo},
        {"a query the role may read", {1, "suscribir", {{"consulta", "ventas"}}}, cajero, pasa},
        {"a query the role may not read", {1, "suscribir", {{"consulta", "equipo"}}}, cajero, kSinAcceso},
        {"a query nobody named", {1, "suscribir", {{"consulta", "secreta"}}}, dueno, kSinAcceso},
        {"a query without its name", {1, "suscribir", {}}, dueno, kSinAcceso},
        {"a key every user may write", {1, "guardar", {{"clave", "impresora"}}}, cajero, pasa},
        {"a key of a section the role opens", {1, "guardar", {{"clave", "verCaja"}}}, cajero, pasa},
        {"a key no page writes", {1, "guardar", {{"clave", "murendal-local:config"}}}, dueno, kSinAcceso},
        {"a record kind of a closed section", {1, "encolar", {{"tipo", "compra"}}}, cajero, kSinAcceso},
        {"a record kind of an open section", {1, "encolar", {{"tipo", "compra"}}}, dueno, pasa},
        {"a record kind open to every user", {1, "encolar", {{"tipo", "nota"}}}, cajero, pasa},
        {"a record kind not listed", {1, "encolar", {{"tipo", "venta"}}}, dueno, kSinAcceso},
        {"a name not in the table", {1, "borrarTodo", {}}, dueno, "Comando desconocido: borrarTodo"},
        {"a name not in the table, at the lock", {1, "borrarTodo", {}}, bloqueado, "Comando desconocido: borrarTodo"},
        {"a name not in the table, for a cashier", {1, "borrarTodo", {}}, cajero, "Comando desconocido: borrarTodo"},
    };
    // Optionals compare equal only when both are empty or hold the same text; the case name labels
    // a failure.
    for (const Caso &c : casos)
        EXPECT_EQ(rechazo(contratoPrueba(), c.peticion, c.estado), c.esperado) << c.nombre;
}

TEST(Portero, EventsGoOnlyWhereTheirEntryAllows)
{
    const EstadoAcceso cajero{false, true, {"inicio", "venta"}, false};
    const EstadoAcceso bloqueado{true, true, {}, false};
    // The sign-in event is antesDeEntrar and events are never held at that step, so it reaches a
    // locked page; the section event does not.
    EXPECT_TRUE(dejaPasarEvento(contratoPrueba(), "sesion", bloqueado));
    EXPECT_FALSE(dejaPasarEvento(contratoPrueba(), "carrito", bloqueado));
    EXPECT_TRUE(dejaPasarEvento(contratoPrueba(), "carrito", cajero));
    // An event the contract lacks never passes.
    EXPECT_FALSE(dejaPasarEvento(contratoPrueba(), "sinEntrada", cajero));
}
