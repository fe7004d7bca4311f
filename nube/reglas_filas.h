// ReglasFilas: what the backend's own rules refuse in a new row written through the table
// interface, beyond its columns and bounds: a credit payment larger than what the customer owes,
// a cash movement into anything but an open session of the caller's business. A refusal has the shape of a raised exception
// (400 P0001, a Spanish message), as the procedures' refusals. Rows already there are never
// checked again: a re-sent row of an ignore-duplicates upsert succeeds as before.
#pragma once

#include "bd.h"
#include "peticion.h"

#include <QMap>
#include <QVariant>

#include <optional>

namespace nube {

// The refusal of a new row of `tabla` with these values (its business already the caller's).
std::optional<ErrorApi> rechazoDeFilaNueva(Bd &bd, const QString &tabla, const QMap<QString, QVariant> &valores);

} // namespace nube
