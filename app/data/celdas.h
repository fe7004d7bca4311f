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
// The column as numeroO0 reads the value it holds (a number, a decimal text, or 0), and as a
// flag the way bandera reads it (rules/lectura_json.h); both run that header's cases.
double numeroCelda(sqlite3_stmt *stmt, int columna);
bool banderaCelda(sqlite3_stmt *stmt, int columna);

} // namespace murendal::datos
