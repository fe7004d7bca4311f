// The inventory over 50,000 products and 100,000 lots, measured as the user waits for it,
// each beside a reference in the same run doing the same work on raw SQLite and plain C++
// (no JSON rows, no bridge):
//   - opening: the figures and the first page of 600 rows written as the message the page
//     receives, from the catalogue the core keeps (target ≤ 50 ms);
//   - reading the whole catalogue: products and lots read, stock, cost, margin, state and
//     the four figures derived (the first opening of a run);
//   - a filter keystroke over the kept rows, written as its message (target ≤ 5 ms);
//   - a lots refresh: the lots read again, the page compared with the last one sent;
//   - a sale that took from two lots: their products read again, the page compared.
// The first read and the lots refresh must stay within 1.5× their references; the ratios of
// the medians are printed at the end.
#include "data/bd_local.h"
#include "inventario/catalogo.h"
#include "rules/existencias.h"
#include "rules/numeros.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "exigir.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <unordered_map>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::inventario;

// Builds one seeded database per run through the function-local static in Base, then measures the
// program's catalogue calls against hand-written equivalents that read the same file over a
// second, read-only raw SQLite connection. `leerCrudo` and `paginaCruda` together form the
// reference pipeline: the first gathers per-product rows and the summary figures, the second
// writes them as a JSON page. Each benchmark reads or builds its starting state before its timing
// loop, and pauses timing while it writes to the database, so only the re-read, the page and the
// comparison are timed. `Razones` keeps each benchmark's median so that `main` can print the
// ratios for the paired benchmarks once all have run.
static constexpr int kProductos = 50000;
static constexpr int kLotes = 100000;

// Product names are built from two entries of this list plus a number, so filter keystrokes such
// as "jab" match a known share of rows.
static const char *const kPalabras[] = {"Ácido", "fólico", "Ibuprofeno", "Paracetamol", "Jabón", "Champú", "Galletas",
                                        "Azúcar", "Café", "Leche", "Pañales", "Crema", "Vitamina", "Limón", "Niño",
                                        "Mantequilla", "Atún", "Jamón", "Queso", "Arroz", "Harina", "Aceite"};

struct Base {
    QTemporaryDir dir;
    std::unique_ptr<BdLocal> bd;
    Base()
    {
        // The file lives inside the temporary directory, which is removed when Base is destroyed;
        // since Base lives in a function-local static, the data stays for the whole run.
        bd = std::move(BdLocal::abrir(dir.filePath("murendal-local-v2.db")).valor());
        // The list holds 22 words, so product 100 is named "Vitamina Jabón 100 g": word 100 % 22 =
        // 12, then word (100 / 22) % 22 = 4, then 100 % 997.
        const int n = int(std::size(kPalabras));
        Filas categorias, productos, lotes;
        for (int c = 0; c < 200; ++c)
            categorias << QJsonObject{{"id", QString("c%1").arg(c)}, {"nombre", QString("Categoría %1").arg(c)}};
        for (int i = 0; i < kProductos; ++i)
            productos << QJsonObject{{"id", QString("p%1").arg(i, 6, 10, QChar('0'))},
                                     {"nombre", QString("%1 %2 %3 g").arg(QString::fromUtf8(kPalabras[i % n]),
                                                                          QString::fromUtf8(kPalabras[(i / n) % n]))
                                                    .arg(i % 997)},
                                     {"codigo_barras", QString::number(7800000000000LL + i)},
                                     {"categoria_id", QString("c%1").arg(i % 200)},
                                     {"precio_venta", QString::number(990 + i % 5000)},
                                     {"stock_minimo", i % 7},
                                     {"es_servicio", 0},
                                     {"activo", 1}};
        // Lot i belongs to product i % 50000, so every product has exactly two lots, i and i +
        // 50000. Every eleventh lot has the fractional quantity 2.35, and the creation day 1 + i %
        // 28 decides which of a product's two lots is the newest.
        for (int i = 0; i < kLotes; ++i)
            lotes << QJsonObject{{"id", QString("l%1").arg(i, 6, 10, QChar('0'))},
                                 {"producto_id", QString("p%1").arg(i % kProductos, 6, 10, QChar('0'))},
                                 {"cantidad", i % 11 == 0 ? QString("2.35") : QString::number(i % 9)},
                                 {"costo_unit", QString::number(500 + i % 700)},
                                 {"fecha_vencimiento", "2099-12-31"},
                                 {"created_at", QString("2026-01-%1T00:00:00.000Z").arg(1 + i % 28, 2, 10, QChar('0'))}};
        // All three tables are loaded inside one transaction; the first insert that fails returns
        // its error and ends the lambda, so later tables are not attempted.
        const auto r = bd->transaccion([&]() -> Resultado<void> {
            if (auto x = bd->insertarFilas("categorias", {"id", "nombre"}, categorias, Reemplazar::No); !x)
                return x;
            if (auto x = bd->insertarFilas("productos", bd->columnasLocales("productos"), productos, Reemplazar::No); !x)
                return x;
            return bd->insertarFilas("lotes", bd->columnasLocales("lotes"), lotes, Reemplazar::No);
        });
        // Seeding failure aborts the program, since every benchmark reads this data.
        if (!r)
            qFatal("%s", qPrintable(r.error()));
    }
    // Seeds the database on the first call only; `main` calls this before the benchmarks run, so
    // seeding time never lands inside a measurement.
    static Base &una()
    {
        static Base b;
        return b;
    }
};

