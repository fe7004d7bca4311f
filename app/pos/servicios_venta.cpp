/*
 * Runs the sale screen's cart: it keeps an in-memory catalogue of products, lot stock, clients and
 * a flag for whether any flavour exists, and one cart state for the active business, saved as JSON
 * in the carritos table. Database commits mark tables dirty, and a short single-shot timer rereads
 * only what changed. Bridge commands registered at construction run against a Carrito built over
 * that state and the catalogue; when one reports a change, the cart is saved and the priced record
 * goes out as a "carrito" event and the publicado signal. Pricing is cached in hecho() and redone
 * only when the catalogue version, the cart state or the business config differs. restaurar runs
 * before commands so that a switch of business swaps the cart first.
 */
#include "servicios_venta.h"
#include "vista_venta.h"
#include "cotizaciones.h"
#include "ventas_del_dia.h"

#include "data/almacen_local.h"
#include "data/bd_local.h"
#include "data/celdas.h"
#include "data/configuracion.h"
#include "data/identidad.h"
#include "data/memoria.h"
#include "data/servicios_datos.h"
#include "rules/lectura_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <sqlite3.h>

namespace murendal::pos {

using datos::BdLocal;

namespace {

// Table names matched against each commit's changed tables and kept in m_sucias until the next
// reload.
const QString kProductos = QStringLiteral("productos");
const QString kLotes = QStringLiteral("lotes");
const QString kClientes = QStringLiteral("clientes");
const QString kSabores = QStringLiteral("sabores");

// Upper bound on name-search results. A request's limite is clamped into 1..60, and a request
// without one gets 60.
constexpr int kLimiteBusqueda = 60;

// The sale screen's columns of a product; `activo` tells a changed row to stay or to go.
const QString kColumnasProducto = QStringLiteral(
        "id, nombre, precio_venta, precio_ref_usd, codigo_barras, es_servicio, foto_url, sabores_requeridos, "
        "precio_mayoreo, precio_ref_usd_mayoreo, opciones_precio, principio_activo, codigo_caja, por_peso");

} // namespace

ServiciosVenta::ServiciosVenta(Puente &puente, ServiciosDatos &datos, QObject *parent)
    : QObject(parent), m_puente(puente), m_datos(datos)
{
    registrarComandos();
    BdLocal *bd = m_datos.bd();
    if (!bd)
        return; // the data layer reports why it could not open; every command answers that

    // The single-shot 30 ms timer folds a burst of commits into one recargar. It is started only
    // when idle, so later changes inside the window do not push the reload back.
    m_recarga.setSingleShot(true);
    m_recarga.setInterval(30);
    connect(&m_recarga, &QTimer::timeout, this, &ServiciosVenta::recargar);
    // Announced just before the tables of the same commit: which product rows and lots it wrote.
    connect(bd, &BdLocal::filasCambiadas, this, [this](const datos::CambiosFilas &cambios) {
        // Each tracker records its table's written rows, so recargar can reread just those instead
        // of the whole table.
        m_productos.anotar(cambios);
        m_lotes.anotar(cambios);
    });
    connect(bd, &BdLocal::tablasCambiadas, this, [this](const QSet<QString> &tablas) {
        for (const QString &t : {kProductos, kLotes, kClientes, kSabores})
            if (tablas.contains(t))
                m_sucias.insert(t);
        if (!m_sucias.isEmpty() && !m_recarga.isActive())
            m_recarga.start();
    });
    // A business switch loads that business's cart; a config change only republishes, since prices
    // and the record are computed from the config.
    connect(m_datos.almacen(), &datos::AlmacenLocal::cambiado, this, [this](const QString &clave) {
        if (clave == QLatin1String(datos::kClaveNegocioActivo))
            restaurar();
        else if (clave == QLatin1String(datos::kClaveConfig))
            publicar();
    });
    // Every table is marked dirty so the first recargar loads the full catalogue before restaurar
    // loads the cart.
    m_sucias = {kProductos, kLotes, kClientes, kSabores};
    recargar();
    restaurar();
}

std::optional<QString> ServiciosVenta::negocio() const
{
    // Without an identity service there is no active business, and every cart path then treats the
    // cart as unsaved.
    return m_datos.identidad() ? m_datos.identidad()->leerNegocioActivo() : std::nullopt;
}

MayoreoAuto ServiciosVenta::mayoreoAuto() const
{
    const ConfigNegocio config = m_datos.configuracion()->leerConfigNegocio();
    // Read on every call, so a config change takes effect with the next command and needs no
    // reload.
    return funcionesVenta(config, m_catalogo.haySabores()).mayoreoAuto ? MayoreoAuto::Si : MayoreoAuto::No;
}

void ServiciosVenta::recargar()
{
    BdLocal *bd = m_datos.bd();
    if (!bd || m_sucias.isEmpty())
        return;
    // The dirty set is taken and emptied in one step, so a commit that arrives during this reload
    // marks its tables again for the next run.
    const QSet<QString> sucias = std::exchange(m_sucias, {});
    // Bumped before any read, so hecho() reprices even when a query below fails.
    ++m_versionCatalogo;
    if (sucias.contains(kProductos)) {
        // Only the rows a commit wrote are read again, and only their products move in the
        // search index; a deletion or a whole-table download is compared product by product.
        if (m_productos.todas()) {
            // A full reread keeps only active rows, ordered by name then id, and
            // conciliarProductos compares them with what is held.
            const auto filas = bd->filas(
                    QStringLiteral("SELECT %1 FROM productos WHERE activo = 1 ORDER BY nombre, id").arg(kColumnasProducto));
            if (filas) {
                m_catalogo.conciliarProductos(filas.valor());
                m_productos.olvidar();
                // The rows read, and the products a download replaced, are freed now.
                datos::devolverMemoriaLibre();
            }
        } else if (m_productos.hayFilas()) {
            // The changed rowids are bound as one JSON array and expanded by json_each. activo is
            // read too, so a row that was deactivated can be removed rather than updated.
            const auto filas = bd->filas(
                    QStringLiteral("SELECT %1, activo FROM productos WHERE rowid IN (SELECT value FROM json_each(?))")
                            .arg(kColumnasProducto),
                    {m_productos.filasJson()});
            if (filas) {
                m_catalogo.actualizarProductos(filas.valor());
                m_productos.olvidar();
            } else {
                // On failure the rows are kept and the tracker switches to a full read, which
                // happens at the next products change.
                m_productos.releerTodo();
            }
        }
    }
    if (sucias.contains(kLotes))
        recargarStock(*bd);
    if (sucias.contains(kClientes)) {
        // A NULL activo counts as active; the whole client list is replaced each time.
        const auto filas = bd->filas(QStringLiteral("SELECT id, nombre, rut, puntos, telefono FROM clientes "
                                                    "WHERE activo = 1 OR activo IS NULL ORDER BY nombre"));
        if (filas)
            m_catalogo.fijarClientes(filas.valor());
    }
    if (sucias.contains(kSabores)) {
        // The row is present only when at least one active flavour exists, so has_value() is the
        // flag; LIMIT 1 stops at the first match.
        const auto fila = bd->fila(QStringLiteral("SELECT 1 AS hay FROM sabores WHERE activo = 1 LIMIT 1"));
        if (fila)
            m_catalogo.fijarHaySabores(fila.valor().has_value());
    }
    // Always republished, because the catalogue version moved even if nothing new was read.
    publicar();
}

// A sale re-sums only the products whose lots it took from; a download that replaced lots
// sums them all again. Read straight from the statement: this follows every sale.
void ServiciosVenta::recargarStock(BdLocal &bd)
{
    // Nothing recorded for lots means there is nothing to sum.
    if (!m_lotes.todas() && !m_lotes.hayFilas())
        return;
    const bool todas = m_lotes.todas();
    QHash<QString, double> suma;
    const auto leer = [&suma](sqlite3_stmt *stmt) {
        suma.insert(datos::textoCelda(stmt, 0), sqlite3_column_double(stmt, 1));
    };
    // Stock is the total over all of a product's lots, so the partial query sums every lot of each
    // product touched, not only the changed rows. Example: product A has lots of 3 and 2, and a
    // sale sets the first to 1; A is summed again to 1 + 2 = 3.
    const auto r = todas ? bd.recorrerSoloLectura(QStringLiteral("SELECT producto_id, sum(CAST(cantidad AS REAL)) FROM lotes "
                                                                 "GROUP BY producto_id"),
                                                  {}, nullptr, leer)
                         : bd.recorrerSoloLectura(QStringLiteral("SELECT producto_id, sum(CAST(cantidad AS REAL)) FROM lotes "
                                                                 "WHERE producto_id IN (SELECT producto_id FROM lotes WHERE "
                                                                 "rowid IN (SELECT value FROM json_each(?))) GROUP BY "
                                                                 "producto_id"),
                                                  {m_lotes.filasJson()}, nullptr, leer);
    if (!r) {
        qWarning("No se pudo leer el stock: %s", qPrintable(r.error()));
        m_lotes.releerTodo(); // the next change reads it all
        return;
    }
    // A full read hands over the whole map; a partial one only the products it summed.
    if (todas)
        m_catalogo.fijarStock(std::move(suma));
    else
        m_catalogo.fijarStockDe(suma);
    m_lotes.olvidar();
}

void ServiciosVenta::restaurar()
{
    const std::optional<QString> n = negocio();
    // Both optionals empty compare equal, but the `&& n` makes an absent business reset the cart
    // on every call instead of returning.
    if (n == m_negocioCargado && n)
        return;
    m_negocioCargado = n;
    // The version only grows across resets, so a fresh or restored cart never equals the one it
    // replaced, and the hecho() cache sees the change.
    const qint64 version = m_estado.version;
    m_estado = {};
    m_estado.version = version + 1;
    if (n && m_datos.bd()) {
        const auto fila = m_datos.bd()->fila(QStringLiteral("SELECT guardado FROM carritos WHERE id = ?"), {*n});
        if (fila && fila.valor()) {
            const QJsonDocument doc = QJsonDocument::fromJson(fila.valor()->value(QLatin1String("guardado")).toString().toUtf8());
            m_estado = leerGuardado(doc.object());
            // leerGuardado overwrites the version it read from disk, so the increased one is set
            // again.
            m_estado.version = version + 1;
        }
    }
    publicar();
}

Resultado<void> ServiciosVenta::guardar()
{
    BdLocal *bd = m_datos.bd();
    // With no database or no business there is nowhere to save, and this counts as success.
    if (!bd || !m_negocioCargado)
        return {};
    // An empty cart with no pending sale removes its row instead of storing an empty cart.
    if (m_estado.lineas.isEmpty() && !m_estado.ventaPendienteId)
        return bd->ejecutar(QStringLiteral("DELETE FROM carritos WHERE id = ?"), {*m_negocioCargado});
    const QString guardado = QString::fromUtf8(QJsonDocument(guardadoCarrito(m_estado)).toJson(QJsonDocument::Compact));
    // Upsert keyed by business id: one saved cart per business.
    return bd->ejecutar(QStringLiteral("INSERT INTO carritos (id, guardado) VALUES (?, ?) "
                                       "ON CONFLICT(id) DO UPDATE SET guardado = excluded.guardado"),
                        {*m_negocioCargado, guardado});
}

const ServiciosVenta::RegistroHecho &ServiciosVenta::hecho() const
{
    // The config is read on every call, because the cache is valid only while it matches the
    // config it was priced with.
    ConfigNegocio config = m_datos.configuracion()->leerConfigNegocio();
    const RegistroHecho *hecho = m_registroHecho ? &*m_registroHecho : nullptr;
    // Cache hit only when all three inputs match. The returned reference points into
    // m_registroHecho, which the next miss replaces.
    if (hecho && hecho->catalogo == m_versionCatalogo && hecho->estado == m_estado && hecho->config == config)
        return *hecho;
    CarritoPreciado preciado = preciarCarrito(m_estado, m_catalogo, config);
    QJsonObject r = registroCarrito(preciado, m_estado, m_catalogo, config);
    m_registroHecho = RegistroHecho{m_estado, m_versionCatalogo, std::move(config), std::move(preciado), std::move(r)};
    return *m_registroHecho;
}

QJsonObject ServiciosVenta::registro() const
{
    return hecho().registro;
}

CarritoPreciado ServiciosVenta::preciado() const
{
    return hecho().preciado;
}

void ServiciosVenta::publicar()
{
    // Copies: whoever hears the signal may reprice the cart and replace the kept ones.
    const QJsonObject registro = hecho().registro;
    const CarritoPreciado preciado = hecho().preciado;
    m_puente.emitirEvento(QStringLiteral("carrito"), registro);
    emit publicado(preciado);
}

QString ServiciosVenta::idVentaPendiente()
{
    // Memory is enough: the sale and the cart's removal are one transaction, so a crash
    // before it leaves no sale under any id, and one after it leaves no cart to charge again.
    // The id goes to disk with the cart's next save.
    if (!m_estado.ventaPendienteId)
        m_estado.ventaPendienteId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return *m_estado.ventaPendienteId;
}

Resultado<void> ServiciosVenta::borrarGuardado()
{
    // Unlike guardar, this deletes whatever the cart holds, pending sale id included.
    BdLocal *bd = m_datos.bd();
    if (!bd || !m_negocioCargado)
        return {};
    return bd->ejecutar(QStringLiteral("DELETE FROM carritos WHERE id = ?"), datos::parametros(*m_negocioCargado));
}

void ServiciosVenta::vaciarTrasCobro()
{
    // The version carries on from the charged cart, so anything compared by state sees the cart
    // emptied.
    const qint64 version = m_estado.version;
    m_estado = {};
    m_estado.version = version + 1;
    // The working copy is empty at once; every window hears of it right after the answer.
    QTimer::singleShot(0, this, &ServiciosVenta::publicar);
}

// Wraps a cart action as a synchronous bridge command. A database that failed to open answers with
// its error before the cart is touched.
void ServiciosVenta::intento(const char *nombre, Intento f)
{
    m_puente.registrarSincrono(QString::fromLatin1(nombre), [this, f](const QJsonObject &args, const Llamada &) {
        if (!m_datos.errorApertura().isEmpty())
            return Resultado<QJsonValue>(Fallo{m_datos.errorApertura()});
        restaurar(); // follows a change of business that has not been announced yet
        Carrito carrito(m_estado, m_catalogo, mayoreoAuto());
        Respuesta r = f(carrito, args);
        // Only a reported change is saved and published; an answer without a change leaves disk
        // and windows as they were.
        if (r.cambio) {
            if (const auto guardado = guardar(); !guardado) {
                // The cart goes on in memory; the cashier is told it would not survive a restart.
                r.mensaje = QStringLiteral("No se pudo guardar el ticket en este equipo: %1").arg(guardado.error());
                r.mensajeMs = 4000;
            }
            publicar();
        }
        return Resultado<QJsonValue>(r.json());
    });
}

// Runs work that must commit together with the cart's save. The cart is saved inside the same
// transaction only when the work bumped its version.
Resultado<QJsonValue> ServiciosVenta::conCarrito(const TrabajoCarrito &trabajo)
{
    BdLocal *bd = m_datos.bd();
    if (!m_datos.errorApertura().isEmpty() || !bd)
        return Fallo{m_datos.errorApertura()};
    restaurar();
    // Copy taken so the in-memory cart can go back to it if the transaction fails, keeping memory
    // equal to what is on disk.
    const EstadoCarrito antes = m_estado;
    Resultado<QJsonValue> valor = QJsonValue();
    const auto hecho = bd->transaccion([&]() -> Resultado<void> {
        Carrito carrito(m_estado, m_catalogo, mayoreoAuto());
        valor = trabajo(carrito, m_estado);
        // A failing result from the work becomes the transaction's failure, so nothing it wrote is
        // kept.
        if (!valor)
            return Fallo{valor.error()};
        return m_estado.version != antes.version ? guardar() : Resultado<void>();
    });
    if (!hecho) {
        // Restored before returning, so a failed save or failed work leaves no half-changed cart
        // behind.
        m_estado = antes;
        return Fallo{hecho.error()};
    }
    // Published only after the commit, so no window sees a cart that might still be rolled back.
    if (m_estado.version != antes.version)
        publicar();
    return valor;
}

void ServiciosVenta::registrarComandos()
{
    intento("escanearCodigo", [](Carrito &c, const QJsonObject &a) { return c.escanearCodigo(textoDe(a, "texto")); });
    intento("agregarProducto", [](Carrito &c, const QJsonObject &a) { return c.agregarPorId(textoDe(a, "id")); });
    intento("elegirOpcion", [](Carrito &c, const QJsonObject &a) {
        // A missing or non-integer indice becomes -1.
        return c.elegirOpcion(textoDe(a, "productoId"), a.value(QLatin1String("indice")).toInt(-1));
    });
    intento("sumarCantidad", [](Carrito &c, const QJsonObject &a) {
        // A missing delta becomes 0.
        return c.sumarCantidad(textoDe(a, "lineaId"), a.value(QLatin1String("delta")).toInt());
    });
    intento("fijarCantidad", [](Carrito &c, const QJsonObject &a) {
        return c.fijarCantidad(textoDe(a, "lineaId"), textoDe(a, "texto"));
    });
    intento("confirmarPeso", [](Carrito &c, const QJsonObject &a) {
        return c.confirmarPeso(textoDe(a, "productoId"), textoDe(a, "texto"));
    });
    intento("agregarMontoLibre", [](Carrito &c, const QJsonObject &a) {
        return c.agregarMontoLibre(textoDe(a, "descripcion"), textoDe(a, "precio"));
    });
    intento("aplicarDescuento", [](Carrito &c, const QJsonObject &a) {
        return c.aplicarDescuento(textoDe(a, "lineaId"), textoDe(a, "texto"));
    });
    intento("quitarDescuento", [](Carrito &c, const QJsonObject &a) { return c.quitarDescuento(textoDe(a, "lineaId")); });
    intento("elegirMayoreoLinea", [](Carrito &c, const QJsonObject &a) { return c.elegirMayoreoLinea(textoDe(a, "lineaId")); });
    intento("alternarMayoreo", [](Carrito &c, const QJsonObject &) { return c.alternarMayoreo(); });
    intento("quitarLinea", [](Carrito &c, const QJsonObject &a) { return c.quitarLinea(textoDe(a, "lineaId")); });
    intento("activarLinea", [](Carrito &c, const QJsonObject &a) { return c.activarLinea(textoDe(a, "lineaId")); });
    intento("vaciarCarrito", [](Carrito &c, const QJsonObject &) { return c.vaciar(); });
    intento("elegirCliente", [](Carrito &c, const QJsonObject &a) {
        const QJsonValue id = a.value(QLatin1String("id"));
        // Any id that is not a string, including null or a missing id, is passed as no client.
        return c.elegirCliente(id.isString() ? std::optional<QString>(id.toString()) : std::nullopt);
    });
    intento("buscarClientePorRut", [](Carrito &c, const QJsonObject &a) { return c.buscarClientePorRut(textoDe(a, "texto")); });
    intento("soltarCotizacion", [](Carrito &c, const QJsonObject &) { return c.soltarCotizacion(); });

    // Read-only, but restaurar may still swap the cart and publish if the business changed.
    m_puente.registrarSincrono(QStringLiteral("carritoActual"), [this](const QJsonObject &, const Llamada &) {
        if (!m_datos.errorApertura().isEmpty())
            return Resultado<QJsonValue>(Fallo{m_datos.errorApertura()});
        restaurar();
        return Resultado<QJsonValue>(registro());
    });
    // The visual look's grid and the options picker: asked again by the page on every
    // "carrito" event, which also follows every catalogue or stock change.
    m_puente.registrarSincrono(QStringLiteral("tarjetasVenta"), [this](const QJsonObject &, const Llamada &) {
        return Resultado<QJsonValue>(tarjetasVenta(m_estado, m_catalogo, m_datos.configuracion()->leerConfigNegocio()));
    });
    m_puente.registrarSincrono(QStringLiteral("opcionesVenta"), [this](const QJsonObject &a, const Llamada &) {
        // An empty result means the product is not in the in-memory catalogue.
        const auto o = opcionesVenta(textoDe(a, "productoId"), m_estado, m_catalogo, m_datos.configuracion()->leerConfigNegocio());
        if (!o)
            return Resultado<QJsonValue>(Fallo{QStringLiteral("Ese producto ya no está en el catálogo de este equipo.")});
        return Resultado<QJsonValue>(*o);
    });
    m_puente.registrarSincrono(QStringLiteral("vistaPeso"), [this](const QJsonObject &a, const Llamada &) {
        const auto o = vistaPeso(textoDe(a, "productoId"), textoDe(a, "texto"), m_catalogo);
        if (!o)
            return Resultado<QJsonValue>(Fallo{QStringLiteral("Ese producto ya no está en el catálogo de este equipo.")});
        return Resultado<QJsonValue>(*o);
    });
    // The name search runs over the catalogue in memory; the page asks on every keystroke.
    m_puente.registrarSincrono(QStringLiteral("buscarProductos"), [this](const QJsonObject &a, const Llamada &) {
        // Examples: a limite of 200 gives 60, a limite of 0 gives 1, and no limite gives 60.
        const int limite = std::clamp(a.value(QLatin1String("limite")).toInt(kLimiteBusqueda), 1, kLimiteBusqueda);
        QJsonArray hallados;
        for (const QJsonObject &p : m_catalogo.buscar(textoDe(a, "texto"), limite)) {
            QJsonObject fila = p;
            const bool conLotes = m_catalogo.tieneLotes(p.value(QLatin1String("id")).toString());
            // Products with no lots get a null stock, so the page can tell "untracked" apart from
            // zero.
            fila.insert(QStringLiteral("stock"), conLotes ? QJsonValue(m_catalogo.stockParaAviso(p)) : QJsonValue());
            hallados.append(fila);
        }
        return Resultado<QJsonValue>(hallados);
    });
}

ServiciosVenta *crearServiciosVenta(Puente &puente, ServiciosDatos &datos, QObject *parent)
{
    auto *venta = new ServiciosVenta(puente, datos, parent);
    // The quote and day-sales services are children of the sale service, so they are destroyed
    // with it; the quote service also gets the sale service itself.
    new ServiciosCotizaciones(puente, datos, *venta, venta);
    new ServiciosVentasDelDia(puente, datos, venta);
    return venta;
}

} // namespace murendal::pos
