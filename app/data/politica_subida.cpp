#include "politica_subida.h"

#include "tiempo.h"

namespace murendal::datos {

ClaseFallo clasificarError(const ResultadoEnvio &r)
{
    if (r.ilegible)
        return ClaseFallo::Rechazo;
    const int s = r.status;
    if (s == 0 || s >= 500 || s == 408 || s == 429 || s == 401)
        return ClaseFallo::Transitorio;
    return ClaseFallo::Rechazo;
}

QString mensajeRechazo(const ResultadoEnvio &r)
{
    if (r.error && !r.error->message.isEmpty())
        return r.error->message;
    return QStringLiteral("Rechazada por el servidor");
}

QString motivoTransitorio(const ResultadoEnvio &r)
{
    if (r.status == 0)
        return QString::fromUtf8(kTextoSinConexion);
    if (r.status == 401)
        return QStringLiteral("El servidor no aceptó la sesión");
    return QStringLiteral("El servidor no respondió bien (error %1)").arg(r.status);
}

AlcancePase alcancePase(BdLocal &bd, const QString &tabla, const QString &negocio)
{
    const auto ultima = bd.fila(QStringLiteral("SELECT max(rowid) AS n FROM %1").arg(tabla));
    return {negocio, ultima && ultima.valor() ? ultima.valor()->value("n").toInteger() : 0};
}

Resultado<Filas> leerLoteCola(BdLocal &bd, const QString &tabla, const QString &columnas, const AlcancePase &alcance,
                              const std::optional<PosicionCola> &despues, int cuantas, const QString &ademas,
                              const QJsonArray &paramsAdemas)
{
    // The (subida, creada_at) index gives the order, its rowid breaking ties, so a batch reads
    // only its own rows; refused rows, which wait for a person, are passed over, never parsed.
    QString sql = QStringLiteral("SELECT %1, q.creada_at, q.rowid AS fila FROM %2 q WHERE q.negocio_id = ? AND "
                                 "q.subida = 0 AND COALESCE(q.error, '') = '' AND q.rowid <= ?")
                          .arg(columnas, tabla);
    QJsonArray params{alcance.negocio, alcance.ultimaFila};
    if (despues) {
        sql += QStringLiteral(" AND (q.creada_at, q.rowid) > (?, ?)");
        params << despues->creadaAt << despues->fila;
    }
    if (!ademas.isEmpty()) {
        sql += QStringLiteral(" AND ") + ademas;
        for (const QJsonValue &v : paramsAdemas)
            params << v;
    }
    sql += QStringLiteral(" ORDER BY q.creada_at, q.rowid LIMIT ?");
    params << cuantas;
    return bd.filas(sql, params);
}

// A refusal recorded on its row: the message and one more attempt; no next time, since only a
// person sends it again. Told in the same transaction (see AlRechazar). The one place a refusal
// of a sale or record is kept.
static void anotarRechazo(BdLocal &bd, const QString &tabla, const QJsonObject &fila, const ResultadoEnvio &r,
                          const AlRechazar &alRechazar)
{
    const int intentos = int(fila.value("intentos").toInteger()) + 1;
    const QString mensaje = mensajeRechazo(r);
    const auto hecho = bd.transaccion([&]() -> Resultado<void> {
        if (auto w = bd.ejecutar(QStringLiteral("UPDATE %1 SET error = ?, intentos = ?, proximo_intento = NULL WHERE id = ?")
                                         .arg(tabla),
                                 {mensaje, intentos, fila.value("id")});
            !w)
            return w;
        return alRechazar ? alRechazar(fila, mensaje) : Resultado<void>{};
    });
    // Unwritten, the refusal is not kept: the row is sent again at the next run, which meets it again.
    if (!hecho)
        qWarning("subida: el rechazo de %s no se pudo anotar: %s", qPrintable(fila.value("id").toString()),
                 qPrintable(hecho.error()));
}

Tarea<ConteoSubida> subirCola(BdLocal &bd, QString tabla, LoteCola lote, EnvioFila enviar, RetenerFila retener,
                              AlRechazar alRechazar)
{
    ConteoSubida conteo;
    std::optional<PosicionCola> despues;
    for (;;) {
        const auto filas = lote(despues, kLoteSubida);
        // An unreadable batch ends the run as it stands; the next pass reads it again.
        if (!filas || filas.valor().isEmpty())
            co_return conteo;
        for (const QJsonObject &fila : filas.valor()) {
            despues = PosicionCola{fila.value("creada_at").toString(), fila.value("fila").toInteger()};
            if (retener && retener(fila))
                continue;
            const QString id = fila.value("id").toString();
            const ResultadoEnvio r = co_await enviar(fila);
            if (r.ok()) {
                // A failed mark is harmless: the upload is idempotent on its id, so the next run's resend is the same.
                (void)bd.ejecutar(QStringLiteral("UPDATE %1 SET subida = 1, error = NULL, proximo_intento = NULL WHERE id = ?")
                                      .arg(tabla),
                                  {id});
                ++conteo.aceptadas;
                conteo.idsAceptados << id;
                continue;
            }
            if (clasificarError(r) == ClaseFallo::Transitorio) {
                conteo.cortada = true;
                conteo.motivo = motivoTransitorio(r);
                co_return conteo;
            }
            anotarRechazo(bd, tabla, fila, r, alRechazar);
            ++conteo.rechazadas;
        }
        if (filas.valor().size() < kLoteSubida)
            co_return conteo;
    }
}

Tarea<ConteoSubida> subirCola(BdLocal &bd, QString tabla, Filas filas, EnvioFila enviar, AlRechazar alRechazar)
{
    // One batch holding them all: the rows carry no position, so none is read after it.
    LoteCola lote = [filas = std::move(filas), leidas = false](const std::optional<PosicionCola> &, int) mutable
        -> Resultado<Filas> {
        if (std::exchange(leidas, true))
            return Filas();
        return filas;
    };
    co_return co_await subirCola(bd, std::move(tabla), std::move(lote), std::move(enviar), {}, std::move(alRechazar));
}

EstadoCierre estadoCierre(const CajaCierre &caja, const QList<ItemTurno> &items)
{
    const auto enTurno = [&](const QString &t) {
        return !t.isEmpty() && t >= caja.aperturaAt && (caja.cierreAt.isEmpty() || t <= caja.cierreAt);
    };
    EstadoCierre e;
    for (const ItemTurno &i : items) {
        const bool suyo = i.caja == caja.id || (i.caja.isEmpty() && i.error.isEmpty() && enTurno(i.fecha));
        if (!suyo)
            continue;
        ++e.esperando;
        if (!i.error.isEmpty())
            ++e.rechazadas;
    }
    e.listo = caja.forzada || e.esperando == 0;
    return e;
}

} // namespace murendal::datos
