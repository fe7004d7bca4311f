// What the device's history costs the shift: a device that already holds 1,000, 100,000 or
// 1,000,000 downloaded sale lines (of past sessions, three lines and one payment a sale,
// written with raw SQL), with the shell's and the sale screen's live queries open.
//   - A whole sale: three scans, the checkout opened, the charge, until the page got the new
//     cash summary (the last of the round's changes the sale causes). Ratio 100,000 / 1,000 ≤
//     1.5, and under 100 ms at 1,000,000.
//   - Idle: the program's CPU (this process: core, live queries, sync against the in-process
//     backend) over 30 seconds with the sync's cadence running and nothing changing.
#include "data/almacen_local.h"
#include "data/bd_local.h"
#include "data/configuracion.h"
#include "data/identidad.h"
#include "data/nube_falsa.h"
#include "data/servicios_datos.h"
#include "data/tiempo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "exigir.h"
#include "mostrador.h"
#include "reposo.h"
#include "historial_escrito.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <map>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

namespace {

// The queries the shell and the sale screen hold open while selling.
const char *const kConsultasVenta[] = {"ventasConteo", "ventasPendientesConteo", "pendientesConteo", "rechazados",
                                       "clientesActivos", "cajasLocales", "cajaSesiones", "cajasPorSubir",
                                       "resumenCaja"};

struct Equipo {
    QTemporaryDir dir;
    NubeFalsa nube;
    Puente puente;
    std::unique_ptr<ServiciosDatos> datos;
    Mostrador mostrador;
    int conexion = 0;
    int id = 1;
    int resumenes = 0; // changes of the summary the page received
    int fallas = 0;    // answers with "ok":false
    QByteArray subResumen;

    explicit Equipo(int lineas)
    {
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        // The schema first, then the history straight into the file, then the program.
        {
            auto bd = BdLocal::abrir(dir.filePath("murendal-local-v2.db"));
            exigir(bd, "esquema");
        }
        escribirHistorial(dir.filePath("murendal-local-v2.db"), lineas);
        datos = std::make_unique<ServiciosDatos>(puente, AjustesDatos{dir.path(), QUrl("http://127.0.0.1:1"), "clave"},
                                                 static_cast<TransporteHttp *>(&nube));
        conexion = puente.abrirConexion("main");
        QObject::connect(&puente, &Puente::salida, &puente, [this](int, const QByteArray &m) {
            if (m.contains("\"ok\":false")) {
                ++fallas;
                std::fprintf(stderr, "%s\n", m.left(300).constData());
            }
            if (!subResumen.isEmpty() && m.contains("\"evento\"") && m.contains(subResumen))
                ++resumenes;
            if (subResumen.isEmpty() && m.contains("\"sub\"") && m.contains("\"resumen\"")) {
                const QJsonObject o = QJsonDocument::fromJson(m).object();
                subResumen = "\"" + o.value("valor").toObject().value("sub").toString().toUtf8() + "\"";
            }
        });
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
        mostrador.montar(puente, *datos);
        exigir(mostrador.caja->abrir({{"fondo", "10000"}}), "apertura de caja");
        for (const char *consulta : kConsultasVenta)
            pedir("suscribir", {{"consulta", consulta}, {"params", QJsonObject()}});
        if (!esperar([this] { return !subResumen.isEmpty(); }) || fallas != 0) {
            std::fprintf(stderr, "No se pudo preparar el banco de pruebas: suscripciones\n");
            std::abort();
        }
    }
    void pedir(const QString &cmd, const QJsonObject &args)
    {
        puente.recibir(conexion, QJsonDocument(QJsonObject{{"id", id++}, {"cmd", cmd}, {"args", args}}).toJson());
    }
    // Until `hecho` holds, or 20 seconds: a setup that never gets there fails its check.
    template<typename F>
    bool esperar(F hecho)
    {
        QElapsedTimer t;
        t.start();
        while (!hecho() && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        return hecho();
    }
    bool esperarResumenes(int antes)
    {
        return esperar([&] { return resumenes > antes; });
    }
    bool venderUna()
    {
        const int antes = resumenes;
        for (int i = 0; i < 3; ++i)
            pedir("escanearCodigo", {{"texto", QString("78%1").arg(i)}});
        const auto abierto = mostrador.cobro->abrirCobro();
        if (!abierto)
            return false;
        const auto r = mostrador.cobro->cobrar({{"version", abierto.valor().toObject().value("version")},
                                      {"formulario", QJsonObject{{"modo", "simple"}, {"metodo", "efectivo"},
                                                                 {"recibido", "10000"}}}});
        return r && QJsonDocument::fromJson(r.valor()).object().contains("ventaId") && esperarResumenes(antes);
    }
};

} // namespace

static void BM_VentaCompleta(benchmark::State &state)
{
    Equipo e(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // Past the live queries' 30 ms spacing, as between two customers.
        QThread::msleep(35);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        if (!e.venderUna())
            state.SkipWithError("la venta no llegó al resumen de la página");
    }
}
BENCHMARK(BM_VentaCompleta)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(30)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_VentaCompleta)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(1);

// 30 seconds of a blocking event loop with the sync's cadence on; CPU over wall time.
static void BM_Reposo(benchmark::State &state)
{
    Equipo e(int(state.range(0)));
    e.pedir("iniciarCadencia", {});
    for (auto _ : state) {
        const double antes = cpuProcesoMs();
        QEventLoop bucle;
        QTimer::singleShot(30000, &bucle, &QEventLoop::quit);
        bucle.exec();
        state.counters["cpu_pct"] = (cpuProcesoMs() - antes) / 30000.0 * 100.0;
    }
}
BENCHMARK(BM_Reposo)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

class Razones : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> medianas, cpu; // by argument; CPU beside wall time, as in resumen_bench
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
            {
                medianas[r.run_name.args] = r.GetAdjustedRealTime();
                cpu[r.run_name.args] = r.GetAdjustedCPUTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Razones razones;
    benchmark::RunSpecifiedBenchmarks(&razones);
    const double a = razones.medianas["100000"], b = razones.medianas["1000"];
    if (a > 0 && b > 0 && razones.cpu["1000"] > 0)
        std::printf("razón BM_VentaCompleta 100000 / 1000 = %.2f, en CPU %.2f (objetivo ≤ 1.5)\n", a / b,
                    razones.cpu["100000"] / razones.cpu["1000"]);
    benchmark::Shutdown();
    return 0;
}
