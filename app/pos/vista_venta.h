// What the sale screen shows beside the cart that still takes a price or a stock figure: the
// product cards of the visual look, the options picker and the weight dialog's preview. The
// screen renders these records as they come; none of it is worked out in the page.
#pragma once

#include "carrito_venta.h"

#include "rules/formato.h"

#include <QJsonArray>

namespace murendal::pos {

// One card per active product that is not an option target, in name order: photo, flavour
// count, units in the cart, the price ("desde" the lowest option for a product with
// options) and, without options, the dollar and bolívar reference.
QJsonArray tarjetasVenta(const EstadoCarrito &estado, const CatalogoVenta &catalogo, const ConfigNegocio &config);

// The options picker of one product: each valid option in stored order with its price, the
// reference text, and for an option that names a product its stock and units in the ticket;
// plus the units of the option group in the cart. Nothing when the product is gone.
std::optional<QJsonObject> opcionesVenta(const QString &productoId, const EstadoCarrito &estado,
                                         const CatalogoVenta &catalogo, const ConfigNegocio &config);

// The weight dialog of one product: price per kilogram, stock in kilograms, and the total
// for the typed weight (whole units, halves up) while the text reads as a weight.
std::optional<QJsonObject> vistaPeso(const QString &productoId, const QString &texto, const CatalogoVenta &catalogo);

} // namespace murendal::pos
