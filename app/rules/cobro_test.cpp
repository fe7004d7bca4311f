#include "rules/cobro.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace murendal;

static EntradaCombinado combinado(double total, double copPorUsd, double crossRate)
{
    EntradaCombinado e;
    e.total = total;
    e.t.copPorUsd = copPorUsd;
    e.t.crossRate = crossRate;
    return e;
}

TEST(Combinado, TresMonedasConVuelto)
{
    EntradaCombinado e = combinado(100000, 4000, 20);
    e.bs = 1000;
    e.metodoBs = "pago_movil";
    e.refBs = " 1234 ";
    e.usd = 10;
    e.pesos = 60000;
    const ResultadoCombinado r = calcularCombinado(e);
    EXPECT_EQ(r.cubiertoCop, 120000);
    EXPECT_TRUE(r.cubre);
    EXPECT_EQ(r.vueltoCop, 20000);
    const QList<ParteCombinada> partes{{"pago_movil", "VES", 1000, 20000, "1234"},
                                       {"efectivo", "USD", 10, 40000, ""},
                                       {"efectivo", "COP", 60000, 60000, ""}};
    EXPECT_EQ(r.partes, partes);
    const QList<PagoVenta> filas{{"pago_movil", 20000, QStringLiteral("1234")},
                                 {"efectivo", 40000, std::nullopt},
                                 {"efectivo", 40000, std::nullopt}};
    EXPECT_EQ(repartirPagos(r.partes, e.total), filas);
}

// A payment covers once its pesos, rounded to the peso, reach the total: one dollar cent or one
// bolívar short is short, and says what is missing in each currency, up to its cent.
TEST(Combinado, UnCentavoOUnBolivarCortoNoCubre)
{
    struct Caso {
        const char *nombre;
        double pesos, usd, bs;
        bool cubre;
        double faltaCop, faltaUsd, faltaBs;
    };
    const Caso casos[] = {
        {"un centavo corto", 0, 24.99, 0, false, 40, 0.01, 2},
        {"el total en dólares", 0, 25, 0, true, 0, 0, 0},
        {"un bolívar corto", 30000, 0, 3499, false, 20, 0.01, 1},
        {"el total en bolívares", 30000, 0, 3500, true, 0, 0, 0},
        {"medio peso corto", 99999.5, 0, 0, true, 0, 0, 0},
        {"un peso corto", 99999, 0, 0, false, 1, 0.01, 0.05},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        EntradaCombinado e = combinado(100000, 4000, 20);
        e.pesos = c.pesos;
        e.usd = c.usd;
        e.bs = c.bs;
        const ResultadoCombinado r = calcularCombinado(e);
        EXPECT_EQ(r.cubre, c.cubre);
        EXPECT_EQ(r.faltaCop, c.faltaCop);
        EXPECT_DOUBLE_EQ(r.faltaUsd, c.faltaUsd);
        EXPECT_DOUBLE_EQ(r.faltaBs, c.faltaBs);
        EXPECT_EQ(r.vueltoCop, 0);
    }
}

// The minimarket's ticket of 24,300 pesos paid with 10,000 pesos, 2 dollars and the rest in
// bolívares by "completar": the bolívares completed cover the total, and the ticket's dollar
// and bolívar figures are the same before anything is typed as under "Falta".
TEST(Combinado, CompletarCubreElTotal)
{
    EntradaCombinado e;
    e.total = 24300;
    e.totalUsdRef = 5.93; // the cart's dollar reference, cent by cent
    e.t.copPorUsd = 4100;
    e.t.bcv = 36.5;
    const ResultadoCombinado vacio = calcularCombinado(e);
    EXPECT_DOUBLE_EQ(vacio.faltaUsd, vacio.totalUsd);
    EXPECT_DOUBLE_EQ(vacio.faltaBs, vacio.totalBs);
    EXPECT_DOUBLE_EQ(vacio.totalUsd, 5.93);   // 5.927 up to the cent
    EXPECT_DOUBLE_EQ(vacio.totalBs, 216.45);  // $5.93 x 36.5 = 216.445 up to the cent
    EXPECT_EQ(faltanteEnMoneda("USD", e), QStringLiteral("5.93"));

    e.pesos = 10000;
    e.usd = 2;
    const QString completar = faltanteEnMoneda("VES", e);
    EXPECT_EQ(completar, QStringLiteral("54.34"));
    e.bs = completar.toDouble();
    const ResultadoCombinado r = calcularCombinado(e);
    EXPECT_TRUE(r.cubre);
    EXPECT_GE(r.cubiertoCop, e.total);
    // What the old whole-bolívar "completar" gave is 38 pesos short, and is not charged.
    e.bs = 54;
    EXPECT_FALSE(calcularCombinado(e).cubre);
    EXPECT_EQ(calcularCombinado(e).faltaCop, 38);
    // The pesos "completar" is the whole peso that covers, never one below it.
    e.bs = 54.2;
    EXPECT_EQ(faltanteEnMoneda("COP", e), QStringLiteral("10016"));
}

