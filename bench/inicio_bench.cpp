// The back office over 30 days of a busy shop (30,000 sales, 150,000 lines, 36,000
// payments, 2,000 products), measured as the owner waits for it, each beside a reference
// in the same run that reads the same rows with raw SQLite and folds them in plain C++
// (no JSON rows, no views):
//   - the dashboard opening with all its figures (target ≤ 100 ms);
//   - the reports screen opening with all its figures (target ≤ 100 ms);
//   - the audit of the day (target ≤ 50 ms);
//   - the 30-day CSV (target ≤ 20 ms).
#include "backoffice/servicios_inicio.h"
#include "data/bd_local.h"
#include "data/consultas_vivas.h"
#include "data/tiempo.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::backoffice;

// 30,000 sales × 5 lines give the 150,000 lines; one payment each plus a transfer on every fifth
// sale give 36,000 payments.
static constexpr int kVentas = 30000;
static constexpr int kLineasPorVenta = 5;
static constexpr int kProductos = 2000;

// One shop, built once and shared by every benchmark through tienda(). bd is the program's
// connection, crudo a second read-only connection for the references, and ahora the fixed moment
// both sides treat as now.
struct Tienda {
    QTemporaryDir dir;
    std::unique_ptr<BdLocal> bd;
    std::unique_ptr<Puente> puente;
    std::unique_ptr<ConsultasVivas> consultas;
    std::unique_ptr<ServicioInicio> servicio;
    sqlite3 *crudo = nullptr;
    qint64 ahora = 0;
    QTimeZone zona{"America/Santiago"};

