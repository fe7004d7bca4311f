#include "reglas_filas.h"

namespace nube {

static ErrorApi excepcion(const QString &mensaje)
{
    return {400, QStringLiteral("P0001"), mensaje};
}

// A payment on credit takes the customer's balance (charges less everything else) down by its
// amount, never below zero: a payment on a debt already paid elsewhere is refused.
static std::optional<ErrorApi> abonoSobreSaldo(Bd &bd, const QMap<QString, QVariant> &v)
{
    if (v.value(QStringLiteral("tipo")).toString() != QLatin1String("abono"))
        return std::nullopt;
    const auto saldo = bd.consultar(
        QStringLiteral("SELECT COALESCE(SUM(CASE WHEN tipo = 'cargo' THEN monto ELSE -monto END), 0) AS saldo FROM "
                       "cuenta_movimientos WHERE cliente_id = ? AND negocio_id = ?"),
        {v.value(QStringLiteral("cliente_id")), v.value(QStringLiteral("negocio_id"))});
    if (!saldo)
        return ErrorApi{500, QStringLiteral("XX000"), bd.ultimoError()};
    if (saldo->valor(QStringLiteral("saldo")).toDouble() - v.value(QStringLiteral("monto")).toDouble() < -0.005)
        return excepcion(QStringLiteral("El abono supera el saldo del cliente"));
    return std::nullopt;
}

// Cash moves in and out of a drawer that is open: a movement goes into an open session of the
// caller's business. A closed session's expected cash is settled (a movement into it is refused,
// as a sale is); one that does not exist here, or is another business's, counts in no close.
static std::optional<ErrorApi> movimientoFueraDeCaja(Bd &bd, const QMap<QString, QVariant> &v)
{
    const QVariant sesionId = v.value(QStringLiteral("caja_sesion_id"));
    if (sesionId.isNull() || sesionId.toString().isEmpty())
        return excepcion(QStringLiteral("El movimiento no tiene caja"));
    const auto sesion = bd.consultar(QStringLiteral("SELECT estado FROM caja_sesiones WHERE id = ? AND negocio_id = ?"),
                                     {sesionId, v.value(QStringLiteral("negocio_id"))});
    if (!sesion)
        return ErrorApi{500, QStringLiteral("XX000"), bd.ultimoError()};
    if (sesion->vacia())
        return excepcion(QStringLiteral("La caja del movimiento no existe"));
    if (sesion->valor(QStringLiteral("estado")).toString() != QLatin1String("abierta"))
        return excepcion(QStringLiteral("La caja del movimiento está cerrada"));
    return std::nullopt;
}

std::optional<ErrorApi> rechazoDeFilaNueva(Bd &bd, const QString &tabla, const QMap<QString, QVariant> &valores)
{
    if (tabla == QLatin1String("cuenta_movimientos"))
        return abonoSobreSaldo(bd, valores);
    if (tabla == QLatin1String("caja_movimientos"))
        return movimientoFueraDeCaja(bd, valores);
    return std::nullopt;
}

} // namespace nube
