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

static constexpr int kFilas = 50000;

// Serves precomputed pages of two tables at once, answering synchronously.
class TransportePaginas : public TransporteHttp
{
public:
    QHash<QString, QList<QByteArray>> paginas; // table → pages of 500
    void enviar(const PeticionHttp &p, std::function<void(RespuestaHttp)> alResponder) override
    {
        RespuestaHttp r;
        r.status = 200;
        const QString tabla = p.url.path().section('/', -1);
        const int desde = QUrlQuery(p.url).queryItemValue("offset").toInt();
        const auto &lista = paginas[tabla];
        r.cuerpo = desde / 500 < lista.size() ? lista[desde / 500] : QByteArray("[]");
        alResponder(r);
    }
};

struct Base {
    QTemporaryDir dir;
    Reloj reloj;
    std::unique_ptr<BdLocal> bd;
    std::unique_ptr<AlmacenLocal> almacen;
    TransportePaginas transporte;
    std::unique_ptr<ClienteNube> nube;
    std::unique_ptr<Identidad> identidad;
    QObject contexto; // where the network lock's waiters resume
    std::unique_ptr<Cerrojo> red;
    std::unique_ptr<CajaLocal> cajaLocal;
    std::unique_ptr<ColaVentas> colaVentas;
    std::unique_ptr<Pendientes> pendientes;
    Base()
    {
        bd = std::move(BdLocal::abrir(dir.filePath("murendal-local-v2.db")).valor());
        almacen = std::move(AlmacenLocal::abrir(dir.filePath("almacen.db")).valor());
        (void)almacen->guardar(kClaveNegocioActivo, "n1");
        nube = std::make_unique<ClienteNube>(transporte, *almacen, QUrl("http://127.0.0.1:1"), "k", reloj);
        identidad = std::make_unique<Identidad>(*bd, *almacen, *nube);
        red = std::make_unique<Cerrojo>(&contexto);
        cajaLocal = std::make_unique<CajaLocal>(*bd, *nube, *identidad, reloj);
        colaVentas = std::make_unique<ColaVentas>(*bd, *nube, *identidad, *cajaLocal, *red, reloj);
        pendientes = std::make_unique<Pendientes>(*bd, *nube, *identidad, *cajaLocal, *red, reloj);
    }
};

// A catalogue row with every column the backend's select=* brings.
static QJsonObject producto(int i)
{
    return {{"id", QString("p%1").arg(i, 6, 10, QChar('0'))}, {"codigo_barras", QString::number(7800000000000LL + i)},
            {"nombre", QString("Producto %1").arg(i)}, {"principio_activo", QJsonValue()}, {"categoria_id", "c1"},
            {"precio_venta", "1990"}, {"precio_ref_usd", "2.1"}, {"tipo_receta", QJsonValue()},
            {"bioequivalente", false}, {"controlado", false}, {"stock_minimo", 2}, {"activo", true},
            {"es_servicio", false}, {"por_peso", false}, {"created_at", "2026-01-01T00:00:00.000Z"},
            {"updated_at", "2026-01-02 10:00:00.123456+00"}, {"dosis", QJsonValue()}, {"presentacion", "Caja"},
            {"titular_registro", QJsonValue()}, {"precio_unidad_medida", QJsonValue()}, {"num_principios", 0},
            {"categoria_terapeutica", QJsonValue()}, {"bajo_pedido", false}, {"control_saldo", false},
            {"precio_pendiente", false}, {"precio_mayoreo", QJsonValue()}, {"precio_ref_usd_mayoreo", QJsonValue()},
            {"opciones_precio", QJsonArray()}, {"negocio_id", "n1"}, {"codigo_caja", QJsonValue()},
            {"unidades_por_caja", 1}, {"foto_url", QJsonValue()}, {"no_isp", false}, {"sabores_requeridos", false}};
}

static QJsonObject lote(int i)
{
    return {{"id", QString("l%1").arg(i, 6, 10, QChar('0'))}, {"producto_id", QString("p%1").arg(i, 6, 10, QChar('0'))},
            {"numero_lote", "A1"}, {"fecha_vencimiento", "2099-12-31"}, {"cantidad", "100"}, {"costo_unit", "990"},
            {"proveedor_id", QJsonValue()}, {"creado_por", "u1"}, {"created_at", "2026-01-01T00:00:00.000Z"},
            {"negocio_id", "n1"}};
}

// The pages the backend sends, 500 rows each, as JSON text.
static QList<QByteArray> paginasDe(const char *tabla)
{
    QList<QByteArray> paginas;
    for (int p = 0; p < kFilas; p += 500) {
        QJsonArray pagina;
        for (int i = p; i < std::min(kFilas, p + 500); ++i)
            pagina.append(QByteArray(tabla) == "productos" ? producto(i) : lote(i));
        paginas.append(QJsonDocument(pagina).toJson(QJsonDocument::Compact));
    }
    return paginas;
}

// --- A sale saved durably ---

