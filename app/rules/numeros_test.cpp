/*
 * Checks the number rules against fixed cases: leerNumero follows the web's Number() on text and
 * JSON values, numeroATexto follows its String(), the rounding helpers keep their binary results,
 * and agruparNumero/agruparEntero apply each locale's marks. The tables label every row through
 * SCOPED_TRACE, so a failure names the row that broke. NaN rows are compared with isnan because
 * NaN never equals itself.
 */
#include "rules/numeros.h"

#include <QJsonValue>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace murendal;

// Used by both the reading table and the writing table for the infinite results.
static constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(LeerNumero, SigueLaConversionDeLaWeb)
{
    // One row holds a label for the failure trace, the UTF-16 input, and the expected value, with
    // NaN meaning the text must not read as a number.
    struct Caso {
        const char *nombre;
        const char16_t *texto;
        double esperado; // NaN: not a number
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Caso casos[] = {
        {"vacío es cero", u"", 0},
        {"solo blancos es cero", u"  \t ", 0},
        {"entero con blancos", u" 4100 ", 4100},
        {"decimal con punto", u"999.5", 999.5},
        {"coma decimal no es número", u"999,5", nan},
        {"exponente", u"1e2", 100},
        {"exponente negativo", u"-1.5E-1", -0.15},
        {"signo más", u"+7", 7},
        {"punto inicial", u".5", 0.5},
        {"punto final", u"5.", 5},
        {"hexadecimal", u"0x10", 16},
        {"binario", u"0b101", 5},
        {"hexadecimal con signo no", u"-0x10", nan},
        {"Infinity", u"Infinity", kInf},
        {"menos Infinity", u"-Infinity", -kInf},
        {"inf no", u"inf", nan},
        {"nan no", u"nan", nan},
        {"letras detrás", u"12abc", nan},
        {"dos puntos", u"1.234.5", nan},
        {"solo punto", u".", nan},
        {"exponente vacío", u"1e", nan},
        {"desborde es infinito", u"1e400", kInf},
        {"espacio duro", u"\u00a012\u00a0", 12},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const double x = leerNumero(QString::fromUtf16(c.texto));
        // EXPECT_EQ fails on NaN even when both sides are NaN, so a NaN row only checks that the
        // result is NaN.
        if (std::isnan(c.esperado))
            EXPECT_TRUE(std::isnan(x)) << x;
        else
            EXPECT_EQ(x, c.esperado);
    }
}

TEST(LeerNumero, ValoresJson)
{
    EXPECT_EQ(leerNumero(QJsonValue(12.5)), 12.5);
    EXPECT_EQ(leerNumero(QJsonValue(QStringLiteral("10"))), 10);
    EXPECT_EQ(leerNumero(QJsonValue(QJsonValue::Null)), 0);
    EXPECT_EQ(leerNumero(QJsonValue(true)), 1);
    // An absent value reads as NaN, unlike null, which reads as 0. numeroO0 then turns text that
    // is not a number into 0.
    EXPECT_TRUE(std::isnan(leerNumero(QJsonValue(QJsonValue::Undefined))));
    EXPECT_EQ(numeroO0(QJsonValue(QStringLiteral("abc"))), 0);
}

TEST(NumeroATexto, FormaMasCorta)
{
    struct Caso {
        const char *nombre;
        double x;
        const char *esperado;
    };
    // The pairs near 1e21 and 1e-7 mark where String() switches to exponent form. Just below 1e21
    // every digit is written, and at 1e21 it becomes "1e+21". Likewise 0.000001 stays plain while
    // 1e-7 does not.
    const Caso casos[] = {
        {"decimal corto", 12.3, "12.3"},
        {"fracción", 0.75, "0.75"},
        {"entero grande sin exponente", 100000, "100000"},
        {"cien mil trillones", 1e21, "1e+21"},
        {"justo bajo 1e21", 123456789012345680000.0, "123456789012345680000"},
        {"millonésima", 0.000001, "0.000001"},
        {"diezmillonésima", 1e-7, "1e-7"},
        {"mantisa y exponente", 1.5e-7, "1.5e-7"},
        {"suma binaria", 0.1 + 0.2, "0.30000000000000004"},
        {"cero negativo", -0.0, "0"},
        {"negativo", -2.5, "-2.5"},
        {"NaN", std::nan(""), "NaN"},
        {"infinito", kInf, "Infinity"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(numeroATexto(c.x), QString::fromLatin1(c.esperado));
    }
}

TEST(Redondeo, CentavosYPisos)
{
    EXPECT_EQ(redondearCentavos(1.005), 1.0);    // 1.005 * 100 = 100.49999999999999
    EXPECT_EQ(redondearCentavos(3.125), 3.13);
    EXPECT_EQ(pisoCentavos(0.29), 0.28);         // 0.29 * 100 = 28.999999999999996
    EXPECT_EQ(redondearA(1.2345, 3), 1.235);
    // A zero from pisoCentavos must come back without its sign bit set.
    EXPECT_FALSE(std::signbit(pisoCentavos(-0.001 + 0.001)));
}

TEST(Agrupacion, UnaImplementacionParaCadaRegion)
{
    EXPECT_EQ(agruparNumero(1234567.891, 2, agrupacionEnUS, Relleno::Fijo), QStringLiteral("1,234,567.89"));
    EXPECT_EQ(agruparNumero(1234567.891, 2, agrupacionEsVE, Relleno::Fijo), QStringLiteral("1.234.567,89"));
    EXPECT_EQ(agruparNumero(1234567.891, 2, agrupacionEsCL, Relleno::Fijo), QStringLiteral("1.234.567,89"));
    EXPECT_EQ(agruparNumero(1234.5, 2, sinAgrupar, Relleno::Fijo), QStringLiteral("1234.50"));
    // Rounding 999.9996 to 3 places gives 1000.000. SinCeros drops the zeros and the decimal mark,
    // and the four digits are still grouped, giving "1.000".
    EXPECT_EQ(agruparNumero(999.9996, 3, agrupacionEsCO, Relleno::SinCeros), QStringLiteral("1.000"));
    EXPECT_EQ(agruparEntero(1000, agrupacionEsCO), QStringLiteral("1.000"));
}

// Whole numbers are written from their digits; they must read as the exact decimal would,
// on both sides of where that shortcut stops.
TEST(Agrupacion, NumerosEnteros)
{
    struct Caso {
        double x;
        int decimales;
        Relleno relleno;
        const char *esperado;
    };
    // -0.0 with 2 places gives "0,00" with no sign. Fijo pads a whole number with the decimal mark
    // and zeros ("5.970,00"), while SinCeros leaves 5970 bare even when 3 places are asked for.
    const Caso casos[] = {
        {0, 0, Relleno::Fijo, "0"},
        {-0.0, 2, Relleno::Fijo, "0,00"},
        {-36500, 0, Relleno::Fijo, "-36.500"},
        {5970, 2, Relleno::Fijo, "5.970,00"},
        {5970, 3, Relleno::SinCeros, "5.970"},
        {8999999999999999, 0, Relleno::Fijo, "8.999.999.999.999.999"},
        {9000000000000000, 1, Relleno::Fijo, "9.000.000.000.000.000,0"},
        {-1e20, 0, Relleno::Fijo, "-100.000.000.000.000.000.000"},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(agruparNumero(c.x, c.decimales, agrupacionEsCO, c.relleno), QString::fromLatin1(c.esperado)) << c.x;
}
