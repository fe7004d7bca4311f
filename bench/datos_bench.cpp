// Benchmarks of the data layer, each beside its physical reference measured in the same
// run (raw SQLite doing the same rows), and the ratios printed at the end:
//   - a sale saved durably (queue row + lot allocation) vs the same statements in one raw
//     durable transaction (duplicate check, product and lot reads, row, lot updates);
//   - a full download of 50,000 products and their lots, every column, vs the same pages
//     parsed and bulk-inserted on raw SQLite;
//   - a live-query re-run over 50,000 products vs the raw statement.
#include "data/bd_local.h"
#include "data/cliente_nube.h"
#include "data/caja_local.h"
#include "data/cola_ventas.h"
#include "data/consultas_vivas.h"
#include "data/identidad.h"
#include "data/pendientes.h"
#include "data/configuracion.h"
#include "data/sincronizacion.h"
#include "data/tiempo.h"

#include "descarga_banco.h"
#include "venta_cruda.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>

using namespace murendal;
using namespace murendal::datos;
using banco::Base;
using banco::producto;

// One row count serves both the download pages and the live-query table, so each measurement and
// its reference handle the same 50,000 rows.
static constexpr int kFilas = 50000;

// Both download benchmarks take their pages from here, so the library run and the raw run parse
// identical bytes.
static QList<QByteArray> paginasDe(const char *tabla)
{
    return banco::paginasDe(tabla, kFilas, kFilas);
}

// --- A sale saved durably ---

