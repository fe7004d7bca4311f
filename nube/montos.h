// Montos: the bounds of the amounts a remote procedure accepts. JSON carries any double, and
// SQLite stores what it is given: an infinite price would be kept as Inf and read back as null,
// a quantity of 1e-9 rounded to nothing. What falls outside is refused with the procedure's own
// error, before anything is written.
#pragma once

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

} // namespace nube::montos