TEST(Combinado, FaltantesYTotales)
{
    EntradaCombinado e = combinado(100000, 4000, 20);
    e.pesos = 50000;
    const ResultadoCombinado r = calcularCombinado(e);
    EXPECT_FALSE(r.cubre);
    EXPECT_EQ(r.faltaCop, 50000);
    EXPECT_EQ(r.faltaUsd, 12.5);
    EXPECT_EQ(r.faltaBs, 2500);
    EXPECT_EQ(r.totalUsd, 25);
    EXPECT_EQ(r.totalBs, 5000);
    EXPECT_EQ(faltanteEnMoneda("USD", e), QStringLiteral("12.5"));
    EXPECT_EQ(faltanteEnMoneda("VES", e), QStringLiteral("2500"));
    EXPECT_EQ(faltanteEnMoneda("COP", e), QStringLiteral("100000")); // its own amount is left out
    e.t.copPorUsd = 0;
    EXPECT_EQ(faltanteEnMoneda("USD", e), QString());
    EXPECT_EQ(calcularCombinado(e).faltaUsd, 0);
}

TEST(Combinado, TasasDelPago)
{
    EntradaCombinado e = combinado(100000, 4000, 0);
    e.t.copPorUsdUno = 3800;
    e.t.bcv = 40;
    e.billeteUno = true;
    e.metodoUsd = "zelle";
    EXPECT_EQ(tasasCombinado(e).usdRate, 4000);
    e.metodoUsd = "efectivo";
    EXPECT_EQ(tasasCombinado(e).usdRate, 3800);
    e.totalUsdRef = 20; // the cart's own pesos per bolívar: 100000 / (20 x 40)
    EXPECT_EQ(tasasCombinado(e).bsACop, 125);
    // A cart with lines that have no dollar reference falls back to the day's rates, so those
    // lines are charged in bolívares too.
    e.referenciaCompleta = false;
    EXPECT_EQ(tasasCombinado(e).bsACop, 100);
    e.t.bcv = 0;
    EXPECT_EQ(tasasCombinado(e).bsACop, 0);
}

TEST(TasasPagoCarrito, SinReferenciaCompletaUsaLaTasaDelDia)
{
    TasasConversion venta;
    venta.copPorUsd = 4000;
    venta.bcv = 40;
    // 8,000 pesos of referenced lines (2 dollars) plus a 5,000-peso free line.
    EntradaTasasPago e{13000, 2, venta, "pago_movil", "VES", false, false};
    EXPECT_EQ(totalEnMoneda(13000, "VES", tasasPago(e)), 130); // every line charged
    e.referenciaCompleta = true;
    EXPECT_EQ(totalEnMoneda(13000, "VES", tasasPago(e)), 80);
}

TEST(RepartirPagos, CasosLimite)
{
    EXPECT_EQ(repartirPagos({{"efectivo", "COP", 0, 0, ""}}, 5000), (QList<PagoVenta>{{"efectivo", 5000, std::nullopt}}));
    // Electronic parts beyond the total: rows only up to it.
    const QList<PagoVenta> filas = repartirPagos(
            {{"zelle", "USD", 30, 120000, "5555"}, {"pago_movil", "VES", 100, 2000, ""}, {"efectivo", "COP", 1000, 1000, ""}},
            100000);
    EXPECT_EQ(filas, (QList<PagoVenta>{{"zelle", 100000, QStringLiteral("5555")}}));
}

