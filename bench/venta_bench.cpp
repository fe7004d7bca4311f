// The sale screen's road from a keystroke to what it shows, with 50,000 products in memory:
// a scanned code to the new priced cart, re-pricing a 100-line cart and one product changed
// in the catalogue. Each has its reference in the same run: a bare hash lookup of the code,
// the lines priced without the record, and the whole catalogue built afresh beside a bare
// replacement of the row.
#include "pos/carrito_venta.h"

#include "rules/busqueda.h"

#include <benchmark/benchmark.h>

#include <QHash>

using namespace murendal;
using namespace murendal::pos;

static const QList<QJsonObject> &filasProductos();

static CatalogoVenta &catalogo()
{
    static CatalogoVenta c = [] {
        CatalogoVenta cat;
        QHash<QString, double> stock;
        for (const QJsonObject &p : filasProductos())
            stock.insert(p.value("id").toString(), 1e6);
        cat.fijarProductos(filasProductos());
        cat.fijarStock(stock);
        return cat;
    }();
    return c;
}

static const QList<QJsonObject> &filasProductos()
{
    static const QList<QJsonObject> filas = [] {
        QList<QJsonObject> productos;
        for (int i = 0; i < 50000; ++i) {
            const QString id = QStringLiteral("p%1").arg(i, 5, 10, QChar('0'));
            productos.append(QJsonObject{{"id", id},
                                         {"nombre", QStringLiteral("Producto %1").arg(i, 5, 10, QChar('0'))},
                                         {"precio_venta", QString::number(500 + i % 9000)},
                                         {"precio_ref_usd", "1.25"},
                                         {"codigo_barras", QString::number(7800000000000LL + i * 7919LL)},
                                         {"es_servicio", 0},
                                         {"por_peso", 0},
                                         {"precio_mayoreo", i % 4 ? QJsonValue(QString::number(400 + i % 9000)) : QJsonValue()}});
        }
        return productos;
    }();
    return filas;
}

static QString codigo(int i)
{
    return QString::number(7800000000000LL + i * 7919LL);
}

static ConfigNegocio config()
{
    ConfigNegocio c;
    c.moneda = QStringLiteral("COP");
    c.pais = QStringLiteral("venezuela");
    c.tasa_bcv = 40;
    return c;
}

// From the scanned code to the priced record the screen and the customer display receive.
static void BM_EscanearHastaElRegistro(benchmark::State &estado)
{
    const CatalogoVenta &cat = catalogo();
    const ConfigNegocio cfg = config();
    EstadoCarrito carrito;
    Carrito c(carrito, cat, MayoreoAuto::No);
    for (int i = 0; i < 5; ++i)
        c.escanearCodigo(codigo(i * 9000));
    int n = 0;
    for (auto _ : estado) {
        c.escanearCodigo(codigo((n++ % 5) * 9000));
        benchmark::DoNotOptimize(registroCarrito(carrito, cat, cfg));
    }
}
BENCHMARK(BM_EscanearHastaElRegistro)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_ReferenciaBusquedaDelCodigo(benchmark::State &estado)
{
    QHash<QString, int> porCodigo;
    for (int i = 0; i < 50000; ++i)
        porCodigo.insert(normalizarCodigo(codigo(i)), i);
    int n = 0;
    for (auto _ : estado)
        benchmark::DoNotOptimize(porCodigo.value(normalizarCodigo(codigo((n++ % 5) * 9000))));
}
BENCHMARK(BM_ReferenciaBusquedaDelCodigo)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_ValorarCarritoDe100Lineas(benchmark::State &estado)
{
    const CatalogoVenta &cat = catalogo();
    const ConfigNegocio cfg = config();
    EstadoCarrito carrito;
    Carrito c(carrito, cat, MayoreoAuto::No);
    for (int i = 0; i < 100; ++i)
        c.escanearCodigo(codigo(i * 499));
    c.alternarMayoreo();
    for (auto _ : estado)
        benchmark::DoNotOptimize(registroCarrito(carrito, cat, cfg));
}
BENCHMARK(BM_ValorarCarritoDe100Lineas)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The reference for re-pricing: the same 100 lines priced and summed, without the record the
// screens read.
static void BM_ReferenciaPreciosSinRegistro(benchmark::State &estado)
{
    const CatalogoVenta &cat = catalogo();
    EstadoCarrito carrito;
    Carrito c(carrito, cat, MayoreoAuto::No);
    for (int i = 0; i < 100; ++i)
        c.escanearCodigo(codigo(i * 499));
    c.alternarMayoreo();
    for (auto _ : estado) {
        EstadoCarrito copia = carrito;
        double total = 0;
        for (const LineaValorizada &v : Carrito(copia, cat, MayoreoAuto::No).valorizadas())
            total += precioLinea(v, carrito.ofertas, MayoreoAuto::No) * v.cantidad;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReferenciaPreciosSinRegistro)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A product edited in a catalogue of 50,000 (renamed, so it moves in the order, with a new
// barcode): what the sale screen's catalogue does for one changed row, beside building the
// whole catalogue afresh (what it did before) and a bare replacement of the row by its id.
static QJsonObject editado(int n)
{
    QJsonObject p = filasProductos().at((n * 7919) % 50000);
    p.insert("nombre", QStringLiteral("Producto %1 editado").arg(n % 50000, 5, 10, QChar('0')));
    p.insert("codigo_barras", QString::number(7700000000000LL + n));
    p.insert("activo", 1);
    return p;
}

static void BM_UnProductoCambiado(benchmark::State &estado)
{
    CatalogoVenta cat;
    cat.fijarProductos(filasProductos());
    int n = 0;
    for (auto _ : estado)
        cat.actualizarProductos({editado(n++)});
    benchmark::DoNotOptimize(cat.cantidadProductos());
}
BENCHMARK(BM_UnProductoCambiado)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// After a whole-table download in which one product changed: every row compared, one moved.
static void BM_DescargaConUnCambio(benchmark::State &estado)
{
    CatalogoVenta cat;
    cat.fijarProductos(filasProductos());
    QList<QJsonObject> filas = filasProductos();
    int n = 0;
    for (auto _ : estado) {
        QJsonObject p = editado(n++);
        p.remove("activo");
        const qsizetype i = (qsizetype(n - 1) * 7919) % 50000;
        const QJsonObject antes = filas.at(i);
        filas[i] = p; // its place in the list does not matter to the comparison
        cat.conciliarProductos(filas);
        filas[i] = antes;
    }
}
BENCHMARK(BM_DescargaConUnCambio)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_CatalogoReconstruido(benchmark::State &estado)
{
    CatalogoVenta cat;
    for (auto _ : estado)
        cat.fijarProductos(filasProductos());
}
BENCHMARK(BM_CatalogoReconstruido)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

static void BM_ReferenciaFilaReemplazada(benchmark::State &estado)
{
    QHash<QString, QJsonObject> porId;
    for (const QJsonObject &p : filasProductos())
        porId.insert(p.value("id").toString(), p);
    int n = 0;
    for (auto _ : estado) {
        const QJsonObject p = editado(n++);
        porId.insert(p.value("id").toString(), p);
    }
    benchmark::DoNotOptimize(porId.size());
}
BENCHMARK(BM_ReferenciaFilaReemplazada)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
