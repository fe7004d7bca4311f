// The records' JSON forms: what the screens and the database hand over comes back equal,
// absent fields take their defaults, and a wrong field is named.
#include "registros.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace murendal::salida;

// An unparseable text gives an empty object, which ticketDesdeJson rejects for its missing
// required fields.
static QJsonObject json(const char *texto)
{
    return QJsonDocument::fromJson(texto).object();
}

TEST(Registros, TicketRoundTripsAndDefaults)
{
    // The smallest accepted ticket: cantidad comes as the text "0.5" and must read as the number
    // 0.5, and every other field is absent.
    const auto minimo = ticketDesdeJson(json(R"({"fecha":"2025-11-05T18:07:09.000Z","numero":"130709",
        "lineas":[{"nombre":"Pan","cantidad":"0.5","precio":2000}],"total":1000,"moneda":"CLP"})"));
    ASSERT_TRUE(minimo.ok()) << minimo.error().toStdString();
    const TicketVenta &t = minimo.valor();
    EXPECT_TRUE(t.abrirCajon); // absent counts as true
    EXPECT_FALSE(t.copia);
    EXPECT_FALSE(t.folio.has_value());
    EXPECT_FALSE(t.pagoCon.has_value());
    // value(0) gives a default line if the list came back empty, so this check fails rather than
    // crashes.
    EXPECT_EQ(t.lineas.value(0).cantidad, 0.5);

    TicketVenta completo = t;
    completo.folio = 42;
    // Zero and false values set here must come back as present values, not as absent defaults.
    completo.pagoCon = 0;
    completo.cambio = 1964;
    completo.abrirCajon = false;
    completo.cliente = QStringLiteral("Juan Pérez");
    const auto vuelta = ticketDesdeJson(ticketAJson(completo));
    ASSERT_TRUE(vuelta.ok());
    EXPECT_EQ(vuelta.valor(), completo);
}

// The ticket's text is written field by field; it must read back as the same record, whatever
// its texts hold.
TEST(Registros, TicketTextIsTheRecordsJson)
{
    TicketVenta t;
    // Quotes, a backslash and accented letters must survive textoTicket's hand-written string
    // encoding.
    t.negocio = QStringLiteral("Almacén \"La Ñusta\" \\ 2");
    t.fecha = QStringLiteral("2026-03-04T12:05:07.000Z");
    t.numero = QStringLiteral("090507");
    t.folio = 1000000;
    // A newline, a tab, a control byte and a character outside the basic plane push the string
    // escaping further.
    t.lineas = {{QStringLiteral("Pan\namasado\t\x01"), 0.5, 2000}, {QStringLiteral("Café ☕ 😀"), 3, 1990.5}};
    t.total = 6971.5;
    t.comprobante = QStringLiteral("Boleta");
    t.moneda = QStringLiteral("CLP");
    t.cliente = QStringLiteral("Juan Pérez");
    t.formaPago = QStringLiteral("Efectivo");
    t.pagoCon = 0;
    t.domicilio = true;
    t.abrirCajon = false;

    // Empty optional texts and the unset cambio are expected as null; comprobante and moneda as
    // strings.
    const QJsonObject esperado{
        {"negocio", t.negocio}, {"fecha", t.fecha}, {"numero", t.numero}, {"folio", 1000000},
        {"lineas", QJsonArray{QJsonObject{{"nombre", t.lineas[0].nombre}, {"cantidad", 0.5}, {"precio", 2000}},
                              QJsonObject{{"nombre", t.lineas[1].nombre}, {"cantidad", 3}, {"precio", 1990.5}}}},
        {"total", 6971.5}, {"refUsd", QJsonValue::Null}, {"detallePago", QJsonValue::Null},
        {"direccion", QJsonValue::Null}, {"rut", QJsonValue::Null}, {"comprobante", "Boleta"}, {"domicilio", true},
        {"moneda", "CLP"}, {"mensaje", QJsonValue::Null}, {"logoUrl", QJsonValue::Null}, {"cliente", t.cliente},
        {"formaPago", "Efectivo"}, {"pagoCon", 0}, {"cambio", QJsonValue::Null}, {"voucher", QJsonValue::Null},
        {"abrirCajon", false}, {"copia", false}};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(textoTicket(t), &error);
    // The raw text is printed on failure, since a parse error hides what was written.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << textoTicket(t).toStdString();
    EXPECT_EQ(doc.object(), esperado);
    EXPECT_EQ(ticketAJson(t), esperado);
    // The record must survive text, then object, then record unchanged.
    const auto vuelta = ticketDesdeJson(ticketAJson(t));
    ASSERT_TRUE(vuelta.ok()) << vuelta.error().toStdString();
    EXPECT_EQ(vuelta.valor(), t);
}

