#include "gastos.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace murendal {

bool monedaSinDecimales(const QString &moneda) noexcept
{
    return moneda == u"CLP" || moneda == u"COP";
}

std::optional<double> leerMontoTecleado(const QString &texto, const QString &moneda) noexcept
{
    QString t = texto.trimmed();
    if (monedaSinDecimales(moneda)) {
        // "1.500" and "12.345.678": grouping marks; "1.5" or "1.50" are not groups of three.
        static const QRegularExpression agrupado(QStringLiteral("^\\d{1,3}(\\.\\d{3})+(,\\d*)?$"));
        if (agrupado.match(t).hasMatch())
            t.remove(QLatin1Char('.'));
    }
    const qsizetype coma = t.indexOf(QLatin1Char(','));
    if (coma >= 0)
        t[coma] = QLatin1Char('.');
    static const QRegularExpression numero(QStringLiteral("^(\\d+(\\.\\d*)?|\\.\\d+)$"));
    if (!numero.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0)
        return std::nullopt;
    if (monedaSinDecimales(moneda) && v != std::floor(v))
        return std::nullopt;
    return v;
}

bool periodoValido(const QString &periodo) noexcept
{
    static const QRegularExpression forma(QStringLiteral("^\\d{4}-(0[1-9]|1[0-2])$"));
    return forma.match(periodo).hasMatch();
}

QString periodoLocal(qint64 ms) noexcept
{
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("yyyy-MM"));
}

} // namespace murendal
