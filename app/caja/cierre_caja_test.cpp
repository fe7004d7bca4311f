// The close arithmetic: typed amounts, the one rounded difference that drives verdict,
// remark, notice and the stored figures, the five buckets with rates, and the blind count.
#include "cierre_caja.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>

using namespace murendal;
using namespace murendal::caja;

namespace {

CajaAbierta cajaC1()
{
    CajaAbierta caja;
    caja.fila.id = "c1";
    return caja;
}

ResumenCaja resumenSimple(double fondo, double esperado)
{
    ResumenCaja r;
    r.fondo = fondo;
    r.esperado = esperado;
    r.efectivoVentas = esperado - fondo;
    r.rol = "dueno";
    r.caja = cajaC1();
    r.nVentas = 3;
    r.porMetodo = {{"efectivo", esperado - fondo}, {"debito", 2000}};
    return r;
}

ConfigNegocio chile()
{
    ConfigNegocio c;
    c.pais = "chile";
    c.moneda = "CLP";
    return c;
}

// Fund 10,000, expected 45,000 (and fractional expected figures around the unit).
TEST(CierreSimple, OneDifferenceDrivesVerdictRemarkAndNotice)
{
    struct Caso {
        double esperado;
        const char *conteo;
        double dif;
        bool motivo;
        bool aviso;
    };
    const Caso casos[] = {
        {45000, "35000", 0, false, false},
        {45000, "34000", -1000, true, true},
        {45000, "36500", 1500, true, true},
        {45000, "", -35000, false, true}, // nothing typed: no verdict yet, but closing as is counts 0
        {45000.4, "35000", 0, false, false},
        {45000.5, "35000", 0, false, false}, // halves go up: -0.5 → 0
        {45000.6, "35000", -1, true, true},
    };
    for (const Caso &c : casos) {
        DatosCierre d;
        d.resumen = resumenSimple(10000, c.esperado);
        d.config = chile();
        d.conteo = c.conteo;
        const QJsonObject ev = evaluarCierre(d);
        const QString que = QStringLiteral("%1 / %2").arg(c.esperado).arg(c.conteo);
        EXPECT_EQ(ev.value("diferencia").toDouble(), c.dif) << que.toStdString();
        EXPECT_EQ(ev.value("pideMotivo").toBool(), c.motivo) << que.toStdString();
        EXPECT_EQ(avisoDeCierre(ev, {}).has_value(), c.aviso) << que.toStdString();
        EXPECT_TRUE(ev.value("cierreMonedas").isNull());
    }
}

TEST(CierreSimple, TheNoticeAndTheReportCarryTheSameFigures)
{
    DatosCierre d;
    d.resumen = resumenSimple(10000, 45000);
    d.config = chile();
    d.config.nombre = "Almacén Don Tito";
    d.conteo = "34000";
    const QJsonObject ev = evaluarCierre(d);
    const auto aviso = avisoDeCierre(ev, "  vuelto de más  ");
    ASSERT_TRUE(aviso);
    EXPECT_EQ(aviso->titulo, "Cierre de caja con diferencia: FALTA $1.000");
    EXPECT_TRUE(aviso->detalle.contains("Motivo: vuelto de más.")) << aviso->detalle.toStdString();
    const QJsonObject rep = reporteCierre(ev, d.resumen, d.config, "2026-06-15T22:00:00.000Z", "  vuelto de más  ");
    EXPECT_EQ(rep.value("negocio").toString(), "Almacén Don Tito");
    EXPECT_TRUE(rep.value("rut").isNull());
    EXPECT_EQ(rep.value("numVentas").toInt(), 3);
    EXPECT_EQ(rep.value("totalVentas").toDouble(), 37000);
    EXPECT_EQ(rep.value("motivo").toString(), "vuelto de más");
    const QJsonObject efectivo = rep.value("efectivo").toArray().at(0).toObject();
    EXPECT_EQ(efectivo.value("esperado").toDouble(), 35000);
    EXPECT_EQ(efectivo.value("contado").toDouble(), 34000);
    EXPECT_EQ(efectivo.value("dif").toDouble(), -1000);
    EXPECT_TRUE(rep.value("declarado").toArray().isEmpty());
}

ConfigNegocio minimarket()
{
    ConfigNegocio c;
    c.pais = "venezuela";
    c.moneda = "COP";
    c.cop_por_usd = 4000;
    c.tasa_bcv = 40;
    c.tasa_cambio = 100; // pesos per bolívar
    return c;
}

// A session with pesos, dollars and bolívares in cash and pago móvil and card in bolívares:
// the five buckets, valued at the day's rates and the bolívar rate the sales gave.
ResumenCaja resumenMulti(const QString &rol)
{
    ResumenCaja r;
    r.fondo = 20000;
    r.esperado = 20000 + 48000 + 40000 + 50000;
    r.rol = rol;
    r.caja = cajaC1();
    // Cash in pesos (50,000, 2,000 back), dollars (10) and bolívares (500), and 300 Bs by
    // pago móvil; 500 Bs of cash paid a 50,000 sale: 100 pesos per bolívar.
    r.flujo = {{"COP", 50000, 2000}, {"USD", 10, 0}, {"VES", 800, 0}};
    r.electronico = {{"VES", "pago_movil", 300}};
    r.tasaBs = 100;
    // The drawer as the summary gives it: the fund with the pesos.
    r.efectivoCajon = {{"COP", 20000 + 48000, 20000 + 48000}, {"USD", 10, 40000}, {"VES", 500, 50000}};
    r.listas = ListasCierre{{{"VES", "pago_movil", 300, QString("1234"), std::nullopt, "x"}}, {}};
    return r;
}

TEST(CierreMultiMoneda, FiveBucketsWithRates)
{
    DatosCierre d;
    d.resumen = resumenMulti("dueno");
    d.config = minimarket();
    d.conteos = {{"COP", "68000"}, {"USD", "10"}, {"VES", "500"}};
    d.declarados = {{"VES:pago_movil", "300"}};
    QJsonObject ev = evaluarCierre(d);
    ASSERT_TRUE(ev.value("valido").toBool());
    const QJsonArray efectivo = ev.value("efectivo").toArray();
    ASSERT_EQ(efectivo.size(), 3);
    EXPECT_EQ(efectivo.at(0).toObject().value("esperado").toDouble(), 68000);
    EXPECT_EQ(efectivo.at(1).toObject().value("esperado").toDouble(), 10);
    EXPECT_EQ(efectivo.at(2).toObject().value("esperado").toDouble(), 500);
    // Pago móvil and card in bolívares and Binance in dollars are always offered.
    QStringList claves;
    for (const QJsonValue &f : ev.value("electronicoFilas").toArray())
        claves.append(f.toObject().value("clave").toString());
    EXPECT_EQ(claves, (QStringList{"VES:pago_movil", "VES:tarjeta", "USD:binance"}));
    EXPECT_EQ(ev.value("electronicoFilas").toArray().at(0).toObject().value("referencias").toArray().size(), 1);
    EXPECT_FALSE(ev.value("hayDiferencia").toBool());
    EXPECT_EQ(ev.value("contadoTotal").toDouble(), 20000 + 48000 + 40000 + 50000);
    // Every multi-currency close tells the owner, matching or not.
    const auto aviso = avisoDeCierre(ev, {});
    ASSERT_TRUE(aviso);
    EXPECT_EQ(aviso->titulo, "Cierre de caja: cuadró");

    // Two dollars short and a bolívar over on pago móvil.
    d.conteos["USD"] = "8";
    d.declarados["VES:pago_movil"] = "301";
    ev = evaluarCierre(d);
    EXPECT_TRUE(ev.value("hayDiferencia").toBool());
    EXPECT_EQ(ev.value("efectivo").toArray().at(1).toObject().value("dif").toDouble(), -2);
    EXPECT_EQ(ev.value("electronicoFilas").toArray().at(0).toObject().value("dif").toDouble(), 1);
    EXPECT_EQ(ev.value("contadoTotal").toDouble(), 20000 + 48000 + 32000 + 50000);
    EXPECT_TRUE(avisoDeCierre(ev, {})->titulo.startsWith("Cierre con diferencia: Dólares"));
    const QJsonObject monedas = ev.value("cierreMonedas").toObject();
    EXPECT_EQ(monedas.value("fondo").toDouble(), 20000);
    EXPECT_EQ(monedas.value("efectivo").toArray().size(), 3);
    EXPECT_EQ(monedas.value("electronico").toArray().size(), 1); // rows with nothing either side are left out
}

TEST(CierreMultiMoneda, BlindForTheCashierOnly)
{
    struct Caso {
        const char *rol;
        bool multi;
        bool ciego;
    };
    for (const Caso &c : {Caso{"cajero", true, true}, Caso{"dueno", true, false}, Caso{"admin", true, false},
                          Caso{"cajero", false, false}}) {
        DatosCierre d;
        d.resumen = c.multi ? resumenMulti(c.rol) : resumenSimple(0, 0);
        d.resumen.rol = QString::fromUtf8(c.rol);
        d.config = c.multi ? minimarket() : chile();
        const QJsonObject ev = evaluarCierre(d);
        EXPECT_EQ(ev.value("ciego").toBool(), c.ciego) << c.rol;
        EXPECT_EQ(ev.value("pideMotivo").toBool(), c.ciego || ev.value("hayDiferencia").toBool()) << c.rol;
    }
}

TEST(CierreMultiMoneda, FieldErrorsNameTheirField)
{
    DatosCierre d;
    d.resumen = resumenMulti("dueno");
    d.config = minimarket();
    d.conteos = {{"COP", "48000.5"}, {"USD", "-3"}};
    d.declarados = {{"VES:tarjeta", "x"}};
    const QJsonObject ev = evaluarCierre(d);
    EXPECT_FALSE(ev.value("valido").toBool());
    const QJsonObject errores = ev.value("errores").toObject();
    EXPECT_EQ(errores.value("COP").toString(), "Escribe el monto sin decimales.");
    EXPECT_EQ(errores.value("USD").toString(), "No puede ser negativo.");
    EXPECT_EQ(errores.value("VES:tarjeta").toString(), "Escribe un número.");
}

} // namespace
