// Printer choice and raw printing for the page (see imprimir.h).
#include "imprimir.h"

#include "argumentos.h"

#include <QJsonArray>

#include <cmath>

namespace murendal::host {

// The command name put into each invalid-argument error here, giving for example "Argumento
// inválido para imprimir_raw: data".
static const QString kImprimirRaw = QStringLiteral("imprimir_raw");

QJsonValue listarImpresoras(SistemaImpresion &sistema)
{
    return QJsonArray::fromStringList(sistema.impresoras());
}

// Every element must be a whole number 0 to 255: the bytes go to the printer unchanged,
// so nothing is rounded or wrapped.
static Resultado<QByteArray> leerBytes(const QJsonValue &valor)
{
    if (!valor.isArray())
        return argumentoInvalido(kImprimirRaw, QStringLiteral("data"));
    const QJsonArray lista = valor.toArray();
    // The count is checked before any element is read, so an oversized list is refused without
    // building the buffer; exactly kTamanoMaximoImpresion elements still pass.
    if (lista.size() > kTamanoMaximoImpresion)
        return Fallo{QStringLiteral("No se pudo imprimir: el trabajo supera el tamaño máximo de %1 bytes")
                         .arg(kTamanoMaximoImpresion)};
    QByteArray bytes;
    bytes.reserve(lista.size());
    for (const QJsonValue &v : lista) {
        // A non-number reads as -1 and also fails isDouble; 256 fails the range test and 1.5 fails
        // the floor test.
        const double d = v.toDouble(-1);
        if (!v.isDouble() || d < 0 || d > 255 || std::floor(d) != d)
            return argumentoInvalido(kImprimirRaw, QStringLiteral("data"));
        // Going through quint8 maps 255 to the byte 0xFF rather than relying on how a double
        // converts to char.
        bytes.append(char(quint8(d)));
    }
    return bytes;
}

static Resultado<QString> elegirImpresora(SistemaImpresion &sistema, const QString &pedida)
{
    // A blank or whitespace-only name skips the lookup and falls through to the default printer.
    if (!pedida.trimmed().isEmpty()) {
        // Exact, case-sensitive and untrimmed: a near miss prints on the default instead.
        if (sistema.impresoras().contains(pedida))
            return pedida;
    }
    const QStringList nombres = sistema.impresoras();
    const QString predeterminada = sistema.predeterminada();
    // The default counts only while it is in the current list; a stale default falls to the first
    // printer.
    if (!predeterminada.isEmpty() && nombres.contains(predeterminada))
        return predeterminada;
    if (nombres.isEmpty())
        return Fallo{QStringLiteral("No hay impresora disponible")};
    return nombres.first();
}

Resultado<QJsonValue> imprimirRaw(SistemaImpresion &sistema, const QJsonObject &args,
                                  qint64 ahoraMs)
{
    const QJsonValue impresora = args.value(QStringLiteral("printer"));
    // An absent or null `printer` becomes an empty name through toString below; any other non-text
    // value, such as 7, is refused.
    if (!impresora.isUndefined() && !impresora.isNull() && !impresora.isString())
        return argumentoInvalido(kImprimirRaw, QStringLiteral("printer"));
    const auto bytes = leerBytes(args.value(QStringLiteral("data")));
    if (!bytes)
        return Fallo{bytes.error()};

    const auto elegida = elegirImpresora(sistema, impresora.toString());
    if (!elegida)
        return Fallo{elegida.error()};
    const auto trabajo = sistema.imprimirRaw(elegida.valor(), bytes.valor(),
                                             QString::number(ahoraMs));
    if (!trabajo)
        return Fallo{QStringLiteral("No se pudo imprimir: ") + trabajo.error()};
    // Success has no data to report, so the result is JSON null.
    return QJsonValue(QJsonValue::Null);
}

} // namespace murendal::host
