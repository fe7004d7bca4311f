#include "gastos.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <cmath>
#include <ctime>

using namespace murendal;

TEST(Gastos, MontoTecleadoPorMoneda)
{
    struct Caso {
        const char *texto;
        const char *moneda;
        double esperado; // NaN: refused
    };
    const double no = std::nan("");
    const Caso casos[] = {
        {"1.500", "COP", 1500},     {"1.500", "CLP", 1500},       {"12.345.678", "CLP", 12345678},
        {"1500", "CLP", 1500},      {" 2500 ", "COP", 2500},      {"1,5", "CLP", no},
        {"1.500,5", "COP", no},     {"1.500,", "COP", 1500},      {"1.5", "COP", no},
        {"1.50", "CLP", no},        {"0", "CLP", no},             {"-5", "COP", no},
        {"abc", "CLP", no},         {"", "CLP", no},              {"1e3", "COP", no},
        {"1,5", "USD", 1.5},        {"1.500", "USD", 1.5},        {"1.500,5", "USD", no},
        {"12,50", "USD", 12.5},
    };
    for (const Caso &c : casos) {
        const auto v = leerMontoTecleado(QString::fromUtf8(c.texto), QString::fromUtf8(c.moneda));
        if (std::isnan(c.esperado))
            EXPECT_FALSE(v.has_value()) << c.texto << " " << c.moneda;
        else
            EXPECT_EQ(v.value_or(-1), c.esperado) << c.texto << " " << c.moneda;
    }
}

TEST(Gastos, Periodo)
{
    for (const char *bien : {"2024-01", "2024-12", "1999-09"})
        EXPECT_TRUE(periodoValido(QString::fromUtf8(bien))) << bien;
    for (const char *mal : {"2024-1", "2024-13", "2024-00", "24-01", "2024/01", " 2024-01", "2024-01-05", ""})
        EXPECT_FALSE(periodoValido(QString::fromUtf8(mal))) << mal;
}

TEST(Gastos, PeriodoDeLaFechaLocal)
{
    // 31 October 23:30 in Santiago is already 1 November in UTC.
    const qint64 ms = QDateTime(QDate(2026, 10, 31), QTime(23, 30), QTimeZone("America/Santiago")).toMSecsSinceEpoch();
    qputenv("TZ", "America/Santiago");
    tzset();
    EXPECT_EQ(periodoLocal(ms), "2026-10");
    qputenv("TZ", "UTC");
    tzset();
    EXPECT_EQ(periodoLocal(ms), "2026-11");
}
