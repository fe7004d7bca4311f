/*
 * Keeps the counts of what waits to go up (refused, held, on its way, plus boxes) without
 * recounting the queues on every read. BdLocal's filasCambiadas signal feeds anotar, which notes
 * the changed rowids of the two queue tables. leer then either rereads only those rows (seguir) or
 * recounts everything (contarTodo). Each queue keeps every counted row's last classification, so
 * poner can subtract a row's old class before adding its new one. Box changes, whole-table
 * changes, too many rows, an open transaction, a failed round or a different business all fall
 * back to the full count.
 */
#include "espera_seguida.h"

#include "regla_cola.h"
#include "sincronizacion.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace murendal::datos {

// Past this many rows in one round, counting the queues whole is as cheap.
static constexpr qsizetype kFilasMaximas = 500;

static const QString kVentas = QStringLiteral("ventas_pendientes");
static const QString kRegistros = QStringLiteral("pendientes");

// The columns a queued row counts by; the sale's box as the upload reads it.
static const QString kColumnasVenta = QStringLiteral(
        "SELECT rowid AS fila, subida, error, negocio_id, CASE WHEN json_valid(payload) THEN "
        "json_extract(payload, '$.p_caja_sesion_id') END AS sesion FROM ventas_pendientes");
static const QString kColumnasRegistro =
        QStringLiteral("SELECT rowid AS fila, subida, error, negocio_id, tipo FROM pendientes");

EsperaSeguida::EsperaSeguida(BdLocal &bd, QObject *parent) : QObject(parent), m_bd(bd)
{
    // Every reported row change reaches anotar, which only notes rowids; the rows are read later
    // by leer.
    connect(&m_bd, &BdLocal::filasCambiadas, this, &EsperaSeguida::anotar);
}

void EsperaSeguida::anotar(const CambiosFilas &cambios)
{
    // A full recount is already due, so there is nothing to track until leer runs it.
    if (m_completa)
        return;
    // Box rows decide which sales are held and how many boxes wait, and a row-by-row follow-up
    // cannot see that, so any box change forces a full count.
    if (cambios.contains(QStringLiteral("cajas_locales"))) {
        m_completa = true;
        m_pendientes.clear();
        return;
    }
    for (const QString &tabla : {kVentas, kRegistros}) {
        const auto it = cambios.constFind(tabla);
        if (it == cambios.cend())
            continue;
        CambiosTabla &p = m_pendientes[tabla];
        // Whole-table changes and replacements do not name their rows, and big batches cost as
        // much to follow as to recount: 450 noted plus 60 new gives 510, which exceeds 500, so the
        // next read counts everything.
        if (it->todas || it->reemplazos || p.filas.size() + it->filas.size() > kFilasMaximas) {
            m_completa = true;
            m_pendientes.clear();
            return;
        }
        p.filas += it->filas;
    }
}

EsperaSeguida::Cuenta EsperaSeguida::cuenta(const QJsonObject &f, const std::optional<QString> &negocio,
                                            bool venta) const
{
    const QJsonValue subida = f.value("subida");
    // A row that is uploaded, lacks a flag, or belongs to another business counts as nothing (the
    // default Cuenta).
    if (subida.isNull() || subida.isUndefined() || subida.toInteger() != 0 ||
        !esDelNegocio(f.value("negocio_id").toString(), negocio))
        return {};
    const QString tipo = venta ? QStringLiteral("venta") : f.value("tipo").toString();
    // An error wins over being held: a refused sale counts as refused even when its box has not
    // gone up.
    if (!f.value("error").toString().isEmpty())
        return {Como::Rechazada, tipo};
    // Only sales are held, and only when their box session is among the boxes whose opening has
    // not gone up.
    if (venta && m_cajasSinSubir.contains(f.value("sesion").toString()))
        return {Como::Retenida, tipo};
    return {Como::EnCamino, tipo};
}

void EsperaSeguida::poner(QHash<qint64, Cuenta> &filas, qint64 rowid, const Cuenta &c)
{
    // A refused row also counts under its type. A type whose count drops to zero is removed, so no
    // zero entries are reported.
    const auto sumar = [this](const Cuenta &x, int signo) {
        if (x.como == Como::Rechazada) {
            m_rechazados += signo;
            if ((m_rechazadosPorTipo[x.tipo] += signo) == 0)
                m_rechazadosPorTipo.remove(x.tipo);
        } else if (x.como == Como::Retenida) {
            m_retenidas += signo;
        } else if (x.como == Como::EnCamino) {
            m_enCamino += signo;
        }
    };
    // An unknown rowid yields a default Cuenta, so nothing is subtracted. For example, a refused
    // row that now goes up subtracts one from m_rechazados and its type, then adds one to
    // m_enCamino.
    sumar(filas.value(rowid), -1);
    sumar(c, 1);
    if (c.como == Como::Nada)
        filas.remove(rowid);
    else
        filas.insert(rowid, c);
}

