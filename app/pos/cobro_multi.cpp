/*
 * Turns the multi-currency payment dialog's form into what the dialog shows and, on confirmation,
 * into the recorded charge. formularioMultiDesdeJson reads the form. evaluar works out the chosen
 * method, its currencies and the typed amounts; for a combined payment it also works out each
 * currency row and the combined totals. evaluarCobroMulti renders that evaluation as JSON for the
 * dialog. cobroMulti runs the same evaluation again and either refuses with a message or builds
 * the payments, the change and the drawer decision, so what the dialog enables and what gets
 * charged rest on one computation. Nothing is kept between calls.
 */
#include "cobro_multi.h"
#include "carrito_venta.h"

#include "rules/formato.h"
#include "rules/lectura_json.h"
#include "rules/negocio.h"
#include "rules/numeros.h"
#include "rules/tecleado.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace murendal::pos {

namespace {

// Keys of the three currencies and of the methods that this file treats apart from the rest.
const QString kCop = QStringLiteral("COP");
const QString kUsd = QStringLiteral("USD");
const QString kVes = QStringLiteral("VES");
const QString kEfectivo = QStringLiteral("efectivo");
const QString kCombinado = QStringLiteral("combinado");
const QString kTarjeta = QStringLiteral("tarjeta");
constexpr char kElectronicoExcede[] = "El pago electrónico supera el total de la venta: revisa el monto.";

// A typed amount in its currency's way of writing, or why it can't be taken; an amount that
// can't be taken counts as nothing given (a slipped finger must not turn into an endless change).
struct MontoTecleado {
    double valor = 0;
    QString error;
};
// On error the reader's value is dropped, so only its message reports the failure.
MontoTecleado monto(const QString &t, const QString &moneda)
{
    // Whole pesos, cents of dollars and bolívares: no part or change holds a fraction of a peso.
    const MontoLeido m = leerMonto(t, moneda);
    if (!m.error.isEmpty())
        return {0, m.error};
    return {m.valor, {}};
}

// The method's colours as a JSON object, for the dialog's buttons and banner.
QJsonObject temaJson(const QString &metodo)
{
    const TemaMetodo t = estiloMetodo(metodo);
    return {{QStringLiteral("fondo"), t.fondo},
            {QStringLiteral("borde"), t.borde},
            {QStringLiteral("texto"), t.texto},
            {QStringLiteral("solido"), t.solido}};
}

QJsonArray clavesJson(const QList<EtiquetaClave> &lista)
{
    QJsonArray salida;
    for (const EtiquetaClave &m : lista)
        salida.append(QJsonObject{{QStringLiteral("clave"), m.clave}, {QStringLiteral("etiqueta"), m.etiqueta}});
    return salida;
}

bool contiene(const QList<EtiquetaClave> &lista, const QString &clave)
{
    return std::any_of(lista.begin(), lista.end(), [&](const EtiquetaClave &m) { return m.clave == clave; });
}

// The method's name in the buttons and sentences ("Punto / Tarjeta" for the card terminal).
QString etiquetaLarga(const QString &metodo)
{
    // Combinado is not a COP method, so it takes the general label directly.
    if (metodo == kCombinado)
        return etiquetaMetodo(metodo);
    // Otherwise the label from the COP method list wins over the general one.
    for (const EtiquetaClave &m : metodosPorMoneda(kCop))
        if (m.clave == metodo)
            return m.etiqueta;
    return etiquetaMetodo(metodo);
}

// Its short name, where a reference is asked for and on the banner ("Punto").
QString etiquetaCorta(const QString &metodo)
{
    return metodo == kTarjeta ? vocabulario().etiquetaTarjetaCorta : etiquetaMetodo(metodo);
}

QString etiquetaMoneda(const QString &moneda)
{
    // A currency with no label in the vocabulary shows its own code.
    return vocabulario().etiquetasMoneda.value(moneda, moneda);
}

struct FilaEvaluada {
    QString moneda;
    QList<EtiquetaClave> metodos; // those still offered in this currency
    QString metodo;
    double monto = 0;
    QString error;                // the typed amount can't be read
    QString referencia;           // trimmed
    // True when the amount is positive, the method requires a reference and the typed one is not
    // valid.
    bool faltaReferencia = false;
};

struct Evaluacion {
    QList<EtiquetaClave> metodos; // the buttons, "Combinado" last
    QString metodo;
    bool metodoOfrecido = true;   // the form's own method is among the buttons
    bool combinado = false;

