// The platform's print layer as the printing commands need it: the printers' names, the
// user's default printer and one raw job. CUPS implements it here (impresora_cups.cpp);
// a Windows spooler implementation goes beside it, in its own file.
#pragma once

#include "resultado/resultado.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace murendal::host {

class SistemaImpresion
{
public:
    virtual ~SistemaImpresion() = default;

    // Printer names in the system's order, nameless entries skipped; empty when there is
    // none or the system can't be asked.
    virtual QStringList impresoras() = 0;
    // The user's default printer, empty when none is set.
    virtual QString predeterminada() = 0;
    // One job whose bytes reach the printer unchanged. Succeeds only when the whole job was
    // handed over; the error is the print layer's description of what failed.
    virtual Resultado<void> imprimirRaw(const QString &impresora, const QByteArray &datos,
                                        const QString &titulo) = 0;
};

// This platform's print layer.
std::unique_ptr<SistemaImpresion> crearSistemaImpresion();

} // namespace murendal::host
