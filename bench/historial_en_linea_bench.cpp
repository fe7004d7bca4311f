// What the history a device keeps costs a shop that sells online: the program's CPU per sale
// while a cashier charges one sale a second for a minute, the sale screen's live queries open and
// the sync's cadence running (a light pass every 5 seconds) against the stand-in backend (a
// child process, whose CPU is its own), on a device that holds 1,000 or 1,000,000 sale lines of
// its own past shifts: downloaded sales with three lines and a payment each, every one with the
// queue row it was uploaded from, spread over the last 25 days (a few thousand inside the two
// days in which an upload waits for its server copy), as a device that sold them keeps them.
//
// Both devices in one run, each with a backend of its own in the same state. Printed: the CPU per
// sale of each, their ratio (target: 1,000,000 / 1,000 ≤ 1.3) and the machine's load.
#include "data/almacen_local.h"
#include "data/bd_local.h"
#include "data/identidad.h"
#include "data/nube_proceso.h"
#include "data/servicios_datos.h"
#include "data/sincronizacion.h"
#include "data/tiempo.h"
#include "data/transporte_http.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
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

constexpr int kVentas = 60;      // one a second: twelve light passes
constexpr int kPasoMs = 1000;
constexpr int kProductos = 1000; // of the stand-in's catalogue the sales scan

// The queries the shell and the sale screen hold open while selling.
const char *const kPantallaVenta[] = {"ventasConteo", "productosConteo", "ventasPendientesConteo", "pendientesConteo",
                                      "rechazados", "perfilPropio", "cajasLocales", "cajaSesiones", "cajasPorSubir",
                                      "resumenCaja", "pendientesOtroNegocio", "clientesActivos"};

// Runs the event loop for `ms`.
void correr(int ms)
{
    QEventLoop bucle;
    QTimer::singleShot(ms, &bucle, &QEventLoop::quit);
    bucle.exec();
}

template <typename F>
bool esperarHasta(F hecho, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!hecho() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return hecho();
}

// The minimarket's owner on a device of its own: signed in, its catalogue down, then closed, its
// history written, and opened again with a box open, the sale screen subscribed and the cadence on.
struct EquipoConHistorial {
    QTemporaryDir dir;
    NubeProceso nube;
    Puente puente;
    std::unique_ptr<ServiciosDatos> datos;
    Mostrador mostrador;
    int conexion = 0;
    int id = 1;

