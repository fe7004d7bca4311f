// Reading a command's JSON arguments by key, with one error form for a missing required
// argument or one of the wrong type: the command body never runs with either.
#pragma once

#include "resultado/resultado.h"

#include <QJsonObject>
#include <QString>

namespace murendal::host {

inline Fallo argumentoInvalido(const QString &comando, const QString &clave)
{
    return Fallo{QStringLiteral("Argumento inválido para %1: %2").arg(comando, clave)};
}

// A required text argument.
inline Resultado<QString> textoRequerido(const QString &comando, const QJsonObject &args,
                                         const QString &clave)
{
    const QJsonValue v = args.value(clave);
    if (!v.isString())
        return argumentoInvalido(comando, clave);
    return v.toString();
}

} // namespace murendal::host
