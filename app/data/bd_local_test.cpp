/*
 * Checks the local SQLite store and the helpers around it. It covers the schema and how an older
 * file is brought up to date, how values bind and read back, bulk inserts and whole-table
 * replaces, and what each commit announces through tablasCambiadas and filasCambiadas. It also
 * covers time and number text forms, live queries, the key-value AlmacenLocal, the trigger-kept
 * sales count and when the write-ahead log is copied into the file. Each BdTest opens a fresh file
 * in its own temporary directory in SetUp, so no test sees another's rows. Tests that need their
 * own path or no store build it themselves.
 */
#include "almacen_local.h"
#include "bd_local.h"
#include "celdas.h"
#include "consultas_vivas.h"
#include "copia_consulta.h"
#include "esquema_local.h"
#include "prueba_qt.h"
#include "tiempo.h"

#include "rules/numeros.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>

#include <sqlite3.h>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::datos;

struct BdTest : ::testing::Test {
    // Declared before bd, so it is destroyed after it: the database closes before the directory
    // and its file are removed.
    QTemporaryDir dir;
    std::unique_ptr<BdLocal> bd;
    void SetUp() override
    {
        prueba::app();
        // Every fixture test uses this same file name; TheSalesCountFollowsEveryWriteOfTheSales
        // reopens it by name after closing bd.
        auto r = BdLocal::abrir(dir.filePath("murendal-local-v2.db"));
        // A fatal failure in SetUp stops the test body from running, so no test dereferences a
        // null bd.
        ASSERT_TRUE(r.ok()) << r.error().toStdString();
        bd = std::move(r.valor());
    }
    // Returns the row count of a table. The name is pasted into the SQL, so it is only given
    // literal table names; count(*) always yields one row, which is why valor() is read unchecked.
    qint64 contar(const QString &tabla)
    {
        return bd->fila("SELECT count(*) AS n FROM " + tabla).valor()->value("n").toInteger();
    }
};

TEST_F(BdTest, SchemaHasTheTwentySixTablesPlusThePrintingRecordsAndThePrivateFile)
{
    // These counts pin the schema: adding or dropping a local table, a catalog table or a products
    // column means updating them.
    EXPECT_EQ(tablasLocales().size(), 30);
    EXPECT_EQ(tablasCatalogo().size(), 19);
    EXPECT_EQ(tablasCatalogo().first(), "categorias");
    EXPECT_EQ(tablasCatalogo().last(), "cotizaciones");
    const QStringList columnas = bd->columnasLocales("productos");
    EXPECT_EQ(columnas.size(), 34);
    EXPECT_EQ(columnas.first(), "id");
    // An unknown table answers with an empty column list rather than a failure.
    EXPECT_TRUE(bd->columnasLocales("no_existe").isEmpty());
    const auto permisos = QFileInfo(dir.filePath("murendal-local-v2.db")).permissions();
    // The file must carry no group or other permission bits, only the owner's.
    EXPECT_EQ(permisos & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    EXPECT_TRUE(permisos & QFile::ReadOwner);
}

// Simulates a file from an earlier schema by rebuilding ultimo_ticket without venta_id and
// impreso, closing it as vieja leaves scope, then reopening the same path.
TEST(BdEsquema, AFileFromAnEarlierVersionGainsTheNewColumnsAndKeepsItsRows)
{
    prueba::app();
    QTemporaryDir dir;
    const QString ruta = dir.filePath("murendal-local-v2.db");
    {
        // The last ticket as an earlier version kept it, without its sale.
        auto vieja = BdLocal::abrir(ruta);
        ASSERT_TRUE(vieja.ok());
        ASSERT_TRUE(vieja.valor()->ejecutar("DROP TABLE ultimo_ticket"));
        ASSERT_TRUE(vieja.valor()->ejecutar("CREATE TABLE ultimo_ticket (id text PRIMARY KEY NOT NULL, ticket text, "
                                            "negocio_id text, guardado_at text)"));
        ASSERT_TRUE(vieja.valor()->ejecutar("INSERT INTO ultimo_ticket VALUES ('n1', '{}', 'n1', 'x')"));
    }
    auto r = BdLocal::abrir(ruta);
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
    auto &bd = *r.valor();
    // The expected order shows the new columns appended after the ones the old table had, with the
    // old row left in place.
    EXPECT_EQ(bd.columnasLocales("ultimo_ticket"),
              QStringList({"id", "ticket", "negocio_id", "guardado_at", "venta_id", "impreso"}));
    const auto fila = bd.fila("SELECT ticket, venta_id FROM ultimo_ticket WHERE id = 'n1'");
    ASSERT_TRUE(fila && fila.valor());
    EXPECT_EQ(fila.valor()->value("ticket").toString(), "{}");
    // A column added by the upgrade reads as null on rows that existed before it.
    EXPECT_TRUE(fila.valor()->value("venta_id").isNull());
}

// How a parameter reaches SQLite: read back with its type.
TEST_F(BdTest, ValorSqlite)
{
    // Each case binds one JSON value and reads back both the value and SQLite's typeof.
    struct Caso {
        const char *nombre;
        QJsonValue entrada;
        QJsonValue esperado;
        const char *tipo;
    } casos[] = {
        {"absent", QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Null), "null"},
        {"empty text", QString(), QJsonValue(QJsonValue::Null), "null"},
        {"true", true, 1, "integer"},
        {"false", false, 0, "integer"},
        {"object", QJsonObject{{"a", 1}}, QString("{\"a\":1}"), "text"},
        {"list", QJsonArray{1, "x"}, QString("[1,\"x\"]"), "text"},
        {"number", 2.5, 2.5, "real"},
        {"whole number", 1501.0, 1501, "integer"},
        {"text", QString("hola"), QString("hola"), "text"},
    };
    // Traces the mapping: absent and null text bind as NULL, booleans as integers 1 and 0, objects
    // and arrays as compact JSON text, and 1501.0 as the integer 1501 because it has no fraction,
    // while 2.5 stays real.
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        // The same ?1 appears twice, so one bound parameter is read both as a value and as its
        // type.
        const auto fila = bd->fila("SELECT ?1 AS v, typeof(?1) AS t", QJsonArray{c.entrada});
        ASSERT_TRUE(fila && fila.valor());
        EXPECT_EQ(fila.valor()->value("v"), c.esperado);
        EXPECT_EQ(fila.valor()->value("t").toString(), QString::fromLatin1(c.tipo));
    }
}

