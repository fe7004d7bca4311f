// Live queries push what changed: after every write, the page's copy (kept as cliente.ts
// keeps it) must equal a fresh read of the query, and a few rows changed must travel as a
// few rows.
#include "bd_local.h"
#include "consultas_vivas.h"
#include "copia_consulta.h"
#include "filas_json.h"
#include "prueba_qt.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace murendal;
using namespace murendal::datos;

namespace {

// Each test gets a fresh fixture, so the database file sits in its own empty temporary dir.
// Members are destroyed in reverse order: vivas first, then bd, then dir. So the object built over
// *bd never outlives it, and the database is closed before its directory is removed.
struct VivasTest : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<BdLocal> bd;
    std::unique_ptr<ConsultasVivas> vivas;
    void SetUp() override
    {
        prueba::app();
        // The result of abrir is unwrapped with valor() and its database moved into bd; the test
        // goes on as if the open succeeded.
        bd = std::move(BdLocal::abrir(dir.filePath("murendal-local-v2.db")).valor());
        vivas = std::make_unique<ConsultasVivas>(*bd);
        // fija turns a fixed SQL text into a definition callback that ignores the subscription's
        // parameters and always answers the same statement with no bound values.
        const auto fija = [](const char *sql) {
            return [sql](const QJsonObject &) -> Resultado<SentenciaViva> { return SentenciaViva{sql, {}}; };
        };
        // The extra argument names the table and the columns nombre, id. These are the same
        // columns, in the same order, as this query's ORDER BY, so its rows can be followed one by
        // one.
        vivas->definir("productos", fija("SELECT id, nombre, precio_venta FROM productos WHERE activo = 1 ORDER BY nombre, id"),
                       {}, filasDe("productos", {"nombre", "id"}));
        // Same SELECT with no follow declaration, so the same writes are checked on a query the
        // core is given nothing extra about.
        vivas->definir("productosSinSeguir", fija("SELECT id, nombre, precio_venta FROM productos WHERE activo = 1 "
                                                  "ORDER BY nombre, id"));
        // cantidad is stored as text such as '5', so it is cast to REAL before summing: four lots
        // of '5' give 20.0, not an integer. Grouping is declared on lotes.producto_id, one row per
        // product.
        vivas->definir("stock", fija("SELECT producto_id, sum(CAST(cantidad AS REAL)) AS stock FROM lotes GROUP BY producto_id"),
                       {}, gruposDe("lotes", "producto_id"));
        // A single aggregate row with no key column, followed without any declaration.
        vivas->definir("conteo", fija("SELECT count(*) AS n FROM productos WHERE activo = 1"));
        // Declared in an order its SQL does not keep: followed by whole runs instead.
        vivas->definir("ordenFalso", fija("SELECT id, nombre FROM productos WHERE activo = 1 ORDER BY id"), {},
                       filasDe("productos", {"nombre", "id"}));
        // LEFT JOIN keeps products that have no lots, with stock NULL, so inserts into either
        // table can change this result.
        vivas->definir("conJoin", fija("SELECT p.id, p.nombre, sum(CAST(l.cantidad AS REAL)) AS stock FROM productos p "
                                       "LEFT JOIN lotes l ON l.producto_id = p.id GROUP BY p.id ORDER BY p.id"));
    }
    // An ASSERT inside this helper returns only from the helper, not from the calling test. The
    // failure is still recorded, with the SQL that failed.
    void ejecutar(const QString &sql, const QJsonArray &params = {})
    {
        const auto r = bd->ejecutar(sql, params);
        ASSERT_TRUE(r.ok()) << r.error().toStdString() << " " << sql.toStdString();
    }
};

// One named step of the first test: statements run together in a single transaction.
struct Paso {
    const char *nombre;
    QStringList sql;
};

} // namespace