    Tienda()
    {
        bd = std::move(BdLocal::abrir(dir.filePath("murendal-local-v2.db")).valor());
        // A fixed moment in the shop's zone, so the windows and today's figures do not depend on
        // when the run happens; the service reads the same value through f.ahoraMs.
        ahora = QDateTime(QDate(2026, 9, 20), QTime(18, 0), zona).toMSecsSinceEpoch();
        const qint64 desde = inicioVentana30Dias(ahora, zona);
        Filas productos, lotes, ventas, lineas, pagos, movimientos, sesiones;
        // Each product gets two lots: one with i % 13 units expiring within 400 days of the first
        // expiry date, one with 2.5 units and a far expiry, so stock sums mix whole and fractional
        // amounts.
        for (int i = 0; i < kProductos; ++i) {
            const QString id = QString("p%1").arg(i);
            productos << QJsonObject{{"id", id}, {"nombre", QString("Producto %1").arg(i)}, {"categoria_id", QString("c%1").arg(i % 20)},
                                     {"stock_minimo", i % 5}, {"activo", 1}};
            lotes << QJsonObject{{"id", "l" + id}, {"producto_id", id}, {"cantidad", QString::number(i % 13)},
                                 {"fecha_vencimiento", QDate(2026, 10, 1).addDays(i % 400).toString(Qt::ISODate)}};
            lotes << QJsonObject{{"id", "m" + id}, {"producto_id", id}, {"cantidad", "2.5"}, {"fecha_vencimiento", "2099-12-31"}};
        }
        // Sales are spread evenly from the window's start up to now, so the last ones fall on
        // today and feed the audit and the panel's day figures.
        const qint64 paso = (ahora - desde) / kVentas;
        for (int v = 0; v < kVentas; ++v) {
            const QString id = QString("v%1").arg(v);
            const QString ts = isoUtc(desde + v * paso);
            // Every 97th sale, starting at 0, is cancelled (310 of them), and totals cycle through
            // 5000 + v % 900.
            ventas << QJsonObject{{"id", id}, {"folio", v + 1}, {"cajero_id", "u1"}, {"total", QString::number(5000 + v % 900)},
                                  {"estado", v % 97 ? "completada" : "anulada"}, {"created_at", ts},
                                  {"cliente_venta_id", QString("cv%1").arg(v)}};
            // Products are picked as (v·7 + l·13) % 2000: sale 1 sells p7, p20, p33, p46 and p59,
            // with quantities 1, 2, 1, 2, 1.
            for (int l = 0; l < kLineasPorVenta; ++l)
                lineas << QJsonObject{{"id", QString("%1-%2").arg(id).arg(l)}, {"venta_id", id},
                                      {"producto_id", QString("p%1").arg((v * 7 + l * 13) % kProductos)},
                                      {"cantidad", 1 + l % 2}, {"subtotal", "1000"}, {"costo_unit", "600"}};
            // Sales with v % 3 == 0 pay by card, the rest in cash; every fifth also carries a 100
            // transfer, a second payment row.
            pagos << QJsonObject{{"id", "a" + id}, {"venta_id", id}, {"metodo", v % 3 ? "efectivo" : "tarjeta"},
                                 {"monto", QString::number(5000 + v % 900)}};
            if (v % 5 == 0)
                pagos << QJsonObject{{"id", "b" + id}, {"venta_id", id}, {"metodo", "transferencia"}, {"monto", "100"}};
            // Every tenth sale leaves a stock movement on p1 (3,000 in all); those at v % 20 == 0
            // are of type "venta", which the audit reference leaves out.
            if (v % 10 == 0)
                movimientos << QJsonObject{{"id", "s" + id}, {"producto_id", "p1"}, {"tipo", v % 20 ? "ajuste" : "venta"},
                                           {"cantidad", "-1"}, {"usuario_id", "u1"}, {"created_at", ts}};
        }
        // Sixty closed sessions, each opening 12 hours after the previous one and closing 10 hours
        // after it opens.
        for (int s = 0; s < 60; ++s)
            sesiones << QJsonObject{{"id", QString("s%1").arg(s)}, {"cajero_id", "u1"}, {"estado", "cerrada"},
                                    {"apertura_at", isoUtc(desde + s * 43200000LL)}, {"apertura_monto", "20000"},
                                    {"cierre_at", isoUtc(desde + s * 43200000LL + 36000000LL)}, {"monto_esperado", "90000"},
                                    {"monto_contado", "90000"}, {"diferencia", "0"}};
        // The columns are the first row's keys, so every row of a table is built above with the
        // same keys; a failed fill stops the process.
        const auto poner = [&](const char *tabla, const Filas &filas) {
            const QJsonObject &f = filas.first();
            if (!bd->reemplazarTabla(tabla, f.keys(), filas))
                qFatal("no se pudo poblar %s", tabla);
        };
        const auto ejecutar = [&](const char *sql, const QJsonArray &params = {}) {
            if (const auto r = bd->ejecutar(QString::fromUtf8(sql), params); !r)
                qFatal("no se pudo escribir: %s", qPrintable(r.error()));
        };
        poner("productos", productos);
        poner("lotes", lotes);
        poner("ventas", ventas);
        poner("venta_items", lineas);
        poner("pagos", pagos);
        poner("movimientos_stock", movimientos);
        poner("caja_sesiones", sesiones);
        ejecutar("INSERT INTO perfiles (id, nombre) VALUES ('u1', 'Ana')");
        // Twenty queue rows still to upload, one a minute back from now; no sale's
        // cliente_venta_id matches their ids, so the queue query counts all of them.
        for (int q = 0; q < 20; ++q)
            ejecutar("INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida) VALUES (?, ?, '3000', ?, 0)",
                     {QString("q%1").arg(q),
                      R"({"p_pagos":[{"metodo":"efectivo","monto":3000}],"p_items":[{"producto_id":"p1","cantidad":1,"precio":3000}]})",
                      isoUtc(ahora - q * 60000)});
        // Built only after the data is written, so the live queries and the service start over the
        // full tables.
        puente = std::make_unique<Puente>();
        FuentesInicio f;
        f.ahoraMs = [this] { return ahora; };
        f.zona = zona;
        consultas = std::make_unique<ConsultasVivas>(*bd);
        servicio = std::make_unique<ServicioInicio>(*puente, *bd, *consultas, f);
        // After the service, so the reference reads through the same indexes.
        sqlite3_open_v2(dir.filePath("murendal-local-v2.db").toUtf8().constData(), &crudo, SQLITE_OPEN_READONLY, nullptr);
    }
    // Closes the reference connection; bd closes through its own owner.
    ~Tienda() { sqlite3_close(crudo); }

    // Local midnight of today in the zone, as the same UTC text the rows' created_at uses, so
    // range comparisons on the text line up.
    QString hoy() const { return isoUtc(medianocheLocal(fechaEnZona(ahora, zona), zona)); }
    QString desde() const { return isoUtc(inicioVentana30Dias(ahora, zona)); }

