// The queued records' payloads read back as their types and written again: what this program
// writes comes back byte for byte, rows older versions wrote read with what they have, and a
// damaged row reads as none.
#include "venta_en_cola.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::datos;

static QByteArray compacto(const char *json)
{
    return QJsonDocument::fromJson(json).toJson(QJsonDocument::Compact);
}

TEST(VentaEnCola, APayloadReadsBackAsItWasWritten)
{
    struct Caso {
        const char *nombre;
        QByteArray payload;
    } casos[] = {
        {"as a one-currency charge saves it (the previous writer's bytes)",
         R"({"p_caja_sesion_id":"caja-1","p_cliente_id":null,"p_items":[{"cantidad":2,"descripcion":"Menta, Lúcuma",)"
         R"("precio":2990,"producto_id":"helado"},{"cantidad":1,"nombre":"Varios","precio":2500,"producto_id":null}],)"
         R"("p_pagos":[{"metodo":"efectivo","monto":8480}],"pago_detalle":null})"},
        {"a card with its voucher, a customer and a weighed line",
         R"({"p_caja_sesion_id":"caja-1","p_cliente_id":"cli \"1\"","p_items":[{"cantidad":0.25,"precio":12000,)"
         R"("producto_id":"jamon"}],"p_pagos":[{"metodo":"tarjeta","monto":3000,"voucher":"4321"}],"pago_detalle":null})"},
        {"a multi-currency charge with its detail",
         compacto(R"({"p_caja_sesion_id":"caja-2","p_cliente_id":null,"p_items":[{"cantidad":1,"precio":40000,"producto_id":"p"}],
                      "p_pagos":[{"metodo":"efectivo","monto":30000},{"metodo":"pago_movil","monto":10000}],
                      "pago_detalle":{"delivery":{"cop":2000,"domicilio":true},
                                      "pagos":[{"metodo":"efectivo","moneda":"USD","monto":10},
                                               {"metodo":"pago_movil","moneda":"VES","monto":350,"referencia":"1234"}],
                                      "vuelto":{"moneda":"COP","monto":500}}})")},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto venta = VentaEnCola::desdeTexto(c.payload);
        ASSERT_TRUE(venta);
        EXPECT_EQ(venta->aTexto().toStdString(), c.payload.toStdString());
        EXPECT_EQ(venta->aPayload(), QJsonDocument::fromJson(c.payload).object());
        EXPECT_EQ(VentaEnCola::desdePayload(venta->aPayload()).aTexto(), c.payload);
    }
    const auto multi = VentaEnCola::desdeTexto(casos[2].payload);
    EXPECT_EQ(multi->caja(), QStringLiteral("caja-2"));
    ASSERT_EQ(multi->pagos.size(), 2);
    EXPECT_EQ(multi->pagos[1].metodo, QStringLiteral("pago_movil"));
    ASSERT_TRUE(multi->detalle && multi->detalle->pagos);
    EXPECT_EQ(multi->detalle->pagos->at(1).referencia, QStringLiteral("1234"));
}

TEST(VentaEnCola, AnOlderRowReadsWithWhatItHas)
{
    // Written before the session, customer and detail were stored, with a number as text.
    const auto venta = VentaEnCola::desdeTexto(
            QByteArray(R"({"p_items":[{"producto_id":"p","cantidad":"2","precio":100}],"p_pagos":[{"metodo":"efectivo","monto":200}]})"));
    ASSERT_TRUE(venta);
    EXPECT_EQ(venta->caja(), QString());
    EXPECT_EQ(venta->cliente(), QString());
    EXPECT_FALSE(venta->detalle);
    ASSERT_EQ(venta->lineas.size(), 1);
    EXPECT_EQ(venta->lineas[0], (LineaEnCola{QString("p"), 2, 100, std::nullopt, std::nullopt}));
    EXPECT_EQ(venta->pagos, (QList<PagoVenta>{{"efectivo", 200, std::nullopt}}));
    // Written again, the missing fields are there as none.
    EXPECT_EQ(venta->aTexto().toStdString(),
              R"({"p_caja_sesion_id":null,"p_cliente_id":null,"p_items":[{"cantidad":2,"precio":100,"producto_id":"p"}],)"
              R"("p_pagos":[{"metodo":"efectivo","monto":200}],"pago_detalle":null})");
    // A row with no lists at all is an empty sale, not a failure.
    const auto vacia = VentaEnCola::desdeTexto(QByteArray("{}"));
    ASSERT_TRUE(vacia);
    EXPECT_TRUE(vacia->lineas.isEmpty());
    EXPECT_TRUE(vacia->pagos.isEmpty());
}

TEST(VentaEnCola, AnUnreadableRowIsNone)
{
    for (const char *texto : {"", "no es json", "[1,2]", "\"texto\"", "{\"p_items\":"}) {
        SCOPED_TRACE(texto);
        EXPECT_FALSE(VentaEnCola::desdeTexto(QByteArray(texto)));
    }
}

TEST(VentaEnCola, AMethodChangeRewritesTheFirstPaymentAndTheDetail)
{
    auto venta = VentaEnCola::desdeTexto(compacto(R"({"p_caja_sesion_id":"c","p_cliente_id":null,"p_items":[],
        "p_pagos":[{"metodo":"efectivo","monto":100,"voucher":"9999"},{"metodo":"tarjeta","monto":50,"voucher":"1"}],
        "pago_detalle":{"pago":{"metodo":"efectivo","moneda":"USD","monto":10,"referencia":"x"},"vuelto":null}})"));
    ASSERT_TRUE(venta);
    venta->cambiarMetodo("zelle", "  ");
    const QJsonObject p = venta->aPayload();
    const QJsonObject primero = p["p_pagos"].toArray().at(0).toObject();
    EXPECT_EQ(primero["metodo"].toString(), QStringLiteral("zelle"));
    EXPECT_FALSE(primero.contains("voucher"));
    EXPECT_EQ(p["p_pagos"].toArray().at(1).toObject()["voucher"].toString(), QStringLiteral("1"));
    EXPECT_EQ(p["pago_detalle"]["pago"]["metodo"].toString(), QStringLiteral("zelle"));
    EXPECT_TRUE(p["pago_detalle"]["pago"]["referencia"].isString());
    EXPECT_EQ(p["pago_detalle"]["pago"]["referencia"].toString(), QString());
}
