/*
 * Converts amounts between pesos, dollars and bolívares through the dollar, using a
 * TasasConversion built from ConfigNegocio by tasasNeg or tasasCaja and refined per payment by
 * tasasPago. It rounds amounts per currency and lets calcularPago decide cover and change. The
 * rest reads the vocabulario() tables for method labels, currencies, hidden methods and colours,
 * and writes a stored payment detail as text. An absent or non-finite rate reads as 0, and a
 * conversion that needs a rate of 0 returns NaN, which calcularPago reports as faltaTasa.
 */
#include "dinero.h"

#include "negocio.h"
#include "formato.h"
#include "numeros.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace murendal {

static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

static double tasa(const NumeroOpcional &valor)
{
    // Absent, NaN or infinite becomes 0, so callers test for a rate with > 0.
    return valor && std::isfinite(*valor) ? *valor : 0;
}

double bcvReferencia(const ConfigNegocio &config) noexcept
{
    const double ref = tasa(config.tasa_bcv_ref);
    // A reference of 0 or absent falls back to the current BCV rate.
    return ref != 0 ? ref : tasa(config.tasa_bcv);
}

// tasa_cambio is only taken in the multi-currency mode.
static double tasaCambio(const ConfigNegocio &config)
{
    return esMultiMoneda(config) ? tasa(config.tasa_cambio) : 0;
}

bool tasasCruzadasCompletas(const ConfigNegocio &config) noexcept
{
    return tasaCambio(config) > 0 && tasa(config.tasa_bcv) > 0 && bcvReferencia(config) > 0;
}

TasasConversion tasasNeg(const ConfigNegocio &config) noexcept
{
    TasasConversion t;
    t.copPorUsd = tasa(config.cop_por_usd);
    t.copPorUsdUno = tasa(config.cop_por_usd_uno);
    t.bcv = tasa(config.tasa_bcv);
    const double cambio = tasaCambio(config);
    // With every cross rate set, bolívar prices come from the cart's dollar reference instead.
    t.crossRate = cambio > 0 && !tasasCruzadasCompletas(config) ? cambio : 0;
    return t;
}

TasasConversion tasasCaja(const ConfigNegocio &config) noexcept
{
    TasasConversion t;
    t.copPorUsd = tasa(config.cop_por_usd);
    t.bcv = tasa(config.tasa_bcv);
    const double cambio = tasaCambio(config);
    if (cambio > 0 && t.bcv > 0)
        t.crossRate = cambio * bcvReferencia(config) / t.bcv; // the cross rate follows the BCV rate
    else
        t.crossRate = cambio > 0 ? cambio : 0;
    return t;
}

double aUsd(double monto, const QString &moneda, const TasasConversion &t) noexcept
{
    if (moneda == u"USD")
        return monto;
    if (moneda == u"COP")
        return t.copPorUsd > 0 ? monto / t.copPorUsd : kNaN;
    if (moneda == u"VES") {
        // copPorVes is set only by tasasPago. With it, bolívares go through pesos: 100 Bs × 10 /
        // 4000 = 0.25 USD. Without it they go through the BCV rate.
        if (t.copPorVes > 0)
            return t.copPorUsd > 0 ? monto * t.copPorVes / t.copPorUsd : kNaN;
        return t.bcv > 0 ? monto / t.bcv : kNaN;
    }
    // Any other currency, CLP included, cannot be converted.
    return kNaN;
}

double desdeUsd(double usd, const QString &moneda, const TasasConversion &t) noexcept
{
    if (moneda == u"USD")
        return usd;
    if (moneda == u"COP")
        return t.copPorUsd > 0 ? usd * t.copPorUsd : kNaN;
    if (moneda == u"VES") {
        if (t.copPorVes > 0)
            return t.copPorUsd > 0 ? usd * t.copPorUsd / t.copPorVes : kNaN;
        return t.bcv > 0 ? usd * t.bcv : kNaN;
    }
    return kNaN;
}

double convertirMoneda(double monto, const QString &de, const QString &a, const TasasConversion &t) noexcept
{
    // Equal currencies return the amount unchanged even with no rates, so CLP to CLP works.
    if (de == a)
        return monto;
    return desdeUsd(aUsd(monto, de, t), a, t);
}

static bool conCentavos(const QString &moneda)
{
    return moneda == u"USD" || moneda == u"VES";
}

// Bolívares keep their céntimos as dollars keep their cents: the checkout takes them, so the
// close expects them and the reports print them.
double redondearMoneda(double monto, const QString &moneda) noexcept
{
    if (!std::isfinite(monto))
        return kNaN;
    return conCentavos(moneda) ? redondearCentavos(monto) : redondear(monto);
}

// Dollars and bolívars up to the next cent (a product of binary fractions like 7.3 x 100 lands
// a hair above 730, which is no cent more).
static double arribaCentavo(double x)
{
    // 7.3 × 100 lands a hair above 730; subtracting 1e-7 keeps it at 7.30, while 7.301 still goes
    // up to 7.31.
    return sinCeroNegativo(std::ceil(x * 100 - 1e-7) / 100);
}

