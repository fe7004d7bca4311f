// The SQLite layer: a transaction in which any statement failed does not commit.
#include "bd.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using nube::Bd;
using nube::Transaccion;

// The second insert reuses primary key "a", so stepping it fails and m_fallos grows. confirmar
// then rolls back the first insert too, leaving t empty. A clean transaction afterwards commits
// ("b", 3) as the only row, which valor reads from row 0 by default.
TEST(Bd, UnaSentenciaFallidaImpideConfirmar)
{
    QTemporaryDir dir;
    Bd bd;
    ASSERT_TRUE(bd.abrir(dir.filePath(QStringLiteral("prueba.db"))));
    ASSERT_TRUE(bd.ejecutar(QStringLiteral("CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER)")));
    {
        Transaccion tx(bd);
        ASSERT_TRUE(bd.ejecutar(QStringLiteral("INSERT INTO t (id, n) VALUES (?, ?)"), {QStringLiteral("a"), 1}));
        EXPECT_FALSE(bd.ejecutar(QStringLiteral("INSERT INTO t (id, n) VALUES (?, ?)"), {QStringLiteral("a"), 2}));
        EXPECT_FALSE(tx.confirmar());
    }
    EXPECT_TRUE(bd.consultar(QStringLiteral("SELECT id FROM t"))->vacia());
    {
        Transaccion tx(bd);
        ASSERT_TRUE(bd.ejecutar(QStringLiteral("INSERT INTO t (id, n) VALUES (?, ?)"), {QStringLiteral("b"), 3}));
        EXPECT_TRUE(tx.confirmar());
    }
    const auto filas = bd.consultar(QStringLiteral("SELECT id, n FROM t"));
    ASSERT_TRUE(filas);
    ASSERT_EQ(filas->filas.size(), 1);
    EXPECT_EQ(filas->valor(QStringLiteral("n")).toLongLong(), 3);
}
