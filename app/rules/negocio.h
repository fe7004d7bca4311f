// What a business and a user may see, and how the country shapes money: business types and
// their feature flags, roles, access to the views of the main shell, country, multi-currency
// mode, IVA and the name of the sale document.
#pragma once

#include "config_negocio.h"

#include <QString>

#include <optional>

namespace murendal {

struct PagoDetalle;

// Country codes returned by paisNegocio.
inline const QString kChile = QStringLiteral("CL");
inline const QString kVenezuela = QStringLiteral("VE");

// The flag of the business type's profile in that country. Chile-only flags are off elsewhere;
// an empty or unknown business type uses the "general" profile; an unknown flag is off.
bool tieneFuncion(const QString &rubro, const QString &funcion, const QString &pais = kChile) noexcept;
bool esJefe(const QString &rol) noexcept;
bool esDueno(const QString &rol) noexcept;
// Whether a user of that role may open the view in a business of that type and country.
bool puedeVer(const QString &vista, const QString &rol, const QString &rubro, const QString &pais = kChile) noexcept;
// A known role unchanged; anything else cajero when the device has profiles, dueno when not.
QString normalizarRol(const std::optional<QString> &rol, bool hayPerfiles) noexcept;
QString paisNegocio(const ConfigNegocio &config) noexcept;
// The base currency's code in upper case, COP when unset.
QString monedaBase(const ConfigNegocio &config) noexcept;
bool esMultiMoneda(const ConfigNegocio &config) noexcept;
double porcentajeIva(const ConfigNegocio &config) noexcept;
// The IVA contained in a total (prices include it), rounded to a whole unit; 0 in Venezuela.
double ivaIncluido(double total, const ConfigNegocio &config) noexcept;
// The label of the cart's IVA row, "IVA incluido (19%)"; nothing in Venezuela, where prices
// carry no IVA and the row is not shown.
std::optional<QString> textoIvaIncluido(const ConfigNegocio &config) noexcept;
QString nombreComprobante(const ConfigNegocio &config) noexcept;
bool puedeCambiarMetodo(const PagoDetalle *detalle, int filasPago) noexcept;
// A role's label for the users screen ("Dueño", ...); the key itself when unknown.
QString etiquetaRol(const QString &rol) noexcept;

} // namespace murendal
