/*
 * The tests pin the rules of negocio.h against the real vocabulary tables: the feature profile of
 * each business type per country, the exact set of views each role opens, role normalization,
 * country and currency from the stored config, IVA, and when a payment method may change. The
 * table sizes (15 features, 33 views) are asserted before the per-case checks, so a change in the
 * vocabulary fails at the count first. Configurations come either from the local config() helper
 * or from configDesdeJson, which also exercises how stored JSON is read.
 */
#include "rules/negocio.h"

#include "rules/caja.h"
#include "rules/rules_json.h"
#include "rules/vocabulario.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

using namespace murendal;

static const QStringList kRoles{"dueno", "admin", "farmaceutico", "auxiliar", "cajero"};

// Only pais, moneda and rubro are set; every other field keeps ConfigNegocio's default, so iva_pct
// is unset and reads as 19.
static ConfigNegocio config(const QString &pais, const QString &moneda, const QString &rubro = {})
{
    ConfigNegocio c;
    c.pais = pais;
    c.moneda = moneda;
    c.rubro = rubro;
    return c;
}

TEST(PerfilesRubro, CuatroPerfilesPorPais)
{
    // The pharmacy profile, with the Chile-only flags included; outside Chile only
    // principioActivo, vencimientos and conteoDiario of it remain.
    const QSet<QString> farmacia{"controlados", "recetas", "magistrales", "listadoISP", "documentacionLegal",
                                 "principioActivo", "vencimientos", "conteoDiario", "mercadoPago"};
    // The ice-cream shop profile, the only one here with posVisual, mayoreoAuto and delivery.
    const QSet<QString> heladeria{"consumoInsumos", "posVisual", "mayoreoAuto", "preguntarImprimir", "delivery",
                                  "mercadoPago", "devolucionesCajero"};
    // The profile of most types, and of the "general" fallback.
    const QSet<QString> conVencimientos{"vencimientos", "conteoDiario", "mercadoPago", "devolucionesCajero"};
    const QSet<QString> sinVencimientos{"conteoDiario", "mercadoPago", "devolucionesCajero"};
    // The flags that tieneFuncion turns off outside Chile, whatever the profile.
    const QSet<QString> soloChile{"listadoISP", "documentacionLegal", "controlados", "recetas", "magistrales", "mercadoPago"};
    struct Caso {
        const char *rubro;
        const QSet<QString> *perfil;
    };
    // The "" and "kiosco" entries check the fallback to the general profile for an empty and an
    // unknown type.
    const Caso casos[] = {
        {"farmacia", &farmacia}, {"heladeria", &heladeria},
        {"minimarket", &conVencimientos}, {"fruteria", &conVencimientos}, {"carniceria", &conVencimientos},
        {"cosmeticos", &conVencimientos}, {"veterinaria", &conVencimientos}, {"panaderia", &conVencimientos},
        {"general", &conVencimientos}, {"", &conVencimientos}, {"kiosco", &conVencimientos},
        {"ferreteria", &sinVencimientos}, {"libreria", &sinVencimientos}, {"ropa", &sinVencimientos},
        {"servicios", &sinVencimientos},
    };
    // Each of the 15 features is checked per type and country, so this count guards the loop's
    // coverage.
    ASSERT_EQ(vocabulario().funciones.size(), 15);
    for (const Caso &c : casos) {
        for (const QString &pais : {kChile, kVenezuela}) {
            for (const QString &f : vocabulario().funciones) {
                SCOPED_TRACE(std::string(c.rubro) + " " + pais.toStdString() + " " + f.toStdString());
                // The expected flag is in the profile and, outside Chile, not Chile-only:
                // mercadoPago is on for a minimarket in Chile and off in Venezuela.
                const bool esperado = c.perfil->contains(f) && (pais == kChile || !soloChile.contains(f));
                EXPECT_EQ(tieneFuncion(c.rubro, f, pais), esperado);
            }
        }
    }
    EXPECT_FALSE(tieneFuncion("farmacia", "inexistente"));
    // The third argument of tieneFuncion defaults to Chile, so the Chile-only "recetas" is on
    // here.
    EXPECT_TRUE(tieneFuncion("farmacia", "recetas")); // the country defaults to Chile
}

