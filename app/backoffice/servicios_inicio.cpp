/*
 * Works out the back office's dashboard, 30-day report, daily and hourly series, cash-close
 * differences, today's movement, per-product profit and the day's audit from the local SQLite
 * database. Each is registered with ConsultasVivas as a computed query tied to the tables it
 * reads, so a write to any of them recomputes it. Each method runs SQL sums or loads rows into an
 * input struct, then hands it to a pure function (calcularPanel, calcularReporte, auditoriaDelDia
 * and others) that shapes the JSON. Day edges come from the injected clock and zone through hoy,
 * inicioHoy and limitesDias. A single-shot timer invalidates "ventas" at each local midnight and
 * then re-arms itself.
 */
#include "servicios_inicio.h"

#include "auditoria.h"

#include "data/celdas.h"
#include "data/cliente_nube.h"
#include "data/consultas_vivas.h"
#include "data/identidad.h"
#include "data/regla_cola.h"
#include "data/servicios_datos.h"
#include "data/tiempo.h"
#include "rules/negocio.h"
#include "rules/numeros.h"

#include <QDateTime>

#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace murendal::backoffice {

using datos::Filas;

namespace {

// Comparing stored instants as text orders them: every one is "YYYY-MM-DDTHH:MM:SS.mmmZ".
const QString kSinFin = QStringLiteral("9999");

// Running sums of one group of rows.
struct Suma {
    // The caller decides what each field means. In reporte's product groups they hold units,
    // amount and amount minus cost; in the payment groups only a is used, as the amount.
    double a = 0, b = 0, c = 0;
};

// Groups of rows by a text column, as GROUP BY makes them: NULL apart, then each text by
// its bytes. Rows are summed as they go by (no sort of the rows, no copy of a key that is
// already there); `ordenados` hands the groups in GROUP BY's order.
class Grupos
{
public:
    // Returns the running sum for the group of the current row. NULL values share one group,
    // created on first use. A text value is looked up as a view over SQLite's buffer, and a
    // std::string copy is made only the first time that text appears, because the buffer is no
    // longer valid once the statement steps.
    Suma &de(sqlite3_stmt *st, int columna)
    {
        if (sqlite3_column_type(st, columna) == SQLITE_NULL)
            return m_nulo ? *m_nulo : m_nulo.emplace();
        // sqlite3_column_text is called before sqlite3_column_bytes so that the byte count matches
        // the text that was just fetched.
        const auto *texto = reinterpret_cast<const char *>(sqlite3_column_text(st, columna));
        const std::string_view clave(texto, size_t(sqlite3_column_bytes(st, columna)));
        // The lookup is heterogeneous: the transparent Hash and std::equal_to<> let find take the
        // string_view without building a string.
        auto it = m_porTexto.find(clave);
        if (it == m_porTexto.end())
            it = m_porTexto.emplace(std::string(clave), Suma{}).first;
        return it->second;
    }
    // Calls porGrupo once per group. The NULL group comes first, with an empty QString; the text
    // groups follow in byte order. std::string compares its chars as unsigned, the same order as
    // SQLite's BINARY collation, so the sequence matches what GROUP BY would return.
    template<typename F>
    void ordenados(F &&porGrupo) const
    {
        if (m_nulo)
            porGrupo(QString(), *m_nulo);
        std::vector<const std::pair<const std::string, Suma> *> lista;
        lista.reserve(m_porTexto.size());
        for (const auto &g : m_porTexto)
            lista.push_back(&g);
        // Only pointers to the map entries are sorted, so no key or sum is copied. The map's own
        // iteration order is unspecified, which is why this sort is needed.
        std::sort(lista.begin(), lista.end(), [](auto *x, auto *y) { return x->first < y->first; });
        for (const auto *g : lista)
            porGrupo(QString::fromUtf8(g->first.data(), qsizetype(g->first.size())), g->second);
    }

private:
    // Both std::string keys and string_view probes are hashed through hash<string_view>, so a key
    // and a view of the same bytes always land in the same bucket.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    // Owns the key bytes, which outlive the statement rows they were copied from.
    std::unordered_map<std::string, Suma, Hash, std::equal_to<>> m_porTexto;
    // Left empty until a NULL key is seen, so a column with no NULL produces no extra group.
    std::optional<Suma> m_nulo;
};

} // namespace

