#include "enlace_datos_salida.h"

#include "data/configuracion.h"
#include "data/identidad.h"
#include "data/servicios_datos.h"

namespace murendal::salida {

ServiciosSalida *crearServiciosSalida(Puente &puente, ServiciosDatos &datos, ImprimirRaw imprimir,
                                      std::function<Resultado<TicketVenta>(const QString &ventaId)> ticketDeVenta,
                                      QObject *parent)
{
    if (!datos.bd() || !datos.almacen())
        return nullptr;
    FuentesSalida f;
    f.imprimir = std::move(imprimir);
    f.ticketDeVenta = std::move(ticketDeVenta);
    f.config = [&datos] { return datos.configuracion()->leerConfigNegocio(); };
    f.negocioActivo = [&datos] { return datos.identidad()->leerNegocioActivo().value_or(QString()); };
    f.backend = datos.urlBackend();
    return new ServiciosSalida(puente, *datos.bd(), *datos.almacen(), std::move(f), parent);
}

} // namespace murendal::salida
