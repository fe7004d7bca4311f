/*
 * Writes amounts for screens and tickets. A non-finite value always becomes a dash. USD and VES
 * keep two fixed decimals with their own grouping, and other codes are rounded to whole units.
 */
#include "formato.h"

#include "numeros.h"

#include <cmath>

namespace murendal {

// A single dash, shared by the three formatters for NaN and infinite values.
static const QString kSinValor = QStringLiteral("—");

QString formatoDinero(double monto, const QString &moneda) noexcept
{
    if (!std::isfinite(monto))
        return kSinValor;
    if (moneda == u"USD")
        return u'$' + agruparNumero(monto, 2, agrupacionEnUS, Relleno::Fijo);
    if (moneda == u"VES")
        return QStringLiteral("Bs ") + agruparNumero(monto, 2, agrupacionEsVE, Relleno::Fijo);
    // COP and every other code, CLP included, are rounded to whole units and grouped as in es-CO.
    return u'$' + agruparEntero(redondear(monto), agrupacionEsCO);
}

QString fmt(double numero) noexcept
{
    if (!std::isfinite(numero))
        return kSinValor;
    return agruparNumero(numero, 3, agrupacionEsCO, Relleno::SinCeros);
}

QString dineroTicket(double monto, const QString &moneda) noexcept
{
    if (!std::isfinite(monto))
        return kSinValor;
    // Only CLP takes es-CL grouping; every other code is grouped as in es-CO.
    const Agrupacion agrupacion = moneda == u"CLP" ? agrupacionEsCL : agrupacionEsCO;
    return u'$' + agruparEntero(redondear(monto), agrupacion);
}

} // namespace murendal
