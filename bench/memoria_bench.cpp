// The memory of the first download: 50,000 products and 100,000 lots, every column, brought
// down page by page by the program's download, beside its reference in the same run: the
// same pages parsed and written as they arrive on raw SQLite (one statement per table
// prepared once, one transaction per table). Each runs in a process of its own, so that one's
// freed memory does not count for the other; the figure is the process's peak resident
// memory (the kernel's VmHWM), medians of three runs each, taking turns.
#include "data/configuracion.h"
#include "data/sincronizacion.h"

#include "descarga_banco.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace murendal;
using namespace murendal::datos;

// Runs its own executable twice per round, once with "--hijo descarga" and once with "--hijo
// referencia", and reads back two numbers from each child. The download child drives
// `Sincronizacion::bajarTabla` over a transport whose pages come from `banco::paginaDe`; the
// reference child feeds the same pages through one prepared insert per table. Each child records
// its resident memory, resets the kernel's peak, does its work, then prints the baseline and the
// new peak. The parent collects the peaks and prints the median of each side and their ratio.
static constexpr int kProductos = 50000;
static constexpr int kLotes = 100000;
static constexpr int kRepeticiones = 3;

// Any table name other than "productos" gets the lot count.
static int cuantasDe(const QString &tabla)
{
    return tabla == QLatin1String("productos") ? kProductos : kLotes;
}

// The kernel's figure for this process, in MB ("VmRSS", "VmHWM").
static double memoria(const char *campo)
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &linea : f.readAll().split('\n'))
        if (linea.startsWith(campo))
            return linea.mid(int(qstrlen(campo)) + 1).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

// From here on, the peak is measured afresh.
static void reiniciarPico()
{
    // Writing "5" to clear_refs makes the kernel reset the peak to the current resident size; the
    // program aborts if that fails, since a stale peak would include setup.
    QFile f("/proc/self/clear_refs");
    if (!f.open(QIODevice::WriteOnly) || f.write("5") != 1)
        qFatal("no se pudo reiniciar el pico de memoria");
}

static int hijoDescarga()
{
    banco::Base b;
    // Each request is answered by `banco::paginaDe`, given the table name, the offset, that
    // table's total row count and the product count.
    b.transporte.generar = [](const QString &tabla, int desde) {
        return banco::paginaDe(tabla, desde, cuantasDe(tabla), kProductos);
    };
    Configuracion config(*b.almacen, *b.nube);
    Sincronizacion sync(*b.bd, *b.almacen, *b.nube, *b.identidad, config, *b.colaVentas, *b.pendientes, b.reloj);
    // The baseline is read before the peak reset, so it includes everything set up so far.
    const double antes = memoria("VmRSS:");
    reiniciarPico();
    for (const char *tabla : {"productos", "lotes"}) {
        Tarea<Resultado<int>> t = sync.bajarTabla(tabla);
        // Pumps the event loop, waiting up to 50 ms each pass for new events, until the download
        // task finishes.
        while (!t.lista())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        // Any error, or a row count other than the table's total, aborts the child with a nonzero
        // exit, which the parent reports.
        if (!t.resultado() || t.resultado().valor() != cuantasDe(tabla))
            qFatal("la descarga de %s no terminó", tabla);
    }
    std::printf("%.1f %.1f\n", antes, memoria("VmHWM:"));
    return 0;
}