// ---- the reference: the same statements and figures on raw SQLite and plain structs.

struct FilaCruda {
    // `nombreMin` is the lower-cased name, computed once per row so that filtering needs no
    // per-keystroke case conversion.
    std::string id, nombre, nombreMin, codigo, categoria;
    double precio = 0, minimo = 0, stock = 0, costo = 0, margen = 0;
    EstadoStock estado = EstadoStock::EnStock;
};

// A NULL column comes back as an empty string rather than a null pointer.
static std::string texto(sqlite3_stmt *s, int c)
{
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(s, c));
    return t ? std::string(t) : std::string();
}

// Fills `valor` with the stock value at cost, `bajo` with the low-stock count and `agotados` with
// the out-of-stock count; returns active products sorted by name.
static std::vector<FilaCruda> leerCrudo(sqlite3 *db, double &valor, int &bajo, int &agotados)
{
    std::unordered_map<std::string, std::pair<double, double>> lotes;
    sqlite3_stmt *s = nullptr;
    // The bare `costo_unit` next to `max(created_at)` takes SQLite's value from the newest lot.
    // For product p000007, lot l000007 (day 8, quantity 7, cost 507) and lot l050007 (day 28,
    // quantity 3, cost 807) give stock 10 and cost 807.
    sqlite3_prepare_v2(db, "SELECT producto_id, sum(CAST(cantidad AS REAL)), costo_unit, max(created_at) FROM lotes "
                           "GROUP BY producto_id", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        lotes[texto(s, 0)] = {sqlite3_column_double(s, 1), sqlite3_column_double(s, 2)};
    sqlite3_finalize(s);
    std::vector<FilaCruda> filas;
    filas.reserve(kProductos);
    // The category name arrives as column 8 through the correlated subquery.
    sqlite3_prepare_v2(db, "SELECT p.id, p.nombre, p.codigo_barras, p.categoria_id, p.precio_venta, p.precio_ref_usd, "
                           "p.stock_minimo, p.es_servicio, (SELECT c.nombre FROM categorias c WHERE c.id = "
                           "p.categoria_id) FROM productos p WHERE p.activo = 1 ORDER BY p.nombre", -1, &s, nullptr);
    valor = 0;
    bajo = agotados = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        FilaCruda f;
        f.id = texto(s, 0);
        f.nombre = texto(s, 1);
        f.nombreMin = QString::fromStdString(f.nombre).toLower().toStdString();
        f.codigo = texto(s, 2);
        f.categoria = texto(s, 8);
        f.precio = sqlite3_column_double(s, 4);
        f.minimo = sqlite3_column_double(s, 6);
        const auto l = lotes.find(f.id);
        // A product without lots keeps stock 0 and cost 0.
        if (l != lotes.end()) {
            f.stock = l->second.first;
            f.costo = l->second.second;
        }
        f.margen = margenSobrePrecio(f.precio, f.costo);
        f.estado = clasificarStock(f.stock, f.minimo);
        valor += f.stock * f.costo;
        bajo += f.estado == EstadoStock::StockBajo;
        agotados += f.estado == EstadoStock::Agotado;
        filas.push_back(std::move(f));
    }
    sqlite3_finalize(s);
    return filas;
}