// Registers the live queries and the csvReporte call, then arms the midnight timer. Its references
// to bd and consultas must outlive the service.
ServicioInicio::ServicioInicio(Puente &puente, datos::BdLocal &bd, datos::ConsultasVivas &consultas,
                               FuentesInicio fuentes, QObject *parent)
    : QObject(parent), m_bd(bd), m_consultas(consultas), m_fuentes(std::move(fuentes))
{
    // With no clock injected, the service reads the system clock.
    if (!m_fuentes.ahoraMs)
        m_fuentes.ahoraMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // With no business source, the result is "no business"; sqlDelNegocio and conNegocio then
    // receive nullopt.
    if (!m_fuentes.negocio)
        m_fuentes.negocio = [] { return std::optional<QString>(); };
    // Day ranges are read from the covering indexes the local schema makes (esquema_local.cpp).

    // Each figure is worked out whole again after a change of one of the tables it reads.
    const auto definir = [this](const char *nombre, QStringList tablas, Resultado<QJsonObject> (ServicioInicio::*f)()) {
        m_consultas.definirCalculada(
            QLatin1String(nombre),
            [this, f](const QJsonObject &, const datos::LectorVivo &) { return (this->*f)(); }, std::move(tablas));
    };
    // The dashboard follows who is signed in: an administrator's gets no money figure.
    m_consultas.definirCalculada(
        QStringLiteral("panel"),
        [this](const QJsonObject &, const datos::LectorVivo &) -> Resultado<QJsonObject> {
            // Any SQL failure is passed on unchanged, before the role check runs.
            auto r = panel();
            if (!r)
                return r;
            // An unset conFinanzas counts as false, so by default the figures are stripped.
            const bool conFinanzas = m_fuentes.conFinanzas && m_fuentes.conFinanzas();
            return conFinanzas ? r.valor() : panelSinFinanzas(r.valor());
        },
        {"ventas", "venta_items", "pagos", "ventas_pendientes", "pendientes", "productos", "lotes", "perfiles", "usuario"});
    // Each list must name every table its method reads. A table left out would let that figure go
    // stale after writes to it.
    definir("reporte", {"ventas", "venta_items", "pagos", "productos", "lotes", "categorias"}, &ServicioInicio::reporte);
    definir("ventasDiarias", {"ventas"}, &ServicioInicio::ventasDiarias);
    definir("difCaja", {"caja_sesiones"}, &ServicioInicio::diferenciasCaja);
    definir("ventasGanancia", {"ventas", "venta_items"}, &ServicioInicio::ventasGanancia);
    definir("movimientoDia", {"ventas", "venta_items", "pagos"}, &ServicioInicio::movimientoDia);
    definir("rentabilidad", {"ventas", "venta_items", "productos"}, &ServicioInicio::rentabilidad);
    definir("auditoria", {"ventas", "pagos", "caja_sesiones", "devoluciones", "movimientos_stock", "perfiles", "productos"},
            &ServicioInicio::auditoria);

    // This is answered synchronously through the Puente. The file name is fixed; the text is the
    // CSV bytes read as UTF-8.
    puente.registrarSincrono(QStringLiteral("csvReporte"),
                             [this](const QJsonObject &, const Llamada &) -> Resultado<QJsonValue> {
                                 const auto csv = csvReporte();
                                 if (!csv)
                                     return Fallo{QStringLiteral("No se pudo armar el reporte: %1").arg(csv.error())};
                                 return QJsonValue(QJsonObject{{"nombre", "reporte-30-dias.csv"},
                                                               {"texto", QString::fromUtf8(csv.valor())}});
                             });

    // The timer is single-shot and re-armed after each firing, so each wait is measured from the
    // clock at that moment. A fixed 24-hour period would drift on clock-change days.
    m_medianoche.setSingleShot(true);
    // Invalidation reaches the queries whose table lists name ventas. difCaja's list does not, and
    // it uses no day window.
    connect(&m_medianoche, &QTimer::timeout, this, [this] {
        // A new day: every figure of "today" and every window moves on.
        m_consultas.invalidar({"ventas"});
        armarMedianoche();
    });
    // The first arming is for the midnight that follows construction.
    armarMedianoche();
}