double montoACobrar(double monto, const QString &moneda) noexcept
{
    if (!std::isfinite(monto))
        return kNaN;
    return conCentavos(moneda) ? arribaCentavo(monto) : redondearMoneda(monto, moneda);
}

double totalEnMoneda(double totalCop, const QString &moneda, const TasasConversion &t) noexcept
{
    // What is due in a currency with cents is never rounded down: paying it exactly leaves
    // less than a cent over, which is kept, never handed back as change.
    return montoACobrar(convertirMoneda(totalCop, QStringLiteral("COP"), moneda, t), moneda);
}

TasasConversion tasasPago(const EntradaTasasPago &e) noexcept
{
    TasasConversion r;
    r.copPorUsd = e.t.copPorUsd;
    // E.g. total 40000 pesos over a 10-dollar reference gives 4000. The bolívar total is then 10
    // dollars × BCV, i.e. the cart's dollar reference at the BCV rate.
    if (e.moneda == u"VES" && !(e.t.crossRate > 0) && e.referenciaCompleta && e.totalUsdRef > 0 && e.total > 0)
        r.copPorUsd = e.total / e.totalUsdRef; // pesos per dollar implied by the cart
    else if (e.metodo == u"efectivo" && e.moneda == u"USD" && e.billeteUno && e.t.copPorUsdUno > 0)
        r.copPorUsd = e.t.copPorUsdUno;
    r.bcv = e.t.bcv;
    if (e.t.crossRate > 0)
        r.copPorVes = e.t.crossRate;
    return r;
}

ResultadoPago calcularPago(const EntradaPago &e) noexcept
{
    ResultadoPago r;
    const double recibido = std::isfinite(e.recibido) ? e.recibido : 0;
    r.totalMoneda = totalEnMoneda(e.totalCop, e.monedaPago, e.tasas);
    r.faltaTasa = !std::isfinite(r.totalMoneda);
    // Up to 0.009 below the total still covers it.
    r.cubre = !r.faltaTasa && recibido - r.totalMoneda >= -0.009;
    double recibidoCop = convertirMoneda(recibido, e.monedaPago, QStringLiteral("COP"), e.tasas);
    // An unconvertible amount received gives no change rather than NaN.
    if (!std::isfinite(recibidoCop))
        recibidoCop = 0;
    // Paying the amount due (or within the cover tolerance below it) gives no change: what
    // it holds over the total is less than the cent the total was rounded up to.
    const double vueltoCop = recibido <= r.totalMoneda + 1e-9 ? 0.0 : std::max(0.0, recibidoCop - e.totalCop);
    const QString cop = QStringLiteral("COP");
    // The same peso change is given in the paying currency and in the hand-back currency, each
    // rounded to its own cents or units.
    r.vueltoEnPago = redondearMoneda(convertirMoneda(vueltoCop, cop, e.monedaPago, e.tasas), e.monedaPago);
    r.vueltoEnEntrega = redondearMoneda(convertirMoneda(vueltoCop, cop, e.monedaVuelto, e.tasas), e.monedaVuelto);
    return r;
}

static double arribaMultiplo(double x, double paso)
{
    return std::ceil(x / paso) * paso;
}

QList<double> montosRapidos(double monto, const QString &moneda) noexcept
{
    if (!std::isfinite(monto))
        return {};
    const bool usd = moneda == u"USD";
    // The exact amount, rounded up, comes first. A candidate is kept only if it is above it and
    // not already listed, so USD 7.30 gives 7.30, 8, 10, 20 and COP 12300 gives 12300, 15000,
    // 20000, 50000.
    QList<double> salida{conCentavos(moneda) ? arribaCentavo(monto) : sinCeroNegativo(std::ceil(monto))};
    QList<double> candidatos;
    if (usd)
        candidatos = {std::ceil(monto), 5, 10, 20};
    else if (moneda == u"COP")
        candidatos = {arribaMultiplo(monto, 5000), 20000, 50000};
    else
        candidatos = {arribaMultiplo(monto, 100), arribaMultiplo(monto, 500), arribaMultiplo(monto, 1000)};
    for (double c : candidatos) {
        if (c > salida.first() && !salida.contains(c))
            salida.append(c);
    }
    return salida.mid(0, 5);
}

QString etiquetaMetodo(const QString &metodo) noexcept
{
    for (const EtiquetaClave &m : vocabulario().etiquetasMetodo) {
        if (m.clave == metodo)
            return m.etiqueta;
    }
    // An unknown key is shown as the key itself.
    return metodo;
}

QList<EtiquetaClave> metodosPorMoneda(const QString &moneda) noexcept
{
    const Vocabulario &v = vocabulario();
    const bool clp = moneda == u"CLP";
    QList<EtiquetaClave> salida;
    for (const QString &m : clp ? v.metodosPorMonedaCLP : v.metodosPorMonedaOtras)
        salida.append({m, !clp && m == u"tarjeta" ? v.etiquetaTarjetaFueraCLP : etiquetaMetodo(m)});
    return salida;
}

