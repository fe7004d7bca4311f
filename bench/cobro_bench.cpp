// The charge, from `cobrar` to the sale durable on disk and the ticket's printer bytes ready,
// beside its physical reference measured in the same run: one raw durable SQLite transaction
// writing the same rows (the cash session read, the duplicate check, each product and its lots
// read, the queue row, the lots, the last ticket and the saved cart removed). Then 1,000 sales charged back to back on
// one device whose queue is never emptied (offline all day): the medians of the first and
// the last hundred, so a charge that slows as the queue grows shows.
#include "caja/servicios_caja.h"
#include "data/almacen_local.h"
#include "data/bd_local.h"
#include "data/identidad.h"
#include "data/configuracion.h"
#include "data/nube_falsa.h"
#include "data/servicios_datos.h"
#include "data/tiempo.h"
#include "output/servicios_salida.h"
#include "pos/servicios_cobro.h"
#include "pos/servicios_venta.h"

#include "venta_cruda.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

namespace {

// The device a figure is measured on must be what it claims: a setup step that fails stops the run.
template<typename R>
void exigir(const R &r, const char *paso)
{
    if (!r) {
        std::fprintf(stderr, "No se pudo preparar el banco de pruebas: %s\n", paso);
        std::abort();
    }
}

// The core of one device, signed in, with an open cash session and three products; the
// printer keeps only the size of what it is sent.
struct Dispositivo {
    QTemporaryDir dir;
    NubeFalsa nube;
    Puente puente;
    std::unique_ptr<ServiciosDatos> datos;
    std::unique_ptr<caja::ServiciosCaja> caja;
    std::unique_ptr<pos::ServiciosVenta> venta;
    std::unique_ptr<salida::ServiciosSalida> salida;
    std::unique_ptr<pos::ServiciosCobro> cobro;
    qsizetype bytesImpresos = 0;
    int conexion = 0;
    int id = 1;

    Dispositivo()
    {
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        datos = std::make_unique<ServiciosDatos>(puente, AjustesDatos{dir.path(), QUrl("http://127.0.0.1:1"), "clave"},
                                                 static_cast<TransporteHttp *>(&nube));
        conexion = puente.abrirConexion("main");
        QObject::connect(&puente, &Puente::salida, &puente, [](int, const QByteArray &) {});
        exigir(datos->almacen()->guardar(kClaveNegocioActivo, "n1"), "negocio activo");
        pedir("entrarConClave", {{"email", "ana@x.cl"}, {"clave", "secreta"}});
        QCoreApplication::processEvents();
        exigir(datos->bd()->ejecutar("INSERT INTO perfiles (id, nombre, rol) VALUES ('u1', 'Ana', 'dueno')"), "perfil");
        exigir(datos->configuracion()->guardarConfig({{"pais", "chile"}, {"moneda", "CLP"}, {"nombre", "Almacén Rosa"}}),
               "configuración");
        for (int i = 0; i < 3; ++i) {
            exigir(datos->bd()->ejecutar("INSERT INTO productos (id, nombre, precio_venta, codigo_barras, activo, "
                                         "es_servicio, por_peso, negocio_id) VALUES (?, ?, '1990', ?, 1, 0, 0, 'n1')",
                                         {QString("p%1").arg(i), QString("Producto %1").arg(i), QString("78%1").arg(i)}),
                   "producto");
            exigir(datos->bd()->ejecutar("INSERT INTO lotes (id, producto_id, cantidad, fecha_vencimiento, created_at) "
                                         "VALUES (?, ?, '1000000000', '2099-12-31', '2026')",
                                         {QString("l%1").arg(i), QString("p%1").arg(i)}),
                   "lote");
        }
        caja.reset(caja::crearServiciosCaja(puente, *datos, nullptr));
        venta = std::make_unique<pos::ServiciosVenta>(puente, *datos);
        salida::FuentesSalida f;
        // A printer answers once the job is through, after the sale was answered.
        f.imprimir = [this](const QString &, const QByteArray &bytes, salida::AlTerminar fin) {
            bytesImpresos += bytes.size();
            QTimer::singleShot(0, venta.get(), [fin = std::move(fin)] { fin({}); });
        };
        f.config = [this] { return datos->configuracion()->leerConfigNegocio(); };
        f.negocioActivo = [] { return QStringLiteral("n1"); };
        salida = std::make_unique<salida::ServiciosSalida>(puente, *datos->bd(), *datos->almacen(), std::move(f));
        cobro = std::make_unique<pos::ServiciosCobro>(puente, *datos, *venta, *caja, salida.get());
        exigir(caja->abrir({{"fondo", "10000"}}), "apertura de caja");
    }
    void pedir(const QString &cmd, const QJsonObject &args)
    {
        puente.recibir(conexion, QJsonDocument(QJsonObject{{"id", id++}, {"cmd", cmd}, {"args", args}}).toJson());
    }
    // A cart of three products, and its checkout opened.
    double prepararVenta()
    {
        for (int i = 0; i < 3; ++i)
            pedir("escanearCodigo", {{"texto", QString("78%1").arg(i)}});
        const auto abierto = cobro->abrirCobro();
        return abierto ? abierto.valor().toObject().value("version").toDouble() : -1;
    }
    bool cobrar(double version)
    {
        const auto r = cobro->cobrar({{"version", version},
                                      {"formulario", QJsonObject{{"modo", "simple"}, {"metodo", "efectivo"}, {"recibido", "10000"}}}});
        return r && r.valor().toObject().contains("ventaId");
    }
};

} // namespace

