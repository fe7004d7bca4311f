// The cash summary over a Venezuelan shift of 100, 1,000 and 4,000 multi-currency sales, as the
// user waits for it, with the summary subscribed as the sale screen subscribes it:
// - one more sale saved (the real save, which starts its upload) until the page holds the new
//   summary, and the core's CPU from the save until it is idle again. Online (the second
//   argument 1) the shift's sales are all up with their server copies here, as on a device that
//   sold them today, and the new sale's upload and server copy follow within the measure;
//   offline (0) half the shift waits unsent, the backend does not answer, and every save's upload
//   pass fails.
// - one fresh read of the whole session from the database (what a first subscription, the close
//   and any change the summary cannot follow row by row pay), beside raw SQLite stepping the
//   same statements and summing in plain C++.
// Beside them, the raw reference of a sale: the same rows written durably with raw SQLite (the
// queue row and its lot, the mark of the upload, the server copy's sale, lines and payments)
// and read back. The update should not grow with the shift: the ratios 4,000 / 100 are printed
// at the end, with the reads over their raw references.
#include "caja/resumen_caja.h"
#include "caja/servicios_caja.h"
#include "data/almacen_local.h"
#include "data/bd_local.h"
#include "data/cola_ventas.h"
#include "data/configuracion.h"
#include "data/identidad.h"
#include "data/nube_falsa.h"
#include "data/prueba_qt.h"
#include "data/regla_cola.h"
#include "data/servicios_datos.h"
#include "data/tiempo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include "exigir.h"
#include "reposo.h"
#include "venta_cruda.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

QJsonObject payloadVenta(const QString &sesion, int i)
{
    return {{"p_caja_sesion_id", sesion},
            {"p_items", QJsonArray{QJsonObject{{"producto_id", "p1"}, {"cantidad", 1}, {"precio", 39000}}}},
            {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 19000}},
                                   QJsonObject{{"metodo", "pago_movil"}, {"monto", 20000},
                                               {"voucher", QString::number(1000 + i)}}}},
            {"pago_detalle", detalleMixto(i)}};
}

enum class Red { SinConexion, EnLinea };

struct Turno {
    QTemporaryDir dir;
    NubeFalsa nube;
    Puente puente;
    std::unique_ptr<ServiciosDatos> datos;
    std::unique_ptr<caja::ServiciosCaja> caja;
    int conexion = 0;
    int id = 1;
    int resumenes = 0; // summaries the page received
    int siguiente = 0;
    QString sesion;

