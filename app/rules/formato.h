// How amounts are written on screen, on tickets and in messages. Each screen formats on every
// render, so formato.ts carries a twin of these three; vectores_formato.json keeps them equal.
#pragma once

#include <QString>

namespace murendal {

// "$1,234.50" (USD), "Bs 1.234,50" (VES), "$1.234.568" (COP, CLP and any other code);
// "—" for an amount that is not a finite number. The minus goes after the mark ("$-2").
QString formatoDinero(double monto, const QString &moneda) noexcept;
// The shell's number: es-CO grouping, at most three decimals, no currency mark ("12.345,5").
QString fmt(double numero) noexcept;
// Tickets, WhatsApp texts and the customer display: "$" and the whole amount, grouped as in
// es-CL for CLP and es-CO otherwise (both write "$12.990").
QString dineroTicket(double monto, const QString &moneda) noexcept;

} // namespace murendal