    // A single payment.
    QStringList monedas;
    QString moneda;
    // False when the form names a currency the method no longer shows; an empty choice counts as
    // offered.
    bool monedaOfrecida = true;
    TasasConversion tasas;
    // Not finite when a rate is missing; the views and the refusal both test for that.
    double totalMoneda = 0;
    // Received text made only of whitespace counts as empty.
    bool recibidoVacio = true;
    double recibido = 0;
    QString errorMonto;           // the first typed amount that can't be read
    // Only USD or COP.
    QString monedaVuelto;
    ResultadoPago pago;
    QString referencia;
    bool referenciaRequerida = false;

    // A combined payment.
    QList<FilaEvaluada> filas; // COP, USD, VES; a currency left without methods has no row
    EntradaCombinado entrada;
    ResultadoCombinado comb;
    // False once a row with an amount uses a method no longer offered in its currency.
    bool filasOfrecidas = true;

    // Whether the evaluation can be charged, apart from the reference, which faltaReferencia
    // carries.
    bool listo = false;
    bool faltaReferencia = false;
};

Evaluacion evaluar(const FormularioMulti &f, const ContextoCobroMulti &c)
{
    Evaluacion e;
    // The buttons are the COP methods minus the hidden ones, with Combinado appended, so the list
    // always has an entry for first().
    e.metodos = opcionesPagoVisibles(metodosPorMoneda(kCop), c.ocultos, FiltrarPorMoneda::Si);
    e.metodos.append({kCombinado, etiquetaMetodo(kCombinado)});
    e.metodoOfrecido = contiene(e.metodos, f.metodo);
    // A method no longer shown falls back to the first button for display. metodoOfrecido keeps
    // the mismatch so that cobroMulti refuses it.
    e.metodo = e.metodoOfrecido ? f.metodo : e.metodos.first().clave;
    e.combinado = e.metodo == kCombinado;

    if (e.combinado) {
        e.entrada.total = c.total;
        e.entrada.totalUsdRef = c.totalUsdRef;
        e.entrada.referenciaCompleta = c.referenciaCompleta;
        e.entrada.t = c.tasas;
        e.entrada.billeteUno = f.billeteUno;
        // Rows run COP, USD, VES, and each reads its own part of the form through a pointer.
        for (const auto &[moneda, fila] : {std::pair{kCop, &f.cop}, std::pair{kUsd, &f.usd}, std::pair{kVes, &f.ves}}) {
            FilaEvaluada r;
            r.moneda = moneda;
            // A row offers the methods valid in its currency that still show that currency once
            // the hidden options are taken out.
            for (const QString &m : vocabulario().metodosValidosPorMoneda.value(moneda))
                if (monedasVisiblesMetodo(m, c.ocultos).contains(moneda))
                    r.metodos.append({m, etiquetaLarga(m)});
            if (r.metodos.isEmpty())
                continue; // nothing may be taken in this currency: its amount counts for nothing
            const bool ofrecido = contiene(r.metodos, fila->metodo);
            // The same fallback as for the main method, applied to each row.
            r.metodo = ofrecido ? fila->metodo : r.metodos.first().clave;
            const MontoTecleado m = monto(fila->monto, moneda);
            r.monto = m.valor;
            r.error = m.error;
            // Only the first unreadable amount among the rows is kept for the button and the
            // refusal text.
            if (e.errorMonto.isEmpty())
                e.errorMonto = m.error;
            // A cash row shows no reference field: what was typed under another method goes.
            r.referencia = r.metodo == kEfectivo ? QString() : fila->referencia.trimmed();
            r.faltaReferencia = r.monto > 0 && requiereReferencia(r.metodo, kVenezuela) && !referenciaValida(r.referencia);
            // An empty row with a stale method does not block the charge; a row with an amount
            // does.
            if (r.monto > 0 && !ofrecido)
                e.filasOfrecidas = false;
            e.faltaReferencia = e.faltaReferencia || r.faltaReferencia;
            // The row's amount, method and reference fill the combined input's fields for its
            // currency.
            if (moneda == kCop) {
                e.entrada.pesos = r.monto;
                e.entrada.metodoCop = r.metodo;
                e.entrada.refCop = r.referencia;
            } else if (moneda == kUsd) {
                e.entrada.usd = r.monto;
                e.entrada.metodoUsd = r.metodo;
                e.entrada.refUsd = r.referencia;
            } else {
                e.entrada.bs = r.monto;
                e.entrada.metodoBs = r.metodo;
                e.entrada.refBs = r.referencia;
            }
            e.filas.append(r);
        }
        e.comb = calcularCombinado(e.entrada);
        // The drawer hands back change only out of the cash it took. An electronic part worth
        // more than the whole sale is a slipped key (a zero too many), never change to pay out
        // in cash; within a cent of its currency it is what paying the amount shown leaves.
        double electronico = 0, efectivo = 0, centavo = 0.5;
        for (const ParteCombinada &p : e.comb.partes) {
            if (p.metodo == kEfectivo) {
                efectivo += p.cop;
                continue;
            }
            electronico += p.cop;
            if (p.moneda == kUsd)
                centavo = std::max(centavo, e.comb.usdRate / 100);
            else if (p.moneda == kVes)
                centavo = std::max(centavo, e.comb.bsACop / 100);
        }
        // Change is capped at the cash taken, rounded down to whole pesos. The 1e-9 keeps a sum a
        // hair under a whole peso from losing that peso. With no cash part the change becomes 0.
        e.comb.vueltoCop = std::min(e.comb.vueltoCop, std::floor(efectivo + 1e-9));
        // For example, with a total of 100000 and a card part worth 150000 pesos, every electronic
        // row that has an amount and no error of its own gets the message, and errorMonto makes
        // the evaluation not ready.
        if (electronico > c.total + centavo) {
            const QString exceso = QString::fromUtf8(kElectronicoExcede);
            for (FilaEvaluada &f : e.filas)
                if (f.metodo != kEfectivo && f.monto > 0 && f.error.isEmpty())
                    f.error = exceso;
            if (e.errorMonto.isEmpty())
                e.errorMonto = exceso;
        }
        // A covered amount of 0 is never ready, even when the sale total is 0.
        e.listo = e.comb.cubiertoCop > 0 && e.comb.cubre && e.errorMonto.isEmpty();
        return e;
    }

    // A single payment uses the currencies the method still shows, or COP alone when it shows
    // none.
    e.monedas = monedasVisiblesMetodo(e.metodo, c.ocultos);
    if (e.monedas.isEmpty())
        e.monedas = {kCop};
    e.monedaOfrecida = f.monedaPago.isEmpty() || e.monedas.contains(f.monedaPago);
    // A chosen currency outside the list falls back to the first one.
    e.moneda = e.monedas.contains(f.monedaPago) ? f.monedaPago : e.monedas.first();
    EntradaTasasPago tp;
    tp.total = c.total;
    tp.totalUsdRef = c.totalUsdRef;
    tp.t = c.tasas;
    tp.metodo = e.metodo;
    tp.moneda = e.moneda;
    tp.billeteUno = f.billeteUno;
    tp.referenciaCompleta = c.referenciaCompleta;
    // Rates for this method and currency; billeteUno is passed on to them.
    e.tasas = tasasPago(tp);
    e.totalMoneda = totalEnMoneda(c.total, e.moneda, e.tasas);
    if (e.metodo == kEfectivo) {
        e.recibidoVacio = f.recibido.trimmed().isEmpty();
        const MontoTecleado m = monto(f.recibido, e.moneda);
        e.recibido = m.valor;
        e.errorMonto = m.error;
        // Any change currency other than USD is taken as COP.
        e.monedaVuelto = f.monedaVuelto == kUsd ? kUsd : kCop;
        e.pago = calcularPago({c.total, e.moneda, e.recibido, e.monedaVuelto, e.tasas});
        e.listo = e.pago.cubre && e.errorMonto.isEmpty();
    } else {
        e.referencia = f.referencia.trimmed();
        e.referenciaRequerida = requiereReferencia(e.metodo, kVenezuela);
        e.faltaReferencia = e.referenciaRequerida && !referenciaValida(e.referencia);
        // A non-cash payment takes the whole total in its currency, so it is ready as soon as that
        // total is known.
        e.listo = std::isfinite(e.totalMoneda);
    }
    return e;
}

// Order matters: a missing reference outranks an amount error, which outranks readiness. The
// missing-rate text applies only to a single payment.
QString etiquetaConfirmar(const Evaluacion &e)
{
    if (e.faltaReferencia)
        return QStringLiteral("Escribe la referencia");
    if (!e.errorMonto.isEmpty())
        return QStringLiteral("Revisa el monto");
    if (e.listo)
        return QStringLiteral("Cobrar (Enter)");
    if (!e.combinado && !std::isfinite(e.totalMoneda))
        return QStringLiteral("Configura las tasas");
    if (e.combinado)
        return QStringLiteral("Falta por cubrir");
    return QStringLiteral("Falta efectivo");
}

QJsonObject vistaSimple(const ContextoCobroMulti &c, const Evaluacion &e)
{
    QJsonArray monedas;
    for (const QString &m : e.monedas)
        monedas.append(QJsonObject{{QStringLiteral("clave"), m}, {QStringLiteral("etiqueta"), etiquetaMoneda(m)}});
    const bool hayTotal = std::isfinite(e.totalMoneda);
    // Dollar-bill buttons appear only for cash in USD with a one-dollar-bill rate set. Without a
    // total, the text says a rate is missing.
    QJsonObject v{
        {QStringLiteral("monedas"), monedas},
        {QStringLiteral("moneda"), e.moneda},
        {QStringLiteral("billetes"), e.metodo == kEfectivo && e.moneda == kUsd && c.tasas.copPorUsdUno > 0},
        {QStringLiteral("totalTitulo"), QStringLiteral("Total en %1").arg(etiquetaMoneda(e.moneda))},
        {QStringLiteral("totalTexto"), hayTotal ? formatoDinero(e.totalMoneda, e.moneda) : QStringLiteral("falta tasa")},
        {QStringLiteral("faltaTasa"), !hayTotal},
    };
    if (e.metodo == kEfectivo) {
        QJsonArray rapidos;
        // Quick amounts appear only for a known, positive total. The first is labelled Exacto, and
        // a quick amount is marked chosen when the typed amount equals it exactly.
        if (hayTotal && e.totalMoneda > 0) {
            const QList<double> montos = montosRapidos(e.totalMoneda, e.moneda);
            for (qsizetype i = 0; i < montos.size(); ++i)
                rapidos.append(QJsonObject{
                        {QStringLiteral("etiqueta"), i == 0 ? QStringLiteral("Exacto") : formatoDinero(montos[i], e.moneda)},
                        {QStringLiteral("valor"), numeroATexto(montos[i])},
                        {QStringLiteral("elegido"), !e.recibidoVacio && e.recibido == montos[i]}});
        }
        QString etiquetaVuelto = QStringLiteral("Vuelto");
        QString textoVuelto = QStringLiteral("—");
        bool falta = false;
        // Nothing typed shows a dash. A short amount shows Falta with the total minus the received
        // amount, rounded in the paying currency: 20.00 owed and 15.50 typed shows 4.50.
        if (!e.recibidoVacio) {
            if (e.pago.cubre) {
                textoVuelto = formatoDinero(e.pago.vueltoEnEntrega, e.monedaVuelto);
            } else {
                etiquetaVuelto = QStringLiteral("Falta");
                falta = true;
                textoVuelto = formatoDinero(redondearMoneda(e.totalMoneda - e.recibido, e.moneda), e.moneda);
            }
        }
        // vueltoEn shows when the amount covers the total and there is change on either side, or
        // when change goes out in dollars.
        v.insert(u"efectivo",
                 QJsonObject{
                         {QStringLiteral("etiqueta"), QStringLiteral("Recibido (%1)").arg(etiquetaMoneda(e.moneda))},
                         {QStringLiteral("rapidos"), rapidos},
                         {QStringLiteral("vacio"), e.recibidoVacio},
                         {QStringLiteral("error"), textoONulo(e.errorMonto)},
                         {QStringLiteral("vuelto"), QJsonObject{{QStringLiteral("etiqueta"), etiquetaVuelto},
                                                                {QStringLiteral("texto"), textoVuelto},
                                                                {QStringLiteral("falta"), falta}}},
                         {QStringLiteral("vueltoEn"),
                          e.pago.cubre && (e.pago.vueltoEnEntrega > 0 || e.pago.vueltoEnPago > 0 || e.monedaVuelto != kCop)},
                         {QStringLiteral("monedaVuelto"), e.monedaVuelto},
                 });
        // The other method's block is null, so the dialog always gets both keys.
        v.insert(u"otro", QJsonValue::Null);
    } else {
        // Without a rate, the sentence falls back to the peso total.
        const QString cuanto = hayTotal ? formatoDinero(e.totalMoneda, e.moneda) : fmt(c.total);
        QJsonObject referencia{
                {QStringLiteral("requerida"), e.referenciaRequerida},
                {QStringLiteral("invalida"), e.faltaReferencia},
        };
        // A required reference gets a label with the method's short name; an optional one gets
        // only a placeholder.
        if (e.referenciaRequerida) {
            referencia.insert(u"etiqueta", QStringLiteral("Referencia de %1 (obligatoria · mira el comprobante)").arg(etiquetaCorta(e.metodo)));
            referencia.insert(u"placeholder", QStringLiteral("Últimos 4 dígitos o más"));
        } else {
            referencia.insert(u"etiqueta", QJsonValue::Null);
            referencia.insert(u"placeholder", QStringLiteral("Referencia de %1 (opcional)").arg(etiquetaMetodo(e.metodo)));
        }
        v.insert(u"otro", QJsonObject{{QStringLiteral("texto"),
                                       QStringLiteral("El cliente paga %1 con %2.").arg(cuanto, etiquetaLarga(e.metodo))},
                                      {QStringLiteral("referencia"), referencia}});
        v.insert(u"efectivo", QJsonValue::Null);
    }
    return v;
}

QJsonObject vistaCombinado(const ContextoCobroMulti &c, const Evaluacion &e)
{
    const ResultadoCombinado &r = e.comb;
    // Without its rate a currency's total is unknown, not zero.
    const QString usd = r.usdRate > 0 ? formatoDinero(r.totalUsd, kUsd) : QStringLiteral("—");
    const QString bs = r.bsACop > 0 ? formatoDinero(r.totalBs, kVes) : QStringLiteral("—");
    QJsonArray filas;
    for (const FilaEvaluada &fila : e.filas) {
        QJsonValue falta = QJsonValue::Null;
        // A row's shortfall shows only while the total is not covered, the shortfall is positive
        // in that currency, and faltanteEnMoneda gives a value to fill in.
        if (!r.cubre) {
            const double cuanto = fila.moneda == kCop ? r.faltaCop : fila.moneda == kUsd ? r.faltaUsd : r.faltaBs;
            const QString valor = faltanteEnMoneda(fila.moneda, e.entrada);
            if (cuanto > 0 && !valor.isEmpty())
                falta = QJsonObject{
                        {QStringLiteral("texto"),
                         QStringLiteral("Falta %1 · completar").arg(formatoDinero(cuanto, fila.moneda))},
                        {QStringLiteral("valor"), valor}};
        }
        const QString etiqueta = fila.moneda == kCop   ? QStringLiteral("Pesos (COP)")
                                 : fila.moneda == kUsd ? QStringLiteral("Dólares (US$)")
                                                       : QStringLiteral("Bolívares (Bs)");
        // Every non-cash method gets a reference field, flagged invalid only when the row requires
        // a reference.
        filas.append(QJsonObject{
                {QStringLiteral("moneda"), fila.moneda},
                {QStringLiteral("etiqueta"), etiqueta},
                {QStringLiteral("metodos"), clavesJson(fila.metodos)},
                {QStringLiteral("metodo"), fila.metodo},
                {QStringLiteral("billetes"), fila.moneda == kUsd && fila.metodo == kEfectivo && c.tasas.copPorUsdUno > 0},
                {QStringLiteral("referencia"), fila.metodo != kEfectivo},
                {QStringLiteral("referenciaInvalida"), fila.faltaReferencia},
                {QStringLiteral("falta"), falta},
                {QStringLiteral("error"), textoONulo(fila.error)},
        });
    }
    QString etiquetaVuelto = QStringLiteral("Vuelto (en pesos)");
    QString textoVuelto = QStringLiteral("—");
    bool faltaVuelto = false;
    // The change line stays a dash until something is covered; then it shows the change in pesos
    // or the peso shortfall.
    if (r.cubiertoCop > 0) {
        if (r.cubre) {
            textoVuelto = formatoDinero(r.vueltoCop, kCop);
        } else {
            etiquetaVuelto = QStringLiteral("Falta");
            textoVuelto = formatoDinero(r.faltaCop, kCop);
            faltaVuelto = true;
        }
    }
    // The ticket line joins the peso total with the dollar and bolívar totals, with dashes where a
    // rate is missing.
    return {
            {QStringLiteral("esteTicket"), QStringList{formatoDinero(c.total, kCop), usd, bs}.join(QStringLiteral(" · "))},
            {QStringLiteral("filas"), filas},
            {QStringLiteral("cubierto"), formatoDinero(r.cubiertoCop, kCop)},
            {QStringLiteral("vuelto"), QJsonObject{{QStringLiteral("etiqueta"), etiquetaVuelto},
                                                   {QStringLiteral("texto"), textoVuelto},
                                                   {QStringLiteral("falta"), faltaVuelto}}},
    };
}

} // namespace

