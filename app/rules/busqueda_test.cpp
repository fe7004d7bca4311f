#include "rules/busqueda.h"

#include <gtest/gtest.h>

using namespace murendal;

static ProductoBusqueda producto(const char *nombre, std::optional<QString> barras = {}, std::optional<QString> caja = {},
                                 std::optional<QString> principio = {})
{
    return {QString::fromUtf8(nombre), principio, barras, caja};
}

TEST(Plegado, AcentosYCodigos)
{
    EXPECT_EQ(plegarTexto(QStringLiteral("Ñandú ÁCIDO")), QStringLiteral("nandu acido"));
    EXPECT_EQ(normalizarCodigo(QStringLiteral(" 00123 ")), QStringLiteral("123"));
    EXPECT_EQ(normalizarCodigo(QStringLiteral("000")), QStringLiteral("0"));
    EXPECT_EQ(normalizarCodigo(std::nullopt), QString());
    EXPECT_TRUE(mismoCodigo(QStringLiteral("abc"), QStringLiteral("ABC")));
    EXPECT_TRUE(mismoCodigo(QStringLiteral("000"), QStringLiteral("0")));
    EXPECT_FALSE(mismoCodigo(QStringLiteral(""), QStringLiteral("")));
}

TEST(Busqueda, Casos)
{
    const QList<ProductoBusqueda> productos{
        producto("Ácido fólico"),                                             // 0
        producto("Ibuprofeno 400 mg"),                                        // 1
        producto("Tapsin noche", std::nullopt, std::nullopt, QStringLiteral("Paracetamol")), // 2
        producto("Jabón", QStringLiteral("123")),                             // 3
        producto("Pila", QStringLiteral("9900123")),                          // 4
        producto("Cable", QStringLiteral("AB12")),                            // 5
        producto("Vela", std::nullopt, QStringLiteral("00")),                 // 6
        producto("Cero", QStringLiteral("0")),                                // 7
    };
    struct Caso {
        const char *nombre;
        const char16_t *consulta;
        QList<qsizetype> esperado;
    };
    const Caso casos[] = {
        {"blancos no encuentran nada", u"   ", {}},
        {"sin acentos", u"acido", {0}},
        {"palabras en otro orden", u"folico acido", {0}},
        {"parte de palabra y número", u"ibu 400", {1}},
        {"principio activo", u"paracetamol", {2}},
        {"ceros a la izquierda y subcadena", u"0123", {3, 4}},
        {"subcadena respeta mayúsculas", u"ab12", {}},
        {"subcadena exacta", u"AB12", {5}},
        {"solo ceros", u"000", {6, 7}},
    };
    const IndiceBusqueda indice(productos);
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const QString q = QString::fromUtf16(c.consulta);
        EXPECT_EQ(indice.buscar(q, 60), c.esperado);
        EXPECT_EQ(buscarProductos(productos, q, 60), c.esperado);
    }
    EXPECT_EQ(indice.buscar(QStringLiteral("0123"), 1), (QList<qsizetype>{3}));
}

TEST(Busqueda, PorCodigo)
{
    const QList<ProductoBusqueda> productos{producto("Cable", QStringLiteral("AB12")), producto("Otro", QStringLiteral("ab12")),
                                            producto("Caja", std::nullopt, QStringLiteral("0077"))};
    const IndiceBusqueda indice(productos);
    EXPECT_EQ(productoPorCodigo(productos, QStringLiteral("ab12")), 0); // the first wins
    EXPECT_EQ(indice.porCodigo(QStringLiteral("ab12")), 0);
    EXPECT_EQ(productoPorCodigo(productos, QStringLiteral("77")), 2);
    EXPECT_EQ(productoPorCodigo(productos, QStringLiteral("  ")), std::nullopt);
    EXPECT_EQ(indice.porCodigo(QString()), std::nullopt);
}

TEST(AvisoStock, Mensajes)
{
    struct Caso {
        const char *nombre;
        EntradaAvisoStock entrada;
        std::optional<QString> esperado;
    };
    const Caso casos[] = {
        {"cabe", {"X", 3, 2, 1, false, false}, std::nullopt},
        {"no cabe", {"X", 3, 2, 2, false, false}, QStringLiteral("Solo hay 3 unidad(es) de \"X\".")},
        {"servicio nunca", {"X", 0, 5, 5, true, false}, std::nullopt},
        {"sin stock por peso", {"X", 0, 0, 0.5, false, true}, QStringLiteral("\"X\" no tiene stock.")},
        // Kilograms keep their decimals, and a sum of decimals that fits exactly fits.
        {"kilos con decimales", {"Queso", stockParaAviso(2.4, true), 2.0, 0.3, false, true}, std::nullopt},
        {"kilos de más", {"Queso", stockParaAviso(2.4, true), 2.3, 0.3, false, true},
         QStringLiteral("Solo hay 2.4 kg de \"Queso\".")},
        {"suma binaria exacta", {"Queso", 0.3, 0.1, 0.2, false, true}, std::nullopt},
        {"unidades enteras", {"Pan", stockParaAviso(2.6, false), 3, 1, false, false},
         QStringLiteral("Solo hay 3 unidad(es) de \"Pan\".")},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(avisoStock(c.entrada), c.esperado);
    }
    EXPECT_EQ(stockParaAviso(2.4004, true), 2.4);
    EXPECT_EQ(stockParaAviso(2.5, false), 3);
}

TEST(Entrada, CantidadYRut)
{
    struct Caso {
        const char *nombre;
        const char16_t *texto;
        std::optional<double> esperado;
    };
    const Caso casos[] = {
        {"coma decimal", u"0,750", 0.75},
        {"tres decimales", u"1,2345", 1.235},
        {"se redondea a cero", u"0,0004", std::nullopt},
        {"media milésima sube", u"0,0005", 0.001},
        {"exponente", u"1e2", 100},
        {"negativo", u"-1", std::nullopt},
        {"vacío", u"", std::nullopt},
        {"letras", u"abc", std::nullopt},
        {"cero", u"0", std::nullopt},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(leerCantidad(QString::fromUtf16(c.texto)), c.esperado);
    }
    EXPECT_EQ(normalizarRut(QStringLiteral("12.345.678-k")), QStringLiteral("12345678K"));
    EXPECT_EQ(normalizarRut(QStringLiteral(" 9 876 543-2 ")), QStringLiteral("98765432"));
}