// The wait is clamped to between 1 second and 26 hours, which also keeps it inside int. Example:
// at 23:59:30 the next midnight is 30,000 ms away, plus 1,000 gives a wait of 31,000 ms. A clock
// that has jumped past midnight still yields at least 1 second, never zero or a negative wait.
void ServicioInicio::armarMedianoche()
{
    const qint64 ahora = m_fuentes.ahoraMs();
    const qint64 proxima = datos::medianocheLocal(hoy().addDays(1), m_fuentes.zona);
    // A second past midnight, so the clock read then is surely in the new day.
    m_medianoche.start(int(std::clamp<qint64>(proxima - ahora + 1000, 1000, 26LL * 3600 * 1000)));
}

// The shop's calendar date, read from the injected clock in the configured zone.
QDate ServicioInicio::hoy() const
{
    return datos::fechaEnZona(m_fuentes.ahoraMs(), m_fuentes.zona);
}

// Local midnight today, as an ISO UTC string, so it compares as text against the stored created_at
// values.
QString ServicioInicio::inicioHoy() const
{
    return datos::isoUtc(datos::medianocheLocal(hoy(), m_fuentes.zona));
}

// Count and sum of completed sales per day: day i is [limites[i], limites[i + 1]), the last
// has no end (a sale stamped later than now counts as today's).
Resultado<QList<TotalDia>> ServicioInicio::totalesPorDia(const QStringList &limites)
{
    // Builds one VALUES row per boundary. With boundaries l0, l1 and l2 it becomes
    // "(0,?,?),(1,?,?),(2,?,?)" with parameters l0,l1, l1,l2, l2,"9999". The last bucket therefore
    // runs to the sentinel. At least one boundary is needed, because an empty VALUES list is not
    // valid SQL.
    QString valores;
    QJsonArray params;
    for (int i = 0; i < limites.size(); ++i) {
        valores += (i ? QStringLiteral(",(%1,?,?)") : QStringLiteral("(%1,?,?)")).arg(i);
        params << limites[i] << (i + 1 < limites.size() ? limites[i + 1] : kSinFin);
    }
    // The LEFT JOIN keeps a row for every bucket. count(v.total) gives 0 for an empty bucket and
    // COALESCE turns its NULL sum into 0, so days with no sales still appear.
    const auto filas = m_bd.filas(
        QStringLiteral("WITH b(i, desde, hasta) AS (VALUES %1) SELECT b.i AS i, count(v.total) AS n, "
                       "COALESCE(sum(CAST(v.total AS REAL)), 0) AS total FROM b LEFT JOIN ventas v ON "
                       "v.estado = 'completada' AND v.created_at >= b.desde AND v.created_at < b.hasta "
                       "GROUP BY b.i ORDER BY b.i")
            .arg(valores),
        params);
    if (!filas)
        return Fallo{filas.error()};
    // The list starts sized to the number of boundaries with default values. Rows are placed by
    // index, so the order of the result does not matter, and an index outside the range is
    // dropped.
    QList<TotalDia> r(limites.size());
    for (const QJsonObject &f : filas.valor()) {
        const int i = f.value("i").toInt();
        if (i >= 0 && i < r.size())
            r[i] = {numeroO0(f.value("total")), f.value("n").toInt()};
    }
    return r;
}

Resultado<QList<ProductoStock>> ServicioInicio::productosConStock()
{
    // Read straight from the statement: a row per product of the whole catalogue, which as JSON
    // rows would hold tens of megabytes at once for a moment.
    QList<ProductoStock> r;
    // Each row is appended from the statement's own cells. Stock is the sum of all lots, or 0 when
    // there are none; only products with activo = 1 are included.
    const auto leido = m_bd.recorrerSoloLectura(
            QStringLiteral("SELECT p.id, p.nombre, p.categoria_id, p.stock_minimo, COALESCE(sum(CAST(l.cantidad AS "
                           "REAL)), 0) FROM productos p LEFT JOIN lotes l ON l.producto_id = p.id WHERE p.activo = 1 "
                           "GROUP BY p.id"),
            datos::parametros(), [&r](sqlite3_stmt *s) {
                r.append({datos::textoCelda(s, 0), datos::textoCelda(s, 1), datos::textoCelda(s, 2),
                          datos::numeroCelda(s, 3), datos::numeroCelda(s, 4)});
            });
    if (!leido)
        return Fallo{leido.error()};
    return r;
}

