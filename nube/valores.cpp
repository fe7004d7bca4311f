/*
 * Converts between the JSON values a request carries and the values kept in SQLite for each column
 * type, and back again when rows are read. valorDesdeJson checks and normalises incoming values,
 * returning a Postgres-style error on bad input. valorAJson, filaJson and leerFila turn stored
 * rows into JSON objects using each column's catalogue type. Times are stored as UTC text with
 * milliseconds and a trailing Z, dates as yyyy-MM-dd, booleans as 0 or 1, and Json columns as
 * compact JSON text.
 */
#include "valores.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

#include <cmath>

namespace nube {

QString nuevoId()
{
    // A random UUID in its 36-character hyphenated form, with no braces.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

static QString formatoInstante(const QDateTime &t)
{
    // The format is fixed width and always in UTC, so two results sort as text in time order.
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QString ahoraIso()
{
    return formatoInstante(QDateTime::currentDateTimeUtc());
}

std::optional<QString> normalizarInstante(const QString &texto)
{
    QString s = texto.trimmed();
    // Index 10 is the separator after yyyy-MM-dd; a blank there becomes 'T' so the ISO parser
    // accepts it.
    if (s.size() > 10 && s.at(10) == QLatin1Char(' '))
        s[10] = QLatin1Char('T');
    // "+00" as Postgres writes it becomes "+00:00" for the ISO reader.
    static const QRegularExpression horaCorta(QStringLiteral("([+-]\\d\\d)$"));
    // Only text longer than yyyy-MM-ddTHH:mm:ss (19 characters) can end in an offset; a trailing
    // "+02" becomes "+02:00".
    if (s.size() > 19)
        s.replace(horaCorta, QStringLiteral("\\1:00"));
    QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    // Text with no offset parses as local time; it is relabelled as UTC without shifting the clock
    // reading.
    if (t.timeSpec() == Qt::LocalTime)
        t.setTimeSpec(Qt::UTC);
    return formatoInstante(t);
}

std::optional<QString> normalizarFecha(const QString &texto)
{
    // Only the first ten characters are read, so a full timestamp yields its date part; shorter
    // text fails the length check.
    const QString s = texto.trimmed().left(10);
    const QDate d = QDate::fromString(s, Qt::ISODate);
    if (!d.isValid() || s.size() != 10)
        return std::nullopt;
    return d.toString(Qt::ISODate);
}

double redondear(double valor, int decimales)
{
    // Scales, rounds half away from zero, and scales back: 1.2345 with 2 decimals gives 123.45,
    // then 123, then 1.23.
    const double f = std::pow(10.0, decimales);
    return std::round(valor * f) / f;
}

static ErrorApi sintaxis(const QString &tipo, const QString &valor)
{
    // Status 400 with SQLSTATE 22P02 and a message in PostgreSQL's wording.
    return {400, QStringLiteral("22P02"),
            QStringLiteral("invalid input syntax for type %1: \"%2\"").arg(tipo, valor)};
}

static QString textoDe(const QJsonValue &v)
{
    // Text form of any JSON value, used in error messages and for Text and Json storage: strings
    // as they are, numbers with 17 significant digits, booleans as words, arrays and objects as
    // compact JSON.
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::fromUtf8(QJsonDocument(v.isArray() ? QJsonDocument(v.toArray())
                                                       : QJsonDocument(v.toObject()))
                                 .toJson(QJsonDocument::Compact));
}

std::variant<QVariant, ErrorApi> valorDesdeJson(const QString &tabla, const Columna &columna,
                                                const QJsonValue &json)
{
    Q_UNUSED(tabla);
    // JSON null or a missing value becomes a null QVariant for every column type.
    if (json.isNull() || json.isUndefined())
        return QVariant();
    switch (columna.tipo) {
    case Tipo::Texto:
        if (json.isObject() || json.isArray())
            return sintaxis(QStringLiteral("text"), textoDe(json));
        if (json.isDouble()) {
            const double d = json.toDouble();
            // An integral number below 1e15 in magnitude is written without a fraction, so 42.0 is
            // stored as "42".
            return QVariant(d == std::floor(d) && std::abs(d) < 1e15 ? QString::number(qint64(d))
                                                                      : QString::number(d, 'g', 17));
        }
        return QVariant(textoDe(json));
    case Tipo::Entero: {
        if (json.isDouble()) {
            const double d = json.toDouble();
            // Integral doubles below 9e15 are exact in a double and fit qint64; 3.5 or a larger
            // number falls through to the error.
            if (d == std::floor(d) && std::abs(d) < 9e15)
                return QVariant(qint64(d));
        } else if (json.isString()) {
            bool ok = false;
            const qint64 n = json.toString().trimmed().toLongLong(&ok);
            if (ok)
                return QVariant(n);
        }
        return sintaxis(QStringLiteral("integer"), textoDe(json));
    }
    case Tipo::Numero: {
        if (json.isDouble())
            return QVariant(json.toDouble());
        if (json.isString()) {
            bool ok = false;
            const double d = json.toString().trimmed().toDouble(&ok);
            if (ok && std::isfinite(d))
                return QVariant(d);
        }
        return sintaxis(QStringLiteral("numeric"), textoDe(json));
    }
    case Tipo::Booleano:
        if (json.isBool())
            return QVariant(qint64(json.toBool() ? 1 : 0));
        if (json.isString()) {
            const QString s = json.toString().trimmed().toLower();
            if (s == QLatin1String("true") || s == QLatin1String("t"))
                return QVariant(qint64(1));
            if (s == QLatin1String("false") || s == QLatin1String("f"))
                return QVariant(qint64(0));
        }
        return sintaxis(QStringLiteral("boolean"), textoDe(json));
    case Tipo::Json:
        if (json.isString() || json.isDouble() || json.isBool())
            return QVariant(QString::fromUtf8(
                QJsonDocument(QJsonArray{json}).toJson(QJsonDocument::Compact).mid(1).chopped(1)));
        return QVariant(textoDe(json));
    case Tipo::Instante: {
        // Only strings are read as times; any other JSON type gets the 22007 error.
        const auto t = json.isString() ? normalizarInstante(json.toString()) : std::nullopt;
        if (!t)
            return ErrorApi{400, QStringLiteral("22007"),
                            QStringLiteral("invalid input syntax for type timestamp with time zone: \"%1\"")
                                .arg(textoDe(json))};
        return QVariant(*t);
    }
    case Tipo::Fecha: {
        const auto d = json.isString() ? normalizarFecha(json.toString()) : std::nullopt;
        if (!d)
            return ErrorApi{400, QStringLiteral("22007"),
                            QStringLiteral("invalid input syntax for type date: \"%1\"").arg(textoDe(json))};
        return QVariant(*d);
    }
    }
    // Reached only for a tipo outside the handled cases.
    return QVariant();
}

QJsonValue valorAJson(Tipo tipo, const QVariant &valor)
{
    // Null or invalid values map to JSON null whatever the column type.
    if (valor.isNull() || !valor.isValid())
        return QJsonValue::Null;
    switch (tipo) {
    case Tipo::Entero:
        return QJsonValue(valor.toLongLong());
    case Tipo::Numero:
        return QJsonValue(valor.toDouble());
    case Tipo::Booleano:
        // Any nonzero stored integer reads back as true.
        return QJsonValue(valor.toLongLong() != 0);
    case Tipo::Json: {
        const QByteArray texto = valor.toString().toUtf8();
        // Wrapping in brackets lets a stored scalar such as "a" or 5 parse as well as objects and
        // arrays; text that does not parse gives null.
        const QJsonDocument d = QJsonDocument::fromJson("[" + texto + "]");
        return d.isArray() && !d.array().isEmpty() ? d.array().at(0) : QJsonValue::Null;
    }
    default:
        // Texto, Instante and Fecha values are all returned as strings.
        return QJsonValue(valor.toString());
    }
}

QJsonObject filaJson(const Tabla &tabla, const Filas &filas, int fila)
{
    QJsonObject o;
    for (int i = 0; i < filas.columnas.size(); ++i) {
        const Columna *c = tabla.columna(filas.columnas.at(i));
        // Keys follow the result's column order; a column not in the table's catalogue is returned
        // as text.
        o.insert(filas.columnas.at(i), valorAJson(c ? c->tipo : Tipo::Texto, filas.filas.at(fila).at(i)));
    }
    return o;
}

QJsonObject leerFila(Bd &bd, const Tabla &tabla, const QString &id)
{
    // Selects every catalogue column; the names come from the catalogue, while the id is bound as
    // a parameter.
    const auto f = bd.consultar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                    .arg(tabla.nombres().join(QStringLiteral(", ")), tabla.nombre, tabla.clave),
                                {id});
    // A failed query and an absent row both give an empty object; only the first row is used.
    if (!f || f->vacia())
        return {};
    return filaJson(tabla, *f, 0);
}

} // namespace nube