// `t` must already be lower-case to match `nombreMin`; an empty `t` matches every row.
static std::string paginaCruda(const std::vector<FilaCruda> &filas, const std::string &t, double valor, int bajo,
                               int agotados)
{
    std::string salida = "{\"resumen\":{\"productos\":" + std::to_string(filas.size()) +
                         ",\"valorCosto\":" + std::to_string(valor) + ",\"stockBajo\":" + std::to_string(bajo) +
                         ",\"agotados\":" + std::to_string(agotados) + "},\"filas\":[";
    int hay = 0;
    for (const FilaCruda &f : filas) {
        if (!t.empty() && f.nombreMin.find(t) == std::string::npos && f.codigo.find(t) == std::string::npos &&
            f.categoria.find(t) == std::string::npos)
            continue;
        // `hay` counts every matching row while only the first 600 are written, so the loop still
        // walks the whole catalogue in order to report the total number of matches.
        if (hay++ >= 600)
            continue;
        salida += "{\"id\":\"" + f.id + "\",\"nombre\":\"" + f.nombre + "\",\"codigo_barras\":\"" + f.codigo +
                  "\",\"categoria\":\"" + f.categoria + "\",\"stock\":" + std::to_string(redondear(f.stock)) +
                  ",\"costo\":" + std::to_string(f.costo) + ",\"precio\":" + std::to_string(f.precio) +
                  ",\"margen\":" + std::to_string(f.margen) + ",\"estado\":\"" +
                  textoEstadoStock(f.estado).toStdString() + "\"},";
    }
    salida += "],\"hay\":" + std::to_string(hay) + "}";
    return salida;
}

// Opens a second, read-only connection to the file seeded by Base; the caller closes it.
static sqlite3 *abrirCrudo()
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(Base::una().dir.filePath("murendal-local-v2.db").toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                    nullptr);
    return db;
}

// ---- opening the screen: the core keeps the catalogue, so the page waits for its figures
// and first page only.

static void BM_AbrirInventario(benchmark::State &estado)
{
    // The catalogue is read once, outside the loop, so each iteration times only building the
    // first page and writing it as compact JSON.
    const Catalogo c = Catalogo::leer(*Base::una().bd).valor();
    for (auto _ : estado)
        benchmark::DoNotOptimize(QJsonDocument(c.pagina({}, {})).toJson(QJsonDocument::Compact));
}
BENCHMARK(BM_AbrirInventario)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_AbrirInventarioReferencia(benchmark::State &estado)
{
    sqlite3 *db = abrirCrudo();
    double valor;
    int bajo, agotados;
    const auto filas = leerCrudo(db, valor, bajo, agotados);
    sqlite3_close(db);
    for (auto _ : estado)
        benchmark::DoNotOptimize(paginaCruda(filas, {}, valor, bajo, agotados));
}
BENCHMARK(BM_AbrirInventarioReferencia)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- reading the whole catalogue (the first opening of a run, or after a catalogue download)

static void BM_LeerCatalogo(benchmark::State &estado)
{
    // Every iteration reads the full catalogue; `valorCosto` is kept so that the read cannot be
    // optimised away.
    BdLocal &bd = *Base::una().bd;
    for (auto _ : estado)
        benchmark::DoNotOptimize(Catalogo::leer(bd).valor().resumen().valorCosto);
}
BENCHMARK(BM_LeerCatalogo)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_LeerCatalogoReferencia(benchmark::State &estado)
{
    // One connection is reused across iterations, so connection setup stays out of the timing.
    sqlite3 *db = abrirCrudo();
    for (auto _ : estado) {
        double valor;
        int bajo, agotados;
        benchmark::DoNotOptimize(leerCrudo(db, valor, bajo, agotados).size());
    }
    sqlite3_close(db);
}
BENCHMARK(BM_LeerCatalogoReferencia)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- a filter keystroke: each step of typing "jabón 12" and then a state

