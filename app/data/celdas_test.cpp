// The data layer's readers of flags and numbers against the rules' one table of cases: a
// column read straight from a statement, and a writer's validating flag, read each value as
// the JSON readers do.
#include "bd_local.h"
#include "campos.h"
#include "celdas.h"
#include "prueba_qt.h"

#include "rules/casos_lectura_prueba.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::datos;
using murendal::prueba::CasoLectura;
using murendal::prueba::kCasosLectura;

TEST(Celdas, ACellIsReadAsItsValueIs)
{
    datos::prueba::app();
    QTemporaryDir dir;
    auto abierta = BdLocal::abrir(dir.filePath("murendal-local-v2.db"));
    ASSERT_TRUE(abierta) << abierta.error().toStdString();
    BdLocal &bd = *abierta.valor();
    for (const CasoLectura &c : kCasosLectura) {
        SCOPED_TRACE(c.nombre);
        // Bound as a table stores it: true as 1, a list or object as its JSON text.
        double numero = -12345;
        bool flag = !c.bandera.value_or(false);
        ASSERT_TRUE(bd.recorrerSoloLectura("SELECT ?", QJsonArray{c.valor}, nullptr, [&](sqlite3_stmt *s) {
            numero = numeroCelda(s, 0);
            flag = banderaCelda(s, 0);
        }));
        EXPECT_EQ(numero, c.o0);
        EXPECT_EQ(flag, c.bandera.value_or(false));
    }
}

TEST(Celdas, AWritersFlagIsAFlagOrRefused)
{
    for (const CasoLectura &c : kCasosLectura) {
        SCOPED_TRACE(c.nombre);
        const QJsonObject registro{{"activo", c.valor}};
        for (const bool siFalta : {false, true}) {
            const Resultado<bool> r = leerBandera(registro, "activo", siFalta);
            if (c.valor.isNull() || c.valor.isUndefined()) {
                ASSERT_TRUE(r);
                EXPECT_EQ(r.valor(), siFalta);
            } else if (c.bandera) {
                ASSERT_TRUE(r);
                EXPECT_EQ(r.valor(), *c.bandera);
            } else {
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error(), QStringLiteral("El dato «activo» no es válido: se esperaba sí o no."));
            }
        }
    }
}
