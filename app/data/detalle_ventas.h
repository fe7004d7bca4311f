// The lines and payments of sales, read from the backend for the sale queue's server
// copies and for the download. Sale ids go 80 to a request, so addresses stay short.
#pragma once

#include "bd_local.h"
#include "cliente_nube.h"
#include "tarea.h"

namespace murendal::datos {

inline constexpr int kIdsPorPeticion = 80;

struct DetalleVentas {
    Filas lineas; // venta_items
    Filas pagos;
};

// All or nothing: one failed request fails the whole read, so no sale is stored without
// some of its lines or payments.
Tarea<Resultado<DetalleVentas>> leerDetalleVentas(ClienteNube &nube, QStringList ventas);

} // namespace murendal::datos
