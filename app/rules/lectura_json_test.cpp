#include "rules/lectura_json.h"
#include "rules/numeros.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace murendal;

namespace {

// One loose value and what every reader makes of it: `tal` what textoDe gives, `texto` what
// a record gets, `numero` what numeroSiHay gives (NaN standing for "kept, but no number";
// numeroOpcional keeps only finite ones).
struct Caso {
    const char *nombre;
    QJsonValue valor;
    QString tal;
    std::optional<QString> texto;
    std::optional<double> numero;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const Caso kCasos[] = {
        {"texto", QStringLiteral("Juan"), QStringLiteral("Juan"), QStringLiteral("Juan"), kNaN},
        {"texto con espacios", QStringLiteral("  Juan Pérez "), QStringLiteral("  Juan Pérez "), QStringLiteral("Juan Pérez"), kNaN},
        {"vacio", QStringLiteral(""), QStringLiteral(""), std::nullopt, std::nullopt},
        {"solo espacios", QStringLiteral(" \t "), QStringLiteral(" \t "), std::nullopt, std::nullopt},
        {"nulo", QJsonValue(QJsonValue::Null), QStringLiteral(""), std::nullopt, std::nullopt},
        {"ausente", QJsonValue(QJsonValue::Undefined), QStringLiteral(""), std::nullopt, std::nullopt},
        {"numero", 12345678.0, QStringLiteral("12345678"), QStringLiteral("12345678"), 12345678},
        {"numero decimal", 0.1, QStringLiteral("0.1"), QStringLiteral("0.1"), 0.1},
        {"cero", 0.0, QStringLiteral("0"), QStringLiteral("0"), 0},
        {"numero como texto", QStringLiteral("4100.5"), QStringLiteral("4100.5"), QStringLiteral("4100.5"), 4100.5},
        {"numero como texto con espacios", QStringLiteral(" 40 "), QStringLiteral(" 40 "), QStringLiteral("40"), 40},
        {"coma decimal", QStringLiteral("999,5"), QStringLiteral("999,5"), QStringLiteral("999,5"), kNaN},
        {"infinito como texto", QStringLiteral("Infinity"), QStringLiteral("Infinity"), QStringLiteral("Infinity"),
         std::numeric_limits<double>::infinity()},
        {"verdadero", true, QStringLiteral(""), std::nullopt, 1},
        {"lista", QJsonArray{1}, QStringLiteral(""), std::nullopt, kNaN},
        {"objeto", QJsonObject{{"a", 1}}, QStringLiteral(""), std::nullopt, kNaN},
};

bool mismoNumero(std::optional<double> a, std::optional<double> b)
{
    if (!a || !b)
        return !a && !b;
    return (std::isnan(*a) && std::isnan(*b)) || *a == *b;
}

} // namespace

TEST(LecturaJson, CadaLectorTrataIgualCadaCaso)
{
    for (const Caso &c : kCasos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(textoDe(c.valor), c.tal);
        EXPECT_EQ(textoDe(QJsonObject{{"k", c.valor}}, "k"), c.tal);
        EXPECT_EQ(textoOpcional(c.valor), c.texto);
        EXPECT_EQ(textoONulo(c.valor), c.texto ? QJsonValue(*c.texto) : nulo());
        if (c.valor.isString()) {
            EXPECT_EQ(textoONulo(c.valor.toString()), textoONulo(c.valor));
        }
        EXPECT_TRUE(mismoNumero(numeroSiHay(c.valor), c.numero));
        const std::optional<double> finito = c.numero && std::isfinite(*c.numero) ? c.numero : std::nullopt;
        EXPECT_TRUE(mismoNumero(numeroOpcional(c.valor), finito));
        EXPECT_EQ(numeroONulo(numeroOpcional(c.valor)), finito ? QJsonValue(*finito) : nulo());
        EXPECT_EQ(numeroTextoONulo(numeroSiHay(c.valor)), finito ? QJsonValue(numeroATexto(*finito)) : nulo());
    }
}

TEST(LecturaJson, UnCampoAusenteEsComoNulo)
{
    // A blank typed field stays as typed for the field, and is nothing for the record.
    const QJsonObject o{{"rut", QStringLiteral("  ")}};
    EXPECT_EQ(textoDe(o, "rut"), QStringLiteral("  "));
    EXPECT_EQ(textoONulo(o.value("rut")), textoONulo(o.value("telefono")));
    EXPECT_EQ(textoDe(o, "telefono"), QString());
    EXPECT_EQ(numeroONulo(numeroSiHay(o.value("tasa"))), nulo());
    // An optional text travels as it stands: the record's reader already decided.
    EXPECT_EQ(opcionalONulo(QStringLiteral(" a ")), QJsonValue(" a "));
    EXPECT_EQ(opcionalONulo(std::nullopt), nulo());
}
