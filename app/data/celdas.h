// A statement's columns read straight into C++ values, for the reads that follow every write
// (a sale's lots, the stock kept in memory, the inventory): no JSON row is built per row.
#pragma once

#include <QJsonValue>
#include <QString>

struct sqlite3_stmt;

namespace murendal::datos {

// The column as text ("" for NULL).
QString textoCelda(sqlite3_stmt *stmt, int columna);
// The column as BdLocal::filas gives it in a row: an integer, a real, text or null.
QJsonValue valorCelda(sqlite3_stmt *stmt, int columna);
// The column as a number the way numeroO0 reads a value: a number, a decimal text, or 0.
double numeroCelda(sqlite3_stmt *stmt, int columna);
// Whether the column holds the number 1, as a flag column is read from a row (toInteger() == 1).
bool unoCelda(sqlite3_stmt *stmt, int columna);

} // namespace murendal::datos
