/*
 * Converts quote records between JSON rows and CotizacionGuardada values, builds the open-quote
 * list by laying unsent outbox payloads over the local table, and turns the current cart into a
 * quote. ServiciosCotizaciones ties these to the bridge with one live calculated query and three
 * synchronous commands. Saving and voiding both write the record through
 * pendientes()->guardarCotizacion. Saving and loading both run inside the cart's conCarrito, so
 * the cart change and the write happen as one step. Loading and voiding first look the id up among
 * the open quotes only, so a quote that is no longer open can be neither loaded nor voided.
 */
#include "cotizaciones.h"

#include "servicios_venta.h"

#include "data/bd_local.h"
#include "data/caja_local.h"
#include "data/pendientes.h"
#include "data/regla_cola.h"
#include "data/configuracion.h"
#include "data/identidad.h"
#include "data/servicios_datos.h"
#include "data/tiempo.h"
#include "rules/formato.h"
#include "rules/largos.h"
#include "rules/lectura_json.h"
#include "rules/numeros.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace murendal::pos {

namespace {

// Items arrive either as a JSON array, as in an outbox payload, or as JSON text, as a downloaded
// table row stores them. Text that does not parse to an array, and any other value type, gives an
// empty list, so unreadable items yield a quote with no items rather than an error.
QJsonArray itemsDe(const QJsonValue &v)
{
    if (v.isArray())
        return v.toArray();
    if (v.isString()) {
        const QJsonDocument d = QJsonDocument::fromJson(v.toString().toUtf8());
        if (d.isArray())
            return d.array();
    }
    return {};
}

QDateTime instante(const QString &iso)
{
    // Tries the form with milliseconds first, then plain ISO. If neither parses, the result is
    // invalid and every caller checks for that.
    QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    return t.isValid() ? t : QDateTime::fromString(iso, Qt::ISODate);
}

QString diaMes(const QString &iso)
{
    const QDateTime t = instante(iso);
    // Shows the day and month in local time; for example, "2026-06-01T10:00:00.000Z" shows as
    // "01/06" on a device at UTC. An unparseable timestamp gives an empty string, so the list
    // shows a blank rather than a wrong date.
    return t.isValid() ? t.toLocalTime().toString(QStringLiteral("dd/MM")) : QString();
}

} // namespace

CotizacionGuardada cotizacionDesdeJson(const QJsonObject &o)
{
    // id, estado and both dates are read with toString, so a missing key gives an empty string,
    // while optional texts go through textoOpcional. Quantities and the total use numeroO0, but
    // the unit price uses leerNumero.
    CotizacionGuardada c;
    c.id = o.value(QLatin1String("id")).toString();
    c.numero = textoOpcional(o.value(QLatin1String("numero")));
    c.cliente_nombre = textoOpcional(o.value(QLatin1String("cliente_nombre")));
    c.cliente_telefono = textoOpcional(o.value(QLatin1String("cliente_telefono")));
    c.cliente_id = textoOpcional(o.value(QLatin1String("cliente_id")));
    for (const QJsonValue &v : itemsDe(o.value(QLatin1String("items")))) {
        // A non-object element reads as an empty object, so it still adds an item, with no name
        // and whatever the number helpers give for absent values.
        const QJsonObject i = v.toObject();
        ItemCotizacion item;
        item.producto_id = textoOpcional(i.value(QLatin1String("producto_id")));
        item.nombre = i.value(QLatin1String("nombre")).toString();
        item.cantidad = numeroO0(i.value(QLatin1String("cantidad")));
        item.precio = leerNumero(i.value(QLatin1String("precio")));
        item.ref_usd = numeroOpcional(i.value(QLatin1String("ref_usd")));
        item.descripcion = textoOpcional(i.value(QLatin1String("descripcion")));
        c.items.append(item);
    }
    c.total = numeroO0(o.value(QLatin1String("total")));
    c.ref_usd = numeroOpcional(o.value(QLatin1String("ref_usd")));
    c.nota = textoOpcional(o.value(QLatin1String("nota")));
    c.estado = o.value(QLatin1String("estado")).toString();
    c.vence_at = o.value(QLatin1String("vence_at")).toString();
    c.created_at = o.value(QLatin1String("created_at")).toString();
    return c;
}

