#include "rules/rules_json.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

using namespace murendal;

TEST(ReglasJson, DetalleDePagoIdaYVuelta)
{
    const QJsonObject original = QJsonDocument::fromJson(R"({"pagos":[{"metodo":"pago_movil","moneda":"VES","monto":100,
        "referencia":"1234"},{"metodo":"efectivo","moneda":"COP","monto":5000}],"vuelto":{"moneda":"COP","monto":200},
        "delivery":{"domicilio":true,"cop":3000}})").object();
    const PagoDetalle d = pagoDetalleDesdeJson(original);
    ASSERT_TRUE(d.pagos);
    EXPECT_EQ(d.pagos->size(), 2);
    EXPECT_FALSE(d.pago);
    EXPECT_EQ(pagoDetalleAJson(d), original);
    // Anything that is not a record is an empty detail.
    const PagoDetalle vacio = pagoDetalleDesdeJson(QJsonValue(QStringLiteral("roto")));
    EXPECT_FALSE(vacio.pago || vacio.pagos || vacio.vuelto || vacio.delivery);
}

TEST(ReglasJson, MontosSinValorSonNulos)
{
    ResultadoPago r;
    r.totalMoneda = NAN;
    r.faltaTasa = true;
    const QJsonObject o = resultadoPagoAJson(r);
    EXPECT_TRUE(o.value("totalMoneda").isNull());
    EXPECT_TRUE(o.value("faltaTasa").toBool());
    TasasConversion t;
    t.copPorUsd = 4000;
    t.bcv = 40;
    EXPECT_EQ(tasasDesdeJson(tasasAJson(t)), t);
    const QJsonArray filas = pagosVentaAJson({{"efectivo", 1000, std::nullopt}, {"tarjeta", 500, QStringLiteral("77")}});
    EXPECT_FALSE(filas.at(0).toObject().contains("voucher"));
    EXPECT_EQ(filas.at(1).toObject().value("voucher").toString(), QStringLiteral("77"));
}
