// Live queries as a page meets them, through the real program: the core on its own thread
// (Nucleo), browser mode's WebSocket on the main thread (ServidorNavegador), and a page
// played by a QWebSocket that parses every message and keeps its copy of each result as
// cliente.ts does. Over 50,000 active products and 50,000 lots, through two catalogue-sized
// live queries of the bench's own (the whole active catalogue by name, followed row by row,
// and the stock per product, followed by product; the door lets the bench's page ask for them):
//   - one product changed: from its commit to the change applied in the page's copy, and the
//     bytes that crossed the socket for it;
//   - a sale (queued on the core thread as a charge queues it): from its commit to the stock
//     map's change applied in the page's copy;
//   - the first answer of productosActivos, from the request to the copy built, beside its
//     reference: the bare statement on raw SQLite, its rows written as JSON text and parsed.
//     Its counters split it: nucleo_ms (request to the core's reply), transporte_ms (to the
//     page), analisis_ms (the page's parse), copia_ms (the page's keyed copy).
// The page waits in a blocking loop (its thread sleeps until a message comes), and the CPU
// column is the whole program's (core thread included): the work a change costs, not polling.
// Ratios are printed at the end.
#include "config/tabla_assets.h"
#include "data/almacen_local.h"
#include "data/bd_local.h"
#include "data/cliente_nube.h"
#include "data/cola_ventas.h"
#include "data/consultas_vivas.h"
#include "data/copia_consulta.h"
#include "data/identidad.h"
#include "data/servicios_datos.h"
#include "modo_navegador.h"
#include "shell/almacen_ajustes.h"
#include "nucleo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <map>

using namespace murendal;
using namespace murendal::datos;
using Cronometro = std::chrono::steady_clock;

static const int kFilas = qEnvironmentVariableIntValue("MURENDAL_BENCH_FILAS") > 0 ? qEnvironmentVariableIntValue("MURENDAL_BENCH_FILAS") : 50000;

static const char kProductosActivos[] =
    "SELECT id, nombre, precio_venta, precio_ref_usd, codigo_barras, es_servicio, foto_url, sabores_requeridos, "
    "precio_mayoreo, precio_ref_usd_mayoreo, opciones_precio, principio_activo, codigo_caja, por_peso FROM productos "
    "WHERE activo = 1 ORDER BY nombre, id";

static QString idProducto(int i)
{
    return QStringLiteral("8b1c%1-2f0e-4c1a-9d3e-5a7b9c1d2e3f").arg(i, 8, 16, QChar('0'));
}

// A catalogue row as the backend's select=* brings it.
static QJsonObject producto(int i)
{
    return {{"id", idProducto(i)}, {"codigo_barras", QString::number(7800000000000LL + i)},
            {"nombre", QStringLiteral("Producto de prueba número %1").arg(i)}, {"principio_activo", QJsonValue()},
            {"categoria_id", "c1"}, {"precio_venta", QString::number(990 + i % 5000)}, {"precio_ref_usd", "1.25"},
            {"activo", 1}, {"es_servicio", 0}, {"por_peso", 0}, {"stock_minimo", 2},
            {"created_at", "2026-01-01T00:00:00.000Z"}, {"updated_at", "2026-01-02T00:00:00.000Z"},
            {"opciones_precio", "[]"}, {"negocio_id", "n1"}, {"codigo_caja", QJsonValue()},
            {"foto_url", QJsonValue()}, {"sabores_requeridos", 0}, {"precio_mayoreo", QJsonValue()}};
}

static QJsonObject lote(int i)
{
    return {{"id", QStringLiteral("l%1").arg(i)}, {"producto_id", idProducto(i)}, {"cantidad", "100000"},
            {"fecha_vencimiento", "2099-12-31"}, {"costo_unit", "500"}, {"created_at", "2026-01-01T00:00:00.000Z"},
            {"negocio_id", "n1"}};
}

// The program in browser mode with its data, and a page connected to it.
class Programa
{
public:
    QTemporaryDir dir;
    std::unique_ptr<host::Nucleo> nucleo;
    std::unique_ptr<config::TablaAssets> tabla;
    std::unique_ptr<host::ServidorNavegador> servidor;
    ServiciosDatos *servicios = nullptr;
    QWebSocket pagina;

