// ServicioInventario: stock adjustments and the daily count.
#include "servicio_inventario.h"
#include "servicio_inventario_comun.h"

#include "data/pendientes.h"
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

Resultado<QJsonObject> ServicioInventario::contar(const QJsonObject &a)
{
    const auto cat = catalogo();
    if (!cat)
        return Fallo{kNoSeGuardo};
    struct Diferencia { QString producto, nombre, pId; double actual, contado; };
    std::vector<Diferencia> diferencias;
    for (const QJsonValue &v : a.value("lineas").toArray()) {
        const QJsonObject l = v.toObject();
        const QString id = l.value("producto_id").toString();
        const FilaInventario *p = cat.valor()->porId(id);
        const QString nombre = p ? p->nombre : l.value("nombre").toString();
        // An empty line is no count; one that can't be read is said, never skipped unseen.
        const auto leido = campoDeLinea(l.value("contado"), claseDeProducto(m_bd, id), QStringLiteral("Contado"), nombre,
                                        kMaxCantidad);
        if (!leido)
            return Fallo{leido.error()};
        if (!leido.valor())
            continue;
        const double actual = numeroO0(l.value("actual"));
        const double contado = redondear(*leido.valor());
        if (contado == actual)
            continue;
        diferencias.push_back({id, nombre, idRegistro(l.value("pId")), actual, contado});
    }
    if (diferencias.empty())
        return Fallo{QStringLiteral("No hay diferencias para guardar.")};
    int guardados = 0;
    // Every difference or none: a retry after a failure finds nothing half queued, and a
    // line already queued (same record id) is not queued again.
    const auto r = m_bd.transaccion([&]() -> Resultado<void> {
        for (const Diferencia &d : diferencias) {
            if (yaEncolado("ajuste", d.pId)) {
                ++guardados;
                continue;
            }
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
        return Fallo{kNoSeGuardo};
    return QJsonObject{{"guardados", guardados}};
}

} // namespace murendal::inventario