// Seeds products and lots, subscribes all six queries, and keeps one page-style copy per
// subscription. Then, for each kind of write, it applies the pushed changes until every copy
// equals a fresh read.
TEST_F(VivasTest, ThePagesCopyFollowsEveryKindOfWrite)
{
    ASSERT_TRUE(bd->transaccion([&]() -> Resultado<void> {
    // Ids are p00..p39, zero-padded so that text order matches number order. Names repeat every 7
    // (i % 7), so ORDER BY nombre needs id to break ties. Lot li goes to product p(i % 10): e.g.
    // l13 goes to p03, giving p00..p09 four lots each.
    for (int i = 0; i < 40; ++i) {
        ejecutar("INSERT INTO productos (id, nombre, precio_venta, activo) VALUES (?, ?, '100', 1)",
                 {QString("p%1").arg(i, 2, 10, QChar('0')), QString("Producto %1").arg(i % 7)});
        ejecutar("INSERT INTO lotes (id, producto_id, cantidad) VALUES (?, ?, '5')",
                 {QString("l%1").arg(i), QString("p%1").arg(i % 10, 2, 10, QChar('0'))});
    }
    return {};
    }));
    const QStringList consultas = {"productos", "productosSinSeguir", "stock", "conteo", "ordenFalso", "conJoin"};
    // Each emission of cambios is recorded. Its third argument holds the JSON bytes of one change,
    // read at the alDia loop.
    QSignalSpy spy(vivas.get(), &ConsultasVivas::cambios);
    // A push names only its subscription, so this map routes it to the copy of the right query.
    QHash<QString, QString> subs; // sub → query
    std::map<QString, prueba::CopiaConsulta> copias;
    for (const QString &c : consultas) {
        const auto r = vivas->suscribir(1, c, {});
        ASSERT_TRUE(r.ok()) << r.error().toStdString();
        // The first answer carries the sub id, the key and the initial rows, which the copy is
        // built from.
        const QJsonObject o = QJsonDocument::fromJson(r.valor()).object();
        subs.insert(o.value("sub").toString(), c);
        copias.emplace(c, prueba::CopiaConsulta(o));
    }
    // Worked case for the sale: l3 and l13 both belong to p03 (3 % 10 and 13 % 10), so one group
    // drops from 20 to 4 + 0 + 5 + 5 = 14. The INSERT OR REPLACE of l4 moves that lot from p04 to
    // p99. "An id changes" alters a row's key. The last step adds 1500 rows in one statement.
    const Paso pasos[] = {
        {"a price changes", {"UPDATE productos SET precio_venta = '120' WHERE id = 'p03'"}},
        {"a name moves a row", {"UPDATE productos SET nombre = 'Aaa' WHERE id = 'p05'"}},
        {"two rows move past each other",
         {"UPDATE productos SET nombre = 'Zzz' WHERE id = 'p01'", "UPDATE productos SET nombre = 'Zzy' WHERE id = 'p02'"}},
        {"a new product", {"INSERT INTO productos (id, nombre, precio_venta, activo) VALUES ('p99', 'Medio', '1', 1)"}},
        {"a product deactivated", {"UPDATE productos SET activo = 0 WHERE id = 'p07'"}},
        {"a product deleted", {"DELETE FROM productos WHERE id = 'p08'"}},
        {"a sale takes from two lots", {"UPDATE lotes SET cantidad = '4' WHERE id = 'l3'",
                                        "UPDATE lotes SET cantidad = '0' WHERE id = 'l13'"}},
        {"a lot for a product without stock", {"INSERT INTO lotes (id, producto_id, cantidad) VALUES ('l99', 'p99', '2')"}},
        {"a lot replaced under another product",
         {"INSERT OR REPLACE INTO lotes (id, producto_id, cantidad) VALUES ('l4', 'p99', '1')"}},
        {"a lot moved to another product", {"UPDATE lotes SET producto_id = 'p00' WHERE id = 'l5'"}},
        {"a product replaced by the backend's copy",
         {"INSERT OR REPLACE INTO productos (id, nombre, precio_venta, activo) VALUES ('p09', 'Nuevo nombre', '7', 1)"}},
        {"an id changes", {"UPDATE productos SET id = 'p98' WHERE id = 'p10'"}},
        {"a write that matches nothing", {"UPDATE productos SET nombre = 'x' WHERE id = 'no'"}},
        {"the whole table replaced",
         {"DELETE FROM productos", "INSERT INTO productos (id, nombre, precio_venta, activo) VALUES ('q1', 'Q', '1', 1)"}},
        {"many rows at once",
         {"WITH RECURSIVE n(value) AS (SELECT 1 UNION ALL SELECT value + 1 FROM n WHERE value < 1500) "
          "INSERT INTO productos (id, nombre, activo) SELECT 'm' || value, 'M' || (value % 13), 1 FROM n"}},
    };
    for (const Paso &p : pasos) {
        SCOPED_TRACE(p.nombre);
        // Pushes recorded from here on belong to this step's writes.
        const qsizetype antes = spy.count();
        // The first failing statement's result is returned from the lambda, so transaccion reports
        // the failure and the ASSERT stops the test.
        ASSERT_TRUE(bd->transaccion([&]() -> Resultado<void> {
            for (const QString &sql : p.sql)
                if (auto r = bd->ejecutar(sql); !r)
                    return r;
            return {};
        }));
        // Whatever the round pushes, the copies must come to equal fresh reads.
        qsizetype aplicados = antes;
        // aplicados lives outside the lambda, so across repeated polls each push is applied once,
        // in the order emitted. The function returns false while any copy still differs from a
        // fresh read.
        const auto alDia = [&] {
            for (; aplicados < spy.count(); ++aplicados) {
                const QJsonObject m = QJsonDocument::fromJson(spy.at(aplicados).at(2).toByteArray()).object();
                copias.at(subs.value(m.value("sub").toString())).aplicar(m);
            }
            for (const QString &c : consultas)
                if (copias.at(c).filas() != vivas->leer(c, {}).valor())
                    return false;
            return true;
        };
        // The wait's outcome is not asserted. The EXPECTs below report which query differs, if
        // any.
        prueba::esperar(alDia, 3000);
        for (const QString &c : consultas) {
            SCOPED_TRACE(c.toStdString());
            EXPECT_EQ(copias.at(c).filas(), vivas->leer(c, {}).valor());
        }
    }
}

