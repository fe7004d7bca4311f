/*
 * Works out the cash register's arithmetic from a session's stored payment details. Payments are
 * first normalised into known-currency cash or electronic parts, then summed into per-currency
 * buckets, electronic totals, reference rows and flows, with each sum rounded once at the end.
 * Recorded pesos per sale are split across the foreign cash that actually moved, so the drawer
 * rows add back to the expected cash. The close then compares typed counts and declarations
 * against those rows and builds the owner's notice text. All functions are stateless and read only
 * the vocabulary and their arguments.
 */
#include "caja.h"

#include "carrito.h"
#include "formato.h"
#include "numeros.h"
#include "vocabulario.h"

#include <QHash>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace murendal {

// Currency and medium codes compared against the stored strings; any other currency is ignored by
// every aggregate below.
static const QString kCop = QStringLiteral("COP");
static const QString kUsd = QStringLiteral("USD");
static const QString kVes = QStringLiteral("VES");
static const QString kEfectivo = QStringLiteral("efectivo");
static const QString kElectronico = QStringLiteral("electronico");

static bool monedaConocida(const QString &m)
{
    return m == kCop || m == kUsd || m == kVes;
}

// Sums of a session are rounded once, per currency, after summing: to the cent in dollars
// and bolívares, as they were paid, to the unit in pesos.
double redondeoAgregado(double suma, const QString &moneda) noexcept
{
    // A NaN or infinite sum (for example from a corrupt stored amount) becomes 0 instead of
    // spreading into the totals.
    if (!std::isfinite(suma))
        return 0;
    return redondearMoneda(suma, moneda);
}

// The single payment and every part of a combined one.
static QList<PartePago> todosLosPagos(const PagoDetalle &d)
{
    QList<PartePago> salida;
    // Both forms are taken when present, so a detail holding a single payment and a combined list
    // contributes the parts of both.
    if (d.pago)
        salida.append(*d.pago);
    if (d.pagos)
        salida.append(*d.pagos);
    return salida;
}

double efectivoEsperado(double fondo, double ventasEfectivo, double entradas, double salidas) noexcept
{
    return fondo + ventasEfectivo + entradas - salidas;
}

std::optional<QString> salidaExcedeCajon(double monto, double enCajon, const QString &moneda,
                                         CifraCajon cifra) noexcept
{
    // A negative or non-finite drawer figure counts as an empty drawer, so any positive cash-out
    // is refused against it.
    const double hay = std::isfinite(enCajon) ? std::max(0.0, enCajon) : 0;
    // The tolerance lets a cash-out equal to the drawer pass despite float noise; a NaN amount
    // makes the comparison false and is not refused.
    if (!(monto > hay + 1e-9))
        return std::nullopt;
    if (cifra == CifraCajon::Ocultar)
        return QStringLiteral("No hay tanto efectivo en el cajón para esa salida.");
    // The figure shown is the clamped one, so a drawer at -500 is reported as 0.
    return QStringLiteral("No hay tanto efectivo: en el cajón debería haber %1.").arg(formatoDinero(hay, moneda));
}

DetalleNormalizado normalizarDetalle(const PagoDetalle &d) noexcept
{
    DetalleNormalizado n;
    for (const PartePago &p : todosLosPagos(d)) {
        const double monto = numeroO0(p.monto);
        // Negative amounts are kept, only exact zeros dropped; any method other than cash,
        // including an empty one, becomes electronic.
        if (monedaConocida(p.moneda) && monto != 0)
            n.pagos.append({p.moneda, p.metodo == kEfectivo ? kEfectivo : kElectronico, monto});
    }
    // Change counts only when positive; a zero or negative change is dropped entirely.
    if (d.vuelto && monedaConocida(d.vuelto->moneda) && numeroO0(d.vuelto->monto) > 0)
        n.vuelto = d.vuelto;
    return n;
}

QList<Bolsa> bolsasCaja() noexcept
{
    // Pesos have only a cash bucket, so electronic pesos are never summed here.
    return {{kCop, kEfectivo, 0}, {kUsd, kEfectivo, 0}, {kUsd, kElectronico, 0}, {kVes, kEfectivo, 0}, {kVes, kElectronico, 0}};
}

