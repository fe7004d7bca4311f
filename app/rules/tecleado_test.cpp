// Runs the typed-number cases shared with the screens' twin (tecleado.test.ts).
#include "rules/tecleado.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace murendal;

// The build passes the path of the shared cases file as VECTORES_TECLEADO. An unreadable file
// gives an empty object, so the tests that assert on a non-empty list fail instead of passing with
// nothing checked.
static QJsonObject vectores()
{
    QFile f(QStringLiteral(VECTORES_TECLEADO));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Any name other than the three listed is read as Pesos and also fails the EXPECT_EQ, so a
// misspelt class in the JSON shows up as a failure instead of silently reading as pesos.
static ClaseNumero clase(const QString &nombre)
{
    if (nombre == u"centavos")
        return ClaseNumero::Centavos;
    if (nombre == u"cantidad")
        return ClaseNumero::Cantidad;
    if (nombre == u"unidades")
        return ClaseNumero::Unidades;
    EXPECT_EQ(nombre, u"pesos");
    return ClaseNumero::Pesos;
}

TEST(VectoresTecleado, LeerTecleado)
{
    // Each case under "casos" carries one expectation. An "error" key means the read must fail
    // with exactly that sentence. A null "valor" means a blank read: ok, with nothing in it.
    // Otherwise the read must give exactly that number.
    const QJsonArray casos = vectores().value("casos").toArray();
    ASSERT_FALSE(casos.isEmpty());
    for (const QJsonValue &v : casos) {
        const QJsonObject c = v.toObject();
        // Every failure inside the loop is labelled with the case's name and its typed text in «»,
        // so it can be traced back to its JSON entry.
        SCOPED_TRACE((c.value("nombre").toString() + QStringLiteral(" «") + c.value("texto").toString() + QStringLiteral("»")).toStdString());
        const auto r = leerTecleado(c.value("texto").toString(), clase(c.value("clase").toString()));
        if (c.contains("error")) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.value("error").toString());
        } else if (c.value("valor").isNull()) {
            ASSERT_TRUE(r.ok()) << r.error().toStdString();
            EXPECT_FALSE(r.valor().has_value());
        } else {
            ASSERT_TRUE(r.ok()) << r.error().toStdString();
            ASSERT_TRUE(r.valor().has_value());
            // The comparison is exact, not within a tolerance: "4100,25" must read as the very
            // double 4100.25 that the JSON spells.
            EXPECT_EQ(*r.valor(), c.value("valor").toDouble());
        }
    }
}

// Every money field reads its text through leerMonto: these cases are the screens' too.
TEST(VectoresTecleado, LeerMonto)
{
    const QJsonArray casos = vectores().value("montos").toArray();
    ASSERT_FALSE(casos.isEmpty());
    for (const QJsonValue &v : casos) {
        const QJsonObject c = v.toObject();
        SCOPED_TRACE((c.value("nombre").toString() + QStringLiteral(" «") + c.value("texto").toString() + QStringLiteral("»")).toStdString());
        const MontoLeido m = leerMonto(c.value("texto").toString(), c.value("moneda").toString());
        // For an error case only the sentence is compared; vacio and valor are not checked.
        if (c.contains("error")) {
            EXPECT_EQ(m.error, c.value("error").toString());
        } else {
            EXPECT_EQ(m.error, QString());
            EXPECT_EQ(m.vacio, c.value("valor").isNull());
            EXPECT_EQ(m.valor, c.value("valor").toDouble());
        }
    }
}

TEST(VectoresTecleado, NumeroEnPalabras)
{
    // This test does not assert that its list is non-empty. Each n is read with toInteger and must
    // give exactly the words the JSON holds.
    for (const QJsonValue &v : vectores().value("palabras").toArray())
        EXPECT_EQ(numeroEnPalabras(v[u"n"].toInteger()), v[u"texto"].toString());
}

// This test checks the round trip for each stored x. x must be written as the JSON's text, and
// that text must read back to exactly x in all four classes. For example, 36.125 is written
// "36.1250" so it cannot be read as thousands.
TEST(VectoresTecleado, LoEscritoSeLeeIgual)
{
    const QJsonArray escritos = vectores().value("escritos").toArray();
    ASSERT_FALSE(escritos.isEmpty());
    for (const QJsonValue &v : escritos) {
        const double x = v[u"x"].toDouble();
        EXPECT_EQ(textoTecleable(x), v[u"texto"].toString());
        // The reader accepts these texts in every class; whole-number and cent rules belong to
        // callers such as leerMonto and leerCantidadProducto.
        for (ClaseNumero c : {ClaseNumero::Pesos, ClaseNumero::Centavos, ClaseNumero::Cantidad, ClaseNumero::Unidades}) {
            const auto r = leerTecleado(textoTecleable(x), c);
            ASSERT_TRUE(r.ok()) << x << " " << r.error().toStdString();
            // Readings are at least 0, so the -1 fallback can never match: a blank reading always
            // fails here.
            EXPECT_EQ(r.valor().value_or(-1), x) << int(c);
        }
    }
}

