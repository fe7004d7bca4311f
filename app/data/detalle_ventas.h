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
    QString fallo; // of the first request that failed, if any
};

// A failed request adds nothing and is told in `fallo`; the other chunks and the other
// request still count. A caller that must not store a sale without all of its lines or
// payments checks `fallo` first.
Tarea<DetalleVentas> leerDetalleVentas(ClienteNube &nube, QStringList ventas);

// Stores the sales with the lines and payments that came for them, in one write: once a
// sale is stored it counts (and hides its queue row), so never before its payments.
Resultado<void> guardarVentasConDetalle(BdLocal &bd, const Filas &ventas, const DetalleVentas &detalle);

} // namespace murendal::datos