QList<Bolsa> sumarBolsas(const QList<DetalleNormalizado> &detalles) noexcept
{
    QList<Bolsa> bolsas = bolsasCaja();
    auto bolsa = [&bolsas](const QString &moneda, const QString &medio) -> Bolsa * {
        for (Bolsa &b : bolsas) {
            if (b.moneda == moneda && b.medio == medio)
                return &b;
        }
        return nullptr; // electronic pesos have no bucket
    };
    for (const DetalleNormalizado &d : detalles) {
        for (const PagoNormalizado &p : d.pagos) {
            if (Bolsa *b = bolsa(p.moneda, p.medio))
                b->monto += p.monto;
        }
        if (d.vuelto) {
            // Change is always handed out in cash, so it leaves the cash bucket of its own
            // currency.
            if (Bolsa *b = bolsa(d.vuelto->moneda, kEfectivo))
                b->monto -= d.vuelto->monto;
        }
    }
    QList<Bolsa> salida;
    for (Bolsa &b : bolsas) {
        // Rounding happens after all sales are added, and buckets that end at 0 are dropped while
        // the remaining ones keep the display order.
        b.monto = redondeoAgregado(b.monto, b.moneda);
        if (b.monto != 0)
            salida.append(b);
    }
    return salida;
}

QList<Bolsa> bolsasDeVentas(const QList<PagoDetalle> &detalles) noexcept
{
    QList<DetalleNormalizado> normalizados;
    for (const PagoDetalle &d : detalles)
        normalizados.append(normalizarDetalle(d));
    return sumarBolsas(normalizados);
}

static QString metodoOOtro(const QString &metodo)
{
    // An empty method is grouped under "otro" so it still forms its own total and label.
    return metodo.isEmpty() ? QStringLiteral("otro") : metodo;
}

QList<TotalElectronico> partesElectronicas(const PagoDetalle &d) noexcept
{
    QList<TotalElectronico> partes;
    for (const PartePago &p : todosLosPagos(d)) {
        const double monto = numeroO0(p.monto);
        if (monedaConocida(p.moneda) && p.metodo != kEfectivo && monto != 0)
            partes.append({p.moneda, metodoOOtro(p.metodo), monto});
    }
    return partes;
}

QList<TotalElectronico> electronicoPorMetodo(const QList<PagoDetalle> &detalles) noexcept
{
    QList<TotalElectronico> totales;
    for (const PagoDetalle &d : detalles) {
        for (const TotalElectronico &p : partesElectronicas(d)) {
            // Linear search keeps totals in the order each currency and method pair first appears;
            // fine for the handful of methods a session has.
            auto it = std::find_if(totales.begin(), totales.end(), [&](const TotalElectronico &t) {
                return t.moneda == p.moneda && t.metodo == p.metodo;
            });
            if (it == totales.end())
                totales.append(p);
            else
                it->monto += p.monto;
        }
    }
    QList<TotalElectronico> salida;
    for (TotalElectronico &t : totales) {
        // Parts are added unrounded and rounded once per total, so many small payments do not
        // drift by accumulated rounding.
        t.monto = redondeoAgregado(t.monto, t.moneda);
        if (t.monto != 0)
            salida.append(t);
    }
    return salida;
}

