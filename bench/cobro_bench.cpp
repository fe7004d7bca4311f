// The charge, from `cobrar` to the sale durable on disk and answered (the printer bytes follow it),
// and then what the core does after it until it is idle again (the catalogue and stock it
// keeps for the sale screen brought up to date), on a catalogue of 3 products and of 50,000
// products with 100,000 lots (the argument). Beside it, its physical reference measured in the
// same run: one raw durable SQLite transaction writing the same rows (the cash session read,
// the duplicate check, each product and its lots read, the queue row, the lots, the last
// ticket and the saved cart removed). Then 1,000 sales charged back to back on one device
// whose queue is never emptied (offline all day): the medians of the first and the last
// hundred, so a charge that slows as the queue grows shows.
#include "data/almacen_local.h"
#include "data/bd_local.h"
#include "data/identidad.h"
#include "data/configuracion.h"
#include "data/nube_falsa.h"
#include "data/nube_proceso.h"
#include "data/transporte_http.h"
#include "data/servicios_datos.h"
#include "data/tiempo.h"

#include "venta_cruda.h"

#include <QCoreApplication>
#include <QFile>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include "exigir.h"
#include "mostrador.h"
#include "reposo.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include <unistd.h>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

namespace {

// The CPU a process spent so far, in ms, from the kernel's account (utime + stime).
double cpuProcesoMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> campos = f.readAll().split(')').last().trimmed().split(' ');
    return campos.size() > 12 ? (campos[11].toDouble() + campos[12].toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK)) : 0;
}

// The core of one device, signed in, with an open cash session and a catalogue of `productos`
// products (the three the sale scans, each with its lot, and past those two lots a product);
// the printer keeps only the size of what it is sent.
// The live queries the shell and the sale screen subscribe while a cashier sells.
const char *const kPantallaVenta[] = {"ventasConteo", "productosConteo", "ventasPendientesConteo", "pendientesConteo",
                                      "rechazados", "perfilPropio", "cajasLocales", "cajaSesiones", "cajasPorSubir",
                                      "resumenCaja", "pendientesOtroNegocio", "clientesActivos"};

struct Dispositivo {
    QTemporaryDir dir;
    NubeFalsa nube;
    std::unique_ptr<NubeProceso> nubeReal; // the stand-in, for a device online
    std::unique_ptr<TransporteQt> red;
    bool multi = false;                    // the checkout of the multi-currency mode
    Puente puente;
    std::unique_ptr<ServiciosDatos> datos;
    Mostrador mostrador;
    int conexion = 0;
    int id = 1;