QJsonObject cotizacionAJson(const CotizacionGuardada &c)
{
    QJsonArray items;
    // A non-finite unit price is written as 0 because JSON cannot hold NaN or infinity. Optional
    // fields are written as JSON null rather than left out.
    for (const ItemCotizacion &i : c.items)
        items.append(QJsonObject{{QStringLiteral("producto_id"), opcionalONulo(i.producto_id)},
                                 {QStringLiteral("nombre"), i.nombre},
                                 {QStringLiteral("cantidad"), i.cantidad},
                                 {QStringLiteral("precio"), std::isfinite(i.precio) ? i.precio : 0},
                                 {QStringLiteral("ref_usd"), i.ref_usd ? QJsonValue(*i.ref_usd) : QJsonValue(QJsonValue::Null)},
                                 {QStringLiteral("descripcion"), opcionalONulo(i.descripcion)}});
    // Every record carries all twelve keys, with null for absent optionals. Items are written as
    // an array, not as JSON text.
    return QJsonObject{{QStringLiteral("id"), c.id},
                       {QStringLiteral("numero"), opcionalONulo(c.numero)},
                       {QStringLiteral("cliente_nombre"), opcionalONulo(c.cliente_nombre)},
                       {QStringLiteral("cliente_telefono"), opcionalONulo(c.cliente_telefono)},
                       {QStringLiteral("cliente_id"), opcionalONulo(c.cliente_id)},
                       {QStringLiteral("items"), items},
                       {QStringLiteral("total"), c.total},
                       {QStringLiteral("ref_usd"), c.ref_usd ? QJsonValue(*c.ref_usd) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("nota"), opcionalONulo(c.nota)},
                       {QStringLiteral("estado"), c.estado},
                       {QStringLiteral("vence_at"), c.vence_at},
                       {QStringLiteral("created_at"), c.created_at}};
}

QList<CotizacionGuardada> cotizacionesAbiertas(const QList<QJsonObject> &tabla, const QList<QJsonObject> &pendientes,
                                               const QString &busqueda)
{
    QList<CotizacionGuardada> todas;
    // Maps each id to its index in todas, so a later payload can replace that entry in place and
    // keep its position. If two table rows share an id, the map keeps the later row's index.
    QHash<QString, qsizetype> posicion;
    for (const QJsonObject &f : tabla) {
        const CotizacionGuardada c = cotizacionDesdeJson(f);
        posicion.insert(c.id, todas.size());
        todas.append(c);
    }
    for (const QJsonObject &f : pendientes) {
        // The payload column holds JSON text. A row whose payload is not a JSON object is skipped.
        const QJsonDocument d = QJsonDocument::fromJson(f.value(QLatin1String("payload")).toString().toUtf8());
        if (!d.isObject())
            continue;
        CotizacionGuardada c = cotizacionDesdeJson(d.object());
        // A payload without an id could never be matched to a row, so it is dropped.
        if (c.id.isEmpty())
            continue;
        // The backend's number came down with the table's row; the payload never carries one.
        if (const auto it = posicion.constFind(c.id); it != posicion.cend()) {
            c.numero = todas[*it].numero;
            // Payloads come oldest first, so when several unsent changes share an id, the newest
            // one is the one that stays.
            todas[*it] = c;
        } else {
            // A quote that exists only in the outbox lists with no number, even if its payload
            // carried one, until the downloaded row supplies it.
            c.numero.reset();
            posicion.insert(c.id, todas.size());
            todas.append(c);
        }
    }
    // The search text is trimmed and lowercased. Names are compared in lowercase and numbers as
    // they are. For example, " 12 " matches the customer "Local 12 Sur" and the number "112".
    const QString buscado = busqueda.trimmed().toLower();
    QList<CotizacionGuardada> abiertas;
    for (const CotizacionGuardada &c : std::as_const(todas)) {
        // Anything not "abierta" is dropped here, including a voided payload that replaced its
        // row. That is how a void disappears from the list before it is uploaded.
        if (c.estado != QLatin1String("abierta"))
            continue;
        if (!buscado.isEmpty() && !c.cliente_nombre.value_or(QString()).toLower().contains(buscado) &&
            !c.numero.value_or(QString()).contains(buscado))
            continue;
        abiertas.append(c);
    }
    // Sorts newest first by parsed creation time. If either timestamp fails to parse, it compares
    // the raw strings instead. The stable sort keeps table-then-outbox order for equal times.
    std::stable_sort(abiertas.begin(), abiertas.end(), [](const CotizacionGuardada &a, const CotizacionGuardada &b) {
        const QDateTime ta = instante(a.created_at), tb = instante(b.created_at);
        if (ta.isValid() && tb.isValid())
            return ta > tb;
        return a.created_at > b.created_at;
    });
    return abiertas;
}

