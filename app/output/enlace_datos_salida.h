// Builds the receipts' services on the data layer's: its database (the last ticket), its
// local store (the printer choice, the logo, the customer display), the configuration and
// the active business. Printing comes from the host, the tickets of past sales from the sale
// screen's records.
#pragma once

#include "servicios_salida.h"

namespace murendal {
class ServiciosDatos;
}

namespace murendal::salida {

// Nothing when the data layer could not open (its commands already say why).
ServiciosSalida *crearServiciosSalida(Puente &puente, ServiciosDatos &datos, ImprimirRaw imprimir,
                                      std::function<Resultado<TicketVenta>(const QString &ventaId)> ticketDeVenta,
                                      QObject *parent);

} // namespace murendal::salida