    std::map<qint64, QJsonObject> respuestas;
    std::map<QString, prueba::CopiaConsulta> copias;
    std::atomic<bool> armado{false};
    std::atomic<Cronometro::rep> commit{0};
    std::atomic<Cronometro::rep> empujado{0}; // the core's change written, before the transport
    double enNucleoTotal = 0;
    Cronometro::duration analisis{}; // the page's JSON parse
    Cronometro::duration copia{};    // the page building its keyed copy
    Cronometro::time_point aplicado;
    std::atomic<Cronometro::rep> respondido{0}; // the core's last reply written
    Cronometro::time_point enviado, llegado;
    Cronometro::duration enElNucleo{}, transporte{}; // of the last request: to the core's reply, then to the page
    qint64 cambiosAplicados = 0;
    qint64 bytesUltimoCambio = 0;
    qint64 siguienteId = 1;
    QEventLoop *bucle = nullptr;  // the wait in progress, woken by each message
    std::function<bool()> listo;

    // Built once for every benchmark (filling 50,000 rows takes a while), gone before the application.
    static std::unique_ptr<Programa> &instancia()
    {
        static std::unique_ptr<Programa> p;
        return p;
    }
    static Programa &uno()
    {
        if (!instancia())
            instancia() = std::make_unique<Programa>();
        return *instancia();
    }

    Programa()
    {
        {
            std::unique_ptr<BdLocal> bd = std::move(BdLocal::abrir(dir.filePath("murendal-local-v2.db")).valor());
            Filas productos, lotes;
            for (int i = 0; i < kFilas; ++i) {
                productos.append(producto(i));
                lotes.append(lote(i));
            }
            for (const auto &[tabla, filas] : {std::pair{"productos", &productos}, std::pair{"lotes", &lotes}})
                if (const auto r = bd->reemplazarTabla(tabla, bd->columnasLocales(tabla), *filas); !r)
                    qFatal("No se pudieron preparar los datos: %s", qPrintable(r.error()));
            if (!bd->ejecutar("INSERT INTO perfiles (id, nombre, rol) VALUES ('u1', 'Ana', 'dueno')"))
                qFatal("No se pudo preparar el perfil");
        }
        // A device its owner opened before in business n1: signed in, offline, no PIN.
        {
            const auto almacen = AlmacenLocal::abrir(dir.filePath("murendal-local-almacen.db"));
            if (!almacen || !almacen.valor()->guardar(kClaveNegocioActivo, "n1") ||
                !almacen.valor()->guardar(kClaveUsuarioAnterior, R"({"id":"u1"})") ||
                !shell::AlmacenAjustes(dir.filePath("murendal-local-ajustes.ini")).guardar(shell::kClaveActivada, "1"))
                qFatal("No se pudo preparar el equipo");
        }
        static const config::EntradaAsset ninguna[1] = {{"/x", nullptr, 0}};
        tabla = std::make_unique<config::TablaAssets>(std::span(ninguna, 0));
        nucleo = std::make_unique<host::Nucleo>(host::AjustesNucleo{dir.path(), QUrl("http://127.0.0.1:1"), "k", "0"});
        nucleo->iniciar();
        servicios = nucleo->puente()->findChild<ServiciosDatos *>();
        QMetaObject::invokeMethod(
            servicios,
            [this] {
                const auto fija = [](const char *sql) {
                    return [sql](const QJsonObject &) -> Resultado<SentenciaViva> {
                        return SentenciaViva{QString::fromLatin1(sql), {}};
                    };
                };
                ConsultasVivas &c = *servicios->consultas();
                c.definir("productosActivos", fija(kProductosActivos), {}, filasDe("productos", {"nombre", "id"}));
                c.definir("stockPorProducto",
                          fija("SELECT producto_id, sum(CAST(cantidad AS REAL)) AS stock FROM lotes GROUP BY producto_id"),
                          {}, gruposDe("lotes", "producto_id"));
                // The screens' contract holds neither: the bench's page is let through the door.
                nucleo->puente()->fijarPortero({});
            },
            Qt::BlockingQueuedConnection);
        // The commit's instant, taken on the core thread as it is announced.
        QObject::connect(servicios->bd(), &BdLocal::filasCambiadas, servicios->bd(), [this] {
            if (armado.exchange(false))
                commit = Cronometro::now().time_since_epoch().count();
        }, Qt::DirectConnection);
        QObject::connect(servicios->consultas(), &ConsultasVivas::cambios, servicios->consultas(), [this] {
            empujado = Cronometro::now().time_since_epoch().count();
        }, Qt::DirectConnection);
        QObject::connect(nucleo->puente(), &Puente::salida, nucleo->puente(), [this] {
            respondido = Cronometro::now().time_since_epoch().count();
        }, Qt::DirectConnection);
        servidor = std::make_unique<host::ServidorNavegador>(*tabla, *nucleo);
        const quint16 puerto = servidor->escuchar(0);
        QObject::connect(&pagina, &QWebSocket::textMessageReceived, [this](const QString &t) { recibir(t.toUtf8()); });
        QObject::connect(&pagina, &QWebSocket::binaryMessageReceived, [this](const QByteArray &b) { recibir(b); });
        QObject::connect(&pagina, &QWebSocket::connected, [this] { despertar(); });
        QNetworkRequest peticion{QUrl(servidor->direccionPuente())};
        peticion.setRawHeader("Origin", "http://127.0.0.1:" + QByteArray::number(puerto));
        pagina.open(peticion);
        esperar([this] { return pagina.state() == QAbstractSocket::ConnectedState; });
    }