TEST(Tecleado, ClasesPorMonedaTasaYProducto)
{
    EXPECT_EQ(claseMonto("CLP"), ClaseNumero::Pesos);
    EXPECT_EQ(claseMonto("COP"), ClaseNumero::Pesos);
    // An empty currency reads as Pesos, as does any currency without cents.
    EXPECT_EQ(claseMonto(""), ClaseNumero::Pesos);
    EXPECT_EQ(claseMonto("USD"), ClaseNumero::Centavos);
    EXPECT_EQ(claseMonto("VES"), ClaseNumero::Centavos);
    EXPECT_EQ(claseTasa("cop_por_usd"), ClaseNumero::Pesos);
    EXPECT_EQ(claseTasa("cop_por_usd_uno"), ClaseNumero::Pesos);
    EXPECT_EQ(claseTasa("tasa_bcv"), ClaseNumero::Centavos);
    EXPECT_EQ(claseTasa("tasa_cambio"), ClaseNumero::Centavos);
    EXPECT_EQ(claseCantidad(true), ClaseNumero::Cantidad);
    EXPECT_EQ(claseCantidad(false), ClaseNumero::Unidades);
}

TEST(Tecleado, TasaMayorQueCeroOVacia)
{
    // Blanks around the text are dropped, and in Centavos both "," and "." work as the decimal
    // mark: "4100,25" and "4100.25" give the same value.
    EXPECT_EQ(leerTasa(" 4100,25 ", ClaseNumero::Centavos).valor(), 4100.25);
    EXPECT_EQ(leerTasa("36,5", ClaseNumero::Centavos).valor(), 36.5);
    EXPECT_EQ(leerTasa("4100.25", ClaseNumero::Centavos).valor(), 4100.25);
    // In Pesos "." groups thousands, so "4.000" is four thousand, not four.
    EXPECT_EQ(leerTasa("4.000", ClaseNumero::Pesos).valor(), 4000);
    EXPECT_EQ(leerTasa("1.234,5", ClaseNumero::Centavos).valor(), 1234.5);
    EXPECT_FALSE(leerTasa("   ", ClaseNumero::Pesos).valor().has_value());
    // A zero is refused with the rate's own sentence, while negatives and non-numbers keep the
    // reader's general sentences.
    EXPECT_EQ(leerTasa("0", ClaseNumero::Pesos).error(), QStringLiteral("Escribe una tasa mayor que 0."));
    EXPECT_EQ(leerTasa("-3", ClaseNumero::Centavos).error(), QStringLiteral("No puede ser negativo."));
    EXPECT_EQ(leerTasa("abc", ClaseNumero::Centavos).error(), QStringLiteral("Escribe un número."));
}

TEST(Tecleado, SaltoDeTasa)
{
    struct Caso {
        const char *nombre;
        double nueva, actual;
        const char *esperado; // nullptr: it may stand
    };
    // The bound includes exactly ten times either way: 41000 against 4100 is flagged and 40999 is
    // not; 410 is flagged and 411 is not. An actual rate of 0 means there is no previous rate, so
    // nothing is flagged. Numbers in the message are written with "." for thousands and "," for
    // decimals, e.g. 4150.5 becomes "4.150,5".
    const Caso casos[] = {
        {"mil veces menos", 4, 4100, "La tasa 4 es muy distinta de la actual (4.100); revísala."},
        {"diez veces más y algo", 41001, 4100, "La tasa 41.001 es muy distinta de la actual (4.100); revísala."},
        {"decimales", 4150.5, 41.5, "La tasa 4.150,5 es muy distinta de la actual (41,5); revísala."},
        {"justo diez veces: un decimal perdido", 365, 36.5, "La tasa 365 es muy distinta de la actual (36,5); revísala."},
        {"justo diez veces", 41000, 4100, "La tasa 41.000 es muy distinta de la actual (4.100); revísala."},
        {"justo un décimo", 410, 4100, "La tasa 410 es muy distinta de la actual (4.100); revísala."},
        {"un décimo con centavos", 3.655, 36.55, "La tasa 3,655 es muy distinta de la actual (36,55); revísala."},
        {"casi diez veces", 40999, 4100, nullptr},
        {"casi un décimo", 411, 4100, nullptr},
        {"el cambio de un día", 4150.5, 4100, nullptr},
        {"sin tasa anterior", 4, 0, nullptr},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto s = saltoDeTasa(c.nueva, c.actual);
        if (c.esperado)
            EXPECT_EQ(s.value_or(QString()), QString::fromUtf8(c.esperado));
        else
            EXPECT_FALSE(s.has_value());
    }
}

