/*
 * Converts the business configuration, a sale's payment detail, conversion rates, payment results,
 * sale payment rows and the currency close between their records and Qt JSON objects. Each record
 * is read and written by its own free function, and none keeps state. Readers accept any object
 * and leave fields unset or at their default when a key is missing or has the wrong type. Writers
 * turn amounts that are not finite into JSON null, so a NaN total is sent as null and not as a
 * number.
 */
#include "rules_json.h"

#include "lectura_json.h"
#include "numeros.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace murendal {

ConfigNegocio configDesdeJson(const QJsonObject &o) noexcept
{
    ConfigNegocio c;
    // Only a key that is present overwrites the field, so a missing nombre or moneda keeps
    // ConfigNegocio's own default.
    if (o.contains(u"nombre"))
        c.nombre = textoDe(o.value(u"nombre"));
    if (o.contains(u"moneda"))
        c.moneda = textoDe(o.value(u"moneda"));
    c.tasa_bcv = numeroSiHay(o.value(u"tasa_bcv"));
    c.cop_por_usd = numeroSiHay(o.value(u"cop_por_usd"));
    c.direccion = textoDe(o.value(u"direccion"));
    c.telefono = textoDe(o.value(u"telefono"));
    c.rut = textoDe(o.value(u"rut"));
    c.logo_url = textoDe(o.value(u"logo_url"));
    c.tasa_cambio = numeroSiHay(o.value(u"tasa_cambio"));
    c.cop_por_usd_uno = numeroSiHay(o.value(u"cop_por_usd_uno"));
    c.rubro = textoDe(o.value(u"rubro"));
    c.mensaje_boleta = textoDe(o.value(u"mensaje_boleta"));
    c.pais = textoDe(o.value(u"pais"));
    c.iva_pct = numeroSiHay(o.value(u"iva_pct"));
    c.tasa_bcv_ref = numeroSiHay(o.value(u"tasa_bcv_ref"));
    // toArray on a missing or non-array value gives an empty array; entries that are not strings
    // are dropped silently.
    for (const QJsonValue &m : o.value(u"pagos_ocultos").toArray()) {
        if (m.isString())
            c.pagos_ocultos.append(m.toString());
    }
    return c;
}

QJsonObject configAJson(const ConfigNegocio &c) noexcept
{
    return QJsonObject{
            {QStringLiteral("nombre"), c.nombre},
            {QStringLiteral("moneda"), c.moneda},
            {QStringLiteral("tasa_bcv"), numeroONulo(c.tasa_bcv)},
            {QStringLiteral("cop_por_usd"), numeroONulo(c.cop_por_usd)},
            {QStringLiteral("direccion"), textoONulo(c.direccion)},
            {QStringLiteral("telefono"), textoONulo(c.telefono)},
            {QStringLiteral("rut"), textoONulo(c.rut)},
            {QStringLiteral("logo_url"), textoONulo(c.logo_url)},
            {QStringLiteral("tasa_cambio"), numeroONulo(c.tasa_cambio)},
            {QStringLiteral("cop_por_usd_uno"), numeroONulo(c.cop_por_usd_uno)},
            {QStringLiteral("rubro"), textoONulo(c.rubro)},
            {QStringLiteral("mensaje_boleta"), textoONulo(c.mensaje_boleta)},
            {QStringLiteral("pais"), textoONulo(c.pais)},
            {QStringLiteral("iva_pct"), numeroONulo(c.iva_pct)},
            {QStringLiteral("tasa_bcv_ref"), numeroONulo(c.tasa_bcv_ref)},
            {QStringLiteral("pagos_ocultos"), QJsonArray::fromStringList(c.pagos_ocultos)},
    };
}

// An amount the checkout could not compute is stored as null (NaN has no JSON form); it stays
// "no amount" when read back, not 0, so no "Pagó Bs 0,00" is written for it.
static double montoDesdeJson(const QJsonValue &v)
{
    // Only an explicit null becomes NaN; a missing key is undefined, not null, so it goes to
    // leerNumero instead.
    return v.isNull() ? std::numeric_limits<double>::quiet_NaN() : leerNumero(v);
}

static PartePago parteDesdeJson(const QJsonObject &o)
{
    // referencia starts unset and is filled only from a JSON string; a numeric reference is
    // ignored.
    PartePago p{textoDe(o.value(u"metodo")), textoDe(o.value(u"moneda")), montoDesdeJson(o.value(u"monto")), std::nullopt};
    if (o.value(u"referencia").isString())
        p.referencia = o.value(u"referencia").toString();
    return p;
}

PagoDetalle pagoDetalleDesdeJson(const QJsonValue &valor) noexcept
{
    PagoDetalle d;
    // A value that is not an object gives an empty object here, so every optional part of the
    // detail stays unset.
    const QJsonObject o = valor.toObject();
    if (o.value(u"pago").isObject())
        d.pago = parteDesdeJson(o.value(u"pago").toObject());
    // An empty "pagos" array still sets the list, empty, so writing it back gives "pagos":[] and
    // not a missing key.
    if (o.value(u"pagos").isArray()) {
        QList<PartePago> partes;
        for (const QJsonValue &e : o.value(u"pagos").toArray()) {
            if (e.isObject())
                partes.append(parteDesdeJson(e.toObject()));
        }
        d.pagos = partes;
    }
    if (o.value(u"vuelto").isObject()) {
        const QJsonObject v = o.value(u"vuelto").toObject();
        d.vuelto = VueltoPago{textoDe(v.value(u"moneda")), montoDesdeJson(v.value(u"monto"))};
    }
    if (o.value(u"delivery").isObject()) {
        const QJsonObject v = o.value(u"delivery").toObject();
        // delivery cop is read even when the key is absent; on writing, a cop that is not finite
        // is left out of the object.
        d.delivery = DeliveryPago{v.value(u"domicilio").toBool(), leerNumero(v.value(u"cop"))};
    }
    return d;
}