    explicit Dispositivo(int productos = 3)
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
        Filas resto, lotes;
        for (int i = 3; i < productos; ++i) {
            const QString id = QString("p%1").arg(i);
            resto << QJsonObject{{"id", id}, {"nombre", QString("Artículo %1").arg(i)}, {"precio_venta", "990"},
                                 {"codigo_barras", QString::number(7900000000000LL + i)}, {"activo", 1},
                                 {"es_servicio", 0}, {"por_peso", 0}, {"negocio_id", "n1"}};
            for (int l = 0; l < 2; ++l)
                lotes << QJsonObject{{"id", QString("l%1-%2").arg(i).arg(l)}, {"producto_id", id}, {"cantidad", "12"},
                                     {"fecha_vencimiento", l ? "2099-12-31" : "2027-06-30"},
                                     {"created_at", "2026-01-01T00:00:00.000Z"}, {"negocio_id", "n1"}};
        }
        exigir(datos->bd()->transaccion([&]() -> Resultado<void> {
            if (auto r = datos->bd()->insertarFilas("productos", datos->bd()->columnasLocales("productos"), resto,
                                                    Reemplazar::No);
                !r)
                return r;
            return datos->bd()->insertarFilas("lotes", datos->bd()->columnasLocales("lotes"), lotes, Reemplazar::No);
        }),
               "catálogo");
        mostrador.montar(puente, *datos);
        exigir(mostrador.caja->abrir({{"fondo", "10000"}}), "apertura de caja");
    }
    // `n` sales saved before and never sent, as charges leave them (one product each).
    void colaSinSubir(int n)
    {
        const auto r = datos->bd()->transaccion([&]() -> Resultado<void> {
            for (int i = 0; i < n; ++i) {
                const QString payload = QStringLiteral(
                        R"({"p_items":[{"producto_id":"p0","cantidad":1,"precio":1990}],"p_pagos":[{"metodo":"efectivo","monto":1990}],"p_caja_sesion_id":"%1","p_cliente_id":null,"pago_detalle":null})")
                                                .arg(sesionAbierta());
                if (auto e = datos->bd()->ejecutar("INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, "
                                                   "negocio_id) VALUES (?, ?, '1990', ?, 0, 'n1')",
                                                   {QUuid::createUuid().toString(QUuid::WithoutBraces), payload,
                                                    isoUtc(QDateTime::currentMSecsSinceEpoch() - (n - i) * 1000LL)});
                    !e)
                    return e;
            }
            return {};
        });
        exigir(r, "ventas sin subir");
    }
    QString sesionAbierta()
    {
        const auto s = mostrador.caja->sesion();
        return s && s.valor().cajaId ? *s.valor().cajaId : QString();
    }
    // The minimarket of the stand-in backend, signed in as its owner, its catalogue (the demo's
    // and `productos` more, whose codes the sales scan) downloaded, a box open and up.
    struct EnLinea {
        int productos;
    };
    explicit Dispositivo(EnLinea enLinea) : multi(true)
    {
        nubeReal = std::make_unique<NubeProceso>();
        exigir(nubeReal->iniciar(0, {"--catalogo", QString::number(enLinea.productos)}), "el servidor de prueba");
        red = std::make_unique<TransporteQt>();
        datos = std::make_unique<ServiciosDatos>(puente, AjustesDatos{dir.path(), nubeReal->url, nubeReal->clave},
                                                 static_cast<TransporteHttp *>(red.get()));
        conexion = puente.abrirConexion("main");
        QObject::connect(&puente, &Puente::salida, &puente, [](int, const QByteArray &) {});
        const Cuenta cuenta = nubeReal->cuenta("Minimarket", "dueno");
        pedir("entrarConClave", {{"email", cuenta.email}, {"clave", cuenta.clave}});
        exigir(esperar([&] { return bool(datos->nube()->sesion()); }, 60000), "sesión");
        pedir("sincronizarTodo", {});
        exigir(esperar([&] { return contar("SELECT count(*) AS n FROM productos") >= enLinea.productos; }, 300000),
               "catálogo bajado");
        exigir(esperar([&] { return !datos->sincronizacion()->ocupado(); }, 300000), "primer pase");
        mostrador.montar(puente, *datos);
        exigir(mostrador.caja->abrir({{"fondo", "0"}}), "apertura de caja");
        exigir(esperar([&] { return contar("SELECT count(*) AS n FROM cajas_locales WHERE apertura_subida = 1") == 1; }),
               "apertura subida");
    }
    qint64 contar(const char *sql)
    {
        const auto f = datos->bd()->fila(QString::fromLatin1(sql));
        return f && f.valor() ? f.valor()->value("n").toInteger() : -1;
    }
    void suscribirPantallaVenta()
    {
        for (const char *consulta : kPantallaVenta)
            pedir("suscribir", {{"consulta", consulta}, {"params", QJsonObject()}});
    }
    void pedir(const QString &cmd, const QJsonObject &args)
    {
        puente.recibir(conexion, QJsonDocument(QJsonObject{{"id", id++}, {"cmd", cmd}, {"args", args}}).toJson());
    }
    // A cart of three products (sale `n` of an online shift scans its own three of the
    // catalogue), and its checkout opened: its version and total.
    std::pair<double, double> prepararVenta(int n = 0)
    {
        for (int i = 0; i < 3; ++i)
            pedir("escanearCodigo", {{"texto", nubeReal ? QString::number(7900000000000LL + (3 * n + i) % kProductosEnLinea)
                                                         : QString("78%1").arg(i)}});
        const auto abierto = mostrador.cobro->abrirCobro();
        if (!abierto)
            return {-1, 0};
        const QJsonObject a = abierto.valor().toObject();
        return {a.contains("version") ? a.value("version").toDouble() : -1, a.value("total").toDouble()};
    }
    // The charge's sale id, empty when it saved nothing.
    QString cobrar(std::pair<double, double> venta)
    {
        const QJsonObject formulario =
                multi ? QJsonObject{{"modo", "multi"}, {"metodo", "efectivo"}, {"referencia", ""}, {"monedaPago", "COP"},
                                    {"monedaVuelto", "COP"}, {"recibido", QString::number(venta.second)},
                                    {"billeteUno", false}, {"domicilio", false},
                                    {"combinado", QJsonObject{{"COP", filaVacia()}, {"USD", filaVacia()}, {"VES", filaVacia()}}}}
                      : QJsonObject{{"modo", "simple"}, {"metodo", "efectivo"}, {"recibido", "10000"}};
        const auto r = mostrador.cobro->cobrar({{"version", venta.first}, {"formulario", formulario}});
        return r ? QJsonDocument::fromJson(r.valor()).object().value("ventaId").toString() : QString();
    }
    bool copiaAqui(const QString &venta)
    {
        const auto f = datos->bd()->fila(QStringLiteral("SELECT count(*) AS n FROM ventas WHERE cliente_venta_id = ?"), {venta});
        return f && f.valor() && f.valor()->value("n").toInteger() == 1;
    }
    // Until an upload took the sale and fetched its server copy (it tells when it did so),
    // on the event loop: the wait spends no CPU of its own.
    bool esperarCopia(const QString &venta)
    {
        QEventLoop bucle;
        // The limit dies with the wait: a single-shot timer would stay registered for its whole
        // minute, and thousands of them would slow every timer the core starts.
        QTimer limite;
        limite.setSingleShot(true);
        QObject::connect(&limite, &QTimer::timeout, &bucle, &QEventLoop::quit);
        limite.start(60000);
        QObject::connect(datos->colaVentas(), &ColaVentas::subidaAceptada, &bucle, [&] {
            if (copiaAqui(venta))
                bucle.quit();
        });
        if (!copiaAqui(venta))
            bucle.exec();
        return copiaAqui(venta);
    }
    static QJsonObject filaVacia() { return {{"monto", ""}, {"metodo", "efectivo"}, {"referencia", ""}}; }
    static constexpr int kProductosEnLinea = 1000; // each sold 3 × 4,000 / 1,000 = 12 times: its lots hold 24
};

} // namespace

