// The device's three queues and what fills them: the sale queue (ventas_pendientes) with
// its first-to-expire lot allocation, the outbox of records (pendientes) with its writers
// and dispatcher, and the device cash boxes (cajas_locales) with their opening and close
// uploads. Every write a user is told is saved is one durable transaction. Uploads run one
// at a time (and never beside a lots download), so a sale is never both counted by the
// backend's lots and taken off them again here.
#pragma once

#include "bd_local.h"
#include "cliente_nube.h"
#include "identidad.h"
#include "politica_subida.h"
#include "tarea.h"
#include "tiempo.h"

#include <QLoggingCategory>
#include <QObject>

namespace murendal::datos {

Q_DECLARE_LOGGING_CATEGORY(lcColas)

struct AsignacionLote {
    QString loteId;
    double cantidad; // the lot's new quantity
};

enum class Estricto { No, Si };

class Colas : public QObject
{
    Q_OBJECT
public:
    Colas(BdLocal &bd, ClienteNube &nube, Identidad &identidad, const Reloj &reloj, QObject *parent = nullptr);

    // --- Sale queue ---
    // Saves the sale (or finds it saved before under this client id) and answers its id.
    Resultado<QString> encolarVenta(const QJsonObject &payload, double total, const QString &clienteId);
    Resultado<QList<AsignacionLote>> asignarLotesFefo(const QJsonArray &items, Estricto estricto);
    // Takes the unsent sales off freshly downloaded lots; runs inside the lots replacement.
    Resultado<void> reaplicarPendientes(const std::optional<QString> &negocio);
    Tarea<int> subirVentas();
    Tarea<void> traerVentasSubidas();
    Tarea<std::optional<QString>> cajaAbiertaNube();

    // --- Outbox ---
    static const QStringList &tiposPendiente();
    Resultado<QString> encolarRegistro(const QString &tipo, const QJsonObject &registro, const QString &descripcion);
    Resultado<QString> crearCliente(const QJsonObject &datos);
    Resultado<QString> crearProveedor(const QJsonObject &datos);
    Resultado<QString> crearCategoria(const QString &nombre);
    Resultado<QString> guardarProducto(const QJsonObject &producto, double stockInicial);
    Resultado<QString> registrarMovimientoCaja(const QString &cajaSesionId, const QString &tipo, double monto,
                                               const QString &motivo);
    Resultado<QString> registrarAbono(const QString &clienteId, double monto, const QString &metodo,
                                      const QString &nota, const QString &clienteNombre, const QString &cajaId);
    Resultado<QString> guardarCotizacion(const QJsonObject &cotizacion);
    Tarea<int> subirPendientes();
    Tarea<ResultadoEnvio> despacharPendiente(QJsonObject fila);
    Resultado<void> reintentarAhora();
    Resultado<void> reasignarVentasRechazadas(const QString &cajaId);

    // --- Device cash box ---
    static std::optional<QJsonObject> resolverCajaAbierta(const Filas &sesiones, const Filas &cajas);
    Resultado<QString> abrirCajaLocal(double fondo, const QString &cajeroId);
    Resultado<void> cerrarCajaLocal(const QJsonObject &caja, double contado, double esperado,
                                    const QJsonValue &cierreMonedas, const QString &motivo);
    Resultado<void> forzarCierre(const QString &cajaId);
    QList<ItemTurno> pendientesDeCaja(const QString &negocio);

    // Uploads started without waiting (after a save, a record, an opening, a close).
    void lanzarSubidaVentas();
    void lanzarSubidaPendientes();
    Cerrojo &cerrojoRed() { return m_red; }
    // Why the last upload run of either queue stopped short, or empty when both ran through.
    QString corteSubida() const { return !m_corteVentas.isEmpty() ? m_corteVentas : m_corteRegistros; }

signals:
    // After every upload run that got something accepted.
    void subidaAceptada(int cuantas);

private:
    Tarea<void> subirAperturas(QString negocio);
    Tarea<void> subirCierres(QString negocio);
    Tarea<int> subirVentasSinCerrojo(QString negocio);
    Resultado<void> insertarRegistro(const QString &negocio, const QString &tipo, const QJsonObject &registro,
                                     const QString &descripcion);
    Resultado<void> escribirMovimientoCaja(const QString &negocio, const QString &cajaSesionId, const QString &tipo,
                                           double monto, const QString &motivo);
    QString ahoraIso() const { return isoUtc(m_reloj.ahora()); }

    BdLocal &m_bd;
    ClienteNube &m_nube;
    Identidad &m_identidad;
    const Reloj &m_reloj;
    Cerrojo m_red{this};
    bool m_ventasEnCola = false;
    bool m_pendientesEnCola = false;
    QString m_corteVentas;
    QString m_corteRegistros;
};

} // namespace murendal::datos
