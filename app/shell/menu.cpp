/*
 * Holds the shell's section table and turns the business configuration and the signed-in user into
 * what that user may open. accesoShell filters the fixed table through puedeVer for one normalised
 * role. While the device holds no profile, it keeps instead only the sections that every role in
 * the vocabulary may see. menuVisible regroups the allowed keys under their titles, and accesoJson
 * serialises both for the page. Section order always follows the table.
 */
#include "menu.h"

#include "rules/vocabulario.h"

#include <QJsonArray>

namespace murendal::shell {

// Group order, section order and the first group's empty title are what the tests and the page
// see; each key appears once.
static QList<GrupoMenu> construirMenu()
{
    return {
        {QString(), {{"inicio", "Inicio", "house"}}},
        {QStringLiteral("Día a día"),
         {{"venta", "Vender (POS)", "shopping-cart"},
          {"ventas", "Ventas", "receipt"},
          {"caja", "Caja", "wallet"},
          {"conteo", "Conteo diario", "clipboard-check"},
          {"clientes", "Clientes", "user-round"},
          {"credito", QStringLiteral("Crédito"), "hand-coins"},
          {"devoluciones", "Devoluciones", "undo-2"},
          {"recetas", "Recetas", "clipboard-list"},
          {"magistrales", "Magistrales", "boxes"}}},
        {QStringLiteral("Inventario y compras"),
         {{"inventario", "Inventario", "package"},
          {"vencimientos", QStringLiteral("Próximos a vencer"), "calendar-clock"},
          {"reposicion", QStringLiteral("Reposición"), "clipboard-list"},
          {"ajuste", "Ajustar stock", "sliders-horizontal"},
          {"compras", "Compras", "truck"},
          {"proveedores", "Proveedores", "building-complex"},
          {"listaprecios", "Listado de precios", "tags"},
          {"preciosmargen", "Precios y margen", "percent"},
          {"historial", "Movimientos de producto", "rotate-ccw-clock"},
          {"bajarotacion", QStringLiteral("Baja rotación"), "trending-up"},
          {"controlados", "Controlados", "shield-check"}}},
        {QStringLiteral("Reportes"),
         {{"reportes", "Reportes", "chart-column"},
          {"ventasganancia", "Ventas y ganancia", "trending-up"},
          {"movimientodia", QStringLiteral("Movimiento del día"), "calendar-clock"},
          {"rentabilidad", "Rentabilidad", "percent"},
          {"ventasdiarias", "Ventas diarias", "calendar-days"},
          {"difcaja", "Diferencias de caja", "scale"},
          {"auditoria", QStringLiteral("Auditoría del día"), "clipboard-check"},
          {"gastos", "Gastos fijos", "receipt"}}},
        {QStringLiteral("Administración"),
         {{"notificaciones", "Notificaciones", "bell"},
          {"usuarios", "Usuarios", "users"},
          {"documentacion", QStringLiteral("Documentación"), "receipt"},
          {"config", QStringLiteral("Configuración"), "settings"}}},
    };
}

const QList<GrupoMenu> &menuSecciones()
{
    // Built once, on the first call, as a function-local static; the returned reference stays
    // valid for the rest of the program.
    static const QList<GrupoMenu> menu = construirMenu();
    return menu;
}

// A section is kept only if puedeVer holds for every role in vocabulario().roles, so one role that
// cannot see it drops it. For a general shop in Chile the result equals what a cashier sees.
QStringList seccionesParaTodos(const QString &rubro, const QString &pais)
{
    QStringList claves;
    for (const GrupoMenu &g : menuSecciones()) {
        for (const SeccionMenu &s : g.secciones) {
            bool todos = true;
            for (const EtiquetaClave &r : vocabulario().roles)
                todos = todos && puedeVer(s.clave, r.clave, rubro, pais);
            if (todos)
                claves << s.clave;
        }
    }
    return claves;
}

AccesoShell accesoShell(const ConfigNegocio &config, const DatosUsuario &usuario)
{
    AccesoShell a;
    // Taken from paisNegocio rather than config.pais, so the country may arrive in another form
    // than the configuration holds.
    a.pais = paisNegocio(config);
    // With no profile on the device nobody is known yet: fail closed. A device with profiles
    // but without the user's own row (or before the user id is known) treats the user as a
    // cashier, which is already the narrowest role.
    a.perfilConocido = usuario.hayPerfiles && usuario.usuarioId && usuario.rol;
    // Fail closed: with no profiles there is no role at all, so rol, jefe and dueno keep their
    // defaults.
    if (!usuario.hayPerfiles) {
        a.secciones = seccionesParaTodos(config.rubro, a.pais);
        return a;
    }
    // Without a user id the row's role is ignored. As the tests show, a missing or unknown role
    // such as "gerente" comes back as "cajero".
    a.rol = normalizarRol(usuario.usuarioId ? usuario.rol : std::nullopt, true);
    a.jefe = esJefe(a.rol);
    a.dueno = esDueno(a.rol);
    // Keys are appended in table order, which menuVisible and the tests rely on.
    for (const GrupoMenu &g : menuSecciones()) {
        for (const SeccionMenu &s : g.secciones) {
            if (puedeVer(s.clave, a.rol, config.rubro, a.pais))
                a.secciones << s.clave;
        }
    }
    return a;
}

QList<GrupoMenu> menuVisible(const AccesoShell &acceso)
{
    QList<GrupoMenu> visibles;
    for (const GrupoMenu &g : menuSecciones()) {
        // The group keeps its title; it is dropped below only when none of its sections is
        // allowed.
        GrupoMenu v{g.titulo, {}};
        for (const SeccionMenu &s : g.secciones) {
            if (acceso.secciones.contains(s.clave))
                v.secciones << s;
        }
        if (!v.secciones.isEmpty())
            visibles << v;
    }
    return visibles;
}

QJsonObject accesoJson(const AccesoShell &acceso)
{
    QJsonArray grupos;
    // Only allowed sections are serialised, so the page never receives an item the user may not
    // open.
    for (const GrupoMenu &g : menuVisible(acceso)) {
        QJsonArray items;
        for (const SeccionMenu &s : g.secciones)
            items.append(QJsonObject{{"clave", s.clave}, {"etiqueta", s.etiqueta}, {"icono", s.icono}});
        grupos.append(QJsonObject{{"titulo", g.titulo}, {"secciones", items}});
    }
    return {
        {"rol", acceso.rol.isEmpty() ? QJsonValue() : QJsonValue(acceso.rol)},
        {"perfilConocido", acceso.perfilConocido},
        {"jefe", acceso.jefe},
        {"dueno", acceso.dueno},
        {"pais", acceso.pais},
        {"secciones", QJsonArray::fromStringList(acceso.secciones)},
        {"menu", grupos},
    };
}

} // namespace murendal::shell
