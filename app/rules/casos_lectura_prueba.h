// Test support: one table of loose JSON values and what every reader of lectura_json.h, the
// one "number or 0" (numeroO0) and the flag readers make of each. The rules' tests run it on
// the JSON readers; the data layer's run it on the column readers (celdas.h) and on a writer's
// validating flag reader (campos.h), with each value stored as the tables store it.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <limits>
#include <optional>

namespace murendal::prueba {

struct CasoLectura {
    const char *nombre;
    QJsonValue valor;
    QString tal;                  // textoDe
    std::optional<QString> texto; // textoOpcional
    std::optional<double> numero; // numeroSiHay (NaN: kept, but no number)
    double o0;                    // numeroO0
    std::optional<bool> bandera;  // banderaSiEs; bandera reads nothing as off
};

inline const double kNaNLectura = std::numeric_limits<double>::quiet_NaN();

inline const CasoLectura kCasosLectura[] = {
        {"texto", QStringLiteral("Juan"), QStringLiteral("Juan"), QStringLiteral("Juan"), kNaNLectura, 0, std::nullopt},
        {"texto con espacios", QStringLiteral("  Juan Pérez "), QStringLiteral("  Juan Pérez "), QStringLiteral("Juan Pérez"),
         kNaNLectura, 0, std::nullopt},
        {"vacio", QStringLiteral(""), QStringLiteral(""), std::nullopt, std::nullopt, 0, std::nullopt},
        {"solo espacios", QStringLiteral(" \t "), QStringLiteral(" \t "), std::nullopt, std::nullopt, 0, std::nullopt},
        {"nulo", QJsonValue(QJsonValue::Null), QStringLiteral(""), std::nullopt, std::nullopt, 0, std::nullopt},
        {"ausente", QJsonValue(QJsonValue::Undefined), QStringLiteral(""), std::nullopt, std::nullopt, 0, std::nullopt},
        {"numero", 12345678.0, QStringLiteral("12345678"), QStringLiteral("12345678"), 12345678, 12345678, std::nullopt},
        {"numero decimal", 0.1, QStringLiteral("0.1"), QStringLiteral("0.1"), 0.1, 0.1, std::nullopt},
        {"cero", 0.0, QStringLiteral("0"), QStringLiteral("0"), 0, 0, false},
        {"uno", 1.0, QStringLiteral("1"), QStringLiteral("1"), 1, 1, true},
        {"dos", 2.0, QStringLiteral("2"), QStringLiteral("2"), 2, 2, std::nullopt},
        {"medio", 0.5, QStringLiteral("0.5"), QStringLiteral("0.5"), 0.5, 0.5, std::nullopt},
        {"numero como texto", QStringLiteral("4100.5"), QStringLiteral("4100.5"), QStringLiteral("4100.5"), 4100.5, 4100.5,
         std::nullopt},
        {"numero como texto con espacios", QStringLiteral(" 40 "), QStringLiteral(" 40 "), QStringLiteral("40"), 40, 40,
         std::nullopt},
        {"coma decimal", QStringLiteral("999,5"), QStringLiteral("999,5"), QStringLiteral("999,5"), kNaNLectura, 0,
         std::nullopt},
        {"infinito como texto", QStringLiteral("Infinity"), QStringLiteral("Infinity"), QStringLiteral("Infinity"),
         std::numeric_limits<double>::infinity(), 0, std::nullopt},
        {"desborde como texto", QStringLiteral("1e400"), QStringLiteral("1e400"), QStringLiteral("1e400"),
         std::numeric_limits<double>::infinity(), 0, std::nullopt},
        {"uno como texto", QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"), 1, 1, true},
        {"cero como texto", QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), 0, 0, false},
        {"uno coma cero como texto", QStringLiteral("1.0"), QStringLiteral("1.0"), QStringLiteral("1.0"), 1, 1, std::nullopt},
        {"true como texto", QStringLiteral("true"), QStringLiteral("true"), QStringLiteral("true"), kNaNLectura, 0, true},
        {"TRUE con espacios", QStringLiteral(" TRUE "), QStringLiteral(" TRUE "), QStringLiteral("TRUE"), kNaNLectura, 0,
         true},
        {"false como texto", QStringLiteral("false"), QStringLiteral("false"), QStringLiteral("false"), kNaNLectura, 0,
         false},
        {"si como texto", QStringLiteral("sí"), QStringLiteral("sí"), QStringLiteral("sí"), kNaNLectura, 0, std::nullopt},
        {"verdadero", true, QStringLiteral(""), std::nullopt, 1, 1, true},
        {"falso", false, QStringLiteral(""), std::nullopt, 0, 0, false},
        {"lista", QJsonArray{1}, QStringLiteral(""), std::nullopt, kNaNLectura, 0, std::nullopt},
        {"objeto", QJsonObject{{"a", 1}}, QStringLiteral(""), std::nullopt, kNaNLectura, 0, std::nullopt},
};

} // namespace murendal::prueba