// With 2000 products the full answer exceeds 100000 bytes, so a push under 2048 bytes shows that
// only the changed row traveled.
TEST_F(VivasTest, OneRowChangedTravelsAsThatRow)
{
    ASSERT_TRUE(bd->transaccion([&]() -> Resultado<void> {
        // Ids and names are not padded. In text order "Producto 150" sorts right before "Producto
        // 1500", so p1500's row comes right after p150.
        for (int i = 0; i < 2000; ++i)
            ejecutar("INSERT INTO productos (id, nombre, precio_venta, activo) VALUES (?, ?, '100', 1)",
                     {QString("p%1").arg(i), QString("Producto %1").arg(i)});
        return {};
    }));
    // p1 gets lots of 3 and 4 (stock 7), and p2 one lot of 1.
    ejecutar("INSERT INTO lotes (id, producto_id, cantidad) VALUES ('l1', 'p1', '3'), ('l2', 'p1', '4'), ('l3', 'p2', '1')");
    QSignalSpy spy(vivas.get(), &ConsultasVivas::cambios);
    const auto productos = vivas->suscribir(1, "productos", {});
    const auto stock = vivas->suscribir(1, "stock", {});
    ASSERT_TRUE(productos.ok() && stock.ok());
    EXPECT_GT(productos.valor().size(), 100000);

    ejecutar("UPDATE productos SET precio_venta = '150' WHERE id = 'p1500'");
    // Only productos was written, so the first push belongs to the products subscription.
    ASSERT_TRUE(prueba::esperar([&] { return spy.count() == 1; }));
    const QByteArray cambio = spy.at(0).at(2).toByteArray();
    EXPECT_LT(cambio.size(), 2048);
    const QJsonObject m = QJsonDocument::fromJson(cambio).object();
    // A price change keeps the row in place: nothing removed, one row put after its unchanged
    // neighbour p150.
    EXPECT_TRUE(m.value("quitar").toArray().isEmpty());
    ASSERT_EQ(m.value("poner").toArray().size(), 1);
    EXPECT_EQ(m.value("poner")[0]["tras"].toString(), "p150");
    EXPECT_EQ(m.value("poner")[0]["fila"]["precio_venta"].toString(), "150");

    // A sale's lot update re-sums that product alone.
    ejecutar("UPDATE lotes SET cantidad = '2' WHERE id = 'l2'");
    ASSERT_TRUE(prueba::esperar([&] { return spy.count() == 2; }));
    const QJsonObject s = QJsonDocument::fromJson(spy.at(1).at(2).toByteArray()).object();
    ASSERT_EQ(s.value("poner").toArray().size(), 1);
    EXPECT_EQ(s.value("poner")[0]["fila"].toObject(), (QJsonObject{{"producto_id", "p1"}, {"stock", 5.0}}));
}

