// The core runs on a thread of its own. These tests run it that way and fail when a
// coroutine resumes, or a database or network call happens, on any other thread.
#include "cola_ventas.h"
#include "hilo.h"
#include "nube_falsa.h"
#include "prueba_qt.h"
#include "servicios_datos.h"
#include "tarea.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

namespace {

QMutex g_mutex;
QStringList g_ajenos; // the entry points reached from a foreign thread

void anotarAjeno(const char *donde)
{
    QMutexLocker l(&g_mutex);
    g_ajenos << QString::fromLatin1(donde);
}

QStringList ajenos()
{
    QMutexLocker l(&g_mutex);
    return g_ajenos;
}

// A thread with its own event loop, as the program's core thread; `correr` runs work
// there and waits for it.
struct HiloNucleo {
    QThread hilo;
    QObject *puerta = new QObject;
    HiloNucleo()
    {
        puerta->moveToThread(&hilo);
        QObject::connect(&hilo, &QThread::finished, puerta, &QObject::deleteLater);
        hilo.start();
    }
    ~HiloNucleo()
    {
        hilo.quit();
        hilo.wait();
    }
    void correr(const std::function<void()> &f) { QMetaObject::invokeMethod(puerta, f, Qt::BlockingQueuedConnection); }
};

struct HiloTest : ::testing::Test {
    AvisoHiloAjeno previo = nullptr;
    void SetUp() override
    {
        app();
        QMutexLocker l(&g_mutex);
        g_ajenos.clear();
        previo = fijarAvisoHiloAjeno(&anotarAjeno);
    }
    void TearDown() override { fijarAvisoHiloAjeno(previo); }
};

Tarea<void> turno(Cerrojo &cerrojo, QObject *contexto, std::atomic<int> &fuera, std::atomic<int> &hechas)
{
    Cerrojo::Guardia g = co_await cerrojo.tomar();
    if (QThread::currentThread() != contexto->thread())
        ++fuera;
    co_await Dormir{5, contexto};
    if (QThread::currentThread() != contexto->thread())
        ++fuera;
    ++hechas;
}

} // namespace

TEST_F(HiloTest, ASleepAndAHandedOverLockResumeOnTheThreadThatWaits)
{
    HiloNucleo nucleo;
    std::unique_ptr<QObject> contexto;
    std::unique_ptr<Cerrojo> cerrojo;
    std::atomic<int> fuera = 0, hechas = 0;
    nucleo.correr([&] {
        contexto = std::make_unique<QObject>();
        cerrojo = std::make_unique<Cerrojo>(contexto.get());
        // Three takers: the first runs, the others are handed the lock in turn.
        for (int i = 0; i < 3; ++i) {
            Tarea<void> t = turno(*cerrojo, contexto.get(), fuera, hechas);
            (void)t; // detached: it frees itself when it ends
        }
    });
    // The main thread keeps its own loop turning, as the window's does.
    EXPECT_TRUE(esperar([&] { return hechas == 3; }));
    EXPECT_EQ(fuera, 0);
    nucleo.correr([&] {
        cerrojo.reset();
        contexto.reset();
    });
}

// A taker that waits at most a while: handed the lock when it is released in time, nothing
// once its time is up, and a taker whose time ran out is never handed the lock afterwards.
TEST(Cerrojo, ATimedTakerIsHandedTheLockOrGivesUp)
{
    app();
    QObject contexto;
    Cerrojo cerrojo(&contexto);
    const auto tomarPorMs = [](Cerrojo &c, int ms, std::optional<bool> &obtuvo) -> Tarea<void> {
        const std::optional<Cerrojo::Guardia> g = co_await c.tomar(ms);
        obtuvo = g.has_value();
    };

    std::optional<Cerrojo::Guardia> primero = cerrojo.intentar();
    ASSERT_TRUE(primero);
    EXPECT_FALSE(cerrojo.intentar());

    std::optional<bool> paciente;
    Tarea<void> t1 = tomarPorMs(cerrojo, 3'600'000, paciente);
    QCoreApplication::processEvents();
    EXPECT_FALSE(paciente);
    primero.reset();
    EXPECT_TRUE(cerrojo.ocupado()); // already the waiting taker's
    ASSERT_TRUE(esperar([&] { return paciente.has_value(); }));
    EXPECT_TRUE(*paciente);
    EXPECT_FALSE(cerrojo.ocupado()); // it ended, and let go

    std::optional<Cerrojo::Guardia> segundo = cerrojo.intentar();
    ASSERT_TRUE(segundo);
    std::optional<bool> apurado;
    Tarea<void> t2 = tomarPorMs(cerrojo, 1, apurado);
    ASSERT_TRUE(esperar([&] { return apurado.has_value(); }));
    EXPECT_FALSE(*apurado);
    segundo.reset();
    EXPECT_FALSE(cerrojo.ocupado());
    EXPECT_TRUE(cerrojo.intentar());
}

