// The sale screen's road from a keystroke to what it shows, with 50,000 products in memory:
// a scanned code to the new priced cart, and re-pricing a 100-line cart. The reference is a
// bare hash lookup of the code, what finding the product costs at the least.
#include "pos/carrito_venta.h"

#include "rules/busqueda.h"

#include <benchmark/benchmark.h>

#include <QHash>

using namespace murendal;
using namespace murendal::pos;

static CatalogoVenta &catalogo()
{
    static CatalogoVenta c = [] {
        CatalogoVenta cat;
        QList<QJsonObject> productos;
        QHash<QString, double> stock;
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
            stock.insert(id, 1e6);
        }
        cat.fijarProductos(productos);
        cat.fijarStock(stock);
        return cat;
    }();
    return c;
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

BENCHMARK_MAIN();
