// The 26 tables of the local database, plus the device's own printing records, in one place: their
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

} // namespace murendal::datos
