/*
 * Tests for the stock, price and expiry rules. It checks stock classification together with the
 * replenishment list, and the margin's sign at zero. It runs the exact prices over cost with IVA
 * and the replenishment amounts. Days to expiry are measured against a fixed clock, and the date
 * text is checked under two time zones.
 */
#include "existencias.h"
#include "zona_horaria_prueba.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace murendal;

TEST(Existencias, ClasificaSobreElStockDecimal)
{
    // A stock and its minimum, with the state the inventory should show.
    struct Caso { double stock, minimo; EstadoStock estado; };
    const Caso casos[] = {
        {0.4, 1, EstadoStock::StockBajo}, // 0.4 kg left is not sold out
        {0, 1, EstadoStock::Agotado},
        {-1, 3, EstadoStock::Agotado},
        {5.4, 5, EstadoStock::EnStock},   // over the minimum, as replenishment sees it
        {5, 5, EstadoStock::StockBajo},
        {4.6, 5, EstadoStock::StockBajo},
        {0, 0, EstadoStock::EnStock},     // no minimum: always in stock
        {-2, 0, EstadoStock::EnStock},
        {3, -1, EstadoStock::EnStock},
    };
    for (const Caso &c : casos) {
        EXPECT_EQ(clasificarStock(c.stock, c.minimo), c.estado) << c.stock << " / " << c.minimo;
        // The replenishment list holds exactly the products the inventory calls low or sold out.
        EXPECT_EQ(necesitaReposicion(c.stock, c.minimo), c.estado != EstadoStock::EnStock) << c.stock;
    }
    EXPECT_EQ(textoEstadoStock(EstadoStock::Agotado), "Agotado");
    EXPECT_EQ(textoEstadoStock(EstadoStock::StockBajo), "Stock bajo");
    EXPECT_EQ(textoEstadoStock(EstadoStock::EnStock), "En stock");
}

TEST(Existencias, MargenSobrePrecio)
{
    EXPECT_EQ(margenSobrePrecio(1000, 0), 100);
    EXPECT_EQ(margenSobrePrecio(0, 500), 0);
    EXPECT_EQ(margenSobrePrecio(1000, 1200), -20);
    // -0.5 rounds up to 0, and the signbit check rules out a negative zero.
    EXPECT_EQ(margenSobrePrecio(1000, 1005), 0); // -0.5 rounds up to 0, never -0
    EXPECT_FALSE(std::signbit(margenSobrePrecio(1000, 1005)));
}

TEST(Existencias, PreciosSobreCostoExactos)
{
    struct Caso { double costo, precio, iva, costoIva, minimo, sugerido; bool listado, bajoCosto; };
    // Each row gives cost, price, IVA, then the expected costoIva, minimum, suggested price and
    // the two flags. For 500 at IVA 19, costoIva is 595, the minimum ceil(654.5) = 655, and the
    // suggestion round(77.35) × 10 = 770. For 1234.5, costoIva is 1469.055, the minimum 1616 and
    // the suggestion round(190.977…) × 10 = 1910. A price of 0 is both under the minimum and under
    // cost.
    const Caso casos[] = {
        {1000, 1308, 19, 1190, 1309, 1550, true, false},
        {1000, 1309, 19, 1190, 1309, 1550, false, false},
        {1000, 1100, 19, 1190, 1309, 1550, true, true},
        {500, 600, 19, 595, 655, 770, true, false}, // 654.5 rounds up to 655
        {3000, 3927, 19, 3570, 3927, 4640, false, false}, // doubles would ask 3928
        {100, 110, 0, 100, 110, 130, false, false},       // doubles would ask 111
        {100, 109.5, 0, 100, 110, 130, true, false},
        {1234.5, 0, 19, 1469.055, 1616, 1910, true, true},
    };
    for (const Caso &c : casos) {
        const auto r = preciosSobreCosto(c.costo, c.precio, c.iva);
        ASSERT_TRUE(r) << c.costo;
        EXPECT_DOUBLE_EQ(r->costoIva, c.costoIva) << c.costo;
        EXPECT_EQ(r->minimo, c.minimo) << c.costo << " " << c.iva;
        EXPECT_EQ(r->sugerido, c.sugerido) << c.costo;
        EXPECT_EQ(r->bajoMinimo, c.listado) << c.costo << " " << c.precio;
        EXPECT_EQ(r->bajoCosto, c.bajoCosto) << c.costo << " " << c.precio;
    }
    EXPECT_NEAR(preciosSobreCosto(1000, 1308, 19)->ganancia, 9.916, 0.001);
    EXPECT_FALSE(preciosSobreCosto(0, 1000, 19));  // unknown cost: nothing said
    EXPECT_FALSE(preciosSobreCosto(-5, 1000, 19));
}

TEST(Existencias, Reposicion)
{
    struct Caso { double minimo, stock; bool listado; double sugerido; };
    // The suggested amount is only checked for rows that are listed. For minimum 5 and stock 4.6,
    // 2 × 5 − 4.6 = 5.4 rounds to 5.
    const Caso casos[] = {{5, 4.6, true, 5}, {5, 5.3, false, 5}, {1, 1, true, 1}, {2, -3, true, 7}, {0, -5, false, 5}};
    for (const Caso &c : casos) {
        EXPECT_EQ(necesitaReposicion(c.stock, c.minimo), c.listado) << c.minimo << " " << c.stock;
        if (c.listado) {
            EXPECT_EQ(sugeridoReposicion(c.stock, c.minimo), c.sugerido);
        }
    }
}

TEST(Existencias, DiasParaVencerConRelojFijo)
{
    // All clocks are measured from midnight UTC at the start of 2025-03-10, the expiry date
    // itself.
    const qint64 medianoche = QDateTime(QDate(2025, 3, 10), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    const qint64 dia = 86400000;
    struct Caso { qint64 ahora; double dias; AvisoVencimiento aviso; };
    const Caso casos[] = {
        {medianoche - qint64(60.4 * dia), 60, AvisoVencimiento::Pronto},
        {medianoche - qint64(60.6 * dia), 61, AvisoVencimiento::Ninguno},
        {medianoche + qint64(0.4 * dia), 0, AvisoVencimiento::Pronto},
        {medianoche + qint64(0.6 * dia), -1, AvisoVencimiento::Vencido},
    };
    for (const Caso &c : casos) {
        const auto d = diasParaVencer(QStringLiteral("2025-03-10"), c.ahora);
        ASSERT_TRUE(d);
        EXPECT_EQ(*d, c.dias);
        EXPECT_EQ(avisoVencimiento(*d), c.aviso);
    }
    // A date in another form, or an empty one, gives no value.
    EXPECT_FALSE(diasParaVencer(QStringLiteral("10/03/2025"), medianoche));
    EXPECT_FALSE(diasParaVencer(QString(), medianoche));
}

TEST(Existencias, FechaSinZonaHoraria)
{
    // The stored day is written as it is, whatever the device's zone.
    {
        // The inner block ends the Caracas object before the Sydney one is made, so the two zones
        // never overlap.
        const prueba::ZonaHoraria caracas("America/Caracas");
        EXPECT_EQ(fechaDiaMesAnio(QStringLiteral("2025-03-10")), "10/3/2025");
    }
    const prueba::ZonaHoraria sidney("Australia/Sydney");
    EXPECT_EQ(fechaDiaMesAnio(QStringLiteral("2025-03-10")), "10/3/2025");
    EXPECT_EQ(fechaDiaMesAnio(QStringLiteral("2099-12-31")), "31/12/2099");
    EXPECT_EQ(fechaDiaMesAnio(QString()), "");
}