    Turno(int ventas, Red red)
    {
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        datos = std::make_unique<ServiciosDatos>(puente, AjustesDatos{dir.path(), QUrl("http://127.0.0.1:1"), "clave"},
                                                 static_cast<TransporteHttp *>(&nube));
        conexion = puente.abrirConexion("main");
        QObject::connect(&puente, &Puente::salida, &puente, [this](int, const QByteArray &m) {
            if (m.startsWith("{\"evento\":\"consulta\""))
                ++resumenes;
        });
        exigir(datos->almacen()->guardar(kClaveNegocioActivo, "n1"), "negocio activo");
        pedir("entrarConClave", {{"email", "ana@x.cl"}, {"clave", "secreta"}});
        QCoreApplication::processEvents();
        BdLocal *bd = datos->bd();
        exigir(bd->ejecutar("INSERT INTO perfiles (id, nombre, rol) VALUES ('u1', 'Ana', 'dueno')"), "perfil");
        exigir(bd->ejecutar("INSERT INTO productos (id, nombre, precio_venta, activo, es_servicio, por_peso, negocio_id) "
                            "VALUES ('p1', 'Harina', '39000', 1, 0, 0, 'n1')"),
               "producto");
        exigir(bd->ejecutar("INSERT INTO lotes (id, producto_id, cantidad, fecha_vencimiento, created_at, negocio_id) "
                            "VALUES ('l1', 'p1', '1000000000', '2099-12-31', '2026-01-01T00:00:00.000Z', 'n1')"),
               "lote");
        exigir(datos->configuracion()->guardarConfig({{"pais", "venezuela"}, {"moneda", "COP"}, {"nombre", "Bodega Luz"},
                                                      {"cop_por_usd", 4000}, {"tasa_bcv", 40}, {"tasa_cambio", 100}}),
               "configuración");
        caja.reset(caja::crearServiciosCaja(puente, *datos, nullptr));
        // Offline from here: the backend answers nothing but 503.
        if (red == Red::SinConexion)
            nube.armar(Falla(1, Falla::Tipo::Status, 503, true));
        exigir(caja->abrir({{"fondo", "10000"}}), "apertura de caja");
        const auto r = caja->resumen();
        exigir(r && r.valor().caja, "caja abierta");
        sesion = r.valor().caja->fila.id;
        if (red == Red::EnLinea)
            exigir(esperar([&] { return subida("SELECT apertura_subida AS n FROM cajas_locales WHERE id = ?", sesion); }),
                   "apertura subida");
        // The shift's sales, a second apart up to now.
        const qint64 ahora = QDateTime::currentMSecsSinceEpoch();
        exigir(bd->transaccion([&]() -> Resultado<void> {
            for (int i = 0; i < ventas; ++i) {
                const QString q = QStringLiteral("q%1").arg(i), instante = isoUtc(ahora - (ventas - i) * 1000LL);
                // Online every sale went up and its server copy came down; offline every other one did.
                const bool subida = red == Red::EnLinea || i % 2 == 0;
                if (subida) {
                    const QString v = QStringLiteral("s%1").arg(i);
                    if (auto e = bd->ejecutar("INSERT INTO ventas (id, folio, caja_sesion_id, total, estado, created_at, "
                                              "pago_detalle, cliente_venta_id, negocio_id) VALUES (?, ?, ?, '39000', "
                                              "'completada', ?, ?, ?, 'n1')",
                                              {v, i, sesion, instante, json(detalleMixto(i)), q});
                        !e)
                        return e;
                    if (auto e = bd->ejecutar("INSERT INTO pagos (id, venta_id, metodo, monto, voucher) VALUES (?, ?, "
                                              "'efectivo', '19000', NULL), (?, ?, 'pago_movil', '20000', ?)",
                                              {v + "a", v, v + "b", v, QString::number(1000 + i)});
                        !e)
                        return e;
                }
                if (!subida || red == Red::EnLinea)
                    if (auto e = bd->ejecutar("INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, "
                                              "negocio_id) VALUES (?, ?, '39000', ?, ?, 'n1')",
                                              {q, json(payloadVenta(sesion, i)), instante, subida ? 1 : 0});
                        !e)
                        return e;
            }
            return {};
        }), "turno");
        siguiente = ventas;
    }
    bool subida(const QString &sql, const QString &clave)
    {
        const auto f = datos->bd()->fila(sql, {clave});
        return f && f.valor() && f.valor()->value("n").toInt() == 1;
    }
    // The sale as the charge saves it: its upload starts at once.
    bool guardar()
    {
        const int i = siguiente++;
        return bool(datos->colaVentas()->encolarVenta(payloadVenta(sesion, i), 39000, QStringLiteral("q%1").arg(i)));
    }
    bool copiaAqui(int i)
    {
        return subida("SELECT count(*) AS n FROM ventas WHERE cliente_venta_id = ?", QStringLiteral("q%1").arg(i));
    }
    void pedir(const QString &cmd, const QJsonObject &args)
    {
        puente.recibir(conexion, QJsonDocument(QJsonObject{{"id", id++}, {"cmd", cmd}, {"args", args}}).toJson());
    }
    // Until the page received one more summary than `antes`.
    bool esperarResumen(int antes)
    {
        QElapsedTimer t;
        t.start();
        while (resumenes <= antes && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        return resumenes > antes;
    }
};

} // namespace