// Each input is written as a JSON string inside brackets so that QJsonDocument can parse it as an
// array. Invalid UTF-8 must come back as U+FFFD replacement characters. The expected results show
// one for the broken byte before "(", and two for the cut two-byte tail. They show three for the
// encoded surrogate's three bytes.
TEST(FilasJson, TextBecomesValidJsonWhateverItHolds)
{
    struct Caso {
        const char *nombre;
        QByteArray entrada;
        QString esperado;
    } casos[] = {
        {"plain", "Pan", "Pan"},
        {"quotes and backslash", "a\"b\\c", "a\"b\\c"},
        {"control characters", QByteArray("a\nb\tc\x01", 6), "a\nb\tc\x01"},
        {"accents and emoji", "Ñandú 🍞", QString::fromUtf8("Ñandú 🍞")},
        {"a broken sequence", "a\xC3(b", QString::fromUtf8("a\xEF\xBF\xBD(b")},
        {"a cut sequence at the end", "a\xE2\x82", QString::fromUtf8("a\xEF\xBF\xBD\xEF\xBF\xBD")},
        {"an encoded surrogate", "\xED\xA0\x80", QString::fromUtf8("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        QByteArray json = "[";
        EscritorFilas::texto(c.entrada.constData(), c.entrada.size(), json);
        json += ']';
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << json.toStdString();
        EXPECT_EQ(doc.array().at(0).toString(), c.esperado);
    }
}

// A JSON value written by hand, as a sale's payload is stored: Qt's own compact bytes, and
// the same value read back where only the escape differs.
TEST(FilasJson, AValueIsWrittenAsQtWritesIt)
{
    // The values are chosen to reach formatting edges: nulls, empty object and array, negative
    // zero, 1e21, 0.1 + 0.2, and an integer above 2^53.
    const QJsonObject venta{
        {"p_items", QJsonArray{QJsonObject{{"producto_id", "p0"}, {"cantidad", 1.5}, {"precio", 1990}},
                               QJsonObject{{"producto_id", QJsonValue::Null}, {"nombre", "Ñandú \"rico\""}, {"cantidad", 1},
                                           {"precio", 0.1 + 0.2}}}},
        {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 5970.0}}}},
        {"p_caja_sesion_id", "c1"},
        {"p_cliente_id", QJsonValue::Null},
        {"vacio", QJsonObject{}},
        {"lista", QJsonArray{true, false, QJsonArray{}, -0.0, 1e21, 123456789012345.0, qint64(9007199254740993LL)}},
        {"control", "a\nb\tc\\d/e\x01"},
    };
    const struct {
        const char *nombre;
        QJsonValue valor;
    } casos[] = {{"a sale", venta}, {"a list", venta.value("lista")}, {"a number read back", QJsonDocument::fromJson("[1990,2.5]").array()}};
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        QByteArray escrito;
        EscritorFilas::json(c.valor, escrito);
        // The reference is Qt's own compact serialization, and the written bytes must match it
        // exactly.
        const QByteArray qt = c.valor.isObject() ? QJsonDocument(c.valor.toObject()).toJson(QJsonDocument::Compact)
                                                 : QJsonDocument(c.valor.toArray()).toJson(QJsonDocument::Compact);
        EXPECT_EQ(escrito.toStdString(), qt.toStdString());
    }
    // "\b\f" is checked only by reading it back, since its escape form is allowed to differ from
    // Qt's.
    QByteArray escapes;
    EscritorFilas::json(QJsonArray{"\b\f"}, escapes);
    EXPECT_EQ(QJsonDocument::fromJson(escapes).array(), QJsonArray{"\b\f"});
}

