// The queued records' payloads read back as their types and written again: what this program
// writes comes back byte for byte, rows older versions wrote read with what they have, and a
// damaged row reads as none.
#include "registros_en_cola.h"
#include "venta_en_cola.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::datos;

static QByteArray compacto(const char *json)
{
    // Re-serializing compactly lets a case written across several lines compare with the one-line
    // bytes aTexto produces.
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
        // Compared as std::string so a mismatch prints both texts. The first two cases are written
        // by hand with keys in alphabetical order, matching QJsonDocument's sorted output; the
        // third goes through compacto instead.
        EXPECT_EQ(venta->aTexto().toStdString(), c.payload.toStdString());
        EXPECT_EQ(venta->aPayload(), QJsonDocument::fromJson(c.payload).object());
        // Going through the object with desdePayload must give the same bytes as going through the
        // text.
        EXPECT_EQ(VentaEnCola::desdePayload(venta->aPayload()).aTexto(), c.payload);
    }
    // casos[2] is the multi-currency case; this relies on the array's order above.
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
    // The quantity stored as the text "2" reads as the number 2. The two optional line fields the
    // row lacks read as nullopt.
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
    // Each text is empty, not JSON, an array, a bare string or a truncated object; none of them
    // parses to a JSON object. By contrast "{}" above reads as an empty sale.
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
    // The reference is whitespace only. The expectations below show the first payment's voucher
    // removed while the second's stays. The detail's pago takes the new method, with its
    // referencia set to empty text rather than removed or left as "x".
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

// Each kind's payload as its writer saved it reads back and is written again the same.
template<typename T>
static void vuelveIgual(const char *json)
{
    SCOPED_TRACE(json);
    // Comparing QJsonObjects makes key order in the literal irrelevant. Every key read must be
    // written back, and no extra key may appear.
    const QJsonObject payload = QJsonDocument::fromJson(json).object();
    // A literal that fails to parse gives an empty object; the ASSERT stops the case there instead
    // of comparing against it.
    ASSERT_FALSE(payload.isEmpty());
    EXPECT_EQ(T::desdePayload(payload).aPayload(), payload);
}

TEST(RegistrosEnCola, EachKindReadsBackAsItWasWritten)
{
    vuelveIgual<CompraEnCola>(R"({"p_proveedor_id":null,"p_items":[{"producto_id":"a","cantidad":3,"costo_unit":1234.5,
        "fecha_vencimiento":"2099-12-31","numero_lote":null},{"producto_id":"c","cantidad":5,"costo_unit":300,
        "fecha_vencimiento":"2027-05-01","numero_lote":"L-9"}],"p_nota":null,"p_numero_factura":"F-77",
        "p_total_factura":null,"p_id":"0b8f1a8e-2c4f-4d7e-9a51-3f7c2d1e0a99"})");
    // An empty p_items must round-trip as an empty array, with nulls where the other purchase had
    // text.
    vuelveIgual<CompraEnCola>(R"({"p_proveedor_id":"prov-1","p_items":[],"p_nota":"ok","p_numero_factura":null,
        "p_total_factura":null,"p_id":"c2"})");
    vuelveIgual<AjusteEnCola>(R"({"p_producto_id":"p","p_delta":-2.5,"p_motivo":"conteo","p_nota":"Conteo diario","p_id":"a1"})");
    vuelveIgual<AjusteEnCola>(R"({"p_producto_id":"p","p_delta":12,"p_motivo":"Stock inicial","p_nota":null,"p_id":"a2"})");
    vuelveIgual<MovimientoEnCola>(R"({"id":"m1","caja_sesion_id":"c1","tipo":"salida","monto":1500,"motivo":"Hielo",
        "usuario_id":"u1","created_at":"2026-06-15T14:00:00.000Z","negocio_id":"n1"})");
    vuelveIgual<MovimientoEnCola>(R"({"id":"m2","caja_sesion_id":"c1","tipo":"entrada","monto":20,"motivo":null,
        "usuario_id":null,"created_at":"2026-06-15T14:00:00.000Z","negocio_id":null})");
    vuelveIgual<DevolucionEnCola>(R"({"p_venta_id":"v1","p_items":[{"venta_item_id":"la","cantidad":1.5}],"p_motivo":"roto",
        "p_metodo":"efectivo","p_caja_sesion_id":"c1","p_id":"d1","_total":5000})");
    vuelveIgual<DevolucionEnCola>(R"({"p_venta_id":"v1","p_items":[{"venta_item_id":"la","cantidad":1}],"p_motivo":null,
        "p_metodo":"tarjeta","p_caja_sesion_id":null,"p_id":"d2","_total":700})");
    // A change of a queued sale, and of a downloaded one as the backend is called with it.
    vuelveIgual<CambioMetodoEnCola>(R"({"p_venta_id":null,"p_cliente_venta_id":"cola-1","p_metodo":"pago_movil",
        "p_referencia":"1234","p_id":"m-1","p_de_metodo":"efectivo"})");
    // A downloaded sale's change carries neither p_cliente_venta_id nor p_de_metodo, so aPayload
    // must omit them rather than write null.
    vuelveIgual<CambioMetodoEnCola>(R"({"p_venta_id":"v1","p_metodo":"efectivo","p_referencia":null,"p_id":"m-2"})");
}

TEST(RegistrosEnCola, OlderRowsReadWithWhatTheyHave)
{
    // A return written before the device kept its total and its drawer.
    const DevolucionEnCola d = DevolucionEnCola::desdePayload(
            QJsonDocument::fromJson(R"({"p_venta_id":"v1","p_items":[{"venta_item_id":"la","cantidad":"2"}],"p_metodo":"efectivo","p_id":"d1"})")
                    .object());
    // The missing _total reads as 0 and the missing drawer and motive as none; the cantidad "2"
    // given as text reads as 2.
    EXPECT_EQ(d, (DevolucionEnCola{"d1", "v1", {{"la", 2}}, std::nullopt, "efectivo", std::nullopt, 0}));
    EXPECT_TRUE(d.enEfectivo());
    EXPECT_EQ(d.caja(), QString());
    // What only this device keeps is never sent.
    EXPECT_FALSE(d.aArgumentos().contains("_total"));
    // The arguments drop _total but still carry p_caja_sesion_id, as null.
    EXPECT_TRUE(d.aArgumentos().value("p_caja_sesion_id").isNull());
    // A movement without its user and business; an empty or unreadable record reads as empty.
    const MovimientoEnCola m = MovimientoEnCola::desdePayload(
            QJsonDocument::fromJson(R"({"id":"m1","caja_sesion_id":"c1","tipo":"salida","monto":"1500"})").object());
    EXPECT_EQ(m, (MovimientoEnCola{"m1", "c1", "salida", 1500, std::nullopt, std::nullopt, {}, std::nullopt}));
    // An empty payload gives exactly the default-constructed record: empty ids, zero delta, no
    // lines.
    EXPECT_EQ(AjusteEnCola::desdePayload({}), AjusteEnCola());
    EXPECT_EQ(CompraEnCola::desdePayload({}), CompraEnCola());
}
