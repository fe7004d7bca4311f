// What the backend refused, as this device keeps it until a person settles it. A refused sale
// or record is never sent again by itself (politica_subida.h) and counts nowhere (regla_cola.h):
// not in a drawer, a stock, a balance or the unsent count. Here it is read for the sidebar, the
// screens that list its kind and the dashboard, and settled in one of two ways: sent again, by
// an explicit choice (it counts again, as queued, until the backend answers), or discarded,
// which keeps its row (subida 2, never sent, counted nowhere) and tells the owner what its money
// and goods are left with, in a notice that stays in the owner's history.
#pragma once

#include "avisos_rechazo.h"
#include "bd_local.h"
#include "cola_ventas.h"
#include "consultas_vivas.h"
#include "identidad.h"
#include "pendientes.h"
#include "tiempo.h"

#include "rules/rechazos.h"

namespace murendal::datos {

class RechazosEnCola
{
public:
    RechazosEnCola(BdLocal &bd, Identidad &identidad, ColaVentas &ventas, Pendientes &pendientes, const Reloj &reloj)
        : m_bd(bd), m_identidad(identidad), m_ventas(ventas), m_pendientes(pendientes), m_avisos(bd, identidad, reloj)
    {
    }

    // One refused row of the active business.
    struct Rechazo {
        QString id;
        bool esVenta = false;      // of the sale queue, else of the outbox
        QString tipo;              // venta, or the record's kind
        QString creadaAt;
        QString error;             // the backend's words
        RechazoDueno dueno;        // what it was, its amount, where its money is
        bool cajaCerrada = false;  // a sale refused for its closed box: "Pasar a la caja actual" moves it
        bool puedeReintentar = true;
    };
    // The refused rows of the active business, oldest first, read through `leer`.
    Resultado<QList<Rechazo>> leer(const LectorVivo &leer);
    // {id, tipo, que, monto, unidades, motivo, error, creada_at, caja_cerrada, puede_reintentar,
    //  al_descartar, seccion}: as the screens show it, with what discarding it would leave.
    static QJsonObject aJson(const Rechazo &r);

    // Sends the refused row `id` again at the next upload, or every refused row of the active
    // business when `id` is empty, but a cash refund whose cash-out this device booked (sending
    // it again would count its cash twice). Answers how many will go.
    Resultado<int> reintentar(const QString &id);
    // Discards the refused row `id`: kept, never sent, counted nowhere; a sale's queued method
    // changes go with it. The owner is told what it was and what its money and goods are left
    // with. Answers that text.
    Resultado<QString> descartar(const QString &id);

    void definirConsultas(ConsultasVivas &consultas);

private:
    // The refused row `id` of the active business, in either queue.
    Resultado<Rechazo> buscar(const QString &id);
    Rechazo deVenta(const QJsonObject &fila);
    Rechazo deRegistro(const QJsonObject &fila);

    BdLocal &m_bd;
    Identidad &m_identidad;
    ColaVentas &m_ventas;
    Pendientes &m_pendientes;
    AvisosRechazo m_avisos;
};

} // namespace murendal::datos
