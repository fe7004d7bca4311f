// The read-only lists of this subsystem as live queries of the local database: the pharmacy
// registers (controlled medicines with their stock, compounded orders, prescriptions), the
// business's users and its notices. Each row carries what the screen decides on, computed
// here: a missing flag reads the way the records are kept (a prescription without the flag
// counts as retained, a user without it as active), stock and balances come as numbers.
#pragma once

#include "data/consultas_vivas.h"

#include <functional>

namespace murendal::farmacia {

// Whether the signed-in user may open a section now (the access table decides).
using PuedeVerSeccion = std::function<bool(const QString &seccion)>;

// Live query names, with the section that must be allowed for each.
inline constexpr char kControlados[] = "controlados";
inline constexpr char kPedidosMagistrales[] = "pedidosMagistrales";
inline constexpr char kRecetas[] = "recetas";
inline constexpr char kUsuariosEquipo[] = "usuariosEquipo";
inline constexpr char kNotificaciones[] = "notificaciones";

void definirConsultas(datos::ConsultasVivas &consultas, PuedeVerSeccion puedeVer);

} // namespace murendal::farmacia
