/*
 * Refuses a payment on account that exceeds the balance by more than half a cent, naming the
 * balance floored at zero.
 */
#include "credito.h"

#include "formato.h"

#include <algorithm>

namespace murendal {

std::optional<QString> abonoSobreSaldo(double monto, double saldo, const QString &moneda)
{
    if (monto <= saldo + 0.005)
        return std::nullopt;
    return QStringLiteral("El saldo de este cliente es ") + formatoDinero(std::max(saldo, 0.0), moneda) + u'.';
}

} // namespace murendal
