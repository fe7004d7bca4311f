#include "impresion_nucleo.h"

#include "comandos/comandos_host.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>

namespace murendal::host {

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
            despachar_comando(QStringLiteral("imprimir_raw"), args, [contexto, alTerminar](Resultado<QJsonValue> r) {
                const Resultado<void> resultado = r ? Resultado<void>() : Resultado<void>(Fallo{r.error()});
                if (contexto)
                    QMetaObject::invokeMethod(contexto.data(), [alTerminar, resultado] { alTerminar(resultado); },
                                              Qt::QueuedConnection);
            });
        }, Qt::QueuedConnection);
    };
}

} // namespace murendal::host
