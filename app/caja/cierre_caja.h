// The close of a cash session, as pure functions of the summary and what was typed: the
// amounts checked field by field, the expected cash per currency, the verdicts, whether a
// remark is asked for, the counted total, the CierreMonedas record, the owner's notice and
// the close report. Every difference is rounded once to its currency's unit (halves up), and
// that one number drives the verdict, the remark box, the notice and what is stored.
#pragma once

#include "resumen_caja.h"

#include "rules/caja.h"
#include "rules/config_negocio.h"
#include "rules/tecleado.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include <optional>

namespace murendal::caja {

struct DatosCierre {
    ResumenCaja resumen;
    ConfigNegocio config;
    QString conteo;                      // single-currency count, without the fund
    QMap<QString, QString> conteos;      // per currency (COP, USD, VES), without the fund
    QMap<QString, QString> declarados;   // per electronic key ("VES:pago_movil")
    QList<LineaVendida> lineas;          // the session's items, downloaded then unsent
};

// Everything the close tab shows and the close stores; see the .cpp for the fields.
QJsonObject evaluarCierre(const DatosCierre &e);

// The close report (ReporteCierre) from an evaluation, its summary and the configuration.
QJsonObject reporteCierre(const QJsonObject &evaluacion, const ResumenCaja &resumen, const ConfigNegocio &config,
                          const QString &cierreAt, const QString &motivo);

// The owner's notice for the close, when there is one.
std::optional<AvisoCierreCaja> avisoDeCierre(const QJsonObject &evaluacion, const QString &motivo);

} // namespace murendal::caja
