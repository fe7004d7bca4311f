// Montos: the bounds of the amounts, rates and quantities a remote procedure or a table accepts.
// JSON carries any double, and SQLite stores what it is given: an infinite price would be kept as
// Inf and read back as null, a quantity of 1e-9 rounded to nothing, one infinite stock would block
// every later adjustment of its product. What falls outside is refused with the usual error of
// the call (the procedure's exception, the table's check constraint), before anything is written.
#pragma once

#include "peticion.h"

#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QVariant>

#include <optional>

namespace nube::montos {

// Quantities are kept to the gram (three decimals): anything that rounds to zero is no quantity.
inline constexpr int decimalesCantidad = 3;
// A line of a sale: a shop never sells a million units in one line; beyond it is a typo or worse.
inline constexpr double maxCantidad = 1e6;
// A unit price: far above any price in pesos or bolívares, far below where cents stop being exact.
inline constexpr double maxPrecio = 1e12;
// A sale's total and each payment: doubles keep cents exact up to about 9e13.
inline constexpr double maxTotal = 1e13;

bool cantidadValida(double cantidad);
bool precioValido(double precio);
bool montoValido(double monto);
// An amount that must be above 0 (a cash movement, a credit payment, an expense).
bool montoPositivo(double monto);
// An amount that may be 0 (a count, an opening fund, an invoice total).
bool montoNoNegativo(double monto);
// A stock change: signed, at most a line's quantity either way, and not lost to rounding.
bool deltaValido(double delta);
// Every number inside a JSON value (a close's per-currency record) within ±maxTotal.
bool numerosValidos(const QJsonValue &v);
// A close's per-currency record as a device counts it: every number, or text that reads as a
// number, within ±maxTotal, and what was counted or declared (fondo, contado, declarado) a
// number at least 0.
bool conteoMonedasValido(const QJsonValue &v);

// A rate more than ten times above or below the one it replaces is a slipped key: the
// sentence that says so, or nothing.
std::optional<QString> saltoDeTasa(double nueva, double actual);

// A row's amounts against the table's check constraints (23514), or nothing.
std::optional<ErrorApi> fueraDeRango(const QString &tabla, const QMap<QString, QVariant> &valores);

} // namespace nube::montos