QList<ReferenciaElectronica> referenciasElectronicas(const QList<VentaConReferencias> &ventas) noexcept
{
    QList<ReferenciaElectronica> filas;
    for (const VentaConReferencias &v : ventas) {
        if (!v.pago_detalle)
            continue;
        QList<PartePago> pagos;
        // Here the combined list, when present, replaces the single payment instead of being added
        // to it.
        if (v.pago_detalle->pagos)
            pagos = *v.pago_detalle->pagos;
        else if (v.pago_detalle->pago)
            pagos.append(*v.pago_detalle->pago);
        for (const PartePago &p : pagos) {
            const double monto = numeroO0(p.monto);
            if (!monedaConocida(p.moneda) || p.metodo == kEfectivo || monto == 0)
                continue;
            ReferenciaElectronica r{p.moneda, metodoOOtro(p.metodo), redondeoAgregado(monto, p.moneda),
                                    std::nullopt, v.folio, v.created_at};
            // The part's own reference wins; otherwise the first voucher with the same method and
            // a non-blank text is used, and the row keeps no reference when none matches.
            const QString propia = p.referencia.value_or(QString()).trimmed();
            if (!propia.isEmpty()) {
                r.referencia = propia;
            } else {
                for (const VoucherVenta &vo : v.vouchers) {
                    if (vo.metodo == p.metodo && !vo.voucher.trimmed().isEmpty()) {
                        r.referencia = vo.voucher.trimmed();
                        break;
                    }
                }
            }
            filas.append(r);
        }
    }
    // Rows are ordered by the sale's creation text compared as strings, which follows time for
    // uniformly formatted ISO timestamps; stable sort keeps part order within one sale.
    std::stable_sort(filas.begin(), filas.end(), [](const ReferenciaElectronica &a, const ReferenciaElectronica &b) {
        return a.hora < b.hora;
    });
    return filas;
}

QList<FlujoMoneda> flujoPorMoneda(const QList<PagoDetalle> &detalles) noexcept
{
    QMap<QString, FlujoMoneda> flujo;
    for (const PagoDetalle &d : detalles) {
        for (const PartePago &p : todosLosPagos(d)) {
            const double monto = numeroO0(p.monto);
            // Only positive amounts count as money in; change is tracked separately so a sale paid
            // 20 USD with 5 USD change shows entro 20 and vuelto 5.
            if (monedaConocida(p.moneda) && monto > 0) {
                FlujoMoneda &f = flujo[p.moneda];
                f.moneda = p.moneda;
                f.entro += monto;
            }
        }
        if (d.vuelto && monedaConocida(d.vuelto->moneda) && numeroO0(d.vuelto->monto) > 0) {
            FlujoMoneda &f = flujo[d.vuelto->moneda];
            f.moneda = d.vuelto->moneda;
            f.vuelto += d.vuelto->monto;
        }
    }
    QList<FlujoMoneda> salida;
    // The output follows the vocabulary's currency order; a currency missing from that order is
    // left out even when it has flow.
    for (const QString &m : vocabulario().ordenMonedas) {
        if (flujo.contains(m))
            salida.append(flujo.value(m));
    }
    return salida;
}

TotalesDelivery totalesDelivery(const QList<PagoDetalle> &detalles) noexcept
{
    TotalesDelivery t;
    for (const PagoDetalle &d : detalles) {
        // A delivery counts when it is to a home address or carries a positive peso charge; each
        // sale counts at most once.
        if (d.delivery && (d.delivery->domicilio || numeroO0(d.delivery->cop) > 0))
            ++t.conteo;
    }
    return t;
}

