/*
 * Tests the JSON conversions: a full payment detail read and written back unchanged, a non-object
 * read as an empty detail, NaN amounts written as null, rates round-tripped, the optional voucher
 * key, and a null stored amount that gives no payment text.
 */
#include "rules/rules_json.h"

#include "rules/dinero.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

using namespace murendal;

TEST(ReglasJson, DetalleDePagoIdaYVuelta)
{
    // vuelto is an object in this input. Without it, the write-back would add "vuelto":null and
    // the equality at the end would fail.
    const QJsonObject original = QJsonDocument::fromJson(R"({"pagos":[{"metodo":"pago_movil","moneda":"VES","monto":100,
        "referencia":"1234"},{"metodo":"efectivo","moneda":"COP","monto":5000}],"vuelto":{"moneda":"COP","monto":200},
        "delivery":{"domicilio":true,"cop":3000}})").object();
    const PagoDetalle d = pagoDetalleDesdeJson(original);
    ASSERT_TRUE(d.pagos);
    EXPECT_EQ(d.pagos->size(), 2);
    EXPECT_FALSE(d.pago);
    // Equality holds because every key in the input maps to a field that is written back under the
    // same key.
    EXPECT_EQ(pagoDetalleAJson(d), original);
    // Anything that is not a record is an empty detail.
    const PagoDetalle vacio = pagoDetalleDesdeJson(QJsonValue(QStringLiteral("roto")));
    EXPECT_FALSE(vacio.pago || vacio.pagos || vacio.vuelto || vacio.delivery);
}

TEST(ReglasJson, MontosSinValorSonNulos)
{
    ResultadoPago r;
    // NAN must come out as JSON null, because resultadoPagoAJson routes amounts through monto.
    r.totalMoneda = NAN;
    r.faltaTasa = true;
    const QJsonObject o = resultadoPagoAJson(r);
    EXPECT_TRUE(o.value("totalMoneda").isNull());
    EXPECT_TRUE(o.value("faltaTasa").toBool());
    TasasConversion t;
    t.copPorUsd = 4000;
    t.bcv = 40;
    // Only two rates are set; the round trip must give back exactly the same record.
    EXPECT_EQ(tasasDesdeJson(tasasAJson(t)), t);
    // Rows are built in the order metodo, monto, voucher; the first has no voucher, the second has
    // "77".
    const QJsonArray filas = pagosVentaAJson({{"efectivo", 1000, std::nullopt}, {"tarjeta", 500, QStringLiteral("77")}});
    EXPECT_FALSE(filas.at(0).toObject().contains("voucher"));
    EXPECT_EQ(filas.at(1).toObject().value("voucher").toString(), QStringLiteral("77"));
}

TEST(ReglasJson, MontoNuloNoEsCero)
{
    // A payment whose total had no finite value is stored with a null amount: it has no amount,
    // so it gives no payment text, and it is written back as null again.
    const QJsonObject guardado = QJsonDocument::fromJson(
            R"({"pago":{"metodo":"pago_movil","moneda":"VES","monto":null},"vuelto":{"moneda":"COP","monto":null}})")
                                         .object();
    const PagoDetalle d = pagoDetalleDesdeJson(guardado);
    ASSERT_TRUE(d.pago);
    EXPECT_TRUE(std::isnan(d.pago->monto));
    // A NaN amount gives no text at all, so no "Pagó Bs 0,00" is produced.
    EXPECT_EQ(textoDetallePago(&d), std::nullopt);
    EXPECT_TRUE(pagoDetalleAJson(d).value("pago").toObject().value("monto").isNull());
    const PagoDetalle conMonto = pagoDetalleDesdeJson(QJsonDocument::fromJson(
            R"({"pago":{"metodo":"pago_movil","moneda":"VES","monto":"250.5"}})").object());
    // The text "250.5" is read as 250.5, and the VES payment is shown in Bs with a decimal comma
    // and two decimals.
    EXPECT_EQ(textoDetallePago(&conMonto), QStringLiteral("Pagó Bs 250,50"));
}