// metodo and monedaVuelto are overwritten only by string values, so absent or mistyped keys keep
// what FormularioMulti starts with. A missing combinado object reads each row from an empty
// object.
FormularioMulti formularioMultiDesdeJson(const QJsonObject &o)
{
    FormularioMulti f;
    if (o.value(u"metodo").isString())
        f.metodo = o.value(u"metodo").toString();
    f.referencia = textoDe(o, "referencia");
    f.monedaPago = textoDe(o, "monedaPago");
    if (o.value(u"monedaVuelto").isString())
        f.monedaVuelto = o.value(u"monedaVuelto").toString();
    f.recibido = textoDe(o, "recibido");
    f.billeteUno = o.value(u"billeteUno").toBool();
    f.domicilio = o.value(u"domicilio").toBool();
    const QJsonObject combinado = o.value(u"combinado").toObject();
    for (const auto &[moneda, fila] : {std::pair{kCop, &f.cop}, std::pair{kUsd, &f.usd}, std::pair{kVes, &f.ves}}) {
        const QJsonObject r = combinado.value(moneda).toObject();
        fila->monto = textoDe(r, "monto");
        if (r.value(u"metodo").isString())
            fila->metodo = r.value(u"metodo").toString();
        fila->referencia = textoDe(r, "referencia");
    }
    return f;
}

