/*
 * Checks leerVersion and compararVersiones from a table. Each published string is either parsed
 * and compared with 0.1.64, keeping only the sign of the result, or expected to fail to parse. A
 * second test walks a list of pre-releases in which each must compare older than the next.
 */
#include "version.h"

#include <gtest/gtest.h>

using namespace murendal::host;

TEST(Version, ComparaComoNumeros)
{
    struct Caso {
        const char *nombre;
        const char *publicada;
        int esperado; // sign of publicada compared with 0.1.64; 2 = not a version
    };
    const Caso casos[] = {
        {"parche mayor", "0.1.65", 1},
        {"igual", "0.1.64", 0},
        {"menor", "0.1.63", -1},
        {"tres cifras", "0.1.100", 1},
        {"menor aunque mas larga como texto", "0.1.6", -1},
        {"con v", "v0.1.65", 1},
        {"prelanzamiento de la siguiente", "0.1.65-rc.1", 1},
        {"prelanzamiento de la misma", "0.1.64-rc.1", -1},
        {"datos de compilacion ignorados", "0.1.64+b7", 0},
        {"menor mayor", "0.2.0", 1},
        {"dos campos", "0.1", 2},
        {"cero a la izquierda", "0.01.65", 2},
        {"texto", "nueva", 2},
        {"vacia", "", 2},
    };
    const Version actual = *leerVersion(QStringLiteral("0.1.64"));
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto v = leerVersion(QString::fromUtf8(c.publicada));
        if (c.esperado == 2) {
            EXPECT_FALSE(v.has_value());
            continue;
        }
        ASSERT_TRUE(v.has_value());
        const int r = compararVersiones(*v, actual);
        // (r > 0) - (r < 0) turns a result of any size into -1, 0 or 1, so only its sign is
        // checked against esperado.
        EXPECT_EQ((r > 0) - (r < 0), c.esperado);
    }
}

TEST(Version, OrdenDePrelanzamientos)
{
    // Ordered oldest to newest, and only neighbours are compared. For example, beta.2 must come
    // before beta.11, so those fields compare as numbers and not as text, and every pre-release
    // must come before the plain 1.0.0.
    const char *orden[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"};
    for (size_t i = 0; i + 1 < std::size(orden); ++i) {
        SCOPED_TRACE(orden[i]);
        EXPECT_LT(compararVersiones(*leerVersion(QString::fromLatin1(orden[i])),
                                    *leerVersion(QString::fromLatin1(orden[i + 1]))),
                  0);
    }
}
