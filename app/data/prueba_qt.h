// Test helpers: one QCoreApplication per test process, and a bounded wait for the event
// loop to bring an asynchronous answer (the bound guards against hangs; it times nothing).
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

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

} // namespace murendal::datos::prueba
