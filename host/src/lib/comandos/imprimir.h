// The printer list (the command `impresoras`) and raw printing over a print layer. Raw
// printing is the core's alone (impresion_nucleo.h): no page sends bytes to a printer.
#pragma once

#include "impresora.h"

#include <QJsonObject>
#include <QJsonValue>

namespace murendal::host {

// A ticket with its logo is a few kilobytes; anything near this is not a receipt.
inline constexpr qsizetype kTamanoMaximoImpresion = 1024 * 1024;

// The printer names, possibly none; never fails.
QJsonValue listarImpresoras(SistemaImpresion &sistema);

// `printer` (text, optional) and `data` (byte values 0 to 255, required). Chooses the named
// printer when its name matches exactly, else the default printer, else the first one,
// and sends `data` as one raw job titled with `ahoraMs` (milliseconds since 1970).
Resultado<QJsonValue> imprimirRaw(SistemaImpresion &sistema, const QJsonObject &args,
                                  qint64 ahoraMs);

} // namespace murendal::host
