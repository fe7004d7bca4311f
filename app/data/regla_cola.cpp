/*
 * Builds the queue rule's SQL pieces and their C++ twins for rows already read. cuentaEnCola and
 * esDelNegocio repeat the conditions of sqlEnCola and sqlDelNegocio. Every `?` is bound by
 * position, so a caller appends values in the order the pieces appear in its query.
 */
#include "regla_cola.h"

#include "tiempo.h"

#include <QUuid>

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
    // Example: sqlDelNegocio("q") yields "(? IS NULL OR q.negocio_id = ? OR q.negocio_id IS NULL
    // OR q.negocio_id = '')". The first `?` lets a null active business pass every row, and the
    // second matches it. conNegocio therefore appends the same value twice.
    return QStringLiteral("(? IS NULL OR %1 = ? OR %1 IS NULL OR %1 = '')").arg(c);
}

QJsonArray conNegocio(QJsonArray params, const std::optional<QString> &negocio)
{
    const QJsonValue n = negocio ? QJsonValue(*negocio) : QJsonValue(QJsonValue::Null);
    params.append(n);
    params.append(n);
    return params;
}

QString sqlRechazada()
{
    return QStringLiteral("(q.subida = 0 AND COALESCE(q.error, '') <> '')");
}

QString sqlEnColaSinCopia()
{
    return QStringLiteral("((q.subida = 0 AND COALESCE(q.error, '') = '') OR (q.subida = 1 AND q.creada_at >= ?))");
}

QString sqlHayCopia(const CopiaServidor &copia)
{
    return QStringLiteral("EXISTS (SELECT 1 FROM %1 c WHERE c.%2 = %3)")
        .arg(QLatin1String(copia.tabla), QLatin1String(copia.columna), QLatin1String(copia.clave));
}

QString sqlEnCola(const CopiaServidor &copia)
{
    return QStringLiteral("(%1 AND NOT %2)").arg(sqlEnColaSinCopia(), sqlHayCopia(copia));
}

QString sqlEnColaConRechazo(const CopiaServidor &copia)
{
    return QStringLiteral("((q.subida = 0 OR (q.subida = 1 AND q.creada_at >= ?)) AND NOT %1)").arg(sqlHayCopia(copia));
}

bool cuentaEnCola(qint64 subida, const QString &creadaAt, bool rechazada, bool hayCopia, qint64 ahoraMs)
{
    // A row whose copy is here never counts, whatever its state. This is esDelNegocio's
    // counterpart for the window and mirrors sqlEnCola.
    return !hayCopia && ((subida == 0 && !rechazada) || (subida == 1 && creadaAt >= desdeEsperaCopia(ahoraMs)));
}

QString idSalidaDevolucionRechazada(const QString &pId)
{
    static const QUuid espacio(QStringLiteral("3b9e7c52-81d4-4f0a-b6c3-5e2d9a7f1c08"));
    // A name-based (version 5) UUID makes the same p_id always give the same id, so booking that
    // cash-out again yields the same movement id.
    return QUuid::createUuidV5(espacio, pId).toString(QUuid::WithoutBraces);
}

bool esDelNegocio(const QString &negocioFila, const std::optional<QString> &negocio)
{
    return !negocio || negocioFila.isEmpty() || negocioFila == *negocio;
}

} // namespace murendal::datos
