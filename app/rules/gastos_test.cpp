/*
 * Tests for the money form rules. A table of typed amounts checks the result or the refusal
 * message for each currency. It also checks that only "YYYY-MM" periods with months 01 to 12 pass,
 * and that the current period follows the device's time zone.
 */
#include "gastos.h"
#include "zona_horaria_prueba.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

using namespace murendal;

TEST(Gastos, MontoTecleadoPorMoneda)
{
    struct Caso {
        const char *texto;
        const char *moneda;
        // NaN marks a refused entry, and a null mensaje means the expected message is the field's
        // own invalido.
        double esperado;     // NaN: refused
        const char *mensaje; // the refusal, when it is not the field's own
    };
    const double no = std::nan("");
    const char *sinDecimales = "Escribe el monto sin decimales.";
    const char *ilegible = "Escribe un número.";
    const Caso casos[] = {
        {"1.500", "COP", 1500, nullptr},     {"1.500", "CLP", 1500, nullptr},    {"12.345.678", "CLP", 12345678, nullptr},
        {"1500", "CLP", 1500, nullptr},      {" 2500 ", "COP", 2500, nullptr},   {"1,5", "CLP", no, sinDecimales},
        {"1.500,5", "COP", no, sinDecimales}, {"1.500,", "COP", 1500, nullptr},  {"1.5", "COP", no, sinDecimales},
        {"1.50", "CLP", no, sinDecimales},   {"0", "CLP", no, nullptr},          {"-5", "COP", no, "No puede ser negativo."},
        {"abc", "CLP", no, ilegible},        {"", "CLP", no, nullptr},           {"1e3", "COP", no, ilegible},
        {"0,001", "CLP", no, sinDecimales},  {"999.999.999.999", "CLP", no, "Monto demasiado grande."},
        {"1,5", "USD", 1.5, nullptr},        {"12,50", "USD", 12.5, nullptr},    {"1.500,5", "USD", 1500.5, nullptr},
        {"4,000", "COP", no, "¿4.000 o 4? Escribe 4.000 para cuatro mil."},
        {"1.500", "USD", no, "¿1.500 o 1,5? Escribe 1500 para mil quinientos."},
    };
    const QString invalido = QStringLiteral("Pon un monto válido.");
    for (const Caso &c : casos) {
        const auto v = leerMontoTecleado(QString::fromUtf8(c.texto), QString::fromUtf8(c.moneda), invalido);
        if (std::isnan(c.esperado)) {
            ASSERT_FALSE(v.ok()) << c.texto << " " << c.moneda;
            EXPECT_EQ(v.error(), c.mensaje ? QString::fromUtf8(c.mensaje) : invalido) << c.texto;
        } else {
            ASSERT_TRUE(v.ok()) << c.texto << " " << c.moneda;
            EXPECT_EQ(v.valor(), c.esperado) << c.texto << " " << c.moneda;
        }
    }
}

TEST(Gastos, Periodo)
{
    for (const char *bien : {"2024-01", "2024-12", "1999-09"})
        EXPECT_TRUE(periodoValido(QString::fromUtf8(bien))) << bien;
    // The pattern has both anchors, so a leading space or a trailing day fails. A month needs two
    // digits from 01 to 12.
    for (const char *mal : {"2024-1", "2024-13", "2024-00", "24-01", "2024/01", " 2024-01", "2024-01-05", ""})
        EXPECT_FALSE(periodoValido(QString::fromUtf8(mal))) << mal;
}

TEST(Gastos, PeriodoDeLaFechaLocal)
{
    // 31 October 23:30 in Santiago is already 1 November in UTC.
    const qint64 ms = QDateTime(QDate(2026, 10, 31), QTime(23, 30), QTimeZone("America/Santiago")).toMSecsSinceEpoch();
    {
        const prueba::ZonaHoraria santiago("America/Santiago");
        EXPECT_EQ(periodoLocal(ms), "2026-10");
    }
    const prueba::ZonaHoraria utc("UTC");
    EXPECT_EQ(periodoLocal(ms), "2026-11");
}