QList<EtiquetaClave> metodosPagoChile() noexcept
{
    QList<EtiquetaClave> salida;
    for (const QString &m : vocabulario().metodosPagoChile)
        salida.append({m, etiquetaMetodo(m)});
    return salida;
}

QStringList monedasDeMetodo(const QString &metodo) noexcept
{
    // A method missing from the table is taken as pesos only.
    return vocabulario().monedasPorMetodo.value(metodo, {QStringLiteral("COP")});
}

bool metodoValidoParaMoneda(const QString &metodo, const std::optional<QString> &moneda) noexcept
{
    // With no currency chosen, any method is allowed.
    if (!moneda)
        return true;
    return vocabulario().metodosValidosPorMoneda.value(*moneda).contains(metodo);
}

bool metodoOculto(const QString &metodo, const QStringList &ocultos) noexcept
{
    return ocultos.contains(metodo);
}

QStringList monedasVisiblesMetodo(const QString &metodo, const QStringList &ocultos) noexcept
{
    if (metodoOculto(metodo, ocultos))
        return {};
    QStringList salida;
    for (const QString &c : monedasDeMetodo(metodo)) {
        // A "metodo:MONEDA" entry hides one currency of a method, e.g. "transferencia:USD" leaves
        // its other currencies visible.
        if (!ocultos.contains(metodo + u':' + c))
            salida.append(c);
    }
    return salida;
}

QList<EtiquetaClave> opcionesPagoVisibles(const QList<EtiquetaClave> &opciones, const QStringList &ocultos,
                                          FiltrarPorMoneda filtrar) noexcept
{
    QList<EtiquetaClave> salida;
    for (const EtiquetaClave &o : opciones) {
        // Mixed and combined payment options are kept even when listed as hidden.
        if (o.clave == u"mixto" || o.clave == u"combinado") {
            salida.append(o);
            continue;
        }
        if (metodoOculto(o.clave, ocultos))
            continue;
        // When filtering, a method whose currencies are all hidden is dropped too.
        if (filtrar == FiltrarPorMoneda::Si && monedasVisiblesMetodo(o.clave, ocultos).isEmpty())
            continue;
        salida.append(o);
    }
    return salida;
}

TemaMetodo estiloMetodo(const QString &metodo) noexcept
{
    const Vocabulario &v = vocabulario();
    // A method without its own theme takes the default one.
    return v.temas.value(metodo, v.temas.value(v.temaPorDefecto));
}

bool requiereReferencia(const QString &metodo, const QString &pais) noexcept
{
    return pais == kVenezuela && (metodo == u"pago_movil" || metodo == u"tarjeta");
}

bool referenciaValida(const std::optional<QString> &texto) noexcept
{
    int digitos = 0;
    for (QChar c : texto.value_or(QString())) {
        if (c >= u'0' && c <= u'9')
            ++digitos;
    }
    // Counts ASCII digits anywhere in the text, so "ref 12-34" passes with four, while nullopt or
    // empty text fails.
    return digitos >= 4;
}

static bool tieneMonedaYMonto(const PartePago &p)
{
    return !p.moneda.isEmpty() && std::isfinite(p.monto);
}

std::optional<QString> textoDetallePago(const PagoDetalle *d) noexcept
{
    if (!d)
        return std::nullopt;
    QString texto;
    // A non-empty list wins over the single pago; an empty list falls back to it.
    if (d->pagos && !d->pagos->isEmpty()) {
        QStringList partes;
        for (const PartePago &p : *d->pagos) {
            // Parts with no currency or a NaN amount are left out of the text.
            if (!tieneMonedaYMonto(p))
                continue;
            QString parte = formatoDinero(p.monto, p.moneda);
            // Cash shows no method. An empty method shows as "otro" and tarjeta uses its short
            // label.
            if (p.metodo != u"efectivo") {
                const QString metodo = p.metodo.isEmpty() ? QStringLiteral("otro") : p.metodo;
                parte += QStringLiteral(" (%1)").arg(metodo == u"tarjeta" ? vocabulario().etiquetaTarjetaCorta
                                                                           : etiquetaMetodo(metodo));
            }
            partes.append(parte);
        }
        texto = QStringLiteral("Pagó ") + partes.join(QStringLiteral(" + "));
    } else if (d->pago && tieneMonedaYMonto(*d->pago)) {
        texto = QStringLiteral("Pagó ") + formatoDinero(d->pago->monto, d->pago->moneda);
    } else {
        return std::nullopt;
    }
    // Change is appended only when it has a currency and a finite, non-zero amount.
    if (d->vuelto && !d->vuelto->moneda.isEmpty() && std::isfinite(d->vuelto->monto) && d->vuelto->monto != 0)
        texto += QStringLiteral(" · Vuelto ") + formatoDinero(d->vuelto->monto, d->vuelto->moneda);
    return texto;
}

} // namespace murendal
