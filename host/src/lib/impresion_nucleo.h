// How the core's receipts reach the printer: through the raw printing of imprimir.h (the
// printer choice of `imprimir_raw`), on the main thread like every host command, so one job
// reaches the print layer whole before the next. The answer goes back to the core's thread.
// Pages have no raw printing of their own: this is the only way to the printer.
#pragma once

#include "output/servicios_salida.h"

namespace murendal::host {

// `contexto` lives on the core's thread; answers are delivered there (and dropped once it
// is gone).
salida::ImprimirRaw imprimirPorElHost(QObject *contexto);

} // namespace murendal::host
