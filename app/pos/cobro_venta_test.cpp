/*
 * Checks the charge functions with no window and no disk. A table of one-currency forms against a
 * 12,990-peso Chilean total pins each form's payment rows or refusal sentence, its change and the
 * drawer, and the dialog's cash view is checked field by field. Mode mismatches, the queued
 * payload and ticket built from a hand-made priced cart, a multi-currency minimarket payment, and
 * the customer display follow. Small helpers build a Chilean context, a one-currency form, a
 * compact text of the payment rows and a priced line.
 */
#include "cobro_venta.h"
#include "carrito_venta.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::pos;

namespace {

// A one-currency Chilean context: CLP and no rates, so only the "simple" mode is accepted; the
// name is the one the display test expects.
ContextoCobro chile(double total)
{
    ContextoCobro c;
    c.total = total;
    c.config.moneda = QStringLiteral("CLP");
    c.config.pais = QStringLiteral("chile");
    c.config.nombre = QStringLiteral("Almacén Rosa");
    return c;
}

// Every field is present, with an empty string when not given.
QJsonObject simple(const QString &metodo, const QString &recibido = {}, const QString &mixto = {},
                   const QString &voucher = {})
{
    return {{"modo", "simple"}, {"metodo", metodo}, {"recibido", recibido}, {"efectivoMixto", mixto}, {"voucher", voucher}};
}

// Renders rows as "metodo monto [voucher]" joined by " + ", e.g. "efectivo 5000 + tarjeta 7990
// [88]"; a double monto prints without decimals.
QString filas(const QList<PagoVenta> &f)
{
    QStringList s;
    for (const PagoVenta &p : f)
        s << QString("%1 %2%3").arg(p.metodo).arg(p.monto).arg(p.voucher ? " [" + *p.voucher + "]" : QString());
    return s.join(" + ");
}

} // namespace

// The one-currency checkout: what each form pays, or the sentence that refuses it.
TEST(CobroSimple, CadaFormaPagaLoQueDiceORechaza)
{
    struct Caso {
        QJsonObject formulario;
        QString filas;      // empty when refused
        QString error;
        double cambio;      // NaN when the sale carries none
        bool cajon;
    };
    // NaN marks "no change carried", since 0 is a real change for an exact cash payment.
    const double nada = std::nan("");
    const Caso casos[] = {
        {simple("efectivo"), "", "Ingresa el efectivo recibido, o toca «Exacto» si paga justo.", nada, false},
        {simple("efectivo", "abc"), "", "Ingresa el efectivo recibido, o toca «Exacto» si paga justo.", nada, false},
        {simple("efectivo", "12990"), "efectivo 12990", "", 0, true},
        {simple("efectivo", "20000"), "efectivo 12990", "", 7010, true},
        {simple("efectivo", "12000"), "", "El efectivo recibido es menor al total.", nada, false},
        {simple("tarjeta"), "", "Anota el N° de voucher/autorización que imprimió el terminal.", nada, false},
        {simple("tarjeta", "", "", " 004512 "), "tarjeta 12990 [004512]", "", nada, false},
        {simple("transferencia"), "transferencia 12990", "", nada, false},
        {simple("transferencia", "", "", "77"), "transferencia 12990 [77]", "", nada, false},
        {simple("mixto", "", "15000"), "efectivo 12990", "", nada, true},
        {simple("mixto", "", "0", "88"), "tarjeta 12990 [88]", "", nada, false},
        {simple("mixto", "", "5000"), "", "Anota el N° de voucher/autorización que imprimió el terminal.", nada, false},
        {simple("mixto", "", "5000", "88"), "efectivo 5000 + tarjeta 7990 [88]", "", nada, true},
        // No row and no change holds a fraction of a peso: the cash is refused as the cash
        // dialogs refuse it, never split into half a peso on the card.
        {simple("mixto", "", "2,50", "88"), "", "Escribe el monto sin decimales.", nada, false},
        {simple("efectivo", "13499.6"), "", "Escribe el monto sin decimales.", nada, false},
        {simple("efectivo", "0,001"), "", "Escribe el monto sin decimales.", nada, false},
    };
    for (const Caso &k : casos) {
        // Every case is charged against the same 12990 total, so the expected rows and change are
        // figured from it.
        const auto r = pagoDeFormulario(k.formulario, chile(12990));
        // The form's compact JSON labels each failure so the failing case is visible.
        const std::string nombre = QJsonDocument(k.formulario).toJson(QJsonDocument::Compact).toStdString();
        if (!k.error.isEmpty()) {
            ASSERT_FALSE(r) << nombre;
            EXPECT_EQ(r.error(), k.error) << nombre;
            // The dialog shows the same sentence while it stays disabled.
            EXPECT_EQ(evaluarCobro(k.formulario, chile(12990)).valor().value("error").toString(), k.error) << nombre;
            continue;
        }
        // On failure the refusal sentence is added to the message.
        ASSERT_TRUE(r) << nombre << " " << r.error().toStdString();
        EXPECT_EQ(filas(r.valor().filas), k.filas) << nombre;
        EXPECT_EQ(r.valor().abreCajon, k.cajon) << nombre;
        // value_or(-1) makes a missing change fail against an expected 0 instead of passing.
        if (std::isnan(k.cambio))
            EXPECT_FALSE(r.valor().cambio) << nombre;
        else
            EXPECT_EQ(r.valor().cambio.value_or(-1), k.cambio) << nombre;
    }
}

