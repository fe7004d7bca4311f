/*
 * Tests Puente alone, with no portero set, so every request runs and every event passes. The
 * fixture records each salida as a pair of connection and parsed object, and opens one connection
 * labelled "main". The cases cover an immediate reply that echoes the id, failure text, a null
 * value, malformed messages that are either answered or dropped, an asynchronous answer sent once
 * and not after close, and events sent to all connections or to one.
 */
#include "puente/puente.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace murendal;

static QJsonObject comoObjeto(const QByteArray &mensaje)
{
    // Unparseable text gives an empty object here rather than an error.
    return QJsonDocument::fromJson(mensaje).object();
}

struct PuenteTest : ::testing::Test {
    Puente puente;
    QList<std::pair<int, QJsonObject>> salidas;
    int conexion = 0;

    void SetUp() override
    {
        // Emitter and receiver share one thread, so the connection is direct and salidas is filled
        // before recibir returns.
        QObject::connect(&puente, &Puente::salida, &puente, [this](int c, const QByteArray &m) {
            salidas.append({c, comoObjeto(m)});
        });
        // The id comes from the shared static counter, so the tests do not assume it is 1.
        conexion = puente.abrirConexion("main");
    }
};

TEST_F(PuenteTest, CommandRepliesWithItsValueAndTheRequestId)
{
    puente.registrarSincrono("sumar", [](const QJsonObject &args, const Llamada &llamada) -> Resultado<QJsonValue> {
        EXPECT_EQ(llamada.ventana, "main");
        return QJsonValue(args.value("a").toInt() + args.value("b").toInt());
    });
    puente.recibir(conexion, R"({"id":7,"cmd":"sumar","args":{"a":2,"b":3}})");
    ASSERT_EQ(salidas.size(), 1);
    EXPECT_EQ(salidas[0].first, conexion);
    // 2 + 3 gives valor 5, sent back under the request's id 7 to the same connection.
    EXPECT_EQ(salidas[0].second, (QJsonObject{{"id", 7}, {"ok", true}, {"valor", 5}}));
}

TEST_F(PuenteTest, FailureCarriesTheSpanishText)
{
    puente.registrarSincrono("fallar", [](const QJsonObject &, const Llamada &) -> Resultado<QJsonValue> {
        return Fallo{"No se pudo guardar: disco lleno"};
    });
    // No args key is allowed; the command receives an empty object.
    puente.recibir(conexion, R"({"id":1,"cmd":"fallar"})");
    ASSERT_EQ(salidas.size(), 1);
    EXPECT_EQ(salidas[0].second,
              (QJsonObject{{"id", 1}, {"ok", false}, {"error", "No se pudo guardar: disco lleno"}}));
}

TEST_F(PuenteTest, ACommandWithNoValueStillAnswersNull)
{
    puente.registrarSincrono("nada", [](const QJsonObject &, const Llamada &) -> Resultado<QJsonValue> {
        return QJsonValue();
    });
    puente.recibir(conexion, R"({"id":2,"cmd":"nada","args":{}})");
    ASSERT_EQ(salidas.size(), 1);
    EXPECT_TRUE(salidas[0].second.contains("valor"));
    EXPECT_TRUE(salidas[0].second.value("valor").isNull());
}

TEST_F(PuenteTest, MalformedMessages)
{
    struct Caso {
        const char *nombre;
        QByteArray mensaje;
        bool respondido;
    } casos[] = {
        {"not json", "{no", false},
        {"array", "[1,2]", false},
        {"no id", R"({"cmd":"x"})", false},
        {"no command", R"({"id":3})", true},
        {"unknown command", R"({"id":4,"cmd":"noExiste"})", true},
        {"args not an object", R"({"id":5,"cmd":"x","args":[1]})", true},
    };
    // Cases without a readable id (not JSON, an array, no id) get no reply. The others get ok
    // false with a non-empty error. "args not an object" fails in leerPeticion before any command
    // lookup.
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        salidas.clear();
        puente.recibir(conexion, caso.mensaje);
        ASSERT_EQ(salidas.size(), caso.respondido ? 1 : 0);
        if (caso.respondido) {
            EXPECT_FALSE(salidas[0].second.value("ok").toBool());
            EXPECT_FALSE(salidas[0].second.value("error").toString().isEmpty());
        }
    }
}

TEST_F(PuenteTest, AsyncAnswerGoesBackOnceAndNotToAClosedConnection)
{
    Respuesta guardada;
    // Keeps the responder so the test can answer later. Each new request replaces it with one that
    // has its own once-only flag.
    puente.registrar("lento", [&](const QJsonObject &, const Llamada &, Respuesta r) { guardada = std::move(r); });
    puente.recibir(conexion, R"({"id":9,"cmd":"lento"})");
    EXPECT_TRUE(salidas.isEmpty());
    guardada(QJsonValue(true));
    guardada(QJsonValue(false)); // a second answer is a bug; it is dropped
    ASSERT_EQ(salidas.size(), 1);
    EXPECT_TRUE(salidas[0].second.value("valor").toBool());

    salidas.clear();
    // Request 10 gets a fresh responder, so the answer to it after the close is dropped for the
    // closed connection, not as a second answer.
    puente.recibir(conexion, R"({"id":10,"cmd":"lento"})");
    // The spy is attached before cerrarConexion so it catches the signal.
    QSignalSpy cerrada(&puente, &Puente::conexionCerrada);
    puente.cerrarConexion(conexion);
    EXPECT_EQ(cerrada.count(), 1);
    guardada(QJsonValue(true));
    EXPECT_TRUE(salidas.isEmpty());
}

TEST_F(PuenteTest, EventsReachEveryConnectionOrJustOne)
{
    // With two connections open, emitirEvento produces two messages. QHash order is not fixed, so
    // the test checks only the event name of the first.
    const int otra = puente.abrirConexion("cliente");
    puente.emitirEvento("cambio", QJsonObject{{"clave", "x"}});
    ASSERT_EQ(salidas.size(), 2);
    EXPECT_EQ(salidas[0].second.value("evento").toString(), "cambio");
    salidas.clear();
    // The targeted event reaches only the second connection.
    puente.emitirEventoA(otra, "consulta", QJsonArray{});
    ASSERT_EQ(salidas.size(), 1);
    EXPECT_EQ(salidas[0].first, otra);
}
