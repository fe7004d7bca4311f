// Amounts and periods typed in the back office's money forms.
#pragma once

#include "resultado/resultado.h"

#include <QString>

namespace murendal {

// Pesos (CLP, COP) have no cents: an amount with a fraction is refused.
bool monedaSinDecimales(const QString &moneda) noexcept;

// The typed amount, read for its currency (tecleado.h), above 0 and whole in pesos; else the
// field's message `invalido`, or the reader's when it says more ("4,000" has two readings).
Resultado<double> leerMontoTecleado(const QString &texto, const QString &moneda, const QString &invalido);

// A month written "YYYY-MM" (01 to 12).
bool periodoValido(const QString &periodo) noexcept;

// The month of the shop's local calendar at that instant, "YYYY-MM".
QString periodoLocal(qint64 ms) noexcept;

} // namespace murendal