// The plain parameters of a sale's statements bind as the JSON value of the same data.
TEST_F(BdTest, APlainParameterBindsAsItsJsonValue)
{
    // Each case binds a Parametro through recorrerSoloLectura and the matching JSON value through
    // fila. It then requires both paths to read back the same value and SQLite type.
    const QString vacio, hola = QStringLiteral("hola");
    const std::optional<QString> ninguno, alguno = QStringLiteral("n1");
    const QByteArray objeto = "{\"a\":1}", sinBytes;
    struct Caso {
        const char *nombre;
        Parametro plano;
        QJsonValue json;
    } casos[] = {
        {"none", Parametro(), QJsonValue(QJsonValue::Undefined)},
        {"no optional text", Parametro(ninguno), QJsonValue(QJsonValue::Null)},
        {"an optional text", Parametro(alguno), QStringLiteral("n1")},
        {"empty text", Parametro(vacio), vacio},
        {"text", Parametro(hola), hola},
        {"whole number", Parametro(1501.0), 1501.0},
        {"number", Parametro(2.5), 2.5},
        {"true", Parametro(true), true},
        {"JSON text already in UTF-8", Parametro(objeto), QJsonObject{{"a", 1}}},
        {"no bytes", Parametro(sinBytes), QJsonValue(QJsonValue::Null)},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto comoJson = bd->fila("SELECT ?1 AS v, typeof(?1) AS t", QJsonArray{c.json});
        ASSERT_TRUE(comoJson && comoJson.valor());
        QJsonValue valor;
        QString tipo;
        const Parametro uno[] = {c.plano};
        // The callback runs once per result row with the raw statement; column 0 is the value and
        // column 1 its type.
        ASSERT_TRUE(bd->recorrerSoloLectura("SELECT ?1 AS v, typeof(?1) AS t", uno, [&](sqlite3_stmt *s) {
                          valor = valorCelda(s, 0);
                          tipo = textoCelda(s, 1);
                      }).ok());
        EXPECT_EQ(valor, comoJson.valor()->value("v"));
        EXPECT_EQ(tipo, comoJson.valor()->value("t").toString());
    }
    // A count that does not match the statement is refused, as with JSON parameters.
    EXPECT_FALSE(bd->ejecutar("DELETE FROM carritos WHERE id = ?", parametros(hola, hola)).ok());
}

