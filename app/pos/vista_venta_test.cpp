/*
 * Tests the sale-screen records against a small ice-cream catalogue and carts filled through
 * Carrito. They check three things: which products get cards and what they show, the option rows
 * with stock, ticket units and reference text, and the weight preview totals. Each test builds its
 * own cart state, so no state is shared between tests.
 */
#include "vista_venta.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::pos;

namespace {

// Builds a catalogue row with prices stored as text, as the views read them; entries in extra
// overwrite or add to the defaults.
QJsonObject producto(const QString &id, const QString &nombre, const QString &precio, QJsonObject extra = {})
{
    QJsonObject p{{"id", id}, {"nombre", nombre}, {"precio_venta", precio}, {"precio_ref_usd", QJsonValue::Null},
                  {"codigo_barras", QJsonValue::Null}, {"es_servicio", 0}, {"por_peso", 0}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        p.insert(it.key(), it.value());
    return p;
}

// An ice-cream shop: a popsicle whose options are two flavours (one not downloaded) and a
// plain cup, the flavour products themselves, a cone with a dollar reference, cheese by weight.
CatalogoVenta catalogo()
{
    CatalogoVenta c;
    // Options are stored as compact JSON text under opciones_precio. Index 0 is strawberry, 1 is
    // the cup with a one-dollar reference and 2 is mango.
    const QString opciones = QString::fromUtf8(QJsonDocument(QJsonArray{
            QJsonObject{{"nombre", "Frutilla"}, {"precio", 900}, {"producto_id", "frutilla"}},
            QJsonObject{{"nombre", "Vaso"}, {"precio", 700}, {"ref", 1}},
            QJsonObject{{"nombre", "Mango"}, {"precio", 900}, {"producto_id", "mango"}},
    }).toJson(QJsonDocument::Compact));
    c.fijarProductos({
            producto("cono", "Cono doble", "3000", {{"precio_ref_usd", "2.5"}, {"sabores_requeridos", 2}, {"foto_url", "f.png"}}),
            producto("paleta", "Paleta", "900", {{"opciones_precio", opciones}}),
            producto("frutilla", "Paleta frutilla", "900"),
            producto("mango", "Paleta mango", "900"),
            producto("queso", "Queso gauda", "12990", {{"por_peso", 1}}),
    });
    // Mango gets no stock entry, which is what gives its option a stock of 0 below.
    c.fijarStock({{"cono", 50}, {"frutilla", 4}, {"queso", 2.4}});
    return c;
}

QJsonObject porId(const QJsonArray &filas, const QString &id)
{
    for (const QJsonValue &v : filas)
        if (v.toObject().value("id").toString() == id)
            return v.toObject();
    return {};
}

} // namespace

TEST(Tarjetas, GrillaSinObjetivosConDesdeYCarrito)
{
    const CatalogoVenta cat = catalogo();
    EstadoCarrito estado;
    Carrito carrito(estado, cat, MayoreoAuto::Si);
    carrito.elegirOpcion("paleta", 0); // one strawberry popsicle, counted on the popsicle's card
    ConfigNegocio config;
    // Only the BCV rate is set, so the cone's bolívar figure is its 2.5 dollar reference times 40,
    // that is 100.
    config.tasa_bcv = 40;

    const QJsonArray t = tarjetasVenta(estado, cat, config);
    QStringList ids;
    for (const QJsonValue &v : t)
        ids << v.toObject().value("id").toString();
    EXPECT_EQ(ids, (QStringList{"cono", "paleta", "queso"})); // flavour products are option targets

    const QJsonObject paleta = porId(t, "paleta");
    EXPECT_TRUE(paleta.value("desde").toBool());
    EXPECT_EQ(paleta.value("precio").toDouble(), 700); // the lowest option
    EXPECT_TRUE(paleta.value("refTexto").isNull());
    EXPECT_EQ(paleta.value("enCarrito").toDouble(), 0); // the line is the flavour's, not the popsicle's

    const QJsonObject cono = porId(t, "cono");
    EXPECT_FALSE(cono.value("desde").toBool());
    EXPECT_EQ(cono.value("precio").toDouble(), 3000);
    EXPECT_EQ(cono.value("sabores").toDouble(), 2);
    EXPECT_EQ(cono.value("fotoUrl").toString(), "f.png");
    EXPECT_EQ(cono.value("refTexto").toString(), formatoDinero(2.5, "USD") + " · " + formatoDinero(100, "VES"));

    // Adding the cone and then one more leaves a single line of 2 that is also the active line,
    // reported as activa.
    carrito.agregarPorId("cono");
    carrito.sumarCantidad("cono", 1);
    const QJsonObject conLinea = porId(tarjetasVenta(estado, cat, config), "cono");
    EXPECT_EQ(conLinea.value("enCarrito").toDouble(), 2);
    EXPECT_TRUE(conLinea.value("activa").toBool());
    EXPECT_FALSE(porId(tarjetasVenta(estado, cat, {}), "queso").value("activa").toBool());
    // With an empty config the cheese has no dollar reference to show, so refTexto is null.
    EXPECT_TRUE(porId(tarjetasVenta(estado, cat, {}), "queso").value("refTexto").isNull()); // no reference, no line
}

TEST(Opciones, StockEnTicketReferenciaYGrupo)
{
    const CatalogoVenta cat = catalogo();
    EstadoCarrito estado;
    Carrito carrito(estado, cat, MayoreoAuto::Si);
    carrito.elegirOpcion("paleta", 0);
    carrito.elegirOpcion("paleta", 0);
    // The two strawberry picks give 2 units on the strawberry line. The cup names no product, so
    // it goes to a free line that neither enTicket nor unidadesGrupo counts.
    carrito.elegirOpcion("paleta", 1); // a cup: a free line, outside the group's count
    ConfigNegocio config;
    config.tasa_bcv = 40;

    const auto o = opcionesVenta("paleta", estado, cat, config);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->value("conProductos").toBool());
    EXPECT_EQ(o->value("unidadesGrupo").toDouble(), 2);
    const QJsonArray filas = o->value("opciones").toArray();
    ASSERT_EQ(filas.size(), 3);
    const QJsonObject frutilla = filas[0].toObject();
    EXPECT_EQ(frutilla.value("stock").toDouble(), 4);
    EXPECT_EQ(frutilla.value("enTicket").toDouble(), 2);
    // Strawberry has no ref and the config is not anchored, so its dollar value is 0 and the field
    // is absent.
    EXPECT_FALSE(frutilla.contains("refTexto"));
    const QJsonObject vaso = filas[1].toObject();
    EXPECT_FALSE(vaso.value("objetivo").toBool());
    EXPECT_EQ(vaso.value("refTexto").toString(), formatoDinero(40, "VES") + " · " + formatoDinero(1, "USD"));
    const QJsonObject mango = filas[2].toObject(); // not downloaded: no stock
    EXPECT_EQ(mango.value("stock").toDouble(), 0);
    EXPECT_EQ(mango.value("indice").toInt(), 2);

    EXPECT_FALSE(opcionesVenta("nada", estado, cat, config));
    // The cone has no options at all, so no option names a product.
    EXPECT_FALSE(opcionesVenta("cono", estado, cat, config)->value("conProductos").toBool());
}

TEST(Peso, TotalAlEnteroDelTextoQueSeLee)
{
    const CatalogoVenta cat = catalogo();
    struct Caso {
        const char *texto;
        double total; // -1: no total shown
    } casos[] = {{"0,750", 9743}, {"0.333", 4326}, {"1", 12990}, {"", -1}, {"abc", -1}, {"-1", -1}, {"200000", -1}};
    for (const Caso &c : casos) {
        const auto v = vistaPeso("queso", c.texto, cat);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->value("stock").toDouble(), 2.4);
        EXPECT_EQ(v->value("precio").toDouble(), 12990);
        if (c.total < 0)
            EXPECT_TRUE(v->value("total").isNull()) << c.texto;
        else
            EXPECT_EQ(v->value("total").toDouble(), c.total) << c.texto;
    }
    EXPECT_FALSE(vistaPeso("nada", "1", cat));
}
