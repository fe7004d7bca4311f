// The day's sales on the sale screen: the sales of one local day as this device knows them
// (downloaded ones and those still in its queue, one row per sale by client id), their
// tickets again as copies, and the correction of a sale's payment method while its cash
// session is open. A queued sale is changed on the device and through the outbox, which holds
// the change until the sale itself went up; a downloaded one straight at the backend, with one
// change id per open dialog so that a retry after a lost answer is never applied twice.
#pragma once

#include "data/consultas_vivas.h"
#include "output/registros.h"
#include "puente/puente.h"
#include "rules/config_negocio.h"
#include "rules/dinero.h"

#include <QDate>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QTimeZone>

#include <memory>
#include <optional>

namespace murendal {
class ServiciosDatos;
}

namespace murendal::pos {

inline constexpr char kSinInternetCambio[] = "Se necesita internet para cambiar una venta que ya subió.";
inline constexpr char kCambioSinRespuesta[] =
        "El servidor no respondió a tiempo: no se sabe si el cambio quedó hecho. Sincroniza y revisa la venta; "
        "volver a intentarlo desde aquí no lo aplica dos veces.";
// A retry of a change that got no answer in time, which this device can no longer apply as
// asked (the sale now shows another method, or its session closed): it may be done already.
inline constexpr char kCambioSinSaber[] =
        "El servidor no respondió a tiempo la vez anterior: no se sabe si el cambio quedó hecho. Sincroniza y "
        "revisa la venta.";
inline constexpr char kDetalleSinBajar[] =
        "El detalle de esa venta todavía no bajó a este equipo. Sincroniza y vuelve a intentar.";

struct ContextoVentasDia {
    QDate dia;                             // the local day shown
    QDate hoy;                             // today on this device
    ConfigNegocio config;
    std::optional<QString> cajaAbiertaId;  // the open cash session, if any
    std::optional<QString> negocio;        // the active business; none reads every row
    qint64 ahoraMs = 0;
    QTimeZone zona = QTimeZone::systemTimeZone();
};

// A payment method's label on this screen: card is "Punto / Tarjeta" outside Chile's peso.
QString etiquetaMetodoVenta(const QString &metodo, const QString &monedaBase);
// The payment text of a row: the combined parts, the single payment with its amount, "Mixto"
// or the method's label.
QString textoPagoVenta(const PagoDetalle *detalle, const QStringList &metodos, const QString &monedaBase);
// The methods a sale paid in `moneda` may change to, without its current one and the hidden ones.
QList<EtiquetaClave> metodosParaCambio(const QString &actual, const std::optional<QString> &moneda,
                                       const ConfigNegocio &config);

// {dia, esHoy, filas: [...], cantidad, neto, devuelto}: one row per sale of the day, newest first.
Resultado<QJsonObject> leerVentasDelDia(const datos::LectorVivo &leer, const ContextoVentasDia &c);

// A sale's ticket as a copy, from what this device holds of it (its queue row, or its
// downloaded lines): what the day's sales reprint and send by WhatsApp.
Resultado<salida::TicketVenta> ticketDeVenta(ServiciosDatos &datos, const QString &key);

// The bridge side: the live query ventasDelDia {fecha: "YYYY-MM-DD"} and the commands
// ticketDeVenta {key} → the sale's ticket as a copy, and cambiarMetodoVenta
// {key, metodo, referencia, pId} → {mensaje}.
class ServiciosVentasDelDia : public QObject
{
    Q_OBJECT
public:
    ServiciosVentasDelDia(Puente &puente, ServiciosDatos &datos, QObject *parent = nullptr);

private:
    ContextoVentasDia contexto(const datos::LectorVivo &leer, const QDate &dia) const;
    Resultado<QJsonValue> ticket(const QJsonObject &args);
    void cambiarMetodo(const QJsonObject &args, std::function<void(Resultado<QJsonValue>)> responder);

    Puente &m_puente;
    ServiciosDatos &m_datos;
    // The ids of direct changes the backend did not answer in time: their retry is judged as
    // the same change, which may already be on the device.
    std::shared_ptr<QSet<QString>> m_sinRespuesta = std::make_shared<QSet<QString>>();
};

} // namespace murendal::pos