// Each iteration: a sale saved until the page holds the summary that counts it (the time the
// user waits); the counter nucleo_ms adds the core's CPU until it is idle again.
static void BM_ResumenTrasVenta(benchmark::State &state)
{
    const Red red = state.range(1) ? Red::EnLinea : Red::SinConexion;
    Turno t(int(state.range(0)), red);
    t.pedir("suscribir", {{"consulta", "resumenCaja"}, {"params", QJsonObject()}});
    asentar();
    double nucleo = 0, hastaResumen = 0;
    for (auto _ : state) {
        // Past the live queries' 30 ms spacing, so the update starts at once.
        QThread::msleep(35);
        QCoreApplication::processEvents();
        const int antes = t.resumenes;
        const double cpu0 = cpuMs();
        const auto inicio = std::chrono::steady_clock::now();
        if (!t.guardar() || !t.esperarResumen(antes)) {
            state.SkipWithError("el resumen no llegó a la página");
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
        asentar(150);
        if (red == Red::EnLinea && !t.copiaAqui(t.siguiente - 1)) {
            state.SkipWithError("la copia del servidor no llegó");
            break;
        }
        hastaResumen += ms;
        nucleo += cpuMs() - cpu0;
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["nucleo_ms"] = nucleo / double(state.iterations());
}
BENCHMARK(BM_ResumenTrasVenta)
        ->ArgsProduct({{100, 1000, 4000}, {0, 1}})
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(40)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);

// One read of the whole session from the database, as a first subscription or the close reads it.
static void BM_ResumenLeido(benchmark::State &state)
{
    Turno t(int(state.range(0)), Red::SinConexion);
    BdLocal *bd = t.datos->bd();
    const LectorVivo leer = [bd](const QString &sql, const QJsonArray &params) { return bd->filas(sql, params); };
    for (auto _ : state) {
        const auto r = caja::leerResumenCaja(leer, caja::contextoResumen(*t.datos));
        if (!r || caja::resumenAJson(r.valor()).value("nVentas").toInt() != state.range(0))
            state.SkipWithError("el resumen no cuenta las ventas del turno");
    }
}
BENCHMARK(BM_ResumenLeido)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);

// Its raw reference: the same statements stepped with raw SQLite, every column read, the money
// summed per method in plain C++ (the queued payments read from the payload by SQLite).
static void BM_ResumenLeidoCrudo(benchmark::State &state)
{
    Turno t(int(state.range(0)), Red::SinConexion);
    sqlite3 *db = abrirCruda(t.dir.filePath("murendal-local-v2.db"));
    const QByteArray sesion = t.sesion.toUtf8();
    const QByteArray desde = desdeEsperaCopia(QDateTime::currentMSecsSinceEpoch()).toUtf8();
    const auto preparar = [db](const QString &sql) {
        sqlite3_stmt *s = nullptr;
        exigir(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &s, nullptr) == SQLITE_OK, "sentencia cruda");
        return s;
    };
    sqlite3_stmt *sesiones = preparar("SELECT id, cajero_id, apertura_monto, apertura_at, estado FROM caja_sesiones");
    sqlite3_stmt *cajas = preparar("SELECT * FROM cajas_locales ORDER BY apertura_at DESC");
    sqlite3_stmt *perfiles = preparar("SELECT id, nombre, rol FROM perfiles");
    sqlite3_stmt *ventas = preparar(caja::LecturasResumen::ventas + " WHERE caja_sesion_id = ?");
    sqlite3_stmt *pagos = preparar("SELECT p.id, p.venta_id, p.metodo, p.monto, p.voucher FROM pagos p JOIN ventas v ON "
                                   "v.id = p.venta_id WHERE v.caja_sesion_id = ?");
    sqlite3_stmt *cola = preparar("SELECT q.id, q.total, q.creada_at, q.subida, q.negocio_id, " +
                                  sqlHayCopia(kCopiaVenta) + " AS copia, json_extract(value, '$.metodo'), "
                                  "json_extract(value, '$.monto') FROM ventas_pendientes q, json_each(q.payload, "
                                  "'$.p_pagos') WHERE " + sqlEnCola(kCopiaVenta));
    sqlite3_stmt *movimientos = preparar(caja::LecturasResumen::movimientos + " WHERE caja_sesion_id = ?");
    const auto pasar = [](sqlite3_stmt *s, const std::function<void()> &fila = {}) {
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(s); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(s, c));
            if (fila)
                fila();
        }
        sqlite3_reset(s);
    };
    for (auto _ : state) {
        std::map<std::string, double> porMetodo;
        double total = 0;
        int n = 0;
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        for (sqlite3_stmt *s : {sesiones, cajas, perfiles})
            pasar(s);
        sqlite3_bind_text(ventas, 1, sesion.constData(), -1, SQLITE_STATIC);
        pasar(ventas, [&] {
            total += sqlite3_column_double(ventas, 4);
            ++n;
        });
        sqlite3_bind_text(pagos, 1, sesion.constData(), -1, SQLITE_STATIC);
        pasar(pagos, [&] { porMetodo[reinterpret_cast<const char *>(sqlite3_column_text(pagos, 2))] += sqlite3_column_double(pagos, 3); });
        sqlite3_bind_text(cola, 1, desde.constData(), -1, SQLITE_STATIC);
        QSet<QByteArray> enCola;
        pasar(cola, [&] {
            porMetodo[reinterpret_cast<const char *>(sqlite3_column_text(cola, 6))] += sqlite3_column_double(cola, 7);
            if (!enCola.contains(reinterpret_cast<const char *>(sqlite3_column_text(cola, 0)))) {
                enCola.insert(reinterpret_cast<const char *>(sqlite3_column_text(cola, 0)));
                total += sqlite3_column_double(cola, 1);
                ++n;
            }
        });
        sqlite3_bind_text(movimientos, 1, sesion.constData(), -1, SQLITE_STATIC);
        pasar(movimientos);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (n != state.range(0))
            state.SkipWithError("la lectura cruda no cuenta las ventas del turno");
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(porMetodo);
    }
    for (sqlite3_stmt *s : {sesiones, cajas, perfiles, ventas, pagos, cola, movimientos})
        sqlite3_finalize(s);
    sqlite3_close_v2(db);
}
BENCHMARK(BM_ResumenLeidoCrudo)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond)->Iterations(20)->Repetitions(5)->ReportAggregatesOnly(true);

