/*
 * Builds the JSON records the sale screen renders next to the cart: product cards, the options
 * picker of one product and the weight dialog preview. Each public function reads the cart state,
 * the catalogue and, where prices need a reference, the business config. They never change any of
 * them. The helpers in the anonymous namespace supply the shared pieces. These are the rate
 * cleanup, the product a line counts toward (baseId or its own id), and the dollar and bolívar
 * reference text.
 */
#include "vista_venta.h"

#include "rules/busqueda.h"
#include "rules/carrito.h"
#include "rules/dinero.h"
#include "rules/negocio.h"
#include "rules/formato.h"
#include "rules/numeros.h"

#include <algorithm>
#include <cmath>

namespace murendal::pos {

namespace {

// Turns a missing or non-finite rate into 0, so later rate tests such as bcv > 0 treat it as not
// set.
double tasa(const NumeroOpcional &valor)
{
    return valor && std::isfinite(*valor) ? *valor : 0;
}

QString idDe(const QJsonObject &p)
{
    return p.value(QLatin1String("id")).toString();
}

// A line without a string baseId counts as its own product; with one, it counts toward the product
// that baseId names.
QString baseDe(const QJsonObject &p)
{
    const QJsonValue base = p.value(QLatin1String("baseId"));
    return base.isString() ? base.toString() : idDe(p);
}

// The rates count as anchored when the peso, the bolívar and its reference rate are all set:
// then a peso price carries its own dollar value.
bool anclado(const ConfigNegocio &config)
{
    return esMultiMoneda(config) && tasasCruzadasCompletas(config);
}

// "US$ 1,20 · Bs 43,56" for a price and its dollar reference, or null when there is none.
QJsonValue referencia(double precio, double refUsd, const ConfigNegocio &config)
{
    // When anchored, the dollar value is worked from the peso price and the rates, and refUsd is
    // ignored; otherwise the stored dollar reference is used as is.
    const double usd = anclado(config) ? usdDesdeCop(precio, tasa(config.tasa_cambio), bcvReferencia(config)) : refUsd;
    const auto eq = equivalentesUsdBs(precio, usd, tasasNeg(config));
    if (!eq)
        return QJsonValue::Null;
    QString t = formatoDinero(eq->usd, QStringLiteral("USD"));
    // The bolívar part is appended only when it is above zero, so a missing bolívar rate leaves
    // just the dollar figure.
    if (eq->bs > 0)
        t += QStringLiteral(" · ") + formatoDinero(eq->bs, QStringLiteral("VES"));
    return t;
}

// Sums the quantity of every non-free line whose base equals productoId; lines marked libre never
// count toward a product.
double unidadesDe(const EstadoCarrito &estado, const QString &productoId)
{
    double n = 0;
    for (const LineaCarrito &l : estado.lineas)
        if (!l.producto.value(QLatin1String("libre")).toBool() && baseDe(l.producto) == productoId)
            n += l.cantidad;
    return n;
}

} // namespace

QJsonArray tarjetasVenta(const EstadoCarrito &estado, const CatalogoVenta &catalogo, const ConfigNegocio &config)
{
    // Quantities are keyed by each line's base, and free lines are skipped, so a card shows only
    // units attributed to its own id.
    QHash<QString, double> enCarrito;
    for (const LineaCarrito &l : estado.lineas)
        if (!l.producto.value(QLatin1String("libre")).toBool())
            enCarrito[baseDe(l.producto)] += l.cantidad;
    // activa ends as the base of the matching line, or stays empty when there is no active line or
    // none matches; the isEmpty check below keeps an empty id from being marked active.
    QString activa;
    if (estado.lineaActiva)
        for (const LineaCarrito &l : estado.lineas)
            if (idDe(l.producto) == *estado.lineaActiva)
                activa = baseDe(l.producto);

    QJsonArray tarjetas;
    for (const QJsonObject &p : catalogo.productos()) {
        const QString id = idDe(p);
        // Products that some option targets are reached through the options picker and get no card
        // of their own.
        if (catalogo.esObjetivoOpcion(id))
            continue;
        const QList<OpcionPrecio> opciones = leerOpcionesPrecio(p);
        const double lista = numeroO0(p.value(QLatin1String("precio_venta")));
        QJsonObject t{
                {QStringLiteral("id"), id},
                {QStringLiteral("nombre"), p.value(QLatin1String("nombre"))},
                {QStringLiteral("fotoUrl"), p.value(QLatin1String("foto_url"))},
                {QStringLiteral("sabores"), numeroO0(p.value(QLatin1String("sabores_requeridos")))},
                {QStringLiteral("enCarrito"), enCarrito.value(id, 0)},
                {QStringLiteral("activa"), !activa.isEmpty() && activa == id},
                {QStringLiteral("desde"), !opciones.isEmpty()},
        };
        // Without options the card shows the list price and its reference. With options it shows
        // the cheapest option, so prices 900, 700, 900 show 700. That card has no reference.
        if (opciones.isEmpty()) {
            t.insert(QStringLiteral("precio"), lista);
            t.insert(QStringLiteral("refTexto"), referencia(lista, numeroO0(p.value(QLatin1String("precio_ref_usd"))), config));
        } else {
            const auto menor = std::min_element(opciones.cbegin(), opciones.cend(),
                                                [](const OpcionPrecio &a, const OpcionPrecio &b) { return a.precio < b.precio; });
            t.insert(QStringLiteral("precio"), menor->precio);
            t.insert(QStringLiteral("refTexto"), QJsonValue::Null);
        }
        tarjetas.append(t);
    }
    return tarjetas;
}

std::optional<QJsonObject> opcionesVenta(const QString &productoId, const EstadoCarrito &estado,
                                         const CatalogoVenta &catalogo, const ConfigNegocio &config)
{
    const QJsonObject *p = catalogo.producto(productoId);
    if (!p)
        return std::nullopt;
    const QList<OpcionPrecio> opciones = leerOpcionesPrecio(*p);
    // True as soon as one option names a product.
    const bool conProductos = std::any_of(opciones.cbegin(), opciones.cend(),
                                          [](const OpcionPrecio &o) { return o.producto_id.has_value(); });
    const double bcv = tasa(config.tasa_bcv);
    QJsonArray filas;
    for (qsizetype i = 0; i < opciones.size(); ++i) {
        const OpcionPrecio &o = opciones[i];
        QJsonObject f{{QStringLiteral("indice"), int(i)},
                      {QStringLiteral("nombre"), o.nombre},
                      {QStringLiteral("precio"), o.precio},
                      {QStringLiteral("objetivo"), o.producto_id.has_value()}};
        if (o.producto_id) {
            const QJsonObject *objetivo = catalogo.producto(*o.producto_id);
            // An option naming a product missing from the catalogue still gets a stock field, set
            // to 0.
            f.insert(QStringLiteral("stock"), objetivo ? catalogo.stockParaAviso(*objetivo) : 0.0);
            f.insert(QStringLiteral("enTicket"), unidadesDe(estado, *o.producto_id));
        }
        // The dollar value is chosen as in referencia, but the text puts bolívares first. It is
        // left out unless both the dollar value and the BCV rate are above zero, so ref 1 at rate
        // 40 gives "40 VES · 1 USD".
        const double usd = anclado(config) ? usdDesdeCop(o.precio, tasa(config.tasa_cambio), bcvReferencia(config))
                                           : o.ref.value_or(0);
        if (usd > 0 && bcv > 0)
            f.insert(QStringLiteral("refTexto"), formatoDinero(usd * bcv, QStringLiteral("VES")) + QStringLiteral(" · ") +
                                                         formatoDinero(usd, QStringLiteral("USD")));
        filas.append(f);
    }
    // The group: the product and every product its options name.
    double grupo = 0;
    for (const LineaCarrito &l : estado.lineas) {
        if (l.producto.value(QLatin1String("libre")).toBool())
            continue;
        const QString base = baseDe(l.producto);
        // A line counts when its base is this product or grupos() maps its base to this product,
        // so flavour lines picked through the options count toward the popsicle.
        if (base == productoId || catalogo.grupos().value(base) == productoId)
            grupo += l.cantidad;
    }
    return QJsonObject{{QStringLiteral("productoId"), productoId},
                       {QStringLiteral("nombre"), p->value(QLatin1String("nombre"))},
                       {QStringLiteral("conProductos"), conProductos},
                       {QStringLiteral("opciones"), filas},
                       {QStringLiteral("unidadesGrupo"), grupo}};
}

std::optional<QJsonObject> vistaPeso(const QString &productoId, const QString &texto, const CatalogoVenta &catalogo)
{
    const QJsonObject *p = catalogo.producto(productoId);
    if (!p)
        return std::nullopt;
    const double precio = numeroO0(p->value(QLatin1String("precio_venta")));
    // The total stays null while the text reads as no quantity or as one above kCantidadMaxima, so
    // the dialog never shows an amount for an unreadable weight.
    const std::optional<double> peso = leerCantidad(texto);
    return QJsonObject{{QStringLiteral("productoId"), productoId},
                       {QStringLiteral("nombre"), p->value(QLatin1String("nombre"))},
                       {QStringLiteral("precio"), precio},
                       {QStringLiteral("stock"), catalogo.stockParaAviso(*p)},
                       {QStringLiteral("total"), peso && *peso <= kCantidadMaxima ? QJsonValue(importeLinea(precio, *peso))
                                                                                  : QJsonValue(QJsonValue::Null)}};
}

} // namespace murendal::pos
