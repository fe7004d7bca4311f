// The back office's sales list and returns, expenses, customer credit and customers.
//
// Live queries (the rows and every figure come from here; the pages only draw):
//   listaVentas, resumenVentas            queued sales (unsent, or uploaded and not yet
//                                           come down) then the newest downloaded ones, each
//                                           sale once, with its badge; the heading's figures
//   ventasParaDevolucion {texto}             completed sales whose folio contains the text, 40
//   lineasDevolucion {venta_id}          the sale's lines with what is left to return
//   devolucionesPorSubir                   unsent returns
//   listaGastos, totalGastos {periodo}    expenses: queued (until their copy comes down),
//                                           then downloaded; the period's total
//   saldosCredito, movimientosCredito {cliente_id}
//   listaClientes {texto}, clientesConteo
// Commands (each answers a value, or the Spanish text to show where it happened):
//   registrarDevolucion {venta_id, cantidades{linea: n}, motivo, metodo, pId} → {id, total}
//   registrarGasto {id, categoria, descripcion, monto, periodo} → {id, monto}
//   periodoGastos → "YYYY-MM" of the local date
//   abonarCredito {cliente_id, monto, metodo, nota} → {id}
//   altaCliente {nombre, rut, telefono, email} → {id}
//   metodosPago {sinFiado} → [{clave, etiqueta}] of the base currency
// The open cash session of a cash refund or a cash payment on credit is the one the cash
// summary shows, found as a sale's gate finds it (`leerPuertaCaja`). A cash refund comes out of
// the signed-in user's own box, as a cash-out does, and no larger than the cash its drawer
// should hold (the summary's figure, `caja::salidaExcedeCajon`).
// Returns and expenses carry an id made by the page: a second press of the same form finds
// its record queued and queues nothing.
#pragma once

#include "caja/resumen_caja.h"
#include "puente/puente.h"
#include "rules/config_negocio.h"

#include <QJsonObject>
#include <QObject>

#include <functional>
#include <optional>

namespace murendal {
class ServiciosDatos;
namespace datos {
class BdLocal;
class Pendientes;
class ConsultasVivas;
} // namespace datos
} // namespace murendal

namespace murendal::backoffice {

struct FuentesVentas {
    std::function<ConfigNegocio()> config;
    std::function<qint64()> ahoraMs;
    std::function<std::optional<QString>()> negocio; // the active business, none before a sign-in
    // The signed-in user, whose open box a cash refund comes out of; none when nobody is.
    std::function<std::optional<QString>()> usuario;
};

class ServicioVentasBackoffice : public QObject
{
    Q_OBJECT
public:
    ServicioVentasBackoffice(Puente &puente, datos::BdLocal &bd, datos::Pendientes &pendientes,
                             datos::ConsultasVivas &consultas, FuentesVentas fuentes, QObject *parent = nullptr);

    Resultado<QJsonObject> registrarDevolucion(const QJsonObject &args);
    Resultado<QJsonObject> registrarGasto(const QJsonObject &args);
    Resultado<QJsonObject> registrarAbono(const QJsonObject &args);
    Resultado<QJsonObject> crearCliente(const QJsonObject &args);
    QString periodoActual() const;
    // The cash summary's open session (whoever opened it), or none.
    Resultado<std::optional<QString>> cajaAbierta();
    // The open session as a sale's gate finds it (which one, whose), and its cash summary.
    Resultado<caja::SesionActual> sesionCaja();
    Resultado<caja::ResumenCaja> resumenCaja();

private:
    void definirConsultas(datos::ConsultasVivas &consultas);
    void registrarComandos(Puente &puente);
    bool yaEncolado(const QString &tipo, const QString &id);
    // The balance of a customer as this device knows it (see saldosCredito).
    Resultado<double> saldoConocido(const QString &clienteId);
    // A payment above that balance, refused with the balance named.
    std::optional<QString> topeAbono(const QString &clienteId, double monto);
    // The parameters of the units left to return of a sale.
    QJsonArray paramsLineas(const QString &ventaId) const;

    datos::BdLocal &m_bd;
    datos::Pendientes &m_pendientes;
    FuentesVentas m_fuentes;
};

// The expense categories, the last the default.
const QStringList &categoriasGasto();

ServicioVentasBackoffice *crearServicioVentasBackoffice(Puente &puente, ServiciosDatos &datos, QObject *parent);

} // namespace murendal::backoffice