// The raw reference of one sale online: the queue row and its lot in one durable transaction,
// the mark of its upload, the server copy's sale, line and payments in another, each row read
// back by its rowid as a follower of the commits reads it.
static void BM_VentaCrudaEnLinea(benchmark::State &state)
{
    Turno t(100, Red::SinConexion);
    sqlite3 *db = abrirCruda(t.dir.filePath("murendal-local-v2.db"));
    const auto preparar = [db](const char *sql) {
        sqlite3_stmt *s = nullptr;
        exigir(sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK, "sentencia cruda");
        return s;
    };
    sqlite3_stmt *cola = preparar("INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, negocio_id) "
                                  "VALUES (?, ?, '39000', ?, 0, 'n1')");
    sqlite3_stmt *lote = preparar("UPDATE lotes SET cantidad = ? WHERE id = 'l1'");
    sqlite3_stmt *marca = preparar("UPDATE ventas_pendientes SET subida = 1, error = NULL, proximo_intento = NULL WHERE id = ?");
    sqlite3_stmt *venta = preparar("INSERT INTO ventas (id, folio, caja_sesion_id, total, estado, created_at, pago_detalle, "
                                   "cliente_venta_id, negocio_id) VALUES (?, 1, ?, '39000', 'completada', ?, ?, ?, 'n1')");
    sqlite3_stmt *linea = preparar("INSERT INTO venta_items (id, venta_id, producto_id, cantidad, precio_unit) VALUES "
                                   "(?, ?, 'p1', 1, '39000')");
    sqlite3_stmt *pago = preparar("INSERT INTO pagos (id, venta_id, metodo, monto) VALUES (?, ?, 'efectivo', '19000')");
    sqlite3_stmt *leerCola = preparar("SELECT * FROM ventas_pendientes WHERE rowid = ?");
    sqlite3_stmt *leerVenta = preparar("SELECT * FROM ventas WHERE rowid = ?");
    const QByteArray payload = json(payloadVenta(t.sesion, 0)).toUtf8(), detalle = json(detalleMixto(0)).toUtf8();
    const auto paso = [](sqlite3_stmt *s) {
        while (sqlite3_step(s) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(s); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(s, c));
        sqlite3_reset(s);
    };
    const auto texto = [](sqlite3_stmt *s, int i, const QByteArray &t) { sqlite3_bind_text(s, i, t.constData(), -1, SQLITE_TRANSIENT); };
    double cpu = 0;
    int n = 0;
    for (auto _ : state) {
        const double cpu0 = cpuMs();
        const QByteArray q = QUuid::createUuid().toByteArray(QUuid::WithoutBraces), v = "v" + q;
        const QByteArray ahora = isoUtc(QDateTime::currentMSecsSinceEpoch()).toUtf8();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        texto(cola, 1, q);
        texto(cola, 2, payload);
        texto(cola, 3, ahora);
        paso(cola);
        const qint64 filaCola = sqlite3_last_insert_rowid(db);
        texto(lote, 1, QByteArray::number(999999999 - n++));
        paso(lote);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_bind_int64(leerCola, 1, filaCola);
        paso(leerCola);
        texto(marca, 1, q);
        paso(marca);
        sqlite3_bind_int64(leerCola, 1, filaCola);
        paso(leerCola);
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        texto(linea, 1, "l" + q);
        texto(linea, 2, v);
        paso(linea);
        for (const char *p : {"a", "b"}) {
            texto(pago, 1, v + p);
            texto(pago, 2, v);
            paso(pago);
        }
        texto(venta, 1, v);
        texto(venta, 2, t.sesion.toUtf8());
        texto(venta, 3, ahora);
        texto(venta, 4, detalle);
        texto(venta, 5, q);
        paso(venta);
        const qint64 filaVenta = sqlite3_last_insert_rowid(db);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_bind_int64(leerVenta, 1, filaVenta);
        paso(leerVenta);
        cpu += cpuMs() - cpu0;
    }
    state.counters["nucleo_ms"] = cpu / double(state.iterations());
    for (sqlite3_stmt *s : {cola, lote, marca, venta, linea, pago, leerCola, leerVenta})
        sqlite3_finalize(s);
    sqlite3_close_v2(db);
}
BENCHMARK(BM_VentaCrudaEnLinea)->Unit(benchmark::kMicrosecond)->Iterations(40)->Repetitions(5)->ReportAggregatesOnly(true);