// Turns grouped rows into key, units and amount.
static QList<VendidoProducto> leerVendidos(const Filas &filas)
{
    QList<VendidoProducto> r;
    r.reserve(filas.size());
    for (const QJsonObject &f : filas)
        r.append({f.value("producto_id").toString(), numeroO0(f.value("u")), numeroO0(f.value("v"))});
    return r;
}

// Fills EntradaPanel: the last seven days with their totals, today's cash, the queued sales,
// all-time sales per key, stock per product, the five newest sales and the refused counts. Any
// query that fails returns its error without a partial panel.
Resultado<QJsonObject> ServicioInicio::panel()
{
    const QDate hoy = this->hoy();
    EntradaPanel e;
    // k runs from 6 down to 0, so the days go from hoy-6 to hoy, oldest first.
    for (int k = 6; k >= 0; --k)
        e.dias << hoy.addDays(-k);
    e.limites = limitesDias(e.dias.first(), 6, m_fuentes.zona);
    // Counting from six days back, the last boundary is the start of today, which is also where
    // today's open-ended bucket begins.
    const QString inicioHoy = e.limites.last();

    auto dias = totalesPorDia(e.limites);
    if (!dias)
        return Fallo{dias.error()};
    e.bajadasPorDia = dias.valor();

    // Cash is summed from the payment rows, not from sale totals. A 1,500 sale paid 1,000 by card
    // and 500 in cash adds only 500.
    const auto efectivo = m_bd.fila(
        QStringLiteral("SELECT COALESCE(sum(CAST(p.monto AS REAL)), 0) AS m FROM ventas v JOIN pagos p ON "
                       "p.venta_id = v.id WHERE v.estado = 'completada' AND v.created_at >= ? AND p.metodo = 'efectivo'"),
        {inicioHoy});
    if (!efectivo)
        return Fallo{efectivo.error()};
    // If no row comes back, the cash figure is 0.
    e.efectivoBajado = efectivo.valor() ? numeroO0(efectivo.valor()->value("m")) : 0;

    // The queued sales still to count (regla_cola.h: not the refused ones, listed below).
    const auto cola = m_bd.filas(QStringLiteral("SELECT payload, total, creada_at FROM ventas_pendientes q WHERE ") +
                                     datos::sqlEnCola(datos::kCopiaVenta) + QStringLiteral(" AND ") +
                                     datos::sqlDelNegocio(QStringLiteral("q")),
                                 datos::conNegocio({datos::desdeEsperaCopia(m_fuentes.ahoraMs())}, m_fuentes.negocio()));
    // The queued rows go into EntradaPanel.cola, parsed by leerVentaCola from their payload, total
    // and creation time.
    if (!cola)
        return Fallo{cola.error()};
    for (const QJsonObject &f : cola.valor())
        e.cola.append(leerVentaCola(f.value("payload").toString(), f.value("total"), f.value("creada_at").toString()));

    // Covers every completed sale, with no window. It groups by kSqlClaveVendido, the same key
    // reporte and rentabilidad use, so all three agree on what counts as one product.
    const auto vendidos = m_bd.filas(QStringLiteral(
        "SELECT %1 AS producto_id, sum(i.cantidad) AS u, sum(CAST(i.subtotal AS REAL)) AS v FROM "
        "venta_items i JOIN ventas v ON v.id = i.venta_id WHERE v.estado = 'completada' GROUP BY 1").arg(QLatin1String(kSqlClaveVendido)));
    if (!vendidos)
        return Fallo{vendidos.error()};
    e.vendidos = leerVendidos(vendidos.valor());

    auto productos = productosConStock();
    if (!productos)
        return Fallo{productos.error()};
    e.productos = productos.valor();

    // Only completed sales are included, newest first.
    const auto recientes = m_bd.filas(QStringLiteral("SELECT total, created_at FROM ventas WHERE estado = 'completada' "
                                                     "ORDER BY created_at DESC LIMIT 5"));
    if (!recientes)
        return Fallo{recientes.error()};
    for (const QJsonObject &f : recientes.valor())
        e.recientes.append({numeroO0(f.value("total")), f.value("created_at").toString()});

    // The same values bind the placeholders of both halves of the UNION ALL, in the order the
    // fragments appear.
    const QJsonArray n = datos::conNegocio({}, m_fuentes.negocio());
    const auto rechazados = m_bd.filas(
        QStringLiteral("SELECT 'venta' AS tipo, count(*) AS n FROM ventas_pendientes q WHERE %1 AND %2 UNION ALL SELECT "
                       "q.tipo, count(*) AS n FROM pendientes q WHERE %1 AND %2 GROUP BY q.tipo")
            .arg(datos::sqlRechazada(), datos::sqlDelNegocio(QStringLiteral("q"))),
        {n[0], n[1], n[0], n[1]});
    if (!rechazados)
        return Fallo{rechazados.error()};
    // The sales half is a count(*) with no GROUP BY, so it always returns a row, even with 0. Zero
    // counts are dropped here.
    for (const QJsonObject &f : rechazados.valor())
        if (const int cuantos = int(f.value("n").toInteger()); cuantos > 0)
            e.rechazados.append({f.value("tipo").toString(), cuantos});

    return calcularPanel(e);
}