// Numbers are written as Qt writes them, whole ones by a shorter road of their own.
TEST(FilasJson, ANumberIsWrittenAsQtWritesIt)
{
    // Fixed edge values include negative zero, values around 9e15 and 1e16, 1e21, a rounded
    // 17-digit number, and whole numbers with trailing zeros.
    QList<double> numeros{0.0, -0.0, 1, -1, 2.5, 0.1 + 0.2, 1e-7, 1990, 5970, 1e5, -1e6, 1500000, 1.5e15, 8999999999999999.0,
                          9e15, 1e16, 1e21, 12345678901234568.0, 120000, 1200000, 12000000};
    // Powers of ten from 1 up to 1e15, each times 1, 2, 11, 25, 101 and 999, with both signs.
    for (double p = 1; p < 1e16; p *= 10)
        for (const double m : {1.0, 2.0, 11.0, 25.0, 101.0, 999.0})
            numeros << p * m << -p * m;
    // The xorshift with shifts 13, 7 and 17 gives the same sequence on every run, so a failure can
    // be reproduced.
    std::uint64_t x = 88172645463325252ULL; // a fixed xorshift sequence of whole numbers
    for (int i = 0; i < 2000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Each value is x mod 9e15 divided by 2^k. k is 0 when x % 3 == 0 and x % 40 otherwise,
        // which can also be 0, so roughly a third stay whole and the rest get binary fractions.
        numeros << double(x % 9000000000000000ULL) / double(1ULL << (x % 3 == 0 ? 0 : x % 40));
    }
    for (const double d : numeros) {
        QByteArray escrito;
        EscritorFilas::numero(d, escrito);
        // The expected text is QByteArray::number with the shortest round-trip form.
        EXPECT_EQ(escrito, QByteArray::number(d, 'g', QLocale::FloatingPointShortest)) << d;
    }
}

