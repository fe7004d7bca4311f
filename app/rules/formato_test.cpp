// Runs the formatting cases shared with the screens' twin (formato.test.ts).
#include "rules/formato.h"
#include "rules/numeros.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace murendal;

// Reads the shared vector file whose path comes from the VECTORES_FORMATO macro. If the file
// cannot be opened, or the JSON is not an object, the result is an empty object, and casos() then
// reports that it has no cases.
static QJsonObject vectores()
{
    QFile f(QStringLiteral(VECTORES_FORMATO));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Numbers JSON cannot hold travel as text.
static double numeroVector(const QJsonValue &v)
{
    // Plain JSON numbers are read as they are. Values that JSON cannot hold arrive as strings and
    // are matched here.
    if (v.isDouble())
        return v.toDouble();
    const QString s = v.toString();
    if (s == u"NaN")
        return std::numeric_limits<double>::quiet_NaN();
    if (s == u"Infinity")
        return std::numeric_limits<double>::infinity();
    if (s == u"-Infinity")
        return -std::numeric_limits<double>::infinity();
    if (s == u"-0")
        return -0.0;
    // Any other string fails the current test and is read as 0, so the case still runs.
    ADD_FAILURE() << "número de vector ilegible: " << s.toStdString();
    return 0;
}

static QJsonArray casos(const char *funcion)
{
    // Each function's cases are the array stored under its name. A missing or empty array fails
    // the test.
    const QJsonArray lista = vectores().value(QLatin1String(funcion)).toArray();
    EXPECT_FALSE(lista.isEmpty()) << "sin casos para " << funcion;
    return lista;
}

TEST(VectoresFormato, Redondear)
{
    for (const QJsonValue &c : casos("redondear")) {
        SCOPED_TRACE(c[u"nombre"].toString().toStdString());
        const double esperado = numeroVector(c[u"esperado"]);
        const double obtenido = redondear(numeroVector(c[u"x"]));
        if (std::isnan(esperado))
            EXPECT_TRUE(std::isnan(obtenido));
        else
            EXPECT_EQ(obtenido, esperado);
        // A negative zero is refused in every case. NaN results pass this check because NaN never
        // equals 0.
        EXPECT_FALSE(obtenido == 0 && std::signbit(obtenido)) << "-0";
    }
}

TEST(VectoresFormato, FormatoDinero)
{
    for (const QJsonValue &c : casos("formatoDinero")) {
        SCOPED_TRACE(c[u"nombre"].toString().toStdString());
        // Both the amount and the currency come from the vector, and the result must match its
        // text exactly.
        EXPECT_EQ(formatoDinero(numeroVector(c[u"monto"]), c[u"moneda"].toString()), c[u"esperado"].toString());
    }
}

TEST(VectoresFormato, Fmt)
{
    for (const QJsonValue &c : casos("fmt")) {
        SCOPED_TRACE(c[u"nombre"].toString().toStdString());
        EXPECT_EQ(fmt(numeroVector(c[u"numero"])), c[u"esperado"].toString());
    }
}

TEST(VectoresFormato, DineroTicket)
{
    for (const QJsonValue &c : casos("dineroTicket")) {
        SCOPED_TRACE(c[u"nombre"].toString().toStdString());
        EXPECT_EQ(dineroTicket(numeroVector(c[u"monto"]), c[u"moneda"].toString()), c[u"esperado"].toString());
    }
}