// All queries run before any state is touched, so a failure returns with the previous counts
// intact.
Resultado<void> EsperaSeguida::contarTodo(const std::optional<QString> &negocio)
{
    const QJsonValue n = negocio ? QJsonValue(*negocio) : QJsonValue();
    // The boxes that wait, and the openings on their way up, not refused: those go with the next
    // upload run.
    const auto cajas = m_bd.fila(
        QStringLiteral("SELECT count(*) FILTER (WHERE (COALESCE(apertura_subida, 0) = 0 AND COALESCE(error, '') <> '') OR "
                       "(estado = 'cerrada' AND COALESCE(cierre_subido, 0) = 0)) AS n, count(*) FILTER (WHERE "
                       "COALESCE(apertura_subida, 0) = 0 AND COALESCE(error, '') = '') AS aperturas FROM cajas_locales WHERE ") +
            kDelNegocio,
        {n, n});
    // Not filtered by business: the held check looks at every box not yet uploaded.
    const auto sinSubir = m_bd.filas(QStringLiteral("SELECT id FROM cajas_locales WHERE COALESCE(apertura_subida, 0) = 0"));
    if (!cajas || !sinSubir)
        return Fallo{!cajas ? cajas.error() : sinSubir.error()};
    const auto ventas = m_bd.filas(kColumnasVenta + QStringLiteral(" WHERE subida = 0 AND ") + kDelNegocio, {n, n});
    const auto registros = m_bd.filas(kColumnasRegistro + QStringLiteral(" WHERE subida = 0 AND ") + kDelNegocio, {n, n});
    if (!ventas || !registros)
        return Fallo{!ventas ? ventas.error() : registros.error()};
    m_ventas.clear();
    m_registros.clear();
    m_rechazados = m_retenidas = m_enCamino = 0;
    m_rechazadosPorTipo.clear();
    // No row gives zero rather than a failure.
    m_cajas = cajas.valor() ? int(cajas.valor()->value("n").toInteger()) : 0;
    m_aperturasEnCamino = cajas.valor() ? int(cajas.valor()->value("aperturas").toInteger()) : 0;
    m_cajasSinSubir.clear();
    for (const QJsonObject &c : sinSubir.valor())
        m_cajasSinSubir.insert(c.value("id").toString());
    // Counters were zeroed above, so feeding every row through poner rebuilds both the maps and
    // the totals.
    for (const QJsonObject &f : ventas.valor())
        poner(m_ventas, f.value("fila").toInteger(), cuenta(f, negocio, true));
    for (const QJsonObject &f : registros.valor())
        poner(m_registros, f.value("fila").toInteger(), cuenta(f, negocio, false));
    return {};
}

Resultado<void> EsperaSeguida::seguir(const std::optional<QString> &negocio)
{
    for (const auto &[tabla, columnas, filas, venta] :
         {std::tuple{kVentas, kColumnasVenta, &m_ventas, true}, std::tuple{kRegistros, kColumnasRegistro, &m_registros, false}}) {
        const auto it = m_pendientes.constFind(tabla);
        if (it == m_pendientes.cend() || it->filas.isEmpty())
            continue;
        QJsonArray rowids;
        for (qint64 r : it->filas)
            rowids.append(r);
        // The noted rowids go in as one JSON text parameter that json_each expands, however many
        // there are.
        const auto leidas = m_bd.filas(columnas + QStringLiteral(" WHERE rowid IN (SELECT value FROM json_each(?))"),
                                       {QString::fromUtf8(QJsonDocument(rowids).toJson(QJsonDocument::Compact))});
        if (!leidas)
            return Fallo{leidas.error()};
        // A row listed and not found went in a way the commit did not tell: count it as gone.
        QSet<qint64> vistas;
        for (const QJsonObject &f : leidas.valor()) {
            vistas.insert(f.value("fila").toInteger());
            poner(*filas, f.value("fila").toInteger(), cuenta(f, negocio, venta));
        }
        // A noted row that is no longer there has its old classification subtracted and is dropped
        // from the map.
        for (qint64 r : it->filas)
            if (!vistas.contains(r))
                poner(*filas, r, Cuenta{});
    }
    return {};
}

Resultado<EsperaSubida> EsperaSeguida::leer(const std::optional<QString> &negocio)
{
    const auto resultado = [this] {
        return EsperaSubida{m_rechazados, m_retenidas, m_cajas, m_rechazadosPorTipo, m_enCamino + m_aperturasEnCamino};
    };
    // Inside an open transaction the changes are not yet reported, so the count is done whole.
    // m_completa stays true, so the next read outside the transaction recounts as well.
    if (m_bd.enTransaccion()) {
        m_completa = true;
        m_pendientes.clear();
        if (auto r = contarTodo(negocio); !r)
            return Fallo{r.error()};
        return resultado();
    }
    // The incremental path needs both that nothing forced a full count and that the business is
    // the one last counted.
    if (!m_completa && m_negocio == negocio) {
        if (auto r = seguir(negocio); !r)
            m_completa = true; // counted whole below: a failed round leaves nothing half applied
    } else {
        m_completa = true;
    }
    // Noted rows are used up either way: read by seguir, or covered by the full count.
    m_pendientes.clear();
    if (m_completa) {
        if (auto r = contarTodo(negocio); !r)
            return Fallo{r.error()};
        // After a full count the business is remembered and reads go back to following changes.
        // m_completas adds one for each full count.
        m_negocio = negocio;
        m_completa = false;
        ++m_completas;
    }
    return resultado();
}

} // namespace murendal::datos