    // The reference: a statement run on raw SQLite, every column of every row read as a number.
    double correr(const char *sql, const QStringList &params = {})
    {
        // Binds every parameter as text, steps to the end and adds every column of every row as a
        // double, so each value is really read and the sum gives DoNotOptimize something to keep.
        sqlite3_stmt *st = nullptr;
        sqlite3_prepare_v2(crudo, sql, -1, &st, nullptr);
        // Holds the UTF-8 copies until finalize, since SQLITE_STATIC tells SQLite not to copy
        // them.
        QList<QByteArray> guardados;
        for (int i = 0; i < params.size(); ++i) {
            guardados << params[i].toUtf8();
            sqlite3_bind_text(st, i + 1, guardados.last().constData(), -1, SQLITE_STATIC);
        }
        double suma = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(st); ++c)
                suma += sqlite3_column_double(st, c);
        sqlite3_finalize(st);
        return suma;
    }
};

// A function-local static, so the shop is built on the first benchmark's call, before its timed
// loop, and then reused.
static Tienda &tienda()
{
    static Tienda t;
    return t;
}

static void BM_Panel(benchmark::State &state)
{
    Tienda &t = tienda();
    for (auto _ : state) {
        // Serializes the answer, so the timed cost includes the JSON text the page would receive.
        const auto r = t.servicio->panel();
        benchmark::DoNotOptimize(QJsonDocument(r.valor()).toJson(QJsonDocument::Compact));
    }
}

// The same reads on raw SQLite: the day sums by range, today's cash, the queue, the best
// sellers over every held line, the stock per product and the newest sales.
static void BM_PanelReferencia(benchmark::State &state)
{
    Tienda &t = tienda();
    const QString hoy = t.hoy();
    for (auto _ : state) {
        double s = 0;
        // Seven day windows ending with today: k = 6 starts six days before today's midnight, k =
        // 0 runs from today's midnight to the next.
        for (int k = 6; k >= 0; --k)
            s += t.correr("SELECT count(*), sum(CAST(total AS REAL)) FROM ventas WHERE estado = 'completada' AND "
                          "created_at >= ? AND created_at < ?",
                          {isoUtc(QDateTime::fromString(hoy, Qt::ISODateWithMs).toMSecsSinceEpoch() - k * 86400000LL),
                           isoUtc(QDateTime::fromString(hoy, Qt::ISODateWithMs).toMSecsSinceEpoch() - (k - 1) * 86400000LL)});
        s += t.correr("SELECT sum(CAST(p.monto AS REAL)) FROM ventas v JOIN pagos p ON p.venta_id = v.id WHERE "
                      "v.estado = 'completada' AND v.created_at >= ? AND p.metodo = 'efectivo'",
                      {hoy});
        // Pending uploads that still have no server copy, as the panel's queue figure counts them.
        s += t.correr("SELECT length(payload), total FROM ventas_pendientes WHERE subida = 0 AND id NOT IN (SELECT "
                      "cliente_venta_id FROM ventas WHERE cliente_venta_id IS NOT NULL)");
        s += t.correr("SELECT i.producto_id, sum(i.cantidad), sum(CAST(i.subtotal AS REAL)) FROM venta_items i JOIN "
                      "ventas v ON v.id = i.venta_id WHERE v.estado = 'completada' GROUP BY i.producto_id");
        s += t.correr("SELECT p.stock_minimo, COALESCE(sum(CAST(l.cantidad AS REAL)), 0) FROM productos p LEFT JOIN "
                      "lotes l ON l.producto_id = p.id WHERE p.activo = 1 GROUP BY p.id");
        s += t.correr("SELECT total FROM ventas WHERE estado = 'completada' ORDER BY created_at DESC LIMIT 5");
        benchmark::DoNotOptimize(s);
    }
}

static void BM_Reporte(benchmark::State &state)
{
    Tienda &t = tienda();
    for (auto _ : state) {
        const auto r = t.servicio->reporte();
        benchmark::DoNotOptimize(QJsonDocument(r.valor()).toJson(QJsonDocument::Compact));
    }
}