// A thousand rows across every products column hold far more values than SQLite lets one statement
// bind, so insertarFilas must split them into several statements.
TEST_F(BdTest, InsertRowsSplitsStatementsKeepsOrderAndDropsForeignColumns)
{
    Filas filas;
    for (int i = 0; i < 1000; ++i)
        filas.append(QJsonObject{{"id", QString("p%1").arg(i, 4, 10, QChar('0'))},
                                 {"nombre", QString("Producto %1").arg(i)},
                                 {"activo", true},
                                 {"columna_del_backend", "x"}});
    // columnasLocales lists only the table's own columns; columna_del_backend is not among them
    // and is dropped instead of failing the insert.
    const QStringList columnas = bd->columnasLocales("productos");
    ASSERT_TRUE(bd->transaccion([&] { return bd->insertarFilas("productos", columnas, filas, Reemplazar::No); }));
    EXPECT_EQ(contar("productos"), 1000);
    const auto p = bd->fila("SELECT * FROM productos WHERE id = 'p0999'").valor();
    ASSERT_TRUE(p);
    // A JSON true is stored as the integer 1, and a column absent from the row stays null.
    EXPECT_EQ(p->value("activo").toInt(), 1);
    EXPECT_TRUE(p->value("precio_venta").isNull());
}

TEST_F(BdTest, ReplaceIsAllOrNothingAndTolleratesRepeatedRows)
{
    const QStringList columnas = bd->columnasLocales("categorias");
    // reemplazarTabla clears the table and writes the given rows; an optional callback runs inside
    // the same transaction.
    ASSERT_TRUE(bd->reemplazarTabla("categorias", columnas, {QJsonObject{{"id", "a"}, {"nombre", "A"}}}));
    // A failure inside the transaction leaves the old rows.
    const auto fallida = bd->reemplazarTabla("categorias", columnas, {QJsonObject{{"id", "b"}}},
                                             [] { return Resultado<void>(Fallo{"no"}); });
    EXPECT_FALSE(fallida.ok());
    EXPECT_EQ(contar("categorias"), 1);
    EXPECT_TRUE(bd->fila("SELECT id FROM categorias WHERE id='a'").valor().has_value());
    // The same id twice in the downloaded pages is kept once.
    ASSERT_TRUE(bd->reemplazarTabla("categorias", columnas,
                                    {QJsonObject{{"id", "c"}, {"nombre", "1"}}, QJsonObject{{"id", "c"}, {"nombre", "2"}}}));
    // Two rows with the same id collapse into one row, not a constraint failure.
    EXPECT_EQ(contar("categorias"), 1);
}

TEST_F(BdTest, CommitAnnouncesWrittenTablesIncludingWholeTableDeletes)
{
    // tablasCambiadas carries the set of tables a commit wrote.
    QSignalSpy spy(bd.get(), &BdLocal::tablasCambiadas);
    ASSERT_TRUE(bd->ejecutar("INSERT INTO sabores (id, nombre) VALUES ('s1', 'Fresa')"));
    ASSERT_TRUE(bd->ejecutar("INSERT INTO lotes (id, cantidad) VALUES ('l1', '3')"));
    // Each statement outside a transaction commits by itself, so two inserts give two
    // announcements.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.takeFirst().at(0).value<QSet<QString>>(), QSet<QString>{"sabores"});
    spy.clear();
    ASSERT_TRUE(bd->transaccion([&]() -> Resultado<void> {
        if (auto r = bd->ejecutar("DELETE FROM sabores"); !r)
            return r;
        if (auto r = bd->ejecutar("DELETE FROM lotes"); !r)
            return r;
        // Meets no row, so productos must not appear in the announced set, while both whole-table
        // deletes do.
        return bd->ejecutar("UPDATE productos SET nombre = 'x' WHERE id = 'ninguno'"); // meets no row
    }));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).value<QSet<QString>>(), (QSet<QString>{"sabores", "lotes"}));
    // A rolled-back transaction announces nothing.
    (void)bd->transaccion([&]() -> Resultado<void> {
        (void)bd->ejecutar("INSERT INTO sabores (id) VALUES ('s2')");
        return Fallo{"no"};
    });
    EXPECT_EQ(spy.count(), 0);
    // The rollback also removed the row inserted inside it.
    EXPECT_EQ(contar("sabores"), 0);
    // Writes that change no row (a delete of nothing, the same row saved again) announce nothing.
    ASSERT_TRUE(bd->ejecutar("DELETE FROM lotes"));
    const QJsonObject sabor{{"id", "s9"}, {"nombre", "Menta"}, {"created_at", "2026-01-02T03:04:05.000Z"}};
    ASSERT_TRUE(bd->guardarFilas("sabores", bd->columnasLocales("sabores"), {sabor}));
    ASSERT_EQ(spy.count(), 1);
    spy.clear();
    // Saving an identical row a second time changes no value, so it must produce no signal.
    ASSERT_TRUE(bd->guardarFilas("sabores", bd->columnasLocales("sabores"), {sabor}));
    EXPECT_EQ(spy.count(), 0);
}