static const char *const kTeclas[] = {"j", "ja", "jab", "jabó", "jabón", "jabón ", "jabón 1", "jabón 12"};

// Iterations cycle through the eight prefixes: the ninth iteration starts again at "j".
static void BM_TeclaFiltro(benchmark::State &estado)
{
    const Catalogo c = Catalogo::leer(*Base::una().bd).valor();
    size_t i = 0;
    for (auto _ : estado) {
        const QString t = QString::fromUtf8(kTeclas[i++ % std::size(kTeclas)]);
        benchmark::DoNotOptimize(QJsonDocument(c.pagina(t, "Todos")).toJson(QJsonDocument::Compact));
    }
}
BENCHMARK(BM_TeclaFiltro)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_TeclaFiltroSinResultados(benchmark::State &estado)
{
    // None of the generated names, barcodes or category names contains "zzzz qq", so every row is
    // scanned and no row is written.
    const Catalogo c = Catalogo::leer(*Base::una().bd).valor();
    for (auto _ : estado)
        benchmark::DoNotOptimize(QJsonDocument(c.pagina("zzzz qq", "Todos")).toJson(QJsonDocument::Compact));
}
BENCHMARK(BM_TeclaFiltroSinResultados)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_TeclaFiltroReferencia(benchmark::State &estado)
{
    sqlite3 *db = abrirCrudo();
    double valor;
    int bajo, agotados;
    const auto filas = leerCrudo(db, valor, bajo, agotados);
    sqlite3_close(db);
    size_t i = 0;
    for (auto _ : estado) {
        // The keystroke is lower-cased the same way `nombreMin` is, so matching is the same as in
        // the measured path.
        const std::string t = QString::fromUtf8(kTeclas[i++ % std::size(kTeclas)]).toLower().toStdString();
        benchmark::DoNotOptimize(paginaCruda(filas, t, valor, bajo, agotados));
    }
}
BENCHMARK(BM_TeclaFiltroReferencia)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- a lots refresh (or a sale) that changed one lot: the lots read again, the page
// presented and compared with the one sent; only a changed page (600 rows at most) travels.

static void cambiarLote(BdLocal &bd, int i)
{
    // Sets one lot's quantity to i % 5. Lot l000007 belongs to product p000007, so at i = 0 that
    // product's stock becomes 0 + 3 = 3.
    exigir(bd.ejecutar("UPDATE lotes SET cantidad = ? WHERE id = 'l000007'", {QString::number(i % 5)}), "cambiar un lote");
}

static void BM_RefrescoLotes(benchmark::State &estado)
{
    BdLocal &bd = *Base::una().bd;
    // `c` is not const here, because `releerLotes` updates the kept rows in place.
    Catalogo c = Catalogo::leer(bd).valor();
    QJsonValue enviado = QJsonValue(c.pagina({}, {}));
    int i = 0;
    for (auto _ : estado) {
        // The update is paused out of the timing, leaving only the re-read, the page and the
        // comparison measured.
        estado.PauseTiming();
        cambiarLote(bd, i++);
        estado.ResumeTiming();
        (void)c.releerLotes(bd);
        const QJsonValue nuevo = QJsonValue(c.pagina({}, {}));
        // A new page replaces the last sent one only when it differs, as a page would travel only
        // then.
        if (nuevo != enviado)
            enviado = nuevo;
        benchmark::DoNotOptimize(enviado);
    }
}
BENCHMARK(BM_RefrescoLotes)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_RefrescoLotesReferencia(benchmark::State &estado)
{
    // Writes go through the program's BdLocal, while reads go through the raw read-only connection
    // over the same file.
    BdLocal &bd = *Base::una().bd;
    sqlite3 *db = abrirCrudo();
    double valor;
    int bajo, agotados;
    auto filas = leerCrudo(db, valor, bajo, agotados);
    std::string enviado = paginaCruda(filas, {}, valor, bajo, agotados);
    int i = 0;
    for (auto _ : estado) {
        estado.PauseTiming();
        cambiarLote(bd, i++);
        estado.ResumeTiming();
        std::unordered_map<std::string, std::pair<double, double>> lotes;
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "SELECT producto_id, sum(CAST(cantidad AS REAL)), costo_unit, max(created_at) FROM lotes "
                               "GROUP BY producto_id", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            lotes[texto(s, 0)] = {sqlite3_column_double(s, 1), sqlite3_column_double(s, 2)};
        sqlite3_finalize(s);
        valor = 0;
        bajo = agotados = 0;
        // Names and ordering do not depend on lots, so each kept row is recomputed in place
        // without re-sorting; rows missing from the map are reset to zero stock and zero cost.
        for (FilaCruda &f : filas) {
            const auto l = lotes.find(f.id);
            f.stock = l == lotes.end() ? 0 : l->second.first;
            f.costo = l == lotes.end() ? 0 : l->second.second;
            f.margen = margenSobrePrecio(f.precio, f.costo);
            f.estado = clasificarStock(f.stock, f.minimo);
            valor += f.stock * f.costo;
            bajo += f.estado == EstadoStock::StockBajo;
            agotados += f.estado == EstadoStock::Agotado;
        }
        std::string nuevo = paginaCruda(filas, {}, valor, bajo, agotados);
        if (nuevo != enviado)
            enviado = std::move(nuevo);
        benchmark::DoNotOptimize(enviado);
    }
    sqlite3_close(db);
}
BENCHMARK(BM_RefrescoLotesReferencia)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- a sale: two lots changed, only their products read again.

