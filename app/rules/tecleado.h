// Numbers as a person types them in Chile, Colombia and Venezuela, read by the kind of value:
// "." groups thousands in pesos ("2.000"), "," marks decimals, and a text that could mean two
// amounts 1000 times apart ("4,000") is refused with both readings instead of guessed. Every
// field where a person types money, a rate or a quantity goes through this one reader; the
// screens' twin (tecleado.ts) runs the same cases (vectores_tecleado.json).
#pragma once

#include "resultado/resultado.h"

#include <QString>

#include <optional>

namespace murendal {

enum class ClaseNumero {
    Pesos,    // whole-unit money (CLP, COP) and the pesos-per-dollar rates
    Centavos, // money with cents (USD, VES) and the bolívar rates
    Cantidad, // quantities and weights, three decimals
    Unidades, // whole units (stock, minimums, flavours): read as pesos are
};

// The bounds every writer keeps: a sale's total and each payment, a unit price, a quantity.
inline constexpr double kMaxMonto = 1e13;
inline constexpr double kMaxPrecio = 1e12;
inline constexpr double kMaxCantidad = 1e6;
// The most money a person may type in any one field (a fund, a cash movement, an expense, a
// cost, a price, a payment, a count): a hundred thousand million, far above what any shop types
// and low enough that sums of typed amounts stay inside the writers' bounds above. More is a
// slipped key, refused as "Monto demasiado grande." by leerMonto.
inline constexpr double kMaxMontoTecleado = 1e11;

// The value typed, nothing when the text is blank, or why it can't be read (a Spanish
// sentence for the field). Blanks around, a leading currency sign ("$", "US$", "Bs") and a
// leading "+" are allowed; letters, a second sign, exponents, NaN and Infinity are not. The
// value is finite, at least 0 and at most kMaxMonto (money) or kMaxCantidad (quantities);
// a quantity is rounded to three decimals. The field's own rule (above 0, whole, its
// rounding) is the caller's.
Resultado<std::optional<double>> leerTecleado(const QString &texto, ClaseNumero clase);

// What a field shows when its text is refused: its own message for a text that is no number,
// the reader's when that says more (negative, both readings of "4,000", the bound).
QString mensajeTecleado(const QString &error, const QString &delCampo);

// Pesos for CLP, COP and any currency without cents; Centavos for USD and VES.
ClaseNumero claseMonto(const QString &moneda) noexcept;

// An amount of money typed in its currency: whole units in pesos (CLP, COP), at most cents in
// dollars and bolívares, at most kMaxMontoTecleado, so no payment, change or balance ever holds
// a fraction of a peso and what a field shows is what is stored. Every money field reads its
// text here, once, and shows its error as it stands; the field decides only what a blank or a
// 0 means to it.
struct MontoLeido {
    bool vacio = true;
    double valor = 0; // the amount, when there is no error
    QString error;    // why it can't be taken, a Spanish sentence for the field
};
MontoLeido leerMonto(const QString &texto, const QString &moneda);
// Pesos for cop_por_usd and cop_por_usd_uno; Centavos for tasa_bcv, tasa_cambio, tasa_bcv_ref.
ClaseNumero claseTasa(const QString &clave) noexcept;
// Cantidad for a product sold by weight, Unidades otherwise.
ClaseNumero claseCantidad(bool porPeso) noexcept;
// A quantity of a product as typed: kilograms to the gram for a product sold by weight, whole
// units for every other (a fraction of a box is refused, never rounded); nothing when blank.
Resultado<std::optional<double>> leerCantidadProducto(const QString &texto, bool porPeso);
inline constexpr char kCantidadSinDecimales[] = "Se vende por unidad, sin decimales.";

// A stored number written so that a field shows it and the reader takes it back unchanged, of
// any kind: the plain number ("4150.5", "1500"), with a fourth decimal where exactly three
// would read as thousands ("36.125" -> "36.1250"). Empty when it is not finite.
QString textoTecleable(double x);

// A typed exchange rate: nothing when blank, else a number above 0 read for its kind.
Resultado<std::optional<double>> leerTasa(const QString &texto, ClaseNumero clase);

// A new rate ten times or more above or below the one it replaces is a slip ("4" for
// "4.100", "365" for "36,5"), not a new day's rate: the sentence that says so, or nothing
// when it may stand.
std::optional<QString> saltoDeTasa(double nueva, double actual);

// 1 to 999 999 in Spanish words ("cuatro mil", "doce mil quinientos").
QString numeroEnPalabras(qint64 n);

} // namespace murendal
