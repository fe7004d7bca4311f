/*
 * Checks quotes: expiry that holds up to the exact millisecond, an unreadable expiry, which line
 * prices stay fixed before and after expiry, and the exact WhatsApp text in a bare and a full
 * form.
 */
#include "rules/cotizacion.h"

#include "rules/formato.h"
#include "rules/zona_horaria_prueba.h"

#include <gtest/gtest.h>

using namespace murendal;

// The test strings end in Z, so these are UTC instants.
static QDateTime utc(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

TEST(Cotizacion, VigenciaInclusiva)
{
    CotizacionGuardada c;
    c.vence_at = venceCotizacion(utc("2026-12-14T23:30:00.000Z"));
    EXPECT_EQ(c.vence_at, QStringLiteral("2026-12-21T23:30:00.000Z"));
    EXPECT_TRUE(cotizacionVigente(c, utc("2026-12-21T23:30:00.000Z")));
    // One millisecond past vence_at is already expired.
    EXPECT_FALSE(cotizacionVigente(c, utc("2026-12-21T23:30:00.001Z")));
    // A date that cannot be read counts as expired: today's prices apply.
    c.vence_at = QStringLiteral("pronto");
    // Even an instant years earlier does not make an unreadable date valid.
    EXPECT_FALSE(cotizacionVigente(c, utc("2020-01-01T00:00:00.000Z")));
}

TEST(Cotizacion, PreciosVencidos)
{
    CotizacionGuardada c;
    c.vence_at = QStringLiteral("2026-12-21T23:30:00.000Z");
    c.items = {{std::nullopt, "Flete", 1, 3000, std::nullopt, std::nullopt},
               {QStringLiteral("p1"), "Pan", 2, 500, std::nullopt, std::nullopt},
               {QStringLiteral("p2"), "Leche", 1, NAN, std::nullopt, std::nullopt}};
    // Before expiry the product line keeps 500 and the NaN price is fixed as 0.
    const QList<PrecioCotizado> vigente = preciosCotizacion(c, utc("2026-12-20T00:00:00.000Z"));
    EXPECT_EQ(vigente[1].precioFijo, 500);
    EXPECT_EQ(vigente[2].precioFijo, 0);
    const QList<PrecioCotizado> vencida = preciosCotizacion(c, utc("2026-12-22T00:00:00.000Z"));
    // After expiry the free line still keeps 3000 while the product line falls back to today's
    // price.
    EXPECT_EQ(vencida[0].precioFijo, 3000);
    EXPECT_EQ(vencida[1].precioFijo, std::nullopt);
}

TEST(Cotizacion, TextoParaWhatsapp)
{
    // Holds the local zone at America/Caracas for this test, so 02:00 UTC on the 5th prints as the
    // 4th.
    const murendal::prueba::ZonaHoraria caracas("America/Caracas");
    // Amounts are written as pesos with dot grouping, e.g. 1500 as $1.500.
    const auto formato = [](double x) { return dineroTicket(x, QStringLiteral("COP")); };
    CotizacionGuardada minima;
    minima.items = {{QStringLiteral("p1"), "Pan", 2, 1500, std::nullopt, std::nullopt}};
    minima.total = 3000;
    minima.vence_at = QStringLiteral("2026-12-05T02:00:00.000Z"); // still the 4th in Caracas
    // An empty business name falls back to Murendal. With no number the heading is "*Cotización*",
    // and with no client, reference or note those lines are absent.
    EXPECT_EQ(textoCotizacion(minima, QString(), formato),
              QStringLiteral("*Murendal*\n*Cotización*\n\n2 x Pan — $1.500 c/u = $3.000\n\n*TOTAL: $3.000*\n\n"
                             "Precios válidos hasta el 04/12/2026. Se paga al retirar."));

    CotizacionGuardada completa = minima;
    completa.numero = QStringLiteral("17");
    completa.cliente_nombre = QStringLiteral("Ana");
    // Flete is a free line, so its description must not appear in the text.
    completa.items = {{QStringLiteral("p1"), "Paleta", 1.5, 1000, std::nullopt, QStringLiteral("fresa, mora")},
                      {std::nullopt, "Flete", 1, 500, std::nullopt, QStringLiteral("no se muestra")}};
    completa.total = 2000;
    completa.ref_usd = 1234.5;
    completa.nota = QStringLiteral("Retira el lunes");
    EXPECT_EQ(textoCotizacion(completa, QStringLiteral("Heladería Sol"), formato),
              QStringLiteral("*Heladería Sol*\n*Cotización #17*\nCliente: Ana\n\n"
                             "1.5 x Paleta (fresa, mora) — $1.000 c/u = $1.500\n1 x Flete — $500 c/u = $500\n\n"
                             "*TOTAL: $2.000*\nRef. $1234.50\nNota: Retira el lunes\n\n"
                             "Precios válidos hasta el 04/12/2026. Se paga al retirar."));
}
