/*
 * Checks amounts and periods typed into the money forms. An amount is read by the shared currency
 * reader, whose own error wins; otherwise a value that is not above 0 gets the field's own
 * message. Periods are checked only by their form, and the current one is taken from the device's
 * local time.
 */
#include "gastos.h"

#include "tecleado.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace murendal {

Resultado<double> leerMontoTecleado(const QString &texto, const QString &moneda, const QString &invalido)
{
    const MontoLeido m = leerMonto(texto, moneda);
    if (!m.error.isEmpty())
        return Fallo{m.error};
    // Written as !(valor > 0) so that 0 and NaN both get the field's message.
    if (!(m.valor > 0))
        return Fallo{invalido};
    return m.valor;
}

bool periodoValido(const QString &periodo) noexcept
{
    static const QRegularExpression forma(QStringLiteral("^\\d{4}-(0[1-9]|1[0-2])$"));
    return forma.match(periodo).hasMatch();
}

QString periodoLocal(qint64 ms) noexcept
{
    // Converts to the device's local zone before the month is taken, so the same instant can fall
    // in different months.
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("yyyy-MM"));
}

} // namespace murendal
