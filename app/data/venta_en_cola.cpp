// The queued sale's payload: its one writer and its one reader.
#include "venta_en_cola.h"

#include "filas_json.h"
#include "registros_en_cola.h"

#include "rules/numeros.h"
#include "rules/rules_json.h"

#include <QJsonDocument>

namespace murendal::datos {

// The payload's fields, as the backend's crear_venta names its arguments.
static constexpr char kCaja[] = "p_caja_sesion_id";
static constexpr char kCliente[] = "p_cliente_id";
static constexpr char kLineas[] = "p_items";
static constexpr char kPagos[] = "p_pagos";
static constexpr char kDetalle[] = "pago_detalle";

// producto_id is always present in the object, as null when the line has no product, while nombre
// and descripcion appear only when set.
QJsonObject LineaEnCola::aJson() const
{
    QJsonObject o{{QStringLiteral("cantidad"), cantidad},
                  {QStringLiteral("precio"), precio},
                  {QStringLiteral("producto_id"), productoId ? QJsonValue(*productoId) : QJsonValue(QJsonValue::Null)}};
    if (nombre)
        o.insert(u"nombre", *nombre);
    if (descripcion)
        o.insert(u"descripcion", *descripcion);
    return o;
}

// Missing arrays read as empty, so a payload without lines or payments gives a sale with none;
// pago_detalle is read only when it is an object, otherwise detalle stays unset.
VentaEnCola VentaEnCola::desdePayload(const QJsonObject &p)
{
    VentaEnCola v;
    v.cajaSesionId = textoSiEs(p.value(QLatin1String(kCaja)));
    v.clienteId = textoSiEs(p.value(QLatin1String(kCliente)));
    for (const QJsonValue &i : p.value(QLatin1String(kLineas)).toArray()) {
        const QJsonObject o = i.toObject();
        v.lineas.append({textoSiEs(o.value(u"producto_id")), numeroO0(o.value(u"cantidad")), numeroO0(o.value(u"precio")),
                         textoSiEs(o.value(u"nombre")), textoSiEs(o.value(u"descripcion"))});
    }
    for (const QJsonValue &f : p.value(QLatin1String(kPagos)).toArray()) {
        const QJsonObject o = f.toObject();
        v.pagos.append({o.value(u"metodo").toString(), numeroO0(o.value(u"monto")), textoSiEs(o.value(u"voucher"))});
    }
    if (const QJsonValue d = p.value(QLatin1String(kDetalle)); d.isObject())
        v.detalle = pagoDetalleDesdeJson(d);
    return v;
}

// Answers nullopt for text that is not valid JSON or whose top level is not an object; any object,
// even one lacking every field, becomes a sale.
std::optional<VentaEnCola> VentaEnCola::desdeTexto(const QByteArray &texto)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(texto, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return desdePayload(doc.object());
}

QByteArray VentaEnCola::aTexto() const
{
    QByteArray o;
    // Only a size hint: 160 bytes for the fixed fields plus 96 per line; longer text just grows
    // the buffer.
    o.reserve(160 + 96 * lineas.size());
    const auto texto = [&o](const QString &t) { EscritorFilas::texto(t, o); };
    const auto textoONulo = [&](const std::optional<QString> &t) {
        if (t)
            texto(*t);
        else
            o += "null";
    };
    // Keys in the order QJsonObject keeps them (sorted), so the text is the object's own.
    o += "{\"";
    // p_caja_sesion_id, p_cliente_id, p_items, p_pagos, pago_detalle is already the sorted order,
    // since '_' sorts before 'a'.
    o += kCaja;
    o += "\":";
    textoONulo(cajaSesionId);
    o += ",\"";
    o += kCliente;
    o += "\":";
    textoONulo(clienteId);
    o += ",\"";
    o += kLineas;
    o += "\":[";
    // Each line's keys follow the sorted order aJson's QJsonObject keeps (cantidad, descripcion,
    // nombre, precio, producto_id); absent optional fields are skipped, not written as null.
    for (qsizetype i = 0; i < lineas.size(); ++i) {
        const LineaEnCola &l = lineas[i];
        o += i == 0 ? "{\"cantidad\":" : ",{\"cantidad\":";
        EscritorFilas::numero(l.cantidad, o);
        if (l.descripcion) {
            o += ",\"descripcion\":";
            texto(*l.descripcion);
        }
        if (l.nombre) {
            o += ",\"nombre\":";
            texto(*l.nombre);
        }
        o += ",\"precio\":";
        EscritorFilas::numero(l.precio, o);
        o += ",\"producto_id\":";
        textoONulo(l.productoId);
        o += '}';
    }
    o += "],\"";
    o += kPagos;
    o += "\":";
    EscritorFilas::json(pagosVentaAJson(pagos), o);
    o += ",\"";
    o += kDetalle;
    o += "\":";
    // A missing detalle is written as an explicit null, unlike a line's optional fields.
    if (detalle)
        EscritorFilas::json(pagoDetalleAJson(*detalle), o);
    else
        o += "null";
    o += '}';
    return o;
}

// The object is parsed from aTexto's own output, so the object and the stored text match by
// construction.
QJsonObject VentaEnCola::aPayload() const
{
    return QJsonDocument::fromJson(aTexto()).object();
}

// SQL for a stored payload's first payment method, through sqlCampoRegistro with the path
// p_pagos[0].metodo; alias is passed through unchanged.
QString VentaEnCola::sqlMetodoPrimerPago(const QString &alias)
{
    return sqlCampoRegistro(alias, QLatin1String(kPagos) + QStringLiteral("[0].metodo"));
}

QString VentaEnCola::sqlCaja(const QString &alias)
{
    return sqlCampoRegistro(alias, QLatin1String(kCaja));
}

// The cash session comes from the caller, not from the payload; an empty or non-string client
// becomes null, p_fiado is always false, and pago_detalle passes only when it is an object.
QJsonObject VentaEnCola::argumentosCrearVenta(const QJsonObject &payload, const QString &id, const QString &creadaAt,
                                              const std::optional<QString> &caja)
{
    const QString cliente = textoSiEs(payload.value(QLatin1String(kCliente))).value_or(QString());
    const QJsonValue detalle = payload.value(QLatin1String(kDetalle));
    // The backend treats a repeated p_id as the same sale, so sending again is safe.
    return {{QStringLiteral("p_items"), payload.value(QLatin1String(kLineas))},
            {QStringLiteral("p_pagos"), payload.value(QLatin1String(kPagos))},
            {QStringLiteral("p_caja_sesion_id"), caja ? QJsonValue(*caja) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("p_cliente_id"), cliente.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(cliente)},
            {QStringLiteral("p_id"), id},
            {QStringLiteral("p_fiado"), false},
            {QStringLiteral("p_fecha"), creadaAt},
            {QStringLiteral("p_pago_detalle"), detalle.isObject() ? detalle : QJsonValue(QJsonValue::Null)}};
}

// Payments and detalle change together, in place; aTexto must be called again to get the updated
// stored text.
void VentaEnCola::cambiarMetodo(const QString &metodo, const QString &referencia)
{
    cambiarMetodoPago(pagos, detalle, metodo, referencia);
}

} // namespace murendal::datos
