// The upload policy the three device queues share: which failure is transient (stop the
// run, touch nothing) and which is a rejection (record it on the row and back off 1, 5,
// 15, then every 60 minutes), the upload loop over a queue table, and the check that holds
// a cash-box close back until its shift has gone up.
#pragma once

#include "bd_local.h"
#include "cliente_nube.h"
#include "tarea.h"

#include <functional>

namespace murendal::datos {

enum class ClaseFallo { Transitorio, Rechazo };

struct ResultadoEnvio {
    int status = 0;
    std::optional<ErrorNube> error;
    bool ilegible = false; // the record could not be read (bad JSON, unknown kind)
    bool ok() const { return !error; }
    static ResultadoEnvio de(const RespuestaNube &r) { return {r.status, r.error, false}; }
    static ResultadoEnvio deIlegible(const QString &mensaje) { return {0, ErrorNube{mensaje, {}, {}}, true}; }
};

ClaseFallo clasificarError(const ResultadoEnvio &r);
qint64 esperaReintentoMs(int intento);
QString mensajeRechazo(const ResultadoEnvio &r);
// Why a transient failure stopped a run, in the user's words.
QString motivoTransitorio(const ResultadoEnvio &r);

struct ConteoSubida {
    int aceptadas = 0;
    int rechazadas = 0;
    bool cortada = false;
    QString motivo; // of the cut, when cortada
};

using EnvioFila = std::function<Tarea<ResultadoEnvio>(const QJsonObject &fila)>;
// Told of every rejection once it is recorded on its row: the row as read, the message stored.
// It runs at each retry's rejection too; what it does must be done once (see avisos_rechazo.h).
using AlRechazar = std::function<void(const QJsonObject &fila, const QString &mensaje)>;

// subirCola over rows of ventas_pendientes or pendientes (each with id, intentos,
// proximo_intento), oldest first, at the run's fixed time.
Tarea<ConteoSubida> subirCola(BdLocal &bd, QString tabla, Filas filas, EnvioFila enviar, qint64 tiempoRun,
                              AlRechazar alRechazar = {});

// One unsent thing of a shift: the cash session it names, its rejection, its time.
struct ItemTurno {
    QString caja;
    QString error;
    QString fecha;
};
struct CajaCierre {
    QString id;
    QString aperturaAt;
    QString cierreAt;
    bool forzada = false;
};
struct EstadoCierre {
    bool listo = false;
    int esperando = 0;
    int rechazadas = 0;
};
EstadoCierre estadoCierre(const CajaCierre &caja, const QList<ItemTurno> &items);

} // namespace murendal::datos
