// The outbox records' payloads: their one writer and their one reader.
#include "registros_en_cola.h"

#include "regla_cola.h"

#include "rules/lectura_json.h"
#include "rules/numeros.h"

#include <QJsonArray>

namespace murendal::datos {

std::optional<QString> textoSiEs(const QJsonValue &v)
{
    // Only a JSON string yields a value: null, a missing key, a number or an object all read as
    // none. So a field written as null reads back as nullopt, while an empty string stays an empty
    // string.
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

QString sqlCampoRegistro(const QString &alias, const QString &ruta)
{
    // The CASE keeps json_extract away from a payload that is not valid JSON, which SQLite would
    // reject with an error. Such a row yields SQL NULL, so any comparison on it fails and the row
    // drops out. `ruta` is spliced into the path as given, e.g. "p_venta_id" becomes
    // '$.p_venta_id'.
    return QStringLiteral("(CASE WHEN json_valid(%1.payload) THEN json_extract(%1.payload, '$.%2') END)").arg(alias, ruta);
}

// ------------------------------------------------------------------------------- compra

CompraEnCola CompraEnCola::desdePayload(const QJsonObject &p)
{
    CompraEnCola c;
    // Reading never fails: a missing id becomes empty text, and numbers go through numeroO0, which
    // the test shows reading a number stored as text ("2") as 2.
    c.id = p.value(u"p_id").toString();
    c.proveedorId = textoSiEs(p.value(u"p_proveedor_id"));
    // A missing or non-array p_items gives no lines. A non-object element reads as an empty
    // object, giving a line with empty ids and zero amounts.
    for (const QJsonValue &v : p.value(u"p_items").toArray()) {
        const QJsonObject o = v.toObject();
        c.lineas.append({o.value(u"producto_id").toString(), numeroO0(o.value(u"cantidad")),
                         numeroO0(o.value(u"costo_unit")), o.value(u"fecha_vencimiento").toString(),
                         textoSiEs(o.value(u"numero_lote"))});
    }
    c.nota = textoSiEs(p.value(u"p_nota"));
    c.numeroFactura = textoSiEs(p.value(u"p_numero_factura"));
    return c;
}

QJsonObject CompraEnCola::aPayload() const
{
    QJsonArray items;
    for (const LineaCompra &l : lineas)
        items.append(QJsonObject{{QStringLiteral("producto_id"), l.productoId},
                                 {QStringLiteral("cantidad"), l.cantidad},
                                 {QStringLiteral("costo_unit"), l.costoUnit},
                                 {QStringLiteral("fecha_vencimiento"), l.fechaVencimiento},
                                 {QStringLiteral("numero_lote"), opcionalONulo(l.numeroLote)}});
    // p_total_factura has no field in the struct and is never read, yet it is always written as
    // null, so the round-trip test's expected object holds that key. QJsonObject keeps keys
    // sorted, so the order written here does not change the bytes.
    return {{QStringLiteral("p_proveedor_id"), opcionalONulo(proveedorId)},
            {QStringLiteral("p_items"), items},
            {QStringLiteral("p_nota"), opcionalONulo(nota)},
            {QStringLiteral("p_numero_factura"), opcionalONulo(numeroFactura)},
            {QStringLiteral("p_total_factura"), nulo()},
            {QStringLiteral("p_id"), id}};
}

// ------------------------------------------------------------------------------- ajuste

AjusteEnCola AjusteEnCola::desdePayload(const QJsonObject &p)
{
    // Brace initialization follows AjusteEnCola's member order. id, productoId and motivo are all
    // QString, so reordering those members would still compile and silently swap values.
    return {p.value(u"p_id").toString(), p.value(u"p_producto_id").toString(), numeroO0(p.value(u"p_delta")),
            p.value(u"p_motivo").toString(), textoSiEs(p.value(u"p_nota"))};
}

QJsonObject AjusteEnCola::aPayload() const
{
    return {{QStringLiteral("p_producto_id"), productoId},
            {QStringLiteral("p_delta"), delta},
            {QStringLiteral("p_motivo"), motivo},
            {QStringLiteral("p_nota"), opcionalONulo(nota)},
            {QStringLiteral("p_id"), id}};
}

// --------------------------------------------------------------------------- movimiento

MovimientoEnCola MovimientoEnCola::desdePayload(const QJsonObject &p)
{
    // The keys lack the p_ prefix, unlike the other kinds. A missing created_at reads as empty
    // text, as the test's short movement shows.
    return {p.value(u"id").toString(),         p.value(u"caja_sesion_id").toString(),
            p.value(u"tipo").toString(),       numeroO0(p.value(u"monto")),
            textoSiEs(p.value(u"motivo")),     textoSiEs(p.value(u"usuario_id")),
            p.value(u"created_at").toString(), textoSiEs(p.value(u"negocio_id"))};
}

QJsonObject MovimientoEnCola::aPayload() const
{
    // motivo, usuarioId and negocioId are written as null when none, so every key is present after
    // a rewrite even if the row read lacked it.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("caja_sesion_id"), cajaSesionId},
            {QStringLiteral("tipo"), tipo},
            {QStringLiteral("monto"), monto},
            {QStringLiteral("motivo"), opcionalONulo(motivo)},
            {QStringLiteral("usuario_id"), opcionalONulo(usuarioId)},
            {QStringLiteral("created_at"), createdAt},
            {QStringLiteral("negocio_id"), opcionalONulo(negocioId)}};
}

// --------------------------------------------------------------------------- devolucion

// What this device keeps in a return's payload beside the backend call's arguments.
static constexpr char16_t kTotalDevolucion[] = u"_total";

DevolucionEnCola DevolucionEnCola::desdePayload(const QJsonObject &p)
{
    DevolucionEnCola d;
    d.id = p.value(u"p_id").toString();
    d.ventaId = p.value(u"p_venta_id").toString();
    for (const QJsonValue &v : p.value(u"p_items").toArray()) {
        const QJsonObject o = v.toObject();
        d.lineas.append({o.value(u"venta_item_id").toString(), numeroO0(o.value(u"cantidad"))});
    }
    d.motivo = textoSiEs(p.value(u"p_motivo"));
    d.metodo = p.value(u"p_metodo").toString();
    d.cajaSesionId = textoSiEs(p.value(u"p_caja_sesion_id"));
    // A payload without _total reads as a total of 0; the test checks this on a return stored
    // without it.
    d.total = numeroO0(p.value(kTotalDevolucion));
    return d;
}

QJsonObject DevolucionEnCola::aArgumentos() const
{
    QJsonArray items;
    for (const LineaDevolucion &l : lineas)
        items.append(QJsonObject{{QStringLiteral("venta_item_id"), l.ventaItemId}, {QStringLiteral("cantidad"), l.cantidad}});
    // aPayload starts from this object, so the stored payload and the backend arguments can never
    // disagree on a shared key.
    return {{QStringLiteral("p_venta_id"), ventaId},
            {QStringLiteral("p_items"), items},
            {QStringLiteral("p_motivo"), opcionalONulo(motivo)},
            {QStringLiteral("p_metodo"), metodo},
            {QStringLiteral("p_caja_sesion_id"), opcionalONulo(cajaSesionId)},
            {QStringLiteral("p_id"), id}};
}

QJsonObject DevolucionEnCola::aPayload() const
{
    QJsonObject p = aArgumentos();
    // The device-only total is added last, under a key the arguments never carry.
    p.insert(kTotalDevolucion, total);
    return p;
}

QString DevolucionEnCola::sqlDevueltoEnCola(const QString &ventaSql, const QString &lineaSql)
{
    // For each pendientes row of type devolucion, json_each walks its p_items; an unreadable
    // payload is walked as '{}' and yields nothing. It keeps the elements whose venta_item_id
    // equals %3 and sums their cantidad. total() gives 0.0, not NULL, when nothing matches. Bind
    // order is sqlEnCola's wait, then sqlDelNegocio's two values, provided ventaSql and lineaSql
    // bind nothing.
    return QStringLiteral("(SELECT total(CAST(json_extract(j.value, '$.cantidad') AS REAL)) FROM pendientes q, "
                          "json_each(CASE WHEN json_valid(q.payload) THEN q.payload ELSE '{}' END, '$.p_items') j "
                          "WHERE q.tipo = 'devolucion' AND %1 = %2 AND json_extract(j.value, '$.venta_item_id') = %3 "
                          "AND %4 AND %5)")
            .arg(sqlCampoRegistro(QStringLiteral("q"), QStringLiteral("p_venta_id")), ventaSql, lineaSql,
                 sqlEnCola(kCopiaLineasDevolucion), sqlDelNegocio(QStringLiteral("q")));
}

// ------------------------------------------------------------------------ cambio_metodo

CambioMetodoEnCola CambioMetodoEnCola::desdePayload(const QJsonObject &p)
{
    // A change names its sale by ventaId or by clienteVentaId, so both are optional here.
    return {p.value(u"p_id").toString(),        textoSiEs(p.value(u"p_venta_id")),
            textoSiEs(p.value(u"p_cliente_venta_id")), p.value(u"p_metodo").toString(),
            textoSiEs(p.value(u"p_referencia")), textoSiEs(p.value(u"p_de_metodo"))};
}

QJsonObject CambioMetodoEnCola::aPayload() const
{
    QJsonObject p{{QStringLiteral("p_venta_id"), opcionalONulo(ventaId)},
                  {QStringLiteral("p_metodo"), metodo},
                  {QStringLiteral("p_referencia"), opcionalONulo(referencia)},
                  {QStringLiteral("p_id"), id}};
    // Unlike p_venta_id and p_referencia, these two keys are left out when none rather than
    // written as null. The test's downloaded-sale change has neither key and must round-trip
    // unchanged.
    if (clienteVentaId)
        p.insert(u"p_cliente_venta_id", *clienteVentaId);
    if (deMetodo)
        p.insert(u"p_de_metodo", *deMetodo);
    return p;
}

QString CambioMetodoEnCola::sqlVentasConCambioPorSubir()
{
    // Filters only on subida = 0, whatever the row's error, with no business filter. A row naming
    // a downloaded sale has no p_cliente_venta_id and yields NULL.
    return QStringLiteral("SELECT json_extract(payload, '$.p_cliente_venta_id') FROM pendientes WHERE subida = 0 AND "
                          "tipo = 'cambio_metodo'");
}

} // namespace murendal::datos
