/*
 * Tests imprimirRaw and listarImpresoras against ImpresionFalsa, an in-memory print layer that
 * returns fixed names and a fixed default and records each job instead of printing it. One table
 * walks the printer choice: an exact name, a missing, null or blank name, near misses, a default
 * outside the list and no printers at all. A second table checks the `data` and `printer` rules
 * and the size limit. Single cases check that a failing layer's description comes back behind "No
 * se pudo imprimir: " and that the list comes back as a JSON array.
 */
#include "imprimir.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::host;

// A print layer with a fixed list of printers that records the jobs it is given.
class ImpresionFalsa : public SistemaImpresion
{
public:
    QStringList nombres;
    QString defecto;
    QString fallo; // when set, every job fails with this description
    struct Trabajo {
        QString impresora;
        QByteArray datos;
        QString titulo;
    };
    // Jobs in the order they arrived; each test makes one accepted call, so it reads index 0.
    QList<Trabajo> trabajos;

    QStringList impresoras() override { return nombres; }
    QString predeterminada() override { return defecto; }
    Resultado<void> imprimirRaw(const QString &impresora, const QByteArray &datos,
                                const QString &titulo) override
    {
        // The failure is returned before anything is recorded, so a failed job leaves `trabajos`
        // as it was.
        if (!fallo.isEmpty())
            return Fallo{fallo};
        trabajos.append({impresora, datos, titulo});
        return {};
    }
};

// Undefined leaves "printer" out of the object altogether, while Null is inserted as a null value;
// the default data {27, 64} is the two bytes "\x1b@" that the tests expect to arrive.
static QJsonObject argumentos(const QJsonValue &impresora, const QJsonValue &datos = QJsonArray{27, 64})
{
    QJsonObject a{{QStringLiteral("data"), datos}};
    if (!impresora.isUndefined())
        a.insert(QStringLiteral("printer"), impresora);
    return a;
}

TEST(Imprimir, EleccionDeImpresora)
{
    const QStringList dos{QStringLiteral("Caja"), QStringLiteral("Bodega")};
    struct Caso {
        const char *nombre;
        QStringList impresoras;
        QString predeterminada;
        QJsonValue pedida;
        QString elegida; // empty: "No hay impresora disponible"
    };
    // Traced examples: "caja" is not in {"Caja", "Bodega"}, so the default "Bodega" is used;
    // "Otra" with no default falls to the first name, "Caja"; " Caja " is not trimmed, so it also
    // misses.
    const Caso casos[] = {
        {"nombre exacto", dos, QStringLiteral("Caja"), QStringLiteral("Bodega"), QStringLiteral("Bodega")},
        {"sin nombre: predeterminada", dos, QStringLiteral("Bodega"), QJsonValue::Undefined, QStringLiteral("Bodega")},
        {"nulo: predeterminada", dos, QStringLiteral("Bodega"), QJsonValue::Null, QStringLiteral("Bodega")},
        {"vacio: predeterminada", dos, QStringLiteral("Bodega"), QString(), QStringLiteral("Bodega")},
        {"solo espacios: predeterminada", dos, QStringLiteral("Bodega"), QStringLiteral("  \t"), QStringLiteral("Bodega")},
        {"otra mayuscula: predeterminada", dos, QStringLiteral("Bodega"), QStringLiteral("caja"), QStringLiteral("Bodega")},
        {"con espacios alrededor: predeterminada", dos, QStringLiteral("Bodega"), QStringLiteral(" Caja "), QStringLiteral("Bodega")},
        {"nombre exacto sin predeterminada", dos, QString(), QStringLiteral("Bodega"), QStringLiteral("Bodega")},
        {"desconocida sin predeterminada: la primera", dos, QString(), QStringLiteral("Otra"), QStringLiteral("Caja")},
        {"predeterminada que no esta en la lista: la primera", dos, QStringLiteral("Vieja"), QJsonValue::Null, QStringLiteral("Caja")},
        {"sin impresoras", {}, QString(), QStringLiteral("Caja"), QString()},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        ImpresionFalsa falsa;
        falsa.nombres = c.impresoras;
        falsa.defecto = c.predeterminada;
        // The job title must be the decimal text of ahoraMs, checked below as "1797417188123".
        const auto r = imprimirRaw(falsa, argumentos(c.pedida), 1797417188123);
        if (c.elegida.isEmpty()) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), QStringLiteral("No hay impresora disponible"));
            // When no printer can be chosen, nothing reaches the print layer.
            EXPECT_TRUE(falsa.trabajos.isEmpty());
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error().toStdString();
        // A successful print answers with JSON null.
        EXPECT_TRUE(r.valor().isNull());
        ASSERT_EQ(falsa.trabajos.size(), 1);
        EXPECT_EQ(falsa.trabajos[0].impresora, c.elegida);
        EXPECT_EQ(falsa.trabajos[0].datos, QByteArray("\x1b@"));
        EXPECT_EQ(falsa.trabajos[0].titulo, QStringLiteral("1797417188123"));
    }
}