ItemsVendidos productosVendidos(const QList<LineaVendida> &lineas) noexcept
{
    ItemsVendidos r;
    QList<QString> claves;
    for (const LineaVendida &l : lineas) {
        QString nombre = QStringLiteral("Varios");
        // Name precedence: the found product's name, then the line's description, then "Varios".
        if (l.tieneProducto && !l.productoNombre.isEmpty())
            nombre = l.productoNombre;
        else if (l.descripcion && !l.descripcion->isEmpty())
            nombre = *l.descripcion;
        const double cantidad = numeroO0(l.cantidad);
        const double subtotal = numeroO0(l.subtotal);
        // Lines without a product id are merged by name, so two free lines both described the same
        // way become one item.
        const QString clave = l.producto_id ? *l.producto_id : QStringLiteral("libre:") + nombre;
        // Only a real wholesale price (finite and above 0) makes a line wholesale; a stored
        // "0" or "" means the product has none.
        bool mayoreo = false;
        if (l.tieneProducto && l.productoPrecioMayoreo && std::isfinite(*l.productoPrecioMayoreo)
            && *l.productoPrecioMayoreo > 0) {
            const double pm = *l.productoPrecioMayoreo;
            // A line is wholesale by quantity threshold or when its unit price is within a cent of
            // the wholesale price; for example 3 units at 15000 with a wholesale price of 5000
            // gives 5000 per unit and counts.
            mayoreo = cantidad >= kMayoreoDesde || (cantidad > 0 && std::fabs(subtotal / cantidad - pm) < 0.01);
        }
        const qsizetype i = claves.indexOf(clave);
        if (i < 0) {
            claves.append(clave);
            r.items.append({nombre, cantidad, subtotal, mayoreo});
        } else {
            ItemVendido &it = r.items[i];
            it.cantidad += cantidad;
            it.subtotal += subtotal;
            // Once any merged line is wholesale the whole item is marked wholesale, but
            // mayoreoTotal adds only the subtotals of the wholesale lines themselves.
            it.mayoreo = it.mayoreo || mayoreo;
        }
        r.ventaProductos += subtotal;
        if (mayoreo)
            r.mayoreoTotal += subtotal;
    }
    // Highest subtotal first; ties keep the order the items first appeared in.
    std::stable_sort(r.items.begin(), r.items.end(), [](const ItemVendido &a, const ItemVendido &b) {
        return a.subtotal > b.subtotal;
    });
    return r;
}

QString inicioDelDia(const QDateTime &ahora, const QTimeZone &zona) noexcept
{
    const QDateTime local = ahora.toTimeZone(zona);
    // Where the clock springs forward at midnight (Chile), 00:00 does not exist that day; the
    // day then starts at its first existing minute.
    for (int minuto = 0; minuto < 24 * 60; ++minuto) {
        // Each candidate minute is rebuilt in the shop zone and accepted only if it exists as
        // asked, since a nonexistent local time can come back shifted or invalid.
        const QDateTime inicio(local.date(), QTime(0, 0).addSecs(minuto * 60), zona);
        if (inicio.isValid() && inicio.date() == local.date() && inicio.time() == QTime(0, 0).addSecs(minuto * 60))
            return inicio.toUTC().toString(Qt::ISODateWithMs);
    }
    // Reached only if no minute of the day exists in the zone; then the current instant itself is
    // returned.
    return local.toUTC().toString(Qt::ISODateWithMs);
}

double copPorUnidad(const QString &moneda, const TasasConversion &t) noexcept
{
    if (moneda == kCop)
        return 1;
    if (moneda == kUsd)
        return t.copPorUsd;
    if (moneda == kVes) {
        // Bolívar fallbacks in order: the direct peso rate, then the cross rate, then pesos per
        // dollar over bcv; for example 4000 and 40 give 100 pesos per bolívar, and 0 when none is
        // set.
        if (t.copPorBs > 0)
            return t.copPorBs;
        if (t.crossRate > 0)
            return t.crossRate;
        return t.bcv > 0 ? t.copPorUsd / t.bcv : 0;
    }
    return 0;
}

std::optional<AporteTasaBs> aporteTasaBs(const VentaBs &v) noexcept
{
    // Only a single bolívar cash payment counts; combined payments and other methods never enter
    // the rate.
    if (!v.pago_detalle || !v.pago_detalle->pago)
        return std::nullopt;
    const PartePago &p = *v.pago_detalle->pago;
    if (p.moneda != kVes || p.metodo != kEfectivo)
        return std::nullopt;
    const std::optional<VueltoPago> &vuelto = v.pago_detalle->vuelto;
    const double montoVuelto = vuelto ? numeroO0(vuelto->monto) : 0;
    double guardados = numeroO0(p.monto);
    // Bolívar change reduces the bolívares kept; peso change raises the pesos the bolívares were
    // worth, and dollar change is returned apart to be valued later.
    if (vuelto && vuelto->moneda == kVes)
        guardados -= montoVuelto;
    if (guardados <= 0)
        return std::nullopt;
    AporteTasaBs a;
    a.pesos = numeroO0(v.total);
    if (vuelto && vuelto->moneda == kCop)
        a.pesos += montoVuelto;
    else if (vuelto && vuelto->moneda == kUsd)
        a.dolares = montoVuelto;
    a.bolivares = guardados;
    return a;
}

