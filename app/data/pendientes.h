// The outbox of records (pendientes): the 13 kinds, the writers that also change their
// local table, the dispatcher that turns a record into its backend call, and the upload
// run, which ends with the cash box closes. Each writer is one transaction: its local rows
// and its queued records are saved together or not at all. Uploads take the network lock
// shared with the sale queue and the lots download.
#pragma once

#include "avisos_rechazo.h"
#include "bd_local.h"
#include "caja_local.h"
#include "cliente_nube.h"
#include "identidad.h"
#include "politica_subida.h"
#include "registro_datos.h"
#include "registros_en_cola.h"
#include "tarea.h"
#include "tiempo.h"

#include <QObject>

namespace murendal::datos {

// One record row, not yet uploaded, as every writer saves it (its amounts checked first).
Resultado<void> guardarPendiente(BdLocal &bd, const QString &id, const QString &negocio, const QString &tipo,
                                 const QJsonObject &registro, const QString &descripcion, const QString &creada);

class Pendientes : public QObject
{
    Q_OBJECT
public:
    Pendientes(BdLocal &bd, ClienteNube &nube, Identidad &identidad, CajaLocal &caja, Cerrojo &red,
               const Reloj &reloj, QObject *parent = nullptr);

    static const QStringList &tiposPendiente();
    Resultado<QString> encolarRegistro(const QString &tipo, const QJsonObject &registro, const QString &descripcion);
    // The typed records, each under its kind (registros_en_cola.h).
    Resultado<QString> encolar(const CompraEnCola &compra, const QString &descripcion);
    Resultado<QString> encolar(const AjusteEnCola &ajuste, const QString &descripcion);
    Resultado<QString> encolar(const DevolucionEnCola &devolucion, const QString &descripcion);
    Resultado<QString> encolar(const CambioMetodoEnCola &cambio, const QString &descripcion);
    Resultado<QString> crearCliente(const QJsonObject &datos);
    Resultado<QString> crearProveedor(const QJsonObject &datos);
    Resultado<QString> crearCategoria(const QString &nombre);
    Resultado<QString> guardarProducto(const QJsonObject &producto, double stockInicial);
    // `id` names the movement (a new one when empty).
    Resultado<QString> registrarMovimientoCaja(const QString &cajaSesionId, const QString &tipo, double monto,
                                               const QString &motivo, const QString &id = {});
    Resultado<QString> registrarAbono(const QString &clienteId, double monto, const QString &metodo,
                                      const QString &nota, const QString &clienteNombre, const QString &cajaId);
    Resultado<QString> guardarCotizacion(const QJsonObject &cotizacion);
    Tarea<int> subirPendientes();
    Tarea<ResultadoEnvio> despacharPendiente(QJsonObject fila);
    // A refused record ({tipo, payload, descripcion}) as the owner's texts tell it: its amount,
    // and where its money is as this device has booked it.
    RechazoDueno rechazoDe(const QJsonObject &fila, const QString &mensaje);

    // Whether a record of `tipo` whose payload's `campo` is `id` is in the outbox, sent or not
    // (a repeated request is answered from it instead of queued twice).
    bool yaEncolado(const QString &tipo, const QString &campo, const QString &id);
    // The same by the record's own id, wherever its kind keeps it.
    bool registroEncolado(const QString &tipo, const QString &id);
    // The ids of the account movements whose credit payment the backend refused (waiting for a
    // person, or discarded), whose rows stay until the next download of the table, as SQL.
    static QString sqlAbonosRechazados();

    // What the inventory's lists ask, of the active business's records (sqlDelNegocio): the
    // records of `tipo` waiting to go up (not the refused ones, which are listed apart), newest
    // first (id, descripcion, creada_at, error).
    SentenciaViva porSubir(const QString &tipo);
    // The purchases on this device, newest first (100), each with whether its record still
    // waits to go up (por_subir).
    SentenciaViva comprasRecientes();
    // The stock records (adjustments and purchases) already uploaded.
    Resultado<QSet<QString>> stockSubido();
    // What the adjustments and purchases that still count (regla_cola.h) change in the stock,
    // by product, less the uploaded ones the downloaded lots already hold (`enLotes`).
    Resultado<QHash<QString, double>> stockEnEspera(const QSet<QString> &enLotes);
    // The same in two steps, for a reader that sums one read for several `enLotes`: the records
    // that still count, then their sum.
    Resultado<Filas> registrosDeStock();
    static QHash<QString, double> stockEnEspera(const Filas &registros, const QSet<QString> &enLotes);
    // The same sum over records already read ({tipo, payload, lote_aqui}): an initial stock
    // counts here only once its local lot is gone (`lote_aqui` 0), when a lots download
    // replaced it before the backend applied the adjustment.
    static QHash<QString, double> sumarStock(const Filas &registros);

    // An upload started without waiting (after a record, a close).
    void lanzarSubidaPendientes();
    // The lock every upload and the lots download take.
    Cerrojo &cerrojoRed() { return m_red; }
    // Why the last upload run stopped short, or empty when it ran through.
    QString corteSubida() const { return m_corte; }

    void definirConsultas(ConsultasVivas &consultas);

signals:
    // After every upload run that got something accepted.
    void subidaAceptada(int cuantas);

private:
    Resultado<void> insertarRegistro(const QString &negocio, const QString &tipo, const QJsonObject &registro,
                                     const QString &descripcion);
    Resultado<void> escribirMovimientoCaja(const QString &negocio, const QString &cajaSesionId, const QString &tipo,
                                           double monto, const QString &motivo, const QString &id = {});
    QString ahoraIso() const { return isoUtc(m_reloj.ahora()); }
    // This device's boxes whose close has not gone up (open ones included).
    QSet<QString> cierresPorSubir();
    // Whether a sale of the queue waits to go up (a method change waits for it).
    bool ventaSinSubir(const QString &id);
    // A refused record: the owner's notice, and for a cash refund the cash-out that keeps its
    // drawer counting the cash that left. Once per record.
    Resultado<void> avisarRechazo(const QString &negocio, const QJsonObject &fila, const QString &mensaje);
    // Whether the session the backend closes no longer takes movements (closed there, or closed
    // here with its close gone up).
    bool sesionCerrada(const QString &cajaId);
    // This device's closes the backend refused because another close of the session was there
    // first: marked as done, with their count kept in a notice of their own instead of the
    // close's. Answers the notices to send now.
    Filas cerrarAjenas(const QString &negocio, const QHash<QString, QJsonObject> &cerradasAntes);

    BdLocal &m_bd;
    ClienteNube &m_nube;
    Identidad &m_identidad;
    CajaLocal &m_caja;
    Cerrojo &m_red;
    const Reloj &m_reloj;
    AvisosRechazo m_avisos;
    bool m_enCola = false;
    QString m_corte;
};

} // namespace murendal::datos