    explicit EquipoConHistorial(int lineas)
    {
        exigir(nube.iniciar(0, {"--catalogo", QString::number(kProductos)}), "el servidor de prueba");
        QString negocio;
        {
            // The first sign-in and its full download, on a program that then closes.
            Puente primero;
            ServiciosDatos d(primero, AjustesDatos{dir.path(), nube.url, nube.clave});
            const int c = primero.abrirConexion("main");
            const Cuenta cuenta = nube.cuenta("Minimarket", "dueno");
            primero.recibir(c, QJsonDocument(QJsonObject{{"id", 1}, {"cmd", "entrarConClave"},
                                                         {"args", QJsonObject{{"email", cuenta.email}, {"clave", cuenta.clave}}}})
                                   .toJson());
            exigir(esperarHasta([&] { return bool(d.nube()->sesion()); }, 60000), "sesión");
            primero.recibir(c, QJsonDocument(QJsonObject{{"id", 2}, {"cmd", "sincronizarTodo"}, {"args", QJsonObject()}}).toJson());
            exigir(esperarHasta(
                       [&] {
                           const auto f = d.bd()->fila(QStringLiteral("SELECT count(*) AS n FROM productos"));
                           return f && f.valor() && f.valor()->value("n").toInteger() >= kProductos &&
                                  !d.sincronizacion()->ocupado();
                       },
                       300000),
                   "catálogo bajado");
            negocio = d.identidad()->leerNegocioActivo().value_or(QString());
        }
        escribirHistorial(dir.filePath("murendal-local-v2.db"), lineas, negocio, true);
        datos = std::make_unique<ServiciosDatos>(puente, AjustesDatos{dir.path(), nube.url, nube.clave});
        conexion = puente.abrirConexion("main");
        QObject::connect(&puente, &Puente::salida, &puente, [](int, const QByteArray &) {});
        mostrador.montar(puente, *datos);
        exigir(mostrador.caja->abrir({{"fondo", "0"}}), "apertura de caja");
        exigir(esperarHasta([&] { return contar("SELECT count(*) AS n FROM cajas_locales WHERE apertura_subida = 1") == 1; },
                            60000),
               "apertura subida");
        for (const char *consulta : kPantallaVenta)
            pedir("suscribir", {{"consulta", consulta}, {"params", QJsonObject()}});
        pedir("iniciarCadencia", {});
    }
    qint64 contar(const char *sql)
    {
        const auto f = datos->bd()->fila(QString::fromLatin1(sql));
        return f && f.valor() ? f.valor()->value("n").toInteger() : -1;
    }
    void pedir(const QString &cmd, const QJsonObject &args)
    {
        puente.recibir(conexion, QJsonDocument(QJsonObject{{"id", id++}, {"cmd", cmd}, {"args", args}}).toJson());
    }
    static QJsonObject filaVacia() { return {{"monto", ""}, {"metodo", "efectivo"}, {"referencia", ""}}; }
    // Sale `n`: three products of the catalogue scanned, the checkout opened, paid in cash.
    bool vender(int n)
    {
        for (int i = 0; i < 3; ++i)
            pedir("escanearCodigo", {{"texto", QString::number(7900000000000LL + (3 * n + i) % kProductos)}});
        const auto abierto = mostrador.cobro->abrirCobro();
        if (!abierto || !abierto.valor().toObject().contains("version"))
            return false;
        const QJsonObject a = abierto.valor().toObject();
        const QJsonObject formulario{{"modo", "multi"}, {"metodo", "efectivo"}, {"referencia", ""}, {"monedaPago", "COP"},
                                     {"monedaVuelto", "COP"}, {"recibido", QString::number(a.value("total").toDouble())},
                                     {"billeteUno", false}, {"domicilio", false},
                                     {"combinado", QJsonObject{{"COP", filaVacia()}, {"USD", filaVacia()}, {"VES", filaVacia()}}}};
        const auto r = mostrador.cobro->cobrar({{"version", a.value("version")}, {"formulario", formulario}});
        return r && QJsonDocument::fromJson(r.valor()).object().contains("ventaId");
    }
};

} // namespace

// The program's CPU per sale over a minute of paced sales, after the first passes settled.
static void BM_VentaPausadaEnLinea(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        EquipoConHistorial e(int(state.range(0)));
        correr(12000); // the first passes, the server copies looked for once, the live queries' first answers
        const double antes = cpuProcesoMs();
        QElapsedTimer reloj;
        reloj.start();
        for (int i = 0; i < kVentas; ++i) {
            if (!e.vender(i)) {
                state.SkipWithError("el cobro no guardó la venta");
                return;
            }
            const qint64 falta = qint64(i + 1) * kPasoMs - reloj.elapsed();
            if (falta > 0)
                correr(int(falta));
        }
        const double cpu = cpuProcesoMs() - antes;
        // Every sale went up and its server copy came down, as on a shop's device online.
        if (e.contar("SELECT count(*) AS n FROM ventas_pendientes q WHERE q.id NOT LIKE 'cv%' AND (q.subida = 0 OR NOT "
                     "EXISTS (SELECT 1 FROM ventas v WHERE v.cliente_venta_id = q.id))") != 0)
            state.SkipWithError("quedaron ventas sin subir o sin su copia");
        state.counters["cpu_ms_por_venta"] = cpu / kVentas;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VentaPausadaEnLinea)->Arg(1000)->Arg(1000000)->Unit(benchmark::kSecond)->Iterations(1);

class Razon : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> cpu; // by argument
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred)
                if (const auto c = r.counters.find("cpu_ms_por_venta"); c != r.counters.end())
                    cpu[r.run_name.args] = c->second;
        ConsoleReporter::ReportRuns(runs);
    }
};

static std::string carga()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toStdString() : std::string("?");
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("carga al empezar: %s\n", carga().c_str());
    Razon razon;
    benchmark::RunSpecifiedBenchmarks(&razon);
    const double a = razon.cpu["1000000"], b = razon.cpu["1000"];
    if (a > 0 && b > 0)
        std::printf("CPU del programa por venta: %.2f ms con 1.000 líneas, %.2f ms con 1.000.000; razón %.2f (objetivo ≤ 1.3)\n",
                    b, a, a / b);
    std::printf("carga al terminar: %s\n", carga().c_str());
    benchmark::Shutdown();
    return 0;
}
