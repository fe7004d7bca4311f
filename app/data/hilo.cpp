/*
 * Reports a data-layer call made from the wrong thread through the installed handler, or else logs
 * a critical line in release builds and stops with a fatal error in debug builds.
 */
#include "hilo.h"

#include <QLoggingCategory>

#include <atomic>

namespace murendal::datos {

Q_LOGGING_CATEGORY(lcHilo, "murendal.datos.hilo")

static std::atomic<AvisoHiloAjeno> g_aviso{nullptr};

AvisoHiloAjeno fijarAvisoHiloAjeno(AvisoHiloAjeno aviso)
{
    // Atomic, so a test can swap the handler while other threads are reporting.
    return g_aviso.exchange(aviso);
}

void avisarHiloAjeno(const char *donde)
{
    if (const AvisoHiloAjeno aviso = g_aviso.load()) {
        aviso(donde);
        return;
    }
#ifdef QT_NO_DEBUG
    qCCritical(lcHilo, "%s called from a thread that is not the core's", donde);
#else
    qFatal("%s called from a thread that is not the core's", donde);
#endif
}

} // namespace murendal::datos
