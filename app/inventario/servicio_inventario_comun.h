// What the files of ServicioInventario share: the failure text of a write, how a flag and a
// record id arrive from a page, and how a line's typed quantity is read.
#pragma once

#include "data/bd_local.h"
#include "rules/tecleado.h"

#include <QJsonValue>
#include <QString>

#include <optional>

namespace murendal::inventario {

extern const QString kNoSeGuardo;

// A record id made by the page, or a new one: only the UUID form is taken.
QString idRegistro(const QJsonValue &v);

// How a product's quantities are typed: kilograms to the gram for one sold by weight ("1.500"
// is a kilo and a half), whole units otherwise ("1.500" is fifteen hundred).
ClaseNumero claseDeProducto(datos::BdLocal &bd, const QString &id);

// A line's typed number, named after the field (and the product, when given) when it can't be read.
Resultado<std::optional<double>> campoDeLinea(const QJsonValue &v, ClaseNumero clase, const QString &campo,
                                              const QString &producto, double maximo);

} // namespace murendal::inventario