TEST(CobroSimple, LaVistaDelEfectivoDiceCambioOFaltaYSugiere)
{
    // Nothing typed against 12990: no amounts, the suggested bills 15000, 20000 and 50000, and the
    // dialog not ready.
    const QJsonObject vacio = evaluarCobroSimple(simple("efectivo"), chile(12990));
    EXPECT_TRUE(vacio.value("recibido").isNull());
    EXPECT_TRUE(vacio.value("cambio").isNull());
    EXPECT_TRUE(vacio.value("falta").isNull());
    EXPECT_EQ(vacio.value("sugeridos").toArray(), (QJsonArray{15000, 20000, 50000}));
    EXPECT_EQ(vacio.value("campoMonto").toString(), "recibido");
    EXPECT_FALSE(vacio.value("listo").toBool());

    // 10000 against 12990 is 2990 short and no change.
    const QJsonObject corto = evaluarCobroSimple(simple("efectivo", "10000"), chile(12990));
    EXPECT_EQ(corto.value("falta").toDouble(), 2990);
    EXPECT_TRUE(corto.value("cambio").isNull());

    const QJsonObject justo = evaluarCobroSimple(simple("efectivo", "12990"), chile(12990));
    EXPECT_EQ(justo.value("cambio").toDouble(), 0);
    EXPECT_TRUE(justo.value("listo").toBool());

    // Half a peso typed is no amount yet: no change nor card part with a fraction is shown.
    const QJsonObject fraccion = evaluarCobroSimple(simple("efectivo", "13499.6"), chile(12990));
    // Although 13499.6 exceeds the total, it is not read as an amount, so no change appears.
    EXPECT_TRUE(fraccion.value("cambio").isNull());
    EXPECT_EQ(fraccion.value("error").toString(), "Escribe el monto sin decimales.");
    // Unreadable mixed cash counts as none: the whole 12990 is the card part and the cash part is
    // 0.
    const QJsonObject mixtoFraccion = evaluarCobroSimple(simple("mixto", "", "2,50"), chile(12990));
    EXPECT_EQ(mixtoFraccion.value("conTarjeta").toDouble(), 12990);
    EXPECT_EQ(mixtoFraccion.value("enEfectivo").toDouble(), 0);

    const QJsonObject mixto = evaluarCobroSimple(simple("mixto", "", "5000"), chile(12990));
    EXPECT_EQ(mixto.value("enEfectivo").toDouble(), 5000);
    EXPECT_EQ(mixto.value("conTarjeta").toDouble(), 7990);
    EXPECT_EQ(mixto.value("referencia").toString(), "voucher");
    // 20000 in cash covers the total, the card part is 0, so no reference is asked.
    EXPECT_EQ(evaluarCobroSimple(simple("mixto", "", "20000"), chile(12990)).value("referencia"), QJsonValue());
    EXPECT_EQ(evaluarCobroSimple(simple("transferencia"), chile(12990)).value("referencia").toString(), "transferencia");
    EXPECT_TRUE(evaluarCobroSimple(simple("tarjeta"), chile(12990)).value("campoMonto").isNull());
}

