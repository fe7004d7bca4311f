#include "cobro.h"
#include "tecleado.h"

#include "numeros.h"

#include <algorithm>
#include <cmath>

namespace murendal {

TasasCombinado tasasCombinado(const EntradaCombinado &e) noexcept
{
    TasasCombinado r;
    r.usdRate = e.billeteUno && e.t.copPorUsdUno > 0 && e.metodoUsd == u"efectivo" ? e.t.copPorUsdUno : e.t.copPorUsd;
    if (e.t.crossRate > 0)
        r.bsACop = e.t.crossRate;
    else if (e.referenciaCompleta && e.totalUsdRef * e.t.bcv > 0)
        r.bsACop = e.total / (e.totalUsdRef * e.t.bcv); // the cart's own pesos per bolívar
    else if (e.t.bcv > 0)
        r.bsACop = e.t.copPorUsd / e.t.bcv;
    return r;
}

// Covered once the pesos, rounded to the peso, reach the total: a payment short by more than
// that is short, whatever currency it was typed in, so the till never loses what a rounded
// dollar or bolívar leaves out.
static bool cubreTotal(double cubiertoCop, double total)
{
    return cubiertoCop + 0.5 >= total;
}

// What is missing in pesos, as the dialog writes it and "completar" fills it: up to the peso.
static double faltaEnPesos(double falta)
{
    return sinCeroNegativo(std::ceil(falta - 1e-9));
}

// What is missing, in one currency at its rate (none without a rate). Dollars and bolívares go
// up to the cent, as montoACobrar writes what is due, so completing with it always covers.
static std::optional<double> faltaEn(const QString &moneda, double faltaCop, const TasasCombinado &t)
{
    if (moneda == u"USD")
        return t.usdRate > 0 ? std::optional<double>(montoACobrar(faltaCop / t.usdRate, moneda)) : std::nullopt;
    if (moneda == u"VES")
        return t.bsACop > 0 ? std::optional<double>(montoACobrar(faltaCop / t.bsACop, moneda)) : std::nullopt;
    return faltaEnPesos(faltaCop);
}

ResultadoCombinado calcularCombinado(const EntradaCombinado &e) noexcept
{
    ResultadoCombinado r;
    const TasasCombinado tasas = tasasCombinado(e);
    r.usdRate = tasas.usdRate;
    r.bsACop = tasas.bsACop;
    r.cubiertoCop = e.pesos + e.usd * r.usdRate + e.bs * r.bsACop;

    r.cubre = cubreTotal(r.cubiertoCop, e.total);
    r.vueltoCop = std::max(0.0, redondear(r.cubiertoCop - e.total));
    const double falta = r.cubre ? 0 : std::max(0.0, e.total - r.cubiertoCop);
    r.faltaCop = faltaEnPesos(falta);
    r.faltaUsd = faltaEn(QStringLiteral("USD"), falta, tasas).value_or(0);
    r.faltaBs = faltaEn(QStringLiteral("VES"), falta, tasas).value_or(0);
    r.totalUsd = faltaEn(QStringLiteral("USD"), e.total, tasas).value_or(0);
    r.totalBs = faltaEn(QStringLiteral("VES"), e.total, tasas).value_or(0);

    const QList<ParteCombinada> candidatas{
            {e.metodoBs, QStringLiteral("VES"), e.bs, e.bs * r.bsACop, e.refBs.trimmed()},
            {e.metodoUsd, QStringLiteral("USD"), e.usd, e.usd * r.usdRate, e.refUsd.trimmed()},
            {e.metodoCop, QStringLiteral("COP"), e.pesos, e.pesos, e.refCop.trimmed()},
    };
    for (const ParteCombinada &p : candidatas) {
        if (p.metodo != u"efectivo" && p.monto > 0)
            r.partes.append(p);
    }
    for (const ParteCombinada &p : candidatas) {
        if (p.metodo == u"efectivo" && p.monto > 0)
            r.partes.append(p);
    }
    return r;
}

QString faltanteEnMoneda(const QString &moneda, const EntradaCombinado &e) noexcept
{
    const TasasCombinado t = tasasCombinado(e);
    const double pesos = moneda == u"COP" ? 0 : e.pesos;
    const double usd = moneda == u"USD" ? 0 : e.usd * t.usdRate;
    const double bs = moneda == u"VES" ? 0 : e.bs * t.bsACop;
    const double resto = std::max(0.0, e.total - (pesos + usd + bs));
    const auto falta = faltaEn(moneda, resto, t);
    return falta ? numeroATexto(*falta) : QString();
}

QList<PagoVenta> repartirPagos(const QList<ParteCombinada> &partes, double total) noexcept
{
    QList<ParteCombinada> conValor;
    for (const ParteCombinada &p : partes) {
        if (p.cop > 0)
            conValor.append(p);
    }
    if (conValor.isEmpty())
        return {{QStringLiteral("efectivo"), total, std::nullopt}};
    QList<PagoVenta> filas;
    double resto = total;
    for (qsizetype i = 0; i < conValor.size() && resto > 0; ++i) {
        const ParteCombinada &p = conValor.at(i);
        const double toma = i == conValor.size() - 1 ? resto : std::min(redondear(p.cop), resto);
        if (!(toma > 0))
            continue;
        PagoVenta fila{p.metodo, toma, std::nullopt};
        if (!p.voucher.isEmpty())
            fila.voucher = p.voucher;
        filas.append(fila);
        resto -= toma;
    }
    return filas;
}

QList<double> montosSugeridos(double total) noexcept
{
    if (!std::isfinite(total))
        return {};
    QList<double> salida;
    for (double c : {std::ceil(total / 5000) * 5000, 20000.0, 50000.0}) {
        if (c >= total && !salida.contains(c))
            salida.append(sinCeroNegativo(c));
    }
    std::sort(salida.begin(), salida.end());
    return salida.mid(0, 3);
}

std::optional<double> efectivoTecleado(const QString &texto, const QString &moneda) noexcept
{
    const MontoLeido m = leerMonto(texto, moneda);
    if (m.vacio || !m.error.isEmpty())
        return std::nullopt;
    return m.valor;
}

double parteTarjeta(double total, const QString &efectivo, const QString &moneda) noexcept
{
    return std::max(0.0, total - efectivoTecleado(efectivo, moneda).value_or(0));
}

std::optional<QString> validarPago(const EntradaPagoSimple &e) noexcept
{
    if (e.metodo == u"efectivo") {
        // Text that is not a number counts as nothing typed: NaN would pass "below the total".
        // A fraction of a peso is refused as the cash dialogs refuse it: no till hands it back.
        const QString nada = QStringLiteral("Ingresa el efectivo recibido, o toca «Exacto» si paga justo.");
        const MontoLeido recibido = leerMonto(e.pagoCon, e.moneda);
        if (!recibido.error.isEmpty())
            return mensajeTecleado(recibido.error, nada);
        if (recibido.vacio)
            return nada;
        if (recibido.valor < e.total)
            return QStringLiteral("El efectivo recibido es menor al total.");
    }
    if (e.metodo == u"mixto") {
        // A cash part that can't be read, or half a peso, must not slip onto the card unnoticed.
        if (const MontoLeido efectivo = leerMonto(e.montoEfMixto, e.moneda); !efectivo.error.isEmpty())
            return efectivo.error;
    }
    const bool necesitaVoucher =
            e.metodo == u"tarjeta" || (e.metodo == u"mixto" && parteTarjeta(e.total, e.montoEfMixto, e.moneda) > 0);
    if (necesitaVoucher && e.voucher.trimmed().isEmpty())
        return QStringLiteral("Anota el N° de voucher/autorización que imprimió el terminal.");
    return std::nullopt;
}

QList<PagoVenta> armarPagos(const EntradaPagoSimple &e) noexcept
{
    const QString voucher = e.voucher.trimmed();
    if (e.metodo == u"mixto") {
        // A cash text that is not a number counts as no cash, as for the card part.
        const double efectivo =
                std::clamp(efectivoTecleado(e.montoEfMixto, e.moneda).value_or(0), 0.0, std::max(0.0, e.total));
        QList<PagoVenta> filas;
        if (efectivo > 0)
            filas.append({QStringLiteral("efectivo"), efectivo, std::nullopt});
        if (e.total - efectivo > 0)
            filas.append({QStringLiteral("tarjeta"), e.total - efectivo, voucher});
        return filas;
    }
    if (e.metodo == u"tarjeta")
        return {{QStringLiteral("tarjeta"), e.total, voucher}};
    if (e.metodo == u"transferencia") {
        return {{QStringLiteral("transferencia"), e.total,
                 voucher.isEmpty() ? std::nullopt : std::optional<QString>(voucher)}};
    }
    return {{e.metodo, e.total, std::nullopt}};
}

bool abreCajon(const QList<PagoVenta> &filas, double vueltoEntregado) noexcept
{
    if (vueltoEntregado > 0)
        return true;
    return std::any_of(filas.begin(), filas.end(), [](const PagoVenta &f) {
        return f.metodo == u"efectivo" && f.monto > 0;
    });
}

void cambiarMetodoPago(QList<PagoVenta> &pagos, std::optional<PagoDetalle> &detalle, const QString &metodo,
                       const QString &referencia) noexcept
{
    const QString ref = referencia.trimmed();
    if (!pagos.isEmpty()) {
        pagos.first().metodo = metodo;
        pagos.first().voucher = ref.isEmpty() ? std::nullopt : std::optional<QString>(ref);
    }
    if (detalle && detalle->pago) {
        detalle->pago->metodo = metodo;
        detalle->pago->referencia = ref;
    }
}

} // namespace murendal
