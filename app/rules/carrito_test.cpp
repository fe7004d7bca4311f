/*
 * Tests for the cart rules: lenient reading of price options and product fields from loose JSON,
 * the wholesale threshold (alone or pooled across an option group), whole-peso totals and points,
 * dollar references per line and per cart, dollar and bolívar equivalents, the discount price
 * typed by the cashier, the wholesale toggle and the saved cart. Most tests build lines with the
 * helper below. They then check each rule function against hand-worked numbers.
 */
#include "rules/carrito.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace murendal;

// Fills only the product fields that pricing reads. An empty wholesale price or wholesale
// reference means the product has none, while a zero list reference stands for no reference.
static LineaValorizada linea(const QString &id, double precio, double cantidad, std::optional<double> mayoreo = {},
                             double refUsd = 0, std::optional<double> refUsdMayoreo = {})
{
    LineaValorizada l;
    l.producto.id = id;
    l.producto.precio_venta = precio;
    l.producto.precioMayoreo = mayoreo;
    l.producto.precio_ref_usd = refUsd;
    l.producto.precio_ref_usd_mayoreo = refUsdMayoreo;
    l.cantidad = cantidad;
    return l;
}

TEST(OpcionesPrecio, LecturaIndulgente)
{
    // The options arrive as a JSON string, not an array. Of the six entries only "Chica" (its
    // price given as text) and "Fresa" are kept. The zero price, the null entry, the entry with no
    // name and the overflowing "1e400" are all dropped.
    QJsonObject producto{{"opciones_precio", R"([{"nombre":"Chica","precio":"1500","ref":" "},{"nombre":"Sin precio","precio":0},
        null,{"precio":10},{"nombre":"Infinita","precio":"1e400"},{"nombre":"Fresa","precio":800,"producto_id":"p2","ref":0.2}])"}};
    const QList<OpcionPrecio> opciones = leerOpcionesPrecio(producto);
    ASSERT_EQ(opciones.size(), 2); // a price must be finite and above 0
    EXPECT_EQ(opciones[0].precio, 1500);
    EXPECT_EQ(opciones[0].ref, std::nullopt); // a blank reference is none, not $0
    EXPECT_EQ(opciones[1].producto_id, QStringLiteral("p2"));
    EXPECT_EQ(opciones[1].ref, 0.2);
    // Text that is not JSON, an object instead of a list, and a missing key all yield an empty
    // list rather than an error.
    EXPECT_TRUE(leerOpcionesPrecio(QJsonObject{{"opciones_precio", "no es json"}}).isEmpty());
    EXPECT_TRUE(leerOpcionesPrecio(QJsonObject{{"opciones_precio", R"({"a":1})"}}).isEmpty());
    EXPECT_TRUE(leerOpcionesPrecio(QJsonObject{}).isEmpty());
}

TEST(ValorizarLinea, PreciosComoTexto)
{
    // Prices stored as text are parsed. Unreadable text leaves the wholesale price absent and the
    // list reference at 0, and "0.25" still reads as 0.25.
    const LineaValorizada l = valorizarLinea({QJsonObject{{"id", "p1"}, {"precio_venta", "1200"}, {"precio_mayoreo", "abc"},
                                                          {"precio_ref_usd", "x"}, {"precio_ref_usd_mayoreo", "0.25"},
                                                          {"baseId", "p0"}, {"sabores", QJsonArray{"fresa"}}},
                                              3});
    EXPECT_EQ(l.producto.precio_venta, 1200);
    EXPECT_FALSE(l.producto.precioMayoreo.has_value());
    EXPECT_EQ(l.producto.precio_ref_usd, 0);
    EXPECT_EQ(l.producto.precio_ref_usd_mayoreo, 0.25);
    EXPECT_EQ(l.producto.baseId, QStringLiteral("p0"));
    EXPECT_EQ(l.producto.sabores, QStringList{"fresa"});
}