double tasaBsEfectiva(const QList<VentaBs> &ventas, double copPorUsd) noexcept
{
    double pesos = 0, bolivares = 0;
    for (const VentaBs &v : ventas) {
        if (const auto a = aporteTasaBs(v)) {
            // Example: a sale of 50000 pesos paid with 500 Bs and 5 USD change, at 4000 pesos per
            // dollar, adds 70000 pesos for 500 Bs, a rate of 140.
            pesos += a->dolares != 0 ? a->pesos + a->dolares * copPorUsd : a->pesos;
            bolivares += a->bolivares;
        }
    }
    // With no bolívares kept the rate is 0, not a division by zero.
    return bolivares > 0 ? pesos / bolivares : 0;
}

QHash<QString, double> efectivoNeto(const PagoDetalle &detalle) noexcept
{
    QHash<QString, double> neto;
    const DetalleNormalizado d = normalizarDetalle(detalle);
    for (const PagoNormalizado &p : d.pagos)
        if (p.medio == kEfectivo)
            neto[p.moneda] += p.monto;
    if (d.vuelto)
        neto[d.vuelto->moneda] -= d.vuelto->monto;
    return neto;
}

bool sinValorExtranjero(double valorExtranjero) noexcept
{
    // Treats a near-zero or non-finite foreign value as none, guarding the division in
    // sumarEfectivoVenta.
    return !std::isfinite(valorExtranjero) || std::abs(valorExtranjero) < 1e-9;
}

void sumarEfectivoVenta(const QHash<QString, double> &neto, double pesosRegistrados, const TasasConversion &t,
                        QHash<QString, double> &nativo, QHash<QString, double> &cop) noexcept
{
    const double pesos = numeroO0(pesosRegistrados);
    double valorExtranjero = 0;
    // The sale's foreign cash valued at the configured rates serves only as the weight for sharing
    // pesos between dollars and bolívares.
    for (const QString &m : {kUsd, kVes})
        valorExtranjero += neto.value(m) * copPorUnidad(m, t);
    if (sinValorExtranjero(valorExtranjero)) {
        // No foreign cash (or no rate to share it by): the pesos stand as recorded.
        nativo[kCop] += pesos;
        return;
    }
    // Pesos recorded beyond the peso cash that moved are attributed to the foreign cash; example:
    // 100000 recorded, 20000 peso cash and 10 USD at 4000 puts 20000 in the COP row and 80000 as
    // the value of the dollars.
    const double resto = pesos - neto.value(kCop);
    nativo[kCop] += neto.value(kCop);
    for (const QString &m : {kUsd, kVes}) {
        nativo[m] += neto.value(m);
        // With both foreign currencies, the remainder is shared in proportion to each one's value
        // at today's rates, so the shares add to resto exactly before rounding.
        cop[m] += resto * neto.value(m) * copPorUnidad(m, t) / valorExtranjero;
    }
}

QList<FilaEfectivo> filasEfectivo(const QHash<QString, double> &nativo, const QHash<QString, double> &cop) noexcept
{
    QList<FilaEfectivo> filas;
    double extranjeroExacto = 0, extranjeroRedondeado = 0;
    for (const QString &moneda : vocabulario().ordenMonedas) {
        if (moneda == kCop) {
            // The pesos row carries the same rounded figure as both native cash and value.
            const double pesos = sinCeroNegativo(redondear(nativo.value(kCop)));
            filas.append({moneda, pesos, pesos});
            continue;
        }
        // Rounded as one sum, so the foreign rows together keep every peso.
        extranjeroExacto += cop.value(moneda);
        // Each row takes the rounded running total minus what earlier rows took; values 10.4 and
        // 20.4 give 10 and 21, adding to 31, the rounding of 30.8, where rounding each alone would
        // give 30.
        const double valor = redondear(extranjeroExacto) - extranjeroRedondeado;
        extranjeroRedondeado += valor;
        filas.append({moneda, sinCeroNegativo(redondearMoneda(nativo.value(moneda), moneda)), sinCeroNegativo(valor)});
    }
    return filas;
}