// The views each role may open, for a business type and country.
static QStringList vistasAbiertas(const QString &rol, const QString &rubro, const QString &pais)
{
    QStringList abiertas;
    // Walks every view in the vocabulary, so the result is exactly the set puedeVer opens for that
    // role, type and country.
    for (const Vista &v : vocabulario().vistas) {
        if (puedeVer(v.clave, rol, rubro, pais))
            abiertas.append(v.clave);
    }
    return abiertas;
}

TEST(PuedeVer, RolesPorLasTreintaYTresVistas)
{
    // The 33 views are the universe that the cases' expected lists are built from.
    ASSERT_EQ(vocabulario().vistas.size(), 33);
    const QStringList todas = [] {
        QStringList l;
        for (const Vista &v : vocabulario().vistas)
            l.append(v.clave);
        return l;
    }();
    // The views that admin is denied in every case, while dueno keeps them.
    const QStringList finanzas{"reportes", "ventasganancia", "rentabilidad", "ventasdiarias", "gastos",
                               "preciosmargen", "movimientodia"};
    // The views lost by a pharmacy outside Chile and by any other business type.
    const QStringList soloFarmaciaChile{"magistrales", "documentacion", "recetas", "controlados", "listaprecios"};
    auto sin = [](QStringList l, const QStringList &quitar) {
        for (const QString &q : quitar)
            l.removeAll(q);
        return l;
    };
    struct Caso {
        const char *nombre;
        QString rol;
        QString rubro;
        QString pais;
        QStringList esperado;
    };
    // The four views every role opens in every case here.
    const QStringList baseCajero{"inicio", "venta", "conteo", "inventario"};
    // The cajero cases differ by type: a minimarket cajero also gets devoluciones and a pharmacy
    // cajero does not, matching that devolucionesCajero is in the minimarket's profile and not the
    // pharmacy's. The dueno cases show a pharmacy in Venezuela losing exactly the Chile-only
    // pharmacy views.
    const Caso casos[] = {
        {"cajero de minimarket", "cajero", "minimarket", kChile, baseCajero + QStringList{"devoluciones"}},
        {"cajero de farmacia en Chile", "cajero", "farmacia", kChile,
         baseCajero + QStringList{"magistrales", "documentacion"}},
        {"cajero de farmacia en Venezuela", "cajero", "farmacia", kVenezuela, baseCajero},
        {"auxiliar de ferretería", "auxiliar", "ferreteria", kChile,
         baseCajero + QStringList{"devoluciones", "bajarotacion", "notificaciones"}},
        {"auxiliar de farmacia", "auxiliar", "farmacia", kChile,
         baseCajero + QStringList{"magistrales", "documentacion", "vencimientos", "bajarotacion", "notificaciones"}},
        {"farmacéutico de farmacia", "farmaceutico", "farmacia", kChile,
         baseCajero + QStringList{"magistrales", "documentacion", "ajuste", "movimientodia"}},
        {"dueño de farmacia en Chile", "dueno", "farmacia", kChile, todas},
        {"dueño de farmacia en Venezuela", "dueno", "farmacia", kVenezuela, sin(todas, soloFarmaciaChile)},
        {"administrador de farmacia", "admin", "farmacia", kChile, sin(todas, finanzas)},
        {"administrador de ferretería", "admin", "ferreteria", kChile,
         sin(todas, finanzas + soloFarmaciaChile + QStringList{"vencimientos"})},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        QStringList obtenido = vistasAbiertas(c.rol, c.rubro, c.pais);
        QStringList esperado = c.esperado;
        // Both lists are sorted because the vocabulary's view order need not match the order
        // written in the cases.
        obtenido.sort();
        esperado.sort();
        EXPECT_EQ(obtenido, esperado);
    }
}

TEST(PuedeVer, VistaSinReglaSoloParaJefes)
{
    // "xyz" is in no table, so only the two boss roles open it.
    EXPECT_TRUE(puedeVer("xyz", "dueno", "general"));
    EXPECT_TRUE(puedeVer("xyz", "admin", "general"));
    for (const char *rol : {"farmaceutico", "auxiliar", "cajero"})
        EXPECT_FALSE(puedeVer("xyz", rol, "general")) << rol;
    // The four open views are in the table with an empty rule, so a cashier can sell.
    for (const char *vista : {"inicio", "venta", "conteo", "inventario"})
        EXPECT_TRUE(puedeVer(vista, "cajero", "farmacia", kVenezuela)) << vista;
}

