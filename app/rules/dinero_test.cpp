/*
 * Tests for the money rules: conversion between pesos, dollars and bolívars with the sale's rates,
 * rounding per currency, and whether a payment covers the total with its change. They also cover
 * the rates used for a payment, the rates built from the shop's configuration, and the quick
 * amounts offered to the cashier. The rest checks the payment method lists and labels, hidden
 * methods, the reference rules, the payment detail text, and changing the method of a saved
 * payment. Most tests run a table of cases, and SCOPED_TRACE names the failing row.
 */
#include "rules/dinero.h"

#include "rules/negocio.h"
#include "rules/rules_json.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

using namespace murendal;

// Builds a TasasConversion from pesos per dollar, the bcv rate and the pesos per bolívar, in that
// order. Every other field keeps its default, so a case that gives only the first value has no
// bolívar rate at all.
static TasasConversion tasas(double copPorUsd, double bcv = 0, double copPorVes = 0)
{
    TasasConversion t;
    t.copPorUsd = copPorUsd;
    t.bcv = bcv;
    t.copPorVes = copPorVes;
    return t;
}

TEST(Conversion, PorElDolar)
{
    // With 4000 pesos per dollar and 40 bolívars per dollar, 10000 pesos are 10000 / 4000 = 2.5
    // dollars and 2.5 × 40 = 100 bolívars. Going back, 100 bolívars are 10000 pesos. A conversion
    // from a currency to itself returns the amount unchanged.
    const TasasConversion t = tasas(4000, 40);
    EXPECT_EQ(totalEnMoneda(10000, "USD", t), 2.5);
    EXPECT_EQ(totalEnMoneda(10000, "VES", t), 100);
    EXPECT_EQ(convertirMoneda(100, "VES", "COP", t), 10000);
    EXPECT_EQ(convertirMoneda(7, "CLP", "CLP", t), 7);
    // With a cross rate the bolívar goes through it.
    EXPECT_EQ(convertirMoneda(100, "VES", "COP", tasas(4000, 40, 110)), 11000);
    // A missing rate gives NaN rather than 0. With no pesos per dollar there is no dollar total,
    // and with no bcv rate there is no bolívar total.
    EXPECT_TRUE(std::isnan(totalEnMoneda(10000, "USD", tasas(0))));
    EXPECT_TRUE(std::isnan(totalEnMoneda(10000, "VES", tasas(4000))));
    EXPECT_TRUE(std::isnan(aUsd(100, "VES", tasas(0, 40, 110)))); // cross rate needs pesos per dollar
    // Halves round toward +infinity: -2.5 pesos become -2, and 3.125 dollars become 3.13. Infinity
    // gives NaN.
    EXPECT_EQ(redondearMoneda(-2.5, "COP"), -2);
    EXPECT_EQ(redondearMoneda(3.125, "USD"), 3.13);
    EXPECT_TRUE(std::isnan(redondearMoneda(INFINITY, "USD")));
}

