// The stand-in backend at a shop's scale: a table of 100,000 lots of one business, read as the
// program's download reads it (select=*, order=id.asc, 500 rows a page by offset) over HTTP.
//   - one page at the start, the middle and the end of the table (target ≤ 50 ms each);
//   - the whole table, page after page, as a lots refresh downloads it.
#include "servidor.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>

static constexpr int kLotes = 100000;
static constexpr int kPagina = 500;

// The stand-in with its demo, 100,000 lots for the minimarket, and a signed-in owner.
struct Nube {
    QTemporaryDir dir;
    std::unique_ptr<nube::Servidor> servidor;
    QNetworkAccessManager red;
    QString token;
    // Counted after seeding rather than taken from kLotes, so BM_TablaEntera checks against every
    // row of the business, demo rows included.
    qsizetype filas = 0; // the minimarket's lots: the demo's and ours

    Nube()
    {
        nube::Opciones op;
        op.datos = dir.path();
        op.puerto = 0;
        op.demo = true;
        op.pruebas = true;
        servidor = std::make_unique<nube::Servidor>(op);
        QString error;
        if (!servidor->iniciar(&error))
            qFatal("murendal-nube no arrancó: %s", qPrintable(error));
        // Seeding needs the server started first, because its database file must already hold the
        // demo minimarket.
        sembrar();
        QString clave;
        // Each account line splits on " · " into four parts; the owner's line gives its password
        // in the fourth. With no match, clave stays empty, sign-in yields no token, and the check
        // below aborts.
        for (const QString &linea : servidor->cuentasDemo()) {
            const QStringList partes = linea.split(QStringLiteral(" · "));
            if (partes.size() == 4 && partes[2] == QLatin1String("dueno@minimarket.murendal.test"))
                clave = partes[3];
        }
        const QJsonObject sesion =
            QJsonDocument::fromJson(pedir("POST", "/auth/v1/token?grant_type=password",
                                          QJsonDocument(QJsonObject{{"email", "dueno@minimarket.murendal.test"},
                                                                    {"password", clave}})
                                              .toJson()))
                .object();
        token = sesion.value("access_token").toString();
        if (token.isEmpty())
            qFatal("sin sesión en murendal-nube");
    }