// comparar must agree with SQLite's ORDER BY under its default binary collation. NULL sorts first,
// then numbers by value with integers and reals mixed (-3 < 2.5 < 3). Text follows, byte by byte
// ('' < 'B' < 'a' < 'ab' < 'á'), and blobs come last.
TEST(FilasJson, ValuesCompareAsSqliteOrdersThem)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    // Each one sorts before the next in SQLite's ORDER BY.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT v FROM (SELECT NULL AS v UNION ALL SELECT -3 UNION ALL SELECT 2.5 "
                                     "UNION ALL SELECT 3 UNION ALL SELECT '' UNION ALL SELECT 'B' UNION ALL SELECT 'a' "
                                     "UNION ALL SELECT 'ab' UNION ALL SELECT 'á' UNION ALL SELECT x'00') ORDER BY v",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    QList<ValorSql> valores;
    // Values are read back in the order SQLite sorted them, so neighbours must compare as less.
    while (sqlite3_step(stmt) == SQLITE_ROW)
        valores.append(ValorSql::de(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    ASSERT_EQ(valores.size(), 10);
    // For each neighbouring pair the comparison must be negative one way, positive the other, and
    // zero against itself.
    for (qsizetype i = 0; i + 1 < valores.size(); ++i) {
        EXPECT_LT(valores[i].comparar(valores[i + 1]), 0) << i;
        EXPECT_GT(valores[i + 1].comparar(valores[i]), 0) << i;
        EXPECT_EQ(valores[i].comparar(valores[i]), 0) << i;
    }
    // The integer -3 is rendered without a decimal point, the real 2.5 as is.
    EXPECT_EQ(valores[1].json(), "-3");
    EXPECT_EQ(valores[2].json(), "2.5");
}

// The active products, as rows a computed result is made of.
static Resultado<QJsonArray> activos(const LectorVivo &leer)
{
    // A failed read is passed on as a Fallo carrying the same error text.
    auto filas = leer("SELECT id, nombre FROM productos WHERE activo = 1 ORDER BY id", {});
    if (!filas)
        return Fallo{filas.error()};
    QJsonArray r;
    for (const QJsonObject &f : filas.valor())
        r.append(f);
    return r;
}

// A result computed in C++ answers in the same envelope as a statement, and follows writes.
TEST_F(VivasTest, AComputedResultAnswersAndFollowsLikeAStatement)
{
    // The calculation ignores the subscription's parameters and returns the active products as its
    // rows.
    vivas->definirCalculada("calculada", [](const QJsonObject &, const LectorVivo &leer) { return activos(leer); });
    ejecutar("INSERT INTO productos (id, nombre, precio_venta, activo) VALUES ('p1', 'Uno', '1', 1), ('p2', 'Dos', '2', 1)");
    QSignalSpy spy(vivas.get(), &ConsultasVivas::cambios);
    const auto respuesta = vivas->suscribir(1, "calculada", {});
    ASSERT_TRUE(respuesta.ok()) << respuesta.error().toStdString();
    QJsonParseError error;
    const QJsonObject primera = QJsonDocument::fromJson(respuesta.valor(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << respuesta.valor().toStdString();
    // The first answer names id as the key its rows are followed by.
    EXPECT_EQ(primera.value("clave").toString(), "id");
    prueba::CopiaConsulta copia(primera);
    EXPECT_EQ(copia.filas(), vivas->leer("calculada", {}).valor());
    // Two active products, p1 and p2, were inserted before subscribing.
    EXPECT_EQ(copia.tamano(), 2);

    ejecutar("UPDATE productos SET nombre = 'Dos bis' WHERE id = 'p2'");
    ASSERT_TRUE(prueba::esperar([&] { return spy.count() == 1; }));
    copia.aplicar(QJsonDocument::fromJson(spy.at(0).at(2).toByteArray()).object());
    EXPECT_EQ(copia.filas(), vivas->leer("calculada", {}).valor());
}

// A computed value: its rows follow by key like any result, its figures travel beside them
// only when they changed, and the page's copy always equals the value computed whole.
TEST_F(VivasTest, AComputedValueSendsItsFiguresOnlyWhenTheyChange)
{
    const auto calculo = [](const QJsonObject &, const LectorVivo &leer) -> Resultado<QJsonObject> {
        const auto filas = activos(leer);
        if (!filas)
            return Fallo{filas.error()};
        auto todos = leer("SELECT count(*) AS n FROM productos", {});
        if (!todos)
            return Fallo{todos.error()};
        return QJsonObject{{"todos", todos.valor().value(0).value("n")}, {"filas", filas.valor()}};
    };
    vivas->definirCalculada("valor", calculo);
    // The reference: the same calculation run directly over bd->filas, outside the live query
    // machinery.
    const auto entero = [&] {
        const LectorVivo leer = [&](const QString &sql, const QJsonArray &p) { return bd->filas(sql, p); };
        return calculo({}, leer).valor();
    };
    ejecutar("INSERT INTO productos (id, nombre, precio_venta, activo) VALUES ('p1', 'Uno', '1', 1), ('p2', 'Dos', '2', 1)");
    QSignalSpy spy(vivas.get(), &ConsultasVivas::cambios);
    const auto respuesta = vivas->suscribir(1, "valor", {});
    ASSERT_TRUE(respuesta.ok()) << respuesta.error().toStdString();
    const QJsonObject primera = QJsonDocument::fromJson(respuesta.valor()).object();
    // The figures keep a "filas" member set to null. The copy's valor() fills it with its own rows
    // because the member is present.
    EXPECT_TRUE(primera.value("valor").toObject().value("filas").isNull()) << "where the rows go";
    prueba::CopiaConsulta copia(primera);
    EXPECT_EQ(copia.valor(), entero());

    struct Paso {
        const char *sql;
        bool filas;   // the push carries rows
        bool figuras; // the push carries the figures
    } pasos[] = {
        {"UPDATE productos SET nombre = 'Dos bis' WHERE id = 'p2'", true, false},
        {"INSERT INTO productos (id, nombre, precio_venta, activo) VALUES ('p3', 'Tres', '3', 1)", true, true},
        {"INSERT INTO productos (id, nombre, precio_venta, activo) VALUES ('p4', 'Cuatro', '4', 0)", false, true},
        {"UPDATE productos SET activo = 0 WHERE id = 'p1'", true, false},
    };
    for (const Paso &p : pasos) {
        SCOPED_TRACE(p.sql);
        // Clearing the spy makes each step's single push sit at index 0.
        spy.clear();
        ejecutar(p.sql);
        ASSERT_TRUE(prueba::esperar([&] { return spy.count() == 1; }));
        const QJsonObject cambio = QJsonDocument::fromJson(spy.at(0).at(2).toByteArray()).object();
        // Rows may travel only as poner or quitar, never as a whole "filas" list, which the next
        // check rules out.
        EXPECT_EQ(cambio.contains("poner") || cambio.contains("quitar") || cambio.contains("filas"), p.filas);
        EXPECT_EQ(cambio.contains("valor"), p.figuras);
        EXPECT_FALSE(cambio.contains("filas")) << "a change of a row sends that row";
        copia.aplicar(cambio);
        EXPECT_EQ(copia.valor(), entero());
    }
}
