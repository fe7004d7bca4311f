// The upload policy the three device queues share: which failure is transient (no answer, a
// time-out, a server fault, a session to renew: stop the run, touch nothing, send again at the
// next pass) and which is a refusal (the backend answered and said no: record it on the row,
// where it waits for a person: it is never sent again by itself, since a later try would book
// money or stock on a state that has moved), the upload loop over a queue table, which reads
// only what it can send now a batch at a time, and the check that holds a cash-box close back
// until its shift has gone up.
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
QString mensajeRechazo(const ResultadoEnvio &r);
// Why a transient failure stopped a run, in the user's words.
QString motivoTransitorio(const ResultadoEnvio &r);

struct ConteoSubida {
    int aceptadas = 0;
    int rechazadas = 0;
    bool cortada = false;
    QString motivo;            // of the cut, when cortada
    QStringList idsAceptados;  // the rows accepted, in the order sent
};

using EnvioFila = std::function<Tarea<ResultadoEnvio>(const QJsonObject &fila)>;
// Told of every refusal in the transaction that records it on its row: the row as read, the
// message stored. What it writes (the owner's notice, a refused cash refund's cash-out) commits
// with the refusal or not at all: failed, the refusal is not recorded and the row is sent again
// at the next run. It runs again when a retry a person asked for is refused; what it does must be
// done once (see avisos_rechazo.h).
using AlRechazar = std::function<Resultado<void>(const QJsonObject &fila, const QString &mensaje)>;

// Where a pass has read a queue table up to: the last row's creada_at and rowid (columns
// `creada_at` and `fila` of every row a batch reads).
struct PosicionCola {
    QString creadaAt;
    qint64 fila = 0;
};
// The next batch of rows a pass may send now, oldest first, after `despues` (none: from the
// start), at most `cuantas`.
using LoteCola = std::function<Resultado<Filas>(const std::optional<PosicionCola> &despues, int cuantas)>;
// Rows read per batch: a pass whose first send fails has read this many, whatever waits.
inline constexpr int kLoteSubida = 50;

// What a pass of a queue table may send: the rows written before it started (up to the
// table's last rowid then: a sale saved meanwhile goes with the next pass, which its save asks
// for), of its business.
struct AlcancePase {
    QString negocio;
    qint64 ultimaFila = 0;
};
AlcancePase alcancePase(BdLocal &bd, const QString &tabla, const QString &negocio);

// A batch of a queue table aliased q (ventas_pendientes or pendientes) as a pass reads it: the
// unsent rows in `alcance` that the backend has not refused, with `columnas` (q.id and
// q.intentos among them), oldest first, after
// `despues`; `ademas`, when given, is one more condition on q with its own parameters.
Resultado<Filas> leerLoteCola(BdLocal &bd, const QString &tabla, const QString &columnas, const AlcancePase &alcance,
                              const std::optional<PosicionCola> &despues, int cuantas, const QString &ademas = {},
                              const QJsonArray &paramsAdemas = {});

// Whether a row read waits this run (held back, as a record whose cash box is not up yet): it
// is passed over untouched.
using RetenerFila = std::function<bool(const QJsonObject &fila)>;

// subirCola over ventas_pendientes or pendientes: the rows `lote` gives, batch after batch, in
// order, but those `retener` holds back. A transient failure ends the run before the next
// batch is read.
Tarea<ConteoSubida> subirCola(BdLocal &bd, QString tabla, LoteCola lote, EnvioFila enviar, RetenerFila retener = {},
                              AlRechazar alRechazar = {});
// The same over rows already read (each with id and intentos).
Tarea<ConteoSubida> subirCola(BdLocal &bd, QString tabla, Filas filas, EnvioFila enviar, AlRechazar alRechazar = {});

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