// Thirty-day totals, per-product units, sales and margin (subtotal minus cost × quantity: a line
// of 2 gives 1000 − 1200 = −200), payments per method, stock per product and the twelve
// soonest-expiring lots with stock.
static void BM_ReporteReferencia(benchmark::State &state)
{
    Tienda &t = tienda();
    const QString desde = t.desde();
    for (auto _ : state) {
        double s = t.correr("SELECT count(*), sum(CAST(total AS REAL)) FROM ventas WHERE estado = 'completada' AND "
                            "created_at >= ?",
                            {desde});
        s += t.correr("SELECT i.producto_id, sum(i.cantidad), sum(CAST(i.subtotal AS REAL)), sum(CAST(i.subtotal AS "
                      "REAL) - CAST(i.costo_unit AS REAL) * i.cantidad) FROM ventas v JOIN venta_items i ON i.venta_id "
                      "= v.id WHERE v.estado = 'completada' AND v.created_at >= ? GROUP BY i.producto_id",
                      {desde});
        s += t.correr("SELECT sum(CAST(p.monto AS REAL)) FROM ventas v JOIN pagos p ON p.venta_id = v.id WHERE "
                      "v.estado = 'completada' AND v.created_at >= ? GROUP BY p.metodo",
                      {desde});
        s += t.correr("SELECT p.stock_minimo, COALESCE(sum(CAST(l.cantidad AS REAL)), 0) FROM productos p LEFT JOIN "
                      "lotes l ON l.producto_id = p.id WHERE p.activo = 1 GROUP BY p.id");
        s += t.correr("SELECT l.cantidad FROM lotes l JOIN productos p ON p.id = l.producto_id WHERE "
                      "l.fecha_vencimiento IS NOT NULL AND CAST(l.cantidad AS REAL) > 0 ORDER BY l.fecha_vencimiento LIMIT 12");
        benchmark::DoNotOptimize(s);
    }
}

static void BM_Auditoria(benchmark::State &state)
{
    Tienda &t = tienda();
    for (auto _ : state) {
        const auto r = t.servicio->auditoria();
        benchmark::DoNotOptimize(QJsonDocument(r.valor()).toJson(QJsonDocument::Compact));
    }
}

static void BM_AuditoriaReferencia(benchmark::State &state)
{
    Tienda &t = tienda();
    const QString hoy = t.hoy();
    for (auto _ : state) {
        // Profiles, active products, sessions opened and closed today, today's sales including
        // cancelled ones, their payments in insertion order, returns and non-sale stock movements.
        double s = t.correr("SELECT length(id) FROM perfiles");
        s += t.correr("SELECT length(id) FROM productos WHERE activo = 1");
        s += t.correr("SELECT apertura_monto FROM caja_sesiones WHERE apertura_at >= ?", {hoy});
        s += t.correr("SELECT diferencia FROM caja_sesiones WHERE estado = 'cerrada' AND cierre_at >= ?", {hoy});
        s += t.correr("SELECT folio, total FROM ventas WHERE created_at >= ? AND estado IN ('completada', 'anulada')", {hoy});
        s += t.correr("SELECT length(p.metodo) FROM ventas v JOIN pagos p ON p.venta_id = v.id WHERE v.created_at >= ? "
                      "AND v.estado IN ('completada', 'anulada') ORDER BY p.rowid",
                      {hoy});
        // No returns are written above, so this reads an empty table.
        s += t.correr("SELECT total FROM devoluciones WHERE created_at >= ?", {hoy});
        s += t.correr("SELECT cantidad FROM movimientos_stock WHERE created_at >= ? AND tipo <> 'venta'", {hoy});
        benchmark::DoNotOptimize(s);
    }
}

static void BM_Csv(benchmark::State &state)
{
    Tienda &t = tienda();
    for (auto _ : state)
        benchmark::DoNotOptimize(t.servicio->csvReporte().valor());
}

// Thirty separate 24-hour sums from the window's start, joined into a small CSV string in plain
// C++.
static void BM_CsvReferencia(benchmark::State &state)
{
    Tienda &t = tienda();
    const qint64 desde = inicioVentana30Dias(t.ahora, t.zona);
    for (auto _ : state) {
        std::string csv = "Dia,Ventas";
        for (int d = 0; d < 30; ++d) {
            const double s = t.correr("SELECT sum(CAST(total AS REAL)) FROM ventas WHERE estado = 'completada' AND "
                                      "created_at >= ? AND created_at < ?",
                                      {isoUtc(desde + d * 86400000LL), isoUtc(desde + (d + 1) * 86400000LL)});
            csv += "\n" + std::to_string(d + 1) + "," + std::to_string(s);
        }
        benchmark::DoNotOptimize(csv);
    }
}

// Five repetitions each, every service measure registered beside its raw-SQL reference so both run
// under the same conditions.
BENCHMARK(BM_Panel)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_PanelReferencia)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Reporte)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ReporteReferencia)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Auditoria)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_AuditoriaReferencia)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_Csv)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_CsvReferencia)->Unit(benchmark::kMillisecond)->Repetitions(5);

int main(int argc, char **argv)
{
    // Created before any benchmark runs, so the Qt objects the shop builds have an application to
    // live in.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
