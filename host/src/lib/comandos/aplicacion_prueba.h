// Test support: the one QCoreApplication a test process needs for event loops and sockets.
#pragma once

#include <QCoreApplication>

namespace murendal::host::prueba {

inline QCoreApplication &aplicacion()
{
    static int argc = 1;
    static char nombre[] = "prueba";
    static char *argv[] = {nombre, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

} // namespace murendal::host::prueba
