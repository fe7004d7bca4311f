// The device cash boxes (cajas_locales): which session is the open one, opening and closing
// on the device, the forced close, and the uploads of openings (caja_sesiones) and closes
// (cerrar_caja). An opening goes up at the head of the sale queue's run, before the sales
// that name it; a close after the outbox's run, once its shift's sales and movements are up:
// the box asks for those runs through its signals, and the queues run its uploads.
#pragma once

#include "avisos_rechazo.h"
#include "bd_local.h"
#include "cliente_nube.h"
#include "identidad.h"
#include "politica_subida.h"
#include "registro_datos.h"
#include "tarea.h"
#include "tiempo.h"

#include <QObject>

namespace murendal::datos {

class CajaLocal : public QObject
{
    Q_OBJECT
public:
    CajaLocal(BdLocal &bd, ClienteNube &nube, Identidad &identidad, const Reloj &reloj, QObject *parent = nullptr);

    // One row of caja_sesiones (the backend's) or of cajas_locales (this device's), as the
    // choice of the open box reads it; NULL columns are absent.
    struct CandidataCaja {
        QString id;
        std::optional<QString> cajeroId;
        std::optional<QString> aperturaAt;
        double aperturaMonto = 0;
        QString estado;
        bool aperturaSubida = false; // cajas_locales only
        static CandidataCaja deFila(const QJsonObject &fila);
    };
    // The open box: the newest open one of this device, unless it was uploaded and the backend
    // has since closed it; otherwise the newest open session of the backend not closed here.
    struct CajaElegida {
        const CandidataCaja *caja; // one of the lists given
        bool local;                // from this device's boxes
        // {id, cajero_id, apertura_monto, apertura_at, origen}
        QJsonObject json() const;
    };
    static std::optional<CajaElegida> elegirCajaAbierta(const QList<CandidataCaja> &sesiones,
                                                        const QList<CandidataCaja> &cajas);
    static std::optional<QJsonObject> resolverCajaAbierta(const Filas &sesiones, const Filas &cajas);
    // The open box of the active business as a sale's gate finds it, when it is the signed-in
    // user's own (its cashier is this device's user, or it names none): what the user may charge
    // into. None when the open box is another user's, or there is none.
    Resultado<std::optional<QString>> cajaPropiaAbierta();
    Resultado<QString> abrirCajaLocal(double fondo, const QString &cajeroId);
    Resultado<void> cerrarCajaLocal(const QJsonObject &caja, double contado, double esperado,
                                    const QJsonValue &cierreMonedas, const QString &motivo);
    Resultado<void> forzarCierre(const QString &cajaId);
    QList<ItemTurno> pendientesDeCaja(const QString &negocio);
    // The backend's open session, for a sale or a cash refund saved without one.
    Tarea<std::optional<QString>> cajaAbiertaNube();

    // Run by the queues, under the lock their uploads hold. An opening's run answers why a
    // transient failure stopped it (in the user's words), or empty when it ran through.
    Tarea<QString> subirAperturas(QString negocio);
    // What a run of close uploads leaves: why a transient failure stopped it, as above, and the
    // sessions whose close the backend refused because another close of them (from another
    // device, or another user) was there first, each with that close as the backend keeps it
    // ({cerrada_por, monto_contado}): this device's close of them never reached the backend, and
    // is left for the outbox's run to mark done with its notice (Pendientes::cerrarAjenas).
    struct SubidaCierres {
        QString corte;
        QHash<QString, QJsonObject> cerradasAntes;
    };
    Tarea<SubidaCierres> subirCierres(QString negocio);

    void definirConsultas(ConsultasVivas &consultas);

signals:
    // An opening saved: the sale queue's run takes it up first.
    void aperturaPorSubir();
    // A close saved or forced: the outbox's run takes it up last.
    void cierrePorSubir();

private:
    // The backend's close of the session ({cerrada_por, monto_contado}); none when the backend
    // could not be asked.
    Tarea<std::optional<QJsonObject>> cierreGuardado(QString cajaId);
    // A close the backend refused for a reason of its own: the owner's notice, once.
    void avisarCierreRechazado(const QString &negocio, const QJsonObject &caja, const QString &mensaje);
    QString ahoraIso() const { return isoUtc(m_reloj.ahora()); }

    BdLocal &m_bd;
    ClienteNube &m_nube;
    Identidad &m_identidad;
    const Reloj &m_reloj;
    AvisosRechazo m_avisos;
};

} // namespace murendal::datos