// The report covers 30 whole days, from hoy-30 to hoy-1, plus the open bucket for today. The lines
// and payments are read from the start of that window onwards, today included.
Resultado<QJsonObject> ServicioInicio::reporte()
{
    const QDate hoy = this->hoy();
    EntradaReporte e;
    const QDate primero = hoy.addDays(-30);
    for (int i = 0; i < 30; ++i)
        e.dias << primero.addDays(i);
    const QStringList limites = limitesDias(primero, 30, m_fuentes.zona);
    const QString desde = limites.first();

    auto dias = totalesPorDia(limites);
    if (!dias)
        return Fallo{dias.error()};
    e.porDia = dias.valor();

    // The window's lines and payments are summed here as the rows go by, into maps keyed by
    // the id's bytes: the same groups, in the same order, as GROUP BY gives, without sorting
    // 150,000 rows first (that sort was most of the time the screen took to open).
    Grupos porProducto;
    // Per product: units into a, amount into b, and amount minus cost times quantity into c.
    // sqlite3_column_double returns 0.0 for NULL, so a line with no cost counts its whole subtotal
    // as profit. Example: 2 units, subtotal 2,000, cost 600 adds 2,000 − 1,200 = 800.
    auto lineas = m_bd.recorrerSoloLectura(
        QStringLiteral("SELECT %1, i.cantidad, i.subtotal, i.costo_unit FROM ventas v JOIN venta_items i "
                       "ON i.venta_id = v.id WHERE v.estado = 'completada' AND v.created_at >= ?").arg(QLatin1String(kSqlClaveVendido)),
        {desde}, nullptr, [&](sqlite3_stmt *st) {
            Suma &g = porProducto.de(st, 0);
            const double cantidad = sqlite3_column_double(st, 1);
            const double subtotal = sqlite3_column_double(st, 2);
            g.a += cantidad;
            g.b += subtotal;
            g.c += subtotal - sqlite3_column_double(st, 3) * cantidad;
        });
    if (!lineas)
        return Fallo{lineas.error()};
    // Units and amount go to each product's entry. Profit is added into a single total over every
    // group.
    porProducto.ordenados([&](const QString &producto, const Suma &g) {
        e.vendidos.append({producto, g.a, g.b});
        e.utilidad += g.c;
    });

    Grupos porMetodo;
    // Payments are summed by method, with a NULL method kept as its own group.
    auto pagos = m_bd.recorrerSoloLectura(
        QStringLiteral("SELECT p.metodo, p.monto FROM ventas v JOIN pagos p ON p.venta_id = v.id WHERE v.estado = "
                       "'completada' AND v.created_at >= ?"),
        {desde}, nullptr, [&](sqlite3_stmt *st) { porMetodo.de(st, 0).a += sqlite3_column_double(st, 1); });
    if (!pagos)
        return Fallo{pagos.error()};
    porMetodo.ordenados([&](const QString &metodo, const Suma &g) { e.pagos.append({metodo, g.a}); });

    auto productos = productosConStock();
    if (!productos)
        return Fallo{productos.error()};
    e.productos = productos.valor();

    // Maps category id to name, for calcularReporte to use.
    const auto categorias = m_bd.filas(QStringLiteral("SELECT id, nombre FROM categorias"));
    if (!categorias)
        return Fallo{categorias.error()};
    for (const QJsonObject &f : categorias.valor())
        e.categorias.insert(f.value("id").toString(), f.value("nombre").toString());

    // The 12 lots that expire soonest and still have stock, ordered by the stored date text.
    const auto vencen = m_bd.filas(QStringLiteral(
        "SELECT p.nombre AS nombre, l.fecha_vencimiento AS fecha, l.cantidad AS cantidad FROM lotes l JOIN productos p "
        "ON p.id = l.producto_id WHERE l.fecha_vencimiento IS NOT NULL AND CAST(l.cantidad AS REAL) > 0 "
        "ORDER BY l.fecha_vencimiento LIMIT 12"));
    if (!vencen)
        return Fallo{vencen.error()};
    for (const QJsonObject &f : vencen.valor())
        e.vencen.append({f.value("nombre").toString(), f.value("fecha").toString(), numeroO0(f.value("cantidad"))});

    return calcularReporte(e);
}