static void BM_VentaGuardada(benchmark::State &state)
{
    // Each benchmark builds its own Base. The raw references open the database file inside its
    // dir, so both sides of a pair work on the same tables.
    Base b;
    // The payload's items point at three products. Each has a single lot of 1,000,000,000 units
    // with a far expiry date.
    for (int i = 0; i < 3; ++i) {
        (void)b.bd->ejecutar("INSERT INTO productos (id, nombre, negocio_id) VALUES (?, ?, 'n1')",
                             {QString("p%1").arg(i), QString("P%1").arg(i)});
        (void)b.bd->ejecutar("INSERT INTO lotes (id, producto_id, cantidad, fecha_vencimiento, created_at) VALUES "
                             "(?, ?, '1000000000', '2099-12-31', '2026')",
                             {QString("l%1").arg(i), QString("p%1").arg(i)});
    }
    // The items total 1×10 + 2×10 + 0.25×10 = 32.5. That equals both the payment and the amount
    // passed to encolarVenta.
    const QJsonObject payload{
        {"p_items", QJsonArray{QJsonObject{{"producto_id", "p0"}, {"cantidad", 1}, {"precio", 10}},
                               QJsonObject{{"producto_id", "p1"}, {"cantidad", 2}, {"precio", 10}},
                               QJsonObject{{"producto_id", "p2"}, {"cantidad", 0.25}, {"precio", 10}}}},
        {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 32.5}}}}};
    // The counter makes the third argument v0, v1, v2, and so on, so no two iterations pass the
    // same string.
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(b.colaVentas->encolarVenta(payload, 32.5, QString("v%1").arg(n++)));
}
// Five repetitions produce the mean aggregate that Razones keeps for the ratio.
BENCHMARK(BM_VentaGuardada)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The rows a sale writes, on raw SQLite over the same tables, in one durable transaction.
static void BM_VentaReferenciaSqlite(benchmark::State &state)
{
    Base b;
    for (int i = 0; i < 3; ++i) {
        (void)b.bd->ejecutar("INSERT INTO productos (id, nombre, negocio_id) VALUES (?, ?, 'n1')",
                             {QString("p%1").arg(i), QString("P%1").arg(i)});
        (void)b.bd->ejecutar("INSERT INTO lotes (id, producto_id, cantidad, fecha_vencimiento, created_at) VALUES "
                             "(?, ?, '1000000000', '2099-12-31', '2026')",
                             {QString("l%1").arg(i), QString("p%1").arg(i)});
    }
    // The raw connection opens the same file the seeding above wrote into, so the reference sees
    // identical products and lots.
    sqlite3 *db = abrirCruda(b.dir.filePath("murendal-local-v2.db"));
    // This is the same JSON as the payload of BM_VentaGuardada, written compactly.
    const QByteArray payload = R"({"p_items":[{"producto_id":"p0","cantidad":1,"precio":10},{"producto_id":"p1","cantidad":2,"precio":10},{"producto_id":"p2","cantidad":0.25,"precio":10}],"p_pagos":[{"metodo":"efectivo","monto":32.5}]})";
    VentaCruda venta(db, "32.5");
    int n = 0;
    for (auto _ : state) {
        // As the sale saves it: its own time, and the stock it leaves.
        const QByteArray creada = isoUtc(QDateTime::currentMSecsSinceEpoch()).toUtf8();
        // The first iteration leaves 999999999, which is 1,000,000,000 minus the one unit of p0.
        // Each later iteration leaves one less.
        const QByteArray quedan = QByteArray::number(999999999 - n);
        // BEGIN IMMEDIATE takes the write lock at the start, so the reference pays for locking and
        // a durable commit as a saved sale does.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        // Row ids r0, r1, and so on differ on every iteration.
        venta.escribir(QByteArray("r") + QByteArray::number(n++), payload, creada, quedan);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(db); // closes once the sale's own statements are finalized
}
BENCHMARK(BM_VentaReferenciaSqlite)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// --- A full download of 50,000 products and their lots ---

static void BM_DescargaProductosYLotes(benchmark::State &state)
{
    Base b;
    // The test transport serves these pages keyed by table name.
    for (const char *tabla : {"productos", "lotes"})
        b.transporte.paginas[tabla] = paginasDe(tabla);
    // A session is needed only for the header; the pages ignore it.
    Configuracion config(*b.almacen, *b.nube);
    // Sincronizacion is wired to every piece of the same Base, as the application would wire it.
    Sincronizacion sync(*b.bd, *b.almacen, *b.nube, *b.identidad, config, *b.colaVentas, *b.pendientes, b.reloj);
    for (auto _ : state) {
        Tarea<Resultado<int>> p = sync.bajarTabla("productos");
        Tarea<Resultado<int>> l = sync.bajarTabla("lotes");
        // The tasks are checked right after the calls, so a download that is not finished by then
        // counts as an error. Razones then drops that run from the ratios.
        if (!p.lista() || !l.lista() || !p.resultado() || !l.resultado())
            state.SkipWithError("la descarga no terminó");
    }
}
// The download pair both report in milliseconds, so the ratio compares like units.
BENCHMARK(BM_DescargaProductosYLotes)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The same pages parsed and their rows bulk-inserted with every column on raw SQLite: one
// statement per table prepared once, one durable transaction per table, as the download's.
static void BM_DescargaReferenciaSqlite(benchmark::State &state)
{
    Base esquema; // the same tables and indexes
    sqlite3 *db = abrirCruda(esquema.dir.filePath("murendal-local-v2.db"));
    // Each table keeps its pages, its columns and its prepared insert together, so the loop below
    // treats both tables alike.
    struct Tabla {
        const char *nombre;
        QList<QByteArray> paginas;
        QStringList columnas;
        sqlite3_stmt *insertar = nullptr;
    };
    // Columns come from columnasLocales, so the raw insert writes the same column set as the
    // library's download.
    Tabla tablas[] = {{"productos", paginasDe("productos"), esquema.bd->columnasLocales("productos")},
                      {"lotes", paginasDe("lotes"), esquema.bd->columnasLocales("lotes")}};
    for (Tabla &t : tablas) {
        // For columns id and nombre this builds INSERT OR REPLACE INTO productos (id, nombre)
        // VALUES (?, ?).
        const QString sql = QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                                .arg(t.nombre, t.columnas.join(", "), QStringList(t.columnas.size(), "?").join(", "));
        // Each statement is prepared once, outside the timed loop.
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &t.insertar, nullptr);
    }
    for (auto _ : state) {
        for (Tabla &t : tablas) {
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            // Emptying the table inside the transaction makes every iteration start from zero rows
            // and keeps the replacement atomic.
            sqlite3_exec(db, QByteArray("DELETE FROM ") + t.nombre, nullptr, nullptr, nullptr);
            for (const QByteArray &pagina : t.paginas) {
                // Each page is a JSON array of row objects.
                const QJsonArray filas = QJsonDocument::fromJson(pagina).array();
                for (const QJsonValue &v : filas) {
                    const QJsonObject f = v.toObject();
                    // The bind index is c + 1 because SQLite parameters are numbered from 1.
                    for (int c = 0; c < t.columnas.size(); ++c) {
                        const QJsonValue x = f.value(t.columnas[c]);
                        // A missing key and an explicit JSON null both bind as NULL.
                        if (x.isNull() || x.isUndefined()) {
                            sqlite3_bind_null(t.insertar, c + 1);
                        } else if (x.isBool() || x.isDouble()) {
                            // Booleans bind as 1 or 0, and numbers go through toInteger as 64-bit
                            // integers.
                            sqlite3_bind_int64(t.insertar, c + 1, x.isBool() ? x.toBool() : x.toInteger());
                        } else {
                            // Strings bind as UTF-8, and arrays are stored as their compact JSON
                            // text.
                            const QByteArray texto = x.isString() ? x.toString().toUtf8()
                                                                  : QJsonDocument(x.toArray()).toJson(QJsonDocument::Compact);
                            // SQLITE_TRANSIENT makes SQLite copy the bytes. That is needed because
                            // texto is destroyed before the step runs.
                            sqlite3_bind_text(t.insertar, c + 1, texto.constData(), int(texto.size()), SQLITE_TRANSIENT);
                        }
                    }
                    sqlite3_step(t.insertar);
                    // Reset lets the same prepared statement take the next row. Every column is
                    // rebound each row, so no stale value carries over.
                    sqlite3_reset(t.insertar);
                }
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
    // Statements are finalized before sqlite3_close, which refuses to close a connection with
    // unfinalized statements.
    for (Tabla &t : tablas)
        sqlite3_finalize(t.insertar);
    sqlite3_close(db);
}
BENCHMARK(BM_DescargaReferenciaSqlite)->Unit(benchmark::kMillisecond)->Repetitions(5);

// --- A live query re-run over 50,000 products ---

static const char kProductosActivos[] =
    "SELECT id, nombre, precio_venta, precio_ref_usd, codigo_barras, es_servicio, foto_url, sabores_requeridos, "
    "precio_mayoreo, precio_ref_usd_mayoreo, opciones_precio, principio_activo, codigo_caja, por_peso FROM productos "
    "WHERE activo = 1 ORDER BY nombre";

// Both query benchmarks fill the table through this function, so they read the same 50,000 rows.
static void llenarProductos(BdLocal &bd)
{
    Filas filas;
    for (int i = 0; i < kFilas; ++i)
        filas.append(producto(i));
    (void)bd.reemplazarTabla("productos", bd.columnasLocales("productos"), filas);
}

static void BM_ConsultaVivaProductos(benchmark::State &state)
{
    Base b;
    llenarProductos(*b.bd);
    ConsultasVivas vivas(*b.bd);
    // The definition ignores its parameters and always returns the same statement with no
    // bindings.
    vivas.definir("productosActivos", [](const QJsonObject &) -> Resultado<SentenciaViva> {
        return SentenciaViva{QString::fromLatin1(kProductosActivos), {}};
    });
    for (auto _ : state) {
        // Each iteration reads the whole result again by name with empty parameters.
        auto r = vivas.leer("productosActivos", {});
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ConsultaVivaProductos)->Unit(benchmark::kMillisecond)->Repetitions(5);

static void BM_ConsultaReferenciaSqlite(benchmark::State &state)
{
    Base b;
    llenarProductos(*b.bd);
    sqlite3 *db = abrirCruda(b.dir.filePath("murendal-local-v2.db"));
    sqlite3_stmt *s;
    // The statement is prepared once, so the loop measures only stepping and reading.
    sqlite3_prepare_v2(db, kProductosActivos, -1, &s, nullptr);
    for (auto _ : state) {
        int n = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(s); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(s, c));
            ++n;
        }
        // Reset rewinds the statement, so the next iteration re-runs the query from the first row.
        sqlite3_reset(s);
        benchmark::DoNotOptimize(n);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
}
BENCHMARK(BM_ConsultaReferenciaSqlite)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Prints, after the usual table, each measurement over its reference.
class Razones : public benchmark::ConsoleReporter
{
public:
    // Keys are function names. Values are mean real times in each benchmark's own unit, and each
    // pair shares its unit.
    std::map<std::string, double> tiempos;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // Only the error-free mean aggregate of each benchmark is kept. Individual repetitions and
        // other statistics are ignored.
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean")
                tiempos[r.run_name.function_name] = r.GetAdjustedRealTime();
        // Delegating afterwards keeps the usual console table unchanged.
        ConsoleReporter::ReportRuns(runs);
    }
};

int main(int argc, char **argv)
{
    // The Qt application object exists for the whole run, before any benchmark builds its Base.
    QCoreApplication app(argc, argv);
    // Initialize removes the benchmark flags from argc and argv.
    benchmark::Initialize(&argc, argv);
    Razones razones;
    // Passing razones as the display reporter is what fills tiempos.
    benchmark::RunSpecifiedBenchmarks(&razones);
    const std::pair<const char *, const char *> pares[] = {
        {"BM_VentaGuardada", "BM_VentaReferenciaSqlite"},
        {"BM_DescargaProductosYLotes", "BM_DescargaReferenciaSqlite"},
        {"BM_ConsultaVivaProductos", "BM_ConsultaReferenciaSqlite"},
    };
    for (const auto &[nuestro, referencia] : pares) {
        const auto a = razones.tiempos.find(nuestro), b = razones.tiempos.find(referencia);
        // A pair prints only when both sides have a mean and the reference is positive. For
        // example, 120 over 100 prints 1.20.
        if (a != razones.tiempos.end() && b != razones.tiempos.end() && b->second > 0)
            std::printf("razón %s / %s = %.2f\n", nuestro, referencia, a->second / b->second);
    }
    // Shutdown runs once every benchmark and ratio is done.
    benchmark::Shutdown();
    return 0;
}
