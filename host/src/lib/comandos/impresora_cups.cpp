// The print layer over CUPS: printers as Qt Print Support lists them, and raw jobs as
// Create-Job + one Send-Document in application/vnd.cups-raw, so the scheduler runs no
// filter and the bytes reach the device as they are. Every step's result is checked; a job that fails after it was created is
// cancelled, so nothing half-written stays queued.
#include "impresora.h"

#include <QPrinterInfo>

#include <cups/cups.h>

namespace murendal::host {

static QString errorCups(const char *paso)
{
    return QStringLiteral("%1 falló (%2)")
        .arg(QLatin1String(paso), QString::fromUtf8(cupsLastErrorString()));
}

class SistemaImpresionCups final : public SistemaImpresion
{
public:
    // The list and the default come from Qt Print Support, which asks CUPS on every call.
    QStringList impresoras() override
    {
        QStringList nombres = QPrinterInfo::availablePrinterNames();
        nombres.removeAll(QString());
        return nombres;
    }

    QString predeterminada() override { return QPrinterInfo::defaultPrinterName(); }

    Resultado<void> imprimirRaw(const QString &impresora, const QByteArray &datos,
                                const QString &titulo) override
    {
        // Qt names an instance "queue/instance"; a job goes to the queue, and queue names
        // never hold a "/".
        const QByteArray cola = impresora.section(QLatin1Char('/'), 0, 0).toUtf8();
        const QByteArray nombreTrabajo = titulo.toUtf8();
        const int trabajo = cupsCreateJob(CUPS_HTTP_DEFAULT, cola.constData(),
                                          nombreTrabajo.constData(), 0, nullptr);
        if (trabajo <= 0)
            return Fallo{errorCups("cupsCreateJob")};

        auto cancelar = [&](const char *paso) -> Resultado<void> {
            const QString error = errorCups(paso);
            cupsCancelJob2(CUPS_HTTP_DEFAULT, cola.constData(), trabajo, 0);
            return Fallo{error};
        };
        if (cupsStartDocument(CUPS_HTTP_DEFAULT, cola.constData(), trabajo,
                              nombreTrabajo.constData(), CUPS_FORMAT_RAW, 1)
            != HTTP_STATUS_CONTINUE)
            return cancelar("cupsStartDocument");
        if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, datos.constData(), size_t(datos.size()))
            != HTTP_STATUS_CONTINUE) {
            // Finishing reads the scheduler's answer, which says why the write was refused.
            cupsFinishDocument(CUPS_HTTP_DEFAULT, cola.constData());
            return cancelar("cupsWriteRequestData");
        }
        if (cupsFinishDocument(CUPS_HTTP_DEFAULT, cola.constData()) > IPP_STATUS_OK_CONFLICTING)
            return cancelar("cupsFinishDocument");
        return {};
    }
};

std::unique_ptr<SistemaImpresion> crearSistemaImpresion()
{
    return std::make_unique<SistemaImpresionCups>();
}

} // namespace murendal::host