// Reads only the day totals, not the rest of the report. The 30 dates start at the same day
// reporte starts from.
Resultado<QByteArray> ServicioInicio::csvReporte()
{
    const QDate primero = hoy().addDays(-30);
    QList<QDate> dias;
    for (int i = 0; i < 30; ++i)
        dias << primero.addDays(i);
    // The 30 whole days only: today, still open, is not in the file.
    auto porDia = totalesPorDia(limitesDias(primero, 30, m_fuentes.zona));
    if (!porDia)
        return Fallo{porDia.error()};
    return csvDias(dias, porDia.valor());
}

// h is the first 13 characters of the stored instant, "YYYY-MM-DDTHH", which is the UTC hour.
// porDiaLocal then folds those hours into the shop's days.
static QList<HoraVentas> leerHoras(const Filas &filas)
{
    QList<HoraVentas> r;
    r.reserve(filas.size());
    for (const QJsonObject &f : filas)
        r.append({f.value("h").toString(), f.value("n").toInt(), numeroO0(f.value("v")), numeroO0(f.value("c"))});
    return r;
}

// The inner query keeps the 3,000 newest completed sales before grouping. A NULL stamp groups
// under the empty key.
Resultado<QJsonObject> ServicioInicio::ventasDiarias()
{
    // The newest 3,000 sales, summed per UTC hour, then folded into the shop's days.
    const auto filas = m_bd.filas(QStringLiteral(
        "SELECT substr(COALESCE(created_at, ''), 1, 13) AS h, count(*) AS n, sum(CAST(total AS REAL)) AS v FROM "
        "(SELECT total, created_at FROM ventas WHERE estado = 'completada' ORDER BY created_at DESC LIMIT 3000) "
        "GROUP BY h"));
    if (!filas)
        return Fallo{filas.error()};
    return backoffice::ventasDiarias(porDiaLocal(leerHoras(filas.valor()), m_fuentes.zona));
}

// The 100 most recently closed sessions, newest first.
Resultado<QJsonObject> ServicioInicio::diferenciasCaja()
{
    const auto filas = m_bd.filas(QStringLiteral(
        "SELECT id, apertura_at, cierre_at, monto_esperado, monto_contado, diferencia FROM caja_sesiones WHERE "
        "estado = 'cerrada' ORDER BY cierre_at DESC LIMIT 100"));
    if (!filas)
        return Fallo{filas.error()};
    QJsonArray r;
    for (const QJsonObject &f : filas.valor())
        r.append(QJsonObject{{"id", f.value("id")},
                             {"cierre_at", f.value("cierre_at")},
                             {"esperado", numeroO0(f.value("monto_esperado"))},
                             {"contado", numeroO0(f.value("monto_contado"))},
                             {"diferencia", numeroO0(f.value("diferencia"))}});
    return QJsonObject{{"filas", r}};
}

