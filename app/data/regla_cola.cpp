#include "regla_cola.h"

#include "tiempo.h"

namespace murendal::datos {

QString desdeEsperaCopia(qint64 ahoraMs)
{
    return isoUtc(ahoraMs - kEsperaCopiaMs);
}

QString sqlDelNegocio(const QString &tabla)
{
    if (tabla.isEmpty())
        return QString::fromLatin1(kDelNegocio);
    const QString c = tabla + QStringLiteral(".negocio_id");
    return QStringLiteral("(? IS NULL OR %1 = ? OR %1 IS NULL OR %1 = '')").arg(c);
}

QJsonArray conNegocio(QJsonArray params, const std::optional<QString> &negocio)
{
    const QJsonValue n = negocio ? QJsonValue(*negocio) : QJsonValue(QJsonValue::Null);
    params.append(n);
    params.append(n);
    return params;
}

QString sqlEnColaSinCopia()
{
    return QStringLiteral("(q.subida = 0 OR (q.subida = 1 AND q.creada_at >= ?))");
}

QString sqlEnCola(const CopiaServidor &copia)
{
    return QStringLiteral("(%1 AND NOT EXISTS (SELECT 1 FROM %2 c WHERE c.%3 = %4))")
        .arg(sqlEnColaSinCopia(), QLatin1String(copia.tabla), QLatin1String(copia.columna),
             QLatin1String(copia.clave));
}

} // namespace murendal::datos
