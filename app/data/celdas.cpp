/*
 * Reads one column of a stepped SQLite statement as text, as a JSON value that follows the
 * column's storage type, as a number or as a flag. banderaCelda judges the JSON value through
 * bandera. numeroCelda reads integers and reals directly, turns NULL and non-finite reals into 0,
 * parses plain decimal text in place, and hands any other text to numeroO0.
 */
#include "celdas.h"

#include "rules/lectura_json.h"
#include "rules/numeros.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>

namespace murendal::datos {

QString textoCelda(sqlite3_stmt *stmt, int columna)
{
    // The length comes from sqlite3_column_bytes, so the text is not cut at an embedded NUL; a
    // NULL column gives a null pointer and zero bytes, hence an empty string.
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, columna)),
                             sqlite3_column_bytes(stmt, columna));
}

QJsonValue valorCelda(sqlite3_stmt *stmt, int columna)
{
    // BLOB and TEXT both fall to the default and come back as text.
    switch (sqlite3_column_type(stmt, columna)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(stmt, columna));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, columna);
    case SQLITE_NULL:
        return QJsonValue(QJsonValue::Null);
    default:
        return textoCelda(stmt, columna);
    }
}

bool banderaCelda(sqlite3_stmt *stmt, int columna)
{
    return bandera(valorCelda(stmt, columna));
}

double numeroCelda(sqlite3_stmt *stmt, int columna)
{
    switch (sqlite3_column_type(stmt, columna)) {
    case SQLITE_INTEGER:
        return double(sqlite3_column_int64(stmt, columna));
    case SQLITE_FLOAT: {
        const double x = sqlite3_column_double(stmt, columna);
        // A stored NaN or infinity reads as 0.
        return std::isfinite(x) ? x : 0;
    }
    case SQLITE_NULL:
        return 0;
    default:
        break;
    }
    // A plain decimal ("990", "2.35", "-1.5e3") as the tables hold amounts and quantities is
    // read from the bytes in place; anything else (blanks, "0x10", "Infinity", junk) the way
    // numeroO0 reads a text.
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, columna));
    const int n = sqlite3_column_bytes(stmt, columna);
    // The first character picks the fast path: "2.35" or "-1.5e3" is tried here, while " 2", "+3"
    // or "abc" goes straight to numeroO0.
    if (t && n > 0 && ((t[0] >= '0' && t[0] <= '9') || t[0] == '.' || t[0] == '-')) {
        double x = 0;
        const auto [fin, error] = std::from_chars(t, t + n, x);
        // The whole text must be consumed: "12abc" stops at 'a' and "1e999" is out of range, so
        // both fall through to numeroO0.
        if (error == std::errc() && fin == t + n)
            return std::isfinite(x) ? x : 0;
    }
    return numeroO0(textoCelda(stmt, columna));
}

} // namespace murendal::datos