static void BM_VentaEnInventario(benchmark::State &estado)
{
    BdLocal &bd = *Base::una().bd;
    Catalogo c = Catalogo::leer(bd).valor();
    QJsonValue enviado = QJsonValue(c.pagina({}, {}));
    // Rowids are looked up once, outside the loop, and formatted as a "[a,b]" list for
    // `releerLotesDe`.
    const auto filas = bd.filas("SELECT rowid AS r FROM lotes WHERE id IN ('l000007', 'l012345')").valor();
    const QString rowids = QStringLiteral("[%1,%2]").arg(filas.value(0).value("r").toInteger()).arg(filas.value(1).value("r").toInteger());
    int i = 0;
    for (auto _ : estado) {
        estado.PauseTiming();
        // Both lots receive the same quantity i % 5; they belong to products p000007 and p012345.
        exigir(bd.ejecutar("UPDATE lotes SET cantidad = ? WHERE id IN ('l000007', 'l012345')", {QString::number(i++ % 5)}), "cambiar dos lotes");
        estado.ResumeTiming();
        exigir(c.releerLotesDe(bd, rowids), "releer los lotes");
        const QJsonValue nuevo = QJsonValue(c.pagina({}, {}));
        if (nuevo != enviado)
            enviado = nuevo;
        benchmark::DoNotOptimize(enviado);
    }
}
BENCHMARK(BM_VentaEnInventario)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Prints, after the usual table, each measurement over its reference (medians).
class Razones : public benchmark::ConsoleReporter
{
public:
    // Keyed by the benchmark's function name, without the repetition suffix, so a measurement and
    // its reference can be found by name.
    std::map<std::string, double> medianas;
    // Only error-free median aggregates are kept; the time is in each benchmark's own unit, which
    // is milliseconds for all of them.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medianas[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

int main(int argc, char **argv)
{
    // Builds the Qt application object before Base is created.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Seeds the shared database before any timing starts.
    Base::una();
    Razones razones;
    benchmark::RunSpecifiedBenchmarks(&razones);
    const std::pair<const char *, const char *> pares[] = {
        {"BM_LeerCatalogo", "BM_LeerCatalogoReferencia"},
        {"BM_RefrescoLotes", "BM_RefrescoLotesReferencia"},
        {"BM_AbrirInventario", "BM_AbrirInventarioReferencia"},
        {"BM_TeclaFiltro", "BM_TeclaFiltroReferencia"},
    };
    for (const auto &[nuestro, referencia] : pares) {
        const auto a = razones.medianas.find(nuestro), b = razones.medianas.find(referencia);
        // A pair is skipped when either side did not run (for example, when it was excluded by a
        // filter), and a zero reference would make the ratio meaningless.
        if (a != razones.medianas.end() && b != razones.medianas.end() && b->second > 0)
            std::printf("razón %s / %s = %.2f\n", nuestro, referencia, a->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}
