/*
 * Reads the lines and payments of sales from the backend and stores them with their sales. Ids go
 * in chunks, and each chunk creates both requests before awaiting either. A failed request leaves
 * its rows out and records the first failure message in `fallo`. The writer then puts lines,
 * payments and sales into one transaction.
 */
#include "detalle_ventas.h"

#include <QJsonArray>

namespace murendal::datos {

Tarea<DetalleVentas> leerDetalleVentas(ClienteNube &nube, QStringList ventas)
{
    DetalleVentas detalle;
    // Chunks of kIdsPorPeticion: 170 ids give i = 0, 80 and 160, so requests of 80, 80 and 10 ids
    // (mid clamps the last). An empty list sends nothing and returns an empty detail with no
    // `fallo`.
    for (qsizetype i = 0; i < ventas.size(); i += kIdsPorPeticion) {
        Consulta ci(QStringLiteral("venta_items"));
        ci.en(QStringLiteral("venta_id"), ventas.mid(i, kIdsPorPeticion));
        Consulta cp(QStringLiteral("pagos"));
        cp.en(QStringLiteral("venta_id"), ventas.mid(i, kIdsPorPeticion));
        Tarea<RespuestaNube> ti = nube.leer(ci);
        Tarea<RespuestaNube> tp = nube.leer(cp);
        const RespuestaNube ri = co_await ti;
        const RespuestaNube rp = co_await tp;
        if (ri.ok()) {
            for (const QJsonValue &v : ri.datos.toArray())
                detalle.lineas.append(v.toObject());
        } else if (detalle.fallo.isEmpty()) {
            // Only the first failure is kept. Lines are checked before payments, so in one chunk a
            // failed lines request wins.
            detalle.fallo = ri.mensaje();
        }
        if (rp.ok()) {
            for (const QJsonValue &v : rp.datos.toArray())
                detalle.pagos.append(v.toObject());
        } else if (detalle.fallo.isEmpty()) {
            detalle.fallo = rp.mensaje();
        }
    }
    co_return detalle;
}

Resultado<void> guardarVentasConDetalle(BdLocal &bd, const Filas &ventas, const DetalleVentas &detalle)
{
    return bd.transaccion([&]() -> Resultado<void> {
        // Sales go last, after their lines and payments. Each table is written with its own local
        // columns, and the first failure leaves the loop and is returned through transaccion.
        for (const auto &[tabla, filas] : {std::pair{QStringLiteral("venta_items"), &detalle.lineas},
                                            std::pair{QStringLiteral("pagos"), &detalle.pagos},
                                            std::pair{QStringLiteral("ventas"), &ventas}})
            if (auto r = bd.guardarFilas(tabla, bd.columnasLocales(tabla), *filas); !r)
                return r;
        return {};
    });
}

} // namespace murendal::datos
