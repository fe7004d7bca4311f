// The customer display's record, EstadoPantallaCliente. The sale publishes it through the
// core, which stamps it, keeps it in the local store (so a display opened later, or after a
// restart, shows it at once) and pushes it to every window as the event "pantalla-cliente".
#pragma once

#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace murendal::salida {

inline constexpr char kClavePantallaCliente[] = "murendal-local:pantalla-cliente";
inline constexpr char kEventoPantallaCliente[] = "pantalla-cliente";

// The record as the display may trust it: an object whose `lineas` is a list, every field
// of the expected type (a wrong one takes its default: "" or null, a line's wrong fields
// ""), `estado` one of venta/gracias/espera (else espera). Anything else is no record.
std::optional<QJsonObject> normalizarPantallaCliente(const QJsonValue &valor);

} // namespace murendal::salida