TEST(Imprimir, DatosValidados)
{
    QJsonArray todos;
    QByteArray esperados;
    // All 256 values from 0 to 255 inclusive, with `esperados` holding the bytes they must become.
    for (int b = 0; b <= 255; ++b) {
        todos.append(b);
        esperados.append(char(b));
    }
    QJsonArray demasiados;
    // The loop runs kTamanoMaximoImpresion + 1 times, one element over the limit of 1024 * 1024 =
    // 1048576 shown in the expected message.
    for (qsizetype i = 0; i <= kTamanoMaximoImpresion; ++i)
        demasiados.append(0);

    struct Caso {
        const char *nombre;
        QJsonObject args;
        const char *error; // nullptr: printed
    };
    const char *invalidoData = "Argumento inválido para imprimir_raw: data";
    // An empty list is accepted and sends an empty job; a null element and the number 7 as
    // `printer` are refused.
    const Caso casos[] = {
        {"los 256 valores", argumentos(QJsonValue::Undefined, todos), nullptr},
        {"lista vacia", argumentos(QJsonValue::Undefined, QJsonArray{}), nullptr},
        {"sin data", QJsonObject{}, invalidoData},
        {"data no es lista", argumentos(QJsonValue::Undefined, QStringLiteral("1b40")), invalidoData},
        {"256", argumentos(QJsonValue::Undefined, QJsonArray{27, 256}), invalidoData},
        {"negativo", argumentos(QJsonValue::Undefined, QJsonArray{-1}), invalidoData},
        {"fraccion", argumentos(QJsonValue::Undefined, QJsonArray{1.5}), invalidoData},
        {"texto", argumentos(QJsonValue::Undefined, QJsonArray{QStringLiteral("27")}), invalidoData},
        {"nulo", argumentos(QJsonValue::Undefined, QJsonArray{QJsonValue::Null}), invalidoData},
        {"printer no es texto", argumentos(7), "Argumento inválido para imprimir_raw: printer"},
        {"demasiado grande", argumentos(QJsonValue::Undefined, demasiados),
         "No se pudo imprimir: el trabajo supera el tamaño máximo de 1048576 bytes"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        ImpresionFalsa falsa;
        falsa.nombres = {QStringLiteral("Caja")};
        const auto r = imprimirRaw(falsa, c.args, 1);
        if (c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().toStdString(), c.error);
            // No rejected call may send a job, whichever argument was at fault.
            EXPECT_TRUE(falsa.trabajos.isEmpty());
        } else {
            ASSERT_TRUE(r.ok()) << r.error().toStdString();
            ASSERT_EQ(falsa.trabajos.size(), 1);
        }
    }
    ImpresionFalsa falsa;
    falsa.nombres = {QStringLiteral("Caja")};
    // The success row above only counts jobs, so this call compares the bytes themselves.
    ASSERT_TRUE(imprimirRaw(falsa, argumentos(QJsonValue::Undefined, todos), 1).ok());
    EXPECT_EQ(falsa.trabajos[0].datos, esperados);
}

TEST(Imprimir, FalloDelTrabajoSeInforma)
{
    ImpresionFalsa falsa;
    falsa.nombres = {QStringLiteral("Caja")};
    // The text is returned as the layer gives it; imprimirRaw only adds its prefix in front.
    falsa.fallo = QStringLiteral("cupsWriteRequestData falló (Request Entity Too Large)");
    const auto r = imprimirRaw(falsa, argumentos(QStringLiteral("Caja")), 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), QStringLiteral("No se pudo imprimir: cupsWriteRequestData falló (Request Entity Too Large)"));
}

TEST(Imprimir, ListaDeImpresoras)
{
    ImpresionFalsa falsa;
    // With no printers the answer is an empty array, not null.
    EXPECT_EQ(listarImpresoras(falsa), QJsonValue(QJsonArray{}));
    falsa.nombres = {QStringLiteral("Caja"), QStringLiteral("Bodega")};
    EXPECT_EQ(listarImpresoras(falsa), QJsonValue(QJsonArray{QStringLiteral("Caja"), QStringLiteral("Bodega")}));
}
