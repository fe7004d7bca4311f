/*
 * Keeps the cash summary's input in step with local database commits. Each announced change goes
 * to `anotar`, which either collects the changed rowids per table in `m_pendientes` or flags that
 * the session must be read whole. `leer` then either applies the collected rows through `seguir`
 * or rebuilds `m_entrada` with `leerEntradaResumen`, and computes the summary from the kept input.
 * Outside a transaction, every read clears `m_pendientes`.
 */
#include "resumen_vivo.h"

#include <QJsonArray>

namespace murendal::caja {

using datos::CambiosFilas;
using datos::CambiosTabla;

// Past this many rows in one round, reading the session whole is as cheap.
static constexpr qsizetype kFilasMaximas = 500;

ResumenVivo::ResumenVivo(datos::BdLocal &bd, QObject *parent) : QObject(parent), m_bd(bd)
{
    // Connected in the constructor, so no commit is missed. `m_completa` starts true, so the first
    // `leer` is a whole read.
    connect(&m_bd, &datos::BdLocal::filasCambiadas, this, &ResumenVivo::anotar);
}

const QStringList &ResumenVivo::tablas()
{
    static const QStringList lista = {"caja_sesiones", "cajas_locales", "perfiles", "ventas", "pagos",
                                      "ventas_pendientes", "caja_movimientos", "pendientes", "devoluciones"};
    return lista;
}

// What changes who the session is: read it whole.
static bool cambiaLaSesion(const QString &tabla)
{
    return tabla == QLatin1String("caja_sesiones") || tabla == QLatin1String("cajas_locales") ||
           tabla == QLatin1String("perfiles");
}

// A downloaded row whose server-copy key changed may have stopped being a queued record's copy.
static bool columnaDeCopia(const QString &tabla, const QSet<QString> &columnas)
{
    if (tabla == QLatin1String("ventas"))
        return columnas.contains(QStringLiteral("cliente_venta_id"));
    return (tabla == QLatin1String("caja_movimientos") || tabla == QLatin1String("devoluciones")) &&
           columnas.contains(QStringLiteral("id"));
}

void ResumenVivo::anotar(const CambiosFilas &cambios)
{
    // Once a whole read is due, further rows add nothing, so nothing is collected until `leer`
    // resets the flag.
    if (m_completa)
        return;
    for (auto it = cambios.cbegin(); it != cambios.cend(); ++it) {
        if (!tablas().contains(it.key()))
            continue;
        CambiosTabla &p = m_pendientes[it.key()];
        // The row limit counts per table. For example, 300 pending `ventas` rows plus 250 new ones
        // make 550, which is over 500, so the session is read whole.
        if (cambiaLaSesion(it.key()) || it->todas || it->reemplazos ||
            columnaDeCopia(it.key(), it->columnas) ||
            p.filas.size() + it->filas.size() > kFilasMaximas) {
            m_completa = true;
            // The whole read will see every change, so the partial lists are dropped.
            m_pendientes.clear();
            return;
        }
        p.filas += it->filas;
        p.columnas.unite(it->columnas);
    }
}

// Builds one JSON array text to bind as a single parameter for `json_each`. For example, rowids 3
// and 7 give `"[3,7]"`, and an empty list gives `"[]"`.
static QString rowids(const QList<qint64> &filas)
{
    QString texto = QStringLiteral("[");
    for (qint64 r : filas) {
        if (texto.size() > 1)
            texto += QLatin1Char(',');
        texto += QString::number(r);
    }
    return texto + QLatin1Char(']');
}

Resultado<void> ResumenVivo::seguir(const datos::LectorVivo &leer)
{
    // `leer` calls this only when `m_entrada` holds a value.
    EntradaResumen &e = *m_entrada;
    const auto cambiadas = [&](const char *tabla, const QString &lectura) -> Resultado<datos::Filas> {
        const auto it = m_pendientes.constFind(QLatin1String(tabla));
        // A table with no collected rows costs no query.
        if (it == m_pendientes.cend() || it->filas.isEmpty())
            return datos::Filas();
        return leer(lectura + QStringLiteral(" WHERE rowid IN (SELECT value FROM json_each(?))"), {rowids(it->filas)});
    };
    // Sales first, so that the payments of this round find theirs.
    const auto ventas = cambiadas("ventas", LecturasResumen::ventas);
    if (!ventas)
        return Fallo{ventas.error()};
    for (const QJsonObject &f : ventas.valor()) {
        if (!e.ponerVenta(f))
            continue;
        // A sale new to the session brings the payments written before it.
        const auto pagos = leer(LecturasResumen::pagos + QStringLiteral(" WHERE venta_id = ?"), {f.value("id")});
        if (!pagos)
            return Fallo{pagos.error()};
        for (const QJsonObject &p : pagos.valor())
            e.ponerPago(p);
    }
    // Each entry pairs a table with its query text and the `EntradaResumen` member that applies
    // its rows. Rows are applied in the order of this array.
    const std::pair<const char *, std::pair<const QString *, void (EntradaResumen::*)(const QJsonObject &)>> resto[] = {
            {"pagos", {&LecturasResumen::pagos, &EntradaResumen::ponerPago}},
            {"ventas_pendientes", {&LecturasResumen::cola, &EntradaResumen::ponerEnCola}},
            {"caja_movimientos", {&LecturasResumen::movimientos, &EntradaResumen::ponerMovimiento}},
            {"pendientes", {&LecturasResumen::registros, &EntradaResumen::ponerRegistro}},
            {"devoluciones", {&LecturasResumen::devoluciones, &EntradaResumen::ponerDevolucion}},
    };
    for (const auto &[tabla, lectura] : resto) {
        const auto filas = cambiadas(tabla, *lectura.first);
        if (!filas)
            return Fallo{filas.error()};
        for (const QJsonObject &f : filas.valor())
            (e.*lectura.second)(f);
    }
    return {};
}

Resultado<ResumenCaja> ResumenVivo::leer(const datos::LectorVivo &leer, const ContextoResumen &c,
                                         AlcanceResumen alcance)
{
    // This path leaves `m_entrada` and `m_pendientes` untouched, so rows collected so far are
    // still applied on the next read outside the transaction.
    if (m_bd.enTransaccion()) {
        const auto e = leerEntradaResumen(leer, c);
        if (!e)
            return Fallo{e.error()};
        return calcularResumen(e.valor(), c, alcance);
    }
    // Rows are followed only for the same business and user the kept input was read for.
    if (!m_completa && m_entrada && m_negocio == c.negocio && m_uid == c.uid) {
        if (auto r = seguir(leer); !r)
            m_completa = true; // read whole below: a failed round leaves nothing half applied
    } else {
        m_completa = true;
    }
    // Cleared on both paths: after `seguir` the rows are applied, and a whole read makes them
    // moot.
    m_pendientes.clear();
    if (m_completa) {
        // The input is dropped before reading, so a failed whole read leaves `m_entrada` empty and
        // `m_completa` true, and the next `leer` tries a whole read again.
        m_entrada.reset();
        auto e = leerEntradaResumen(leer, c);
        if (!e)
            return Fallo{e.error()};
        m_entrada = std::move(e.valor());
        m_negocio = c.negocio;
        m_uid = c.uid;
        m_completa = false;
        ++m_completas;
    }
    return calcularResumen(*m_entrada, c, alcance);
}

} // namespace murendal::caja
