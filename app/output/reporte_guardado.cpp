/*
 * Stores each cash close's report as compact JSON text keyed by the session id, and reads it back
 * as a ReporteCierre only for the same business.
 */
#include "reporte_guardado.h"

#include <QJsonDocument>

namespace murendal::salida {

Resultado<void> guardarReporteCierre(datos::BdLocal &bd, const QString &cajaId, const QJsonObject &reporte,
                                     const QString &negocioId, const QString &ahoraIso)
{
    // Saving the same cajaId again overwrites the report, business and time instead of failing on
    // the key.
    return bd.ejecutar(QStringLiteral("INSERT INTO reportes_cierre (id, reporte, negocio_id, guardado_at) VALUES (?, ?, ?, ?) "
                                      "ON CONFLICT(id) DO UPDATE SET reporte = excluded.reporte, "
                                      "negocio_id = excluded.negocio_id, guardado_at = excluded.guardado_at"),
                       {cajaId, QString::fromUtf8(QJsonDocument(reporte).toJson(QJsonDocument::Compact)), negocioId,
                        ahoraIso});
}

std::optional<ReporteCierre> leerReporteCierre(datos::BdLocal &bd, const QString &cajaId, const QString &negocioId)
{
    const auto fila = bd.fila(QStringLiteral("SELECT reporte FROM reportes_cierre WHERE id = ? AND negocio_id = ?"),
                              {cajaId, negocioId});
    // Nothing on a query failure or when no row matches both id and business.
    if (!fila || !fila.valor())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(fila.valor()->value(QStringLiteral("reporte")).toString().toUtf8());
    auto reporte = reporteDesdeJson(doc.object());
    // Text that does not parse gives a non-object document; either that or an invalid report gives
    // nothing.
    if (!doc.isObject() || !reporte)
        return std::nullopt;
    return reporte.valor();
}

} // namespace murendal::salida
