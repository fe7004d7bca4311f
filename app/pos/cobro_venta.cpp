/*
 * Turns a checkout form and a priced cart into what the cashier's dialog shows, the payment to
 * store, the queued sale, the printed ticket and the customer display's records. evaluarCobro and
 * pagoDeFormulario read the form's "modo" and refuse a mode that does not match whether the
 * business is multi-currency. They then hand the form to the one-currency path (entradaSimple,
 * validarPago, armarPagos) or to the multi-currency one (formularioMultiDesdeJson and cobroMulti
 * over a ContextoCobroMulti). contextoCobro copies the cart's total and reference into the context
 * both paths read, and ventaEnCola and ticketVenta take the same cart together with the resulting
 * PagoArmado. No state is kept between calls.
 */
#include "cobro_venta.h"
#include "carrito_venta.h"
#include "cobro_multi.h"

#include "data/tiempo.h"
#include "rules/formato.h"
#include "rules/largos.h"
#include "rules/lectura_json.h"
#include "rules/negocio.h"
#include "rules/numeros.h"
#include "rules/rules_json.h"
#include "rules/tecleado.h"

#include <QJsonDocument>

#include <cmath>

namespace murendal::pos {

namespace {

const QString kModoSimple = QStringLiteral("simple");
const QString kModoMulti = QStringLiteral("multi");

// Copies the fields the multi-currency checkout reads; the exchange rates are derived from the
// business configuration by tasasNeg, and the hidden methods come from pagos_ocultos.
ContextoCobroMulti contextoMulti(const ContextoCobro &c)
{
    ContextoCobroMulti m;
    m.total = c.total;
    m.totalUsdRef = c.totalUsdRef;
    m.referenciaCompleta = c.referenciaCompleta;
    m.tasas = tasasNeg(c.config);
    m.ocultos = c.config.pagos_ocultos;
    m.conDomicilio = c.conDomicilio;
    m.refTexto = c.refTexto;
    return m;
}

// Each business charges through its own checkout: a form of the other one is refused rather
// than charged in a currency the business does not keep its till in.
std::optional<QString> modoAjeno(const QString &modo, const ContextoCobro &c)
{
    // An empty or unknown modo passes both checks and returns nullopt, so the caller's own "not
    // recognised" refusal handles it.
    if (modo == kModoSimple && esMultiMoneda(c.config))
        return QStringLiteral("Este negocio cobra en varias monedas; cierra y vuelve a cobrar.");
    if (modo == kModoMulti && !esMultiMoneda(c.config))
        return QStringLiteral("Este negocio cobra en una sola moneda; cierra y vuelve a cobrar.");
    return std::nullopt;
}

// Only a key listed by metodosPagoChile is kept; an unknown, empty or missing "metodo" becomes
// "efectivo", so both evaluation and payment work on a known method.
QString metodoSimple(const QJsonObject &f)
{
    const QString m = textoDe(f, "metodo");
    for (const EtiquetaClave &e : metodosPagoChile())
        if (e.clave == m)
            return m;
    return QStringLiteral("efectivo");
}

// The amount charged comes from the context's total, never from the form; the form supplies only
// the typed cash, the mixed cash part and the voucher, and the currency is the business's.
EntradaPagoSimple entradaSimple(const QJsonObject &f, const ContextoCobro &c)
{
    return {metodoSimple(f), c.total, textoDe(f, "recibido"), textoDe(f, "efectivoMixto"), textoDe(f, "voucher"),
            c.config.moneda};
}

// A blank or whitespace-only business name shows as "Mi negocio" on both customer screens.
QString negocioPantalla(const ConfigNegocio &config)
{
    return config.nombre.trimmed().isEmpty() ? QStringLiteral("Mi negocio") : config.nombre;
}

// The flavours of a line as the sale and the ticket write them, blank names left out.
QString textoSabores(const LineaPreciada &l)
{
    QStringList s;
    for (const QString &v : l.sabores)
        if (!v.isEmpty())
            s << v;
    return s.join(QStringLiteral(", "));
}

} // namespace

// A wrong or unknown mode is refused as a Fallo, but the one-currency view never fails: its
// validation sentence travels inside the object as "error", with "listo" false.
Resultado<QJsonObject> evaluarCobro(const QJsonObject &formulario, const ContextoCobro &c)
{
    const QString modo = textoDe(formulario, "modo");
    if (const auto ajeno = modoAjeno(modo, c))
        return Fallo{*ajeno};
    if (modo == kModoSimple)
        return evaluarCobroSimple(formulario, c);
    if (modo == kModoMulti)
        return evaluarCobroMulti(formularioMultiDesdeJson(formulario), contextoMulti(c));
    return Fallo{QStringLiteral("Ese cobro no se reconoce; cierra y vuelve a cobrar.")};
}

// Runs the same mode checks in the same order as evaluarCobro, so the dialog and the charge refuse
// a foreign form with the same sentence.
Resultado<PagoArmado> pagoDeFormulario(const QJsonObject &formulario, const ContextoCobro &c)
{
    const QString modo = textoDe(formulario, "modo");
    if (const auto ajeno = modoAjeno(modo, c))
        return Fallo{*ajeno};
    if (modo == kModoSimple)
        return pagoSimple(formulario, c);
    if (modo == kModoMulti)
        return pagoMulti(formulario, c);
    return Fallo{QStringLiteral("Ese cobro no se reconoce; cierra y vuelve a cobrar.")};
}

// Asked on every keystroke, so it always returns a full view even for an invalid form; the fields
// added after the base four depend on the method.
QJsonObject evaluarCobroSimple(const QJsonObject &formulario, const ContextoCobro &c)
{
    const EntradaPagoSimple e = entradaSimple(formulario, c);
    QJsonArray metodos;
    for (const EtiquetaClave &m : metodosPagoChile())
        metodos.append(QJsonObject{{QStringLiteral("clave"), m.clave}, {QStringLiteral("etiqueta"), m.etiqueta}});

    QJsonObject v{
        {QStringLiteral("modo"), kModoSimple},
        {QStringLiteral("total"), c.total},
        {QStringLiteral("metodos"), metodos},
        {QStringLiteral("metodo"), e.metodo},
    };
    // The sentence here is the one pagoSimple refuses with, since both run validarPago on the same
    // entry; "listo" is true exactly when there is none.
    const std::optional<QString> error = validarPago(e);
    v.insert(QStringLiteral("error"), error ? QJsonValue(*error) : QJsonValue(QJsonValue::Null));
    v.insert(QStringLiteral("listo"), !error.has_value());

    if (e.metodo == u"efectivo") {
        // In the CLP tests an unreadable or fractional amount such as "13499.6" yields no
        // recibido, so neither cambio nor falta is shown.
        const std::optional<double> recibido = efectivoTecleado(e.pagoCon, e.moneda);
        QJsonArray sugeridos;
        for (double m : montosSugeridos(c.total))
            sugeridos.append(m);
        v.insert(QStringLiteral("sugeridos"), sugeridos);
        v.insert(QStringLiteral("recibido"), numeroONulo(recibido));
        // While something is typed: the change once it covers, else what is missing.
        const bool cubre = recibido && *recibido >= c.total;
        // With a total of 12990: nothing typed gives both null, 10000 gives falta 2990 and no
        // cambio, and 12990 gives cambio 0.
        v.insert(QStringLiteral("cambio"), numeroONulo(cubre ? std::optional<double>(*recibido - c.total) : std::nullopt));
        v.insert(QStringLiteral("falta"),
                 numeroONulo(recibido && !cubre ? std::optional<double>(c.total - *recibido) : std::nullopt));
    }
    if (e.metodo == u"mixto") {
        // For 5000 in cash against 12990 the card part is 7990 and enEfectivo 5000; std::max keeps
        // a negative total from producing a negative cash figure.
        const double tarjeta = parteTarjeta(c.total, e.montoEfMixto, e.moneda);
        v.insert(QStringLiteral("enEfectivo"), std::max(0.0, c.total) - tarjeta);
        v.insert(QStringLiteral("conTarjeta"), tarjeta);
    }
    // Which reference the dialog asks for: the card's voucher, the transfer's optional one, or none.
    const bool voucher =
            e.metodo == u"tarjeta" || (e.metodo == u"mixto" && parteTarjeta(c.total, e.montoEfMixto, e.moneda) > 0);
    // With a mixed payment whose cash covers the whole total the card part is 0, so no voucher is
    // asked and referencia is null.
    v.insert(QStringLiteral("referencia"), voucher                       ? QJsonValue(QStringLiteral("voucher"))
                                           : e.metodo == u"transferencia" ? QJsonValue(QStringLiteral("transferencia"))
                                                                          : QJsonValue(QJsonValue::Null));
    // Names the form field the dialog's amount box writes to; card and transfer have no amount to
    // type.
    v.insert(QStringLiteral("campoMonto"), e.metodo == u"efectivo" ? QJsonValue(QStringLiteral("recibido"))
                                           : e.metodo == u"mixto"  ? QJsonValue(QStringLiteral("efectivoMixto"))
                                                                   : QJsonValue(QJsonValue::Null));
    return v;
}

Resultado<PagoArmado> pagoSimple(const QJsonObject &formulario, const ContextoCobro &c)
{
    const EntradaPagoSimple e = entradaSimple(formulario, c);
    // Refusals come in order: the payment's own validation first, then an overlong voucher, so a
    // missing cash amount is reported before any reference length.
    if (const auto error = validarPago(e))
        return Fallo{*error};
    if (const auto largo = textoMuyLargo(e.voucher.trimmed(), Largo::Referencia, QStringLiteral("N° de voucher")))
        return Fallo{*largo};
    PagoArmado p;
    p.metodo = e.metodo;
    // The rows come from armarPagos; in the tests a mixed 5000 cash against 12990 yields an
    // efectivo 5000 row and a tarjeta 7990 row.
    p.filas = armarPagos(e);
    const QString voucher = e.voucher.trimmed();
    if (e.metodo == u"efectivo") {
        p.pagoCon = efectivoTecleado(e.pagoCon, e.moneda).value_or(0);
        // validarPago has already accepted the cash here. Example: 20000 received against 12990
        // gives cambio 7010, while an exact 12990 gives 0 and leaves vueltoTexto empty so the
        // display shows no change.
        p.cambio = sinCeroNegativo(*p.pagoCon - c.total);
        if (*p.cambio > 0)
            p.vueltoTexto = dineroTicket(*p.cambio, c.config.moneda);
    } else if (e.metodo == u"tarjeta" || (e.metodo == u"mixto" && !voucher.isEmpty())
               || e.metodo == u"transferencia") {
        // A voucher is kept for card and transfer, and for mixed only when one was typed; cash
        // never carries one.
        p.voucher = voucher;
    }
    // In the tests the drawer opens whenever a cash row is present and stays shut for card-only
    // and transfer payments.
    p.abreCajon = abreCajon(p.filas);
    return p;
}

Resultado<PagoArmado> pagoMulti(const QJsonObject &formulario, const ContextoCobro &c)
{
    const FormularioMulti f = formularioMultiDesdeJson(formulario);
    // Reference lengths are checked before cobroMulti, so an overlong reference is refused even
    // when the amounts cover; the first overlong entry in list order is the one reported.
    if (const auto largo = primerTextoMuyLargo({
            {f.referencia.trimmed(), Largo::Referencia, QStringLiteral("Referencia")},
            {f.cop.referencia.trimmed(), Largo::Referencia, QStringLiteral("Referencia en pesos")},
            {f.usd.referencia.trimmed(), Largo::Referencia, QStringLiteral("Referencia en dólares")},
            {f.ves.referencia.trimmed(), Largo::Referencia, QStringLiteral("Referencia en bolívares")},
        }))
        return Fallo{*largo};
    const auto r = cobroMulti(f, contextoMulti(c));
    if (!r)
        return Fallo{r.error()};
    PagoArmado p;
    p.metodo = r.valor().metodo;
    p.detalle = r.valor().detalle;
    p.filas = r.valor().pagos;
    // The change is formatted in the currency it is handed back in; this path never sets pagoCon
    // or cambio, so the ticket prints neither.
    if (r.valor().vuelto)
        p.vueltoTexto = formatoDinero(r.valor().vuelto->monto, r.valor().vuelto->moneda);
    p.abreCajon = r.valor().abreCajon;
    return p;
}

ContextoCobro contextoCobro(const CarritoPreciado &carrito, const ConfigNegocio &config)
{
    ContextoCobro c;
    c.total = carrito.total;
    c.totalUsdRef = carrito.referencia.totalUsdRef;
    c.referenciaCompleta = carrito.referencia.completa;
    c.config = config;
    c.refTexto = carrito.refTexto;
    c.conDomicilio = carrito.funciones.delivery;
    return c;
}

// A free line (no productoId) carries its name, a catalogue line carries its non-empty flavours as
// descripcion; a line never gets both. Prices are the cart's unit prices, not anything on screen.
datos::VentaEnCola ventaEnCola(const CarritoPreciado &carrito, const PagoArmado &pago,
                              const std::optional<QString> &cajaSesionId, const std::optional<QString> &clienteId)
{
    datos::VentaEnCola v;
    v.cajaSesionId = cajaSesionId;
    v.clienteId = clienteId;
    v.lineas.reserve(carrito.lineas.size());
    for (const LineaPreciada &l : carrito.lineas) {
        datos::LineaEnCola linea{l.productoId, l.cantidad, l.precioUnitario, std::nullopt, std::nullopt};
        if (!l.productoId)
            linea.nombre = l.nombre;
        else if (const QString s = textoSabores(l); !s.isEmpty())
            linea.descripcion = s;
        v.lineas.append(std::move(linea));
    }
    // The rows and the multi-currency detail are taken unchanged from the payment, so the queued
    // sale pays exactly what pagoDeFormulario built.
    v.pagos = pago.filas;
    v.detalle = pago.detalle;
    return v;
}

salida::TicketVenta ticketDelNegocio(const ConfigNegocio &config)
{
    salida::TicketVenta t;
    t.negocio = config.nombre;
    t.direccion = config.direccion;
    t.rut = config.rut;
    t.comprobante = nombreComprobante(config);
    t.moneda = config.moneda;
    t.mensaje = config.mensaje_boleta;
    t.logoUrl = config.logo_url;
    return t;
}

salida::TicketVenta ticketVenta(const CarritoPreciado &carrito, const PagoArmado &pago, const ConfigNegocio &config,
                                const DatosTicket &datos)
{
    salida::TicketVenta t = ticketDelNegocio(config);
    // The printed ticket converts the same instant again; horaLocal keeps the last one.
    const QDateTime utc = datos.ahora.timeSpec() == Qt::UTC ? datos.ahora : datos.ahora.toUTC();
    t.fecha = datos::isoUtc(utc.toMSecsSinceEpoch());
    const QTime hora = datos::horaLocal(utc.toMSecsSinceEpoch()).time();
    // The order number is the local HHMMSS: a sale at 09:05:07 is numbered "090507".
    t.numero = QString::asprintf("%02d%02d%02d", hora.hour(), hora.minute(), hora.second());
    for (const LineaPreciada &l : carrito.lineas) {
        QString nombre = l.nombre;
        // Flavours go in parentheses after the name, e.g. "Helado (Menta, Lúcuma)".
        if (const QString s = textoSabores(l); !s.isEmpty())
            nombre += QStringLiteral(" (") + s + QLatin1Char(')');
        t.lineas.append({nombre, l.cantidad, l.precioUnitario});
    }
    t.total = carrito.total;
    t.refUsd = carrito.refTexto.value_or(QString());
    if (pago.detalle)
        t.detallePago = textoDetallePago(&*pago.detalle).value_or(QString());
    // The delivery mark needs all three: a detail, a delivery part in it, and that part's
    // domicilio flag set.
    t.domicilio = pago.detalle && pago.detalle->delivery && pago.detalle->delivery->domicilio;
    t.cliente = datos.cliente;
    t.formaPago = etiquetaMetodo(pago.metodo);
    t.pagoCon = pago.pagoCon;
    t.cambio = pago.cambio;
    t.voucher = pago.voucher;
    t.abrirCajon = pago.abreCajon;
    return t;
}

QJsonObject pantallaDeCarrito(const CarritoPreciado &carrito, const ConfigNegocio &config)
{
    const QString moneda = config.moneda;
    QJsonObject o{{QStringLiteral("negocio"), negocioPantalla(config)},
                  {QStringLiteral("logoUrl"), textoONulo(config.logo_url)},
                  {QStringLiteral("vuelto"), QJsonValue(QJsonValue::Null)}};
    // An empty cart puts the display on standby with no lines, an empty total string and no
    // reference.
    if (carrito.lineas.isEmpty()) {
        o.insert(QStringLiteral("lineas"), QJsonArray());
        o.insert(QStringLiteral("total"), QString());
        o.insert(QStringLiteral("ref"), QJsonValue(QJsonValue::Null));
        o.insert(QStringLiteral("estado"), QStringLiteral("espera"));
        return o;
    }
    QJsonArray filas;
    for (const LineaPreciada &l : carrito.lineas)
        filas.append(QJsonObject{{QStringLiteral("nombre"), l.nombre},
                                 {QStringLiteral("cantidad"), QString::number(l.cantidad, 'g', 15)},
                                 {QStringLiteral("total"), dineroTicket(l.total, moneda)}});
    o.insert(QStringLiteral("lineas"), filas);
    o.insert(QStringLiteral("total"), dineroTicket(carrito.total, moneda));
    o.insert(QStringLiteral("ref"), carrito.refTexto ? QJsonValue(*carrito.refTexto) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("estado"), QStringLiteral("venta"));
    return o;
}

// The thank-you shows only the ticket's total and reference, with no lines; an empty change text
// becomes null, so the display shows no change.
QJsonObject pantallaGracias(const salida::TicketVenta &ticket, const QString &vueltoTexto, const ConfigNegocio &config)
{
    return QJsonObject{{QStringLiteral("negocio"), negocioPantalla(config)},
                       {QStringLiteral("logoUrl"), textoONulo(config.logo_url)},
                       {QStringLiteral("lineas"), QJsonArray()},
                       {QStringLiteral("total"), dineroTicket(ticket.total, config.moneda)},
                       {QStringLiteral("ref"), textoONulo(ticket.refUsd)},
                       {QStringLiteral("estado"), QStringLiteral("gracias")},
                       {QStringLiteral("vuelto"), textoONulo(vueltoTexto)}};
}

} // namespace murendal::pos
