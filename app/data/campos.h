// A writer's input read in the forms the local tables hold it: a screen may hand back a
// row exactly as a live query gave it. Flags come as 1/0 or true/false, numbers as numbers
// or decimal text; anything else is refused with a Spanish message, never guessed (a flag
// read as false would deactivate a product on every device at the next sync).
#pragma once

#include "resultado/resultado.h"

#include <QJsonObject>

#include <optional>

namespace murendal::datos {

// The flag as banderaSiEs reads it (rules/lectura_json.h), or siFalta when the field is absent
// or null; any other value is refused.
Resultado<bool> leerBandera(const QJsonObject &o, const char *campo, bool siFalta);
// The number, or nullopt when the field is absent, null or empty text.
Resultado<std::optional<double>> leerNumero(const QJsonObject &o, const char *campo);

// The bounds an amount or quantity a writer stores must keep, the backend's own: what it
// would refuse for ever must not wait in the outbox, nor be counted on this device.
enum class Piso {
    Cero,      // 0 allowed
    SobreCero, // above 0
    Libre,     // signed: |x| within the bound
};
// Whether `v` (a number, or a number written as text; null or absent when `nulo`) is finite
// and within [0 or above 0 or -maximo, maximo].
bool enLimites(const QJsonValue &v, Piso piso, double maximo, bool nulo = false);
// Why a record of the outbox, or a queued sale ("venta"), can't be stored (an amount or a
// quantity out of bounds), or nothing.
std::optional<QString> registroFueraDeLimites(const QString &tipo, const QJsonObject &registro);

} // namespace murendal::datos