CotizacionGuardada cotizacionDelCarrito(const EstadoCarrito &estado, const CatalogoVenta &catalogo,
                                        const ConfigNegocio &config, const DatosGuardarCotizacion &datos,
                                        const QDateTime &ahora, const QString &idNuevo)
{
    // Prices the cart with the same preciarCarrito the sale uses, so the quote's unit prices and
    // total match what the cart shows.
    const CarritoPreciado carrito = preciarCarrito(estado, catalogo, config);
    CotizacionGuardada c;
    for (const LineaPreciada &l : carrito.lineas) {
        ItemCotizacion item;
        item.producto_id = l.productoId;
        // A product line keeps the catalogue's name, not the name its line was given.
        const QJsonObject *producto = item.producto_id ? catalogo.producto(*item.producto_id) : nullptr;
        // Free lines have no product id, and a product missing from the catalogue gives no
        // pointer. In both cases the line's own name is used.
        item.nombre = producto ? producto->value(QLatin1String("nombre")).toString() : l.nombre;
        item.cantidad = l.cantidad;
        item.precio = l.precioUnitario;
        // A zero or non-finite dollar reference leaves ref_usd unset, so it is written as null.
        if (std::isfinite(l.refUsd) && l.refUsd != 0)
            item.ref_usd = l.refUsd;
        if (!l.sabores.isEmpty())
            item.descripcion = l.sabores.join(QStringLiteral(", "));
        c.items.append(item);
    }

    const std::optional<CotizacionGuardada> enlazada =
            estado.cotizacion ? std::optional(cotizacionDesdeJson(*estado.cotizacion)) : std::nullopt;
    const QJsonObject *cliente = estado.clienteId ? catalogo.cliente(*estado.clienteId) : nullptr;
    // A linked quote with an empty id still falls back to idNuevo, so the id is always filled.
    c.id = enlazada && !enlazada->id.isEmpty() ? enlazada->id : idNuevo;
    c.numero = enlazada ? enlazada->numero : std::nullopt;
    const QString nombre = datos.nombre.trimmed();
    // The typed name, trimmed, wins. Otherwise the selected customer's non-empty name is used;
    // otherwise the quote has no name.
    if (!nombre.isEmpty())
        c.cliente_nombre = nombre;
    else if (cliente && !cliente->value(QLatin1String("nombre")).toString().isEmpty())
        c.cliente_nombre = cliente->value(QLatin1String("nombre")).toString();
    // The phone comes only from what was typed, never from the selected customer.
    if (!datos.telefono.trimmed().isEmpty())
        c.cliente_telefono = datos.telefono.trimmed();
    c.cliente_id = estado.clienteId;
    c.total = carrito.total;
    // The dollar amount of the cart's equivalents, to the cent, when it has them.
    if (carrito.equivalentes && std::isfinite(carrito.equivalentes->usd))
        c.ref_usd = redondearCentavos(carrito.equivalentes->usd);
    if (!datos.nota.trimmed().isEmpty())
        c.nota = datos.nota.trimmed();
    c.estado = QStringLiteral("abierta");
    // Every save is open and gets a fresh expiry from ahora, so re-saving an expired quote makes
    // it valid again.
    c.vence_at = venceCotizacion(ahora);
    c.created_at = enlazada && !enlazada->created_at.isEmpty() ? enlazada->created_at
                                                                 : ahora.toUTC().toString(Qt::ISODateWithMs);
    return c;
}

QString textoWhatsappCotizacion(const CotizacionGuardada &c, const ConfigNegocio &config)
{
    const QString moneda = config.moneda;
    return textoCotizacion(c, config.nombre, [&moneda](double monto) { return dineroTicket(monto, moneda); });
}

QJsonObject filaCotizacion(const CotizacionGuardada &c, const ConfigNegocio &config, const QDateTime &ahora)
{
    double unidades = 0;
    // Units add up the quantities of all items. For example, two ibuprofen plus one shipping line
    // give 3.
    for (const ItemCotizacion &i : c.items)
        unidades += i.cantidad;
    QJsonObject fila = cotizacionAJson(c);
    fila.insert(QStringLiteral("unidades"), unidades);
    fila.insert(QStringLiteral("creada"), diaMes(c.created_at));
    fila.insert(QStringLiteral("vence"), diaMes(c.vence_at));
    fila.insert(QStringLiteral("vigente"), cotizacionVigente(c, ahora));
    fila.insert(QStringLiteral("whatsapp"), textoWhatsappCotizacion(c, config));
    return fila;
}