    // The lots written straight into the stand-in's database (its own connection is in WAL).
    void sembrar()
    {
        sqlite3 *db = nullptr;
        sqlite3_open(QDir(dir.path()).filePath("murendal-nube.db").toUtf8().constData(), &db);
        // The server keeps its own connection open, so writes here wait up to 5 s for its locks
        // instead of failing at once.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(db, "SELECT id FROM negocios WHERE rubro = 'minimarket'", -1, &s, nullptr);
        if (sqlite3_step(s) != SQLITE_ROW)
            qFatal("sin el minimarket de la demo");
        const QByteArray negocio = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        // All 100,000 inserts run in one transaction; only the commit's result is checked, and a
        // failed commit is fatal.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO lotes (id, producto_id, numero_lote, fecha_vencimiento, cantidad, costo_unit, "
                               "created_at, negocio_id) VALUES (?, ?, 'A1', '2099-12-31', 12, 990, "
                               "'2026-01-01T00:00:00.000Z', ?)",
                           -1, &s, nullptr);
        for (int i = 0; i < kLotes; ++i) {
            // Random-looking ids, as the backend's UUIDs are: the order by id is not the order written.
            const QByteArray id = QByteArray::number(quint64(i) * 2654435761u % 4294967291u, 16).rightJustified(8, '0') +
                                  "-lote-" + QByteArray::number(i);
            // Two consecutive lots share a product: i = 4 and 5 both give "p2".
            const QByteArray producto = "p" + QByteArray::number(i / 2);
            sqlite3_bind_text(s, 1, id.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, producto.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 3, negocio.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            qFatal("no se pudieron sembrar los lotes: %s", sqlite3_errmsg(db));
        sqlite3_prepare_v2(db, "SELECT count(*) FROM lotes WHERE negocio_id = ?", -1, &s, nullptr);
        sqlite3_bind_text(s, 1, negocio.constData(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s) == SQLITE_ROW)
            filas = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        sqlite3_close(db);
    }

    QByteArray pedir(const QByteArray &metodo, const QString &ruta, const QByteArray &cuerpo = {})
    {
        QNetworkRequest p(QUrl(servidor->baseUrl() + ruta));
        p.setRawHeader("apikey", servidor->clavePublicable().toUtf8());
        // Until sign-in stores a token, the publishable key doubles as the bearer, which the token
        // request itself relies on.
        p.setRawHeader("Authorization", "Bearer " + (token.isEmpty() ? servidor->clavePublicable() : token).toUtf8());
        p.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *r = red.sendCustomRequest(p, metodo, cuerpo);
        // A local event loop keeps the call synchronous. The reply is freed with deleteLater, on a
        // later event loop turn.
        QEventLoop bucle;
        QObject::connect(r, &QNetworkReply::finished, &bucle, &QEventLoop::quit);
        bucle.exec();
        const QByteArray respuesta = r->readAll();
        r->deleteLater();
        return respuesta;
    }

    // One page as the download asks for it; answers its number of rows.
    qsizetype pagina(int desde)
    {
        QUrlQuery q;
        q.addQueryItem("select", "*");
        q.addQueryItem("order", "id.asc");
        q.addQueryItem("offset", QString::number(desde));
        q.addQueryItem("limit", QString::number(kPagina));
        // Invalid or non-array JSON yields an empty array, so an error reply counts as 0 rows and
        // fails the benchmarks' checks.
        return QJsonDocument::fromJson(pedir("GET", "/rest/v1/lotes?" + q.toString(QUrl::FullyEncoded))).array().size();
    }

    static Nube &una()
    {
        // Built once, on first use. main calls una() before running, so setup and seeding are
        // never timed.
        static Nube n;
        return n;
    }
};

static void BM_PaginaDeLotes(benchmark::State &state)
{
    Nube &n = Nube::una();
    // The offsets are 0, 50,000 and 99,500. Even the last is a full page, because the table holds
    // at least the 100,000 seeded rows.
    const int desde = int(state.range(0));
    for (auto _ : state)
        if (n.pagina(desde) != kPagina)
            state.SkipWithError("página incompleta");
}
BENCHMARK(BM_PaginaDeLotes)->Arg(0)->Arg(kLotes / 2)->Arg(kLotes - kPagina)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

static void BM_TablaEntera(benchmark::State &state)
{
    Nube &n = Nube::una();
    for (auto _ : state) {
        qsizetype filas = 0;
        // Stops at the first short page. With exactly 100,000 rows it fetches 200 full pages and
        // then an empty 201st.
        for (int desde = 0;; desde += kPagina) {
            const qsizetype f = n.pagina(desde);
            filas += f;
            if (f < kPagina)
                break;
        }
        if (filas != n.filas)
            state.SkipWithError("tabla incompleta");
    }
}
BENCHMARK(BM_TablaEntera)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

class Cifras : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> medianas;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // Only median aggregates of runs without errors are kept, keyed like
        // "BM_PaginaDeLotes/50000", in the benchmark's unit of ms.
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medianas[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Nube::una();
    Cifras cifras;
    benchmark::RunSpecifiedBenchmarks(&cifras);
    // rfind at position 0 tests the prefix; the text after '/' is the offset, e.g. "99500".
    for (const auto &[nombre, ms] : cifras.medianas)
        if (nombre.rfind("BM_PaginaDeLotes", 0) == 0)
            std::printf("página de 500 filas de %d, desde %s: %.1f ms (meta ≤ 50)\n", kLotes,
                        nombre.substr(nombre.find('/') + 1).c_str(), ms);
    benchmark::Shutdown();
    return 0;
}