TEST(MontosSugeridos, Ejemplos)
{
    EXPECT_EQ(montosSugeridos(0), (QList<double>{0, 20000, 50000}));
    EXPECT_EQ(montosSugeridos(12300), (QList<double>{15000, 20000, 50000}));
    EXPECT_EQ(montosSugeridos(20000), (QList<double>{20000, 50000}));
    EXPECT_EQ(montosSugeridos(45000), (QList<double>{45000, 50000}));
    EXPECT_EQ(montosSugeridos(60000), (QList<double>{60000}));
}

TEST(PagoSimple, Validacion)
{
    struct Caso {
        const char *nombre;
        EntradaPagoSimple entrada;
        std::optional<QString> esperado;
    };
    const QString ingresa = QStringLiteral("Ingresa el efectivo recibido, o toca «Exacto» si paga justo.");
    const QString menor = QStringLiteral("El efectivo recibido es menor al total.");
    const QString voucher = QStringLiteral("Anota el N° de voucher/autorización que imprimió el terminal.");
    const Caso casos[] = {
        {"efectivo sin nada", {"efectivo", 1000, "", "", "", ""}, ingresa},
        {"efectivo ilegible es nada", {"efectivo", 1000, "mil", "", "", ""}, ingresa},
        {"efectivo menor", {"efectivo", 1000, "999", "", "", ""}, menor},
        {"efectivo justo", {"efectivo", 1000, "1000", "", "", ""}, std::nullopt},
        {"tarjeta sin voucher", {"tarjeta", 1000, "", "", "  ", ""}, voucher},
        {"tarjeta con voucher", {"tarjeta", 1000, "", "", "123", ""}, std::nullopt},
        {"mixto todo efectivo", {"mixto", 1000, "", "1000", "", ""}, std::nullopt},
        {"mixto con tarjeta", {"mixto", 1000, "", "400", "", ""}, voucher},
        {"mixto efectivo vacío", {"mixto", 1000, "", "", "", ""}, voucher},
        {"transferencia nunca", {"transferencia", 1000, "", "", "", ""}, std::nullopt},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(validarPago(c.entrada), c.esperado);
    }
}

TEST(PagoSimple, FilasYCajon)
{
    struct Caso {
        const char *nombre;
        EntradaPagoSimple entrada;
        QList<PagoVenta> esperado;
    };
    const Caso casos[] = {
        {"mixto todo efectivo", {"mixto", 1000, "", "1000", "", ""}, {{"efectivo", 1000, std::nullopt}}},
        {"mixto partido", {"mixto", 1000, "", "400", " 77 ", ""}, {{"efectivo", 400, std::nullopt}, {"tarjeta", 600, QStringLiteral("77")}}},
        {"mixto efectivo de más", {"mixto", 1000, "", "5000", "", ""}, {{"efectivo", 1000, std::nullopt}}},
        // Cash text that is not a number is no cash, never a NaN row or no rows at all.
        {"mixto efectivo ilegible", {"mixto", 1000, "", "abc", "9", ""}, {{"tarjeta", 1000, QStringLiteral("9")}}},
        {"tarjeta", {"tarjeta", 1000, "", "", " 5 ", ""}, {{"tarjeta", 1000, QStringLiteral("5")}}},
        {"transferencia sin voucher", {"transferencia", 1000, "", "", " ", ""}, {{"transferencia", 1000, std::nullopt}}},
        {"efectivo", {"efectivo", 1000, "2000", "", "", ""}, {{"efectivo", 1000, std::nullopt}}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(armarPagos(c.entrada), c.esperado);
    }
    EXPECT_TRUE(abreCajon({{"tarjeta", 600, QStringLiteral("1")}, {"efectivo", 400, std::nullopt}}));
    EXPECT_FALSE(abreCajon({{"tarjeta", 1000, QStringLiteral("1")}}));
    // A combined payment whose electronic part over-pays hands the change out of the drawer.
    EXPECT_TRUE(abreCajon({{"pago_movil", 100000, QStringLiteral("1234")}}, 20000));
    EXPECT_EQ(parteTarjeta(1000, "abc"), 1000);
    EXPECT_EQ(parteTarjeta(1000, "1500"), 0);
}
