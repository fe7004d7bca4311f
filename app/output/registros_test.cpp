// The records' JSON forms: what the screens and the database hand over comes back equal,
// absent fields take their defaults, and a wrong field is named.
#include "registros.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace murendal::salida;

static QJsonObject json(const char *texto)
{
    return QJsonDocument::fromJson(texto).object();
}

TEST(Registros, TicketRoundTripsAndDefaults)
{
    const auto minimo = ticketDesdeJson(json(R"({"fecha":"2025-11-05T18:07:09.000Z","numero":"130709",
        "lineas":[{"nombre":"Pan","cantidad":"0.5","precio":2000}],"total":1000,"moneda":"CLP"})"));
    ASSERT_TRUE(minimo.ok()) << minimo.error().toStdString();
    const TicketVenta &t = minimo.valor();
    EXPECT_TRUE(t.abrirCajon); // absent counts as true
    EXPECT_FALSE(t.copia);
    EXPECT_FALSE(t.folio.has_value());
    EXPECT_FALSE(t.pagoCon.has_value());
    EXPECT_EQ(t.lineas.value(0).cantidad, 0.5);

    TicketVenta completo = t;
    completo.folio = 42;
    completo.pagoCon = 0;
    completo.cambio = 1964;
    completo.abrirCajon = false;
    completo.cliente = QStringLiteral("Juan Pérez");
    const auto vuelta = ticketDesdeJson(ticketAJson(completo));
    ASSERT_TRUE(vuelta.ok());
    EXPECT_EQ(vuelta.valor(), completo);
}

TEST(Registros, TicketErrorsNameTheField)
{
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
    r.ciego = true;
    r.numVentas = 3;
    r.totalVentas = 1500.5;
    r.items = {{QStringLiteral("Pan"), 2, 1000, true}};
    r.efectivo = {{QStringLiteral("USD"), 10, 12, 2}};
    r.electronico = {{QStringLiteral("COP"), QStringLiteral("tarjeta"), 500}};
    r.declarado = {{QStringLiteral("COP"), QStringLiteral("tarjeta"), 500, 400, -100}};
    r.motivo = QStringLiteral("faltó sencillo");
    const auto vuelta = reporteDesdeJson(reporteAJson(r));
    ASSERT_TRUE(vuelta.ok()) << vuelta.error().toStdString();
    EXPECT_EQ(vuelta.valor(), r);

    const auto malo = reporteDesdeJson(json(R"({"apertura":"a","cierre":"b","efectivo":[{"esperado":1}]})"));
    ASSERT_FALSE(malo.ok());
    EXPECT_EQ(malo.error(), QStringLiteral("El reporte de cierre no es válido (campo efectivo[0].moneda)."));
}
