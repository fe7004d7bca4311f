// Quotes on the sale screen: the cart saved as a quote (priced, valid for seven days), the
// open quotes as the device sees them (its table with the unsent changes laid over it, so an
// edit shows at once with the number the backend already gave), voiding, and loading one back
// into the cart. Loading lives in the cart itself (Carrito::cargarCotizacion); the rest is
// here, as plain functions over rows, plus the bridge commands that tie them to the cart.
#pragma once

#include "carrito_venta.h"

#include "data/consultas_vivas.h"
#include "puente/puente.h"
#include "rules/cotizacion.h"

#include <QDateTime>
#include <QJsonArray>
#include <QObject>

namespace murendal {
class ServiciosDatos;
}

namespace murendal::pos {

class ServiciosVenta;

// A table row or an outbox payload read as a quote: items from JSON text or a list (anything
// else gives none), amounts as numbers, absent texts as none.
CotizacionGuardada cotizacionDesdeJson(const QJsonObject &o);
// The record as guardarCotizacion takes it and the cart keeps the linked quote.
QJsonObject cotizacionAJson(const CotizacionGuardada &c);

// The table's rows, then each unsent payload (oldest first) in place of the entry with its id,
// keeping that entry's number; unreadable payloads are skipped. Only open quotes whose customer
// or number contains the search (trimmed, any case), newest first.
QList<CotizacionGuardada> cotizacionesAbiertas(const QList<QJsonObject> &tabla, const QList<QJsonObject> &pendientes,
                                               const QString &busqueda);

struct DatosGuardarCotizacion {
    QString nombre;
    QString telefono;
    QString nota;
};
// The quote of the cart as it stands: its lines at the cart's unit prices, the customer typed
// (else the one selected), the linked quote's id, number and creation time when there is one.
CotizacionGuardada cotizacionDelCarrito(const EstadoCarrito &estado, const CatalogoVenta &catalogo,
                                        const ConfigNegocio &config, const DatosGuardarCotizacion &datos,
                                        const QDateTime &ahora, const QString &idNuevo);

// The WhatsApp text of a quote, amounts as tickets write them in the base currency.
QString textoWhatsappCotizacion(const CotizacionGuardada &c, const ConfigNegocio &config);

// One row of the open-quotes list, with what the list shows already worked out.
QJsonObject filaCotizacion(const CotizacionGuardada &c, const ConfigNegocio &config, const QDateTime &ahora);

// The bridge side: the live query cotizacionesAbiertas {busqueda} and the commands
// guardarCotizacionActual {nombre, telefono, nota}, cargarCotizacion {id, reemplazar} and
// anularCotizacion {id}.
class ServiciosCotizaciones : public QObject
{
    Q_OBJECT
public:
    ServiciosCotizaciones(Puente &puente, ServiciosDatos &datos, ServiciosVenta &venta, QObject *parent = nullptr);

private:
    Resultado<QList<CotizacionGuardada>> leerAbiertas(const datos::LectorVivo &leer, const QString &busqueda) const;
    Resultado<CotizacionGuardada> buscar(const QString &id) const;
    Resultado<QJsonValue> guardarActual(const QJsonObject &args);
    Resultado<QJsonValue> cargar(const QJsonObject &args);
    Resultado<QJsonValue> anular(const QJsonObject &args);

    Puente &m_puente;
    ServiciosDatos &m_datos;
    ServiciosVenta &m_venta;
};

} // namespace murendal::pos