class Razones : public benchmark::ConsoleReporter
{
public:
    // "función/args" → median wall time and median core CPU (the counter, or the thread's CPU).
    std::map<std::string, double> medianas, nucleo;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                std::string nombre = r.run_name.function_name;
                if (!r.run_name.args.empty())
                    nombre += "/" + r.run_name.args;
                medianas[nombre] = r.GetAdjustedRealTime();
                const auto c = r.counters.find("nucleo_ms");
                nucleo[nombre] = c != r.counters.end() ? c->second.value : r.GetAdjustedCPUTime() / 1e3;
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
    auto &m = razones.medianas;
    auto &c = razones.nucleo;
    for (const char *red : {"0", "1"}) {
        const std::string a = std::string("BM_ResumenTrasVenta/4000/") + red,
                          b = std::string("BM_ResumenTrasVenta/100/") + red;
        if (m[a] > 0 && m[b] > 0)
            std::printf("%s: resumen en la página 4000 / 100 = %.2f (%.2f / %.2f ms); CPU del núcleo hasta el reposo "
                        "4000 / 100 = %.2f (%.2f / %.2f ms; la venta cruda %.2f ms)\n",
                        *red == '1' ? "en línea" : "sin conexión", m[a] / m[b], m[a] / 1e3, m[b] / 1e3, c[a] / c[b],
                        c[a], c[b], c["BM_VentaCrudaEnLinea"]);
    }
    for (const char *n : {"100", "1000", "4000"}) {
        const double leido = m[std::string("BM_ResumenLeido/") + n], crudo = m[std::string("BM_ResumenLeidoCrudo/") + n];
        if (leido > 0 && crudo > 0)
            std::printf("lectura completa con %s ventas: %.2f ms, cruda %.2f ms, razón %.2f\n", n, leido / 1e3, crudo / 1e3,
                        leido / crudo);
    }
    if (m["BM_ResumenLeido/4000"] > 0 && m["BM_ResumenLeido/100"] > 0)
        std::printf("lectura completa 4000 / 100 = %.2f\n", m["BM_ResumenLeido/4000"] / m["BM_ResumenLeido/100"]);
    benchmark::Shutdown();
    return 0;
}