TEST(CobroSimple, UnModoDesconocidoOAjenoSeDiceEnCastellano)
{
    // A Venezuelan business keeping COP is multi-currency, so a one-currency form is refused
    // before any amount is read.
    ContextoCobro venezuela = chile(100);
    venezuela.config.pais = "venezuela";
    venezuela.config.moneda = "COP";
    EXPECT_EQ(pagoDeFormulario(simple("efectivo", "100"), venezuela).error(),
              "Este negocio cobra en varias monedas; cierra y vuelve a cobrar.");
    // A multi form with no other fields is refused in Chile on its mode alone.
    EXPECT_EQ(pagoDeFormulario({{"modo", "multi"}}, chile(100)).error(),
              "Este negocio cobra en una sola moneda; cierra y vuelve a cobrar.");
    EXPECT_EQ(evaluarCobro({{"modo", "otro"}}, chile(100)).error(), "Ese cobro no se reconoce; cierra y vuelve a cobrar.");
}

// A line without productoId becomes a free line with id "libre-1"; list and unit price are equal,
// and the total is quantity times price.
static LineaPreciada preciada(const std::optional<QString> &productoId, const QString &nombre, double cantidad, double precio,
                              const QStringList &sabores = {})
{
    LineaPreciada l;
    l.id = productoId.value_or(QStringLiteral("libre-1"));
    l.productoId = productoId;
    l.libre = !productoId;
    l.nombre = nombre;
    l.cantidad = cantidad;
    l.precioLista = l.precioUnitario = precio;
    l.total = cantidad * precio;
    l.sabores = sabores;
    return l;
}

// The payload and the ticket come from the priced cart, never from the screen.
TEST(CobroVenta, PayloadYTicketSalenDelCarritoPreciado)
{
    // 8480 = 2 × 2990 + 2500, set by hand to match the two lines.
    CarritoPreciado registro;
    registro.total = 8480;
    registro.refTexto = "US$ 2,12";
    registro.lineas = {preciada(QString("helado"), "Helado", 2, 2990, {"Menta", "Lúcuma"}),
                       preciada(std::nullopt, "Varios", 1, 2500)};
    // 10000 received against 8480 leaves change of 1520.
    const auto pago = pagoDeFormulario(simple("efectivo", "10000"), chile(8480));
    ASSERT_TRUE(pago);
    const QJsonObject payload = ventaEnCola(registro, pago.valor(), QString("caja-1"), std::nullopt).aPayload();
    // The catalogue line carries its flavours as descripcion; the free line has a null producto_id
    // and carries its name.
    EXPECT_EQ(payload.value("p_items").toArray(),
              (QJsonArray{QJsonObject{{"producto_id", "helado"}, {"cantidad", 2}, {"precio", 2990}, {"descripcion", "Menta, Lúcuma"}},
                          QJsonObject{{"producto_id", QJsonValue()}, {"nombre", "Varios"}, {"cantidad", 1}, {"precio", 2500}}}));
    // One cash row for the sale's total, not for the 10000 received.
    EXPECT_EQ(payload.value("p_pagos").toArray(), (QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 8480}}}));
    EXPECT_EQ(payload.value("p_caja_sesion_id").toString(), "caja-1");
    EXPECT_TRUE(payload.value("p_cliente_id").isNull());
    EXPECT_TRUE(payload.value("pago_detalle").isNull());
    // The text the queue stores is the object's own compact form.
    for (const std::optional<QString> &cliente : {std::optional<QString>(), std::optional<QString>("cli \"1\"")}) {
        const QByteArray texto = ventaEnCola(registro, pago.valor(), QString("caja-1"), cliente).aTexto();
        EXPECT_EQ(texto.toStdString(), QJsonDocument(QJsonDocument::fromJson(texto).object()).toJson(QJsonDocument::Compact).toStdString());
    }

    ConfigNegocio config = chile(0).config;
    config.rut = "76.123.456-7";
    const salida::TicketVenta t =
            ticketVenta(registro, pago.valor(), config, {QDateTime(QDate(2026, 3, 4), QTime(9, 5, 7)), "Rosa"});
    EXPECT_EQ(t.numero, "090507");
    ASSERT_EQ(t.lineas.size(), 2);
    EXPECT_EQ(t.lineas[0].nombre, "Helado (Menta, Lúcuma)");
    EXPECT_EQ(t.lineas[0].precio, 2990);
    EXPECT_EQ(t.total, 8480);
    EXPECT_EQ(t.refUsd, "US$ 2,12");
    EXPECT_EQ(t.formaPago, "Efectivo");
    EXPECT_EQ(t.pagoCon.value_or(0), 10000);
    // 10000 − 8480 = 1520.
    EXPECT_EQ(t.cambio.value_or(0), 1520);
    EXPECT_EQ(t.cliente, "Rosa");
    EXPECT_EQ(t.rut, "76.123.456-7");
    EXPECT_TRUE(t.abrirCajon);
    EXPECT_FALSE(t.copia);

    const QJsonObject gracias = pantallaGracias(t, pago.valor().vueltoTexto, config);
    EXPECT_EQ(gracias.value("estado").toString(), "gracias");
    EXPECT_EQ(gracias.value("vuelto").toString(), pago.valor().vueltoTexto);
    EXPECT_FALSE(pago.valor().vueltoTexto.isEmpty());
    // An exact payment leaves no change text, so the thank-you's vuelto is null.
    const auto exacto = pagoDeFormulario(simple("efectivo", "8480"), chile(8480));
    EXPECT_TRUE(exacto.valor().vueltoTexto.isEmpty()); // no change: the display shows none
    EXPECT_TRUE(pantallaGracias(t, exacto.valor().vueltoTexto, config).value("vuelto").isNull());
}

