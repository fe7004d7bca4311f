// The rows of one table that commits wrote since the last time something kept in memory was
// brought up to date from it: the rowids, or that it must be read whole. A sale changes a few
// lots and only their products are read again; a deletion, a row replaced with its old values
// unknown, a change of the column the memory groups by, or too many rows at once, ask for a
// whole read.
#pragma once

#include "bd_local.h"

#include <QByteArray>

namespace murendal::datos {

class FilasSeguidas
{
public:
    // `grupo`: the column the memory groups the table's rows by (a lot's product), empty when
    // it keeps the rows themselves (the product rows, by id).
    explicit FilasSeguidas(QString tabla, QString grupo = {}) : m_tabla(std::move(tabla)), m_grupo(std::move(grupo)) {}

    void anotar(const CambiosFilas &cambios)
    {
        const auto it = cambios.constFind(m_tabla);
        if (it == cambios.cend() || m_todas)
            return;
        const bool sueltas = !it->todas && (m_grupo.isEmpty() || (!it->reemplazos && !it->columnas.contains(m_grupo)));
        if (!sueltas || m_filas.size() + it->filas.size() > kLimite) {
            releerTodo();
            return;
        }
        m_filas += it->filas;
    }
    void releerTodo()
    {
        m_todas = true;
        m_filas.clear();
    }
    // After a read that brought the memory up to date.
    void olvidar()
    {
        m_todas = false;
        m_filas.clear();
    }
    bool todas() const { return m_todas; }
    bool hayFilas() const { return !m_filas.isEmpty(); }
    // The rowids as a JSON list, for `rowid IN (SELECT value FROM json_each(?))`.
    QString filasJson() const
    {
        QByteArray json = "[";
        for (qint64 r : m_filas) {
            if (json.size() > 1)
                json += ',';
            json += QByteArray::number(r);
        }
        json += ']';
        return QString::fromLatin1(json);
    }

private:
    // Past this many changed rows, one whole read and a comparison is the cheaper road.
    static constexpr qsizetype kLimite = 2000;
    QString m_tabla;
    QString m_grupo;
    QList<qint64> m_filas;
    bool m_todas = true; // nothing is in memory before the first read
};

} // namespace murendal::datos
