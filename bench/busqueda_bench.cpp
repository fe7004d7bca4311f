// Product search over 50,000 products, as the sale screen runs it on every keystroke: the
// catalogue is indexed once, and each keystroke checks the products of the rarest run of
// characters it holds. The target is 1 ms in the worst case; the reference walks every
// prepared text in order, which is what the index answers (see the differential test).
#include "rules/busqueda.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

#include <algorithm>

using namespace murendal;

// Words with and without accents that the names are drawn from, so the queries depend on accent
// folding.
static const char *const kPalabras[] = {
    "Ácido", "fólico", "Ibuprofeno", "Paracetamol", "Jabón", "Champú", "Galletas", "Azúcar", "Café",
    "Leche", "Pañales", "Crema", "Vitamina", "Limón", "Niño", "Mantequilla", "Atún", "Jamón",
    "Queso", "Arroz", "Harina", "Aceite", "Salsa", "Maíz", "Té", "Cepillo", "Algodón", "Alcohol",
};

// Builds a repeatable catalogue from a generator seeded with 42. Each name is three random words,
// a number under 1000 and " g". Every third product gets an active ingredient and every fifth a
// box code "00" followed by its index. Barcodes step by 7919 from 7800000000000, so no two are
// equal.
static QList<ProductoBusqueda> catalogo(int cantidad)
{
    QRandomGenerator azar(42);
    const int n = int(std::size(kPalabras));
    QList<ProductoBusqueda> productos;
    productos.reserve(cantidad);
    for (int i = 0; i < cantidad; ++i) {
        ProductoBusqueda p;
        p.nombre = QStringLiteral("%1 %2 %3 %4 g").arg(QString::fromUtf8(kPalabras[azar.bounded(n)]),
                                                      QString::fromUtf8(kPalabras[azar.bounded(n)]),
                                                      QString::fromUtf8(kPalabras[azar.bounded(n)]))
                           .arg(azar.bounded(1000));
        if (i % 3 == 0)
            p.principio_activo = QString::fromUtf8(kPalabras[azar.bounded(n)]);
        p.codigo_barras = QString::number(7800000000000LL + i * 7919LL);
        if (i % 5 == 0)
            p.codigo_caja = QStringLiteral("00%1").arg(i);
        productos.append(p);
    }
    return productos;
}

static void BM_IndexarCatalogo(benchmark::State &estado)
{
    const QList<ProductoBusqueda> productos = catalogo(int(estado.range(0)));
    // Each iteration builds a fresh index; its size is kept so the build is not optimized away.
    for (auto _ : estado)
        benchmark::DoNotOptimize(IndiceBusqueda(productos).size());
}
BENCHMARK(BM_IndexarCatalogo)->Arg(50000)->Unit(benchmark::kMillisecond);

// Each query is a keystroke's full text; the live list asks for 60 results.
static void BM_TeclaBusqueda(benchmark::State &estado, const char *consulta)
{
    // The index is built once, outside the timed loop, so only buscar with a limit of 60 is
    // measured.
    const IndiceBusqueda indice(catalogo(50000));
    const QString q = QString::fromUtf8(consulta);
    for (auto _ : estado)
        benchmark::DoNotOptimize(indice.buscar(q, 60));
}
BENCHMARK_CAPTURE(BM_TeclaBusqueda, una_letra, "a")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TeclaBusqueda, dos_palabras, "acido foli")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TeclaBusqueda, sin_resultados, "zzzz qqq")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TeclaBusqueda, codigo_numerico, "0099999")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TeclaBusqueda, acentos, "ÁCIDO FÓLICO NIÑO")->Unit(benchmark::kMillisecond);

// The reference: the same folded texts and codes, prepared once, each keystroke checking them all.
struct Recorrido {
    // Parallel lists in catalogue order, so index i in each one refers to the same product.
    QStringList plegados, barras, cajas, barrasN, cajasN;
    explicit Recorrido(const QList<ProductoBusqueda> &productos)
    {
        for (const ProductoBusqueda &p : productos) {
            // Name and active ingredient folded and joined by a space; a product without an
            // ingredient adds the fold of an empty text.
            plegados << plegarTexto(p.nombre) + u' ' + plegarTexto(p.principio_activo.value_or(QString()));
            barras << p.codigo_barras.value_or(QString());
            cajas << p.codigo_caja.value_or(QString());
            barrasN << normalizarCodigo(p.codigo_barras);
            cajasN << normalizarCodigo(p.codigo_caja);
        }
    }
    // Returns the indices of the first limite products, in catalogue order, that match. A product
    // matches when every query word is inside its folded text, the raw query is inside either
    // code, or a digits-only query equals a normalized code.
    QList<qsizetype> buscar(const QString &consulta, qsizetype limite) const
    {
        const QString q = consulta.trimmed();
        const bool numerica = std::all_of(q.cbegin(), q.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        const QString normalizada = numerica ? normalizarCodigo(q) : QString();
        const QStringList palabras = plegarTexto(q).split(u' ', Qt::SkipEmptyParts);
        QList<qsizetype> salida;
        for (qsizetype i = 0; i < plegados.size() && salida.size() < limite; ++i) {
            // A query with no words matches no text, so only its codes can match.
            bool todas = !palabras.isEmpty();
            for (const QString &w : palabras)
                todas = todas && plegados[i].contains(w);
            if (todas || barras[i].contains(q) || cajas[i].contains(q)
                || (!normalizada.isEmpty() && (normalizada == barrasN[i] || normalizada == cajasN[i])))
                salida.append(i);
        }
        return salida;
    }
};

static void BM_TeclaRecorriendoTodo(benchmark::State &estado, const char *consulta)
{
    const Recorrido recorrido(catalogo(50000));
    const QString q = QString::fromUtf8(consulta);
    for (auto _ : estado)
        benchmark::DoNotOptimize(recorrido.buscar(q, 60));
}
BENCHMARK_CAPTURE(BM_TeclaRecorriendoTodo, una_letra, "a")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TeclaRecorriendoTodo, dos_palabras, "acido foli")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TeclaRecorriendoTodo, sin_resultados, "zzzz qqq")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TeclaRecorriendoTodo, codigo_numerico, "0099999")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TeclaRecorriendoTodo, acentos, "ÁCIDO FÓLICO NIÑO")->Unit(benchmark::kMillisecond);

static void BM_PorCodigo(benchmark::State &estado)
{
    const IndiceBusqueda indice(catalogo(50000));
    // Barcode of the last product, i = 49999: 7800000000000 + 49999 × 7919 = 7800395942081.
    const QString codigo = QString::number(7800000000000LL + 49999 * 7919LL);
    for (auto _ : estado)
        benchmark::DoNotOptimize(indice.porCodigo(codigo));
}
BENCHMARK(BM_PorCodigo)->Unit(benchmark::kMillisecond);