// The join produces one row per line, so n here counts item lines, not sales. Cost is the unit
// cost times the quantity.
Resultado<QJsonObject> ServicioInicio::ventasGanancia()
{
    const auto filas = m_bd.filas(QStringLiteral(
        "SELECT substr(COALESCE(v.created_at, ''), 1, 13) AS h, count(*) AS n, sum(CAST(i.subtotal AS REAL)) AS v, "
        "sum(CAST(i.costo_unit AS REAL) * i.cantidad) AS c FROM venta_items i JOIN ventas v ON v.id = i.venta_id "
        "WHERE v.estado = 'completada' GROUP BY h"));
    if (!filas)
        return Fallo{filas.error()};
    return backoffice::ventasGanancia(porDiaLocal(leerHoras(filas.valor()), m_fuentes.zona));
}

// ?1 is bound once and used by both the subquery and the outer query. The subquery counts sales;
// the join would count lines.
Resultado<QJsonObject> ServicioInicio::movimientoDia()
{
    const QString desde = inicioHoy();
    const auto lineas = m_bd.fila(
        QStringLiteral("SELECT COALESCE(sum(CAST(i.subtotal AS REAL)), 0) AS v, COALESCE(sum(CAST(i.costo_unit AS REAL) "
                       "* i.cantidad), 0) AS c, (SELECT count(*) FROM ventas WHERE estado = 'completada' AND "
                       "created_at >= ?1) AS n FROM ventas v JOIN venta_items i ON i.venta_id = v.id WHERE "
                       "v.estado = 'completada' AND v.created_at >= ?1"),
        {desde});
    if (!lineas)
        return Fallo{lineas.error()};
    const auto pagos = m_bd.filas(
        QStringLiteral("SELECT p.metodo AS metodo, sum(CAST(p.monto AS REAL)) AS m FROM ventas v JOIN pagos p ON "
                       "p.venta_id = v.id WHERE v.estado = 'completada' AND v.created_at >= ? GROUP BY p.metodo "
                       "ORDER BY m DESC"),
        {desde});
    if (!pagos)
        return Fallo{pagos.error()};
    // A missing row becomes an empty object, so the figures come out as 0.
    const QJsonObject l = lineas.valor().value_or(QJsonObject());
    const double ventas = numeroO0(l.value("v")), costo = numeroO0(l.value("c"));
    QJsonArray metodos;
    // Methods are listed by amount, highest first.
    for (const QJsonObject &p : pagos.valor())
        metodos.append(QJsonObject{{"metodo", p.value("metodo")}, {"monto", numeroO0(p.value("m"))}});
    return QJsonObject{{"ventas", ventas},
                       {"costo", costo},
                       {"ganancia", ventas - costo},
                       {"transacciones", l.value("n").toInt()},
                       {"metodos", metodos}};
}

// max(p.nombre) picks the one name in each group. The LEFT JOIN keeps lines whose product is gone,
// with a NULL name that reads as empty.
Resultado<QJsonObject> ServicioInicio::rentabilidad()
{
    const auto filas = m_bd.filas(QStringLiteral(
        "SELECT %1 AS id, max(p.nombre) AS nombre, sum(i.cantidad) AS u, sum(CAST(i.subtotal AS REAL)) AS v, "
        "sum(CAST(i.costo_unit AS REAL) * i.cantidad) AS c FROM venta_items i JOIN ventas v ON v.id = i.venta_id "
        "LEFT JOIN productos p ON p.id = i.producto_id WHERE v.estado = 'completada' GROUP BY 1")
        .arg(QLatin1String(kSqlClaveVendido)));
    if (!filas)
        return Fallo{filas.error()};
    QList<ProductoGanancia> productos;
    for (const QJsonObject &f : filas.valor()) {
        const QString id = f.value("id").toString();
        const QString producto = f.value("nombre").toString();
        // A product that is not held keeps the empty name its row shows as "Producto".
        const QString nombre = producto.isEmpty() && id.startsWith(QLatin1String("libre:"))
                                   ? nombreVendido(id, nullptr) : producto;
        // Each entry holds id, name, units, amount and cost.
        productos.append({id, nombre, numeroO0(f.value("u")), numeroO0(f.value("v")), numeroO0(f.value("c"))});
    }
    return backoffice::rentabilidad(std::move(productos));
}

