#include "campos.h"

#include <cmath>

namespace murendal::datos {

Resultado<bool> leerBandera(const QJsonObject &o, const char *campo, bool siFalta)
{
    const QJsonValue v = o.value(QLatin1String(campo));
    if (v.isUndefined() || v.isNull())
        return siFalta;
    if (v.isBool())
        return v.toBool();
    if (v.isDouble() && (v.toDouble() == 0 || v.toDouble() == 1))
        return v.toDouble() == 1;
    if (v.isString()) {
        const QString t = v.toString().trimmed();
        if (t == QLatin1String("1") || t == QLatin1String("true"))
            return true;
        if (t == QLatin1String("0") || t == QLatin1String("false"))
            return false;
    }
    return Fallo{QStringLiteral("El dato «%1» no es válido: se esperaba sí o no.").arg(QLatin1String(campo))};
}

Resultado<std::optional<double>> leerNumero(const QJsonObject &o, const char *campo)
{
    const QJsonValue v = o.value(QLatin1String(campo));
    if (v.isUndefined() || v.isNull())
        return std::optional<double>();
    if (v.isDouble() && std::isfinite(v.toDouble()))
        return std::optional<double>(v.toDouble());
    if (v.isString()) {
        const QString t = v.toString().trimmed();
        if (t.isEmpty())
            return std::optional<double>();
        bool ok = false;
        const double d = t.toDouble(&ok); // the tables' own form: "." as the decimal mark
        if (ok && std::isfinite(d))
            return std::optional<double>(d);
    }
    return Fallo{QStringLiteral("El dato «%1» no es un número válido.").arg(QLatin1String(campo))};
}

} // namespace murendal::datos