static void BM_Cobrar(benchmark::State &state)
{
    Dispositivo d;
    for (auto _ : state) {
        state.PauseTiming();
        const double version = d.prepararVenta();
        state.ResumeTiming();
        if (!d.cobrar(version))
            state.SkipWithError("el cobro no guardó la venta");
    }
    if (d.bytesImpresos == 0)
        state.SkipWithError("no se imprimió ningún ticket");
}
BENCHMARK(BM_Cobrar)->Unit(benchmark::kMicrosecond)->Iterations(100)->Repetitions(10)->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });

// The same rows on raw SQLite, over the same schema, in one durable transaction.
static void BM_CobroReferenciaSqlite(benchmark::State &state)
{
    Dispositivo d; // the same tables, indexes and products
    sqlite3 *db = abrirCruda(d.dir.filePath("murendal-local-v2.db"));
    const QByteArray payload =
            R"({"p_items":[{"producto_id":"p0","cantidad":1,"precio":1990},{"producto_id":"p1","cantidad":1,"precio":1990},{"producto_id":"p2","cantidad":1,"precio":1990}],"p_pagos":[{"metodo":"efectivo","monto":5970}],"p_caja_sesion_id":"c1","p_cliente_id":null,"pago_detalle":null})";
    const QByteArray ticket =
            R"({"negocio":"Almacén Rosa","fecha":"2026-01-01T00:00:00.000Z","numero":"120000","lineas":[{"nombre":"Producto 0","cantidad":1,"precio":1990},{"nombre":"Producto 1","cantidad":1,"precio":1990},{"nombre":"Producto 2","cantidad":1,"precio":1990}],"total":5970,"moneda":"CLP","formaPago":"Efectivo","pagoCon":10000,"cambio":4030})";
    VentaCruda venta(db, "5970");
    sqlite3_stmt *ult, *carro, *guardarCarro;
    // The gate reads the session as it stands, inside the transaction.
    sqlite3_stmt *sesiones, *cajas, *perfiles;
    sqlite3_prepare_v2(db, "SELECT id, cajero_id, apertura_monto, apertura_at, estado FROM caja_sesiones "
                           "WHERE (? IS NULL OR negocio_id = ? OR negocio_id IS NULL OR negocio_id = '') AND (estado = "
                           "'abierta' OR id IN (SELECT id FROM cajas_locales WHERE estado = 'abierta'))", -1, &sesiones, nullptr);
    sqlite3_prepare_v2(db, "SELECT id, cajero_id, apertura_monto, apertura_at, estado, apertura_subida, negocio_id FROM "
                           "cajas_locales WHERE estado = 'abierta' OR id IN (SELECT id FROM caja_sesiones WHERE estado = "
                           "'abierta') ORDER BY apertura_at DESC", -1, &cajas, nullptr);
    sqlite3_prepare_v2(db, "SELECT id, nombre, rol FROM perfiles", -1, &perfiles, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO carritos (id, guardado) VALUES ('n1', ?) "
                           "ON CONFLICT(id) DO UPDATE SET guardado = excluded.guardado", -1, &guardarCarro, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO ultimo_ticket (id, ticket, negocio_id, guardado_at) VALUES ('n1', ?, 'n1', "
                           "?) ON CONFLICT(id) DO UPDATE SET ticket = excluded.ticket, "
                           "guardado_at = excluded.guardado_at", -1, &ult, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM carritos WHERE id = 'n1'", -1, &carro, nullptr);
    exigir(d.prepararVenta() >= 0, "carrito guardado"); // only for a saved cart of the same three lines
    const auto fila = d.datos->bd()->fila(QStringLiteral("SELECT guardado FROM carritos WHERE id = 'n1'"));
    const QByteArray carrito = fila && fila.valor() ? fila.valor()->value("guardado").toString().toUtf8() : QByteArray("{}");
    int n = 0;
    for (auto _ : state) {
        // The charged cart was saved by the scans before it, as in the charge.
        state.PauseTiming();
        sqlite3_bind_text(guardarCarro, 1, carrito.constData(), -1, SQLITE_STATIC);
        correrCruda(guardarCarro);
        // The charge's id is random: a counter would always append to the same index page.
        const QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        const QByteArray ahora = isoUtc(QDateTime::currentMSecsSinceEpoch()).toUtf8();
        const QByteArray quedan = QByteArray::number(999999999 - n);
        const QByteArray ticketN = QByteArray(ticket).replace("120000", QByteArray::number(120000 + n));
        ++n;
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 1; i <= 2; ++i)
            sqlite3_bind_text(sesiones, i, "n1", -1, SQLITE_STATIC);
        correrCruda(sesiones);
        correrCruda(cajas);
        correrCruda(perfiles);
        venta.escribir(id, payload, ahora, quedan);
        sqlite3_bind_text(ult, 1, ticketN.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_text(ult, 2, ahora.constData(), -1, SQLITE_STATIC);
        correrCruda(ult);
        correrCruda(carro);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    for (sqlite3_stmt *s : {ult, carro, guardarCarro, sesiones, cajas, perfiles})
        sqlite3_finalize(s);
    sqlite3_close_v2(db); // closes once the sale's own statements are finalized
}
BENCHMARK(BM_CobroReferenciaSqlite)->Unit(benchmark::kMicrosecond)->Iterations(100)->Repetitions(10)->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });

// 1,000 sales back to back, never uploaded: each charge timed alone.
static void BM_MilVentasSeguidas(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Dispositivo d;
        std::vector<double> ms;
        ms.reserve(1000);
        for (int i = 0; i < 1000; ++i) {
            const double version = d.prepararVenta();
            const auto inicio = std::chrono::steady_clock::now();
            if (!d.cobrar(version)) {
                state.SkipWithError("el cobro no guardó la venta");
                return;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count());
        }
        const auto mediana = [](std::vector<double> v) {
            std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
            return v[v.size() / 2];
        };
        state.counters["primeras100_ms"] = mediana({ms.begin(), ms.begin() + 100});
        state.counters["ultimas100_ms"] = mediana({ms.end() - 100, ms.end()});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MilVentasSeguidas)->Unit(benchmark::kMillisecond)->Iterations(1);

// Prints, after the usual table, the charge over its reference.
class Razones : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, std::map<std::string, double>> tiempos; // aggregate → benchmark → time
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate)
                tiempos[r.aggregate_name][r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The charge and its reference take turns, so a busy spell of the machine falls on both.
    std::vector<char *> args(argv, argv + argc);
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    if (std::none_of(args.begin(), args.end(), [](const char *a) { return std::strstr(a, "interleaving"); }))
        args.push_back(interleaving);
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    Razones razones;
    benchmark::RunSpecifiedBenchmarks(&razones);
    // The disk is shared: the fastest repetition of each is the least disturbed; the median is
    // printed beside it.
    for (const char *agregado : {"min", "median"}) {
        auto &t = razones.tiempos[agregado];
        const auto a = t.find("BM_Cobrar"), b = t.find("BM_CobroReferenciaSqlite");
        if (a != t.end() && b != t.end() && b->second > 0)
            std::printf("razón (%s) BM_Cobrar / BM_CobroReferenciaSqlite = %.2f (objetivo ≤ 1.5)\n", agregado,
                        a->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}