TEST_F(HiloTest, DataServicesOnTheirOwnThreadNeverLeaveIt)
{
    QTemporaryDir dir;
    HiloNucleo nucleo;
    QObject *raiz = nullptr;
    Puente *puente = nullptr;
    NubeFalsa *nube = nullptr;
    ServiciosDatos *servicios = nullptr;
    int conexion = 0;
    nucleo.correr([&] {
        raiz = new QObject;
        puente = new Puente(raiz);
        nube = new NubeFalsa(raiz);
        nube->agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        nube->agregarFila("productos", {{"id", "p"}, {"nombre", "Queso"}, {"activo", 1}, {"negocio_id", "n1"}});
        nube->agregarFila("lotes", {{"id", "l"}, {"producto_id", "p"}, {"cantidad", "9"},
                                    {"fecha_vencimiento", "2099-12-31"}, {"negocio_id", "n1"}});
        servicios = new ServiciosDatos(*puente, AjustesDatos{dir.path(), QUrl("http://127.0.0.1:1"), "clave"},
                                             static_cast<TransporteHttp *>(nube), raiz);
        EXPECT_TRUE(servicios->errorApertura().isEmpty());
        conexion = puente->abrirConexion("main");
    });
    // The page's side, on the main thread: messages cross as the transports send them.
    QObject pagina;
    QHash<int, QJsonObject> respuestas;
    QObject::connect(puente, &Puente::salida, &pagina, [&](int, const QByteArray &m) {
        const QJsonObject o = QJsonDocument::fromJson(m).object();
        if (o.contains("id"))
            respuestas.insert(o.value("id").toInt(), o);
    });
    const auto enviar = [&](int id, const QString &cmd, const QJsonObject &args) {
        const QByteArray m = QJsonDocument(QJsonObject{{"id", id}, {"cmd", cmd}, {"args", args}}).toJson();
        QMetaObject::invokeMethod(puente, [puente, conexion, m] { puente->recibir(conexion, m); }, Qt::QueuedConnection);
    };
    const auto respuesta = [&](int id) {
        EXPECT_TRUE(esperar([&] { return respuestas.contains(id); })) << id;
        return respuestas.value(id);
    };

    enviar(1, "entrarConClave", {{"email", "ana@x.cl"}, {"clave", "secreta"}});
    ASSERT_TRUE(respuesta(1).value("ok").toBool());
    enviar(2, "sincronizarTodo", {{"forzar", false}});
    ASSERT_EQ(respuesta(2).value("valor").toObject().value("estado").toString(), "hecho");
    // Two sales start uploads that queue for the upload lock; a sync uploads and downloads
    // the lots under the same lock, and a forced sync sleeps until that one ends.
    const QJsonObject payload{{"p_items", QJsonArray{QJsonObject{{"producto_id", "p"}, {"cantidad", 1}, {"precio", 10}}}},
                              {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 10}}}}};
    // The sales are saved on the core thread, as the charge saves them.
    nucleo.correr([&] {
        EXPECT_TRUE(servicios->colaVentas()->encolarVenta(payload, 10, "cv-1"));
        EXPECT_TRUE(servicios->colaVentas()->encolarVenta(payload, 10, "cv-2"));
    });
    enviar(5, "sincronizarTodo", {{"forzar", false}});
    enviar(6, "sincronizarTodo", {{"forzar", true}});
    for (int id = 5; id <= 6; ++id)
        EXPECT_TRUE(respuesta(id).value("ok").toBool()) << id;
    EXPECT_EQ(respuesta(5).value("valor").toObject().value("estado").toString(), "hecho");
    EXPECT_EQ(respuesta(6).value("valor").toObject().value("estado").toString(), "hecho");
    int ventas = 0;
    EXPECT_TRUE(esperar([&] {
        nucleo.correr([&] { ventas = int(nube->llamadas("crear_venta").size()); });
        return ventas == 2;
    }));
    EXPECT_TRUE(ajenos().isEmpty()) << ajenos().join(", ").toStdString();
    nucleo.correr([&] {
        delete servicios; // before the backend and the bridge it uses
        delete raiz;
    });
}
