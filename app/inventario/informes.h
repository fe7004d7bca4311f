// The inventory's reports, worked out in the core from the catalogue and the rules library:
// replenishment, prices under margin, slow movers, the price list, expiries, suppliers and
// a product's movements. Each gives exactly what its screen draws.
#pragma once

#include "catalogo.h"

namespace murendal::inventario {

// {n, filas[{id, nombre, stock_minimo, stock, cero, sugerido}]}: at or under the minimum,
// lowest stock first, 400 at most.
QJsonObject reposicion(const Catalogo &c);
// {bajoCosto, filas[{id, nombre, costoIva, precio, ganancia, bajoCosto, sugerido}]}
QJsonObject preciosBajoMargen(const Catalogo &c, double ivaPct);
// {capital, filas[{id, nombre, stock, vendidas, precio, capital}]}; `vendidas` by product.
QJsonObject bajaRotacion(const Catalogo &c, const QHash<QString, double> &vendidas);
// {n, filas[{id, nombre, categoria, codigo_barras, stock, precio}]}
QJsonObject listaPrecios(const Catalogo &c, const QString &texto);
// Lots with stock and a date, joined to their product: [{id, nombre, numero_lote, fecha,
// vence, dias, aviso ("vencido", "pronto" or ""), cantidad}].
QJsonArray vencimientos(const datos::Filas &lotes, qint64 ahoraMs);
// {n, filas[{id, nombre, contacto}]}: search over lower-cased name and RUT, phone as stored.
QJsonObject proveedores(const datos::Filas &filas, const QString &texto);
// The label of a stock movement's type; unknown types as stored.
QString etiquetaMovimiento(const QString &tipo);

} // namespace murendal::inventario