TEST(Mayoreo, UmbralDeDiezYPrecioManual)
{
    const Ofertas ninguna;
    // Nine units stay at list price and ten switch to wholesale. MayoreoAuto::No keeps the list
    // price. A manual offer overrides both, even an offer of 0.
    EXPECT_EQ(precioLinea(linea("a", 1000, 9, 800), ninguna, MayoreoAuto::Si), 1000);
    EXPECT_EQ(precioLinea(linea("a", 1000, 10, 800), ninguna, MayoreoAuto::Si), 800);
    EXPECT_EQ(precioLinea(linea("a", 1000, 10, 800), ninguna, MayoreoAuto::No), 1000);
    EXPECT_EQ(precioLinea(linea("a", 1000, 10, 800), Ofertas{{"a", 900}}, MayoreoAuto::Si), 900);
    EXPECT_EQ(precioLinea(linea("a", 1000, 1, 800), Ofertas{{"a", 0}}, MayoreoAuto::Si), 0);
    // A wholesale price of 0 never applies, however many units.
    EXPECT_FALSE(aplicaMayoreo(linea("a", 1000, 20, 0), MayoreoAuto::Si));
}

TEST(Mayoreo, GruposDeOpciones)
{
    // Each option's producto_id maps to its group key. Options with no producto_id, like the one
    // in "otro", add no entry.
    const GruposOpciones grupos = gruposOpciones({
            {"paleta", {{"Fresa", 800, std::nullopt, QStringLiteral("fresa")}, {"Mora", 800, std::nullopt, QStringLiteral("mora")}}},
            {"otro", {{"Grande", 500, std::nullopt, std::nullopt}}},
    });
    EXPECT_EQ(grupos.value("fresa"), QStringLiteral("paleta"));
    EXPECT_FALSE(grupos.contains("otro"));
    LineaValorizada libre = linea("libre-1", 1000, 5, 700);
    libre.producto.libre = true;
    libre.producto.baseId = QStringLiteral("fresa");
    // Fresa 6 and mora 4 pool to 10, reaching the threshold together. Each line then takes its own
    // wholesale price, 800 and 750, although neither reaches 10 alone. The free line stays out
    // despite its baseId.
    const QList<LineaValorizada> lineas = cantidadesGrupo(
            {linea("fresa", 1000, 6, 800), linea("mora", 1000, 4, 750), libre}, grupos);
    EXPECT_EQ(lineas[0].cantidadMayoreo, 10);
    EXPECT_EQ(lineas[1].cantidadMayoreo, 10);
    EXPECT_FALSE(lineas[2].cantidadMayoreo.has_value()); // a free line belongs to no group
    EXPECT_EQ(precioLinea(lineas[0], {}, MayoreoAuto::Si), 800);
    EXPECT_EQ(precioLinea(lineas[1], {}, MayoreoAuto::Si), 750);
}

TEST(Totales, TotalEnteroPuntosYCantidad)
{
    // 1.234 kg at 1,000 per kg: the total is whole pesos, so the cashier can be paid exactly.
    const QList<LineaValorizada> lineas{linea("queso", 1000, 1.2344), linea("pan", 500, 2)};
    // 1000 × 1.2344 = 1234.4 rounds to 1234, and the bread adds 1000, for 2234.
    EXPECT_EQ(totalCarrito(lineas, {}, MayoreoAuto::No), 2234);
    EXPECT_EQ(totalCarrito({linea("x", 999, 0.5)}, {}, MayoreoAuto::No), 500); // 499.5 rounds up
    // Each line is rounded before the sum: two half-kilos at 999 show 500 each and cost 1,000, not 999.
    EXPECT_EQ(totalCarrito({linea("x", 999, 0.5), linea("y", 999, 0.5)}, {}, MayoreoAuto::No), 1000);
    // Each line's amount is rounded to the whole peso on its own.
    EXPECT_EQ(importeLinea(2990, 0.333), 996); // 995.67
    // One point per full 1,000: 9999 gives 9, 10000 gives 10, 999 gives none.
    EXPECT_EQ(puntosGanados(9999), 9);
    EXPECT_EQ(puntosGanados(10000), 10);
    EXPECT_EQ(puntosGanados(999), 0);
}