// One statement run several times: within a commit, after a rollback and in the next commit,
// every commit still names its table, its columns and the rows of every run.
TEST_F(BdTest, AStatementRunAgainIsAnnouncedByEveryCommit)
{
    // These rows are inserted before connecting, so their commits are not recorded in cambios.
    for (const char *id : {"l1", "l2", "l3"})
        ASSERT_TRUE(bd->ejecutar("INSERT INTO lotes (id, cantidad) VALUES (?, '3')", {id}));
    QList<CambiosFilas> cambios;
    // bd is both sender and context in the same thread, so the lambda runs as the signal is
    // emitted and cambios is filled synchronously.
    QObject::connect(bd.get(), &BdLocal::filasCambiadas, bd.get(), [&](const CambiosFilas &c) { cambios << c; });
    const QString sql = QStringLiteral("UPDATE lotes SET cantidad = ? WHERE id = ?");
    const auto actualizar = [&](const QStringList &ids, const QString &cantidad) {
        return bd->transaccion([&]() -> Resultado<void> {
            for (const QString &id : ids)
                if (auto r = bd->ejecutar(sql, {cantidad, id}); !r)
                    return r;
            return {};
        });
    };
    // Maps ids to SQLite rowids, the form in which filasCambiadas reports rows.
    const auto filas = [&](const QStringList &ids) {
        QList<qint64> r;
        for (const QString &id : ids)
            r << bd->fila("SELECT rowid AS r FROM lotes WHERE id = ?", {id}).valor()->value("r").toInteger();
        return r;
    };
    ASSERT_TRUE(actualizar({"l1", "l2"}, "2"));
    EXPECT_FALSE(bd->transaccion([&]() -> Resultado<void> {
        if (auto r = bd->ejecutar(sql, {"1", "l1"}); !r)
            return r;
        return Fallo{"no"}; // rolled back: announces nothing
    }));
    ASSERT_TRUE(actualizar({"l3"}, "1"));
    ASSERT_TRUE(bd->ejecutar(sql, {"0", "l2"})); // outside a transaction
    ASSERT_EQ(cambios.size(), 3);
    // Expected per commit: the first transaction's two rows, nothing from the rollback, l3 alone,
    // then l2 from the write outside a transaction, each naming only cantidad.
    const QList<QStringList> esperadas{{"l1", "l2"}, {"l3"}, {"l2"}};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(cambios[i].contains("lotes")) << i;
        EXPECT_EQ(cambios[i].value("lotes").filas, filas(esperadas[i])) << i;
        EXPECT_EQ(cambios[i].value("lotes").columnas, QSet<QString>{"cantidad"}) << i;
    }
}

// A commit names the columns a write really changed: the server copy of a sale stored by upsert
// changes none (it is new), a copy stored again as it was announces nothing, and an update
// names only the columns whose value moved; only a REPLACE may have dropped a row unseen.
TEST_F(BdTest, AWriteAnnouncesTheColumnsItReallyChanged)
{
    // Only these four columns are written, so each case's announced columns can be stated exactly.
    const QStringList columnas = {"id", "total", "estado", "cliente_venta_id"};
    const auto venta = [](const char *id, const char *total, const char *estado) {
        return QJsonObject{{"id", id}, {"total", total}, {"estado", estado}, {"cliente_venta_id", QString("q-") + id}};
    };
    const struct {
        const char *nombre;
        std::function<Resultado<void>()> escribir;
        bool anuncia;
        QSet<QString> columnas;
        // reemplazos marks a write that may have removed a row without reporting it.
        bool reemplazos;
    } casos[] = {
        {"a new copy, by upsert", [&] { return bd->guardarFilas("ventas", columnas, {venta("v2", "20", "completada")}); },
         true, {}, false},
        {"the same copy again", [&] { return bd->guardarFilas("ventas", columnas, {venta("v1", "10", "completada")}); },
         false, {}, false},
        {"a copy voided", [&] { return bd->guardarFilas("ventas", columnas, {venta("v1", "10", "anulada")}); },
         true, {"estado"}, false},
        {"an update setting one column as it was and one anew",
         [&] { return bd->ejecutar("UPDATE ventas SET cliente_venta_id = 'q-v1', total = '11' WHERE id = 'v1'"); },
         true, {"total"}, false},
        {"a replace", [&] { return bd->insertarFilas("ventas", columnas, {venta("v1", "10", "completada")}, Reemplazar::Si); },
         true, {}, true},
    };
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each case starts from the single row v1 with total 10 and estado completada, written
        // before the connection, so only the case's own write is caught.
        ASSERT_TRUE(bd->ejecutar("DELETE FROM ventas"));
        ASSERT_TRUE(bd->guardarFilas("ventas", columnas, {venta("v1", "10", "completada")}));
        QList<CambiosFilas> cambios;
        const auto conexion = QObject::connect(bd.get(), &BdLocal::filasCambiadas, bd.get(),
                                               [&](const CambiosFilas &x) { cambios << x; });
        const auto r = c.escribir();
        // Disconnecting right after the write keeps the next case's reset out of this case's list.
        QObject::disconnect(conexion);
        ASSERT_TRUE(r) << r.error().toStdString();
        ASSERT_EQ(cambios.size(), c.anuncia ? 1 : 0);
        if (!c.anuncia)
            continue;
        ASSERT_TRUE(cambios[0].contains("ventas"));
        const CambiosTabla &v = cambios[0].value("ventas");
        // Only columns whose value changed are listed: the upsert of the new v2 lists none, the
        // void lists estado, and the update lists total because cliente_venta_id already held
        // q-v1.
        EXPECT_EQ(v.columnas, c.columnas);
        EXPECT_EQ(v.reemplazos, c.reemplazos);
        // No case may mark the whole table as changed.
        EXPECT_FALSE(v.todas);
        EXPECT_EQ(v.filas.size(), 1);
    }
}