TEST(Registros, TicketErrorsNameTheField)
{
    // Each case breaks one field, and the message must name it with its full path.
    const struct {
        const char *json;
        const char *campo;
    } casos[] = {
        {R"({"numero":"1","lineas":[],"total":1,"moneda":"CLP"})", "fecha"},
        {R"({"fecha":"x","numero":"1","lineas":{},"total":1,"moneda":"CLP"})", "lineas"},
        {R"({"fecha":"x","numero":"1","lineas":[{"nombre":"a","cantidad":"dos","precio":1}],"total":1,"moneda":"CLP"})",
         "lineas[0].cantidad"},
        {R"({"fecha":"x","numero":"1","lineas":[],"total":1,"moneda":"CLP","copia":"si"})", "copia"},
        {R"({"fecha":"x","numero":"1","lineas":[],"total":1,"moneda":"CLP","folio":4.5})", "folio"},
    };
    // Case by case: no fecha; lineas as an object; the text "dos" as a required amount; copia as a
    // string; folio 4.5, a fraction.
    for (const auto &c : casos) {
        const auto r = ticketDesdeJson(json(c.json));
        ASSERT_FALSE(r.ok()) << c.json;
        EXPECT_EQ(r.error(), QStringLiteral("El ticket no es válido (campo %1).").arg(QLatin1String(c.campo)));
    }
}

TEST(Registros, CloseReportRoundTrips)
{
    ReporteCierre r;
    r.negocio = QStringLiteral("Rosa");
    r.apertura = QStringLiteral("2025-11-05T13:00:00.000Z");
    r.cierre = QStringLiteral("2025-11-05T23:30:00.000Z");
    r.cajero = QStringLiteral("Ana");
    // A blind close, so ciego true must survive the round trip.
    r.ciego = true;
    r.numVentas = 3;
    r.totalVentas = 1500.5;
    r.items = {{QStringLiteral("Pan"), 2, 1000, true}};
    r.efectivo = {{QStringLiteral("USD"), 10, 12, 2}};
    r.electronico = {{QStringLiteral("COP"), QStringLiteral("tarjeta"), 500}};
    // A negative dif (400 declared against 500 expected) must come back as -100.
    r.declarado = {{QStringLiteral("COP"), QStringLiteral("tarjeta"), 500, 400, -100}};
    r.motivo = QStringLiteral("faltó sencillo");
    const auto vuelta = reporteDesdeJson(reporteAJson(r));
    ASSERT_TRUE(vuelta.ok()) << vuelta.error().toStdString();
    EXPECT_EQ(vuelta.valor(), r);

    // apertura and cierre only need to be strings, so "a" and "b" pass; the efectivo entry lacks
    // its required moneda.
    const auto malo = reporteDesdeJson(json(R"({"apertura":"a","cierre":"b","efectivo":[{"esperado":1}]})"));
    ASSERT_FALSE(malo.ok());
    EXPECT_EQ(malo.error(), QStringLiteral("El reporte de cierre no es válido (campo efectivo[0].moneda)."));
}
