/*
 * Checks the JSON readers against the shared table of cases in casos_lectura_prueba.h, each reader
 * against the field of the case that holds its expected answer. A second test covers how a blank
 * or missing field in a record reads. mismoNumero compares optional numbers so that two NaNs count
 * as equal, which the table needs for texts kept as NaN by numeroSiHay.
 */
#include "rules/casos_lectura_prueba.h"
#include "rules/lectura_json.h"
#include "rules/numeros.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace murendal;

namespace {

bool mismoNumero(std::optional<double> a, std::optional<double> b)
{
    // Two absent values are equal; one absent and one present are not.
    if (!a || !b)
        return !a && !b;
    // NaN never equals itself under ==, so it needs its own check.
    return (std::isnan(*a) && std::isnan(*b)) || *a == *b;
}

} // namespace

TEST(LecturaJson, CadaLectorTrataIgualCadaCaso)
{
    for (const prueba::CasoLectura &c : prueba::kCasosLectura) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(textoDe(c.valor), c.tal);
        EXPECT_EQ(textoDe(QJsonObject{{"k", c.valor}}, "k"), c.tal);
        EXPECT_EQ(textoOpcional(c.valor), c.texto);
        EXPECT_EQ(textoONulo(c.valor), c.texto ? QJsonValue(*c.texto) : nulo());
        if (c.valor.isString()) {
            EXPECT_EQ(textoONulo(c.valor.toString()), textoONulo(c.valor));
        }
        EXPECT_TRUE(mismoNumero(numeroSiHay(c.valor), c.numero));
        // The finite expectation is derived from the case's number: a text such as "abc" reads NaN
        // there, so its finite value is nothing.
        const std::optional<double> finito = c.numero && std::isfinite(*c.numero) ? c.numero : std::nullopt;
        EXPECT_TRUE(mismoNumero(numeroOpcional(c.valor), finito));
        EXPECT_EQ(numeroONulo(numeroOpcional(c.valor)), finito ? QJsonValue(*finito) : nulo());
        // This is fed numeroSiHay rather than numeroOpcional, so numeroTextoONulo's own filter of
        // non-finite numbers is what makes NaN null.
        EXPECT_EQ(numeroTextoONulo(numeroSiHay(c.valor)), finito ? QJsonValue(numeroATexto(*finito)) : nulo());
        EXPECT_EQ(numeroO0(c.valor), c.o0);
        if (c.valor.isString()) {
            // The QString and QJsonValue overloads of numeroO0 must agree for every text case.
            EXPECT_EQ(numeroO0(c.valor.toString()), c.o0);
        }
        // Reading with leerNumero first and then numeroO0 must give the same result as numeroO0 on
        // the value directly.
        EXPECT_EQ(numeroO0(leerNumero(c.valor)), c.o0);
        EXPECT_EQ(banderaSiEs(c.valor), c.bandera);
        EXPECT_EQ(bandera(c.valor), c.bandera.value_or(false));
    }
}

TEST(LecturaJson, UnCampoAusenteEsComoNulo)
{
    // A blank typed field stays as typed for the field, and is nothing for the record.
    const QJsonObject o{{"rut", QStringLiteral("  ")}};
    // A field keeps its spaces as typed, while the record reader below treats them as blank.
    EXPECT_EQ(textoDe(o, "rut"), QStringLiteral("  "));
    // "  " and the missing "telefono" both give null.
    EXPECT_EQ(textoONulo(o.value("rut")), textoONulo(o.value("telefono")));
    EXPECT_EQ(textoDe(o, "telefono"), QString());
    EXPECT_EQ(numeroONulo(numeroSiHay(o.value("tasa"))), nulo());
    // An optional text travels as it stands: the record's reader already decided.
    EXPECT_EQ(opcionalONulo(QStringLiteral(" a ")), QJsonValue(" a "));
    EXPECT_EQ(opcionalONulo(std::nullopt), nulo());
}
