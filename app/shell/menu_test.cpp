/*
 * Checks the menu table and the access decision against the rules and the vocabulary. The table
 * must hold 33 unique keys whose labels match the vocabulary's views, and accesoShell must yield
 * the exact section lists for each role, business type and country. Helpers build a configuration,
 * with the currency derived from the country, and a user with a known id, profiles on the device
 * and the given role. Further tests cover dropping empty groups, falling back to the cashier's
 * list until the profile is known, the sections shared by every role, and a business type change
 * taking its views away.
 */
#include "menu.h"

#include "rules/vocabulario.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSet>

using namespace murendal;
using namespace murendal::shell;

static ConfigNegocio configDe(const char *rubro, const char *pais)
{
    ConfigNegocio c;
    c.rubro = QString::fromLatin1(rubro);
    c.pais = QString::fromLatin1(pais);
    // Only "chile" gets CLP; every other country string gets COP.
    c.moneda = c.pais == u"chile" ? QStringLiteral("CLP") : QStringLiteral("COP");
    return c;
}

// Id, profiles on the device and a role, so perfilConocido comes out true whenever the role is
// set.
static DatosUsuario usuarioCon(const char *rol)
{
    return {QStringLiteral("u1"), true, QString::fromLatin1(rol)};
}

// Every key in table order: the owner's complete list, and the base that the other expected lists
// remove keys from.
static QStringList todas()
{
    QStringList claves;
    for (const GrupoMenu &g : menuSecciones())
        for (const SeccionMenu &s : g.secciones)
            claves << s.clave;
    return claves;
}

TEST(Menu, TheTableHoldsEveryViewOnceWithTheVocabularysLabels)
{
    const QStringList claves = todas();
    ASSERT_EQ(claves.size(), 33);
    // Equal list and set sizes mean that no key appears twice.
    EXPECT_EQ(QSet<QString>(claves.begin(), claves.end()).size(), 33);
    // Every vocabulary view must be in the table with the same label and a non-empty icon.
    for (const Vista &v : vocabulario().vistas) {
        SCOPED_TRACE(v.clave.toStdString());
        bool hallada = false;
        for (const GrupoMenu &g : menuSecciones())
            for (const SeccionMenu &s : g.secciones)
                if (s.clave == v.clave) {
                    hallada = true;
                    EXPECT_EQ(s.etiqueta, v.etiqueta);
                    EXPECT_FALSE(s.icono.isEmpty());
                }
        EXPECT_TRUE(hallada);
    }
    QStringList titulos;
    for (const GrupoMenu &g : menuSecciones())
        titulos << g.titulo;
    EXPECT_EQ(titulos, (QStringList{"", "Día a día", "Inventario y compras", "Reportes", "Administración"}));
}

