// The sale queue (ventas_pendientes): saving a sale with its first-to-expire lot allocation,
// re-applying the unsent sales to downloaded lots, uploading them to crear_venta (after the
// cash box openings they name) and fetching the server copies. A sale the user is told is
// saved is one durable transaction. Uploads take the network lock, shared with the outbox
// and the lots download, so a sale is never both counted by the backend's lots and taken
// off them again here.
#pragma once

#include "avisos_rechazo.h"
#include "bd_local.h"
#include "caja_local.h"
#include "cliente_nube.h"
#include "identidad.h"
#include "politica_subida.h"
#include "registro_datos.h"
#include "tarea.h"
#include "tiempo.h"
#include "venta_en_cola.h"

#include <QLoggingCategory>
#include <QObject>
#include <QSet>

namespace murendal::datos {

Q_DECLARE_LOGGING_CATEGORY(lcColaVentas)

struct AsignacionLote {
    QString loteId;
    double cantidad; // the lot's new quantity
};

enum class Estricto { No, Si };

class ColaVentas : public QObject
{
    Q_OBJECT
public:
    ColaVentas(BdLocal &bd, ClienteNube &nube, Identidad &identidad, CajaLocal &caja, Cerrojo &red,
               const Reloj &reloj, QObject *parent = nullptr);

    // Saves the sale (or finds it saved before under this client id) and answers its id.
    Resultado<QString> encolarVenta(const QJsonObject &payload, double total, const QString &clienteId);
    // The same for a sale as a charge builds it.
    Resultado<QString> encolarVenta(const VentaEnCola &venta, double total, const QString &clienteId);
    Resultado<QList<AsignacionLote>> asignarLotesFefo(const QList<LineaEnCola> &lineas, Estricto estricto);
    // A queued sale not yet uploaded takes a new method (VentaEnCola::cambiarMetodo); one sent
    // already, or gone, is left alone (the method change record carries it).
    Resultado<void> cambiarMetodoVenta(const QString &id, const QString &metodo, const QString &referencia);
    // Takes the unsent sales off freshly downloaded lots (of those products only, when named);
    // runs inside the lots replacement.
    Resultado<void> reaplicarPendientes(const std::optional<QString> &negocio,
                                        const QSet<QString> *soloProductos = nullptr);
    Tarea<int> subirVentas();
    // The server copies of uploaded sales still without theirs (at most 200, oldest first), or
    // only of the sales named: an upload fetches the copies of what it sent, so its cost is
    // what it sent, not the shift.
    Tarea<void> traerVentasSubidas(QStringList deEstas = {});
    // The active business's sales refused because their cash session was closed move to the
    // user's own open box (CajaLocal::cajaPropiaAbierta), which the page names as `cajaId`; any
    // other id changes nothing. They then wait to go up, into that box's shift.
    Resultado<void> reasignarVentasRechazadas(const QString &cajaId);
    // A refused sale ({total, creada_at}) as the owner's texts tell it.
    RechazoDueno rechazoDe(const QJsonObject &fila, const QString &mensaje);

    // An upload started without waiting (after a save, an opening).
    void lanzarSubidaVentas();
    // The lock every upload and the lots download take.
    Cerrojo &cerrojoRed() { return m_red; }
    // Why the last upload run stopped short, or empty when it ran through.
    QString corteSubida() const { return m_corte; }

    void definirConsultas(ConsultasVivas &consultas);

signals:
    // After every upload run that got something accepted.
    void subidaAceptada(int cuantas);

private:
    // `texto` is `payload` as stored: compact JSON text.
    Resultado<QString> encolar(const QJsonObject &payload, const QByteArray &texto, double total,
                               const QString &clienteId);
    Tarea<int> subirVentasSinCerrojo(QString negocio);
    // A sale the backend refused: the owner's notice, once.
    Resultado<void> avisarRechazo(const QString &negocio, const QJsonObject &fila, const QString &mensaje);
    QString ahoraIso() const { return isoUtc(m_reloj.ahora()); }

    BdLocal &m_bd;
    ClienteNube &m_nube;
    Identidad &m_identidad;
    CajaLocal &m_caja;
    Cerrojo &m_red;
    const Reloj &m_reloj;
    AvisosRechazo m_avisos;
    // The uploaded sales whose server copy has not come down yet, within the wait: none until
    // the first light pass reads them.
    std::optional<QSet<QString>> m_sinCopia;
    bool m_enCola = false;
    QString m_corte;
};

} // namespace murendal::datos
