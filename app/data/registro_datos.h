// What the data layer's bridge commands and live queries share: a result as an answer, the
// arguments read as text, a list said in Spanish, a live query bound to the active business.
// The data layer registers only what the screens send (ServiciosDatos: the live queries, the
// local store's page keys, the session, the sync and its repairs); its writers are C++ calls
// of the services that own their rules, never commands of their own.
#pragma once

#include "campos.h"
#include "consultas_vivas.h"
#include "identidad.h"
#include "regla_cola.h"

#include "resultado/resultado.h"
#include "rules/lectura_json.h"
#include "rules/numeros.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>

namespace murendal::datos {

// A result as a command's answer: its value, or null for a bare success.
template <typename T>
Resultado<QJsonValue> comoValor(const Resultado<T> &r)
{
    if (!r)
        return Fallo{r.error()};
    return QJsonValue(r.valor());
}

inline Resultado<QJsonValue> comoValor(const Resultado<void> &r)
{
    if (!r)
        return Fallo{r.error()};
    return QJsonValue();
}

inline QString argTexto(const QJsonObject &a, const char *k)
{
    return a.value(QLatin1String(k)).toString();
}

// "a", "a y b", "a, b y c": a list as a Spanish sentence says it.
inline QString enumerar(const QStringList &partes)
{
    if (partes.size() < 2)
        return partes.value(0);
    return partes.mid(0, partes.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" y ") + partes.last();
}

// "1 venta", "3 ventas".
inline QString cuantos(qsizetype n, const char *uno, const char *varios)
{
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? uno : varios));
}

// A live query whose `sql` ends in kDelNegocio, bound to the business active when it runs.
inline ConstructorConsulta delNegocio(Identidad &identidad, const QString &sql)
{
    return [&identidad, sql](const QJsonObject &) -> Resultado<SentenciaViva> {
        const QJsonValue n = opcionalONulo(identidad.leerNegocioActivo());
        return SentenciaViva{sql, {n, n}};
    };
}

} // namespace murendal::datos