    // Sleeps in an event loop until `condicion` holds (checked at every message) or 30 s pass.
    bool esperar(const std::function<bool()> &condicion)
    {
        if (condicion())
            return true;
        QEventLoop espera;
        QTimer plazo;
        plazo.setSingleShot(true);
        QObject::connect(&plazo, &QTimer::timeout, &espera, &QEventLoop::quit);
        plazo.start(30000);
        bucle = &espera;
        listo = condicion;
        espera.exec();
        bucle = nullptr;
        listo = nullptr;
        return condicion();
    }
    void despertar()
    {
        if (bucle && listo && listo())
            bucle->quit();
    }

    // The page's side: parse, then answer a request or apply a live query's change.
    void recibir(const QByteArray &texto)
    {
        const Cronometro::time_point llegada = llegado = Cronometro::now();
        const QJsonObject m = QJsonDocument::fromJson(texto).object();
        analisis += Cronometro::now() - llegada;
        if (m.value("evento").toString() == QLatin1String("consulta")) {
            const QJsonObject datos = m.value("datos").toObject();
            const auto copia = copias.find(datos.value("sub").toString());
            if (copia == copias.end())
                return;
            copia->second.aplicar(datos);
            aplicado = Cronometro::now();
            bytesUltimoCambio = texto.size();
            ++cambiosAplicados;
        } else if (m.contains("id")) {
            respuestas[m.value("id").toInteger()] = m;
        }
        despertar();
    }

