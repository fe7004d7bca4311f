/*
 * Turns a sale screen's cart into prices. Product JSON becomes priced lines, and option products
 * share a group so their units add up toward wholesale. Each line's unit price is chosen as a
 * manual offer, the automatic wholesale price or the list price. Line amounts are rounded and
 * summed, and dollar and bolívar references are derived from the same prices. A line only reaches
 * wholesale by its group after `cantidadesGrupo` fills `cantidadMayoreo` from the map
 * `gruposOpciones` builds. Alongside sit the manual discount check, the wholesale toggle over
 * manual offers, and the key and reader for a saved cart.
 */
#include "carrito.h"
#include "tecleado.h"

#include "lectura_json.h"
#include "negocio.h"
#include "numeros.h"

#include <QJsonDocument>
#include <QLocale>

#include <cmath>

namespace murendal {

// The options may arrive as a JSON array or as a string holding one; any other shape, or a string
// that does not parse to an array, gives no options. An entry is skipped when it is not an object
// or its name is not a string.
QList<OpcionPrecio> leerOpcionesPrecio(const QJsonObject &producto) noexcept
{
    QJsonValue crudo = producto.value(u"opciones_precio");
    QJsonArray lista;
    if (crudo.isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(crudo.toString().toUtf8());
        if (!doc.isArray())
            return {};
        lista = doc.array();
    } else if (crudo.isArray()) {
        lista = crudo.toArray();
    } else {
        return {};
    }
    QList<OpcionPrecio> opciones;
    for (const QJsonValue &e : lista) {
        if (!e.isObject())
            continue;
        const QJsonObject o = e.toObject();
        if (!o.value(u"nombre").isString())
            continue;
        // A price must be a finite number above 0: "1e400" would make the cart total "—".
        const double precio = leerNumero(o.value(u"precio"));
        if (!(std::isfinite(precio) && precio > 0))
            continue;
        // `producto_id` is kept only when it is a JSON string; any other value leaves it absent.
        OpcionPrecio op{o.value(u"nombre").toString(), precio, numeroOpcional(o.value(u"ref")), std::nullopt};
        if (o.value(u"producto_id").isString())
            op.producto_id = o.value(u"producto_id").toString();
        opciones.append(op);
    }
    return opciones;
}

// Absent or non-string `id` and `nombre` become empty strings, an absent `libre` is false, and a
// non-string flavour becomes an empty entry. `cantidadMayoreo` stays empty here; only
// `cantidadesGrupo` sets it.
LineaValorizada valorizarLinea(const LineaCarrito &linea) noexcept
{
    const QJsonObject &p = linea.producto;
    LineaValorizada l;
    l.producto.id = p.value(u"id").toString();
    l.producto.precio_venta = numeroO0(p.value(u"precio_venta"));
    l.producto.libre = p.value(u"libre").toBool();
    l.producto.nombre = p.value(u"nombre").toString();
    if (p.value(u"baseId").isString())
        l.producto.baseId = p.value(u"baseId").toString();
    for (const QJsonValue &s : p.value(u"sabores").toArray())
        l.producto.sabores.append(s.toString());
    l.producto.precioMayoreo = numeroOpcional(p.value(u"precio_mayoreo"));
    l.producto.precio_ref_usd = numeroO0(p.value(u"precio_ref_usd"));
    l.producto.precio_ref_usd_mayoreo = numeroOpcional(p.value(u"precio_ref_usd_mayoreo"));
    l.cantidad = linea.cantidad;
    return l;
}

// Only a product with at least one option naming a non-empty product id forms a group. Product A
// naming B and C gives {A→A, B→A, C→A}. An id named by two products keeps the later one, because
// QHash::insert replaces.
GruposOpciones gruposOpciones(const QList<ProductoConOpciones> &productos) noexcept
{
    GruposOpciones grupos;
    for (const ProductoConOpciones &p : productos) {
        bool nombraProductos = false;
        for (const OpcionPrecio &o : p.opciones)
            nombraProductos = nombraProductos || (o.producto_id && !o.producto_id->isEmpty());
        if (!nombraProductos)
            continue;
        grupos.insert(p.id, p.id);
        for (const OpcionPrecio &o : p.opciones) {
            if (o.producto_id && !o.producto_id->isEmpty())
                grupos.insert(*o.producto_id, p.id);
        }
    }
    return grupos;
}

QList<LineaValorizada> cantidadesGrupo(QList<LineaValorizada> lineas, const GruposOpciones &grupos) noexcept
{
    if (grupos.isEmpty())
        return lineas;
    // Free lines belong to no group. A line with a `baseId` is looked up by it, so variants of one
    // base share that base's group.
    auto grupoDe = [&grupos](const LineaValorizada &l) -> std::optional<QString> {
        if (l.producto.libre)
            return std::nullopt;
        const QString clave = l.producto.baseId.value_or(l.producto.id);
        const auto it = grupos.constFind(clave);
        return it == grupos.cend() ? std::nullopt : std::optional<QString>(*it);
    };
    // Two passes are needed because every line must see the group's full total. For example, A at
    // 4 and B at 7 both get 11, which reaches the threshold of 10 that neither reaches alone.
    // Lines in no group keep an empty `cantidadMayoreo`.
    QHash<QString, double> suma;
    for (const LineaValorizada &l : lineas) {
        if (const auto g = grupoDe(l))
            suma[*g] += l.cantidad;
    }
    for (LineaValorizada &l : lineas) {
        if (const auto g = grupoDe(l))
            l.cantidadMayoreo = suma.value(*g);
    }
    return lineas;
}

bool aplicaMayoreo(const LineaValorizada &linea, MayoreoAuto automatico) noexcept
{
    // A wholesale price that is absent, 0 or negative never applies, and neither does any price
    // unless automatic wholesale is on. Without a group total, the line's own quantity is compared
    // with `kMayoreoDesde`.
    if (automatico != MayoreoAuto::Si || !linea.producto.precioMayoreo || !(*linea.producto.precioMayoreo > 0))
        return false;
    return linea.cantidadMayoreo.value_or(linea.cantidad) >= kMayoreoDesde;
}

double precioLinea(const LineaValorizada &linea, const Ofertas &ofertas, MayoreoAuto automatico) noexcept
{
    // A manual offer wins even when it is 0, then automatic wholesale, then the list price; offers
    // are looked up by the product id, not by `baseId`.
    const auto manual = ofertas.constFind(linea.producto.id);
    if (manual != ofertas.cend())
        return *manual;
    if (aplicaMayoreo(linea, automatico))
        return *linea.producto.precioMayoreo;
    return linea.producto.precio_venta;
}

double precioRefUsdLinea(const LineaValorizada &linea, MayoreoAuto automatico) noexcept
{
    // The wholesale reference is used only when wholesale applies and that reference exists;
    // otherwise it falls back to the list reference.
    if (aplicaMayoreo(linea, automatico) && linea.producto.precio_ref_usd_mayoreo)
        return *linea.producto.precio_ref_usd_mayoreo;
    return linea.producto.precio_ref_usd;
}

double importeLinea(double precioUnitario, double cantidad) noexcept
{
    return redondear(precioUnitario * cantidad);
}

double totalCarrito(const QList<LineaValorizada> &lineas, const Ofertas &ofertas, MayoreoAuto automatico) noexcept
{
    double total = 0;
    for (const LineaValorizada &l : lineas)
        total += importeLinea(precioLinea(l, ofertas, automatico), l.cantidad);
    return total;
}

double puntosGanados(double total) noexcept
{
    // One point per whole 1000: a total of 2999 earns 2. A total that is not finite earns none.
    return std::isfinite(total) ? sinCeroNegativo(std::floor(total / 1000)) : 0;
}

double usdDesdeCop(double precio, double copPorBs, double bcvRef) noexcept
{
    // A price, rate or BCV value that is not above 0, NaN included, gives 0. Otherwise 10000 / 20
    // / 40 gives 12.5.
    if (!(precio > 0 && copPorBs > 0 && bcvRef > 0))
        return 0;
    return redondearCentavos(precio / copPorBs / bcvRef);
}

double referenciaUsdLinea(const LineaValorizada &linea, const Ofertas &ofertas, MayoreoAuto automatico,
                          const ConfigNegocio &config) noexcept
{
    // Multi-currency with complete cross rates converts the line's charged price. Without them, a
    // manual price scales the list reference; for example, list 2000 with reference 0.50 and
    // manual 1000 gives 0.25.
    if (esMultiMoneda(config) && tasasCruzadasCompletas(config)) {
        return usdDesdeCop(precioLinea(linea, ofertas, automatico), config.tasa_cambio.value_or(0),
                           bcvReferencia(config));
    }
    const auto manual = ofertas.constFind(linea.producto.id);
    if (manual != ofertas.cend() && linea.producto.precio_venta > 0) {
        // A manual price replaces the wholesale price, so it scales the list reference;
        // scaling the wholesale reference would discount the line twice.
        return redondearCentavos(*manual / linea.producto.precio_venta * linea.producto.precio_ref_usd);
    }
    return precioRefUsdLinea(linea, automatico);
}

ReferenciaCarrito referenciaUsdCarrito(const QList<LineaValorizada> &lineas, const Ofertas &ofertas,
                                       MayoreoAuto automatico, const ConfigNegocio &config) noexcept
{
    ReferenciaCarrito r;
    for (const LineaValorizada &l : lineas) {
        const double ref = referenciaUsdLinea(l, ofertas, automatico, config);
        // A line that costs nothing (a gift at a manual price of 0) needs no reference: the
        // cart's implied rate still prices every line that is charged.
        if (!(ref > 0) && precioLinea(l, ofertas, automatico) * l.cantidad > 0)
            r.completa = false;
        r.totalUsdRef += ref * l.cantidad;
    }
    return r;
}

std::optional<EquivalentesUsdBs> equivalentesUsdBs(double total, double totalUsdRef, const TasasConversion &t) noexcept
{
    // Both rates must be above 0 to derive dollars from the total: 4400 / (110 × 40) = 1.
    // Otherwise the summed line references stand in. Without a BCV rate the bolívar figure is 0.
    const double usd = t.crossRate > 0 && t.bcv > 0 ? total / (t.crossRate * t.bcv) : totalUsdRef;
    if (!(usd > 0))
        return std::nullopt;
    return EquivalentesUsdBs{usd, t.bcv > 0 ? usd * t.bcv : 0};
}

PrecioValidado validarPrecioDescuento(const QString &texto, double maximo) noexcept
{
    // The out-of-range message shows the maximum rounded and grouped. The check itself compares
    // against the unrounded maximum, which is itself accepted.
    const QString fuera = QStringLiteral("El precio con descuento debe estar entre $0 y $%1.")
                                  .arg(agruparEntero(redondear(maximo), agrupacionEsCL));
    // A price of the cart is in whole units of the base currency, read as every money field
    // reads its text: a fraction, an unreadable text or a slipped key say so, never rounded.
    const MontoLeido leido = leerMonto(texto, QString());
    if (!leido.error.isEmpty())
        return {false, 0, leido.error};
    if (leido.vacio || leido.valor > maximo)
        return {false, 0, fuera};
    return {true, leido.valor, {}};
}

Ofertas alternarMayoreo(const QList<LineaMayoreo> &lineas, const Ofertas &ofertas) noexcept
{
    // A candidate has a wholesale price above 0 and below its list price. If every candidate
    // already carries that price as an offer, those offers are removed; otherwise every candidate
    // is set to it. Two candidates with only one already at wholesale are both set. Offers of
    // other lines are left as they are.
    QList<const LineaMayoreo *> candidatas;
    for (const LineaMayoreo &l : lineas) {
        if (l.precioMayoreo && *l.precioMayoreo > 0 && *l.precioMayoreo < l.precioVenta)
            candidatas.append(&l);
    }
    if (candidatas.isEmpty())
        return ofertas;
    bool todas = true;
    for (const LineaMayoreo *l : candidatas) {
        const auto it = ofertas.constFind(l->id);
        todas = todas && it != ofertas.cend() && *it == *l->precioMayoreo;
    }
    Ofertas salida = ofertas;
    for (const LineaMayoreo *l : candidatas) {
        if (todas)
            salida.remove(l->id);
        else
            salida.insert(l->id, *l->precioMayoreo);
    }
    return salida;
}

std::optional<QString> claveCarrito(const std::optional<QString> &negocioId) noexcept
{
    // One saved cart per business; with no business id there is no key.
    if (!negocioId)
        return std::nullopt;
    return QStringLiteral("murendal-local:carrito:") + *negocioId;
}

std::optional<CarritoGuardado> leerCarrito(const std::optional<QString> &texto) noexcept
{
    // No text, text that is not a JSON object, or no usable line all give no cart.
    if (!texto)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(texto->toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    CarritoGuardado c;
    // Lines that could not be priced (no product record, a quantity that is not a number)
    // are dropped rather than carried into the sale.
    for (const QJsonValue &e : o.value(u"carrito").toArray()) {
        const QJsonObject linea = e.toObject();
        const double cantidad = leerNumero(linea.value(u"cantidad"));
        // The quantity must be a JSON number, so a quoted "2" drops the line even though
        // `leerNumero` might read it.
        if (!linea.value(u"producto").isObject() || !linea.value(u"cantidad").isDouble() || !std::isfinite(cantidad))
            continue;
        c.carrito.append({linea.value(u"producto").toObject(), cantidad});
    }
    if (c.carrito.isEmpty())
        return std::nullopt;
    const QJsonObject ofertas = o.value(u"ofertas").toObject();
    // Offers whose value does not read as a finite number are dropped; the rest keep their keys.
    for (auto it = ofertas.begin(); it != ofertas.end(); ++it) {
        const double precio = leerNumero(it.value());
        if (std::isfinite(precio))
            c.ofertas.insert(it.key(), precio);
    }
    // A client id is restored only when stored as a string.
    if (o.value(u"clienteId").isString())
        c.clienteId = o.value(u"clienteId").toString();
    return c;
}

} // namespace murendal
