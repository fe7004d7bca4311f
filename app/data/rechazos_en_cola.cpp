// Refused sales and records: read, sent again by a person's choice, or discarded.
#include "rechazos_en_cola.h"

#include "regla_cola.h"
#include "registro_datos.h"
#include "registros_en_cola.h"

#include "rules/lectura_json.h"

namespace murendal::datos {

// The rows a queue holds refused: unsent, with the backend's message (regla_cola.h).
static const QString kVentasRechazadas =
        QStringLiteral("SELECT q.id, q.total, q.creada_at, q.error FROM ventas_pendientes q WHERE ") + sqlRechazada() +
        QStringLiteral(" AND ");
static const QString kRegistrosRechazados =
        QStringLiteral("SELECT q.id, q.tipo, q.payload, q.descripcion, q.creada_at, q.error FROM pendientes q WHERE ") +
        sqlRechazada() + QStringLiteral(" AND ");

// Builds the view of a refused sale. `tipo` is always "venta", and `puedeReintentar` keeps its
// default of true, so a refused sale can always be sent again.
RechazosEnCola::Rechazo RechazosEnCola::deVenta(const QJsonObject &f)
{
    Rechazo r;
    r.id = f.value("id").toString();
    r.esVenta = true;
    r.tipo = QStringLiteral("venta");
    r.creadaAt = f.value("creada_at").toString();
    r.error = f.value("error").toString();
    r.dueno = m_ventas.rechazoDe(f, r.error);
    // Derived only from the backend's message text, matched case-insensitively: "Caja cerrada"
    // sets it, and a message without "cerrada" leaves it false.
    r.cajaCerrada = r.error.contains(QStringLiteral("cerrada"), Qt::CaseInsensitive);
    return r;
}

// Builds the view of a refused outbox record. `esVenta` stays false, so `reintentar` and
// `descartar` update the pendientes table for it.
RechazosEnCola::Rechazo RechazosEnCola::deRegistro(const QJsonObject &f)
{
    Rechazo r;
    r.id = f.value("id").toString();
    r.tipo = f.value("tipo").toString();
    r.creadaAt = f.value("creada_at").toString();
    r.error = f.value("error").toString();
    r.dueno = m_pendientes.rechazoDe(f, r.error);
    // A cash refund whose cash-out was booked at its refusal is settled in cash.
    r.puedeReintentar = r.dueno.dinero != DineroRechazado::SalidaAnotada;
    return r;
}

// Runs both queries with the same business parameters and stops at the first one that fails, so it
// never answers a partial list.
Resultado<QList<RechazosEnCola::Rechazo>> RechazosEnCola::leer(const LectorVivo &leer)
{
    const QJsonArray n = conNegocio({}, m_identidad.leerNegocioActivo());
    const auto ventas = leer(kVentasRechazadas + sqlDelNegocio(QStringLiteral("q")) + QStringLiteral(" ORDER BY q.creada_at"), n);
    if (!ventas)
        return Fallo{ventas.error()};
    const auto registros =
            leer(kRegistrosRechazados + sqlDelNegocio(QStringLiteral("q")) + QStringLiteral(" ORDER BY q.creada_at"), n);
    if (!registros)
        return Fallo{registros.error()};
    QList<Rechazo> todos;
    for (const QJsonObject &f : ventas.valor())
        todos.append(deVenta(f));
    for (const QJsonObject &f : registros.valor())
        todos.append(deRegistro(f));
    // The sort is stable and compares creada_at as text. On equal times, sales stay ahead of
    // records, since they were appended first, and each kind keeps its query order.
    std::stable_sort(todos.begin(), todos.end(), [](const Rechazo &a, const Rechazo &b) { return a.creadaAt < b.creadaAt; });
    return todos;
}

// `monto`, `unidades` and `seccion` become JSON null when absent (an empty section counts as
// absent), so a screen can tell "none" from zero.
QJsonObject RechazosEnCola::aJson(const Rechazo &r)
{
    const QString seccion = seccionDeRegistro(r.tipo);
    return QJsonObject{{"id", r.id},
                       {"tipo", r.tipo},
                       // A sale is named by its time, which the screens show beside it.
                       {"que", r.esVenta ? QStringLiteral("Venta") : r.dueno.que},
                       {"monto", r.dueno.monto ? QJsonValue(*r.dueno.monto) : QJsonValue(QJsonValue::Null)},
                       {"unidades", r.dueno.unidades ? QJsonValue(*r.dueno.unidades) : QJsonValue(QJsonValue::Null)},
                       {"motivo", motivoParaDueno(r.tipo, r.error)},
                       {"error", r.error},
                       {"creada_at", r.creadaAt},
                       {"caja_cerrada", r.cajaCerrada ? 1 : 0},
                       {"puede_reintentar", r.puedeReintentar},
                       {"al_descartar", efectoDescarte(r.dueno)},
                       {"seccion", seccion.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(seccion)}};
}

// The sale queue is searched first, and an id found there is never looked up in the outbox. The
// parameters put `id` first to match "q.id = ?", which comes before the business condition.
Resultado<RechazosEnCola::Rechazo> RechazosEnCola::buscar(const QString &id)
{
    const QJsonArray n = conNegocio({id}, m_identidad.leerNegocioActivo());
    const auto venta = m_bd.fila(kVentasRechazadas + QStringLiteral("q.id = ? AND ") + sqlDelNegocio(QStringLiteral("q")), n);
    if (!venta)
        return Fallo{venta.error()};
    if (venta.valor())
        return deVenta(*venta.valor());
    const auto registro =
            m_bd.fila(kRegistrosRechazados + QStringLiteral("q.id = ? AND ") + sqlDelNegocio(QStringLiteral("q")), n);
    if (!registro)
        return Fallo{registro.error()};
    if (registro.valor())
        return deRegistro(*registro.valor());
    return Fallo{QStringLiteral("Ese registro ya no espera aquí: se volvió a enviar, se descartó o es de otro negocio.")};
}

// With an empty `id`, rows that may not be retried are skipped silently. With a given `id`, such a
// row fails the whole call instead.
Resultado<int> RechazosEnCola::reintentar(const QString &id)
{
    QList<Rechazo> cuales;
    if (id.isEmpty()) {
        const auto todos = leer([this](const QString &sql, const QJsonArray &p) { return m_bd.filas(sql, p); });
        if (!todos)
            return Fallo{todos.error()};
        for (const Rechazo &r : todos.valor())
            if (r.puedeReintentar)
                cuales.append(r);
    } else {
        const auto r = buscar(id);
        if (!r)
            return Fallo{r.error()};
        if (!r.valor().puedeReintentar)
            return Fallo{QStringLiteral("Esta devolución ya quedó anotada como salida de caja: enviarla otra vez contaría "
                                        "dos veces el efectivo. Descártala.")};
        cuales.append(r.valor());
    }
    // Waiting again, with its count of attempts: the next upload sends it, and a new refusal
    // is recorded and waits as this one did.
    const auto hecho = m_bd.transaccion([&]() -> Resultado<void> {
        // Any failed UPDATE aborts the transaction, so either every selected row is cleared or
        // none is. The `subida = 0` guard leaves untouched a row that was sent or discarded after
        // it was read.
        for (const Rechazo &r : cuales)
            if (auto w = m_bd.ejecutar(QStringLiteral("UPDATE %1 SET error = NULL, proximo_intento = NULL WHERE id = ? AND "
                                                      "subida = 0")
                                               .arg(r.esVenta ? QStringLiteral("ventas_pendientes")
                                                              : QStringLiteral("pendientes")),
                                       {r.id});
                !w)
                return w;
        return {};
    });
    if (!hecho)
        return Fallo{hecho.error()};
    // Both uploads start only after the commit, so they read the cleared rows. The answer is the
    // number selected, which may exceed the rows actually changed if some stopped waiting
    // meanwhile.
    m_ventas.lanzarSubidaVentas();
    m_pendientes.lanzarSubidaPendientes();
    return int(cuales.size());
}

// The local business is resolved before the transaction, so a failure there writes nothing.
Resultado<QString> RechazosEnCola::descartar(const QString &id)
{
    const auto encontrado = buscar(id);
    if (!encontrado)
        return Fallo{encontrado.error()};
    const Rechazo &r = encontrado.valor();
    const auto negocio = m_identidad.negocioLocal();
    if (!negocio)
        return Fallo{negocio.error()};
    const auto hecho = m_bd.transaccion([&]() -> Resultado<void> {
        // Only a row still waiting (`subida = 0`) is marked 2. Calling this again finds no refused
        // row in `buscar` and fails before writing.
        if (auto w = m_bd.ejecutar(QStringLiteral("UPDATE %1 SET subida = 2 WHERE id = ? AND subida = 0")
                                           .arg(r.esVenta ? QStringLiteral("ventas_pendientes") : QStringLiteral("pendientes")),
                                   {r.id});
            !w)
            return w;
        // A discarded sale never reaches the backend: a method change of it has nothing to change.
        if (r.esVenta)
            if (auto w = m_bd.ejecutar(QStringLiteral("UPDATE pendientes SET subida = 2 WHERE tipo = 'cambio_metodo' AND "
                                                      "subida = 0 AND %1 = ?")
                                               .arg(sqlCampoRegistro(QStringLiteral("pendientes"),
                                                                     QStringLiteral("p_cliente_venta_id"))),
                                       {r.id});
                !w)
                return w;
        // The owner's notice is keyed by "descarte:" plus the row id. Its failure rolls back the
        // discard marks with it, so the row stays refused and listed.
        return m_avisos.encolarUnaVez(negocio.valor(), QStringLiteral("descarte:") + r.id, avisoDescarte(r.dueno),
                                      r.esVenta ? QStringLiteral("venta") : QStringLiteral("caja"),
                                      r.esVenta ? QStringLiteral("/ventas") : QStringLiteral("/auditoria"));
    });
    if (!hecho)
        return Fallo{QStringLiteral("No se pudo descartar: %1").arg(hecho.error())};
    m_pendientes.lanzarSubidaPendientes();
    // Gives the same text that `aJson` shows as al_descartar, now describing what was actually
    // left.
    return efectoDescarte(r.dueno);
}

// Registers "rechazados" as a computed query built from `leer` and `aJson`. Its argument object is
// ignored. It is declared with "negocio-activo" as its dependency, matching the business filter in
// `leer`.
void RechazosEnCola::definirConsultas(ConsultasVivas &c)
{
    c.definirCalculada(
            QStringLiteral("rechazados"),
            [this](const QJsonObject &, const LectorVivo &leer) -> Resultado<QJsonArray> {
                const auto todos = this->leer(leer);
                if (!todos)
                    return Fallo{todos.error()};
                QJsonArray filas;
                for (const Rechazo &r : todos.valor())
                    filas.append(aJson(r));
                return filas;
            },
            {QStringLiteral("negocio-activo")});
}

} // namespace murendal::datos
