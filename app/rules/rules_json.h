// JSON forms of the rules' records, for the data layer (the stored configuration) and for the
// bridge (what the screens receive). Reading is lenient and never fails: unreadable fields take
// the same defaults the stored configuration has always had.
#pragma once

#include "caja.h"
#include "cobro.h"
#include "config_negocio.h"
#include "dinero.h"
#include "negocio.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace murendal {

// The stored configuration record with its defaults: a missing nombre is "Murendal", a missing
// moneda "COP"; numbers written as text are read as the web's Number() reads them, and an empty
// or blank one stays empty (a blank IVA is "no IVA set", not 0%).
ConfigNegocio configDesdeJson(const QJsonObject &objeto) noexcept;
QJsonObject configAJson(const ConfigNegocio &config) noexcept;

// A sale's payment detail; anything that is not a record gives an empty detail.
PagoDetalle pagoDetalleDesdeJson(const QJsonValue &valor) noexcept;
QJsonObject pagoDetalleAJson(const PagoDetalle &detalle) noexcept;

// Amounts that cannot be computed (NaN) travel as null; the screens show them as "—".
QJsonObject tasasAJson(const TasasConversion &tasas) noexcept;
TasasConversion tasasDesdeJson(const QJsonObject &objeto) noexcept;
QJsonObject resultadoPagoAJson(const ResultadoPago &resultado) noexcept;
// A sale's payment rows as its queued record and the screens carry them.
QJsonArray pagosVentaAJson(const QList<PagoVenta> &filas) noexcept;

QJsonObject cierreMonedasAJson(const CierreMonedas &cierre) noexcept;

} // namespace murendal
