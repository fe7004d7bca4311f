// The data layer's objects belong to the core thread: the one SQLite connection and the
// network manager must only be used from the thread that made them. comprobarHilo() at the
// entry points of BdLocal and ClienteNube catches a caller on another thread (a coroutine
// resumed from the wrong event loop, a direct call across threads) where it happens.
#pragma once

#include <QObject>
#include <QThread>

namespace murendal::datos {

// What a call from a foreign thread does. By default a fatal error in debug builds and a
// critical log line in release ones; a test installs its own to count them.
using AvisoHiloAjeno = void (*)(const char *donde);
// Installs `aviso` (nullptr: the default) and answers the one it replaces.
AvisoHiloAjeno fijarAvisoHiloAjeno(AvisoHiloAjeno aviso);
void avisarHiloAjeno(const char *donde);

// Cheap enough for every statement and request: one thread-local read and a comparison.
inline void comprobarHilo(const QObject *dueno, const char *donde)
{
    if (QThread::currentThread() != dueno->thread()) [[unlikely]]
        avisarHiloAjeno(donde);
}

} // namespace murendal::datos