// The minimarket's 24,300-peso ticket paid with 10,000 pesos, 2 dollars and the rest in
// bolívares by "completar": one bolívar and one dollar figure on the reference, the ticket and
// "Falta"; "completar" covers the total and the rows add up to it; a bolívar short is refused.
TEST(CobroVenta, ElPagoCombinadoDelMinimarketCubreElTicket)
{
    // A catalogue row with a fixed peso price, sold by unit, with no dollar price, barcode or
    // wholesale price.
    const auto producto = [](const char *id, const char *nombre, const char *precio) {
        return QJsonObject{{"id", id}, {"nombre", nombre}, {"precio_venta", precio}, {"precio_ref_usd", QJsonValue()},
                           {"codigo_barras", QJsonValue()}, {"codigo_caja", QJsonValue()}, {"es_servicio", 0},
                           {"por_peso", 0}, {"precio_mayoreo", QJsonValue()}, {"opciones_precio", QJsonValue()}};
    };
    CatalogoVenta cat;
    cat.fijarProductos({producto("cafe", "Café molido 500 g", "16000"), producto("arroz", "Arroz 1 kg", "4500"),
                        producto("harina", "Harina de maíz 1 kg", "3800")});
    // Nine in stock of each, so adding one of each product is not held back by stock.
    cat.fijarStock({{"cafe", 9}, {"arroz", 9}, {"harina", 9}});
    EstadoCarrito estado;
    Carrito carrito(estado, cat, MayoreoAuto::No);
    for (const char *id : {"cafe", "arroz", "harina"})
        carrito.agregarPorId(id);
    ConfigNegocio config;
    config.pais = "venezuela";
    config.moneda = "COP";
    config.rubro = "minimarket";
    config.tasa_bcv = 36.5;
    config.cop_por_usd = 4100;
    config.cop_por_usd_uno = 3900;
    config.tasa_cambio = 112.33;
    config.tasa_bcv_ref = 36.5;
    const CarritoPreciado preciado = preciarCarrito(estado, cat, config);
    // 16000 + 4500 + 3800 = 24300.
    ASSERT_EQ(preciado.total, 24300);
    const ContextoCobro c = contextoCobro(preciado, config);

    // A multi-currency combined form with typed amounts in pesos, dollars and bolívares.
    const auto formulario = [](const QString &pesos, const QString &usd, const QString &bs) {
        return QJsonObject{{"modo", "multi"}, {"metodo", "combinado"},
                           {"combinado", QJsonObject{{"COP", QJsonObject{{"monto", pesos}}},
                                                     {"USD", QJsonObject{{"monto", usd}}},
                                                     {"VES", QJsonObject{{"monto", bs}}}}}};
    };
    const auto vista = [&](const QJsonObject &f) { return evaluarCobro(f, c).valor().value("combinado").toObject(); };
    // Reads the "falta" object of the combined view's row at the given index.
    const auto falta = [](const QJsonObject &v, int fila) { return v.value("filas").toArray().at(fila).toObject().value("falta").toObject(); };

    // Nothing typed: the reference, "Este ticket" and each "Falta" say the same figures.
    const QJsonObject vacio = vista(formulario("", "", ""));
    // The view's ticket line has three parts; its last two must equal the cart's reference text.
    const QStringList ticket = vacio.value("esteTicket").toString().split(" · ");
    ASSERT_EQ(ticket.size(), 3);
    EXPECT_EQ(*preciado.refTexto, ticket.at(1) + " · " + ticket.at(2));
    EXPECT_EQ(falta(vacio, 1).value("texto").toString(), "Falta " + ticket.at(1) + " · completar");
    EXPECT_EQ(falta(vacio, 2).value("texto").toString(), "Falta " + ticket.at(2) + " · completar");

    // 10,000 pesos and 2 dollars, then the bolívares "completar" offers.
    const QString completar = falta(vista(formulario("10.000", "2", "")), 2).value("valor").toString();
    // The bolívares are the "completar" value row 2 offers once 10000 pesos and 2 dollars are
    // typed.
    const QJsonObject f = formulario("10.000", "2", completar);
    const auto pago = pagoDeFormulario(f, c);
    ASSERT_TRUE(pago) << pago.error().toStdString();
    // The rows must add to exactly 24300.
    double suma = 0;
    for (const PagoVenta &p : pago.valor().filas)
        suma += p.monto;
    EXPECT_EQ(suma, 24300);
    EXPECT_TRUE(evaluarCobro(f, c).valor().value("confirmar").toObject().value("habilitado").toBool());
    EXPECT_EQ(vista(f).value("vuelto").toObject().value("etiqueta").toString(), "Vuelto (en pesos)");

    // One bolívar less is short: refused, and the dialog says what is missing.
    const QString corto = QString::number(completar.toDouble() - 1, 'f', 2);
    // One bolívar below "completar", written with two decimals, no longer covers the total.
    EXPECT_EQ(pagoDeFormulario(formulario("10.000", "2", corto), c).error(), "El pago combinado no cubre el total.");
    EXPECT_EQ(vista(formulario("10.000", "2", corto)).value("vuelto").toObject().value("etiqueta").toString(), "Falta");
}

TEST(CobroVenta, LaPantallaDelClienteSigueAlCarrito)
{
    const ConfigNegocio config = chile(0).config;
    // A default cart with no lines puts the display on standby.
    const QJsonObject vacio = pantallaDeCarrito(CarritoPreciado{}, config);
    EXPECT_EQ(vacio.value("estado").toString(), "espera");
    CarritoPreciado carrito;
    carrito.total = 3000;
    // 0.75 × 4000 = 3000, matching the hand-set total.
    carrito.lineas = {preciada(QString("pan"), "Pan", 0.75, 4000)};
    const QJsonObject venta = pantallaDeCarrito(carrito, config);
    EXPECT_EQ(venta.value("estado").toString(), "venta");
    EXPECT_EQ(venta.value("negocio").toString(), "Almacén Rosa");
    EXPECT_EQ(venta.value("lineas").toArray()[0].toObject().value("cantidad").toString(), "0.75");
    // A cart with no refTexto shows no reference.
    EXPECT_TRUE(venta.value("ref").isNull());
}