// Loads today's sessions, sales, payments, returns and stock moves, plus the id-to-name maps for
// profiles and products, and gives them to auditoriaDelDia.
Resultado<QJsonObject> ServicioInicio::auditoria()
{
    const QString desde = inicioHoy();
    EntradaAuditoria e;
    // Runs one query into destino, which is left as it was if the query fails.
    const auto leer = [this](const QString &sql, const QJsonArray &params, Filas &destino) -> Resultado<void> {
        auto r = m_bd.filas(sql, params);
        if (!r)
            return Fallo{r.error()};
        destino = std::move(r.valor());
        return {};
    };
    Filas perfiles, productos;
    // A braced list evaluates all eight reads, left to right, before the loop checks any of them.
    // A failure therefore does not stop the later queries; the first failed result is the one
    // returned.
    for (auto r : {leer("SELECT id, nombre FROM perfiles", {}, perfiles),
                   leer("SELECT id, nombre FROM productos WHERE activo = 1", {}, productos),
                   leer("SELECT cajero_id, apertura_monto, apertura_at FROM caja_sesiones WHERE apertura_at >= ?",
                        {desde}, e.aperturas),
                   leer("SELECT cajero_id, cerrada_por, monto_esperado, monto_contado, diferencia, cierre_at FROM "
                        "caja_sesiones WHERE estado = 'cerrada' AND cierre_at >= ?",
                        {desde}, e.cierres),
                   leer("SELECT id, folio, cajero_id, total, estado, created_at FROM ventas WHERE created_at >= ? AND "
                        "estado IN ('completada', 'anulada')",
                        {desde}, e.ventas),
                   leer("SELECT p.venta_id AS venta_id, p.metodo AS metodo FROM ventas v JOIN pagos p ON p.venta_id = "
                        "v.id WHERE v.created_at >= ? AND v.estado IN ('completada', 'anulada') ORDER BY p.rowid",
                        {desde}, e.pagos),
                   leer("SELECT cajero_id, total, motivo, created_at FROM devoluciones WHERE created_at >= ?", {desde},
                        e.devoluciones),
                   leer("SELECT producto_id, tipo, cantidad, motivo, usuario_id, created_at FROM movimientos_stock "
                        "WHERE created_at >= ? AND tipo <> 'venta'",
                        {desde}, e.movimientos)})
        if (!r)
            return Fallo{r.error()};
    // Maps profile id to name. A repeated id keeps the last row.
    for (const QJsonObject &p : perfiles)
        e.perfiles.insert(p.value("id").toString(), p.value("nombre").toString());
    for (const QJsonObject &p : productos)
        e.productos.insert(p.value("id").toString(), p.value("nombre").toString());
    return auditoriaDelDia(e);
}

// Returns nullptr when the database or the live-query service is missing. Otherwise the QObject
// parent owns the new service.
ServicioInicio *crearServicioInicio(Puente &puente, ServiciosDatos &datos, QObject *parent)
{
    if (!datos.bd() || !datos.consultas())
        return nullptr; // the database did not open: the data layer's commands say so
    FuentesInicio f;
    // A null Identidad gives "no business", the same as an unset negocio.
    datos::Identidad *identidad = datos.identidad();
    f.negocio = [identidad]() -> std::optional<QString> {
        return identidad ? identidad->leerNegocioActivo() : std::nullopt;
    };
    // The owner is the user whose own profile row says so; no row, no money figures.
    f.conFinanzas = [&datos] {
        const QString uid = datos.nube() ? datos.nube()->usuarioDelEquipo() : QString();
        if (uid.isEmpty() || !datos.bd())
            return false;
        const auto perfil = datos.bd()->fila(QStringLiteral("SELECT rol FROM perfiles WHERE id = ?"), {uid});
        // True only when the query succeeds, returns a row, and esDueno accepts its rol.
        return perfil && perfil.valor() && esDueno(perfil.valor()->value("rol").toString());
    };
    return new ServicioInicio(puente, *datos.bd(), *datos.consultas(), std::move(f), parent);
}

} // namespace murendal::backoffice