// ---------------------------------------------------------------------------------------

ServiciosCotizaciones::ServiciosCotizaciones(Puente &puente, ServiciosDatos &datos, ServiciosVenta &venta, QObject *parent)
    : QObject(parent), m_puente(puente), m_datos(datos), m_venta(venta)
{
    if (!m_datos.errorApertura().isEmpty())
        return; // the data layer answers every command with why it did not open
    m_datos.consultas()->definirCalculada(
            QStringLiteral("cotizacionesAbiertas"),
            [this](const QJsonObject &params, const datos::LectorVivo &leer) -> Resultado<QJsonArray> {
                // The search parameter is read as text; when it is missing, it is empty and every
                // open quote is listed.
                const auto abiertas = leerAbiertas(leer, params.value(QLatin1String("busqueda")).toString());
                if (!abiertas)
                    return Fallo{abiertas.error()};
                const ConfigNegocio config = m_datos.configuracion()->leerConfigNegocio();
                // One instant is shared by every row, so all rows judge validity against the same
                // moment.
                const QDateTime ahora = QDateTime::currentDateTimeUtc();
                QJsonArray filas;
                for (const CotizacionGuardada &c : abiertas.valor())
                    filas.append(filaCotizacion(c, config, ahora));
                return filas;
            },
            {QStringLiteral("negocio-activo"), QStringLiteral("config")});
    // Adapts a member function to the bridge's synchronous handler signature. The Llamada argument
    // is ignored.
    const auto sincrono = [this](const char *nombre, Resultado<QJsonValue> (ServiciosCotizaciones::*f)(const QJsonObject &)) {
        m_puente.registrarSincrono(QString::fromLatin1(nombre),
                                   [this, f](const QJsonObject &args, const Llamada &) { return (this->*f)(args); });
    };
    sincrono("guardarCotizacionActual", &ServiciosCotizaciones::guardarActual);
    sincrono("cargarCotizacion", &ServiciosCotizaciones::cargar);
    sincrono("anularCotizacion", &ServiciosCotizaciones::anular);
}

Resultado<QList<CotizacionGuardada>> ServiciosCotizaciones::leerAbiertas(const datos::LectorVivo &leer,
                                                                         const QString &busqueda) const
{
    const std::optional<QString> negocio = m_datos.identidad()->leerNegocioActivo();
    // Both reads are limited to the active business through kDelNegocio and conNegocio.
    const auto tabla = leer(QStringLiteral("SELECT id, numero, cliente_nombre, cliente_telefono, cliente_id, items, total, "
                                           "ref_usd, nota, estado, vence_at, created_at FROM cotizaciones WHERE ") +
                                    datos::kDelNegocio,
                            datos::conNegocio({}, negocio));
    // Reads only quote records not yet uploaded, ordered by creation and then rowid, so records
    // created at the same instant keep insertion order. cotizacionesAbiertas relies on this order
    // to let the newest change win.
    const auto pendientes = leer(QStringLiteral("SELECT payload, creada_at FROM pendientes WHERE tipo = 'cotizacion' AND "
                                                "subida = 0 AND ") +
                                         datos::kDelNegocio + QStringLiteral(" ORDER BY creada_at, rowid"),
                                 datos::conNegocio({}, negocio));
    // Both queries run before either result is checked. If both fail, the table's error is the one
    // reported.
    if (!tabla)
        return Fallo{tabla.error()};
    if (!pendientes)
        return Fallo{pendientes.error()};
    return cotizacionesAbiertas(tabla.valor(), pendientes.valor(), busqueda);
}

Resultado<CotizacionGuardada> ServiciosCotizaciones::buscar(const QString &id) const
{
    datos::BdLocal *bd = m_datos.bd();
    // Reads straight from the database through a one-off lector rather than inside a live query.
    const datos::LectorVivo leer = [bd](const QString &sql, const QJsonArray &params) { return bd->filas(sql, params); };
    // Searches all open quotes with no filter, so the id must belong to an open quote; voided or
    // charged ones give the message below.
    const auto abiertas = leerAbiertas(leer, {});
    if (!abiertas)
        return Fallo{abiertas.error()};
    for (const CotizacionGuardada &c : abiertas.valor())
        if (c.id == id)
            return c;
    return Fallo{QStringLiteral("Esa cotización ya no está abierta.")};
}