TEST(ReferenciaUsd, PrecioManualNoDescuentaDosVeces)
{
    ConfigNegocio chile;
    chile.pais = "chile";
    chile.moneda = "CLP";
    // List 1,000 (ref 0.25), wholesale 800 (ref 0.20), manual 900: the manual price replaces the
    // wholesale price, so its reference is the list reference scaled, 0.225 -> 0.23.
    const LineaValorizada l = linea("a", 1000, 10, 800, 0.25, 0.20);
    EXPECT_EQ(referenciaUsdLinea(l, {{"a", 900}}, MayoreoAuto::Si, chile), 0.23);
    // With no manual price the wholesale reference applies, and without automatic wholesale the
    // list reference does.
    EXPECT_EQ(referenciaUsdLinea(l, {}, MayoreoAuto::Si, chile), 0.20);
    EXPECT_EQ(referenciaUsdLinea(l, {}, MayoreoAuto::No, chile), 0.25);

    ConfigNegocio cruzadas; // multi-currency with a complete cross-rate set
    cruzadas.tasa_cambio = 100;
    cruzadas.tasa_bcv = 40;
    EXPECT_EQ(referenciaUsdLinea(l, {}, MayoreoAuto::No, cruzadas), 0.25); // 1000 / 100 / 40
    // A zero cross rate gives 0 rather than dividing by zero.
    EXPECT_EQ(usdDesdeCop(1000, 0, 40), 0);
}

TEST(ReferenciaUsd, CarritoSabeSiLeFaltanReferencias)
{
    ConfigNegocio multi;
    // A default configuration, with every line referenced: 2 × 0.25 = 0.5.
    const ReferenciaCarrito completa = referenciaUsdCarrito({linea("a", 1000, 2, {}, 0.25)}, {}, MayoreoAuto::No, multi);
    EXPECT_TRUE(completa.completa);
    EXPECT_EQ(completa.totalUsdRef, 0.5);
    LineaValorizada libre = linea("libre-1", 5000, 1);
    libre.producto.libre = true;
    // The free line has no reference, so the cart is marked incomplete. Its total still sums only
    // the referenced lines.
    const ReferenciaCarrito mixta =
            referenciaUsdCarrito({linea("a", 1000, 2, {}, 0.25), libre}, {}, MayoreoAuto::No, multi);
    EXPECT_FALSE(mixta.completa);
    EXPECT_EQ(mixta.totalUsdRef, 0.5);
    // A gift (manual price 0) charges nothing, so the cart's implied rate still holds for the rest.
    const ReferenciaCarrito regalo = referenciaUsdCarrito({linea("a", 1000, 2, {}, 0.25), linea("b", 3000, 1)},
                                                          {{"b", 0}}, MayoreoAuto::No, multi);
    EXPECT_TRUE(regalo.completa);
    EXPECT_EQ(regalo.totalUsdRef, 0.5);
}

TEST(Equivalentes, DolaresYBolivares)
{
    TasasConversion t;
    t.bcv = 40;
    t.crossRate = 100;
    // 8000 pesos at 100 pesos per bolívar is 80 Bs, and at 40 Bs per dollar that is $2.
    const auto e = equivalentesUsdBs(8000, 1, t);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->usd, 2);
    EXPECT_EQ(e->bs, 80);
    // With no cross rate, the dollar figure falls back to the second argument. A zero there gives
    // no equivalents at all.
    t.crossRate = 0;
    EXPECT_EQ(equivalentesUsdBs(8000, 1.5, t)->usd, 1.5);
    EXPECT_FALSE(equivalentesUsdBs(8000, 0, t).has_value());
}

