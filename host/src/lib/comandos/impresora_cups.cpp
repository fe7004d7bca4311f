// The print layer over CUPS: destinations from the scheduler (instances skipped, since a
// job goes to a queue), and raw jobs as Create-Job + one Send-Document in
// application/vnd.cups-raw, so the scheduler runs no filter and the bytes reach the device
// as they are. Every step's result is checked; a job that fails after it was created is
// cancelled, so nothing half-written stays queued.
#include "impresora.h"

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
    QStringList impresoras() override
    {
        QStringList nombres;
        recorrer(Instancias::Omitir, [&](const cups_dest_t &d) { nombres << QString::fromUtf8(d.name); });
        return nombres;
    }

    QString predeterminada() override
    {
        QString nombre;
        // The default may be an instance of a queue; the job goes to the queue.
        recorrer(Instancias::Incluir, [&](const cups_dest_t &d) {
            if (d.is_default && nombre.isEmpty())
                nombre = QString::fromUtf8(d.name);
        });
        return nombre;
    }

    Resultado<void> imprimirRaw(const QString &impresora, const QByteArray &datos,
                                const QString &titulo) override
    {
        const QByteArray cola = impresora.toUtf8();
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

private:
    enum class Instancias { Omitir, Incluir };

    template <typename F>
    static void recorrer(Instancias instancias, F &&alDestino)
    {
        cups_dest_t *destinos = nullptr;
        const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &destinos);
        for (int i = 0; i < n; ++i) {
            const cups_dest_t &d = destinos[i];
            const bool instancia = d.instance != nullptr;
            if ((!instancia || instancias == Instancias::Incluir) && d.name != nullptr
                && d.name[0] != '\0')
                alDestino(d);
        }
        cupsFreeDests(n, destinos);
    }
};

std::unique_ptr<SistemaImpresion> crearSistemaImpresion()
{
    return std::make_unique<SistemaImpresionCups>();
}

} // namespace murendal::host