QJsonObject evaluarCobroMulti(const FormularioMulti &f, const ContextoCobroMulti &c)
{
    const Evaluacion e = evaluar(f, c);

    QJsonArray metodos;
    // Buttons are numbered from 1 in display order, so Combinado gets the last number.
    for (qsizetype i = 0; i < e.metodos.size(); ++i)
        metodos.append(QJsonObject{{QStringLiteral("clave"), e.metodos[i].clave},
                                   {QStringLiteral("etiqueta"), e.metodos[i].etiqueta},
                                   {QStringLiteral("numero"), int(i + 1)},
                                   {QStringLiteral("tema"), temaJson(e.metodos[i].clave)}});

    QJsonObject cabecera;
    // A single payment in another currency is headed by that currency's total. Its detail shows
    // the peso price, plus the reference text when there is one.
    if (!e.combinado && e.moneda != kCop) {
        cabecera = {{QStringLiteral("titulo"), QStringLiteral("Total a cobrar · en %1").arg(etiquetaMoneda(e.moneda))},
                    {QStringLiteral("monto"), std::isfinite(e.totalMoneda) ? formatoDinero(e.totalMoneda, e.moneda)
                                                                            : QStringLiteral("Falta la tasa del día")},
                    {QStringLiteral("faltaTasa"), !std::isfinite(e.totalMoneda)},
                    {QStringLiteral("detalle"), QStringLiteral("Precio: ") + fmt(c.total)
                                                        + (c.refTexto ? QStringLiteral(" · ") + *c.refTexto : QString())}};
    } else {
        cabecera = {{QStringLiteral("titulo"), QStringLiteral("Total a cobrar")},
                    {QStringLiteral("monto"), fmt(c.total)},
                    {QStringLiteral("faltaTasa"), false},
                    {QStringLiteral("detalle"), opcionalONulo(c.refTexto)}};
    }

    QString banner;
    if (e.combinado) {
        banner = QStringLiteral("Cobrar %1 COMBINADO").arg(fmt(c.total));
    } else {
        // The banner shows the foreign amount only when it is known, and the peso total otherwise.
        const QString cuanto = e.moneda != kCop && std::isfinite(e.totalMoneda) ? formatoDinero(e.totalMoneda, e.moneda)
                                                                                : fmt(c.total);
        banner = QStringLiteral("Cobrar %1 por %2").arg(cuanto, etiquetaCorta(e.metodo).toUpper());
    }

    // simple and combinado are both present, with one of them null. The confirm button needs
    // readiness and no missing reference.
    return {
            {QStringLiteral("metodo"), e.metodo},
            {QStringLiteral("metodos"), metodos},
            {QStringLiteral("cabecera"), cabecera},
            {QStringLiteral("conDomicilio"), c.conDomicilio},
            {QStringLiteral("billeteUno"), f.billeteUno},
            {QStringLiteral("simple"), e.combinado ? QJsonValue(QJsonValue::Null) : QJsonValue(vistaSimple(c, e))},
            {QStringLiteral("combinado"), e.combinado ? QJsonValue(vistaCombinado(c, e)) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("banner"), QJsonObject{{QStringLiteral("texto"), banner},
                                                   {QStringLiteral("tema"), temaJson(e.metodo)}}},
            {QStringLiteral("confirmar"), QJsonObject{{QStringLiteral("habilitado"), e.listo && !e.faltaReferencia},
                                                      {QStringLiteral("etiqueta"), etiquetaConfirmar(e)}}},
    };
}

