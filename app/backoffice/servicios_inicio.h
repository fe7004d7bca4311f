// The back office's home, reports and day screens in the core: every figure is worked out
// here from the local database (SQL sums over indexed ranges, then the pure functions of
// panel.h, informes.h and auditoria.h) and handed to the page as live queries computed in
// the core (data/consultas_vivas.h), each worked out again after a change of its tables:
//   panel (without its money figures for anyone but the owner), reporte, ventasDiarias, difCaja,
//   ventasGanancia, movimientoDia, rentabilidad, auditoria
//   csvReporte {} → {nombre: "reporte-30-dias.csv", texto}
//
// Days are the shop's local calendar days. The figures are worked out again at each local
// midnight, so "today" moves on without waiting for a change of the data.
#pragma once

#include "informes.h"
#include "data/bd_local.h"
#include "puente/puente.h"

#include <QTimeZone>
#include <QTimer>

#include <functional>
#include <optional>

namespace murendal {
class ServiciosDatos;
namespace datos {
class ConsultasVivas;
}
}

namespace murendal::backoffice {

struct FuentesInicio {
    std::function<qint64()> ahoraMs;
    QTimeZone zona = QTimeZone::systemTimeZone();
    // The active business: queued sales of another business are not this shop's.
    std::function<std::optional<QString>()> negocio;
    // Whether the signed-in user is the owner, who alone receives the dashboard's money
    // figures; unset, nobody is.
    std::function<bool()> conFinanzas;
};

class ServicioInicio : public QObject
{
    Q_OBJECT
public:
    ServicioInicio(Puente &puente, datos::BdLocal &bd, datos::ConsultasVivas &consultas, FuentesInicio fuentes,
                   QObject *parent = nullptr);

    Resultado<QJsonObject> panel();
    Resultado<QJsonObject> reporte();
    Resultado<QByteArray> csvReporte();
    Resultado<QJsonObject> ventasDiarias();
    Resultado<QJsonObject> diferenciasCaja();
    Resultado<QJsonObject> ventasGanancia();
    Resultado<QJsonObject> movimientoDia();
    Resultado<QJsonObject> rentabilidad();
    Resultado<QJsonObject> auditoria();

private:
    Resultado<QList<TotalDia>> totalesPorDia(const QStringList &limites);
    Resultado<QList<ProductoStock>> productosConStock();
    QDate hoy() const;
    QString inicioHoy() const;
    void armarMedianoche();

    datos::BdLocal &m_bd;
    datos::ConsultasVivas &m_consultas;
    FuentesInicio m_fuentes;
    QTimer m_medianoche;
};

ServicioInicio *crearServicioInicio(Puente &puente, ServiciosDatos &datos, QObject *parent);

} // namespace murendal::backoffice