    QJsonObject pedir(const QString &cmd, const QJsonObject &args)
    {
        const qint64 id = siguienteId++;
        enviado = Cronometro::now();
        pagina.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"id", id}, {"cmd", cmd}, {"args", args}}).toJson(QJsonDocument::Compact)));
        esperar([&] { return respuestas.count(id) > 0; });
        const Cronometro::time_point r{Cronometro::duration(respondido.load())};
        enElNucleo += r - enviado;
        transporte += llegado - r;
        return respuestas.extract(id).mapped();
    }

    QString suscribir(const QString &consulta)
    {
        const QJsonObject r = pedir("suscribir", {{"consulta", consulta}, {"params", QJsonObject()}});
        const QJsonObject valor = r.value("valor").toObject();
        const QString sub = valor.value("sub").toString();
        const Cronometro::time_point antes = Cronometro::now();
        copias.insert_or_assign(sub, prueba::CopiaConsulta(valor));
        copia += Cronometro::now() - antes;
        return sub;
    }

    void desuscribir(const QString &sub)
    {
        copias.erase(sub);
        // Its answer carries nothing; a subscription left behind would only slow what follows.
        (void)pedir("desuscribir", {{"sub", sub}});
    }

    // Runs a write on the core thread and waits for its change in the page's copy; answers the
    // time from the commit to the change applied.
    double cambio(const std::function<void()> &escribir)
    {
        // Live queries run at most once every 30 ms: a change after a quiet moment goes at once.
        QThread::msleep(35);
        const qint64 antes = cambiosAplicados;
        armado = true;
        escribir();
        if (!esperar([&] { return cambiosAplicados > antes; }))
            return -1;
        const Cronometro::time_point t0{Cronometro::duration(commit.load())};
        enNucleoTotal += std::chrono::duration<double>(Cronometro::duration(empujado.load() - commit.load())).count();
        return std::chrono::duration<double>(aplicado - t0).count();
    }

    void enNucleo(const std::function<void()> &f)
    {
        QMetaObject::invokeMethod(servicios, f, Qt::BlockingQueuedConnection);
    }
};

// Every write changes something, across repetitions too.
static int g_escritura = 0;

static void BM_CambioDeUnProducto(benchmark::State &state)
{
    Programa &p = Programa::uno();
    const QString sub = p.suscribir("productosActivos");
    int &n = g_escritura;
    for (auto _ : state) {
        const QString id = idProducto((n * 7919) % kFilas);
        const QString precio = QString::number(2000 + n++);
        const double s = p.cambio([&] {
            p.enNucleo([&] {
                // A write that fails changes nothing, and the wait below reports it.
                (void)p.servicios->bd()->ejecutar("UPDATE productos SET precio_venta = ? WHERE id = ?", {precio, id});
            });
        });
        if (s < 0) {
            state.SkipWithError("el cambio no llegó a la página");
            break;
        }
        state.SetIterationTime(s);
    }
    state.counters["bytes"] = double(p.bytesUltimoCambio);
    state.counters["nucleo_ms"] = p.enNucleoTotal * 1000 / double(state.iterations());
    p.enNucleoTotal = 0;
    p.desuscribir(sub);
}
BENCHMARK(BM_CambioDeUnProducto)->UseManualTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3);

static void BM_VentaEnElMapaDeStock(benchmark::State &state)
{
    Programa &p = Programa::uno();
    const QString sub = p.suscribir("stockPorProducto");
    int &n = g_escritura;
    for (auto _ : state) {
        const QJsonObject payload{
            {"p_items", QJsonArray{QJsonObject{{"producto_id", idProducto((n * 104729) % kFilas)}, {"cantidad", 1}, {"precio", 10}},
                                   QJsonObject{{"producto_id", idProducto((n * 7 + 3) % kFilas)}, {"cantidad", 2}, {"precio", 10}}}},
            {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 30}}}}};
        const QString id = QStringLiteral("venta-bench-%1").arg(n++);
        const double s = p.cambio([&] {
            // A failed write announces nothing: the wait ends below, in the skip.
            p.enNucleo([&] { (void)p.servicios->colaVentas()->encolarVenta(payload, 30, id); });
        });
        if (s < 0) {
            state.SkipWithError("la venta no llegó al mapa de stock");
            break;
        }
        state.SetIterationTime(s);
    }
    state.counters["bytes"] = double(p.bytesUltimoCambio);
    state.counters["nucleo_ms"] = p.enNucleoTotal * 1000 / double(state.iterations());
    p.enNucleoTotal = 0;
    p.desuscribir(sub);
}
BENCHMARK(BM_VentaEnElMapaDeStock)->UseManualTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3);

