// What a damaged SQLite file still yields, and setting it aside.
//
// A damaged page stops a plain read of its table at that page, and everything after it is
// lost to that read. The rescue reads each table in rowid order on a read-only connection of
// its own, and when a step fails it looks for where the readable rows go on: first the next
// row by its rowid alone (only that row's content is unreadable, say an overflow page), else
// doubling jumps past the damage until a seek lands on a readable page, then a bisection back
// to the first rowid readable after it. Indexes are never used (a damaged index loses
// nothing), and each table says whether some of it could not be read.
#pragma once

#include "bd_local.h"

#include <QString>
#include <QStringList>

namespace murendal::datos {

struct TablaRescatada {
    QString tabla;
    QString crear;         // its CREATE statement, as the damaged file holds it
    QStringList columnas;  // in the table's order, without the rowid
    Filas filas;           // every row that could be read
    bool completa = false; // all of it was read
};

struct Rescate {
    QList<TablaRescatada> tablas; // those that exist in the file (or could not be told apart)
    bool esquemaLegible = false;  // the list of tables itself could be read
    const TablaRescatada *tabla(const QString &nombre) const;
};

// Reads what it can of the named tables; with `ademas`, also of every other table of the
// file that none of `excepto` names (tables another part of the program created).
enum class OtrasTablas { No, Si };
Rescate rescatar(const QString &ruta, const QStringList &tablas, OtrasTablas ademas = OtrasTablas::No,
                 const QStringList &excepto = {});

// Renames a damaged file (and its journal files and witness) aside with the date; answers the new
// path, or empty when it could not.
QString apartarArchivo(const QString &ruta);

} // namespace murendal::datos