TEST(NormalizarRol, Casos)
{
    struct Caso {
        const char *nombre;
        std::optional<QString> rol;
        bool hayPerfiles;
        const char *esperado;
    };
    // "Admin" shows that matching is case-sensitive; an empty text is unknown like any other text.
    const Caso casos[] = {
        {"desconocido con perfiles", QStringLiteral("Admin"), true, "cajero"},
        {"nulo sin perfiles", std::nullopt, false, "dueno"},
        {"admin sin perfiles", QStringLiteral("admin"), false, "admin"},
        {"admin con perfiles", QStringLiteral("admin"), true, "admin"},
        {"vacío con perfiles", QString(), true, "cajero"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(normalizarRol(c.rol, c.hayPerfiles), QString::fromUtf8(c.esperado));
    }
}

TEST(Pais, PaisMonedaYComprobante)
{
    struct Caso {
        const char *nombre;
        QString pais;
        QString moneda;
        QString esperado;
        bool multi;
        const char *comprobante;
    };
    // The cases cover a country name winning over the currency, CLP deciding for an unknown name,
    // and empty or lower-case currencies.
    const Caso casos[] = {
        {"chile con mayúscula y blancos gana a la moneda", " Chile ", "COP", kChile, false, "Boleta"},
        {"otro país con CLP", "peru", "CLP", kChile, false, "Boleta"},
        {"sin país ni moneda", "", "COP", kVenezuela, true, "Nota"},
        {"venezuela con CLP", "venezuela", "CLP", kVenezuela, false, "Nota"},
        // An empty stored currency means the default, like an empty rubro or iva_pct.
        {"moneda vacía cuenta como COP", "", "", kVenezuela, true, "Nota"},
        {"moneda en minúsculas", "", "clp", kChile, false, "Boleta"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const ConfigNegocio cfg = config(c.pais, c.moneda);
        EXPECT_EQ(paisNegocio(cfg), c.esperado);
        EXPECT_EQ(esMultiMoneda(cfg), c.multi);
        EXPECT_EQ(nombreComprobante(cfg), QString::fromUtf8(c.comprobante));
    }
    // A record without moneda at all reads as COP.
    EXPECT_TRUE(esMultiMoneda(configDesdeJson(QJsonObject{})));
}

TEST(Iva, PorcentajeEIvaIncluido)
{
    struct Caso {
        const char *nombre;
        QJsonValue iva;
        double esperado;
    };
    // Only 0 and "10" keep their value; negative, non-numeric, blank, empty and null percents all
    // read as 19.
    const Caso casos[] = {
        {"cero", 0, 0},
        {"negativo", -5, 19},
        {"texto no numérico", QStringLiteral("abc"), 19},
        {"texto diez", QStringLiteral("10"), 10},
        {"texto en blanco", QStringLiteral(" "), 19}, // blank is "not set", not 0%
        {"texto vacío", QStringLiteral(""), 19},
        {"nulo", QJsonValue(QJsonValue::Null), 19},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(porcentajeIva(configDesdeJson(QJsonObject{{"iva_pct", c.iva}})), c.esperado);
    }
    const ConfigNegocio chile = config("chile", "CLP");
    // 11900 / 1.19 = 10000 net, so the IVA is exactly 1900; 10000 gives 1596.64…, which rounds to
    // 1597.
    EXPECT_EQ(ivaIncluido(11900, chile), 1900);
    EXPECT_EQ(ivaIncluido(10000, chile), 1597);
    EXPECT_EQ(textoIvaIncluido(chile), QStringLiteral("IVA incluido (19%)"));
    // The percent as the screens write numbers; no IVA row where prices carry none.
    EXPECT_EQ(textoIvaIncluido(configDesdeJson(QJsonObject{{"pais", "chile"}, {"iva_pct", 19.5}})),
              QStringLiteral("IVA incluido (19,5%)"));
    // In Venezuela there is no IVA row and no IVA amount.
    EXPECT_EQ(textoIvaIncluido(config("venezuela", "COP")), std::nullopt);
    EXPECT_EQ(ivaIncluido(11900, config("venezuela", "COP")), 0);
}

TEST(PuedeCambiarMetodo, Casos)
{
    PagoDetalle simple;
    // A single payment in USD; the copies below add change or move the same part into the split
    // list.
    simple.pago = PartePago{"efectivo", "USD", 10, std::nullopt};
    PagoDetalle conVuelto = simple;
    conVuelto.vuelto = VueltoPago{"COP", 2000};
    PagoDetalle combinado;
    combinado.pagos = QList<PartePago>{*simple.pago};
    EXPECT_TRUE(puedeCambiarMetodo(&simple, 1));
    EXPECT_FALSE(puedeCambiarMetodo(&conVuelto, 1));
    // Two payment rows block the change even for a single-part detail.
    EXPECT_FALSE(puedeCambiarMetodo(&simple, 2));
    EXPECT_FALSE(puedeCambiarMetodo(nullptr, 1));
    EXPECT_FALSE(puedeCambiarMetodo(&combinado, 1));
    // A stored "vuelto": null reads as no change record.
    const PagoDetalle vueltoNulo = pagoDetalleDesdeJson(QJsonObject{
            {"pago", QJsonObject{{"metodo", "zelle"}, {"moneda", "USD"}, {"monto", 5}}}, {"vuelto", QJsonValue()}});
    // A stored null "vuelto" does not block the change.
    EXPECT_TRUE(puedeCambiarMetodo(&vueltoNulo, 1));
}

// What a business and a role are, as the shell, the menu and the cash close ask it.
TEST(Negocio, UnNegocioYUnRolSeLeenDeSuConfiguracion)
{
    // An empty country with COP resolves to Venezuela and multi-currency mode.
    const ConfigNegocio heladeria = config("", "COP", "heladeria");
    const QString pais = paisNegocio(heladeria);
    EXPECT_EQ(pais, kVenezuela);
    EXPECT_TRUE(esMultiMoneda(heladeria));
    // conteoCiego is asked with the multi-currency flag and the role: true for a cajero here,
    // false for a dueno in Chile below.
    EXPECT_TRUE(conteoCiego(esMultiMoneda(heladeria), "cajero"));
    EXPECT_EQ(nombreComprobante(heladeria), QStringLiteral("Nota"));
    EXPECT_EQ(vocabulario().funciones.size(), 15);
    EXPECT_EQ(vocabulario().vistas.size(), 33);
    EXPECT_TRUE(tieneFuncion(heladeria.rubro, "posVisual", pais));
    // mercadoPago is in the ice-cream profile but is Chile-only, and this business is in
    // Venezuela.
    EXPECT_FALSE(tieneFuncion(heladeria.rubro, "mercadoPago", pais)); // Chile only
    EXPECT_FALSE(heladeria.rubro.trimmed().isEmpty());
    EXPECT_TRUE(puedeVer("devoluciones", "cajero", heladeria.rubro, pais));
    // caja stays closed to this cajero, while devoluciones opens through the profile's
    // devolucionesCajero.
    EXPECT_FALSE(puedeVer("caja", "cajero", heladeria.rubro, pais));

    const ConfigNegocio chile = config("chile", "CLP");
    EXPECT_FALSE(conteoCiego(esMultiMoneda(chile), "dueno"));
    EXPECT_TRUE(chile.rubro.trimmed().isEmpty());
    EXPECT_TRUE(esJefe("dueno") && esDueno("dueno"));
    EXPECT_EQ(porcentajeIva(chile), 19);
    EXPECT_TRUE(puedeVer("reportes", "dueno", chile.rubro, paisNegocio(chile)));
}

TEST(ConfigJson, DefectosYLectura)
{
    const ConfigNegocio vacio = configDesdeJson(QJsonObject{});
    // An empty object gets the defaults: this name, COP and no BCV rate.
    EXPECT_EQ(vacio.nombre, QStringLiteral("Murendal"));
    EXPECT_EQ(vacio.moneda, QStringLiteral("COP"));
    EXPECT_FALSE(vacio.tasa_bcv.has_value());
    EXPECT_TRUE(vacio.pagos_ocultos.isEmpty());
    // The default applies only to a missing key; a stored empty name stays empty.
    EXPECT_EQ(configDesdeJson(QJsonObject{{"nombre", ""}}).nombre, QString()); // stored empty stays empty

    const ConfigNegocio leido = configDesdeJson(QJsonObject{
            {"cop_por_usd", "4100.5"}, {"tasa_bcv", 36.5}, {"pagos_ocultos", QJsonArray::fromStringList({"zelle", "transferencia:USD"})}});
    EXPECT_EQ(leido.cop_por_usd, 4100.5);
    EXPECT_EQ(leido.tasa_bcv, 36.5);
    EXPECT_EQ(leido.pagos_ocultos, (QStringList{"zelle", "transferencia:USD"}));
    // Writing and reading back gives an equal config.
    EXPECT_EQ(configDesdeJson(configAJson(leido)), leido);
}
