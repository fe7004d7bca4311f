// Every table and index of the local database in one place: the 26 tables the backend knows,
// plus the device's own records (its queues, cash boxes, cart and printing records); their
// groups, their columns and the order in which a full download takes the whole-copy tables.
#pragma once

#include <QString>
#include <QStringList>

namespace murendal::datos {

enum class Grupo { Copia, Ventana, Dispositivo };

struct TablaLocal {
    const char *nombre;
    Grupo grupo;
    const char *columnas; // "nombre tipo, ..." without the id, which every table has
};

// Every table, whole-copy tables first in download order.
const QList<TablaLocal> &tablasLocales();
// The 19 whole-copy tables, in the order a full download takes them.
const QStringList &tablasCatalogo();
// The four tables refreshed as a 30-day window.
const QStringList &tablasVentana();
// The CREATE TABLE statements of the whole schema.
QStringList sentenciasEsquema();
// Its CREATE INDEX statements, run once the tables have every column (an index on a column an
// earlier version lacked is made after that column is added).
QStringList sentenciasIndices();
// The counts kept by triggers (the table `conteos`, one row per counted table), made again from
// their tables: run after the indexes, every time the file opens. Nothing to copy when a damaged
// file is set aside.
QStringList sentenciasConteos();

} // namespace murendal::datos