static QJsonObject parteAJson(const PartePago &p)
{
    QJsonObject o{{QStringLiteral("metodo"), p.metodo},
                  {QStringLiteral("moneda"), p.moneda},
                  {QStringLiteral("monto"), numeroONulo(p.monto)}};
    if (p.referencia)
        o.insert(u"referencia", *p.referencia);
    return o;
}

QJsonObject pagoDetalleAJson(const PagoDetalle &d) noexcept
{
    QJsonObject o;
    if (d.pago)
        o.insert(u"pago", parteAJson(*d.pago));
    if (d.pagos) {
        QJsonArray partes;
        for (const PartePago &p : *d.pagos)
            partes.append(parteAJson(p));
        o.insert(u"pagos", partes);
    }
    // Unlike pago, pagos and delivery, vuelto is always written, as null when unset. A record read
    // without vuelto therefore comes back with "vuelto":null added.
    o.insert(u"vuelto", d.vuelto ? QJsonValue(QJsonObject{{QStringLiteral("moneda"), d.vuelto->moneda},
                                                          {QStringLiteral("monto"), numeroONulo(d.vuelto->monto)}})
                                 : QJsonValue(QJsonValue::Null));
    if (d.delivery) {
        QJsonObject del{{QStringLiteral("domicilio"), d.delivery->domicilio}};
        if (std::isfinite(d.delivery->cop))
            del.insert(u"cop", d.delivery->cop);
        o.insert(u"delivery", del);
    }
    return o;
}

// NaN and both infinities become null; every finite value, 0 included, stays a number.
static QJsonValue monto(double x)
{
    return std::isfinite(x) ? QJsonValue(x) : QJsonValue(QJsonValue::Null);
}

QJsonObject tasasAJson(const TasasConversion &t) noexcept
{
    return {{QStringLiteral("copPorUsd"), monto(t.copPorUsd)},   {QStringLiteral("copPorUsdUno"), monto(t.copPorUsdUno)},
            {QStringLiteral("bcv"), monto(t.bcv)},               {QStringLiteral("crossRate"), monto(t.crossRate)},
            {QStringLiteral("copPorBs"), monto(t.copPorBs)},     {QStringLiteral("copPorVes"), monto(t.copPorVes)}};
}

TasasConversion tasasDesdeJson(const QJsonObject &o) noexcept
{
    TasasConversion t;
    // Each rate is read back through numeroO0, which also receives the nulls that tasasAJson
    // writes for rates that are not finite.
    t.copPorUsd = numeroO0(o.value(u"copPorUsd"));
    t.copPorUsdUno = numeroO0(o.value(u"copPorUsdUno"));
    t.bcv = numeroO0(o.value(u"bcv"));
    t.crossRate = numeroO0(o.value(u"crossRate"));
    t.copPorBs = numeroO0(o.value(u"copPorBs"));
    t.copPorVes = numeroO0(o.value(u"copPorVes"));
    return t;
}

QJsonObject resultadoPagoAJson(const ResultadoPago &r) noexcept
{
    return {{QStringLiteral("totalMoneda"), monto(r.totalMoneda)},
            {QStringLiteral("cubre"), r.cubre},
            {QStringLiteral("vueltoEnPago"), monto(r.vueltoEnPago)},
            {QStringLiteral("vueltoEnEntrega"), monto(r.vueltoEnEntrega)},
            {QStringLiteral("faltaTasa"), r.faltaTasa}};
}

QJsonArray pagosVentaAJson(const QList<PagoVenta> &filas) noexcept
{
    QJsonArray salida;
    for (const PagoVenta &f : filas) {
        // The voucher key appears only for rows that carry one, so screens must treat it as
        // optional.
        QJsonObject o{{QStringLiteral("metodo"), f.metodo}, {QStringLiteral("monto"), monto(f.monto)}};
        if (f.voucher)
            o.insert(u"voucher", *f.voucher);
        salida.append(o);
    }
    return salida;
}

QJsonObject cierreMonedasAJson(const CierreMonedas &c) noexcept
{
    QJsonArray efectivo, electronico;
    for (const CierreEfectivo &f : c.efectivo) {
        // Close amounts are written as they are, without the null conversion that monto applies to
        // other amounts.
        efectivo.append(QJsonObject{{QStringLiteral("moneda"), f.moneda},
                                    {QStringLiteral("esperado"), f.esperado},
                                    {QStringLiteral("contado"), f.contado},
                                    {QStringLiteral("dif"), f.dif}});
    }
    for (const CierreElectronico &f : c.electronico) {
        electronico.append(QJsonObject{{QStringLiteral("moneda"), f.moneda},
                                       {QStringLiteral("metodo"), f.metodo},
                                       {QStringLiteral("esperado"), f.esperado},
                                       {QStringLiteral("declarado"), f.declarado},
                                       {QStringLiteral("dif"), f.dif}});
    }
    return {{QStringLiteral("fondo"), c.fondo},
            {QStringLiteral("efectivo"), efectivo},
            {QStringLiteral("electronico"), electronico}};
}

} // namespace murendal