TEST_F(BdTest, WeighedQuantityKeepsItsDecimalsAndTimesTakeOneForm)
{
    const QStringList columnas = bd->columnasLocales("venta_items");
    // A weighed quantity of 0.25 must not be rounded or truncated on the way in.
    ASSERT_TRUE(bd->guardarFilas("venta_items", columnas, {QJsonObject{{"id", "i1"}, {"cantidad", 0.25}}}));
    EXPECT_DOUBLE_EQ(bd->fila("SELECT cantidad FROM venta_items").valor()->value("cantidad").toDouble(), 0.25);

    ASSERT_TRUE(bd->guardarFilas("ventas", bd->columnasLocales("ventas"),
                                 {QJsonObject{{"id", "v1"}, {"created_at", "2026-03-01 10:00:00.123456+00"}}}));
    // A backend instant with microseconds and a +00 offset is stored in the device form, cut to
    // milliseconds with a Z.
    EXPECT_EQ(bd->fila("SELECT created_at FROM ventas").valor()->value("created_at").toString(),
              "2026-03-01T10:00:00.123Z");

    // Every kind of value a downloaded row brings, as the table keeps it.
    ASSERT_TRUE(bd->guardarFilas("ventas", bd->columnasLocales("ventas"),
                                 {QJsonObject{{"id", "v2"}, {"created_at", "2026-03-01T10:00:00.123Z"}, {"folio", 7},
                                              {"total", "1990.5"}, {"neto", 2.5}, {"estado", ""},
                                              {"pago_detalle", QJsonArray{QJsonObject{{"m", 1}}}}, {"iva", true}}}));
    // Reads back how ventas keeps each kind of value from a downloaded row.
    const QJsonObject v2 = *bd->fila("SELECT * FROM ventas WHERE id = 'v2'").valor();
    EXPECT_EQ(v2.value("created_at").toString(), "2026-03-01T10:00:00.123Z");
    EXPECT_EQ(v2.value("folio").toInteger(), 7);
    // The text 1990.5 is kept as text, and the number 2.5 also reads back as text, 2.5.
    EXPECT_EQ(v2.value("total").toString(), "1990.5");
    EXPECT_EQ(v2.value("neto").toString(), "2.5");
    // An empty string is stored as null.
    EXPECT_TRUE(v2.value("estado").isNull());
    // Arrays are kept as compact JSON text, and true as the text 1.
    EXPECT_EQ(v2.value("pago_detalle").toString(), "[{\"m\":1}]");
    EXPECT_EQ(v2.value("iva").toString(), "1");
    EXPECT_TRUE(v2.value("cajero_id").isNull());
}

