// Test helpers: one QCoreApplication per test process, and a bounded wait for the event
// loop to bring an asynchronous answer (the bound guards against hangs; it times nothing).
#pragma once

#include "puente/puente.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace murendal::datos::prueba {

inline QCoreApplication &app()
{
    static int argc = 1;
    static char nombre[] = "prueba";
    static char *argv[] = {nombre, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    return *QCoreApplication::instance();
}

inline bool esperar(const std::function<bool()> &listo, int limiteMs = 20000)
{
    app();
    QDeadlineTimer limite(limiteMs);
    while (!listo()) {
        if (limite.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Sends a command as a page would over `conexion` and waits for its answer among `salidas`
// (every message the bridge sent), so asynchronous commands read like synchronous ones.
inline QJsonObject pedirPorPuente(Puente &puente, int conexion, int id, const QList<QByteArray> &salidas,
                                  const QString &cmd, const QJsonObject &args = {})
{
    puente.recibir(conexion, QJsonDocument(QJsonObject{{"id", id}, {"cmd", cmd}, {"args", args}}).toJson());
    QJsonObject respuesta;
    const bool llego = esperar([&] {
        for (const QByteArray &s : salidas) {
            const QJsonObject o = QJsonDocument::fromJson(s).object();
            if (o.value("id").toInt() == id) {
                respuesta = o;
                return true;
            }
        }
        return false;
    });
    EXPECT_TRUE(llego) << "sin respuesta a " << cmd.toStdString();
    return respuesta;
}

} // namespace murendal::datos::prueba
