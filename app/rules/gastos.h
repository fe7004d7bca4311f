// Amounts and periods typed in the back office's money forms.
#pragma once

#include "resultado/resultado.h"

#include <QString>

namespace murendal {

// The typed amount, read for its currency as every money field reads it (leerMonto: whole
// pesos, cents at most, the shared bound, the reader's own sentences), and above 0; a blank or
// 0 gives the field's message `invalido`.
Resultado<double> leerMontoTecleado(const QString &texto, const QString &moneda, const QString &invalido);

// A month written "YYYY-MM" (01 to 12).
bool periodoValido(const QString &periodo) noexcept;

// The month of the shop's local calendar at that instant, "YYYY-MM".
QString periodoLocal(qint64 ms) noexcept;

} // namespace murendal
