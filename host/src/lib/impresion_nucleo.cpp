#include "impresion_nucleo.h"

#include "comandos/imprimir.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QPointer>

namespace murendal::host {

// The core's jobs share one print layer, made on the main thread at the first job and used
// only there, so one job reaches the spooler whole before the next.
static SistemaImpresion &sistemaDelNucleo()
{
    static const std::unique_ptr<SistemaImpresion> sistema = crearSistemaImpresion();
    return *sistema;
}

salida::ImprimirRaw imprimirPorElHost(QObject *contexto)
{
    return [contexto = QPointer<QObject>(contexto)](const QString &impresora, const QByteArray &datos,
                                                    salida::AlTerminar alTerminar) {
        QJsonArray data;
        for (char c : datos)
            data.append(int(quint8(c)));
        QJsonObject args{{QStringLiteral("data"), data}};
        if (!impresora.isEmpty())
            args.insert(QStringLiteral("printer"), impresora);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [contexto, args, alTerminar] {
            const Resultado<QJsonValue> r = imprimirRaw(sistemaDelNucleo(), args, QDateTime::currentMSecsSinceEpoch());
            const Resultado<void> resultado = r ? Resultado<void>() : Resultado<void>(Fallo{r.error()});
            if (contexto)
                QMetaObject::invokeMethod(contexto.data(), [alTerminar, resultado] { alTerminar(resultado); },
                                          Qt::QueuedConnection);
        }, Qt::QueuedConnection);
    };
}

} // namespace murendal::host