// The device's instants, written field by field, read as Qt's own UTC calendar writes them.
TEST(Tiempo, AnInstantIsWrittenAsTheCalendarSaysIt)
{
    // The cases include zero, values either side of the epoch, whole days, and the bounds of the
    // four-digit years Qt's format writes.
    const qint64 casos[] = {0, 1, 999, -1, -86400000, 951782400000 /* 2000-02-29 */, 1767225599999 /* 2025-12-31 end */,
                            1772323200123, 253402300799999 /* 9999-12-31 end */, -62135596800000 /* year 1 */};
    for (const qint64 ms : casos) {
        SCOPED_TRACE(ms);
        // isoUtc must produce exactly Qt's own UTC rendering with milliseconds and a trailing Z.
        EXPECT_EQ(isoUtc(ms),
                  QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
    }
}

TEST(Tiempo, InstantsAndNumbers)
{
    struct Caso {
        const char *nombre;
        QString entrada;
        QString esperado;
    } casos[] = {
        {"device form", "2026-03-01T10:00:00.000Z", "2026-03-01T10:00:00.000Z"},
        {"offset with colon", "2026-03-01T07:00:00-03:00", "2026-03-01T10:00:00.000Z"},
        {"backend micros", "2026-03-01 10:00:00.5+00", "2026-03-01T10:00:00.500Z"},
        {"plus zero", "2026-03-01T10:00:00.123+00:00", "2026-03-01T10:00:00.123Z"},
        {"a date is not an instant", "2026-03-01", "2026-03-01"},
        {"text", "hola", "hola"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(normalizarInstante(c.entrada), c.esperado);
    }
    // numeroATexto writes whole numbers without a decimal point, keeps the shortest digits that
    // read back to the same double, never uses an exponent for 1e6, and writes negative zero as 0.
    EXPECT_EQ(numeroATexto(1501), "1501");
    EXPECT_EQ(numeroATexto(2.75), "2.75");
    EXPECT_EQ(numeroATexto(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(numeroATexto(1e6), "1000000");
    EXPECT_EQ(numeroATexto(-0.0), "0");
}

TEST_F(BdTest, LiveQueryAnswersThenPushesOnceAfterABurstAndRefusesWrites)
{
    ConsultasVivas vivas(*bd);
    // definir registers a named query whose builder turns the subscription's arguments into a
    // statement.
    vivas.definir("sabores", [](const QJsonObject &) -> Resultado<SentenciaViva> {
        return SentenciaViva{"SELECT id, nombre FROM sabores ORDER BY id", {}};
    });
    vivas.definir("escribe", [](const QJsonObject &) -> Resultado<SentenciaViva> {
        return SentenciaViva{"DELETE FROM sabores", {}};
    });
    // A statement that writes is refused at subscribe time, as is a name that was never defined.
    EXPECT_FALSE(vivas.suscribir(1, "escribe", {}).ok());
    EXPECT_FALSE(vivas.suscribir(1, "noExiste", {}).ok());

    // suscribir answers at once with the current rows as JSON bytes.
    const auto sub = vivas.suscribir(1, "sabores", {});
    ASSERT_TRUE(sub.ok());
    const QJsonObject primera = QJsonDocument::fromJson(sub.valor()).object();
    EXPECT_TRUE(primera.value("filas").toArray().isEmpty());
    prueba::CopiaConsulta copia(primera);
    QSignalSpy spy(&vivas, &ConsultasVivas::cambios);
    // Fifty separate commits land before the event loop runs, so the live query must collapse them
    // into one push.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(bd->ejecutar("INSERT INTO sabores (id) VALUES (?)", {QString::number(i)}));
    ASSERT_TRUE(prueba::esperar([&] { return spy.count() > 0; }));
    EXPECT_EQ(spy.count(), 1);
    // The third argument of cambios is the JSON change that CopiaConsulta applies to its copy of
    // the rows.
    copia.aplicar(QJsonDocument::fromJson(spy.at(0).at(2).toByteArray()).object());
    EXPECT_EQ(copia.tamano(), 50);
    // A table it does not read wakes nothing; a whole-table delete does.
    ASSERT_TRUE(bd->ejecutar("INSERT INTO lotes (id) VALUES ('l')"));
    // A delete of every sabores row must wake the query, even though the lotes insert before it
    // does not touch its table.
    ASSERT_TRUE(bd->ejecutar("DELETE FROM sabores"));
    ASSERT_TRUE(prueba::esperar([&] { return spy.count() > 1; }));
    copia.aplicar(QJsonDocument::fromJson(spy.at(1).at(2).toByteArray()).object());
    EXPECT_EQ(copia.tamano(), 0);
    // Closing connection 1 drops every subscription it held.
    vivas.cerrarConexion(1);
    EXPECT_EQ(vivas.suscripciones(), 0);
}

TEST(Almacen, PersistsAnnouncesAndStaysPrivate)
{
    prueba::app();
    QTemporaryDir dir;
    const QString ruta = dir.filePath("murendal-local-almacen.db");
    {
        std::unique_ptr<AlmacenLocal> a = std::move(AlmacenLocal::abrir(ruta).valor());
        QSignalSpy spy(a.get(), &AlmacenLocal::cambiado);
        // Saving a new value emits cambiado; saving the value already stored does not.
        ASSERT_TRUE(a->guardar("murendal-local:negocio-activo", "n1"));
        ASSERT_TRUE(a->guardar("murendal-local:negocio-activo", "n1")); // same value: no event
        ASSERT_TRUE(a->guardar("x", "1"));
        ASSERT_TRUE(a->borrar("x"));
        // Three events: the first save of the key, the save of x, and the delete of x.
        EXPECT_EQ(spy.count(), 3);
        // A delete announces an empty optional as the new value.
        EXPECT_FALSE(spy.at(2).at(1).value<std::optional<QString>>().has_value());
    }
    // Reopening the same path shows that values persist and a deleted key stays gone.
    std::unique_ptr<AlmacenLocal> a = std::move(AlmacenLocal::abrir(ruta).valor());
    EXPECT_EQ(a->leer("murendal-local:negocio-activo").value_or(""), "n1");
    EXPECT_FALSE(a->leer("x").has_value());
    EXPECT_EQ(QFileInfo(ruta).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

// A number read straight from a column is what numeroO0 reads from the same text, whichever
// road the reader takes (the plain decimals from the bytes, the rest through the text).
TEST_F(BdTest, ANumberReadFromItsColumnIsTheOneItsTextSays)
{
    // The texts cover plain and exponent decimals, leading zeros, signs, overflow, spaces, hex,
    // infinities, nan, malformed numbers and non-ASCII digits, so every branch of numeroCelda is
    // compared with numeroO0.
    const char *textos[] = {"990", "2.35", "-1.5e3", "0.1", "007", "5.", ".5", "-0", "1e400", " 12 ", "+3", "0x10",
                            "Infinity", "-inf", "nan", "abc", "", "1e", "1,5", "1.5.", "-", ".", "12abc", "١٢"};
    for (const char *t : textos) {
        SCOPED_TRACE(t);
        // Starts at a value no case yields, so a callback that never ran shows up as a mismatch.
        double leido = -12345;
        ASSERT_TRUE(bd->recorrerSoloLectura("SELECT ? AS x", {QString::fromUtf8(t)}, nullptr,
                                            [&](sqlite3_stmt *s) { leido = numeroCelda(s, 0); }));
        const double esperado = numeroO0(QString::fromUtf8(t));
        EXPECT_EQ(leido, esperado);
        // EXPECT_EQ treats -0 and 0 as equal, so the sign bit is checked separately, as the -0
        // case needs.
        EXPECT_EQ(std::signbit(leido), std::signbit(esperado));
    }
}

// The sales count the shell shows is kept by triggers: after every way a sale row comes, changes,
// is replaced or goes (a rolled-back write included) it equals a count of the table, and a file
// whose count went wrong counts right again once opened.
TEST_F(BdTest, TheSalesCountFollowsEveryWriteOfTheSales)
{
    const QStringList columnas = {"id", "total", "estado"};
    const auto venta = [](const char *id, const char *total) {
        return QJsonObject{{"id", id}, {"total", total}, {"estado", "completada"}};
    };
    // Reads the trigger-kept counter row, not a count of the table.
    const auto conteo = [&] { return bd->fila("SELECT n FROM conteos WHERE id = 'ventas'").valor()->value("n").toInteger(); };
    ConsultasVivas vivas(*bd);
    vivas.definir("conteo", [](const QJsonObject &) -> Resultado<SentenciaViva> {
        return SentenciaViva{"SELECT n FROM conteos WHERE id = 'ventas'", {}};
    });
    const auto sub = vivas.suscribir(1, "conteo", {});
    ASSERT_TRUE(sub.ok());
    // Before any sale the counter row already exists with n = 0.
    EXPECT_EQ(QJsonDocument::fromJson(sub.valor()).object().value("filas"), (QJsonArray{QJsonObject{{"n", 0}}}));
    QSignalSpy spy(&vivas, &ConsultasVivas::cambios);

    const struct {
        const char *paso;
        std::function<Resultado<void>()> escribir;
        qint64 quedan;
    } pasos[] = {
        {"three new", [&] { return bd->guardarFilas("ventas", columnas, {venta("v1", "10"), venta("v2", "20"), venta("v3", "30")}); }, 3},
        {"the same again", [&] { return bd->guardarFilas("ventas", columnas, {venta("v1", "10"), venta("v2", "20")}); }, 3},
        {"one changed, one new", [&] { return bd->guardarFilas("ventas", columnas, {venta("v1", "11"), venta("v4", "40")}); }, 4},
        {"one replaced", [&] { return bd->insertarFilas("ventas", columnas, {venta("v2", "21")}, Reemplazar::Si); }, 4},
        {"the table replaced, a row repeated",
         [&] { return bd->reemplazarTabla("ventas", columnas, {venta("v5", "50"), venta("v6", "60"), venta("v6", "61")}); }, 2},
        {"one deleted", [&] { return bd->ejecutar("DELETE FROM ventas WHERE id = 'v5'"); }, 1},
        {"a write rolled back",
         [&]() -> Resultado<void> {
             const auto r = bd->transaccion([&]() -> Resultado<void> {
                 if (auto w = bd->guardarFilas("ventas", columnas, {venta("v7", "70")}); !w)
                     return w;
                 return Fallo{QStringLiteral("deshecha")};
             });
             // This step succeeds only when the transaction failed; a commit is reported as the
             // failure.
             return r ? Resultado<void>(Fallo{QStringLiteral("no se deshizo")}) : Resultado<void>();
         },
         1},
        {"all deleted", [&] { return bd->ejecutar("DELETE FROM ventas"); }, 0},
    };
    for (const auto &p : pasos) {
        const auto r = p.escribir();
        ASSERT_TRUE(r.ok()) << p.paso << ": " << r.error().toStdString();
        // After every step the table and the counter must agree; for example the replace with v6
        // twice leaves 2 rows, not 3.
        EXPECT_EQ(contar("ventas"), p.quedan) << p.paso;
        EXPECT_EQ(conteo(), p.quedan) << p.paso;
    }
    // The page is told the new count: a keyless result comes whole.
    ASSERT_TRUE(bd->guardarFilas("ventas", columnas, {venta("v8", "80")}));
    // A push to the counter query with n = 1 proves the trigger's write reached the live query
    // too.
    ASSERT_TRUE(prueba::esperar([&] {
        return !spy.isEmpty()
               && QJsonDocument::fromJson(spy.last().at(2).toByteArray()).object().value("filas")
                          == QJsonArray{QJsonObject{{"n", 1}}};
    })) << (spy.isEmpty() ? "" : spy.last().at(2).toByteArray().toStdString());
    vivas.cerrarConexion(1);

    // The counter is forced to a wrong value, the file is closed and reopened, and opening must
    // recount it to the one row left.
    ASSERT_TRUE(bd->ejecutar("UPDATE conteos SET n = 99"));
    // The first connection is closed before the same file is opened again.
    bd.reset();
    auto otra = BdLocal::abrir(dir.filePath("murendal-local-v2.db"));
    ASSERT_TRUE(otra.ok()) << otra.error().toStdString();
    bd = std::move(otra.valor());
    EXPECT_EQ(conteo(), 1);
}

// The commit that fills the write-ahead log answers before the log is copied into the file: the
// copy waits for the event loop, or comes with a later commit when the log keeps growing and no
// event loop runs it.
TEST_F(BdTest, TheLogIsCopiedIntoTheFileAfterTheCommitThatFilledIt)
{
    const QString archivo = dir.filePath("murendal-local-v2.db");
    // 3500 characters fill about one 4096-byte page, so row counts translate into page counts in
    // the size checks.
    const QString relleno(3500, u'x'); // about a page per row
    // Keeps ids unique across calls so later batches never collide on the primary key.
    int siguiente = 0;
    const auto escribirPaginas = [&](int filas) {
        return bd->transaccion([&]() -> Resultado<void> {
            for (int i = 0; i < filas; ++i)
                if (auto r = bd->ejecutar("INSERT INTO sabores (id, nombre) VALUES (?, ?)",
                                          parametros(QString::number(siguiente++), relleno));
                    !r)
                    return r;
            return {};
        });
    };
    const qint64 antes = QFileInfo(archivo).size();
    ASSERT_TRUE(escribirPaginas(1200));
    // The file keeps its size right after the commit, so the copy of the log has not run yet.
    EXPECT_EQ(QFileInfo(archivo).size(), antes) << "the commit copied the log itself";
    QCoreApplication::processEvents();
    const qint64 copiado = QFileInfo(archivo).size();
    // Once the event loop runs the deferred copy, at least 1000 of the 1200 pages reach the file.
    EXPECT_GT(copiado, antes + 1000 * 4096);

    // Again with no event loop: the first commits past the size leave the log as it is, the one
    // that takes it to four times the size copies it at once.
    for (int vez = 0; vez < 3; ++vez) {
        ASSERT_TRUE(escribirPaginas(1200));
        // Without the event loop, three more batches of 1200 pages leave the file at its size
        // after the first copy.
        EXPECT_EQ(QFileInfo(archivo).size(), copiado) << "after commit " << vez;
    }
    ASSERT_TRUE(escribirPaginas(1200));
    // The fourth batch brings the waiting log to 4800 pages, and that commit copies it itself,
    // growing the file by more than 4000 pages.
    EXPECT_GT(QFileInfo(archivo).size(), copiado + 4000 * 4096);
    // Five batches of 1200 rows each, with no row lost to the copy.
    EXPECT_EQ(contar("sabores"), 6000);
    QCoreApplication::processEvents(); // the copy asked for earlier finds nothing left to do
    EXPECT_EQ(contar("sabores"), 6000);
}
