/*
 * Reads loose JSON values as flags, texts and numbers, and writes optional texts and numbers back
 * as JSON with null for anything absent. The readers build on each other: textoDe feeds
 * textoOpcional, which feeds textoONulo. numeroSiHay drops blanks before leerNumero, and
 * numeroOpcional then drops non-finite results. Numbers become text through numeroATexto, so they
 * read as the web writes them.
 */
#include "lectura_json.h"

#include "numeros.h"

#include <cmath>

namespace murendal {

std::optional<bool> banderaSiEs(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool();
    case QJsonValue::Double:
        // Only an exact 0 or 1 is a flag; 0.5 or 2 gives nothing, which bandera then reads as off.
        if (v.toDouble() == 1 || v.toDouble() == 0)
            return v.toDouble() == 1;
        return std::nullopt;
    case QJsonValue::String: {
        const QString t = v.toString().trimmed();
        // The text is trimmed first, so " TRUE " is on; "1.0" is compared as text and is no flag.
        if (t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t == QLatin1String("0") || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

bool bandera(const QJsonValue &v)
{
    return banderaSiEs(v).value_or(false);
}

QString textoDe(const QJsonValue &v)
{
    // A number becomes its web text, so 12345678.0 reads "12345678". A bool, null, array or object
    // gives the empty string from toString.
    return v.isDouble() ? numeroATexto(v.toDouble()) : v.toString();
}

QString textoDe(const QJsonObject &o, const char *clave)
{
    return textoDe(o.value(QLatin1String(clave)));
}

std::optional<QString> textoOpcional(const QJsonValue &v)
{
    const QString t = textoDe(v).trimmed();
    // Trimming before the test makes a text of spaces nothing, the same as a missing field.
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

QJsonValue textoONulo(const QJsonValue &v)
{
    const auto t = textoOpcional(v);
    return t ? QJsonValue(*t) : nulo();
}

QJsonValue textoONulo(const QString &t)
{
    return textoONulo(QJsonValue(t));
}

QJsonValue opcionalONulo(const std::optional<QString> &t)
{
    return t ? QJsonValue(*t) : nulo();
}

std::optional<double> numeroSiHay(const QJsonValue &v)
{
    // Blanks are filtered here because leerNumero reads an empty text and null as 0; without this,
    // a field of spaces would store 0 instead of null.
    if (v.isNull() || v.isUndefined() || (v.isString() && v.toString().trimmed().isEmpty()))
        return std::nullopt;
    return leerNumero(v);
}

std::optional<double> numeroOpcional(const QJsonValue &v)
{
    const auto n = numeroSiHay(v);
    return n && std::isfinite(*n) ? n : std::nullopt;
}

QJsonValue numeroONulo(const std::optional<double> &n)
{
    // NaN and both infinities become null, so a record never holds a non-finite number.
    return n && std::isfinite(*n) ? QJsonValue(*n) : nulo();
}

QJsonValue numeroTextoONulo(const std::optional<double> &n)
{
    return n && std::isfinite(*n) ? QJsonValue(numeroATexto(*n)) : nulo();
}

} // namespace murendal