TEST(PrecioDescuento, Validacion)
{
    struct Caso {
        const char *nombre;
        const char16_t *texto;
        double maximo;
        bool ok;
        double precio;
    };
    // The dot is a thousands separator, so "1.500" is 1500. Comma or dot decimals are refused,
    // never rounded. Zero is valid, and negatives, blanks and amounts over the maximum are
    // refused.
    const Caso casos[] = {
        {"coma decimal no se redondea", u"999,5", 1000, false, 0},
        {"mil quinientos con punto", u"1.500", 2000, true, 1500},
        {"medio no se redondea", u"999.5", 1000, false, 0},
        {"una milésima no es gratis", u"0,001", 1000, false, 0},
        {"vacío", u"", 1000, false, 0},
        {"blanco", u"  ", 1000, false, 0},
        {"negativo", u"-1", 1000, false, 0},
        {"sobre el máximo", u"1001", 1000, false, 0},
        {"cero vale", u"0", 1000, true, 0},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const PrecioValidado r = validarPrecioDescuento(QString::fromUtf16(c.texto), c.maximo);
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(r.precio, c.precio);
        }
    }
    // An empty text and an amount over the maximum share the range message. The maximum is written
    // with a dot thousands separator, 12990 becoming $12.990.
    EXPECT_EQ(validarPrecioDescuento("", 12990).error,
              QStringLiteral("El precio con descuento debe estar entre $0 y $12.990."));
    EXPECT_EQ(validarPrecioDescuento("13000", 12990).error,
              QStringLiteral("El precio con descuento debe estar entre $0 y $12.990."));
    EXPECT_EQ(validarPrecioDescuento("x", 12990).error, QStringLiteral("Escribe un número."));
    EXPECT_EQ(validarPrecioDescuento("0,001", 12990).error, QStringLiteral("Escribe el monto sin decimales."));
    // A comma followed by three digits is ambiguous, so the cashier is asked which amount was
    // meant.
    EXPECT_EQ(validarPrecioDescuento("1,500", 12990).error, QStringLiteral("¿1.500 o 1,5? Escribe 1.500 para mil quinientos."));
}

TEST(AlternarMayoreo, PoneYQuita)
{
    const QList<LineaMayoreo> lineas{{"a", 1000, 800}, {"b", 500, 500}, {"c", 300, std::nullopt}};
    const Ofertas previas{{"b", 450}};
    // Line a's wholesale price 800 becomes its offer. Line b, whose wholesale equals its list
    // price, keeps its earlier offer of 450, and c has no wholesale price.
    const Ofertas puesta = alternarMayoreo(lineas, previas);
    EXPECT_EQ(puesta, (Ofertas{{"a", 800}, {"b", 450}}));
    // Toggling again removes only the offers the first toggle set, returning the earlier offers.
    EXPECT_EQ(alternarMayoreo(lineas, puesta), previas);
    // A toggle with no line whose wholesale price differs from its list price leaves the offers as
    // they were.
    EXPECT_EQ(alternarMayoreo({{"b", 500, 500}}, previas), previas);
}

TEST(CarritoGuardado, LecturaYLineasInvalidas)
{
    // No id gives no storage key, and an id is appended to a fixed prefix.
    EXPECT_EQ(claveCarrito(std::nullopt), std::nullopt);
    EXPECT_EQ(claveCarrito(QStringLiteral("n1")), QStringLiteral("murendal-local:carrito:n1"));
    EXPECT_FALSE(leerCarrito(std::nullopt));
    // Broken JSON and an empty cart both read as no saved cart.
    EXPECT_FALSE(leerCarrito(QStringLiteral("{roto")));
    EXPECT_FALSE(leerCarrito(QStringLiteral(R"({"carrito":[]})")));

    // A null offers value reads as no offers, and a missing clienteId as none.
    const auto sinOfertas = leerCarrito(QStringLiteral(R"({"carrito":[{"producto":{"id":"a"},"cantidad":2}],"ofertas":null})"));
    ASSERT_TRUE(sinOfertas);
    EXPECT_TRUE(sinOfertas->ofertas.isEmpty());
    EXPECT_FALSE(sinOfertas->clienteId);

    // Lines that cannot be priced are dropped; a cart left with none is no cart.
    const auto filtrado = leerCarrito(QStringLiteral(
            R"({"carrito":[{"cantidad":1},{"producto":{"id":"b"},"cantidad":"dos"},{"producto":{"id":"c"},"cantidad":1.5}],
                "ofertas":{"c":900},"clienteId":"k1"})"));
    ASSERT_TRUE(filtrado);
    // Only c survives: the first line has no product and b's quantity is text. The fractional
    // quantity 1.5 is kept as is.
    ASSERT_EQ(filtrado->carrito.size(), 1);
    EXPECT_EQ(filtrado->carrito[0].cantidad, 1.5);
    EXPECT_EQ(filtrado->ofertas.value("c"), 900);
    EXPECT_EQ(filtrado->clienteId, QStringLiteral("k1"));
    // A null product drops the only line, so the cart left empty is no cart.
    EXPECT_FALSE(leerCarrito(QStringLiteral(R"({"carrito":[{"producto":null,"cantidad":1}]})")));
}