static int hijoReferencia()
{
    banco::Base esquema; // the same tables and indexes
    const QString ruta = esquema.dir.filePath("murendal-local-v2.db");
    QHash<QString, QStringList> columnas;
    for (const char *t : {"productos", "lotes"})
        columnas.insert(t, esquema.bd->columnasLocales(t));
    // The program's connection is closed, so that only the raw connection holds the file.
    esquema.bd.reset();
    sqlite3 *db = nullptr;
    sqlite3_open(ruta.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    const double antes = memoria("VmRSS:");
    reiniciarPico();
    for (const QString tabla : {"productos", "lotes"}) {
        const QStringList &c = columnas[tabla];
        sqlite3_stmt *insertar = nullptr;
        const QString sql = QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                                .arg(tabla, c.join(", "), QStringList(c.size(), "?").join(", "));
        sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &insertar, nullptr);
        // One transaction per table: old rows are cleared first, and every page is written before
        // the single commit.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_exec(db, ("DELETE FROM " + tabla).toUtf8().constData(), nullptr, nullptr, nullptr);
        // Pages are requested in steps of 500 rows, giving 100 pages for products and 200 for
        // lots.
        for (int desde = 0; desde < cuantasDe(tabla); desde += 500) {
            const QJsonArray filas = QJsonDocument::fromJson(banco::paginaDe(tabla, desde, cuantasDe(tabla), kProductos)).array();
            for (const QJsonValue &v : filas) {
                const QJsonObject f = v.toObject();
                for (int i = 0; i < c.size(); ++i) {
                    const QJsonValue x = f.value(c[i]);
                    if (x.isNull() || x.isUndefined()) {
                        sqlite3_bind_null(insertar, i + 1);
                    } else if (x.isBool() || x.isDouble()) {
                        sqlite3_bind_int64(insertar, i + 1, x.isBool() ? x.toBool() : x.toInteger());
                    } else {
                        const QByteArray texto = x.isString() ? x.toString().toUtf8()
                                                              : QJsonDocument(x.toArray()).toJson(QJsonDocument::Compact);
                        // SQLITE_TRANSIENT makes SQLite copy the bytes, because `texto` is
                        // destroyed at the end of this branch.
                        sqlite3_bind_text(insertar, i + 1, texto.constData(), int(texto.size()), SQLITE_TRANSIENT);
                    }
                }
                sqlite3_step(insertar);
                // Resetting the statement lets it be reused for the next row without preparing it
                // again.
                sqlite3_reset(insertar);
            }
        }
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            qFatal("la referencia no guardó %s", qPrintable(tabla));
        sqlite3_finalize(insertar);
    }
    std::printf("%.1f %.1f\n", antes, memoria("VmHWM:"));
    sqlite3_close(db);
    return 0;
}

struct Medida {
    double antes = 0, pico = 0;
};

// Runs one child and waits up to 600000 ms (ten minutes); a timeout or a nonzero exit is fatal. A
// missing figure in the child's output reads as 0.
static Medida correr(const char *hijo)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {"--hijo", hijo});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        qFatal("el proceso %s falló: %s", hijo, p.readAllStandardError().constData());
    const QList<QByteArray> cifras = p.readAllStandardOutput().trimmed().split(' ');
    return {cifras.value(0).toDouble(), cifras.value(1).toDouble()};
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The child branch is taken only with exactly two extra arguments; any name other than
    // "descarga" runs the reference.
    if (args.size() == 3 && args[1] == QLatin1String("--hijo"))
        return args[2] == QLatin1String("descarga") ? hijoDescarga() : hijoReferencia();
    std::vector<double> nuestro, referencia;
    for (int i = 0; i < kRepeticiones; ++i) {
        // The two children take turns in every round, so a slow period affects both sides alike.
        const Medida d = correr("descarga"), r = correr("referencia");
        std::printf("descarga: antes %.1f MB, pico %.1f MB · referencia: antes %.1f MB, pico %.1f MB\n", d.antes, d.pico,
                    r.antes, r.pico);
        nuestro.push_back(d.pico);
        referencia.push_back(r.pico);
    }
    // Sorts a copy and takes the middle element; with three peaks of 210, 198 and 205 MB, the
    // sorted list 198, 205, 210 gives 205.
    const auto mediana = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("pico de la primera descarga (%d productos, %d lotes): %.1f MB; referencia %.1f MB; razón %.2f "
                "(meta ≤ 1.5)\n",
                kProductos, kLotes, mediana(nuestro), mediana(referencia), mediana(nuestro) / mediana(referencia));
    return 0;
}