TEST(Menu, SectionsByRoleBusinessTypeAndCountry)
{
    // The finance views that an administrator loses compared with the owner.
    const QStringList finanzas = {"preciosmargen", "reportes", "ventasganancia", "movimientodia",
                                  "rentabilidad", "ventasdiarias", "gastos"};
    // The keys the owner loses outside a Chilean pharmacy; a hardware shop also loses
    // vencimientos.
    const QStringList soloChileFarmacia = {"recetas", "magistrales", "listaprecios", "controlados", "documentacion"};
    QStringList sinFinanzas = todas();
    for (const QString &f : finanzas)
        sinFinanzas.removeAll(f);
    QStringList duenoFarmaciaVe = todas();
    for (const QString &f : soloChileFarmacia)
        duenoFarmaciaVe.removeAll(f);
    QStringList duenoFerreteria = todas();
    for (const QString &f : soloChileFarmacia + QStringList{"vencimientos"})
        duenoFerreteria.removeAll(f);

    struct Caso {
        const char *nombre;
        const char *rol;
        const char *rubro;
        const char *pais;
        QStringList esperadas;
    };
    // Expected lists are in menu order, because accesoShell appends in table order and the
    // comparison is order-sensitive.
    const Caso casos[] = {
        {"cashier of a general shop in Chile", "cajero", "general", "chile",
         {"inicio", "venta", "conteo", "devoluciones", "inventario"}},
        {"cashier of a pharmacy in Chile", "cajero", "farmacia", "chile",
         {"inicio", "venta", "conteo", "magistrales", "inventario", "documentacion"}},
        {"cashier of a pharmacy in Venezuela", "cajero", "farmacia", "venezuela",
         {"inicio", "venta", "conteo", "inventario"}},
        {"owner of a pharmacy in Chile", "dueno", "farmacia", "chile", todas()},
        {"owner of a pharmacy in Venezuela", "dueno", "farmacia", "venezuela", duenoFarmaciaVe},
        {"owner of a hardware shop", "dueno", "ferreteria", "chile", duenoFerreteria},
        {"administrator of a pharmacy: everything but finance", "admin", "farmacia", "chile", sinFinanzas},
        {"pharmacist of a pharmacy in Chile", "farmaceutico", "farmacia", "chile",
         {"inicio", "venta", "conteo", "magistrales", "inventario", "ajuste", "movimientodia", "documentacion"}},
        {"assistant of a minimarket in Venezuela", "auxiliar", "minimarket", "venezuela",
         {"inicio", "venta", "conteo", "devoluciones", "inventario", "vencimientos", "bajarotacion",
          "notificaciones"}},
        {"assistant of a clothes shop: no expiries", "auxiliar", "ropa", "chile",
         {"inicio", "venta", "conteo", "devoluciones", "inventario", "bajarotacion", "notificaciones"}},
        {"cashier of an ice-cream shop", "cajero", "heladeria", "venezuela",
         {"inicio", "venta", "conteo", "devoluciones", "inventario"}},
        {"unknown business type counts as general", "cajero", "otra-cosa", "chile",
         {"inicio", "venta", "conteo", "devoluciones", "inventario"}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const AccesoShell a = accesoShell(configDe(c.rubro, c.pais), usuarioCon(c.rol));
        EXPECT_EQ(a.secciones, c.esperadas);
        // Every role here is one the program knows, so normalisation leaves it unchanged.
        EXPECT_EQ(a.rol, QString::fromLatin1(c.rol));
        EXPECT_TRUE(a.perfilConocido);
    }
}

TEST(Menu, TheVisibleMenuDropsEmptyGroups)
{
    const AccesoShell a = accesoShell(configDe("general", "chile"), usuarioCon("cajero"));
    const QList<GrupoMenu> menu = menuVisible(a);
    // The cashier's five sections fall into three groups: inicio in the untitled group, venta,
    // conteo and devoluciones in "Día a día", and inventario in "Inventario y compras".
    ASSERT_EQ(menu.size(), 3);
    EXPECT_EQ(menu[0].titulo, QString());
    EXPECT_EQ(menu[1].titulo, QStringLiteral("Día a día"));
    EXPECT_EQ(menu[2].titulo, QStringLiteral("Inventario y compras"));
    ASSERT_EQ(menu[1].secciones.size(), 3);
    EXPECT_EQ(menu[1].secciones[0].etiqueta, QStringLiteral("Vender (POS)"));
    EXPECT_EQ(menu[1].secciones[0].icono, QStringLiteral("shopping-cart"));
    EXPECT_EQ(menu[1].secciones[2].clave, QStringLiteral("devoluciones"));

    const QJsonObject json = accesoJson(a);
    EXPECT_EQ(json.value("menu").toArray().size(), 3);
    EXPECT_EQ(json.value("rol").toString(), QStringLiteral("cajero"));
}

TEST(Menu, AccessFailsClosedUntilTheProfileIsKnown)
{
    struct Caso {
        const char *nombre;
        DatosUsuario usuario;
        QString rol;
        bool conocido;
    };
    // The no-profile cases keep an empty role, and the others become cajero. Only "gerente" counts
    // as known, because the user's own row exists even though its role does not.
    const Caso casos[] = {
        {"no profile on the device yet", {QStringLiteral("u1"), false, std::nullopt}, QString(), false},
        {"no profile and no user id", {std::nullopt, false, std::nullopt}, QString(), false},
        {"profiles but the user id not yet known", {std::nullopt, true, QStringLiteral("dueno")}, "cajero", false},
        {"profiles without the user's own row", {QStringLiteral("u1"), true, std::nullopt}, "cajero", false},
        {"a role the program does not know", {QStringLiteral("u1"), true, QStringLiteral("gerente")}, "cajero", true},
    };
    // Repeated over three business types and both countries, so the fallback must match the
    // cashier's list in every one of them.
    for (const char *rubro : {"farmacia", "general", "heladeria"}) {
        for (const char *pais : {"chile", "venezuela"}) {
            const ConfigNegocio config = configDe(rubro, pais);
            const QStringList cajero = accesoShell(config, usuarioCon("cajero")).secciones;
            for (const Caso &c : casos) {
                SCOPED_TRACE(std::string(c.nombre) + " / " + rubro + " / " + pais);
                const AccesoShell a = accesoShell(config, c.usuario);
                EXPECT_EQ(a.rol, c.rol);
                EXPECT_EQ(a.perfilConocido, c.conocido);
                EXPECT_FALSE(a.jefe);
                EXPECT_FALSE(a.dueno);
                // Whatever the reason the profile is unknown, the sections equal a cashier's, and
                // neither config nor reportes is among them.
                EXPECT_EQ(a.secciones, cajero);
                EXPECT_FALSE(a.secciones.contains("config"));
                EXPECT_FALSE(a.secciones.contains("reportes"));
            }
        }
    }
}

TEST(Menu, ViewsOpenToEveryRoleAreWhatEachRoleSees)
{
    for (const char *rubro : {"farmacia", "general", "heladeria", "ropa"}) {
        // kChile and kVenezuela are passed as the country; pais is a QString here, unlike the char
        // strings above.
        for (const QString &pais : {kChile, kVenezuela}) {
            SCOPED_TRACE(std::string(rubro) + " / " + pais.toStdString());
            const QStringList comunes = seccionesParaTodos(QString::fromLatin1(rubro), pais);
            EXPECT_TRUE(comunes.contains("inicio"));
            EXPECT_TRUE(comunes.contains("venta"));
            for (const EtiquetaClave &r : vocabulario().roles)
                for (const QString &s : comunes)
                    EXPECT_TRUE(puedeVer(s, r.clave, QString::fromLatin1(rubro), pais)) << s.toStdString();
        }
    }
}

// Access is computed from the configuration on each call, so a changed business type needs no
// other step.
TEST(Menu, ABusinessTypeChangeTakesItsViewsAway)
{
    // A pharmacy that becomes a general shop loses its controlled medicines at once.
    const AccesoShell antes = accesoShell(configDe("farmacia", "chile"), usuarioCon("dueno"));
    const AccesoShell despues = accesoShell(configDe("general", "chile"), usuarioCon("dueno"));
    EXPECT_TRUE(antes.secciones.contains("controlados"));
    EXPECT_FALSE(despues.secciones.contains("controlados"));
    EXPECT_TRUE(despues.secciones.contains("inicio"));
}