QList<FilaEfectivo> efectivoPorMoneda(const QList<EfectivoVenta> &ventas, double fondo, double movimientosNetos,
                                      const TasasConversion &t) noexcept
{
    QHash<QString, double> nativo, cop;
    // The fund and net movements start the pesos row; a sale without detail passes an empty map,
    // so all its pesos stay in pesos.
    nativo[kCop] = numeroO0(fondo) + numeroO0(movimientosNetos);
    for (const EfectivoVenta &v : ventas)
        sumarEfectivoVenta(v.detalle ? efectivoNeto(*v.detalle) : QHash<QString, double>(), v.pesos, t, nativo, cop);
    return filasEfectivo(nativo, cop);
}

double tasaFila(const FilaEfectivo &fila, const TasasConversion &t) noexcept
{
    // A row with positive native cash uses the rate its own pesos imply; otherwise it falls back
    // to the configured rate, which is 0 for an unknown currency.
    return fila.nativo > 0 ? fila.cop / fila.nativo : copPorUnidad(fila.moneda, t);
}

QList<FilaElectronico> filasElectronico(const QList<TotalElectronico> &totales) noexcept
{
    // These three keys always produce rows, even at 0, so the declaration form always offers them;
    // other keys appear only with a nonzero total, after them in first-appearance order.
    QStringList claves{QStringLiteral("VES:pago_movil"), QStringLiteral("VES:tarjeta"), QStringLiteral("USD:binance")};
    for (const TotalElectronico &t : totales) {
        const QString clave = t.moneda + u':' + t.metodo;
        if (t.monto != 0 && !claves.contains(clave))
            claves.append(clave);
    }
    QList<FilaElectronico> filas;
    for (const QString &clave : claves) {
        const qsizetype dos = clave.indexOf(u':');
        // Split at the first colon, so a method containing a colon keeps it whole.
        filas.append({clave, clave.left(dos), clave.mid(dos + 1)});
    }
    return filas;
}

QMap<QString, double> electronicoEsperadoPorClave(const QList<TotalElectronico> &totales) noexcept
{
    QMap<QString, double> esperado;
    for (const TotalElectronico &t : totales)
        esperado[t.moneda + u':' + t.metodo] += t.monto;
    return esperado;
}

ConteoCierre resumenCierre(const EntradaCierre &e) noexcept
{
    ConteoCierre r;
    r.cierre.fondo = e.fondo;
    double total = 0;
    for (const FilaEfectivo &fila : e.efectivo) {
        const double contado = numeroO0(e.contado.value(fila.moneda));
        r.cierre.efectivo.append({fila.moneda, fila.nativo, contado, contado - fila.nativo});
        // Each currency counted is valued at its row's rate, so an exact count of every row
        // reproduces the expected cash in pesos.
        total += contado * tasaFila(fila, e.t);
    }
    r.contadoTotal = total; // the pesos row holds the fund
    for (const FilaElectronico &fila : e.filasElec) {
        const double esperado = e.electronicoEsperado.value(fila.clave, 0);
        const double declarado = numeroO0(e.declarado.value(fila.clave));
        // Keys with nothing expected and nothing declared produce no row.
        if (esperado == 0 && declarado == 0)
            continue;
        r.cierre.electronico.append({fila.moneda, fila.metodo, esperado, declarado, declarado - esperado});
    }
    return r;
}

bool filaCuadra(double dif) noexcept
{
    // Example: a difference of 0.004 becomes 0.4 and rounds to 0, matching; 0.006 becomes 0.6 and
    // rounds to 1, differing.
    return redondear(dif * 100) == 0;
}

bool cierreSimpleDifiere(double dif) noexcept
{
    return redondear(dif) != 0;
}

bool conteoCiego(bool multiMoneda, const QString &rol) noexcept
{
    // The count is blind only for the cashier role in a multi-currency close; every other role
    // sees the expected figures.
    return multiMoneda && rol == u"cajero";
}

