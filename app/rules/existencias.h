// Stock, cost and price figures of the catalogue: one stock state for every screen that
// shows one (inventory, dashboard, replenishment), the margin and the minimum and suggested
// prices over cost with IVA, and the days to a lot's expiry.
//
// Stock is the decimal sum of a product's lots. It is classified and valued unrounded (a
// weighed 0.4 kg is neither sold out nor worth a whole unit); only display rounds it.
// Prices over cost are worked in exact decimals: a cost of 3000 with IVA 19 must ask 3927,
// which binary doubles turn into 3928.
#pragma once

#include "sin_vencimiento.h"

#include <QString>

#include <optional>

namespace murendal {

enum class EstadoStock { EnStock, StockBajo, Agotado };

// A product without a minimum (0 or less) is always in stock, whatever its stock; with one,
// it is sold out at 0 or below and low at or under the minimum.
EstadoStock clasificarStock(double stock, double minimo) noexcept;
// "En stock", "Stock bajo", "Agotado".
QString textoEstadoStock(EstadoStock estado);

// Whole margin over the price: (precio - costo) / precio x 100, rounded; 0 when the price is 0.
double margenSobrePrecio(double precio, double costo) noexcept;

struct PreciosSobreCosto {
    double costoIva = 0;  // cost x (1 + IVA/100), exact to the double nearest it
    double minimo = 0;    // lowest whole price that leaves 10% over costoIva (ceiling)
    double sugerido = 0;  // 30% over costoIva, to the nearest ten
    double ganancia = 0;  // (precio - costoIva) / costoIva x 100
    bool bajoMinimo = false; // precio < minimo: listed by the margin report
    bool bajoCosto = false;  // precio < costoIva
};
// Nothing for a cost of 0 or below (unknown), or a value that is not finite.
std::optional<PreciosSobreCosto> preciosSobreCosto(double costo, double precio, double ivaPct) noexcept;

// Replenishment: listed when a minimum is set and the decimal stock is at or under it;
// suggested purchase = max(1, round(2 x minimo - stock)).
bool necesitaReposicion(double stock, double minimo) noexcept;
double sugeridoReposicion(double stock, double minimo) noexcept;

// Days from `ahoraMs` (Unix ms) to midnight UTC at the start of the date "YYYY-MM-DD",
// rounded; nothing for another form.
std::optional<double> diasParaVencer(const QString &fecha, qint64 ahoraMs) noexcept;
enum class AvisoVencimiento { Ninguno, Pronto, Vencido };
AvisoVencimiento avisoVencimiento(double dias) noexcept; // < 0 vencido, 0..60 pronto
// "2025-03-10" -> "10/3/2025" (the stored day, no time zone); "" for another form.
QString fechaDiaMesAnio(const QString &fecha);

} // namespace murendal
