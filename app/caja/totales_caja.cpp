/*
 * Keeps running totals of a session's sales so the cash summary can be rebuilt without rescanning
 * them. poner works a sale out once with contar, adds it to the shared Sumas and files its key in
 * the side indexes. quitar takes the same stored Contada back out with signo -1. figuras copies
 * the sums and subtracts the sales to leave out. It then rounds the buckets and electronic totals
 * through the rules, derives the bolívar rate and splits the drawer per currency, walking the size
 * index and the two-currency sales one by one.
 */
#include "totales_caja.h"

#include "rules/vocabulario.h"

#include <cmath>
#include <limits>

namespace murendal::caja {

static const QString kCop = QStringLiteral("COP");
static const QString kEfectivo = QStringLiteral("efectivo");
// Classes 1 and 2: the foreign currency of each.
static const std::array<QString, 2> kExtranjera = {QStringLiteral("USD"), QStringLiteral("VES")};

// Adds x·signo to the parts without rounding: each part in turn is two-summed with the running
// value, nonzero low halves stay and the high half goes on. Example: adding 1e16, then 1, then
// -1e16 leaves parts [1, 0], so valor() gives 1 where plain doubles give 0. NaN and infinities
// only move their counters, so taking back with signo -1 what was added restores them.
void SumaExacta::sumar(double x, int signo)
{
    if (std::isnan(x)) {
        m_nan += signo;
        return;
    }
    if (std::isinf(x)) {
        (x > 0 ? m_masInf : m_menosInf) += signo;
        return;
    }
    x *= signo;
    qsizetype i = 0;
    for (qsizetype j = 0; j < m_partes.size(); ++j) {
        double y = m_partes[j];
        // With |x| >= |y| after the swap, bajo is exactly the rounding error of alto, so alto +
        // bajo equals x + y with nothing lost.
        if (std::fabs(x) < std::fabs(y))
            std::swap(x, y);
        const double alto = x + y;
        const double bajo = y - (alto - x);
        // Zero errors are dropped and kept parts are packed to the front through i, so m_partes
        // stays in increasing magnitude, with a zero possible only as the last, highest part.
        if (bajo != 0)
            m_partes[i++] = bajo;
        x = alto;
    }
    m_partes.resize(i);
    m_partes.append(x);
}

double SumaExacta::valor() const
{
    // Any NaN, or both infinities at once, reads as NaN; the counters return to zero when what was
    // added is taken off.
    if (m_nan > 0 || (m_masInf > 0 && m_menosInf > 0))
        return std::numeric_limits<double>::quiet_NaN();
    if (m_masInf > 0)
        return std::numeric_limits<double>::infinity();
    if (m_menosInf > 0)
        return -std::numeric_limits<double>::infinity();
    // The largest parts first, then the half-way correction, so the result is the exact sum
    // rounded to nearest.
    qsizetype n = m_partes.size();
    // An empty sum reads as 0.
    double alto = 0;
    if (n > 0) {
        alto = m_partes[--n];
        double bajo = 0;
        // Adds parts from the largest down until one addition is inexact; the parts left below it
        // can only matter when that error is exactly half-way.
        while (n > 0) {
            const double x = alto, y = m_partes[--n];
            alto = x + y;
            bajo = y - (alto - x);
            if (bajo != 0)
                break;
        }
        // When the dropped error is exactly half-way and the next part pushes the same way, alto +
        // 2·bajo is taken when that step is exact, moving the tie to the side the full sum lies
        // on.
        if (n > 0 && ((bajo < 0 && m_partes[n - 1] < 0) || (bajo > 0 && m_partes[n - 1] > 0))) {
            const double y = bajo * 2, x = alto + y;
            if (y == x - alto)
                alto = x;
        }
    }
    return alto;
}

static QString claveElectronico(const QString &moneda, const QString &metodo)
{
    // Currency and method joined with U+001F; figuras splits the key back at its first one.
    return moneda + QChar(0x1f) + metodo;
}

// The foreign value of a sale's cash as the drawer weighs it (see sumarEfectivoVenta).
static double valorExtranjero(const QHash<QString, double> &neto, const TasasConversion &t)
{
    // Pesos worth of the USD and VES kept, each at copPorUnidad for the rates t; a currency absent
    // from neto adds 0.
    double v = 0;
    for (const QString &m : kExtranjera)
        v += neto.value(m) * copPorUnidad(m, t);
    return v;
}

TotalesVentas::Contada TotalesVentas::contar(VentaContada venta)
{
    // Everything the sums and indexes need is worked out here from the sale alone, so quitar can
    // take off exactly what poner added.
    Contada c;
    for (const auto &[metodo, monto] : venta.pagos)
        if (metodo == kEfectivo)
            c.efectivo += monto;
    // Without a detalle only the cash rows count: neto stays empty, so clase is 0 and resto is the
    // whole cash.
    if (venta.detalle) {
        const PagoDetalle &d = *venta.detalle;
        c.neto = efectivoNeto(d);
        const QList<Bolsa> cubos = bolsasCaja();
        // The bucket index matches bolsasCaja(), which Sumas::bolsas and figuras use in the same
        // order.
        const auto cubo = [&](const QString &moneda, const QString &medio) -> double * {
            for (qsizetype i = 0; i < cubos.size(); ++i)
                if (cubos.at(i).moneda == moneda && cubos.at(i).medio == medio)
                    return &c.bolsas[size_t(i)];
            return nullptr; // electronic pesos have no bucket
        };
        const DetalleNormalizado n = normalizarDetalle(d);
        for (const PagoNormalizado &p : n.pagos)
            if (double *b = cubo(p.moneda, p.medio))
                *b += p.monto;
        // Change handed back leaves the cash bucket of its currency.
        if (n.vuelto)
            if (double *b = cubo(n.vuelto->moneda, kEfectivo))
                *b -= n.vuelto->monto;
        for (const TotalElectronico &p : partesElectronicas(d)) {
            // Parts of the same currency and method merge into the first, keeping first-appearance
            // order.
            auto it = std::find_if(c.electronico.begin(), c.electronico.end(), [&](const TotalElectronico &t) {
                return t.moneda == p.moneda && t.metodo == p.metodo;
            });
            if (it == c.electronico.end())
                c.electronico.append(p);
            else
                it->monto += p.monto;
        }
        c.tasaBs = aporteTasaBs({d, venta.total});
        c.flujo = flujoPorMoneda({d});
        c.domicilios = totalesDelivery({d}).conteo;
    }
    // Bit 1 for dollars kept, bit 2 for bolívares: nonzero USD and VES give 3, only VES gives 2.
    c.clase = (c.neto.value(kExtranjera[0]) != 0 ? 1 : 0) | (c.neto.value(kExtranjera[1]) != 0 ? 2 : 0);
    // Example: cash rows of 100000 with 60000 kept as pesos leave a resto of 40000.
    c.resto = c.efectivo - c.neto.value(kCop);
    c.venta = std::move(venta);
    return c;
}

void TotalesVentas::Sumas::sumar(const Contada &c, int signo)
{
    // signo 1 adds and -1 removes the same Contada; a method or currency whose count reaches 0 is
    // dropped, so the maps hold only what the sales in use have.
    ventas += signo;
    for (const auto &[metodo, monto] : c.venta.pagos) {
        auto &[suma, filas] = porMetodo[metodo];
        suma.sumar(monto, signo);
        filas += signo;
        if (filas == 0)
            porMetodo.remove(metodo);
    }
    for (size_t i = 0; i < bolsas.size(); ++i)
        bolsas[i].sumar(c.bolsas[i], signo);
    for (const TotalElectronico &t : c.electronico)
        electronico[claveElectronico(t.moneda, t.metodo)].sumar(t.monto, signo);
    if (c.tasaBs) {
        bsPesos.sumar(c.tasaBs->pesos, signo);
        bsDolares.sumar(c.tasaBs->dolares, signo);
        bsBolivares.sumar(c.tasaBs->bolivares, signo);
    }
    for (const FlujoMoneda &m : c.flujo) {
        auto &[entro, vuelto, ventas] = flujo[m.moneda];
        entro.sumar(m.entro, signo);
        vuelto.sumar(m.vuelto, signo);
        ventas += signo;
        if (ventas == 0)
            flujo.remove(m.moneda);
    }
    domicilios += signo * c.domicilios;
    // Only classes 0 to 2 go into per-class sums; class 3 sales are worked out one by one in
    // figuras.
    if (c.clase == 0) {
        sinExtranjero.sumar(c.efectivo, signo);
    } else if (c.clase < 3) {
        const size_t i = size_t(c.clase - 1);
        efectivo[i].sumar(c.efectivo, signo);
        netoCop[i].sumar(c.neto.value(kCop), signo);
        neto[i].sumar(c.neto.value(kExtranjera[i]), signo);
        resto[i].sumar(c.resto, signo);
    }
}

void TotalesVentas::poner(const QString &clave, VentaContada venta)
{
    // Taking the old sale of this key off first keeps the sums and every index free of it.
    quitar(clave);
    Contada c = contar(std::move(venta));
    m_sumas.sumar(c, 1);
    if (!c.venta.claveSalida.isEmpty())
        m_porSalida.insert(c.venta.claveSalida, clave);
    // Ordered by |foreign cash| then key, so equal sizes stay distinct and figuras can walk them
    // smallest first.
    if (c.clase == 1 || c.clase == 2)
        m_porTamano[size_t(c.clase - 1)].insert({std::fabs(c.neto.value(kExtranjera[size_t(c.clase - 1)])), clave});
    else if (c.clase == 3)
        m_dos.insert(clave);
    // Each part is filed under position, NUL, then a character for its index, so one map orders
    // parts by sale position and then within the sale.
    for (qsizetype i = 0; i < c.electronico.size(); ++i)
        m_apariciones[claveElectronico(c.electronico.at(i).moneda, c.electronico.at(i).metodo)].insert(
                {c.venta.posicion + QChar(0) + QChar(0x20 + int(i)), clave});
    m_ventas.insert(clave, std::move(c));
}

void TotalesVentas::quitar(const QString &clave)
{
    // An unknown key changes nothing.
    const auto it = m_ventas.constFind(clave);
    if (it == m_ventas.cend())
        return;
    const Contada &c = *it;
    // The stored Contada is what poner added, so the same index keys are rebuilt from it and
    // erased exactly.
    m_sumas.sumar(c, -1);
    if (!c.venta.claveSalida.isEmpty())
        m_porSalida.remove(c.venta.claveSalida, clave);
    if (c.clase == 1 || c.clase == 2)
        m_porTamano[size_t(c.clase - 1)].erase({std::fabs(c.neto.value(kExtranjera[size_t(c.clase - 1)])), clave});
    else if (c.clase == 3)
        m_dos.remove(clave);
    for (qsizetype i = 0; i < c.electronico.size(); ++i) {
        const QString k = claveElectronico(c.electronico.at(i).moneda, c.electronico.at(i).metodo);
        auto &apariciones = m_apariciones[k];
        apariciones.erase(c.venta.posicion + QChar(0) + QChar(0x20 + int(i)));
        if (apariciones.empty())
            m_apariciones.remove(k);
    }
    m_ventas.erase(it);
}

FigurasVentas TotalesVentas::figuras(const QSet<QString> &fuera, const QHash<QString, double> &salidas,
                                     TasasConversion t) const
{
    // Works on a copy, so leaving out fuera never touches the kept sums; keys in fuera that are
    // not stored are ignored.
    Sumas s = m_sumas;
    for (const QString &clave : fuera)
        if (const auto it = m_ventas.constFind(clave); it != m_ventas.cend())
            s.sumar(*it, -1);
    const auto cuenta = [&](const QString &clave) { return !fuera.contains(clave); };

    FigurasVentas f;
    f.ventas = s.ventas;
    for (auto it = s.porMetodo.cbegin(); it != s.porMetodo.cend(); ++it)
        f.porMetodo.insert(it.key(), it->first.valor());

    // The buckets and the electronic totals through the rules' own rounding, each sum as one
    // payment (the electronic ones in the order each first appeared).
    DetalleNormalizado cubos;
    const QList<Bolsa> vacias = bolsasCaja();
    // Each bucket's exact sum becomes one payment, so sumarBolsas rounds it once.
    for (qsizetype i = 0; i < vacias.size(); ++i)
        cubos.pagos.append({vacias.at(i).moneda, vacias.at(i).medio, s.bolsas[size_t(i)].valor()});
    f.bolsas = sumarBolsas({cubos});
    std::map<QString, QString> primeras; // first position → "moneda:metodo"
    // Per key, the first position whose sale counts; primeras is ordered by position, so the
    // totals come out in the order they first appeared among the counting sales.
    for (auto it = m_apariciones.cbegin(); it != m_apariciones.cend(); ++it)
        for (const auto &[posicion, clave] : *it)
            if (cuenta(clave)) {
                primeras.emplace(posicion, it.key());
                break;
            }
    PagoDetalle electronicos;
    electronicos.pagos.emplace();
    for (const auto &[posicion, k] : primeras) {
        const qsizetype corte = k.indexOf(QChar(0x1f));
        electronicos.pagos->append({k.mid(corte + 1), k.left(corte), s.electronico.value(k).valor(), std::nullopt});
    }
    f.electronico = electronicoPorMetodo({electronicos});

    // Currencies come out in vocabulario order; one not in ordenMonedas is left out.
    for (const QString &m : vocabulario().ordenMonedas)
        if (const auto it = s.flujo.constFind(m); it != s.flujo.cend())
            f.flujo.append({m, std::get<0>(*it).valor(), std::get<1>(*it).valor()});
    f.domicilios = s.domicilios;

    const double bolivares = s.bsBolivares.valor();
    // Example: 40000 pesos and 10 dollars at 4000 paying for 1000 bolívares give (40000 + 10·4000)
    // / 1000 = 80 pesos per bolívar. With no bolívares copPorBs stays 0.
    if (bolivares > 0) {
        const double dolares = s.bsDolares.valor();
        f.copPorBs = (dolares != 0 ? s.bsPesos.valor() + dolares * t.copPorUsd : s.bsPesos.valor()) / bolivares;
    }
    // The derived rate replaces the one passed in, so cae and sumarEfectivoVenta below use it.
    t.copPorBs = f.copPorBs;

    // The drawer. Classes 1 and 2 as if every sale's foreign cash had a value, then those
    // whose value the rates make too small moved to the pesos as recorded, as
    // sumarEfectivoVenta does one by one (the smallest amounts are the ones that fall).
    SumaExacta nativoCop, vueltos;
    std::array<SumaExacta, 2> nativo, cop;
    nativoCop.sumar(s.sinExtranjero.valor());
    const auto cae = [&](const Contada &c) { return sinValorExtranjero(valorExtranjero(c.neto, t)); };
    std::array<bool, 2> todasCaen{};
    for (size_t i = 0; i < 2; ++i) {
        const auto &orden = m_porTamano[i];
        // If the largest foreign amount of the class falls, all smaller ones are taken to fall
        // too, and the class's whole cash goes to pesos.
        todasCaen[i] = !orden.empty() && cae(*m_ventas.constFind(orden.crbegin()->second));
        if (todasCaen[i]) {
            nativoCop.sumar(s.efectivo[i].valor());
            continue;
        }
        nativoCop.sumar(s.netoCop[i].valor());
        nativo[i].sumar(s.neto[i].valor());
        cop[i].sumar(s.resto[i].valor());
        // Otherwise, smallest first, each falling sale has its split taken back out and its cash
        // added as pesos, until the first that keeps a value.
        for (const auto &[tamano, clave] : orden) {
            const Contada &c = *m_ventas.constFind(clave);
            if (!cae(c))
                break;
            // Sales in fuera are already out of s, so they are skipped without ending the walk.
            if (!cuenta(clave))
                continue;
            nativoCop.sumar(c.neto.value(kCop), -1);
            nativo[i].sumar(c.neto.value(kExtranjera[i]), -1);
            cop[i].sumar(c.resto, -1);
            nativoCop.sumar(c.efectivo);
        }
    }
    // A cash-out named after a sale carried change beyond the cash it took: it is that sale's,
    // taken off its pesos where they went, and no movement of the drawer.
    for (auto it = salidas.cbegin(); it != salidas.cend(); ++it) {
        // Every counting sale filed under that cash-out id; the amount counts as change once per
        // such sale.
        for (auto v = m_porSalida.constFind(it.key()); v != m_porSalida.cend() && v.key() == it.key(); ++v) {
            if (!cuenta(*v))
                continue;
            const Contada &c = *m_ventas.constFind(*v);
            vueltos.sumar(*it);
            // The cash-out comes off the native pesos for class 0 or a falling sale, and off the
            // class's pesos otherwise. A class 3 sale has it taken from its cash below instead.
            if (c.clase == 0 || ((c.clase == 1 || c.clase == 2) && (todasCaen[size_t(c.clase - 1)] || cae(c))))
                nativoCop.sumar(*it, -1);
            else if (c.clase < 3)
                cop[size_t(c.clase - 1)].sumar(*it, -1);
        }
    }
    for (const QString &clave : m_dos) {
        if (!cuenta(clave))
            continue;
        const Contada &c = *m_ventas.constFind(clave);
        // No id, or no cash-out of that id, takes nothing off the sale's cash.
        const double salida = c.venta.claveSalida.isEmpty() ? 0 : salidas.value(c.venta.claveSalida, 0);
        QHash<QString, double> n, p;
        // n's pesos and foreign amounts go to the native drawer, p's to the pesos per foreign
        // currency.
        sumarEfectivoVenta(c.neto, c.efectivo - salida, t, n, p);
        nativoCop.sumar(n.value(kCop));
        for (size_t i = 0; i < 2; ++i) {
            nativo[i].sumar(n.value(kExtranjera[i]));
            cop[i].sumar(p.value(kExtranjera[i]));
        }
    }
    // Each sum is read once as the nearest double.
    f.vueltosComoSalida = vueltos.valor();
    f.nativo.insert(kCop, nativoCop.valor());
    for (size_t i = 0; i < 2; ++i) {
        f.nativo.insert(kExtranjera[i], nativo[i].valor());
        f.cop.insert(kExtranjera[i], cop[i].valor());
    }
    return f;
}

} // namespace murendal::caja