QString etiquetaMetodoCierre(const QString &metodo) noexcept
{
    return vocabulario().etiquetasMetodoCierre.value(metodo, metodo);
}

QString etiquetaMoneda(const QString &moneda) noexcept
{
    return vocabulario().etiquetasMoneda.value(moneda, moneda);
}

static QString conSigno(double dif, const QString &moneda)
{
    // Negative amounts carry their own sign from the formatter, so only positives get a plus.
    return (dif > 0 ? QStringLiteral("+") : QString()) + formatoDinero(dif, moneda);
}

std::optional<AvisoCierreCaja> avisoCierre(const EntradaAviso &e) noexcept
{
    const auto base = [](double x) { return formatoDinero(x, kCop); };
    // With per-currency rows the difference is kept to the cent; a single-currency close is
    // judged in whole units, the same rule that decides whether the dialog asks for a reason.
    const double diferencia = e.contado - e.esperado;
    const double d = sinCeroNegativo(e.cierre ? redondearCentavos(diferencia) : redondear(diferencia));

    QString parteEfectivo, parteElectronico;
    QStringList difieren;
    if (e.cierre && !e.cierre->efectivo.isEmpty()) {
        QStringList filas;
        for (const CierreEfectivo &f : e.cierre->efectivo) {
            QString fila = etiquetaMoneda(f.moneda) + u' ' + formatoDinero(f.contado, f.moneda);
            // Only cash rows feed the title's list of differences; electronic differences appear
            // in the detail but never change the title.
            if (!filaCuadra(f.dif)) {
                fila += QStringLiteral(" (") + conSigno(f.dif, f.moneda) + u')';
                difieren.append(etiquetaMoneda(f.moneda) + u' ' + conSigno(f.dif, f.moneda));
            }
            filas.append(fila);
        }
        parteEfectivo = QStringLiteral(" · Efectivo: ") + filas.join(QStringLiteral(", "));
    }
    if (e.cierre) {
        QStringList filas;
        for (const CierreElectronico &f : e.cierre->electronico) {
            if (f.declarado == 0 && f.esperado == 0)
                continue;
            const QString etiqueta = f.metodo.isEmpty() ? etiquetaMoneda(f.moneda) : etiquetaMetodoCierre(f.metodo);
            QString fila = etiqueta + u' ' + formatoDinero(f.declarado, f.moneda);
            if (!filaCuadra(f.dif))
                fila += QStringLiteral(" (") + conSigno(f.dif, f.moneda) + u')';
            filas.append(fila);
        }
        if (!filas.isEmpty())
            parteElectronico = QStringLiteral(" · Electrónico: ") + filas.join(QStringLiteral(", "));
    }
    // No notice only when the rounded difference is 0 and there are no per-currency parts; a
    // multi-currency close with cash rows therefore always produces a notice, titled as matching
    // when no cash row differs.
    if (d == 0 && parteEfectivo.isEmpty() && parteElectronico.isEmpty())
        return std::nullopt;

    AvisoCierreCaja aviso;
    if (e.cierre) {
        aviso.titulo = difieren.isEmpty() ? QStringLiteral("Cierre de caja: cuadró")
                                          : QStringLiteral("Cierre con diferencia: ") + difieren.join(QStringLiteral(", "));
    } else {
        // The single-currency title says whether cash is over or short and shows the absolute
        // difference in pesos.
        aviso.titulo = QStringLiteral("Cierre de caja con diferencia: ") + (d > 0 ? QStringLiteral("SOBRA") : QStringLiteral("FALTA")) + u' '
                + base(std::fabs(d));
    }
    aviso.detalle = QStringLiteral("Esperado ") + base(e.esperado) + QStringLiteral(" · Contado ") + base(e.contado)
            + u'.' + parteEfectivo + parteElectronico;
    const QString motivo = e.motivo.trimmed();
    // A blank reason is left out rather than shown as an empty "Motivo".
    if (!motivo.isEmpty())
        aviso.detalle += QStringLiteral(" Motivo: ") + motivo + u'.';
    aviso.detalle += QStringLiteral(" Revísalo en Auditoría.");
    return aviso;
}

} // namespace murendal