static void BM_VentaGuardada(benchmark::State &state)
{
    Base b;
    for (int i = 0; i < 3; ++i) {
        (void)b.bd->ejecutar("INSERT INTO productos (id, nombre, negocio_id) VALUES (?, ?, 'n1')",
                             {QString("p%1").arg(i), QString("P%1").arg(i)});
        (void)b.bd->ejecutar("INSERT INTO lotes (id, producto_id, cantidad, fecha_vencimiento, created_at) VALUES "
                             "(?, ?, '1000000000', '2099-12-31', '2026')",
                             {QString("l%1").arg(i), QString("p%1").arg(i)});
    }
    const QJsonObject payload{
        {"p_items", QJsonArray{QJsonObject{{"producto_id", "p0"}, {"cantidad", 1}, {"precio", 10}},
                               QJsonObject{{"producto_id", "p1"}, {"cantidad", 2}, {"precio", 10}},
                               QJsonObject{{"producto_id", "p2"}, {"cantidad", 0.25}, {"precio", 10}}}},
        {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 32.5}}}}};
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(b.colaVentas->encolarVenta(payload, 32.5, QString("v%1").arg(n++)));
}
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
    sqlite3 *db = abrirCruda(b.dir.filePath("murendal-local-v2.db"));
    const QByteArray payload = R"({"p_items":[{"producto_id":"p0","cantidad":1,"precio":10},{"producto_id":"p1","cantidad":2,"precio":10},{"producto_id":"p2","cantidad":0.25,"precio":10}],"p_pagos":[{"metodo":"efectivo","monto":32.5}]})";
    VentaCruda venta(db, "32.5");
    int n = 0;
    for (auto _ : state) {
        // As the sale saves it: its own time, and the stock it leaves.
        const QByteArray creada = isoUtc(QDateTime::currentMSecsSinceEpoch()).toUtf8();
        const QByteArray quedan = QByteArray::number(999999999 - n);
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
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
    for (const char *tabla : {"productos", "lotes"})
        b.transporte.paginas[tabla] = paginasDe(tabla);
    // A session is needed only for the header; the pages ignore it.
    Configuracion config(*b.almacen, *b.nube);
    Sincronizacion sync(*b.bd, *b.almacen, *b.nube, *b.identidad, config, *b.colaVentas, *b.pendientes, b.reloj);
    for (auto _ : state) {
        Tarea<Resultado<int>> p = sync.bajarTabla("productos");
        Tarea<Resultado<int>> l = sync.bajarTabla("lotes");
        if (!p.lista() || !l.lista() || !p.resultado() || !l.resultado())
            state.SkipWithError("la descarga no terminó");
    }
}
BENCHMARK(BM_DescargaProductosYLotes)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The same pages parsed and their rows bulk-inserted with every column on raw SQLite: one
// statement per table prepared once, one durable transaction per table, as the download's.
static void BM_DescargaReferenciaSqlite(benchmark::State &state)
{
    Base esquema; // the same tables and indexes
    sqlite3 *db = abrirCruda(esquema.dir.filePath("murendal-local-v2.db"));
    struct Tabla {
        const char *nombre;
        QList<QByteArray> paginas;
        QStringList columnas;
        sqlite3_stmt *insertar = nullptr;
    };
    Tabla tablas[] = {{"productos", paginasDe("productos"), esquema.bd->columnasLocales("productos")},
                      {"lotes", paginasDe("lotes"), esquema.bd->columnasLocales("lotes")}};
    for (Tabla &t : tablas) {
        const QString sql = QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                                .arg(t.nombre, t.columnas.join(", "), QStringList(t.columnas.size(), "?").join(", "));
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &t.insertar, nullptr);
    }
    for (auto _ : state) {
        for (Tabla &t : tablas) {
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            sqlite3_exec(db, QByteArray("DELETE FROM ") + t.nombre, nullptr, nullptr, nullptr);
            for (const QByteArray &pagina : t.paginas) {
                const QJsonArray filas = QJsonDocument::fromJson(pagina).array();
                for (const QJsonValue &v : filas) {
                    const QJsonObject f = v.toObject();
                    for (int c = 0; c < t.columnas.size(); ++c) {
                        const QJsonValue x = f.value(t.columnas[c]);
                        if (x.isNull() || x.isUndefined()) {
                            sqlite3_bind_null(t.insertar, c + 1);
                        } else if (x.isBool() || x.isDouble()) {
                            sqlite3_bind_int64(t.insertar, c + 1, x.isBool() ? x.toBool() : x.toInteger());
                        } else {
                            const QByteArray texto = x.isString() ? x.toString().toUtf8()
                                                                  : QJsonDocument(x.toArray()).toJson(QJsonDocument::Compact);
                            sqlite3_bind_text(t.insertar, c + 1, texto.constData(), int(texto.size()), SQLITE_TRANSIENT);
                        }
                    }
                    sqlite3_step(t.insertar);
                    sqlite3_reset(t.insertar);
                }
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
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
    vivas.definir("productosActivos", [](const QJsonObject &) -> Resultado<SentenciaViva> {
        return SentenciaViva{QString::fromLatin1(kProductosActivos), {}};
    });
    for (auto _ : state) {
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
    sqlite3_prepare_v2(db, kProductosActivos, -1, &s, nullptr);
    for (auto _ : state) {
        int n = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(s); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(s, c));
            ++n;
        }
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
    std::map<std::string, double> tiempos;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean")
                tiempos[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Razones razones;
    benchmark::RunSpecifiedBenchmarks(&razones);
    const std::pair<const char *, const char *> pares[] = {
        {"BM_VentaGuardada", "BM_VentaReferenciaSqlite"},
        {"BM_DescargaProductosYLotes", "BM_DescargaReferenciaSqlite"},
        {"BM_ConsultaVivaProductos", "BM_ConsultaReferenciaSqlite"},
    };
    for (const auto &[nuestro, referencia] : pares) {
        const auto a = razones.tiempos.find(nuestro), b = razones.tiempos.find(referencia);
        if (a != razones.tiempos.end() && b != razones.tiempos.end() && b->second > 0)
            std::printf("razón %s / %s = %.2f\n", nuestro, referencia, a->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}
