// Rest: the table interface under /rest/v1/<table>: reads with select, eq/gte/in filters,
// order, offset and limit, the exactly-one answer, inserts and upserts on id; every row
// limited to the caller's business.
#pragma once

#include "bd.h"
#include "catalogo.h"
#include "peticion.h"

namespace nube {

class Vivo;

class Rest {
public:
    Rest(Bd &bd, Vivo *vivo) : m_bd(bd), m_vivo(vivo) {}

    Respuesta leer(const Peticion &p, const Identidad &quien, const QString &nombreTabla);
    Respuesta escribir(const Peticion &p, const Identidad &quien, const QString &nombreTabla);

private:
    Bd &m_bd;
    Vivo *m_vivo;
};

// The WHERE clause (with its parameters) that limits a table to a business. With `soloComprueba`
// a filter's own index finds the rows (a list of ids) and the clause only checks each of them:
// SQLite would otherwise walk the whole business's rows by its index, which also gives the
// order by key, and a server copy's lookup would grow with every sale the business made.
QString condicionAlcance(const Tabla &t, const Identidad &quien, QVariantList &parametros, bool soloComprueba = false);

} // namespace nube
