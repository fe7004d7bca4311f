// Amounts and periods typed in the back office's money forms.
#pragma once

#include <QString>

#include <optional>

namespace murendal {

// Pesos (CLP, COP) have no cents: there "." groups thousands ("1.500" is 1500) and an
// amount with a fraction is refused. Elsewhere the first "," is the decimal mark.
bool monedaSinDecimales(const QString &moneda) noexcept;

// The typed amount, or none when it is not a number above 0 in that currency.
std::optional<double> leerMontoTecleado(const QString &texto, const QString &moneda) noexcept;

// A month written "YYYY-MM" (01 to 12).
bool periodoValido(const QString &periodo) noexcept;

// The month of the shop's local calendar at that instant, "YYYY-MM".
QString periodoLocal(qint64 ms) noexcept;

} // namespace murendal