TEST(CalcularPago, CubreYVuelto)
{
    // One payment case: the total in pesos, the currency and amount received, the currency the
    // change is handed out in, the rates, and the expected result.
    struct Caso {
        const char *nombre;
        double totalCop;
        QString moneda;
        double recibido;
        QString monedaVuelto;
        TasasConversion t;
        bool cubre;
        double vueltoEnPago;
        double vueltoEnEntrega;
        bool faltaTasa;
    };
    // In the first row 10000 pesos are 2.5 dollars due. Five dollars received leave 2.5 dollars of
    // change, which is 2.5 × 4000 = 10000 pesos.
    const Caso casos[] = {
        {"cinco dólares por diez mil", 10000, "USD", 5, "COP", tasas(4000), true, 2.5, 10000, false},
        // 3.125 dollars are due, 3.13 after rounding up to the cent: paying that is exact, and
        // the half cent over is kept, never handed out as 16 pesos.
        {"empate redondeado cubre sin vuelto", 10000, "USD", 3.13, "USD", tasas(3200), true, 0, 0, false},
        {"sin vuelto en pesos del medio centavo", 10000, "USD", 3.13, "COP", tasas(3200), true, 0, 0, false},
        {"exacto de 3.800 a 4.100 el dólar", 3800, "USD", 0.93, "COP", tasas(4100), true, 0, 0, false},
        {"un centavo sobre el exacto sí da vuelto", 3800, "USD", 0.94, "COP", tasas(4100), true, 0.01, 54, false},
        {"exacto en bolívares al céntimo", 3800, "VES", 38.02, "COP", tasas(4100, 41, 99.97), true, 0, 0, false},
        {"un centavo corto no cubre", 10000, "USD", 3.12, "USD", tasas(3200), false, 0, 0, false},
        {"sin tasa en dólares", 10000, "USD", 100, "USD", tasas(0), false, NAN, NAN, true},
        {"sin tasa en bolívares", 10000, "VES", 100, "VES", tasas(4000), false, NAN, NAN, true},
        {"recibido ilegible es cero", 10000, "COP", NAN, "COP", tasas(4000), false, 0, 0, false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const ResultadoPago r = calcularPago({c.totalCop, c.moneda, c.recibido, c.monedaVuelto, c.t});
        EXPECT_EQ(r.cubre, c.cubre);
        EXPECT_EQ(r.faltaTasa, c.faltaTasa);
        // When a rate is missing, the row only checks that the change in the payment currency is
        // NaN. The change in the delivery currency is not compared.
        if (std::isnan(c.vueltoEnPago)) {
            EXPECT_TRUE(std::isnan(r.vueltoEnPago));
        } else {
            EXPECT_DOUBLE_EQ(r.vueltoEnPago, c.vueltoEnPago);
            EXPECT_DOUBLE_EQ(r.vueltoEnEntrega, c.vueltoEnEntrega);
        }
    }
}

TEST(TasasPago, TasaDelCarritoYBilleteUno)
{
    // The venta rates carry a separate pesos-per-dollar value in copPorUsdUno. The other fields
    // come from tasas().
    TasasConversion venta = tasas(4000, 40);
    venta.copPorUsdUno = 3800;
    // Paying bolívares without a cross rate: the cart's own pesos per dollar.
    TasasConversion r = tasasPago({10000, 2, venta, "pago_movil", "VES", false});
    // Without a cross rate, paying in bolívars uses the cart's own pesos per dollar: 10000 / 2 =
    // 5000. Then 10000 pesos are 2 dollars, and 2 × 40 = 80 bolívars.
    EXPECT_EQ(r.copPorUsd, 5000);
    EXPECT_EQ(totalEnMoneda(10000, "VES", r), 80); // the cart's reference x bcv
    // With the last flag set, efectivo in dollars takes copPorUsdUno (3800) and transferencia
    // keeps 4000. A copPorUsdUno of 0 falls back to 4000.
    EXPECT_EQ(tasasPago({10000, 2, venta, "efectivo", "USD", true}).copPorUsd, 3800);
    EXPECT_EQ(tasasPago({10000, 2, venta, "transferencia", "USD", true}).copPorUsd, 4000);
    venta.copPorUsdUno = 0;
    EXPECT_EQ(tasasPago({10000, 2, venta, "efectivo", "USD", true}).copPorUsd, 4000);
    // Once crossRate is set, bolívars no longer use the cart's rate. The payment keeps 4000 pesos
    // per dollar and takes 110 as its pesos per bolívar.
    venta.crossRate = 110;
    r = tasasPago({10000, 2, venta, "efectivo", "VES", false});
    EXPECT_EQ(r.copPorUsd, 4000);
    EXPECT_EQ(r.copPorVes, 110);
}

TEST(TasasDesdeConfig, VentaYCaja)
{
    ConfigNegocio c;
    c.cop_por_usd = 4000;
    c.tasa_bcv = 40;
    c.tasa_cambio = 100;
    // Complete cross-rate set: the sale prices bolívares from the cart's reference.
    c.tasa_bcv_ref = 50;
    // With tasa_bcv_ref set, the sale's rates (tasasNeg) have no cross rate. The till's rates
    // (tasasCaja) scale it: 100 × 50 / 40 = 125.
    EXPECT_EQ(tasasNeg(c).crossRate, 0);
    EXPECT_EQ(tasasCaja(c).crossRate, 125); // 100 x 50 / 40
    c.tasa_bcv_ref.reset();
    EXPECT_EQ(tasasCaja(c).crossRate, 100);
    // With no bcv rate, tasasNeg falls back to tasa_cambio (100) as its cross rate.
    c.tasa_bcv = 0;
    EXPECT_EQ(tasasNeg(c).crossRate, 100);
    c.pais = "chile"; // outside the multi-currency mode the cross rate is ignored
    EXPECT_EQ(tasasNeg(c).crossRate, 0);
    EXPECT_EQ(tasasCaja(c).crossRate, 0);
}

TEST(MontosRapidos, Ejemplos)
{
    struct Caso {
        const char *nombre;
        double monto;
        QString moneda;
        QList<double> esperado;
    };
    // Each list starts with the amount itself, rounded up to the currency's unit, and is followed
    // by rounder amounts above it. The amount is left out when it equals one of them. 19.999
    // dollars round to 20, which gives the single entry {20}. 60000 pesos give {60000} alone.
    const Caso casos[] = {
        {"pesos", 12340, "COP", {12340, 15000, 20000, 50000}},
        {"dólares", 7.30, "USD", {7.3, 8, 10, 20}},
        {"bolívares al céntimo", 1234.56, "VES", {1234.56, 1300, 1500, 2000}},
        {"dólares hacia arriba al centavo", 0.926829, "USD", {0.93, 1, 5, 10, 20}},
        {"sesenta mil", 60000, "COP", {60000}},
        {"veinte mil", 20000, "COP", {20000, 50000}},
        {"tres dólares", 3, "USD", {3, 5, 10, 20}},
        {"casi veinte", 19.999, "USD", {20}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(montosRapidos(c.monto, c.moneda), c.esperado);
    }
}

// Keeps only the keys of a method list, in order, so whole lists can be compared.
static QStringList claves(const QList<EtiquetaClave> &l)
{
    QStringList s;
    for (const EtiquetaClave &e : l)
        s.append(e.clave);
    return s;
}

TEST(Metodos, ListasEtiquetasYOcultos)
{
    // An unknown key is its own label, as "qr" shows, while a known one such as "pago_movil" gets
    // its written name.
    EXPECT_EQ(etiquetaMetodo("qr"), QStringLiteral("qr"));
    EXPECT_EQ(etiquetaMetodo("pago_movil"), QStringLiteral("Pago móvil"));
    EXPECT_EQ(claves(metodosPorMoneda("CLP")), (QStringList{"efectivo", "debito", "credito", "transferencia"}));
    EXPECT_EQ(metodosPorMoneda("USD").at(2).etiqueta, QStringLiteral("Punto / Tarjeta"));
    EXPECT_EQ(claves(metodosPagoChile()), (QStringList{"efectivo", "tarjeta", "transferencia", "mixto"}));
    EXPECT_EQ(monedasDeMetodo("qr"), QStringList{"COP"});
    // With no currency given, zelle is valid. With one, it must be a currency zelle is offered in.
    EXPECT_TRUE(metodoValidoParaMoneda("zelle", std::nullopt));
    EXPECT_TRUE(metodoValidoParaMoneda("zelle", QStringLiteral("USD")));
    EXPECT_FALSE(metodoValidoParaMoneda("zelle", QStringLiteral("VES")));

    // A bare key such as "zelle" hides the method in every currency. "método:MONEDA" hides it only
    // in that currency, so transferencia stays visible in VES.
    const QStringList ocultos{"zelle", "transferencia:USD"};
    QList<EtiquetaClave> opciones = metodosPorMoneda("COP");
    opciones.append(EtiquetaClave{"mixto", "Mixto"});
    opciones.append(EtiquetaClave{"combinado", "Combinado"});
    const QStringList visibles = claves(opcionesPagoVisibles(opciones, ocultos, FiltrarPorMoneda::Si));
    EXPECT_FALSE(visibles.contains("zelle"));
    EXPECT_TRUE(visibles.contains("mixto") && visibles.contains("combinado"));
    EXPECT_EQ(monedasVisiblesMetodo("transferencia", ocultos), QStringList{"VES"});
    // mixto stays visible even when it is listed as hidden. A method hidden in each of its
    // currencies disappears when the list is filtered by currency.
    EXPECT_TRUE(opcionesPagoVisibles({{"mixto", "Mixto"}}, {"mixto"}).size() == 1);
    EXPECT_TRUE(opcionesPagoVisibles({{"transferencia", "T"}}, {"transferencia:USD", "transferencia:VES"},
                                     FiltrarPorMoneda::Si).isEmpty());
    // qr and transferencia share a solid colour, while binance and efectivo have different ones.
    EXPECT_EQ(estiloMetodo("qr").solido, estiloMetodo("transferencia").solido);
    EXPECT_NE(estiloMetodo("binance").solido, estiloMetodo("efectivo").solido);
}

TEST(Referencias, RequeridaYValida)
{
    // Under kVenezuela, pago_movil and tarjeta require a reference, but zelle does not. Under
    // kChile, tarjeta needs none.
    EXPECT_TRUE(requiereReferencia("pago_movil", kVenezuela));
    EXPECT_TRUE(requiereReferencia("tarjeta", kVenezuela));
    EXPECT_FALSE(requiereReferencia("tarjeta", kChile));
    EXPECT_FALSE(requiereReferencia("zelle", kVenezuela));
    // Digits with a dash pass, letters fail, and an absent reference is invalid.
    EXPECT_TRUE(referenciaValida(QStringLiteral("12-34")));
    EXPECT_FALSE(referenciaValida(QStringLiteral("a1b2c3")));
    EXPECT_FALSE(referenciaValida(std::nullopt));
}

TEST(TextoDetallePago, Casos)
{
    struct Caso {
        const char *nombre;
        const char *json;
        std::optional<QString> esperado;
    };
    // VES is written "Bs 100,00", COP "$5.000" and USD "$25.00". Each entry of a "pagos" list
    // shows its method in parentheses, and tarjeta appears as "Punto". A single "pago" shows no
    // method. A zero change is left out, and a detail with no payment gives nothing.
    const Caso casos[] = {
        {"combinado con vuelto",
         R"({"pagos":[{"metodo":"pago_movil","moneda":"VES","monto":100},{"metodo":"efectivo","moneda":"COP","monto":5000}],"vuelto":{"moneda":"COP","monto":200}})",
         QStringLiteral("Pagó Bs 100,00 (Pago móvil) + $5.000 · Vuelto $200")},
        {"tarjeta se llama Punto", R"({"pagos":[{"metodo":"tarjeta","moneda":"VES","monto":50}]})",
         QStringLiteral("Pagó Bs 50,00 (Punto)")},
        {"pago único sin método", R"({"pago":{"metodo":"zelle","moneda":"USD","monto":25}})", QStringLiteral("Pagó $25.00")},
        {"vuelto cero", R"({"pago":{"metodo":"efectivo","moneda":"USD","monto":25},"vuelto":{"moneda":"COP","monto":0}})",
         QStringLiteral("Pagó $25.00")},
        {"sin pagos", R"({})", std::nullopt},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const PagoDetalle d = pagoDetalleDesdeJson(QJsonDocument::fromJson(c.json).object());
        EXPECT_EQ(textoDetallePago(&d), c.esperado);
    }
    EXPECT_EQ(textoDetallePago(nullptr), std::nullopt);
}

TEST(CambiarMetodoPago, PrimerPagoYDetalle)
{
    // Two payments, each with a voucher, and a detail whose single payment carries the reference
    // "x". Each call below works on its own copy.
    const QList<PagoVenta> pagos{{"efectivo", 100, QString("9999")}, {"tarjeta", 50, QString("1")}};
    const std::optional<PagoDetalle> detalle = pagoDetalleDesdeJson(
            QJsonDocument::fromJson(R"({"pago":{"metodo":"efectivo","moneda":"USD","monto":10,"referencia":"x"}})").object());
    QList<PagoVenta> sinRef = pagos;
    std::optional<PagoDetalle> detalleSinRef = detalle;
    // Only the first payment changes method. A blank reference clears its voucher and the detail's
    // reference. The second payment keeps voucher "1".
    cambiarMetodoPago(sinRef, detalleSinRef, "zelle", "  ");
    EXPECT_EQ(sinRef.at(0).metodo, QStringLiteral("zelle"));
    EXPECT_FALSE(sinRef.at(0).voucher);
    EXPECT_EQ(sinRef.at(1).voucher, QStringLiteral("1"));
    EXPECT_EQ(detalleSinRef->pago->referencia, QString());
    QList<PagoVenta> conRef = pagos;
    std::optional<PagoDetalle> detalleConRef = detalle;
    // The reference is trimmed before it is stored: " 4321 " becomes "4321". The detail's payment
    // takes the new method as well.
    cambiarMetodoPago(conRef, detalleConRef, "pago_movil", " 4321 ");
    EXPECT_EQ(conRef.at(0).voucher, QStringLiteral("4321"));
    EXPECT_EQ(detalleConRef->pago->metodo, QStringLiteral("pago_movil"));
}