static void BM_PrimeraRespuesta(benchmark::State &state)
{
    Programa &p = Programa::uno();
    p.analisis = p.copia = {};
    Cronometro::duration nucleo{}, transporte{};
    for (auto _ : state) {
        p.enElNucleo = p.transporte = {};
        const QString sub = p.suscribir("productosActivos");
        nucleo += p.enElNucleo;
        transporte += p.transporte;
        state.PauseTiming();
        if (p.copias.at(sub).tamano() != kFilas)
            state.SkipWithError("respuesta incompleta");
        p.desuscribir(sub);
        state.ResumeTiming();
    }
    const auto ms = [&](Cronometro::duration d) { return std::chrono::duration<double, std::milli>(d).count() / double(state.iterations()); };
    state.counters["analisis_ms"] = ms(p.analisis);
    state.counters["copia_ms"] = ms(p.copia);
    state.counters["nucleo_ms"] = ms(nucleo);
    state.counters["transporte_ms"] = ms(transporte);
}
BENCHMARK(BM_PrimeraRespuesta)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

// The core's part of it alone: the statement run and written as JSON on the core thread.
static void BM_PrimeraRespuestaEnElNucleo(benchmark::State &state)
{
    Programa &p = Programa::uno();
    for (auto _ : state) {
        p.enNucleo([&] {
            const auto r = p.servicios->consultas()->suscribir(-1, "productosActivos", {});
            benchmark::DoNotOptimize(r);
            p.servicios->consultas()->cerrarConexion(-1);
        });
    }
}
BENCHMARK(BM_PrimeraRespuestaEnElNucleo)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

// The bare statement on its own connection, each row written as JSON text by hand (strings
// escaped, the block grown in place) and the whole parsed, as the page must.
static void BM_PrimeraReferencia(benchmark::State &state)
{
    Programa &p = Programa::uno();
    sqlite3 *db = nullptr;
    sqlite3_open_v2(p.dir.filePath("murendal-local-v2.db").toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *s = nullptr;
    sqlite3_prepare_v2(db, kProductosActivos, -1, &s, nullptr);
    const int columnas = sqlite3_column_count(s);
    for (auto _ : state) {
        QByteArray json = "[";
        while (sqlite3_step(s) == SQLITE_ROW) {
            // Grown by doubling in place, as any writer of megabytes should.
            if (json.capacity() - json.size() < 4096)
                json.reserve(2 * json.capacity() + 4096);
            if (json.size() > 1)
                json += ',';
            for (int c = 0; c < columnas; ++c) {
                json += c ? ",\"" : "{\"";
                json += sqlite3_column_name(s, c);
                json += "\":";
                switch (sqlite3_column_type(s, c)) {
                case SQLITE_NULL:
                    json += "null";
                    break;
                case SQLITE_INTEGER:
                    json += QByteArray::number(sqlite3_column_int64(s, c));
                    break;
                default:
                    // Escaped as any JSON writer must (quotes, control characters, broken UTF-8).
                    EscritorFilas::texto(reinterpret_cast<const char *>(sqlite3_column_text(s, c)),
                                         sqlite3_column_bytes(s, c), json);
                }
            }
            json += '}';
        }
        sqlite3_reset(s);
        json += ']';
        const QJsonArray filas = QJsonDocument::fromJson(json).array();
        if (filas.size() != kFilas)
            state.SkipWithError("referencia incompleta");
        benchmark::DoNotOptimize(filas);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
}
BENCHMARK(BM_PrimeraReferencia)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

// Prints, after the usual table, the figures the live queries must meet: medians of the
// repetitions, which a busy machine's stray slow run does not move.
class Cifras : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> medianas;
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
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Cifras cifras;
    benchmark::RunSpecifiedBenchmarks(&cifras);
    const auto mediana = [&](const char *n) {
        const auto it = cifras.medianas.find(n);
        return it == cifras.medianas.end() ? -1.0 : it->second;
    };
    std::printf("un producto cambiado, del commit a la copia de la página: %.2f ms (meta ≤ 5)\n",
                mediana("BM_CambioDeUnProducto"));
    std::printf("una venta en el mapa de stock: %.2f ms (meta ≤ 5)\n", mediana("BM_VentaEnElMapaDeStock"));
    if (mediana("BM_PrimeraReferencia") > 0)
        std::printf("razón primera respuesta / SQL + JSON = %.2f (meta ≤ 2)\n",
                    mediana("BM_PrimeraRespuesta") / mediana("BM_PrimeraReferencia"));
    Programa::instancia().reset();
    benchmark::Shutdown();
    return 0;
}
