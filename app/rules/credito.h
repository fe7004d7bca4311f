// Customer credit: a payment on account is at most what the customer owes.
#pragma once

#include <QString>

#include <optional>

namespace murendal {

// The refusal of a payment of `monto` on a balance of `saldo` (in `moneda`), naming the balance;
// none when it fits. Amounts within a cent of the balance fit.
std::optional<QString> abonoSobreSaldo(double monto, double saldo, const QString &moneda);

} // namespace murendal