// Money fields: whole pesos, cents for dollars and bolívares, the reader's sentences.
TEST(LeerMonto, WholePesosCentsForDollarsAndBolivares)
{
    struct Caso {
        const char *texto;
        const char *moneda;
        bool vacio;
        double valor;
        const char *error;
    };
    // An empty error means success. vacio is checked in every case, so an error case must also
    // report a non-blank read. valor is compared only on success, within EXPECT_DOUBLE_EQ's
    // few-ULP tolerance.
    const Caso casos[] = {
        {"", "COP", true, 0, ""},
        {"  ", "COP", true, 0, ""},
        {"35000", "COP", false, 35000, ""},
        {"0", "CLP", false, 0, ""},
        {"12.5", "COP", false, 0, "Escribe el monto sin decimales."},
        {"12,55", "USD", false, 12.55, ""},
        {"1.234,555", "VES", false, 0, "Máximo dos decimales."},
        {"-1", "COP", false, 0, "No puede ser negativo."},
        {"abc", "COP", false, 0, "Escribe un número."},
        {"Infinity", "USD", false, 0, "Escribe un número."},
        {"1e13", "COP", false, 0, "Escribe un número."},
        {"10.000.000.000.001", "COP", false, 0, "Monto demasiado grande."},
        // Pesos as shops write them: "." groups thousands; dollars and bolívares take either mark.
        {"35.000", "COP", false, 35000, ""},
        {"2,50", "USD", false, 2.5, ""},
        {"12.555", "VES", false, 0, "¿12.555 o 12,555? Escribe 12555 para doce mil quinientos cincuenta y cinco."},
        {"4,000", "CLP", false, 0, "¿4.000 o 4? Escribe 4.000 para cuatro mil."},
        // No fraction of a peso, however it is written.
        {"0,001", "CLP", false, 0, "Escribe el monto sin decimales."},
        {"2,50", "CLP", false, 0, "Escribe el monto sin decimales."},
        {"1499.6", "COP", false, 0, "Escribe el monto sin decimales."},
        {"2,50", "VES", false, 2.5, ""},
    };
    for (const Caso &c : casos) {
        const MontoLeido m = leerMonto(QString::fromUtf8(c.texto), c.moneda);
        EXPECT_EQ(m.vacio, c.vacio) << c.texto;
        EXPECT_EQ(m.error, QString::fromUtf8(c.error)) << c.texto;
        if (m.error.isEmpty()) {
            EXPECT_DOUBLE_EQ(m.valor, c.valor) << c.texto;
        }
    }
}

// Only a product sold by weight takes a fraction: a box is a whole box.
TEST(Tecleado, CantidadDeProducto)
{
    struct Caso {
        const char *texto;
        bool porPeso;
        std::optional<double> valor;
        const char *error;
    };
    // Whole-unit products refuse any fraction, even 0,001, with kCantidadSinDecimales. "1.500" is
    // fifteen hundred because "." groups thousands. "1.000.001" is above kMaxCantidad (1e6).
    const Caso casos[] = {
        {"1,5", false, std::nullopt, kCantidadSinDecimales},
        {"0,001", false, std::nullopt, kCantidadSinDecimales},
        {"0,333", false, std::nullopt, kCantidadSinDecimales},
        {"2", false, 2.0, ""},
        {"1.500", false, 1500.0, ""},
        {"", false, std::nullopt, ""},
        {"0,750", true, 0.75, ""},
        {"1,5", true, 1.5, ""},
        {"abc", false, std::nullopt, "Escribe un número."},
        {"1.000.001", false, std::nullopt, "Cantidad demasiado grande."},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.texto);
        const auto r = leerCantidadProducto(QString::fromUtf8(c.texto), c.porPeso);
        // An empty error text (its first character is the terminator) selects the success branch.
        if (*c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), QString::fromUtf8(c.error));
        } else {
            ASSERT_TRUE(r.ok()) << r.error().toStdString();
            // Optionals are compared whole, so a blank must give nullopt and a number must give
            // the exact double.
            EXPECT_EQ(r.valor(), c.valor);
        }
    }
}
