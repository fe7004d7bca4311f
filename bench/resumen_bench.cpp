// The cash summary over a Venezuelan shift of 100, 1,000 and 4,000 multi-currency sales (half
// already downloaded with their server copies, half still queued), measured as the user waits
// for it: one more queued sale committed until the page holds the new summary (the live
// query's update after a write), and one fresh read of its figures (what the cash commands
// check before they act; the close adds its per-sale lists, which grow with the shift).
// The update should not grow with the shift: the ratio 4,000 / 100 is printed at the end.
#include "caja/servicios_caja.h"
#include "data/almacen_local.h"
#include "data/bd_local.h"
#include "data/configuracion.h"
#include "data/identidad.h"
#include "data/nube_falsa.h"
#include "data/servicios_datos.h"
#include "data/tiempo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>

#include "exigir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

namespace {

QString json(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A sale paid partly in dollars cash and partly by pago móvil in bolívares, with change in pesos.
QJsonObject detalleMixto(int i)
{
    return {{"pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"moneda", "USD"}, {"monto", 5}},
                                 QJsonObject{{"metodo", "pago_movil"}, {"moneda", "VES"}, {"monto", 100},
                                             {"referencia", QString::number(1000 + i)}}}},
            {"vuelto", QJsonObject{{"moneda", "COP"}, {"monto", 1000}}}};
}

struct Turno {
    QTemporaryDir dir;
    NubeFalsa nube;
    Puente puente;
    std::unique_ptr<ServiciosDatos> datos;
    std::unique_ptr<caja::ServiciosCaja> caja;
    int conexion = 0;
    int id = 1;
    int mensajes = 0;
    int siguiente = 0;
    QString sesion;

    explicit Turno(int ventas)
    {
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        datos = std::make_unique<ServiciosDatos>(puente, AjustesDatos{dir.path(), QUrl("http://127.0.0.1:1"), "clave"},
                                                 static_cast<TransporteHttp *>(&nube));
        conexion = puente.abrirConexion("main");
        QObject::connect(&puente, &Puente::salida, &puente, [this](int, const QByteArray &m) {
            if (m.contains("\"evento\""))
                ++mensajes;

        });
        exigir(datos->almacen()->guardar(kClaveNegocioActivo, "n1"), "negocio activo");
        pedir("entrarConClave", {{"email", "ana@x.cl"}, {"clave", "secreta"}});
        QCoreApplication::processEvents();
        exigir(datos->bd()->ejecutar("INSERT INTO perfiles (id, nombre, rol) VALUES ('u1', 'Ana', 'dueno')"), "perfil");
        exigir(datos->configuracion()->guardarConfig({{"pais", "venezuela"}, {"moneda", "COP"}, {"nombre", "Bodega Luz"},
                                                      {"cop_por_usd", 4000}, {"tasa_bcv", 40}, {"tasa_cambio", 100}}),
               "configuración");
        caja.reset(caja::crearServiciosCaja(puente, *datos, nullptr));
        // Offline from here: the shift stays as written, nothing goes up or comes down.
        nube.armar(Falla(1, Falla::Tipo::Status, 503, true));
        exigir(caja->abrir({{"fondo", "10000"}}), "apertura de caja");
        const auto r = caja->resumen();
        exigir(r && r.valor().value("caja").isObject(), "caja abierta");
        sesion = r.valor().value("caja").toObject().value("id").toString();
        BdLocal *bd = datos->bd();
        exigir(bd->transaccion([&]() -> Resultado<void> {
            for (int i = 0; i < ventas; ++i) {
                if (i % 2 == 0) {
                    const QString v = QStringLiteral("s%1").arg(i);
                    if (auto e = bd->ejecutar("INSERT INTO ventas (id, folio, caja_sesion_id, total, estado, created_at, "
                                              "pago_detalle, cliente_venta_id, negocio_id) VALUES (?, ?, ?, '39000', "
                                              "'completada', ?, ?, ?, 'n1')",
                                              {v, i, sesion, isoUtc(1781500000000LL + i * 1000LL), json(detalleMixto(i)),
                                               QStringLiteral("q%1").arg(i)});
                        !e)
                        return e;
                    if (auto e = bd->ejecutar("INSERT INTO pagos (id, venta_id, metodo, monto, voucher) VALUES (?, ?, "
                                              "'efectivo', '19000', NULL), (?, ?, 'pago_movil', '20000', ?)",
                                              {v + "a", v, v + "b", v, QString::number(1000 + i)});
                        !e)
                        return e;
                } else if (auto e = encolar(i); !e) {
                    return e;
                }
            }
            return {};
        }), "turno");
        siguiente = ventas;
    }
    Resultado<void> encolar(int i)
    {
        const QJsonObject payload{
                {"p_caja_sesion_id", sesion},
                {"p_items", QJsonArray{QJsonObject{{"producto_id", "p1"}, {"cantidad", 1}, {"precio", 39000}}}},
                {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 19000}},
                                       QJsonObject{{"metodo", "pago_movil"}, {"monto", 20000},
                                                   {"voucher", QString::number(1000 + i)}}}},
                {"pago_detalle", detalleMixto(i)}};
        return datos->bd()->ejecutar("INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, negocio_id) "
                                     "VALUES (?, ?, '39000', ?, 0, 'n1')",
                                     {QStringLiteral("q%1").arg(i), json(payload), isoUtc(1781500000000LL + i * 1000LL)});
    }
    void pedir(const QString &cmd, const QJsonObject &args)
    {
        puente.recibir(conexion, QJsonDocument(QJsonObject{{"id", id++}, {"cmd", cmd}, {"args", args}}).toJson());
    }
    // Until the page received one more change than `antes`.
    bool esperar(int antes)
    {
        QElapsedTimer t;
        t.start();
        while (mensajes <= antes && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        return mensajes > antes;
    }
};

} // namespace