// Each iteration: the charge (its wall time: the sale is durable when it answers) plus the CPU
// the core spends after it until idle. The counters split the two.
static void cobrarHastaElReposo(benchmark::State &state, Dispositivo &d)
{
    d.suscribirPantallaVenta();
    asentar(); // the catalogue's first load and the first answers are not a charge's
    double cobro = 0, despues = 0;
    for (auto _ : state) {
        const auto venta = d.prepararVenta();
        asentar(); // the scans' own work is done before the charge starts
        const auto inicio = std::chrono::steady_clock::now();
        if (d.cobrar(venta).isEmpty()) {
            state.SkipWithError("el cobro no guardó la venta");
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count();
        const double tras = asentar();
        cobro += ms;
        despues += tras;
        state.SetIterationTime((ms + tras) / 1e3);
    }
    if (d.mostrador.bytesImpresos == 0)
        state.SkipWithError("no se imprimió ningún ticket");
    state.counters["cobro_ms"] = cobro / double(state.iterations());
    state.counters["despues_ms"] = despues / double(state.iterations());
}

static void BM_Cobrar(benchmark::State &state)
{
    Dispositivo d(int(state.range(0)));
    cobrarHastaElReposo(state, d);
}
BENCHMARK(BM_Cobrar)->Arg(3)->Arg(50000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(40)->Repetitions(5)->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });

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
    exigir(d.prepararVenta().first >= 0, "carrito guardado"); // only for a saved cart of the same three lines
    const auto fila = d.datos->bd()->fila(QStringLiteral("SELECT guardado FROM carritos WHERE id = 'n1'"));
    const QByteArray carrito = fila && fila.valor() ? fila.valor()->value("guardado").toString().toUtf8() : QByteArray("{}");
    int n = 0;
    for (auto _ : state) {
        // The charged cart was saved by the scans before it, as in the charge.
        state.PauseTiming();
        // The charge starts right after the core handled three scans and settled, with whatever
        // that left in the caches; the reference starts from the same place, or it would be
        // measured hot against a cold charge. The core's cart is emptied again, so it stays the
        // same three lines the raw write saves. That save comes before the settling too: the
        // first sync of the disk after a quiet spell is the slow one, and the charge's is one.
        exigir(d.prepararVenta().first >= 0, "carrito escaneado");
        d.pedir("vaciarCarrito", {});
        sqlite3_bind_text(guardarCarro, 1, carrito.constData(), -1, SQLITE_STATIC);
        correrCruda(guardarCarro);
        asentar();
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
BENCHMARK(BM_CobroReferenciaSqlite)->Unit(benchmark::kMicrosecond)->Iterations(40)->Repetitions(5)->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });

