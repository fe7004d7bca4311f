// Loose JSON values read one way everywhere: a row as a live query gave it, a record from the
// outbox, a screen's arguments. A blank text (empty or only spaces) is no value, the same as
// null or a missing field: a record gets null for it, and a number reader nothing. A number
// where text is expected is its text ("12345678" for a RUT typed as digits); a number written
// as text is read as the web's Number() reads it. The cases, with those of numeroO0
// (numeros.h), are in casos_lectura_prueba.h; the column readers of app/data run them too.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace murendal {

inline QJsonValue nulo()
{
    return QJsonValue(QJsonValue::Null);
}

// A flag as the tables, the backend and the screens write it: true, the number 1, or the text
// "1" or "true" (spaces around and letter case aside) is on; the same with false, 0, "0",
// "false" is off. banderaSiEs gives nothing for anything else (null, a missing field, 2, "sí");
// bandera reads all of that as off.
std::optional<bool> banderaSiEs(const QJsonValue &v);
bool bandera(const QJsonValue &v);

// The text as it stands, for a field being typed (its spaces are the person's): a number is
// its text, anything else "".
QString textoDe(const QJsonValue &v);
QString textoDe(const QJsonObject &o, const char *clave);

// The text for a record: trimmed, or nothing for a blank, null, missing, true/false, array or
// object.
std::optional<QString> textoOpcional(const QJsonValue &v);
// The same as JSON: the trimmed text or null.
QJsonValue textoONulo(const QJsonValue &v);
QJsonValue textoONulo(const QString &t);
// An optional text as JSON, as it stands.
QJsonValue opcionalONulo(const std::optional<QString> &t);

// The number, or nothing for a blank, null or missing; text that is no number and an
// infinite number are kept (NaN, inf) for a caller that refuses them with its own message.
std::optional<double> numeroSiHay(const QJsonValue &v);
// The number when it is finite, else nothing: a field that is not a number counts as unset.
std::optional<double> numeroOpcional(const QJsonValue &v);
// A number for a record: null when there is none or it is not finite.
QJsonValue numeroONulo(const std::optional<double> &n);
// The same for a column that keeps its amounts as text: the number's text, or null.
QJsonValue numeroTextoONulo(const std::optional<double> &n);

} // namespace murendal
