// ResumenCaja: the current cash session as this device sees it, computed once here for
// every screen (sidebar, sale screen, cash screen, returns, credit) and published as the
// live query `resumenCaja`.
//
// It merges the downloaded tables with this device's queued records: a sale, movement or
// refund counts from the moment it is saved until its server copy is here, and never twice.
// Sales are matched to their server copy by `cliente_venta_id`; movements by their id; a
// refund by its `p_id`, which the backend keeps as the id of the return and of the cash
// movement it writes for a cash refund. Money is summed first and rounded once, to the
// base currency's unit, so every figure shown, compared and stored is the same number.
#pragma once

#include "data/consultas_vivas.h"
#include "rules/caja.h"
#include "rules/config_negocio.h"

#include <QJsonObject>

#include <optional>

namespace murendal::caja {

struct ContextoResumen {
    std::optional<QString> negocio; // the active business; none means every box counts
    std::optional<QString> uid;     // the signed-in user; none when nobody is signed in
    ConfigNegocio config;
    qint64 ahoraMs = 0;             // for the two-day window of uploaded records
};

// The working rates of a close: the configuration's, plus the bolívar rate that the
// session's cash sales in bolívares actually gave.
TasasConversion tasasCierre(const ConfigNegocio &config, const QList<VentaBs> &conTotal);

// The open session as the gate of a sale sees it: which one, whether it is the user's, and
// whose it is ("otra persona" when the cashier's profile is not here). Three small reads,
// so the charge can ask again at every sale without computing the whole summary.
struct SesionActual {
    std::optional<QJsonObject> caja;
    bool esMia = true;
    QString duenoNombre = QStringLiteral("otra persona");
    QString rol; // the user's raw role, empty when unknown
    datos::Filas cajas; // this device's boxes of the business, newest first (see CajasLeidas)
};
// The summary lists every box of the device; the gate only needs the open ones and those an
// open session shares its id with, which keeps its reads the same size as the months go by.
enum class CajasLeidas { Todas, Vigentes };
Resultado<SesionActual> leerSesionActual(const datos::LectorVivo &leer, const ContextoResumen &c,
                                         CajasLeidas cajas = CajasLeidas::Todas);

// The summary as one JSON record (the fields of ResumenCaja, plus `multiMoneda`, `ciego`,
// `efectivoVentas`, `efectivoCajon` (the drawer per currency, {moneda, nativo, cop}, the fund
// and cash in and out in the pesos: see efectivoPorMoneda), `efectivoTurno` (the same without
// the fund) and `id` "resumen" so the live query has one keyed row).
Resultado<QJsonObject> leerResumenCaja(const datos::LectorVivo &leer, const ContextoResumen &c);

// The conTotal entries of a summary, as the rules read them.
QList<VentaBs> ventasBsDe(const QJsonObject &resumen);
QList<PagoDetalle> detallesDe(const QJsonObject &resumen);

// Today's takings (the cash screen's right card): per method for every downloaded sale and
// this device's queued ones since `desde` (of the active business), and cash received and
// given back per currency.
Resultado<QJsonObject> leerVentasDeHoy(const datos::LectorVivo &leer, const QString &desde, qint64 ahoraMs,
                                       const std::optional<QString> &negocio);

} // namespace murendal::caja
