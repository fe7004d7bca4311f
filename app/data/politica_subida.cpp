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

qint64 esperaReintentoMs(int intento)
{
    const qint64 minuto = 60 * 1000;
    if (intento <= 1)
        return minuto;
    if (intento == 2)
        return 5 * minuto;
    if (intento == 3)
        return 15 * minuto;
    return 60 * minuto;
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

// A rejection recorded on its row (its message and its back-off), then told.
static void anotarRechazo(BdLocal &bd, const QString &tabla, const QJsonObject &fila, const ResultadoEnvio &r,
                          qint64 tiempoRun, const AlRechazar &alRechazar)
{
    const int intentos = int(fila.value("intentos").toInteger()) + 1;
    const QString mensaje = mensajeRechazo(r);
    // A failed note only loses the reason and the wait: the row is tried again on the next run.
    (void)bd.ejecutar(QStringLiteral("UPDATE %1 SET error = ?, intentos = ?, proximo_intento = ? WHERE id = ?").arg(tabla),
                      {mensaje, intentos, isoUtc(tiempoRun + esperaReintentoMs(intentos)), fila.value("id")});
    if (alRechazar)
        alRechazar(fila, mensaje);
}

Tarea<ConteoSubida> subirCola(BdLocal &bd, QString tabla, Filas filas, EnvioFila enviar, qint64 tiempoRun,
                              AlRechazar alRechazar)
{
    ConteoSubida conteo;
    const QString ahora = isoUtc(tiempoRun);
    for (const QJsonObject &fila : filas) {
        const QString proximo = fila.value("proximo_intento").toString();
        if (!proximo.isEmpty() && proximo > ahora)
            continue;
        const QString id = fila.value("id").toString();
        const ResultadoEnvio r = co_await enviar(fila);
        if (r.ok()) {
            // A failed mark is harmless: the upload is idempotent on its id, so the next run's resend is the same.
            (void)bd.ejecutar(QStringLiteral("UPDATE %1 SET subida = 1, error = NULL, proximo_intento = NULL WHERE id = ?")
                                  .arg(tabla),
                              {id});
            ++conteo.aceptadas;
            continue;
        }
        if (clasificarError(r) == ClaseFallo::Transitorio) {
            conteo.cortada = true;
            conteo.motivo = motivoTransitorio(r);
            co_return conteo;
        }
        anotarRechazo(bd, tabla, fila, r, tiempoRun, alRechazar);
        ++conteo.rechazadas;
    }
    co_return conteo;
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
