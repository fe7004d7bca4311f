// The rescue of a damaged file against an oracle that reads each row on its own by rowid:
// whatever page is zeroed, the rescue keeps exactly the rows a point lookup can still read
// and says the table is incomplete.
#include "rescate.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace murendal::datos;

namespace {

// Rows are inserted into an empty table, so their rowids run from 1 to this count; the oracle
// looks up exactly that range, and the 180-byte payloads give the table enough leaves for the
// indexes the cases pick.
constexpr int kFilas = 2000;

// Builds the test file in a temporary directory; the connection must be closed before any page is
// zeroed, and the file goes away with the directory.
struct Archivo {
    QTemporaryDir dir;
    QString ruta = dir.filePath("prueba.db");
    sqlite3 *db = nullptr;

    Archivo()
    {
        sqlite3_open(QFile::encodeName(ruta).constData(), &db);
        sqlite3_exec(db, "CREATE TABLE cola (id text PRIMARY KEY NOT NULL, payload text, n integer)", nullptr, nullptr,
                     nullptr);
        // A single transaction, so the whole table is written by one commit.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO cola (id, payload, n) VALUES (?, ?, ?)", -1, &stmt, nullptr);
        for (int i = 1; i <= kFilas; ++i) {
            const QByteArray id = QByteArray("v-") + QByteArray::number(i);
            // Row 700 is long enough to spill over into overflow pages.
            const QByteArray payload(i == 700 ? 20000 : 180, char('a' + i % 26));
            // SQLITE_TRANSIENT makes SQLite copy the text, because `id` and `payload` are
            // destroyed at the end of each iteration.
            sqlite3_bind_text(stmt, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, payload.constData(), int(payload.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(stmt, 3, i);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    ~Archivo() { sqlite3_close(db); }

    // Page numbers of the table's own b-tree by type ("leaf", "internal", "overflow"), read from
    // the dbstat virtual table; the PRIMARY KEY's index has a different name, so its pages are
    // never chosen.
    QList<qint64> paginas(const char *tipo)
    {
        QList<qint64> r;
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = 'cola' AND pagetype = ? ORDER BY pageno", -1,
                           &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, tipo, -1, SQLITE_STATIC);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            r << sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return r;
    }
    void ponerCeros(qint64 pagina)
    {
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Assumes 4096-byte pages, with page numbers counted from 1: page 3 starts at offset 8192.
        // A failed ASSERT only leaves this function, not the test.
        ASSERT_TRUE(f.seek((pagina - 1) * 4096));
        f.write(QByteArray(4096, '\0'));
    }
    // What reading each row alone by its rowid still yields, on a fresh connection.
    QSet<QString> oraculo()
    {
        QSet<QString> r;
        sqlite3 *otra = nullptr;
        sqlite3_open_v2(QFile::encodeName(ruta).constData(), &otra, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(otra, "SELECT id, payload, n FROM cola WHERE rowid = ?", -1, &stmt, nullptr);
        for (int i = 1; i <= kFilas; ++i) {
            sqlite3_bind_int64(stmt, 1, i);
            if (sqlite3_step(stmt) == SQLITE_ROW)
                r.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_close(otra);
        return r;
    }
};

} // namespace

TEST(Rescate, KeepsExactlyWhatEachRowAloneStillYields)
{
    struct Caso {
        const char *nombre;
        std::function<QList<qint64>(Archivo &)> paginas;
    };
    const Caso casos[] = {
        {"nothing damaged", [](Archivo &) { return QList<qint64>{}; }},
        {"the first leaf", [](Archivo &a) { return QList<qint64>{a.paginas("leaf").first()}; }},
        {"a leaf in the middle", [](Archivo &a) { return QList<qint64>{a.paginas("leaf").at(40)}; }},
        {"the last leaf", [](Archivo &a) { return QList<qint64>{a.paginas("leaf").last()}; }},
        {"three leaves apart", [](Archivo &a) {
             const QList<qint64> h = a.paginas("leaf");
             return QList<qint64>{h.at(3), h.at(50), h.at(51)};
         }},
        {"one row's overflow page", [](Archivo &a) { return QList<qint64>{a.paginas("overflow").at(1)}; }},
        {"the root", [](Archivo &a) { return QList<qint64>{a.paginas("internal").first()}; }},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        Archivo a;
        // Pages are picked while the connection is still open, since dbstat reads through it.
        const QList<qint64> dano = c.paginas(a);
        // Closing before writing zeros leaves no open handle that could write cached pages back.
        // Nulling `db` makes the destructor's close a no-op.
        sqlite3_close(std::exchange(a.db, nullptr));
        for (qint64 p : dano)
            a.ponerCeros(p);
        const QSet<QString> esperadas = a.oraculo();
        // Guards the oracle itself: an undamaged file yields all rows, and every damaged case must
        // lose at least one, or the case would prove nothing.
        ASSERT_EQ(esperadas.size() == kFilas, dano.isEmpty());
        // "no_existe" asks for a table the file never had.
        const Rescate r = rescatar(a.ruta, {"cola", "no_existe"});
        ASSERT_TRUE(r.esquemaLegible);
        ASSERT_EQ(r.tablas.size(), 1); // a table the file never had is not reported missing
        const TablaRescatada &t = r.tablas.first();
        EXPECT_EQ(t.completa, dano.isEmpty());
        EXPECT_EQ(t.columnas, (QStringList{"id", "payload", "n"}));
        QSet<QString> leidas;
        for (const QJsonObject &f : t.filas) {
            leidas.insert(f.value("id").toString());
            // Ties each row's columns together: id "v-7" must come with n 7, so no row is
            // assembled from two different rows.
            EXPECT_EQ(f.value("id").toString(), "v-" + QString::number(f.value("n").toInteger()));
        }
        // `leidas` is a set, so equal sizes mean that no id was read twice.
        EXPECT_EQ(leidas.size(), t.filas.size()) << "each row once";
        EXPECT_EQ(leidas, esperadas);
    }
}

TEST(Rescate, AFileWithoutItsFirstPageYieldsNothingAndSaysSo)
{
    Archivo a;
    sqlite3_close(std::exchange(a.db, nullptr));
    // Page 1 holds the file header and the schema, so zeroing it leaves even the list of tables
    // unreadable.
    a.ponerCeros(1);
    const Rescate r = rescatar(a.ruta, {"cola"});
    EXPECT_FALSE(r.esquemaLegible);
    ASSERT_EQ(r.tablas.size(), 1);
    EXPECT_FALSE(r.tablas.first().completa);
    EXPECT_TRUE(r.tablas.first().filas.isEmpty());
}
