// How a data service puts its work on the bridge: its commands as a table of name →
// handler, and the helpers its handlers and live queries share. A service keeps its table
// beside the work it does (a new command is one line there); the composition root
// (ServiciosDatos) registers every table, so that while the database could not be opened
// each command answers why instead of reaching a service that was never built.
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

#include <initializer_list>
#include <optional>
#include <span>

namespace murendal::datos {

template <class Servicio>
struct ComandoDatos {
    const char *nombre;
    Resultado<QJsonValue> (*hacer)(Servicio &servicio, const QJsonObject &args);
};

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

inline double argNumero(const QJsonObject &a, const char *k)
{
    return numeroO0(a.value(QLatin1String(k)));
}

// Amounts are taken as numbers or as the decimal text the tables hold; anything else
// is refused before a writer could read it as 0.
inline std::optional<QString> revisarNumeros(const QJsonObject &a, std::initializer_list<const char *> campos)
{
    for (const char *c : campos)
        if (const auto n = leerNumero(a, c); !n)
            return n.error();
    return std::nullopt;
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
