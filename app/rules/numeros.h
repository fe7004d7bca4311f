// Number semantics shared by every rule: rounding, reading typed numbers, writing numbers as
// text and grouping them for display. The screens' twin (formato.ts) implements the same
// algorithms and both run the cases in vectores_formato.json.
#pragma once

#include <QJsonValue>
#include <QString>


namespace murendal {

// Rounds to a whole number with halves towards +infinity: 2.5 -> 3, -2.5 -> -2.
// (std::round gives -3, and floor(x + 0.5) turns 0.49999999999999994 into 1.)
double redondear(double x) noexcept;
// Cents of the binary value: 1.005 -> 1.00 because 1.005 * 100 is 100.49999999999999.
double redondearCentavos(double x) noexcept;
double redondearA(double x, int decimales) noexcept;
double pisoCentavos(double x) noexcept; // floor(x * 100) / 100
// -0 becomes 0; everything else unchanged.
double sinCeroNegativo(double x) noexcept;

// The web's Number() of a text: blanks trimmed, "" -> 0, "1e2" -> 100, "0x10" -> 16,
// "Infinity" -> inf; anything else ("999,5", "12abc", "inf", "nan") -> NaN.
double leerNumero(const QString &texto) noexcept;
// Number() of a JSON value: numbers as they are, text as above, true/false 1/0, null 0,
// absent (undefined), arrays and objects NaN.
double leerNumero(const QJsonValue &valor) noexcept;
// The one "number or 0": leerNumero, with NaN and infinities as 0 ("amounts that are not
// numbers count as 0"); for a number already read, the number when finite. Its cases are in
// casos_lectura_prueba.h.
double numeroO0(const QJsonValue &valor) noexcept;
double numeroO0(const QString &texto) noexcept;
double numeroO0(double x) noexcept;

// The web's String() of a number: shortest round-trip digits, "12.3", "0.75", "1e+21",
// "1e-7", "NaN", "Infinity". -0 is written "0".
QString numeroATexto(double x) noexcept;

// How a locale writes numbers: its thousands and decimal marks. Every locale the program
// writes in groups four-digit numbers too ("1.000").
struct Agrupacion {
    QChar miles;
    QChar decimal;
};
inline constexpr Agrupacion agrupacionEsCO{u'.', u','};
inline constexpr Agrupacion agrupacionEsCL{u'.', u','};
inline constexpr Agrupacion agrupacionEsVE{u'.', u','};
inline constexpr Agrupacion agrupacionEnUS{u',', u'.'};
// No thousands mark, a point before the decimals (the web's toFixed).
inline constexpr Agrupacion sinAgrupar{QChar(), u'.'};

enum class Relleno { Fijo, SinCeros }; // keep trailing zeros ("1,50") or drop them ("1,5")

// Writes a finite number rounded to `decimales` places with halves away from zero, taken on
// the exact decimal value of the double (0.125 -> "0.13", 1.005 -> "1.00"), with thousands
// grouped (four-digit numbers too). A result that rounds to zero is never "-0".
QString agruparNumero(double x, int decimales, Agrupacion agrupacion, Relleno relleno) noexcept;
// A whole number (already rounded) with thousands grouped.
QString agruparEntero(double entero, Agrupacion agrupacion) noexcept;

} // namespace murendal