static void BM_ResumenTrasVenta(benchmark::State &state)
{
    Turno t(int(state.range(0)));
    t.pedir("suscribir", {{"consulta", "resumenCaja"}, {"params", QJsonObject()}});
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        // Past the live queries' 30 ms spacing, so the update starts at once.
        QThread::msleep(35);
        QCoreApplication::processEvents();
        const int antes = t.mensajes;
        state.ResumeTiming();
        if (!t.encolar(t.siguiente++) || !t.esperar(antes)) {
            state.SkipWithError("el resumen no llegó a la página");
            break;
        }
    }
}
BENCHMARK(BM_ResumenTrasVenta)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond)->Iterations(50)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_ResumenLeido(benchmark::State &state)
{
    Turno t(int(state.range(0)));
    // The shift was written in one transaction, which the summary reads whole once; on a device
    // the summary has followed every sale since it was opened.
    exigir(t.caja->resumen(), "primera lectura del resumen");
    for (auto _ : state) {
        const auto r = t.caja->resumen();
        if (!r || r.valor().value("nVentas").toInt() != state.range(0))
            state.SkipWithError("el resumen no cuenta las ventas del turno");
    }
}
BENCHMARK(BM_ResumenLeido)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);

class Razones : public benchmark::ConsoleReporter
{
public:
    // "función/arg" → median time; wall time on a busy machine also counts other programs', so
    // the core's own CPU time (it is one thread) is printed beside it.
    std::map<std::string, double> medianas, cpu;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
            {
                medianas[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
                cpu[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedCPUTime();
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
    for (const char *f : {"BM_ResumenTrasVenta", "BM_ResumenLeido"}) {
        const double a = razones.medianas[std::string(f) + "/4000"], b = razones.medianas[std::string(f) + "/100"];
        const double ac = razones.cpu[std::string(f) + "/4000"], bc = razones.cpu[std::string(f) + "/100"];
        if (a > 0 && b > 0 && bc > 0)
            std::printf("razón %s 4000 / 100 = %.2f, en CPU %.2f (objetivo ≤ 1.2)\n", f, a / b, ac / bc);
    }
    benchmark::Shutdown();
    return 0;
}
