// The report of each cash close, kept in the main database by the close itself, so that
// "Imprimir corte" prints what the core counted for that session and nothing a page sends.
#pragma once

#include "registros.h"

#include "data/bd_local.h"

#include <optional>

namespace murendal::salida {

// Joins the caller's open transaction (the close's), or writes on its own.
Resultado<void> guardarReporteCierre(datos::BdLocal &bd, const QString &cajaId, const QJsonObject &reporte,
                                     const QString &negocioId, const QString &ahoraIso);
// Nothing when this business kept no report for that session, or it can't be read.
std::optional<ReporteCierre> leerReporteCierre(datos::BdLocal &bd, const QString &cajaId, const QString &negocioId);

} // namespace murendal::salida
