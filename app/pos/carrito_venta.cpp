/*
 * Holds the point-of-sale cart. Carrito applies each cashier action to an EstadoCarrito, which
 * holds the lines, the manual prices in ofertas, the customer, a loaded quotation and the active
 * line. It answers with a Respuesta: whether the cart changed, a message, or a dialog to open.
 * Every change goes through cambio, which raises the state's version. preciarCarrito prices the
 * state against the catalogue and config, registroCarrito turns that into the JSON the page draws,
 * and guardadoCarrito and leerGuardado save and restore the state. A line is known by the id
 * inside its product JSON; lines made from options, quotations or free amounts get ids of their
 * own.
 */
#include "carrito_venta.h"

#include "rules/dinero.h"
#include "rules/formato.h"
#include "rules/largos.h"
#include "rules/lectura_json.h"
#include "rules/negocio.h"
#include "rules/numeros.h"
#include "rules/tecleado.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <cmath>

namespace murendal::pos {

namespace {

const QString kId = QStringLiteral("id");
const QString kNombre = QStringLiteral("nombre");

// A missing or non-string id reads as an empty string.
QString idDe(const QJsonObject &producto)
{
    return producto.value(kId).toString();
}

// Free lines are free amounts, option lines and quoted items with no catalogue product; stock
// checks skip them.
bool esLibre(const QJsonObject &p)
{
    return p.value(QLatin1String("libre")).toBool();
}

bool tieneBase(const QJsonObject &p)
{
    return p.value(QLatin1String("baseId")).isString();
}

// The product a line's stock counts against: baseId for a quoted copy, otherwise the line's own
// id.
QString baseDe(const QJsonObject &p)
{
    return tieneBase(p) ? p.value(QLatin1String("baseId")).toString() : idDe(p);
}

QString uuid()
{
    // A fresh UUID, so repeated options or free amounts never share an id.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

QJsonObject Respuesta::json() const
{
    // cambio and listo are always sent. mensaje and ms are sent only with a message. abrir is sent
    // with texto, and producto when set, only when a dialog opens.
    QJsonObject o{{QStringLiteral("cambio"), cambio}, {QStringLiteral("listo"), listo}};
    if (!mensaje.isEmpty()) {
        o.insert(QStringLiteral("mensaje"), mensaje);
        o.insert(QStringLiteral("ms"), mensajeMs);
    }
    if (!abrir.isEmpty()) {
        o.insert(QStringLiteral("abrir"), abrir);
        if (!producto.isEmpty())
            o.insert(QStringLiteral("producto"), producto);
        o.insert(QStringLiteral("texto"), texto);
    }
    return o;
}

// The message shows for 2500 ms unless the caller asks for longer.
static Respuesta mensaje(const QString &texto, int ms = 2500)
{
    Respuesta r;
    r.mensaje = texto;
    r.mensajeMs = ms;
    return r;
}

Respuesta Carrito::cambio(Respuesta r)
{
    r.cambio = true;
    // registroCarrito sends this version, so each change shows there as a new number. Returns that
    // leave the cart alone don't come through here.
    ++m_estado.version;
    return r;
}

QList<LineaValorizada> Carrito::valorizadas() const
{
    QList<LineaValorizada> v;
    v.reserve(m_estado.lineas.size());
    for (const LineaCarrito &l : m_estado.lineas)
        v.append(valorizarLinea(l));
    // Each line is valued on its own, then the list and the catalogue's groups go to
    // cantidadesGrupo, whose result is returned.
    return cantidadesGrupo(std::move(v), m_catalogo.grupos());
}

LineaCarrito *Carrito::linea(const QString &id)
{
    // The pointer aims into m_estado.lineas. Adding or removing lines can leave it dangling, so
    // callers use it before any such change.
    for (LineaCarrito &l : m_estado.lineas)
        if (idDe(l.producto) == id)
            return &l;
    return nullptr;
}

// Sums every line drawing on the same base, except salvoLinea, so a typed quantity replaces that
// line's own instead of adding to it. Example: lines X (2) and X#cot-1 (3) give enCarrito("X") =
// 5, and enCarrito("X", "X#cot-1") = 2.
double Carrito::enCarrito(const QString &productoId, const QString &salvoLinea) const
{
    double cantidad = 0;
    for (const LineaCarrito &l : m_estado.lineas)
        if (baseDe(l.producto) == productoId && idDe(l.producto) != salvoLinea)
            cantidad += l.cantidad;
    return cantidad;
}

std::optional<QString> Carrito::avisoPara(const QJsonObject &producto, double yaEnCarrito, double agregar) const
{
    // The catalogue's row holds the current stock flags; a line keeps the row of when it was added.
    const QJsonObject *actual = m_catalogo.producto(baseDe(producto));
    const QJsonObject &p = actual ? *actual : producto;
    // Returns avisoStock's warning for adding `agregar` to `yaEnCarrito`; nothing means the add
    // may go ahead.
    return avisoStock({p.value(kNombre).toString(), m_catalogo.stockParaAviso(p), yaEnCarrito, agregar,
                       bandera(p.value(QLatin1String("es_servicio"))), bandera(p.value(QLatin1String("por_peso")))});
}

void Carrito::agregarLinea(const QJsonObject &producto, double cantidad)
{
    // Never merges with an existing line; callers look for one first.
    m_estado.lineas.append({producto, cantidad});
}

void Carrito::quitar(const QString &lineaId)
{
    // Every line with that id goes, not just the first.
    m_estado.lineas.removeIf([&](const LineaCarrito &l) { return idDe(l.producto) == lineaId; });
    // A manual price belongs to its line: a product added again later starts at its list price.
    m_estado.ofertas.remove(lineaId);
    if (m_estado.lineaActiva == lineaId)
        m_estado.lineaActiva.reset();
}

Respuesta Carrito::escanearCodigo(const QString &texto)
{
    const QString t = texto.trimmed();
    // An empty scan opens checkout when the cart has lines, otherwise it does nothing. This lets
    // Enter on an empty field lead to payment.
    if (t.isEmpty()) {
        Respuesta r;
        if (!m_estado.lineas.isEmpty())
            r.abrir = QStringLiteral("cobro");
        return r;
    }
    // The exact code is tried first. A name search follows only for text with a non-digit, and
    // only its first hit is taken.
    std::optional<QJsonObject> hallado = m_catalogo.porCodigo(t);
    // A code that is all digits is a barcode: it never falls back to a name that happens to
    // contain it ("400" is not "Ibuprofeno 400 mg").
    const bool soloDigitos = std::all_of(t.cbegin(), t.cend(), [](QChar c) { return c.isDigit(); });
    if (!hallado && !soloDigitos) {
        const QList<QJsonObject> hits = m_catalogo.buscar(t, 1);
        if (!hits.isEmpty())
            hallado = hits.first();
    }
    if (!hallado)
        return mensaje(QStringLiteral("No se encontró el código %1").arg(t));
    Respuesta r = agregarProducto(*hallado);
    r.listo = true;
    return r;
}

Respuesta Carrito::agregarPorId(const QString &productoId)
{
    const QJsonObject *p = m_catalogo.producto(productoId);
    if (!p)
        return mensaje(QStringLiteral("Ese producto ya no está en el catálogo de este equipo."));
    return agregarProducto(*p);
}

Respuesta Carrito::agregarProducto(const QJsonObject &producto)
{
    const bool libre = esLibre(producto);
    const bool base = tieneBase(producto);
    // Checks run in order. A product with price options that is not already a quoted copy opens
    // the option picker, and a weighed product opens the weight dialog. Anything else adds one
    // unit.
    if (!libre && !base && !leerOpcionesPrecio(producto).isEmpty()) {
        Respuesta r;
        r.abrir = QStringLiteral("opciones");
        r.producto = producto;
        return r;
    }
    if (!libre && bandera(producto.value(QLatin1String("por_peso")))) {
        Respuesta r;
        r.abrir = QStringLiteral("peso");
        r.producto = producto;
        return r;
    }
    const QString id = idDe(producto);
    // Free lines and quoted copies skip the stock check here.
    if (!libre && !base) {
        if (auto aviso = avisoPara(producto, enCarrito(id), 1))
            return mensaje(*aviso);
    }
    m_estado.lineaActiva = id;
    // Adding a product that already has its own line adds 1 to it instead of making another line.
    if (LineaCarrito *l = linea(id))
        l->cantidad += 1;
    else
        agregarLinea(producto, 1);
    return cambio();
}

Respuesta Carrito::elegirOpcion(const QString &productoId, int indice)
{
    const QJsonObject *producto = m_catalogo.producto(productoId);
    const QList<OpcionPrecio> opciones = producto ? leerOpcionesPrecio(*producto) : QList<OpcionPrecio>{};
    // The index is checked against the catalogue's options now, which may differ from those the
    // picker showed. A product that is gone gives an empty list and so a refusal.
    if (indice < 0 || indice >= opciones.size())
        return mensaje(QStringLiteral("Esa opción ya no está disponible."));
    const OpcionPrecio &opcion = opciones[indice];
    // An option that names its own product adds that product, with all of its checks.
    if (opcion.producto_id) {
        // The picker stays open: each tap adds one more of that flavour.
        const QJsonObject *objetivo = m_catalogo.producto(*opcion.producto_id);
        if (!objetivo)
            return mensaje(QStringLiteral("El sabor \"%1\" aún no bajó a este equipo: toca Sincronizar ahora.")
                                   .arg(opcion.nombre),
                           4000);
        return agregarProducto(*objetivo);
    }
    // producto is non-null here, since a missing product left opciones empty. The option becomes a
    // free line: id "producto#uuid", name "Producto · opción", the option's price, and the
    // wholesale and option fields cleared so only that price applies.
    QJsonObject linea = *producto;
    linea.insert(kId, productoId + QLatin1Char('#') + uuid());
    linea.insert(kNombre, producto->value(kNombre).toString() + QStringLiteral(" · ") + opcion.nombre);
    linea.insert(QStringLiteral("precio_venta"), numeroATexto(opcion.precio));
    linea.insert(QStringLiteral("precio_ref_usd"), numeroTextoONulo(opcion.ref));
    linea.insert(QStringLiteral("precio_ref_usd_mayoreo"), QJsonValue::Null);
    linea.insert(QStringLiteral("precio_mayoreo"), QJsonValue::Null);
    linea.insert(QStringLiteral("opciones_precio"), QJsonValue::Null);
    linea.insert(QStringLiteral("libre"), true);
    linea.insert(QStringLiteral("es_servicio"), 1);
    agregarLinea(linea, 1);
    Respuesta r;
    r.listo = true;
    return cambio(r);
}

Respuesta Carrito::sumarCantidad(const QString &lineaId, int delta)
{
    LineaCarrito *l = linea(lineaId);
    // Only steps of +1 and −1 are accepted.
    if (!l || (delta != 1 && delta != -1))
        return {};
    // Only increases are checked, against the stock of the line's base product.
    if (delta > 0 && !esLibre(l->producto)) {
        const QString base = baseDe(l->producto);
        if (auto aviso = avisoPara(l->producto, enCarrito(base), 1))
            return mensaje(*aviso);
    }
    m_estado.lineaActiva = lineaId;
    // The line is already active when a too-large quantity is refused, but no cambio follows, so
    // the version stays.
    if (l->cantidad + delta > kCantidadMaxima)
        return mensaje(QStringLiteral("La cantidad es demasiado grande."));
    l->cantidad += delta;
    // Reaching zero removes the line along with its manual price.
    if (l->cantidad <= 0)
        quitar(lineaId);
    return cambio();
}

Respuesta Carrito::confirmarPeso(const QString &productoId, const QString &texto)
{
    const QJsonObject *producto = m_catalogo.producto(productoId);
    const std::optional<double> peso = leerCantidad(texto);
    // Writing the check as !(peso <= max) also rejects NaN.
    if (!peso || !(*peso <= kCantidadMaxima))
        return mensaje(QStringLiteral("Ingresa un peso válido en kg (ej. 0,750)."));
    if (!producto)
        return mensaje(QStringLiteral("Ese producto ya no está en el catálogo de este equipo."));
    // Only a product sold by weight takes a fraction: a page that names a box here gets whole
    // boxes or nothing.
    if (!bandera(producto->value(QLatin1String("por_peso"))) && *peso != std::floor(*peso))
        return mensaje(QString::fromUtf8(kCantidadSinDecimales));
    // yaEnCarrito is 0 because the weight replaces the line's quantity instead of adding to it.
    if (auto aviso = avisoPara(*producto, 0, *peso))
        return mensaje(*aviso);
    m_estado.lineaActiva = productoId;
    // Weighing again sets an existing line's quantity.
    if (LineaCarrito *l = linea(productoId))
        l->cantidad = *peso;
    else
        agregarLinea(*producto, *peso);
    Respuesta r;
    r.listo = true;
    return cambio(r);
}

Respuesta Carrito::agregarMontoLibre(const QString &descripcion, const QString &precioTexto)
{
    const QString invalido = QStringLiteral("Escribe un precio válido para el monto libre.");
    // Whole units of the base currency, read as every money field reads it: what the line
    // shows is what was typed, never a rounding of it.
    const MontoLeido leido = leerMonto(precioTexto, QString());
    if (!leido.error.isEmpty())
        return mensaje(leido.error);
    const double precio = leido.valor;
    // Rejects zero, negatives and NaN.
    if (!(precio > 0))
        return mensaje(invalido);
    const QString nombre = descripcion.trimmed();
    // An over-long description is refused. An empty one becomes "Varios".
    if (const auto largo = textoMuyLargo(nombre, Largo::Nombre, QStringLiteral("Descripción")))
        return mensaje(*largo);
    const QString id = QStringLiteral("libre-") + uuid();
    agregarLinea(QJsonObject{{kId, id},
                             {kNombre, nombre.isEmpty() ? QStringLiteral("Varios") : nombre},
                             {QStringLiteral("precio_venta"), numeroATexto(precio)},
                             {QStringLiteral("precio_ref_usd"), QJsonValue::Null},
                             {QStringLiteral("codigo_barras"), QJsonValue::Null},
                             {QStringLiteral("es_servicio"), 1},
                             {QStringLiteral("libre"), true}},
                 1);
    m_estado.lineaActiva = id;
    Respuesta r;
    r.listo = true;
    return cambio(r);
}

Respuesta Carrito::fijarCantidad(const QString &lineaId, const QString &texto)
{
    // What can't be read as a quantity says why, in the dialog, and changes nothing.
    const auto leido = leerTecleado(texto, ClaseNumero::Unidades);
    // A reading error is shown in the dialog. Reading no number returns an empty answer and
    // changes nothing.
    if (!leido)
        return mensaje(leido.error());
    if (!leido.valor())
        return {};
    // Any fraction is dropped: 2.7 becomes 2.
    const double n = std::floor(*leido.valor());
    if (n > kCantidadMaxima)
        return mensaje(QStringLiteral("La cantidad es demasiado grande."));
    LineaCarrito *l = linea(lineaId);
    Respuesta r;
    r.listo = true;
    // A line that no longer exists closes the dialog and changes nothing.
    if (!l)
        return r;
    if (!esLibre(l->producto) && n > 0) {
        // Checks the new total for the base. Example: this line holds 3 and another line of the
        // base holds 2; setting 5 checks 2 + 5, not 3 + 2 + 5.
        if (auto aviso = avisoPara(l->producto, enCarrito(baseDe(l->producto), lineaId), n))
            return mensaje(*aviso);
    }
    // Zero removes the line.
    if (n == 0)
        quitar(lineaId);
    else
        l->cantidad = n;
    return cambio(r);
}

Respuesta Carrito::aplicarDescuento(const QString &lineaId, const QString &texto)
{
    LineaCarrito *l = linea(lineaId);
    if (!l)
        return {};
    // The typed price is validated against the line's list price and kept as that line's manual
    // price.
    const PrecioValidado v = validarPrecioDescuento(texto, numeroO0(l->producto.value(QLatin1String("precio_venta"))));
    if (!v.ok)
        return mensaje(v.error, 3000);
    m_estado.ofertas.insert(lineaId, v.precio);
    Respuesta r;
    r.listo = true;
    return cambio(r);
}

Respuesta Carrito::quitarDescuento(const QString &lineaId)
{
    // No manual price on the line means no change and no version bump.
    if (!m_estado.ofertas.remove(lineaId))
        return {};
    return cambio();
}

Respuesta Carrito::elegirMayoreoLinea(const QString &lineaId)
{
    LineaCarrito *l = linea(lineaId);
    if (!l)
        return {};
    const LineaValorizada v = valorizarLinea(*l);
    // A product with no wholesale price does nothing.
    if (!v.producto.precioMayoreo)
        return {};
    // The wholesale price is stored as the line's manual price.
    m_estado.ofertas.insert(lineaId, *v.producto.precioMayoreo);
    return cambio();
}

Respuesta Carrito::alternarMayoreo()
{
    // With automatic wholesale the toggle does nothing.
    if (m_mayoreoAuto == MayoreoAuto::Si)
        return {};
    QList<LineaMayoreo> lineas;
    for (const LineaCarrito &l : m_estado.lineas) {
        const LineaValorizada v = valorizarLinea(l);
        lineas.append({v.producto.id, v.producto.precio_venta, v.producto.precioMayoreo});
    }
    Ofertas nuevas = murendal::alternarMayoreo(lineas, m_estado.ofertas);
    // Ofertas that come back unchanged leave the version as it was.
    if (nuevas == m_estado.ofertas)
        return {};
    m_estado.ofertas = std::move(nuevas);
    return cambio();
}

Respuesta Carrito::quitarLinea(const QString &lineaId)
{
    if (!linea(lineaId))
        return {};
    quitar(lineaId);
    return cambio();
}

Respuesta Carrito::activarLinea(const QString &lineaId)
{
    // A missing line, or the line already active, changes nothing.
    if (!linea(lineaId) || m_estado.lineaActiva == lineaId)
        return {};
    m_estado.lineaActiva = lineaId;
    return cambio();
}

Respuesta Carrito::vaciar()
{
    // ventaPendienteId is left as it is.
    m_estado.lineas.clear();
    m_estado.ofertas.clear();
    m_estado.clienteId.reset();
    m_estado.cotizacion.reset();
    m_estado.lineaActiva.reset();
    return cambio();
}

Respuesta Carrito::elegirCliente(const std::optional<QString> &clienteId)
{
    // nullopt clears the customer, while an id must still be in the catalogue.
    if (clienteId && !m_catalogo.cliente(*clienteId))
        return mensaje(QStringLiteral("Ese cliente ya no está en este equipo."));
    m_estado.clienteId = clienteId;
    return cambio();
}

Respuesta Carrito::buscarClientePorRut(const QString &texto)
{
    // Both sides go through normalizarRut, so spacing and dots don't matter; the first match wins.
    // An input that normalizes to nothing does nothing.
    const QString rut = normalizarRut(texto);
    if (rut.isEmpty())
        return {};
    for (const QJsonObject &c : m_catalogo.clientes()) {
        if (normalizarRut(c.value(QLatin1String("rut")).toString()) == rut) {
            m_estado.clienteId = idDe(c);
            Respuesta r;
            r.listo = true;
            return cambio(r);
        }
    }
    return mensaje(QStringLiteral("No hay un cliente con ese RUT. Elígelo en la lista o créalo en Clientes."), 3500);
}

Respuesta Carrito::soltarCotizacion()
{
    if (!m_estado.cotizacion)
        return {};
    m_estado.cotizacion.reset();
    return cambio();
}

Respuesta Carrito::cargarCotizacion(const CotizacionGuardada &c, const QJsonObject &registro, const QDateTime &ahora)
{
    // Validity and prices are both judged at the same `ahora`.
    const bool vigente = cotizacionVigente(c, ahora);
    QList<LineaCarrito> lineas;
    Ofertas ofertas;
    const QList<PrecioCotizado> precios = preciosCotizacion(c, ahora);
    for (qsizetype i = 0; i < precios.size(); ++i) {
        const ItemCotizacion &item = precios[i].item;
        const QJsonObject *producto = item.producto_id ? m_catalogo.producto(*item.producto_id) : nullptr;
        // An item without a product id, or whose product is not in the catalogue, becomes a free
        // line.
        if (!producto) {
            // A free item, or a product no longer sold here: a free line at the quoted price.
            lineas.append({QJsonObject{{kId, QStringLiteral("libre-cot-%1-%2").arg(c.id).arg(i)},
                                       {kNombre, item.nombre},
                                       {QStringLiteral("precio_venta"), numeroATexto(std::isfinite(item.precio) ? item.precio : 0)},
                                       {QStringLiteral("precio_ref_usd"), numeroTextoONulo(item.ref_usd)},
                                       {QStringLiteral("codigo_barras"), QJsonValue::Null},
                                       {QStringLiteral("es_servicio"), 1},
                                       {QStringLiteral("libre"), true}},
                           item.cantidad});
            continue;
        }
        QJsonObject p = *producto;
        const QString base = idDe(p);
        const bool repetido = std::any_of(lineas.cbegin(), lineas.cend(),
                                          [&](const LineaCarrito &l) { return idDe(l.producto) == base; });
        // An item with a description, or a product that already has a line, gets its own id
        // base#cot-i with baseId = base. It stays a separate line, but its stock counts against
        // the base. The first plain item keeps the product's id.
        if ((item.descripcion && !item.descripcion->isEmpty()) || repetido) {
            p.insert(kId, base + QStringLiteral("#cot-") + QString::number(i));
            p.insert(QStringLiteral("baseId"), base);
            if (item.descripcion && !item.descripcion->isEmpty())
                p.insert(QStringLiteral("sabores"), QJsonArray::fromStringList(item.descripcion->split(QStringLiteral(", "))));
        }
        const LineaCarrito linea{p, item.cantidad};
        // Today's price of the line alone; only a quoted price that differs becomes a manual one.
        const double hoy = precioLinea(valorizarLinea(linea), {}, MayoreoAuto::Si);
        if (precios[i].precioFijo && *precios[i].precioFijo != hoy)
            ofertas.insert(idDe(p), *precios[i].precioFijo);
        lineas.append(linea);
    }
    // The whole cart is replaced, and earlier manual prices are dropped.
    m_estado.lineas = std::move(lineas);
    m_estado.ofertas = std::move(ofertas);
    m_estado.clienteId = c.cliente_id;
    m_estado.lineaActiva.reset();
    // The record is kept with vigente added, and travels with the cart.
    QJsonObject enlazada = registro;
    enlazada.insert(QStringLiteral("vigente"), vigente);
    m_estado.cotizacion = enlazada;
    Respuesta r;
    r.listo = true;
    if (!vigente) {
        r.mensaje = QStringLiteral("Cotización vencida: se cobra con los precios de hoy.");
        r.mensajeMs = 4000;
    }
    return cambio(r);
}

FuncionesVenta funcionesVenta(const ConfigNegocio &config, bool haySabores) noexcept
{
    // With no rubro, each of the three features follows haySabores. Otherwise each one is looked
    // up for the rubro and country.
    if (config.rubro.trimmed().isEmpty())
        return {haySabores, haySabores, haySabores};
    const QString pais = paisNegocio(config);
    return {tieneFuncion(config.rubro, QStringLiteral("posVisual"), pais),
            tieneFuncion(config.rubro, QStringLiteral("mayoreoAuto"), pais),
            tieneFuncion(config.rubro, QStringLiteral("delivery"), pais)};
}

// A cart row with every key at its empty value.
static const QJsonObject &plantillaFila()
{
    // The template is built once and copied for every row.
    static const QJsonObject plantilla{
            {QStringLiteral("id"), QString()},
            {QStringLiteral("productoId"), QJsonValue::Null},
            {QStringLiteral("nombre"), QString()},
            {QStringLiteral("cantidad"), 0},
            {QStringLiteral("porPeso"), false},
            {QStringLiteral("libre"), false},
            {QStringLiteral("precioLista"), 0},
            {QStringLiteral("precioUnitario"), 0},
            {QStringLiteral("total"), 0},
            {QStringLiteral("manual"), false},
            {QStringLiteral("mayoreo"), false},
            {QStringLiteral("precioMayoreo"), QJsonValue::Null},
            {QStringLiteral("refUsd"), 0},
            {QStringLiteral("sabores"), QJsonArray()},
            {QStringLiteral("stock"), QJsonValue::Null},
            {QStringLiteral("fotoUrl"), QJsonValue::Null},
            {QStringLiteral("codigo"), QJsonValue::Null},
    };
    return plantilla;
}

CarritoPreciado preciarCarrito(const EstadoCarrito &estado, const CatalogoVenta &catalogo, const ConfigNegocio &config)
{
    CarritoPreciado c;
    c.funciones = funcionesVenta(config, catalogo.haySabores());
    const MayoreoAuto automatico = c.funciones.mayoreoAuto ? MayoreoAuto::Si : MayoreoAuto::No;
    // Carrito is built over a copy because the caller's state is const.
    EstadoCarrito copia = estado;
    const QList<LineaValorizada> lineas = Carrito(copia, catalogo, automatico).valorizadas();

    c.lineas.reserve(lineas.size());
    for (const LineaValorizada &v : lineas) {
        LineaPreciada l;
        l.id = v.producto.id;
        if (!v.producto.libre)
            l.productoId = v.producto.baseId.value_or(v.producto.id);
        l.nombre = v.producto.nombre;
        l.sabores = v.producto.sabores;
        l.cantidad = v.cantidad;
        l.libre = v.producto.libre;
        l.precioLista = v.producto.precio_venta;
        l.precioUnitario = precioLinea(v, estado.ofertas, automatico);
        l.total = importeLinea(l.precioUnitario, l.cantidad);
        l.manual = estado.ofertas.contains(v.producto.id);
        // A line with a manual price never shows as wholesale.
        l.mayoreo = !l.manual && aplicaMayoreo(v, automatico);
        l.precioMayoreo = v.producto.precioMayoreo;
        l.refUsd = referenciaUsdLinea(v, estado.ofertas, automatico, config);
        // The subtotal uses list or wholesale prices and ignores manual ones. A line of 2 at list
        // 1000 with a manual 800 adds 2000 here, while its own total is 1600.
        c.subtotal += importeLinea(l.mayoreo ? *v.producto.precioMayoreo : v.producto.precio_venta, l.cantidad);
        c.unidades += l.cantidad;
        c.lineas.append(std::move(l));
    }
    c.total = totalCarrito(lineas, estado.ofertas, automatico);
    // Never negative: manual prices above list give a discount of 0.
    c.descuento = c.subtotal - c.total > 0 ? c.subtotal - c.total : 0;
    c.iva = ivaIncluido(c.total, config);
    c.referencia = referenciaUsdCarrito(lineas, estado.ofertas, automatico, config);
    // Without a reference on every line, a cart-implied rate would price some lines at nothing.
    c.equivalentes = equivalentesUsdBs(c.total, c.referencia.completa ? c.referencia.totalUsdRef : 0, tasasNeg(config));
    // Each figure is the one that currency's checkout asks for this cart (tasasPago, then
    // totalEnMoneda: the day's dollar rate, the cart's own bolívar rate), so the cart, the
    // customer display, the ticket and the checkout show one dollar and one bolívar figure, and
    // paying it covers the sale. Without a rate the reference stands, as the checkout has none.
    if (c.equivalentes) {
        const auto cobrado = [&](const QString &moneda, double referencia) {
            const EntradaTasasPago tp{c.total, c.referencia.totalUsdRef, tasasNeg(config), QStringLiteral("efectivo"),
                                      moneda, false, c.referencia.completa};
            const double x = totalEnMoneda(c.total, moneda, tasasPago(tp));
            // A non-finite or non-positive checkout amount falls back to montoACobrar of the
            // reference.
            return std::isfinite(x) && x > 0 ? x : montoACobrar(referencia, moneda);
        };
        const QString usd = QStringLiteral("USD"), ves = QStringLiteral("VES");
        QString t = formatoDinero(cobrado(usd, c.equivalentes->usd), usd);
        // The bolívar figure is added only when its reference is above zero.
        if (c.equivalentes->bs > 0)
            t += QStringLiteral(" · ") + formatoDinero(cobrado(ves, c.equivalentes->bs), ves);
        c.refTexto = t;
    }
    return c;
}

QJsonObject registroCarrito(const EstadoCarrito &estado, const CatalogoVenta &catalogo, const ConfigNegocio &config)
{
    return registroCarrito(preciarCarrito(estado, catalogo, config), estado, catalogo, config);
}

QJsonObject registroCarrito(const CarritoPreciado &carrito, const EstadoCarrito &estado, const CatalogoVenta &catalogo,
                            const ConfigNegocio &config)
{
    QJsonArray filas;
    for (qsizetype i = 0; i < carrito.lineas.size(); ++i) {
        const LineaPreciada &l = carrito.lineas[i];
        // Row i reads estado.lineas[i], so the priced lines must match the state's lines in order
        // and count, as preciarCarrito builds them from that state.
        const QJsonObject &producto = estado.lineas[i].producto;
        const QJsonObject *actual = l.productoId ? catalogo.producto(*l.productoId) : nullptr;
        // Every row has the same keys: copying a row that holds them and setting the values
        // costs half of building each row key by key, which is most of a re-pricing.
        QJsonObject fila = plantillaFila();
        fila.insert(QLatin1String("id"), l.id);
        fila.insert(QLatin1String("productoId"), l.productoId ? QJsonValue(*l.productoId) : QJsonValue(QJsonValue::Null));
        fila.insert(QLatin1String("nombre"), l.nombre);
        fila.insert(QLatin1String("cantidad"), l.cantidad);
        fila.insert(QLatin1String("porPeso"), bandera(producto.value(QLatin1String("por_peso"))));
        fila.insert(QLatin1String("libre"), l.libre);
        fila.insert(QLatin1String("precioLista"), l.precioLista);
        fila.insert(QLatin1String("precioUnitario"), l.precioUnitario);
        fila.insert(QLatin1String("total"), l.total);
        fila.insert(QLatin1String("manual"), l.manual);
        fila.insert(QLatin1String("mayoreo"), l.mayoreo);
        if (l.precioMayoreo)
            fila.insert(QLatin1String("precioMayoreo"), *l.precioMayoreo);
        fila.insert(QLatin1String("refUsd"), l.refUsd);
        if (!l.sabores.isEmpty())
            fila.insert(QLatin1String("sabores"), QJsonArray::fromStringList(l.sabores));
        // Free lines have no product; a product without lots shows its code instead of a stock.
        if (actual && catalogo.tieneLotes(*l.productoId))
            fila.insert(QLatin1String("stock"), catalogo.stockParaAviso(*actual));
        fila.insert(QLatin1String("fotoUrl"), producto.value(QLatin1String("foto_url")));
        fila.insert(QLatin1String("codigo"), producto.value(QLatin1String("codigo_barras")));
        filas.append(fila);
    }

    QJsonValue cliente = QJsonValue::Null;
    if (estado.clienteId) {
        // A customer missing from the catalogue is sent as null.
        if (const QJsonObject *c = catalogo.cliente(*estado.clienteId))
            cliente = QJsonObject{{QStringLiteral("id"), c->value(kId)},
                                  {QStringLiteral("nombre"), c->value(kNombre)},
                                  {QStringLiteral("rut"), c->value(QLatin1String("rut"))},
                                  {QStringLiteral("telefono"), c->value(QLatin1String("telefono"))},
                                  {QStringLiteral("puntos"), numeroO0(c->value(QLatin1String("puntos")))}};
    }

    return QJsonObject{
        {QStringLiteral("version"), double(estado.version)},
        {QStringLiteral("lineas"), filas},
        {QStringLiteral("lineaActiva"), estado.lineaActiva ? QJsonValue(*estado.lineaActiva) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("subtotal"), carrito.subtotal},
        {QStringLiteral("descuento"), carrito.descuento},
        {QStringLiteral("total"), carrito.total},
        {QStringLiteral("iva"), carrito.iva},
        {QStringLiteral("unidades"), carrito.unidades},
        {QStringLiteral("moneda"), config.moneda},
        {QStringLiteral("totalUsdRef"), carrito.referencia.totalUsdRef},
        {QStringLiteral("referenciaCompleta"), carrito.referencia.completa},
        {QStringLiteral("refTexto"), carrito.refTexto ? QJsonValue(*carrito.refTexto) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("cliente"), cliente},
        {QStringLiteral("puntosGanados"), puntosGanados(carrito.total)},
        {QStringLiteral("cotizacion"), estado.cotizacion ? QJsonValue(*estado.cotizacion) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("funciones"),
         QJsonObject{{QStringLiteral("visual"), carrito.funciones.visual},
                     {QStringLiteral("mayoreoAuto"), carrito.funciones.mayoreoAuto},
                     {QStringLiteral("delivery"), carrito.funciones.delivery},
                     {QStringLiteral("multiMoneda"), esMultiMoneda(config)},
                     {QStringLiteral("pais"), paisNegocio(config)}}},
        {QStringLiteral("ivaTexto"), opcionalONulo(textoIvaIncluido(config))},
        {QStringLiteral("mayoreoDesde"), kMayoreoDesde},
    };
}

QJsonObject guardadoCarrito(const EstadoCarrito &estado)
{
    // Saved shape: carrito is an array of {producto, cantidad}, and ofertas an object keyed by
    // line id. The optional keys appear only when set. The version is not saved.
    QJsonArray carrito;
    for (const LineaCarrito &l : estado.lineas)
        carrito.append(QJsonObject{{QStringLiteral("producto"), l.producto}, {QStringLiteral("cantidad"), l.cantidad}});
    QJsonObject ofertas;
    for (auto it = estado.ofertas.cbegin(); it != estado.ofertas.cend(); ++it)
        ofertas.insert(it.key(), it.value());
    QJsonObject o{{QStringLiteral("carrito"), carrito}, {QStringLiteral("ofertas"), ofertas}};
    if (estado.clienteId)
        o.insert(QStringLiteral("clienteId"), *estado.clienteId);
    if (estado.lineaActiva)
        o.insert(QStringLiteral("lineaActiva"), *estado.lineaActiva);
    if (estado.cotizacion)
        o.insert(QStringLiteral("cotizacion"), *estado.cotizacion);
    if (estado.ventaPendienteId)
        o.insert(QStringLiteral("ventaPendienteId"), *estado.ventaPendienteId);
    return o;
}

EstadoCarrito leerGuardado(const QJsonObject &guardado)
{
    EstadoCarrito e;
    // The object is written to compact JSON and read back by leerCarrito. A failed read gives an
    // empty state.
    const auto leido =
            leerCarrito(QString::fromUtf8(QJsonDocument(guardado).toJson(QJsonDocument::Compact)));
    if (!leido)
        return e;
    e.lineas = leido->carrito;
    e.ofertas = leido->ofertas;
    e.clienteId = leido->clienteId;
    // These keys are read straight from the object, each only when it has the right JSON type.
    if (guardado.value(QLatin1String("lineaActiva")).isString())
        e.lineaActiva = guardado.value(QLatin1String("lineaActiva")).toString();
    if (guardado.value(QLatin1String("cotizacion")).isObject())
        e.cotizacion = guardado.value(QLatin1String("cotizacion")).toObject();
    if (guardado.value(QLatin1String("ventaPendienteId")).isString())
        e.ventaPendienteId = guardado.value(QLatin1String("ventaPendienteId")).toString();
    return e;
}

} // namespace murendal::pos