Resultado<CobroMulti> cobroMulti(const FormularioMulti &f, const ContextoCobroMulti &c)
{
    // This is the same evaluation the dialog renders, so a refusal here matches the button's
    // label.
    const Evaluacion e = evaluar(f, c);
    // A method hidden after the dialog showed it is refused, never swapped for another.
    if (!e.metodoOfrecido || !e.monedaOfrecida || !e.filasOfrecidas)
        return Fallo{QStringLiteral("Ese método de pago ya no se ofrece en este negocio; elige otro.")};
    // The checks run in the label's order: offer, then reference, then amount, then the cause of
    // the shortfall.
    if (e.faltaReferencia)
        return Fallo{QStringLiteral("Escribe la referencia del pago: los últimos 4 dígitos o más.")};
    if (!e.errorMonto.isEmpty())
        return Fallo{e.errorMonto};
    if (!e.listo) {
        if (!e.combinado && !std::isfinite(e.totalMoneda))
            return Fallo{QStringLiteral("Falta la tasa del día: configura las tasas antes de cobrar.")};
        if (e.combinado)
            return Fallo{QStringLiteral("El pago combinado no cubre el total.")};
        return Fallo{QStringLiteral("El efectivo recibido no cubre el total.")};
    }

    CobroMulti r;
    if (e.combinado) {
        QList<PartePago> partes;
        // An empty voucher is recorded as no reference.
        for (const ParteCombinada &p : e.comb.partes)
            partes.append({p.metodo, p.moneda, p.monto,
                           p.voucher.isEmpty() ? std::nullopt : std::optional<QString>(p.voucher)});
        r.detalle.pagos = partes;
        if (e.comb.vueltoCop > 0)
            r.vuelto = VueltoPago{kCop, e.comb.vueltoCop};
        // repartirPagos splits the parts over the sale total. The first resulting method names the
        // sale, or cash when there is none.
        r.pagos = repartirPagos(e.comb.partes, c.total);
        r.metodo = r.pagos.isEmpty() ? kEfectivo : r.pagos.first().metodo;
    } else if (e.metodo == kEfectivo) {
        r.metodo = kEfectivo;
        r.detalle.pago = PartePago{kEfectivo, e.moneda, e.recibido, std::nullopt};
        if (e.pago.vueltoEnEntrega > 0)
            r.vuelto = VueltoPago{e.monedaVuelto, e.pago.vueltoEnEntrega};
        // detalle keeps what was received in its currency, while pagos records the sale total in
        // pesos.
        r.pagos = {{kEfectivo, c.total, std::nullopt}};
    } else {
        r.metodo = e.metodo;
        const std::optional<QString> ref = e.referencia.isEmpty() ? std::nullopt : std::optional<QString>(e.referencia);
        // A non-cash payment records the total converted to its currency, with the trimmed
        // reference or none.
        r.detalle.pago = PartePago{e.metodo, e.moneda, e.totalMoneda, ref};
        r.pagos = {{e.metodo, c.total, ref}};
    }
    // detalle carries the same change as the result.
    r.detalle.vuelto = r.vuelto;
    // Delivery is marked only when the business allows it and the form asked for it.
    if (c.conDomicilio && f.domicilio)
        r.detalle.delivery = DeliveryPago{true, std::numeric_limits<double>::quiet_NaN()};
    // Change handed out in any currency comes out of the drawer.
    r.abreCajon = abreCajon(r.pagos, r.vuelto ? r.vuelto->monto : 0);
    return r;
}

} // namespace murendal::pos
