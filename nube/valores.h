// Conversions between JSON values of the wire and the values stored in SQLite, per column type,
// and the small helpers every handler needs (ids, times, rounding).
#pragma once

#include "bd.h"
#include "catalogo.h"
#include "peticion.h"

#include <QJsonObject>
#include <QVariant>

#include <optional>
#include <variant>

namespace nube {

QString nuevoId();
QString ahoraIso();
// Any ISO-8601 time (with offset, 'Z' or none = UTC, with or without fraction, 'T' or blank)
// as yyyy-MM-ddTHH:mm:ss.zzzZ in UTC, or nothing when it is not a time.
std::optional<QString> normalizarInstante(const QString &texto);
std::optional<QString> normalizarFecha(const QString &texto);
double redondear(double valor, int decimales);

// The stored value for a JSON value sent for this column, or the REST error (22P02 and kin).
std::variant<QVariant, ErrorApi> valorDesdeJson(const QString &tabla, const Columna &columna,
                                                const QJsonValue &json);
QJsonValue valorAJson(Tipo tipo, const QVariant &valor);
// One row of a query result as its JSON object, typed by the table's catalogue.
QJsonObject filaJson(const Tabla &tabla, const Filas &filas, int fila);
// A whole stored row by id (all catalogue columns), or an empty object.
QJsonObject leerFila(Bd &bd, const Tabla &tabla, const QString &id);

} // namespace nube
