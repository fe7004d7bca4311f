/*
 * Turns any JSON value into the customer-display record or nothing. Only an object whose lineas is
 * a list passes; every field is then rebuilt from a fixed set of keys, so unknown keys are dropped
 * and wrong types fall back to defaults.
 */
#include "pantalla_cliente.h"

#include <QJsonArray>

#include <cmath>

namespace murendal::salida {

// Keeps v only when it is a string; numbers, booleans, objects and absent values all give siNo.
static QJsonValue textoO(const QJsonValue &v, const QJsonValue &siNo)
{
    return v.isString() ? v : siNo;
}

std::optional<QJsonObject> normalizarPantallaCliente(const QJsonValue &valor)
{
    if (!valor.isObject())
        return std::nullopt;
    const QJsonObject o = valor.toObject();
    if (!o.value(QStringLiteral("lineas")).isArray())
        return std::nullopt;
    QJsonArray lineas;
    for (const QJsonValue &l : o.value(QStringLiteral("lineas")).toArray()) {
        // A line that is not an object reads as an empty one, so {"lineas":[5]} still yields one
        // line with three "" fields.
        const QJsonObject lo = l.toObject();
        lineas.append(QJsonObject{{"nombre", textoO(lo.value("nombre"), "")},
                                  {"cantidad", textoO(lo.value("cantidad"), "")},
                                  {"total", textoO(lo.value("total"), "")}});
    }
    const QString estado = o.value(QStringLiteral("estado")).toString();
    const bool estadoValido = estado == QLatin1String("venta") || estado == QLatin1String("gracias") ||
                              estado == QLatin1String("espera");
    // ts is kept only as a finite number; anything else becomes null.
    const QJsonValue ts = o.value(QStringLiteral("ts"));
    const QJsonValue nulo(QJsonValue::Null);
    return QJsonObject{
        {"negocio", textoO(o.value("negocio"), "")},
        {"logoUrl", textoO(o.value("logoUrl"), nulo)},
        {"lineas", lineas},
        {"total", textoO(o.value("total"), "")},
        {"ref", textoO(o.value("ref"), nulo)},
        {"estado", estadoValido ? estado : QStringLiteral("espera")},
        {"vuelto", textoO(o.value("vuelto"), nulo)},
        {"ts", ts.isDouble() && std::isfinite(ts.toDouble()) ? ts : nulo},
    };
}

} // namespace murendal::salida
