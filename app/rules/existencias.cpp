/*
 * Stock, price and expiry rules for the catalogue. Stock is classified against a minimum. The
 * margin over price is rounded. Prices over cost with IVA are worked exactly: each double becomes
 * the decimal of its shortest text, held as an __int128 mantissa and scale, and rounding is done
 * with integer floor and ceiling on fractions. Replenishment, days to expiry from a fixed clock,
 * and a plain day/month/year display complete the file.
 */
#include "existencias.h"

#include "numeros.h"

#include <QDate>
#include <QRegularExpression>

#include <cmath>
#include <cstdint>
#include <limits>

namespace murendal {

EstadoStock clasificarStock(double stock, double minimo) noexcept
{
    // Written as !(minimo > 0) so that a NaN minimum also counts as "no minimum", like 0 or a
    // negative value.
    if (!(minimo > 0))
        return EstadoStock::EnStock;
    if (stock <= 0)
        return EstadoStock::Agotado;
    if (stock <= minimo)
        return EstadoStock::StockBajo;
    return EstadoStock::EnStock;
}

QString textoEstadoStock(EstadoStock estado)
{
    switch (estado) {
    case EstadoStock::Agotado:
        return QStringLiteral("Agotado");
    case EstadoStock::StockBajo:
        return QStringLiteral("Stock bajo");
    case EstadoStock::EnStock:
        break;
    }
    return QStringLiteral("En stock");
}

double margenSobrePrecio(double precio, double costo) noexcept
{
    // A NaN price fails precio > 0 and gives 0, just as a price of 0 does.
    if (!(precio > 0) || !std::isfinite(precio) || !std::isfinite(costo))
        return 0;
    return redondear((precio - costo) / precio * 100);
}

namespace {

// A finite double as the exact decimal its shortest text names: mantissa x 10^-escala.
struct Decimal {
    __int128 mantisa = 0;
    int escala = 0;
};

std::optional<Decimal> aDecimal(double x)
{
    if (!std::isfinite(x) || std::fabs(x) >= 1e15)
        return std::nullopt;
    // The shortest round-trip digits are the decimal the user typed or the backend stored.
    const QString corto = numeroATexto(x);
    if (corto.contains(u'e'))
        return std::nullopt; // below 1e-6: no price or cost of this program
    const qsizetype punto = corto.indexOf(u'.');
    Decimal d;
    // Example: "1234.5" has 6 characters with the point at index 4, so escala = 1. The digit loop
    // then gives mantisa = 12345.
    d.escala = punto < 0 ? 0 : int(corto.size() - punto - 1);
    for (const QChar c : corto)
        if (c.isDigit())
            d.mantisa = d.mantisa * 10 + (c.unicode() - u'0');
    // The digit loop skips the '-', so the sign is applied once all digits are read.
    if (corto.startsWith(u'-'))
        d.mantisa = -d.mantisa;
    return d;
}

__int128 potencia10(int n)
{
    __int128 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// floor(a / b) and ceil(a / b) for b > 0.
__int128 piso(__int128 a, __int128 b)
{
    // C++ division truncates toward zero. For a negative quotient that is not exact, one is
    // subtracted: -7 / 2 gives -3, which becomes -4.
    __int128 q = a / b;
    if ((a % b != 0) && (a < 0))
        --q;
    return q;
}
__int128 techo(__int128 a, __int128 b)
{
    // ceil(a / b) = -floor(-a / b). Example: 7 / 2 gives -floor(-3.5) = 4.
    return -piso(-a, b);
}

} // namespace

std::optional<PreciosSobreCosto> preciosSobreCosto(double costo, double precio, double ivaPct) noexcept
{
    if (!std::isfinite(costo) || !(costo > 0) || !std::isfinite(precio) || !std::isfinite(ivaPct))
        return std::nullopt;
    const auto c = aDecimal(costo);
    const auto p = aDecimal(precio);
    const auto i = aDecimal(ivaPct);
    if (!c || !p || !i)
        return std::nullopt;
    // costoIva = c x (100 + iva) / 100 as the fraction num / den.
    const __int128 den = potencia10(c->escala) * potencia10(i->escala) * 100;
    const __int128 num = c->mantisa * (100 * potencia10(i->escala) + i->mantisa);
    PreciosSobreCosto r;
    r.costoIva = double(num) / double(den);
    // minimo = ceil(costoIva x 11 / 10)
    r.minimo = double(techo(num * 11, den * 10));
    // sugerido = round(costoIva x 13 / 100) x 10, halves up: floor(x + 1/2)
    r.sugerido = double(piso(num * 13 * 2 + den * 100, den * 100 * 2)) * 10;
    // precio as pn / pd, compared exactly.
    const __int128 pd = potencia10(p->escala);
    // The price mantissa is compared with minimo scaled by the price's own power of ten, so no
    // double division takes part.
    r.bajoMinimo = p->mantisa < __int128(r.minimo) * pd;
    // Cross-multiplied to test pn / pd < num / den exactly; both denominators are positive.
    r.bajoCosto = p->mantisa * den < num * pd;
    // Only the gain is worked in doubles. For costo 1000, IVA 19 and precio 1308 it gives (1308 −
    // 1190) / 1190 × 100 ≈ 9.916.
    r.ganancia = (precio - r.costoIva) / r.costoIva * 100;
    return r;
}

bool necesitaReposicion(double stock, double minimo) noexcept
{
    return minimo > 0 && stock <= minimo;
}

double sugeridoReposicion(double stock, double minimo) noexcept
{
    // Tops the stock up to twice the minimum. Minimum 2 and stock -3 give 7, and any stock at or
    // over twice the minimum still gives 1.
    return std::max(1.0, redondear(2 * minimo - stock));
}

std::optional<double> diasParaVencer(const QString &fecha, qint64 ahoraMs) noexcept
{
    static const QRegularExpression forma(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const auto m = forma.match(fecha);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!d.isValid())
        return std::nullopt;
    // Days since the epoch times the milliseconds in a day give midnight UTC at the start of that
    // date.
    const qint64 inicio = QDate(1970, 1, 1).daysTo(d) * 86400000LL;
    // Example: 0.6 days after that midnight gives -0.6, which rounds to -1. At 0.4 days after, it
    // rounds to 0.
    return redondear(double(inicio - ahoraMs) / 86400000.0);
}

AvisoVencimiento avisoVencimiento(double dias) noexcept
{
    if (dias < 0)
        return AvisoVencimiento::Vencido;
    if (dias <= 60)
        return AvisoVencimiento::Pronto;
    return AvisoVencimiento::Ninguno;
}

QString fechaDiaMesAnio(const QString &fecha)
{
    // This pattern has no $ anchor, so text after the date is allowed. Day and month go through
    // toInt, which drops leading zeros; the year is kept as written.
    static const QRegularExpression forma(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})"));
    const auto m = forma.match(fecha);
    if (!m.hasMatch())
        return {};
    return QStringLiteral("%1/%2/%3").arg(m.captured(3).toInt()).arg(m.captured(2).toInt()).arg(m.captured(1));
}

} // namespace murendal
