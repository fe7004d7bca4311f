/*
 * Tests the sale cart from intent to priced record without a window. Each case builds a fresh
 * Caja: a small catalogue, an empty EstadoCarrito and a Carrito bound to both. It sends intents
 * (scans, quantities, weights, free amounts, options, discounts, customers) and checks the
 * returned Respuesta together with the state those intents left behind. Pricing is checked through
 * registroCarrito with a ConfigNegocio built per test, and the saved form through a round trip of
 * guardadoCarrito and leerGuardado.
 */
#include "carrito_venta.h"

#include "rules/numeros.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::pos;

namespace {

// Builds a catalogue row with every field the cart reads: prices as text, flags as 0 and the
// optional fields null. Keys in `extra` overwrite these defaults, because QJsonObject::insert
// replaces an existing key.
QJsonObject producto(const QString &id, const QString &nombre, const QString &precio, QJsonObject extra = {})
{
    QJsonObject p{{"id", id},           {"nombre", nombre},       {"precio_venta", precio}, {"precio_ref_usd", QJsonValue::Null},
                  {"codigo_barras", QJsonValue::Null}, {"codigo_caja", QJsonValue::Null}, {"es_servicio", 0},
                  {"por_peso", 0},      {"precio_mayoreo", QJsonValue::Null}, {"opciones_precio", QJsonValue::Null}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        p.insert(it.key(), it.value());
    return p;
}

// A small shop: an analgesic with a zero-padded barcode, cheese by weight, an ice cream
// with a flavour option and a plain one, a service, a drink with a wholesale price and a
// Code-39 label, and a product nobody has received yet.
CatalogoVenta catalogo()
{
    // Option 0 links to "choco", option 1 names no product but carries a dollar reference, and
    // option 2 links to "no-bajado", which is not in the catalogue. OpcionesVinculadasYLibres
    // relies on each of the three cases.
    CatalogoVenta c;
    // The options are stored as compact JSON text, the same way the opciones_precio field of a
    // catalogue row carries them.
    const QString opciones = QString::fromUtf8(QJsonDocument(QJsonArray{
            QJsonObject{{"nombre", "Chocolate"}, {"precio", 2500}, {"producto_id", "choco"}},
            QJsonObject{{"nombre", "Copa grande"}, {"precio", 3500}, {"ref", 1.2}},
            QJsonObject{{"nombre", "Pistacho"}, {"precio", 2700}, {"producto_id", "no-bajado"}},
    }).toJson(QJsonDocument::Compact));
    c.fijarProductos({
            producto("beb", "Bebida 1,5 L", "1000", {{"precio_mayoreo", "800"}, {"codigo_barras", "ab-12"}}),
            producto("corte", "Corte de pelo", "8000", {{"es_servicio", 1}}),
            producto("helado", "Helado", "2500", {{"opciones_precio", opciones}}),
            producto("choco", "Helado chocolate", "2500"),
            producto("ibu", "Ibuprofeno 400 mg", "2990", {{"codigo_barras", "0007801234"}}),
            producto("queso", "Queso gauda", "12990", {{"por_peso", 1}}),
            producto("vacio", "Yogur", "500"),
    });
    // "corte" and "vacio" get no stock entry: the service is never refused, while the yogurt is
    // refused as having no stock. The cheese's 2.4 is kilograms.
    c.fijarStock({{"beb", 30}, {"helado", 10}, {"choco", 5}, {"ibu", 3}, {"queso", 2.4}});
    // The RUT is stored with dots, a dash and a lowercase k; Cliente and Guardado find it from
    // "12345678K" and "12345678-K".
    c.fijarClientes({QJsonObject{{"id", "c1"}, {"nombre", "Ana"}, {"rut", "12.345.678-k"}, {"puntos", 40}}});
    return c;
}

// The members are initialised in declaration order, so the catalogue and the state exist before
// the Carrito binds references to them. A Caja is never copied, since a copied Carrito would keep
// pointing at the original's members.
struct Caja {
    CatalogoVenta cat = catalogo();
    EstadoCarrito estado;
    Carrito carrito{estado, cat, MayoreoAuto::No};
    // Looks a line up by its product id and returns 0 when there is none, so 0 means the line was
    // removed or never added.
    double cantidad(const QString &id) const
    {
        for (const LineaCarrito &l : estado.lineas)
            if (l.producto.value("id").toString() == id)
                return l.cantidad;
        return 0;
    }
};

} // namespace

// Each row either adds one unit to a line, leaves a message, opens a dialog, or does nothing.
TEST(Escaneo, CodigosYTexto)
{
    struct Caso {
        const char *texto;
        const char *agrega;  // the line that gets one more, or "" when none
        const char *mensaje; // the message line, or ""
        const char *abre;
    } casos[] = {
            {"7801234", "ibu", "", ""},           // leading zeros of the stored code
            {"0007801234", "ibu", "", ""},
            {" AB-12 ", "beb", "", ""},            // case and a dash of a Code-39 label
            {"400", "", "No se encontró el código 400", ""}, // digits never fall back to a name
            {"ibupro", "ibu", "", ""},             // letters do: the first name hit
            {"zzz", "", "No se encontró el código zzz", ""},
            {"queso", "", "", "peso"},             // weighed: asks the weight
            {"helado", "", "", "opciones"},        // price options: the picker
            {"", "", "", ""},                       // empty field, empty cart: nothing
    };
    // A fresh Caja per row keeps the cart empty before every scan. That is why the empty row does
    // nothing here, unlike in EnterVacioConLineasAbreElCobro.
    for (const Caso &c : casos) {
        Caja caja;
        const Respuesta r = caja.carrito.escanearCodigo(QString::fromUtf8(c.texto));
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(r.mensaje.toStdString(), c.mensaje);
        EXPECT_EQ(r.abrir.toStdString(), c.abre);
        // Rows that only open a dialog add no line: the line appears once confirmarPeso or
        // elegirOpcion answers the dialog.
        if (*c.agrega) {
            EXPECT_TRUE(r.cambio);
            EXPECT_TRUE(r.listo); // the code field empties
            EXPECT_EQ(caja.cantidad(c.agrega), 1);
        } else {
            EXPECT_FALSE(r.cambio);
            EXPECT_TRUE(caja.estado.lineas.isEmpty());
        }
    }
}

// Text of only spaces counts as empty. With a line already in the cart it opens checkout instead
// of doing nothing.
TEST(Escaneo, EnterVacioConLineasAbreElCobro)
{
    Caja caja;
    caja.carrito.escanearCodigo("7801234");
    EXPECT_EQ(caja.carrito.escanearCodigo("  ").abrir, "cobro");
}

// The line id equals the product id here, which is why sumarCantidad is given "ibu".
TEST(Lineas, DosEscaneosUnaLineaYElStockManda)
{
    Caja caja;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(caja.carrito.escanearCodigo("7801234").cambio);
    EXPECT_EQ(caja.estado.lineas.size(), 1);
    EXPECT_EQ(caja.cantidad("ibu"), 3);
    // A fourth unit would exceed the stock of 3, so it is refused with the stock message and the
    // quantity stays at 3.
    const Respuesta cuarta = caja.carrito.sumarCantidad("ibu", +1);
    EXPECT_EQ(cuarta.mensaje, QStringLiteral("Solo hay 3 unidad(es) de \"Ibuprofeno 400 mg\"."));
    EXPECT_EQ(caja.cantidad("ibu"), 3);
    EXPECT_EQ(caja.carrito.agregarPorId("vacio").mensaje, QStringLiteral("\"Yogur\" no tiene stock."));
    // A service is never refused for stock.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(caja.carrito.agregarPorId("corte").cambio);
    EXPECT_EQ(caja.cantidad("corte"), 4);
}

// Each row starts from 5 units of "beb" (30 in stock). Refused text leaves those 5 units and keeps
// the dialog open. "1e9" and "1e30" are unreadable, while "99999999" reads as a number but exceeds
// kCantidadMaxima.
TEST(Lineas, MenosYCantidadEscrita)
{
    const char *ilegible = "Escribe un número.";
    struct Caso {
        const char *texto;
        double queda; // the line's quantity after, 0 = removed
        bool listo;
        const char *mensaje; // what the dialog says
    } casos[] = {
            {"2.7", 2, true, ""},
            {"2,5", 2, true, ""}, // rounded down to whole units
            {"0", 0, true, ""},
            {"-1", 5, false, "No puede ser negativo."},
            {"", 5, false, ""},
            {"abc", 5, false, ilegible},
            {"1e9", 5, false, ilegible},
            {"1e30", 5, false, ilegible},
            {"NaN", 5, false, ilegible},
            {"12abc", 5, false, ilegible},
            {"1,234.56", 5, false, ilegible},
            {"4,000", 5, false, "¿4.000 o 4? Escribe 4.000 para cuatro mil."},
            {"99999999", 5, false, "Cantidad demasiado grande."},
    };
    // A fresh Caja per row, so each row starts again from exactly 5 units.
    for (const Caso &c : casos) {
        Caja caja;
        for (int i = 0; i < 5; ++i)
            caja.carrito.agregarPorId("beb");
        const Respuesta r = caja.carrito.fijarCantidad("beb", QString::fromUtf8(c.texto));
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(caja.cantidad("beb"), c.queda);
        EXPECT_EQ(r.listo, c.listo);
        EXPECT_EQ(r.mensaje, QString::fromUtf8(c.mensaje));
    }
    // One unit minus one removes the line instead of leaving a line of 0.
    Caja caja;
    caja.carrito.agregarPorId("beb");
    caja.carrito.sumarCantidad("beb", -1);
    EXPECT_TRUE(caja.estado.lineas.isEmpty());
}

TEST(Lineas, PesoReemplazaYValida)
{
    Caja caja;
    // An empty message means the weight was accepted; 0,750 with a decimal comma reads as 0.75 kg.
    EXPECT_FALSE(caja.carrito.confirmarPeso("queso", "0,750").mensaje.size());
    EXPECT_DOUBLE_EQ(caja.cantidad("queso"), 0.75);
    // A second weight for the same product sets the quantity to 1.2 instead of adding it to 0.75.
    caja.carrito.confirmarPeso("queso", "1,2");
    EXPECT_DOUBLE_EQ(caja.cantidad("queso"), 1.2); // replaces, never adds
    // Zero, empty, unreadable and negative weights all get the same message.
    for (const char *malo : {"0", "abc", "", "-1"})
        EXPECT_EQ(caja.carrito.confirmarPeso("queso", malo).mensaje, QStringLiteral("Ingresa un peso válido en kg (ej. 0,750)."));
    // 2.4 kg in stock: 2.5 is refused in kilograms, not rounded to whole units.
    EXPECT_EQ(caja.carrito.confirmarPeso("queso", "2,5").mensaje, QStringLiteral("Solo hay 2.4 kg de \"Queso gauda\"."));
    // The refused 2.5 kg left the earlier 1.2 kg in place.
    EXPECT_DOUBLE_EQ(caja.cantidad("queso"), 1.2);
}

// The weight entry named with a product sold by the unit takes whole units only.
TEST(Lineas, PesoDeUnProductoPorUnidad)
{
    // A fraction is refused whether it is written with a comma or a dot, and nothing is added.
    Caja caja;
    for (const char *fraccion : {"1,5", "0,001", "0.5"})
        EXPECT_EQ(caja.carrito.confirmarPeso("beb", fraccion).mensaje,
                  QStringLiteral("Se vende por unidad, sin decimales."));
    EXPECT_TRUE(caja.estado.lineas.isEmpty());
    // A whole number closes the dialog and sets 2 units.
    EXPECT_TRUE(caja.carrito.confirmarPeso("beb", "2").listo);
    EXPECT_EQ(caja.cantidad("beb"), 2);
}

TEST(Lineas, MontoLibre)
{
    Caja caja;
    // Half a peso is refused, not rounded into the line.
    EXPECT_EQ(caja.carrito.agregarMontoLibre("", "1499.6").mensaje, QStringLiteral("Escribe el monto sin decimales."));
    EXPECT_TRUE(caja.estado.lineas.isEmpty());
    // An empty description becomes "Varios". The line is marked libre and gets an id starting with
    // "libre-".
    EXPECT_TRUE(caja.carrito.agregarMontoLibre("", "1500").listo);
    ASSERT_EQ(caja.estado.lineas.size(), 1);
    const QJsonObject p = caja.estado.lineas[0].producto;
    EXPECT_EQ(p.value("nombre").toString(), "Varios");
    EXPECT_EQ(p.value("precio_venta").toString(), "1500");
    EXPECT_TRUE(p.value("libre").toBool());
    EXPECT_TRUE(p.value("id").toString().startsWith("libre-"));
    for (const char *malo : {"0", ""})
        EXPECT_EQ(caja.carrito.agregarMontoLibre("x", malo).mensaje, QStringLiteral("Escribe un precio válido para el monto libre."));
    for (const char *ilegible : {"abc", "1e12"})
        EXPECT_EQ(caja.carrito.agregarMontoLibre("x", ilegible).mensaje, QStringLiteral("Escribe un número."));
    // Dotted thousands parse here, but the amount is refused as too large.
    EXPECT_EQ(caja.carrito.agregarMontoLibre("x", "999.999.999.999").mensaje, QStringLiteral("Monto demasiado grande."));
    EXPECT_EQ(caja.carrito.agregarMontoLibre("x", "0,001").mensaje, QStringLiteral("Escribe el monto sin decimales."));
    EXPECT_EQ(caja.carrito.agregarMontoLibre("x", "-5").mensaje, QStringLiteral("No puede ser negativo."));
    // A comma followed by exactly three digits is ambiguous, so the cashier is asked which one was
    // meant.
    EXPECT_EQ(caja.carrito.agregarMontoLibre("x", "2,500").mensaje,
              QStringLiteral("¿2.500 o 2,5? Escribe 2.500 para dos mil quinientos."));
    // None of the refused amounts added a line.
    EXPECT_EQ(caja.estado.lineas.size(), 1);
    // "2.500" is two thousand five hundred pesos.
    EXPECT_TRUE(caja.carrito.agregarMontoLibre("", "2.500").listo);
    // The dots read as thousands separators, and the price is stored as the text "2500".
    EXPECT_EQ(caja.estado.lineas[1].producto.value("precio_venta").toString(), "2500");
}

TEST(Lineas, OpcionesVinculadasYLibres)
{
    Caja caja;
    // A flavour that is its own product: added with its own stock check; the picker stays open.
    Respuesta r = caja.carrito.elegirOpcion("helado", 0);
    EXPECT_TRUE(r.cambio);
    EXPECT_FALSE(r.listo);
    EXPECT_EQ(caja.cantidad("choco"), 1);
    // An option that names no product: a free line named after both, with the option's reference.
    r = caja.carrito.elegirOpcion("helado", 1);
    EXPECT_TRUE(r.listo);
    ASSERT_EQ(caja.estado.lineas.size(), 2);
    const QJsonObject copa = caja.estado.lineas[1].producto;
    EXPECT_TRUE(copa.value("id").toString().startsWith("helado#"));
    EXPECT_EQ(copa.value("nombre").toString(), QStringLiteral("Helado · Copa grande"));
    EXPECT_EQ(copa.value("precio_venta").toString(), "3500");
    EXPECT_EQ(copa.value("precio_ref_usd").toString(), "1.2");
    EXPECT_TRUE(copa.value("libre").toBool());
    // The unlinked option did not take over the active line: "choco", added just before, is still
    // active.
    EXPECT_EQ(caja.estado.lineaActiva, "choco"); // an unlinked option leaves the active line
    // The option points to a product this device does not hold, so the cart adds nothing and shows
    // the message for 4000 ms instead of the default 2500.
    r = caja.carrito.elegirOpcion("helado", 2);
    EXPECT_EQ(r.mensaje, QStringLiteral("El sabor \"Pistacho\" aún no bajó a este equipo: toca Sincronizar ahora."));
    EXPECT_EQ(r.mensajeMs, 4000);
}

TEST(Precios, DescuentoManualYMayoreo)
{
    // The default message gives the allowed range, 0 up to the line's list price of 1000. The
    // empty row gets this message too.
    struct Caso {
        const char *texto;
        bool ok;
        double precio;
        const char *mensaje = "El precio con descuento debe estar entre $0 y $1.000.";
    } casos[] = {{"1000", true, 1000}, {"1001", false, 0}, {"0", true, 0}, {"", false, 0}, {"1.000", true, 1000},
                 // A fraction of a peso, an unreadable text or a slipped key say so; none is rounded.
                 {"1,5", false, 0, "Escribe el monto sin decimales."},
                 {"499.5", false, 0, "Escribe el monto sin decimales."},
                 {"0,001", false, 0, "Escribe el monto sin decimales."},
                 {"abc", false, 0, "Escribe un número."},
                 {"999.999.999.999", false, 0, "Monto demasiado grande."},
                 {"1,000", false, 0, "¿1.000 o 1? Escribe 1.000 para mil."}};
    // Each row applies a manual price to one unit of "beb" in a fresh Caja.
    for (const Caso &c : casos) {
        Caja caja;
        caja.carrito.agregarPorId("beb");
        const Respuesta r = caja.carrito.aplicarDescuento("beb", QString::fromUtf8(c.texto));
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(r.listo, c.ok);
        // The default of -1 tells "no manual price" apart from an accepted price of 0.
        if (c.ok)
            EXPECT_EQ(caja.estado.ofertas.value("beb", -1), c.precio);
        else
            EXPECT_EQ(r.mensaje, QString::fromUtf8(c.mensaje));
    }

    Caja caja;
    caja.carrito.agregarPorId("beb");
    caja.carrito.agregarPorId("ibu");
    // The wholesale toggle writes 800, the wholesale price, as a manual price for "beb" only,
    // since "ibu" has no wholesale price.
    EXPECT_TRUE(caja.carrito.alternarMayoreo().cambio);
    EXPECT_EQ(caja.estado.ofertas.value("beb"), 800);
    EXPECT_FALSE(caja.estado.ofertas.contains("ibu"));
    // The second toggle clears every manual price.
    caja.carrito.alternarMayoreo();
    EXPECT_TRUE(caja.estado.ofertas.isEmpty()); // twice: list prices again
    // Removing a discounted line drops its price: added again, it starts at the list price.
    caja.carrito.aplicarDescuento("beb", "500");
    caja.carrito.quitarLinea("beb");
    caja.carrito.agregarPorId("beb");
    EXPECT_FALSE(caja.estado.ofertas.contains("beb"));
}

TEST(Precios, MayoreoAutomaticoNoEscuchaF4)
{
    CatalogoVenta cat = catalogo();
    EstadoCarrito estado;
    // The Carrito is built with automatic wholesale on, so the F4 toggle reports no change.
    Carrito carrito(estado, cat, MayoreoAuto::Si);
    for (int i = 0; i < 10; ++i)
        carrito.agregarPorId("beb");
    EXPECT_FALSE(carrito.alternarMayoreo().cambio);
    ConfigNegocio config;
    config.rubro = QStringLiteral("heladeria");
    config.moneda = QStringLiteral("CLP");
    // Whether wholesale is applied comes from the config's business type through funcionesVenta,
    // not from the Carrito's flag.
    const QJsonObject r = registroCarrito(estado, cat, config);
    ASSERT_TRUE(r.value("funciones").toObject().value("mayoreoAuto").toBool());
    const QJsonObject l = r.value("lineas").toArray()[0].toObject();
    EXPECT_TRUE(l.value("mayoreo").toBool());
    // 10 × 800 = 8000. Because the wholesale price is counted in the subtotal, it is not shown as
    // a discount.
    EXPECT_EQ(l.value("total").toDouble(), 8000);
    EXPECT_EQ(r.value("descuento").toDouble(), 0); // wholesale counts in the subtotal
    // For this business type automatic wholesale is off, so the same 10 units price at the list
    // price: 10 × 1000 = 10000.
    config.rubro = QStringLiteral("farmacia");
    EXPECT_EQ(registroCarrito(estado, cat, config).value("total").toDouble(), 10000);
}

TEST(Registro, TotalesEnUnidadesEnterasEIva)
{
    Caja caja;
    // 0.333 kg × 12990 = 4325.67, which the line total rounds to 4326.
    caja.carrito.confirmarPeso("queso", "0,333"); // 0.333 kg × 12,990 = 4,325.67
    caja.carrito.agregarPorId("beb");
    caja.carrito.aplicarDescuento("beb", "900");
    ConfigNegocio config;
    config.moneda = QStringLiteral("CLP");
    config.pais = QStringLiteral("chile");
    const QJsonObject r = registroCarrito(caja.estado, caja.cat, config);
    const QJsonArray lineas = r.value("lineas").toArray();
    EXPECT_EQ(lineas[0].toObject().value("total").toDouble(), 4326);
    EXPECT_EQ(lineas[1].toObject().value("total").toDouble(), 900);
    EXPECT_TRUE(lineas[1].toObject().value("manual").toBool());
    // The total is 4326 + 900 = 5226. The subtotal at list prices is 4326 + 1000 = 5326, and the
    // difference of 100 is shown as the discount.
    EXPECT_EQ(r.value("total").toDouble(), 5226);
    EXPECT_EQ(r.value("subtotal").toDouble(), 5326);
    EXPECT_EQ(r.value("descuento").toDouble(), 100);
    EXPECT_EQ(r.value("iva").toDouble(), 834); // 5226 − 5226 / 1.19
    EXPECT_EQ(r.value("ivaTexto").toString(), "IVA incluido (19%)");
    EXPECT_EQ(r.value("puntosGanados").toDouble(), 5);
    // The screen tells the wholesale threshold the pricing applies.
    EXPECT_EQ(r.value("mayoreoDesde").toDouble(), kMayoreoDesde);

    // The same cart with this country shows no IVA: the amount is 0 and the IVA row text is null.
    config.pais = QStringLiteral("venezuela");
    const QJsonObject enVenezuela = registroCarrito(caja.estado, caja.cat, config);
    EXPECT_EQ(enVenezuela.value("iva").toDouble(), 0);
    EXPECT_TRUE(enVenezuela.value("ivaTexto").isNull()); // no IVA row
}

TEST(Registro, ReferenciasCompletasEIncompletas)
{
    CatalogoVenta cat;
    cat.fijarProductos({producto("a", "A", "4000", {{"precio_ref_usd", "1"}}), producto("b", "B", "2000")});
    cat.fijarStock({{"a", 9}, {"b", 9}});
    EstadoCarrito estado;
    Carrito carrito(estado, cat, MayoreoAuto::No);
    carrito.agregarPorId("a");
    ConfigNegocio config;
    config.moneda = QStringLiteral("COP");
    // Product "a" is 4000 with a reference of 1 dollar, and at a rate of 40 one dollar is Bs
    // 40,00.
    config.tasa_bcv = 40;
    QJsonObject r = registroCarrito(estado, cat, config);
    EXPECT_TRUE(r.value("referenciaCompleta").toBool());
    EXPECT_EQ(r.value("refTexto").toString(), QStringLiteral("$1.00 · Bs 40,00"));
    // Once any line lacks a dollar reference, the reference is incomplete and no equivalents text
    // is produced.
    carrito.agregarPorId("b"); // no dollar reference: no cart-implied rate
    r = registroCarrito(estado, cat, config);
    EXPECT_FALSE(r.value("referenciaCompleta").toBool());
    EXPECT_TRUE(r.value("refTexto").isNull());
}

TEST(Cliente, PorRutYQuitar)
{
    Caja caja;
    // A match ignores the stored dots, dash and letter case, and closes the field.
    EXPECT_TRUE(caja.carrito.buscarClientePorRut("12345678K").listo);
    EXPECT_EQ(caja.estado.clienteId, "c1");
    // A RUT with no customer keeps the field open and shows the message for 3500 ms.
    const Respuesta r = caja.carrito.buscarClientePorRut("1-9");
    EXPECT_EQ(r.mensaje, QStringLiteral("No hay un cliente con ese RUT. Elígelo en la lista o créalo en Clientes."));
    EXPECT_EQ(r.mensajeMs, 3500);
    EXPECT_FALSE(caja.carrito.buscarClientePorRut("  ").cambio);
    // Passing nullopt clears the customer.
    caja.carrito.elegirCliente(std::nullopt);
    EXPECT_FALSE(caja.estado.clienteId);
}

TEST(Guardado, IdaYVueltaYLineasRotas)
{
    Caja caja;
    caja.carrito.agregarPorId("beb");
    caja.carrito.confirmarPeso("queso", "0,5");
    caja.carrito.aplicarDescuento("beb", "700");
    caja.carrito.buscarClientePorRut("12345678-K");
    QJsonObject guardado = guardadoCarrito(caja.estado);
    // Lines, manual prices, customer and active line all survive the round trip. The active line
    // is still "queso", the last line added, because the later price and customer intents did not
    // move it.
    const EstadoCarrito vuelta = leerGuardado(guardado);
    EXPECT_EQ(vuelta.lineas.size(), 2);
    EXPECT_EQ(vuelta.ofertas.value("beb"), 700);
    EXPECT_EQ(vuelta.clienteId, "c1");
    EXPECT_EQ(vuelta.lineaActiva, "queso");

    // A saved line whose quantity is not a number is dropped on reading, and the two readable
    // lines remain.
    QJsonArray lineas = guardado.value("carrito").toArray();
    lineas.append(QJsonObject{{"cantidad", "dos"}});
    guardado.insert("carrito", lineas);
    EXPECT_EQ(leerGuardado(guardado).lineas.size(), 2);
}
