// A whole-table copy from the backend, taken in pages. Each page goes into a scratch table of
// the connection's temp database as it arrives, so memory holds one page and never the table;
// once every page came, one transaction makes the local table equal to the copy writing only
// what differs: rows the copy lacks go, rows new or changed come, rows already as they came
// stay untouched. A copy that brings nothing new writes (and announces) nothing, and one that
// changed a few lots tells the live queries and the stock those few rows only. The scratch
// table is the connection's own and one per table: a table is copied by one pass at a time.
#pragma once

#include "bd_local.h"

namespace murendal::datos {

class CopiaTabla
{
public:
    CopiaTabla(BdLocal &bd, QString tabla);
    ~CopiaTabla();
    CopiaTabla(const CopiaTabla &) = delete;
    CopiaTabla &operator=(const CopiaTabla &) = delete;

    // Prepares an empty scratch table with the local table's columns.
    Resultado<void> empezar();
    // Writes one page into the scratch table (a row repeated by the paging is kept once).
    Resultado<void> agregar(const QJsonArray &pagina);
    // One transaction that makes the local table equal to the copy. The local rows named in
    // `conservar` are left as they are, whatever the copy holds; `ademas` runs inside it.
    Resultado<void> aplicar(const QStringList &conservar, const std::function<Resultado<void>()> &ademas = {});

private:
    BdLocal &m_bd;
    QString m_tabla;
    QString m_copia;
    QStringList m_columnas;
};

} // namespace murendal::datos