Resultado<QJsonValue> ServiciosCotizaciones::guardarActual(const QJsonObject &args)
{
    const ConfigNegocio config = m_datos.configuracion()->leerConfigNegocio();
    const DatosGuardarCotizacion datos{args.value(QLatin1String("nombre")).toString(),
                                       args.value(QLatin1String("telefono")).toString(),
                                       args.value(QLatin1String("nota")).toString()};
    // Lengths are checked before the cart is touched. Only the first text that is too long is
    // reported.
    if (const auto largo = primerTextoMuyLargo({
            {datos.nombre, Largo::Nombre, QStringLiteral("Nombre del cliente")},
            {datos.telefono, Largo::Referencia, QStringLiteral("Teléfono")},
            {datos.nota, Largo::Texto, QStringLiteral("Nota")},
        }))
        return Fallo{*largo};
    CotizacionGuardada guardada;
    // The quote and the emptied cart are one transaction: a failed save keeps the cart as it was.
    const auto r = m_venta.conCarrito([&](Carrito &carrito, EstadoCarrito &estado) -> Resultado<QJsonValue> {
        // Refusing an empty cart here, inside conCarrito, means nothing is written for it.
        if (estado.lineas.isEmpty())
            return Fallo{QStringLiteral("El ticket está vacío.")};
        // The new uuid is used only when the cart is not linked to a quote that has an id.
        guardada = cotizacionDelCarrito(estado, m_venta.catalogo(), config, datos, QDateTime::currentDateTime(),
                                        datos::nuevoUuid());
        const auto escrita = m_datos.pendientes()->guardarCotizacion(cotizacionAJson(guardada));
        if (!escrita)
            return Fallo{QStringLiteral("No se pudo guardar la cotización: ") + escrita.error()};
        // The cart is emptied only after the write succeeded.
        carrito.vaciar();
        return QJsonValue();
    });
    // Errors already prefixed inside the transaction pass through unchanged, and all others get
    // the prefix. For example, an empty cart gives "No se pudo guardar la cotización: El ticket
    // está vacío."
    if (!r)
        return Fallo{r.error().startsWith(QStringLiteral("No se pudo guardar la cotización"))
                             ? r.error()
                             : QStringLiteral("No se pudo guardar la cotización: ") + r.error()};
    // Hands the screen the text and phone for sending over WhatsApp. The phone is empty when none
    // was typed.
    return QJsonValue(QJsonObject{{QStringLiteral("mensaje"), QStringLiteral("Cotización guardada ✓")},
                                  {QStringLiteral("texto"), textoWhatsappCotizacion(guardada, config)},
                                  {QStringLiteral("telefono"), guardada.cliente_telefono.value_or(QString())},
                                  {QStringLiteral("titulo"), QStringLiteral("Enviar cotización por WhatsApp")}});
}

Resultado<QJsonValue> ServiciosCotizaciones::cargar(const QJsonObject &args)
{
    // The quote is looked up before the cart is entered, so a missing quote never touches the
    // cart.
    const auto c = buscar(args.value(QLatin1String("id")).toString());
    if (!c)
        return Fallo{c.error()};
    // A missing "reemplazar" reads as false.
    const bool reemplazar = args.value(QLatin1String("reemplazar")).toBool();
    return m_venta.conCarrito([&](Carrito &carrito, EstadoCarrito &estado) -> Resultado<QJsonValue> {
        // The screen asks first; a cart that got lines meanwhile is never replaced unasked.
        if (!estado.lineas.isEmpty() && !reemplazar)
            return Fallo{QStringLiteral("Hay una venta en curso. ¿Reemplazarla por la cotización?")};
        // The cart receives both the struct and its JSON, along with the current time. The test
        // shows the returned object carrying the expiry message.
        return QJsonValue(carrito.cargarCotizacion(c.valor(), cotizacionAJson(c.valor()), QDateTime::currentDateTime()).json());
    });
}

Resultado<QJsonValue> ServiciosCotizaciones::anular(const QJsonObject &args)
{
    auto c = buscar(args.value(QLatin1String("id")).toString());
    if (!c)
        return Fallo{QStringLiteral("No se pudo anular la cotización: ") + c.error()};
    CotizacionGuardada anulada = c.valor();
    // The void is a fresh write of the whole record with only estado changed. Its number stays,
    // and it then replaces the row in the list and drops out as not open.
    anulada.estado = QStringLiteral("anulada");
    const auto r = m_datos.pendientes()->guardarCotizacion(cotizacionAJson(anulada));
    if (!r)
        return Fallo{QStringLiteral("No se pudo anular la cotización: ") + r.error()};
    return QJsonValue(true);
}

} // namespace murendal::pos
