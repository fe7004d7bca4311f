// A writer's input read in the forms the local tables hold it: a screen may hand back a
// row exactly as a live query gave it. Flags come as 1/0 or true/false, numbers as numbers
// or decimal text; anything else is refused with a Spanish message, never guessed (a flag
// read as false would deactivate a product on every device at the next sync).
#pragma once

#include "resultado/resultado.h"

#include <QJsonObject>

#include <optional>

namespace murendal::datos {

// The flag, or siFalta when the field is absent or null.
Resultado<bool> leerBandera(const QJsonObject &o, const char *campo, bool siFalta);
// The number, or nullopt when the field is absent, null or empty text.
Resultado<std::optional<double>> leerNumero(const QJsonObject &o, const char *campo);

} // namespace murendal::datos
