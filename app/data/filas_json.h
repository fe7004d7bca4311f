// Rows of a statement written straight as JSON text (UTF-8), without building a QJsonObject
// per row: a live query's first answer of tens of thousands of rows is one pass over the
// statement. Also the SQLite values a live query keys and orders its rows by.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QStringList>

#include <utility>
#include <variant>

struct sqlite3_stmt;

namespace murendal::datos {

// One SQLite value, compared as SQLite's ORDER BY does with the BINARY collation:
// NULL < numbers (integers and reals by value) < text (bytewise) < blobs (bytewise).
struct ValorSql {
    std::variant<std::monostate, qint64, double, QByteArray> v;
    bool blob = false;

    static ValorSql de(sqlite3_stmt *stmt, int columna);
    int comparar(const ValorSql &otro) const;
    // As JSON text: null, a number, or a string.
    QByteArray json() const;
};

class EscritorFilas
{
public:
    // Takes the statement's column names; `clave` and `orden` name result columns (those
    // missing are reported by columnaClave() == -1 and ordenCompleto() == false).
    EscritorFilas(sqlite3_stmt *stmt, const QString &clave, const QStringList &orden);

    // {"columna":valor,…} for the current row; `clave`, when given, gets where the key's JSON
    // value lies in `salida` (start, end).
    void fila(sqlite3_stmt *stmt, QByteArray &salida, std::pair<qsizetype, qsizetype> *clave = nullptr) const;
    int columnaClave() const { return m_clave; }
    bool ordenCompleto() const { return m_ordenCompleto; }
    QList<ValorSql> orden(sqlite3_stmt *stmt) const;

    // Appends a JSON value of the column to `salida`.
    static void valor(sqlite3_stmt *stmt, int columna, QByteArray &salida);
    // Appends a number in its shortest form that reads back the same ("null" when not finite).
    static void numero(double d, QByteArray &salida);
    // Appends `texto` (UTF-8, repaired when it is not valid) as a JSON string.
    static void texto(const char *datos, qsizetype n, QByteArray &salida);
    static void texto(const QString &texto, QByteArray &salida);
    // Appends a JSON value as compact JSON text: the bytes QJsonDocument::toJson writes, but
    // for \b and \f, written as \u0008 and \u000c (the same value read back), and text that
    // is not valid Unicode, repaired as texto() repairs it.
    static void json(const QJsonValue &valor, QByteArray &salida);
    // Makes room for `n` more bytes, growing the block geometrically and in place.
    static void reservar(QByteArray &salida, qsizetype n);

private:
    QList<QByteArray> m_nombres; // "\"columna\":" ready to append, the first preceded by '{'
    int m_clave = -1;
    QList<int> m_orden;
    bool m_ordenCompleto = true;
};

} // namespace murendal::datos
