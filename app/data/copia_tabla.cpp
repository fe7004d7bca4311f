#include "copia_tabla.h"

#include <QLoggingCategory>

namespace murendal::datos {

Q_LOGGING_CATEGORY(lcCopia, "murendal.datos.copia")

CopiaTabla::CopiaTabla(BdLocal &bd, QString tabla)
    : m_bd(bd), m_tabla(std::move(tabla)), m_copia(QStringLiteral("copia_") + m_tabla),
      m_columnas(bd.columnasLocales(m_tabla))
{
}

CopiaTabla::~CopiaTabla()
{
    // Only disk space of the temp database is at stake: the next copy empties it first anyway.
    if (auto r = m_bd.ejecutar(QStringLiteral("DELETE FROM temp.%1").arg(m_copia)); !r)
        qCDebug(lcCopia) << "no se vació" << m_copia << r.error();
}

Resultado<void> CopiaTabla::empezar()
{
    if (m_columnas.isEmpty())
        return Fallo{QStringLiteral("Tabla desconocida: ") + m_tabla};
    // The same columns with the same affinities, so that a value reads back as the local
    // table would hold it; the index keeps one row per id and serves the comparison.
    const QString sentencias[] = {
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS %1 AS SELECT * FROM main.%2 WHERE 0").arg(m_copia, m_tabla),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS temp.%1_id ON %1 (id)").arg(m_copia),
        QStringLiteral("DELETE FROM temp.%1").arg(m_copia),
    };
    for (const QString &sql : sentencias)
        if (auto r = m_bd.ejecutar(sql); !r)
            return r;
    return {};
}

Resultado<void> CopiaTabla::agregar(const QJsonArray &pagina)
{
    Filas filas;
    filas.reserve(pagina.size());
    for (const QJsonValue &v : pagina)
        filas.append(v.toObject());
    return m_bd.transaccion([&] { return m_bd.insertarFilas(m_copia, m_columnas, filas, Reemplazar::Si); });
}

Resultado<void> CopiaTabla::aplicar(const QStringList &conservar, const std::function<Resultado<void>()> &ademas)
{
    // One parameter holding the ids as a JSON list (a bare {list} would be the list itself).
    const QJsonArray quedan{QJsonValue(QJsonArray::fromStringList(conservar))};
    const QString lista = m_columnas.join(QStringLiteral(", "));
    return m_bd.transaccion([&]() -> Resultado<void> {
        if (auto r = m_bd.ejecutar(QStringLiteral("DELETE FROM main.%1 WHERE id NOT IN (SELECT id FROM temp.%2) AND id "
                                                  "NOT IN (SELECT value FROM json_each(?))")
                                       .arg(m_tabla, m_copia),
                                   quedan);
            !r)
            return r;
        if (auto r = m_bd.ejecutar(QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM temp.%3 WHERE id NOT IN (SELECT "
                                                  "value FROM json_each(?)) %4")
                                       .arg(m_tabla, lista, m_copia, siDifiere(m_tabla, m_columnas)),
                                   quedan);
            !r)
            return r;
        return ademas ? ademas() : Resultado<void>();
    });
}

} // namespace murendal::datos