// One charge offline (the backend does not answer) with `n` sales already waiting unsent, the
// sale screen subscribed: the charge's wall time and the core's CPU after it until idle, the
// upload pass the save starts included. With 3,000 waiting it should cost what it costs with none.
static void BM_CobrarConCola(benchmark::State &state)
{
    Dispositivo d;
    asentar(); // the box's opening goes up before the backend goes away
    d.nube.armar(Falla(1, Falla::Tipo::SinRespuesta, 0, true));
    d.colaSinSubir(int(state.range(0)));
    cobrarHastaElReposo(state, d);
}
BENCHMARK(BM_CobrarConCola)->Arg(0)->Arg(3000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(40)->Repetitions(5)->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });

// A long shift charged as fast as the core answers, the sale screen subscribed, on the device
// the second argument names:
//   0  offline: the backend never answers and every sale stays unsent; after each charge the
//      event loop runs what is due and the next one starts;
//   1  online against the stand-in, the same: uploads and server copies come when they come;
//   2  online, each sale's server copy back before the next charge, as on a shop's device.
// Counters: charges per second over the first and the last 500, the core's CPU per sale over
// each (this thread is the core) and, online, the stand-in's.
static void BM_VentasSeguidas(benchmark::State &state)
{
    const int n = int(state.range(0));
    const int modo = int(state.range(1));
    constexpr int kBloque = 500;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Dispositivo> d = modo ? std::make_unique<Dispositivo>(Dispositivo::EnLinea{Dispositivo::kProductosEnLinea})
                                              : std::make_unique<Dispositivo>();
        if (!modo) {
            asentar(); // the box's opening goes up before the backend goes away
            d->nube.armar(Falla(1, Falla::Tipo::SinRespuesta, 0, true));
        }
        d->suscribirPantallaVenta();
        asentar();
        const qint64 nube = d->nubeReal ? d->nubeReal->pid() : 0;
        std::vector<double> fin(n), cpu(n), cpuNube(n);
        const auto inicio = std::chrono::steady_clock::now();
        const double cpu0 = cpuMs(), nube0 = cpuProcesoMs(nube);
        for (int i = 0; i < n; ++i) {
            const QString venta = d->cobrar(d->prepararVenta(i));
            if (venta.isEmpty()) {
                state.SkipWithError("el cobro no guardó la venta");
                return;
            }
            if (modo != 2)
                QCoreApplication::processEvents();
            else if (!d->esperarCopia(venta)) {
                state.SkipWithError("la copia del servidor no llegó");
                return;
            }
            fin[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
            cpu[i] = cpuMs() - cpu0;
            if (nube && (i + 1) % kBloque <= 1)
                cpuNube[i] = cpuProcesoMs(nube) - nube0;
        }
        const auto tramo = [&](const std::vector<double> &v, int desde) {
            return v[desde + kBloque - 1] - (desde ? v[desde - 1] : 0);
        };
        state.counters["primeras_por_s"] = kBloque / tramo(fin, 0);
        state.counters["ultimas_por_s"] = kBloque / tramo(fin, n - kBloque);
        state.counters["razon"] = tramo(fin, 0) / tramo(fin, n - kBloque);
        state.counters["cpu_primeras_ms"] = tramo(cpu, 0) / kBloque;
        state.counters["cpu_ultimas_ms"] = tramo(cpu, n - kBloque) / kBloque;
        if (nube) {
            state.counters["nube_primeras_ms"] = tramo(cpuNube, 0) / kBloque;
            state.counters["nube_ultimas_ms"] = tramo(cpuNube, n - kBloque) / kBloque;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_VentasSeguidas)->Args({3000, 0})->Args({4000, 1})->Args({4000, 2})->Unit(benchmark::kMillisecond)->Iterations(1);

// Prints, after the usual table, the charge over its reference and what follows a charge on
// each catalogue.
class Razones : public benchmark::ConsoleReporter
{
public:
    struct Cifra {
        double tiempo = 0; // µs
        double cobro = 0, despues = 0; // ms, the charges only
        std::map<std::string, double> contadores;
    };
    std::map<std::string, std::map<std::string, Cifra>> cifras; // aggregate → benchmark[/arg] → figures
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Aggregate)
                continue;
            std::string nombre = r.run_name.function_name;
            if (!r.run_name.args.empty())
                nombre += "/" + r.run_name.args;
            Cifra &c = cifras[r.aggregate_name][nombre];
            c.tiempo = r.GetAdjustedRealTime();
            if (const auto it = r.counters.find("cobro_ms"); it != r.counters.end())
                c.cobro = it->second.value;
            if (const auto it = r.counters.find("despues_ms"); it != r.counters.end())
                c.despues = it->second.value;
        }
        for (const Run &r : runs) // a single run of one iteration has no aggregate
            if (!r.error_occurred && r.run_type == Run::RT_Iteration && r.run_name.function_name == "BM_VentasSeguidas")
                for (const auto &[nombre, contador] : r.counters)
                    cifras["una"][r.run_name.function_name + "/" + r.run_name.args].contadores[nombre] = contador.value;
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
        auto &t = razones.cifras[agregado];
        const auto a = t.find("BM_Cobrar/3"), b = t.find("BM_CobroReferenciaSqlite");
        if (a != t.end() && b != t.end() && b->second.tiempo > 0)
            std::printf("razón (%s) cobro con 3 productos / BM_CobroReferenciaSqlite = %.2f (objetivo ≤ 1.5)\n",
                        agregado, a->second.cobro * 1e3 / b->second.tiempo);
    }
    for (const char *arg : {"3", "50000"}) {
        const auto &t = razones.cifras["median"];
        const auto a = t.find(std::string("BM_Cobrar/") + arg);
        if (a != t.end())
            std::printf("%s productos (mediana): cobro %.2f ms, después hasta el reposo %.2f ms, total %.2f ms\n", arg,
                        a->second.cobro, a->second.despues, a->second.tiempo / 1e3);
    }
    {
        const auto &t = razones.cifras["median"];
        const auto a = t.find("BM_CobrarConCola/3000"), b = t.find("BM_CobrarConCola/0"), ref = t.find("BM_CobroReferenciaSqlite");
        if (a != t.end() && b != t.end() && b->second.tiempo > 0)
            std::printf("sin conexión, cobro hasta el reposo con 3000 ventas sin subir / con ninguna = %.2f (%.2f / %.2f ms; "
                        "cobro %.2f / %.2f ms; la transacción cruda %.2f ms)\n",
                        a->second.tiempo / b->second.tiempo, a->second.tiempo / 1e3, b->second.tiempo / 1e3,
                        a->second.cobro, b->second.cobro, ref != t.end() ? ref->second.tiempo / 1e3 : 0.0);
    }
    for (const auto &[nombre, c] : razones.cifras["una"]) {
        const auto k = [&](const char *x) { return c.contadores.count(x) ? c.contadores.at(x) : 0.0; };
        std::printf("%s: primeras 500 %.1f cobros/s, últimas 500 %.1f cobros/s, razón %.2f (objetivo ≥ 0.7); CPU del "
                    "núcleo por venta %.2f → %.2f ms; del servidor de prueba %.2f → %.2f ms\n",
                    nombre.c_str(), k("primeras_por_s"), k("ultimas_por_s"), k("razon"), k("cpu_primeras_ms"),
                    k("cpu_ultimas_ms"), k("nube_primeras_ms"), k("nube_ultimas_ms"));
    }
    benchmark::Shutdown();
    return 0;
}
