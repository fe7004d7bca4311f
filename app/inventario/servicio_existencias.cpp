// ServicioInventario: stock adjustments and the daily count.
#include "servicio_inventario.h"
#include "servicio_inventario_comun.h"

#include "data/pendientes.h"
#include "data/registro_datos.h"
#include "rules/largos.h"
#include "rules/lectura_json.h"
#include "rules/numeros.h"

namespace murendal::inventario {

// ---------------------------------------------------------------- adjustments and counts

Resultado<QJsonObject> ServicioInventario::ajustar(const QJsonObject &a)
{
    const auto cat = catalogo();
    if (!cat)
        return Fallo{kNoSeGuardo};
    const QString productoId = a.value("producto_id").toString();
    const FilaInventario *p = cat.valor()->porId(productoId);
    if (!p)
        return Fallo{QStringLiteral("Elige un producto.")};
    // The real stock as counted: never negative (a count finds what is on the shelf).
    const auto leido = leerTecleado(textoDe(a.value("nuevo")), claseDeProducto(m_bd, productoId));
    if (!leido)
        return Fallo{mensajeTecleado(leido.error(), QStringLiteral("Pon el stock nuevo."))};
    if (!leido.valor())
        return Fallo{QStringLiteral("Pon el stock nuevo.")};
    const QString motivo = a.value("motivo").toString().isEmpty() ? motivosAjuste().first() : a.value("motivo").toString();
    if (!motivosAjuste().contains(motivo))
        return Fallo{QStringLiteral("Elige un motivo de la lista.")};
    if (const auto largo = textoMuyLargo(textoDe(a.value("nota")), Largo::Texto, QStringLiteral("Nota")))
        return Fallo{*largo};
    const QString pId = idRegistro(a.value("pId"));
    if (yaEncolado("ajuste", pId))
        return QJsonObject{{"delta", 0}, {"repetido", true}};
    const double nuevo = redondear(*leido.valor());
    // From the downloaded stock plus what this device queued and the backend has not yet
    // applied: a second adjustment before a sync never re-applies the first.
    const double actual = cat.valor()->stockActual(productoId);
    const double delta = nuevo - actual;
    if (delta == 0)
        return Fallo{QStringLiteral("El stock nuevo es igual al actual.")};
    const datos::AjusteEnCola ajuste{pId, productoId, delta, motivo, textoOpcional(a.value("nota"))};
    const QString descripcion =
        QStringLiteral("%1: %2→%3 (%4)").arg(p->nombre, numeroATexto(actual), numeroATexto(nuevo), motivo);
    if (!m_pendientes.encolar(ajuste, descripcion))
        return Fallo{kNoSeGuardo};
    return QJsonObject{{"delta", delta}};
}

static const QString kProductoAjeno = QStringLiteral("Un producto del conteo no es de este negocio. Búscalo de nuevo.");

datos::Tarea<Resultado<QJsonValue>> ServicioInventario::baseConteo(QJsonObject a)
{
    QStringList ids;
    for (const QJsonValue &v : a.value("productos").toArray())
        ids << v.toString();
    {
        const auto cat = catalogo();
        if (!cat)
            co_return Fallo{kNoSeGuardo};
        for (const QString &id : ids)
            if (!productoDelNegocio(*cat.valor(), id))
                co_return Fallo{kProductoAjeno};
    }
    // The base of a count line is the backend's stock as it is now, all the lines' lots in one
    // download; without an answer, the device's own (a count made offline goes from what the
    // device knows).
    if (m_fuentes.bajarLotesDe && !ids.isEmpty())
        (void)co_await m_fuentes.bajarLotesDe(ids);
    const auto cat = catalogo();
    if (!cat)
        co_return Fallo{kNoSeGuardo};
    QJsonArray bases;
    for (const QString &id : ids) {
        const QJsonArray elegido = cat.valor()->elegido(id);
        if (elegido.isEmpty())
            co_return Fallo{kProductoAjeno};
        bases.append(elegido.first());
    }
    co_return QJsonValue(bases);
}

datos::Tarea<Resultado<QJsonObject>> ServicioInventario::contar(QJsonObject a)
{
    struct Linea { QString producto, nombre, pId; double visto, contado; };
    std::vector<Linea> contadas;
    {
        const auto cat = catalogo();
        if (!cat)
            co_return Fallo{kNoSeGuardo};
        for (const QJsonValue &v : a.value("lineas").toArray()) {
            const QJsonObject l = v.toObject();
            const QString id = l.value("producto_id").toString();
            // Only the active business's products are counted: any other id changes nothing.
            const FilaInventario *p = productoDelNegocio(*cat.valor(), id);
            if (!p)
                co_return Fallo{kProductoAjeno};
            // An empty line is no count; one that can't be read is said, never skipped unseen.
            const auto leido = campoDeLinea(l.value("contado"), claseDeProducto(m_bd, id), QStringLiteral("Contado"),
                                            p->nombre, kMaxCantidad);
            if (!leido)
                co_return Fallo{leido.error()};
            if (!leido.valor())
                continue;
            // `actual` is only what the page showed as "Sistema": the base is read here.
            contadas.push_back({id, p->nombre, idRegistro(l.value("pId")), numeroO0(l.value("actual")),
                                redondear(*leido.valor())});
        }
    }
    // A line already queued (a second press of the same count) is not counted again.
    int yaGuardados = 0;
    std::erase_if(contadas, [&](const Linea &l) {
        const bool ya = yaEncolado("ajuste", l.pId);
        yaGuardados += ya;
        return ya;
    });
    // The base is the backend's stock now, when it answers: another device's sale or count
    // since the line was added shows here.
    if (m_fuentes.bajarLotesDe && !contadas.empty()) {
        QStringList ids;
        for (const Linea &l : contadas)
            ids << l.producto;
        (void)co_await m_fuentes.bajarLotesDe(ids);
    }
    const auto cat = catalogo();
    if (!cat)
        co_return Fallo{kNoSeGuardo};
    struct Diferencia { QString producto, nombre, pId; double actual, contado; };
    std::vector<Diferencia> diferencias;
    QStringList cambiados;
    for (const Linea &l : contadas) {
        const double actual = cat.valor()->stockActual(l.producto);
        // Counted against a stock that has moved since: the count may hold that change or not.
        if (redondear(l.visto) != actual) {
            cambiados << QStringLiteral("%1 (ahora %2)").arg(l.nombre, numeroATexto(actual));
            continue;
        }
        if (l.contado != actual)
            diferencias.push_back({l.producto, l.nombre, l.pId, actual, l.contado});
    }
    if (!cambiados.isEmpty())
        co_return Fallo{QStringLiteral("El stock cambió mientras contabas: %1. Cuenta de nuevo %2 y guarda.")
                            .arg(datos::enumerar(cambiados),
                                 cambiados.size() == 1 ? QStringLiteral("ese producto") : QStringLiteral("esos productos"))};
    if (diferencias.empty()) {
        if (yaGuardados > 0)
            co_return QJsonObject{{"guardados", yaGuardados}};
        co_return Fallo{QStringLiteral("No hay diferencias para guardar.")};
    }
    int guardados = yaGuardados;
    // Every difference or none: a retry after a failure finds nothing half queued, and a
    // line already queued (same record id) is not queued again.
    const auto r = m_bd.transaccion([&]() -> Resultado<void> {
        for (const Diferencia &d : diferencias) {
            const datos::AjusteEnCola ajuste{d.pId, d.producto, d.contado - d.actual, QStringLiteral("conteo"),
                                             QStringLiteral("Conteo diario")};
            const auto q = m_pendientes.encolar(
                ajuste,
                QStringLiteral("%1: %2→%3 (conteo)").arg(d.nombre, numeroATexto(d.actual), numeroATexto(d.contado)));
            if (!q)
                return Fallo{q.error()};
            ++guardados;
        }
        return {};
    });
    if (!r)
        co_return Fallo{kNoSeGuardo};
    co_return QJsonObject{{"guardados", guardados}};
}

} // namespace murendal::inventario
