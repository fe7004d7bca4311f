// The outbox of records: the 13 kinds, the writers, the dispatcher and the upload run.
#include "pendientes.h"

#include "campos.h"
#include "regla_cola.h"

#include "rules/existencias.h"
#include "rules/formato.h"
#include "rules/lectura_json.h"
#include "rules/numeros.h"
#include "rules/rechazos.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <cmath>

namespace murendal::datos {

// Maps a kind of pending record to how it reaches the backend: either a remote procedure named by
// `destino` or an upsert into the table named by `destino`. `resolucion` only matters for upserts;
// the Rpc path in despacharPendiente never reads it.
struct DestinoPendiente {
    const char *tipo;
    enum { Rpc, Upsert } forma;
    const char *destino;
    Resolucion resolucion;
};

// One entry per kind, 13 in all; the order here is the order tiposPendiente lists them. Only
// `producto` and `cotizacion` upsert with Combinar, which pairs with guardarProducto sending only
// the edited columns. A kind missing from this table is filtered out of every upload batch, and if
// dispatched it is refused as unreadable.
static const DestinoPendiente kDestinos[] = {
    {"compra", DestinoPendiente::Rpc, "crear_compra", Resolucion::Ignorar},
    {"devolucion", DestinoPendiente::Rpc, "crear_devolucion", Resolucion::Ignorar},
    {"gasto", DestinoPendiente::Upsert, "gastos_fijos", Resolucion::Ignorar},
    {"cliente", DestinoPendiente::Upsert, "clientes", Resolucion::Ignorar},
    {"proveedor", DestinoPendiente::Upsert, "proveedores", Resolucion::Ignorar},
    {"ajuste", DestinoPendiente::Rpc, "ajustar_stock", Resolucion::Ignorar},
    {"movimiento", DestinoPendiente::Upsert, "caja_movimientos", Resolucion::Ignorar},
    {"producto", DestinoPendiente::Upsert, "productos", Resolucion::Combinar},
    {"categoria", DestinoPendiente::Upsert, "categorias", Resolucion::Ignorar},
    {"abono", DestinoPendiente::Upsert, "cuenta_movimientos", Resolucion::Ignorar},
    {"cotizacion", DestinoPendiente::Upsert, "cotizaciones", Resolucion::Combinar},
    {"notificacion", DestinoPendiente::Upsert, "notificaciones", Resolucion::Ignorar},
    {"cambio_metodo", DestinoPendiente::Rpc, "cambiar_metodo_venta", Resolucion::Ignorar},
};

// Keeps references to every collaborator, so each of them must outlive this object. m_avisos is
// built from the same database, identity and clock.
Pendientes::Pendientes(BdLocal &bd, ClienteNube &nube, Identidad &identidad, CajaLocal &caja, Cerrojo &red,
                       const Reloj &reloj, QObject *parent)
    : QObject(parent), m_bd(bd), m_nube(nube), m_identidad(identidad), m_caja(caja), m_red(red), m_reloj(reloj),
      m_avisos(bd, identidad, reloj)
{
    // A local drawer close that is waiting to go up starts an upload run, which sends the close
    // through m_caja.subirCierres.
    connect(&caja, &CajaLocal::cierrePorSubir, this, &Pendientes::lanzarSubidaPendientes);
}

// Returns the kind names in kDestinos order. The function-local static is built once, on the first
// call, and shared by every later call.
const QStringList &Pendientes::tiposPendiente()
{
    static const QStringList tipos = [] {
        QStringList l;
        for (const DestinoPendiente &d : kDestinos)
            l << QString::fromLatin1(d.tipo);
        return l;
    }();
    return tipos;
}

// Checks the record against the limits of its kind before touching the database; a record out of
// limits fails with that message and nothing is written. The row starts with subida = 0 (waiting).
// This function never starts an upload; callers decide when.
Resultado<void> guardarPendiente(BdLocal &bd, const QString &id, const QString &negocio, const QString &tipo,
                                 const QJsonObject &registro, const QString &descripcion, const QString &creada)
{
    if (const auto fuera = registroFueraDeLimites(tipo, registro))
        return Fallo{*fuera};
    return bd.ejecutar(QStringLiteral("INSERT INTO pendientes (id, tipo, payload, descripcion, creada_at, subida, "
                                      "negocio_id) VALUES (?, ?, ?, ?, ?, 0, ?)"),
                       {id, tipo, registro, descripcion, creada, negocio});
}

// Gives the record a fresh queue id and the current time, and starts no upload. The writers call
// it inside escribir, whose commit starts the upload.
Resultado<void> Pendientes::insertarRegistro(const QString &negocio, const QString &tipo, const QJsonObject &registro,
                                        const QString &descripcion)
{
    return guardarPendiente(m_bd, nuevoUuid(), negocio, tipo, registro, descripcion, ahoraIso());
}

// Fails when no local business is known. A database error comes back prefixed with "No se pudo
// guardar:". On success it starts an upload and returns the queue row's id, not any id inside the
// record.
Resultado<QString> Pendientes::encolarRegistro(const QString &tipo, const QJsonObject &registro,
                                               const QString &descripcion)
{
    const auto negocio = m_identidad.negocioLocal();
    if (!negocio)
        return Fallo{negocio.error()};
    const QString id = nuevoUuid();
    const auto r = guardarPendiente(m_bd, id, negocio.valor(), tipo, registro, descripcion, ahoraIso());
    if (!r)
        return Fallo{QStringLiteral("No se pudo guardar: %1").arg(r.error())};
    lanzarSubidaPendientes();
    return id;
}

// The four encolar overloads differ only in the kind each fixes and the payload it serialises.
Resultado<QString> Pendientes::encolar(const CompraEnCola &compra, const QString &descripcion)
{
    return encolarRegistro(QStringLiteral("compra"), compra.aPayload(), descripcion);
}

Resultado<QString> Pendientes::encolar(const AjusteEnCola &ajuste, const QString &descripcion)
{
    return encolarRegistro(QStringLiteral("ajuste"), ajuste.aPayload(), descripcion);
}

Resultado<QString> Pendientes::encolar(const DevolucionEnCola &devolucion, const QString &descripcion)
{
    return encolarRegistro(QStringLiteral("devolucion"), devolucion.aPayload(), descripcion);
}

Resultado<QString> Pendientes::encolar(const CambioMetodoEnCola &cambio, const QString &descripcion)
{
    return encolarRegistro(QStringLiteral("cambio_metodo"), cambio.aPayload(), descripcion);
}

// Runs a writer's work as one transaction, handing it the business its records belong
// to, and starts the upload when it committed.
template <typename F>
static Resultado<QString> escribir(BdLocal &bd, Identidad &identidad, Pendientes &pendientes, F &&trabajo)
{
    // Set only when the work succeeds; it is read after the transaction, so a rolled-back write
    // never returns an id.
    QString id;
    // Any Fallo from the work or from resolving the business makes the transaction fail, which
    // keeps the local row and its queued record together: both are written or neither is.
    const auto r = bd.transaccion([&]() -> Resultado<void> {
        const auto negocio = identidad.negocioLocal();
        if (!negocio)
            return Fallo{negocio.error()};
        auto x = trabajo(negocio.valor());
        if (!x)
            return Fallo{x.error()};
        id = x.valor();
        return {};
    });
    if (!r)
        return Fallo{r.error()};
    // Only a committed write reaches this line, so a failed write never starts an upload.
    pendientes.lanzarSubidaPendientes();
    return id;
}

// The record fields a client and a supplier share; empty texts travel as null.
static QJsonObject registroContacto(const QString &id, const QJsonObject &d, const QString &local)
{
    // `negocio_id` is the products' business (`local`), not the business the queue row is filed
    // under. `activo` is always sent as true.
    return QJsonObject{{"id", id},
                       {"nombre", d.value("nombre")},
                       {"rut", textoONulo(d.value("rut"))},
                       {"telefono", textoONulo(d.value("telefono"))},
                       {"email", textoONulo(d.value("email"))},
                       {"activo", true},
                       {"negocio_id", textoONulo(local)}};
}

// Writes the local row with the raw texts (an empty rut stays empty) while the queued record sends
// them as null. If queuing fails, the transaction rolls back the local insert too.
Resultado<QString> Pendientes::crearCliente(const QJsonObject &d)
{
    return escribir(m_bd, m_identidad, *this, [&](const QString &negocio) -> Resultado<QString> {
        const QString id = nuevoUuid();
        const QString local = m_identidad.negocioDeProductos();
        if (auto r = m_bd.ejecutar(QStringLiteral("INSERT INTO clientes (id, nombre, rut, telefono, email, puntos, "
                                                  "activo, created_at, negocio_id) VALUES (?, ?, ?, ?, ?, 0, 1, ?, ?)"),
                                   {id, d.value("nombre"), d.value("rut"), d.value("telefono"), d.value("email"),
                                    ahoraIso(), local});
            !r)
            return Fallo{r.error()};
        // A client starts with 0 points, both locally and in the record.
        QJsonObject registro = registroContacto(id, d, local);
        registro.insert("puntos", 0);
        if (auto r = insertarRegistro(negocio, "cliente", registro, "Cliente " + d.value("nombre").toString()); !r)
            return Fallo{r.error()};
        return id;
    });
}

// Same pattern as crearCliente, without points: the local row and the queued record commit
// together or not at all.
Resultado<QString> Pendientes::crearProveedor(const QJsonObject &d)
{
    return escribir(m_bd, m_identidad, *this, [&](const QString &negocio) -> Resultado<QString> {
        const QString id = nuevoUuid();
        const QString local = m_identidad.negocioDeProductos();
        if (auto r = m_bd.ejecutar(QStringLiteral("INSERT INTO proveedores (id, nombre, rut, telefono, email, activo, "
                                                  "negocio_id) VALUES (?, ?, ?, ?, ?, 1, ?)"),
                                   {id, d.value("nombre"), d.value("rut"), d.value("telefono"), d.value("email"), local});
            !r)
            return Fallo{r.error()};
        if (auto r = insertarRegistro(negocio, "proveedor", registroContacto(id, d, local),
                                      "Proveedor " + d.value("nombre").toString());
            !r)
            return Fallo{r.error()};
        return id;
    });
}

// The queued record carries only id and name, while the local row also stores the products'
// business.
Resultado<QString> Pendientes::crearCategoria(const QString &nombre)
{
    return escribir(m_bd, m_identidad, *this, [&](const QString &negocio) -> Resultado<QString> {
        const QString id = nuevoUuid();
        if (auto r = m_bd.ejecutar(QStringLiteral("INSERT INTO categorias (id, nombre, negocio_id) VALUES (?, ?, ?)"),
                                   {id, nombre, m_identidad.negocioDeProductos()});
            !r)
            return Fallo{r.error()};
        if (auto r = insertarRegistro(negocio, "categoria", {{"id", id}, {"nombre", nombre}},
                                      QStringLiteral("Categoría ") + nombre);
            !r)
            return Fallo{r.error()};
        return id;
    });
}

// An empty or missing `id` means a new product. Each numeric or flag field is read leniently, and
// the first unreadable one fails the whole write, rolling everything back. The new id, or the
// given one, is returned.
Resultado<QString> Pendientes::guardarProducto(const QJsonObject &p, double stockInicial)
{
    return escribir(m_bd, m_identidad, *this, [&](const QString &negocio) -> Resultado<QString> {
        const bool nuevo = p.value("id").toString().isEmpty();
        const QString id = nuevo ? nuevoUuid() : p.value("id").toString();
        const QString nombre = p.value("nombre").toString();
        // The row may come exactly as the table holds it (flags 1/0, amounts as text).
        const auto precioLeido = leerNumero(p, "precio_venta");
        // A missing value reads as an empty optional, not as an error; only unreadable values
        // fail.
        const auto refLeido = leerNumero(p, "precio_ref_usd");
        const auto stockLeido = leerNumero(p, "stock_minimo");
        const auto servicioLeido = leerBandera(p, "es_servicio", false);
        const auto activoLeido = leerBandera(p, "activo", true);
        if (!precioLeido)
            return Fallo{precioLeido.error()};
        if (!refLeido)
            return Fallo{refLeido.error()};
        if (!stockLeido)
            return Fallo{stockLeido.error()};
        if (!servicioLeido)
            return Fallo{servicioLeido.error()};
        if (!activoLeido)
            return Fallo{activoLeido.error()};
        // Always holds a value: a missing price becomes 0. It is stored locally as text through
        // numeroATexto and sent as a number in the record.
        const std::optional<double> precio = precioLeido.valor().value_or(0);
        const QString precioTexto = numeroATexto(*precio);
        // Null when no reference price was given.
        const QJsonValue ref = numeroTextoONulo(refLeido.valor());
        // Rounded half away from zero: a minimum of 2.5 stores 3, and 4.4 stores 4.
        const int stockMinimo = int(std::lround(stockLeido.valor().value_or(0)));
        const bool servicio = servicioLeido.valor();
        const bool activo = activoLeido.valor();
        const QString ahora = ahoraIso();
        // An insert files the product under the products' business, falling back to the queue's
        // business when that is empty. An update leaves negocio_id and created_at as they were.
        Resultado<void> w = nuevo
            ? m_bd.ejecutar(QStringLiteral("INSERT INTO productos (id, nombre, codigo_barras, categoria_id, precio_venta, "
                                           "precio_ref_usd, stock_minimo, es_servicio, activo, created_at, negocio_id) "
                                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                            {id, nombre, p.value("codigo_barras"), p.value("categoria_id"), precioTexto, ref, stockMinimo,
                             servicio, activo, ahora,
                             m_identidad.negocioDeProductos().isEmpty() ? negocio : m_identidad.negocioDeProductos()})
            : m_bd.ejecutar(QStringLiteral("UPDATE productos SET nombre = ?, codigo_barras = ?, categoria_id = ?, "
                                           "precio_venta = ?, precio_ref_usd = ?, stock_minimo = ?, es_servicio = ?, "
                                           "activo = ? WHERE id = ?"),
                            {nombre, p.value("codigo_barras"), p.value("categoria_id"), precioTexto, ref, stockMinimo,
                             servicio, activo, id});
        if (!w)
            return Fallo{w.error()};
        // The full record; for edits it is trimmed below to the changed columns.
        QJsonObject registro{{"id", id},
                                   {"nombre", nombre},
                                   {"codigo_barras", textoONulo(p.value("codigo_barras"))},
                                   {"categoria_id", textoONulo(p.value("categoria_id"))},
                                   {"precio_venta", precio.value_or(0)},
                                   {"precio_ref_usd", refLeido.valor() ? QJsonValue(*refLeido.valor()) : nulo()},
                                   {"stock_minimo", stockMinimo},
                                   {"es_servicio", servicio},
                                   {"activo", activo}};
        // The sale screen's fields, written and sent only when given.
        for (const char *campo : {"precio_mayoreo", "precio_ref_usd_mayoreo", "opciones_precio", "sabores_requeridos",
                                  "por_peso", "codigo_caja", "principio_activo", "foto_url"}) {
            // The columns come only from the fixed list above, so the interpolated UPDATE only
            // ever names those columns.
            const QString columna = QLatin1String(campo);
            if (!p.contains(columna))
                continue;
            const QJsonValue v = p.value(columna);
            // Inside this loop `precio` shadows the outer optional: here it tells whether the
            // column is a price column.
            const bool precio = columna.startsWith(QLatin1String("precio_"));
            // Price columns given as numbers are stored locally as text, while the record keeps
            // the original number. For example precio_mayoreo 1.5 is stored as numeroATexto(1.5)
            // but sent as 1.5.
            const QJsonValue local = precio && v.isDouble() ? QJsonValue(numeroATexto(v.toDouble())) : v;
            if (auto r = m_bd.ejecutar(QStringLiteral("UPDATE productos SET %1 = ? WHERE id = ?").arg(columna), {local, id});
                !r)
                return Fallo{r.error()};
            registro.insert(columna, v);
        }
        // An edit sends only what the user changed: the backend merges the columns it gets,
        // so a field left alone never overwrites a newer value set on another device.
        if (!nuevo && p.value("campos").isArray()) {
            const QJsonArray campos = p.value("campos").toArray();
            for (const QString &k : registro.keys())
                if (k != QLatin1String("id") && !campos.contains(QJsonValue(k)))
                    registro.remove(k);
        }
        // The description reads "Nuevo producto: X" or "Editar producto: X".
        if (auto r = insertarRegistro(negocio, "producto", registro,
                                      QString(nuevo ? "Nuevo" : "Editar") + " producto: " + nombre);
            !r)
            return Fallo{r.error()};
        // Rounded like the minimum: 2.5 units become 3. Edits, zero and negative stock queue no
        // adjustment.
        const double stock = std::round(stockInicial);
        if (nuevo && stock > 0) {
            // The local lot is named after its adjustment: while it is here it holds the
            // initial stock; once a lots download replaced it, the queued adjustment does.
            const QString pId = nuevoUuid();
            // The lot's id is the adjustment's id, with cost '0' and no expiry. It is filed under
            // the queue's business rather than the products' business.
            if (auto r = m_bd.ejecutar(QStringLiteral("INSERT INTO lotes (id, producto_id, fecha_vencimiento, cantidad, "
                                                      "costo_unit, created_at, negocio_id) VALUES (?, ?, ?, ?, "
                                                      "'0', ?, ?)"),
                                       {pId, id, kSinVencimiento, numeroATexto(stock), ahora, negocio});
                !r)
                return Fallo{r.error()};
            // Marked as initial stock, so sumarStock skips it while this lot is still present and
            // the units count once.
            const AjusteEnCola ajuste{pId, id, stock, QString::fromLatin1(AjusteEnCola::kStockInicial), std::nullopt};
            if (auto r = insertarRegistro(negocio, "ajuste", ajuste.aPayload(),
                                          "Stock inicial " + nombre + ": +" + numeroATexto(stock));
                !r)
                return Fallo{r.error()};
        }
        return id;
    });
}

// Opens no transaction of its own; each caller runs it inside one. A given id makes the movement's
// id predictable, which avisarRechazo needs. With no signed-in user the user id is empty locally
// and null in the record.
Resultado<void> Pendientes::escribirMovimientoCaja(const QString &negocio, const QString &cajaSesionId,
                                                   const QString &tipo, double monto, const QString &motivo,
                                                   const QString &idDado)
{
    const QString id = idDado.isEmpty() ? nuevoUuid() : idDado;
    const QString usuario = m_identidad.usuarioActual().value_or(QString());
    const QString ahora = ahoraIso();
    const QString local = m_identidad.negocioDeProductos();
    if (auto r = m_bd.ejecutar(QStringLiteral("INSERT INTO caja_movimientos (id, caja_sesion_id, tipo, monto, motivo, "
                                              "usuario_id, created_at, negocio_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                               {id, cajaSesionId, tipo, numeroATexto(monto), motivo, usuario, ahora, local});
        !r)
        return r;
    // The amount goes as a number here and as text in the local row.
    const MovimientoEnCola registro{id,
                                    cajaSesionId,
                                    tipo,
                                    monto,
                                    textoOpcional(motivo),
                                    textoOpcional(usuario),
                                    ahora,
                                    textoOpcional(local)};
    // Any type other than "entrada" is described as "Salida".
    return insertarRegistro(negocio, "movimiento", registro.aPayload(),
                            QString(tipo == QLatin1String("entrada") ? "Entrada" : "Salida") + " de caja " +
                                fmt(monto));
}

// Returns the session's id, not the movement's, because the movement id is chosen inside
// escribirMovimientoCaja.
Resultado<QString> Pendientes::registrarMovimientoCaja(const QString &cajaSesionId, const QString &tipo, double monto,
                                                  const QString &motivo, const QString &id)
{
    return escribir(m_bd, m_identidad, *this, [&](const QString &negocio) -> Resultado<QString> {
        if (auto r = escribirMovimientoCaja(negocio, cajaSesionId, tipo, monto, motivo, id); !r)
            return Fallo{r.error()};
        return cajaSesionId;
    });
}

// The note becomes "Abono <method>[ · note]" in both the local row and the record. rechazoDe
// relies on that prefix to tell a cash payment ("Abono efectivo…"). Returns the payment's id.
Resultado<QString> Pendientes::registrarAbono(const QString &clienteId, double monto, const QString &metodo,
                                         const QString &nota, const QString &clienteNombre, const QString &cajaId)
{
    return escribir(m_bd, m_identidad, *this, [&](const QString &negocio) -> Resultado<QString> {
        const QString texto = "Abono " + metodo + (nota.isEmpty() ? QString() : " · " + nota);
        const QString id = nuevoUuid();
        if (auto r = m_bd.ejecutar(QStringLiteral("INSERT INTO cuenta_movimientos (id, cliente_id, tipo, monto, venta_id, "
                                                  "nota, usuario_id, created_at, negocio_id) VALUES (?, ?, 'abono', ?, "
                                                  "NULL, ?, ?, ?, ?)"),
                                   {id, clienteId, numeroATexto(monto), texto,
                                    m_identidad.usuarioActual().value_or(QString()), ahoraIso(),
                                    m_identidad.negocioDeProductos()});
            !r)
            return Fallo{r.error()};
        // Unlike the contact records, this record carries no negocio_id.
        const QJsonObject registro{
            {"id", id}, {"cliente_id", clienteId}, {"tipo", "abono"}, {"monto", monto}, {"nota", texto}};
        if (auto r = insertarRegistro(negocio, "abono", registro,
                                      "Abono " + clienteNombre + " " + fmt(monto));
            !r)
            return Fallo{r.error()};
        // Cash taken on credit enters the drawer of the open session.
        if (metodo == QLatin1String("efectivo") && !cajaId.isEmpty()) {
            // The cash-in shares the payment's transaction, so a payment is never booked without
            // its drawer entry, and the other way round.
            const QString motivo = QStringLiteral("Abono crédito") +
                                   (clienteNombre.isEmpty() ? QString() : " · " + clienteNombre);
            if (auto r = escribirMovimientoCaja(negocio, cajaId, QStringLiteral("entrada"), monto, motivo); !r)
                return Fallo{r.error()};
        }
        return id;
    });
}

// Keeps a given id or makes one; returns it. The local number is carried over from an earlier
// local row with that id, else it is null. The record never sends `numero`.
Resultado<QString> Pendientes::guardarCotizacion(const QJsonObject &c)
{
    return escribir(m_bd, m_identidad, *this, [&](const QString &negocio) -> Resultado<QString> {
        const QString id = c.value("id").toString().isEmpty() ? nuevoUuid() : c.value("id").toString();
        const QString ahora = ahoraIso();
        // A failed read and a missing row both leave the number null.
        const auto anterior = m_bd.fila(QStringLiteral("SELECT numero FROM cotizaciones WHERE id = ?"), {id});
        const QJsonValue numero = anterior && anterior.valor() ? anterior.valor()->value("numero") : nulo();
        // An empty created_at means this is the first save, so it takes the current time.
        const QString creada = c.value("created_at").toString().isEmpty() ? ahora : c.value("created_at").toString();
        const auto totalLeido = leerNumero(c, "total");
        if (!totalLeido)
            return Fallo{totalLeido.error()};
        const auto refLeido = leerNumero(c, "ref_usd");
        if (!refLeido)
            return Fallo{refLeido.error()};
        const QJsonValue total = QJsonValue(totalLeido.valor().value_or(0));
        const QJsonValue refUsd = refLeido.valor() ? QJsonValue(*refLeido.valor()) : nulo();
        // The table keeps the lines as JSON text; a screen may hand them back that way.
        QJsonArray items = c.value("items").toArray();
        // A string that parses to anything but a JSON array fails the save; a non-string non-array
        // `items` becomes an empty list.
        if (c.value("items").isString()) {
            const QJsonDocument d = QJsonDocument::fromJson(c.value("items").toString().toUtf8());
            if (!d.isArray())
                return Fallo{QStringLiteral("El dato «items» no es una lista de líneas válida.")};
            items = d.array();
        }
        // INSERT OR REPLACE rewrites the whole row on every save, so venta_id and creada_por go
        // back to NULL locally each time.
        if (auto r = m_bd.ejecutar(
                QStringLiteral("INSERT OR REPLACE INTO cotizaciones (id, numero, cliente_nombre, cliente_telefono, "
                               "cliente_id, items, total, ref_usd, nota, estado, vence_at, venta_id, creada_por, "
                               "created_at, updated_at, negocio_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, "
                               "NULL, ?, ?, ?)"),
                {id, numero, c.value("cliente_nombre"), c.value("cliente_telefono"), c.value("cliente_id"),
                 items, numeroATexto(total.toDouble()),
                 refUsd.isNull() ? nulo() : QJsonValue(numeroATexto(refUsd.toDouble())), c.value("nota"),
                 c.value("estado"), c.value("vence_at"), creada, ahora, negocio});
            !r)
            return Fallo{r.error()};
        // negocio_id here is the queue's business, not the products' business.
        const QJsonObject registro{{"id", id},
                                   {"cliente_nombre", textoONulo(c.value("cliente_nombre"))},
                                   {"cliente_telefono", textoONulo(c.value("cliente_telefono"))},
                                   {"cliente_id", textoONulo(c.value("cliente_id"))},
                                   {"items", items},
                                   {"total", total},
                                   {"ref_usd", refUsd},
                                   {"nota", textoONulo(c.value("nota"))},
                                   {"estado", c.value("estado")},
                                   {"vence_at", textoONulo(c.value("vence_at"))},
                                   {"created_at", creada},
                                   {"updated_at", ahora},
                                   {"negocio_id", negocio}};
        const QString estado = c.value("estado").toString();
        // Any state other than cobrada or anulada is described as "guardada".
        const QString palabra = estado == QLatin1String("cobrada")   ? QStringLiteral("cobrada")
                                : estado == QLatin1String("anulada") ? QStringLiteral("anulada")
                                                                     : QStringLiteral("guardada");
        const QString cliente = c.value("cliente_nombre").toString();
        if (auto r = insertarRegistro(negocio, "cotizacion", registro,
                                      "Cotización " + palabra + (cliente.isEmpty() ? QString() : " · " + cliente));
            !r)
            return Fallo{r.error()};
        return id;
    });
}

// Safe to call at any time. Calls made while a run is only queued collapse into that one run.
void Pendientes::lanzarSubidaPendientes()
{
    // Inside a caller's transaction the records may still be rolled back: start after it.
    if (m_bd.enTransaccion()) {
        // Re-checks on the next event-loop turn, and again on each turn until no transaction is
        // open.
        QTimer::singleShot(0, this, [this] { lanzarSubidaPendientes(); });
        return;
    }
    // Cleared by subirPendientes once it holds the network lock, so a call made during a running
    // upload queues exactly one more run behind it.
    if (m_enCola)
        return;
    m_enCola = true;
    (void)subirPendientes(); // detached: it frees itself when it ends, and reports through subidaAceptada
}

// Turns one queue row into one backend call. An unparseable payload or an unknown kind is reported
// as unreadable without contacting the backend.
Tarea<ResultadoEnvio> Pendientes::despacharPendiente(QJsonObject fila)
{
    const QString tipo = fila.value("tipo").toString();
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(fila.value("payload").toString().toUtf8(), &e);
    if (e.error != QJsonParseError::NoError || !doc.isObject())
        co_return ResultadoEnvio::deIlegible(QStringLiteral("El registro guardado no se puede leer"));
    const DestinoPendiente *destino = nullptr;
    // Linear scan over the 13 kinds; names are distinct, so at most one matches.
    for (const DestinoPendiente &d : kDestinos)
        if (tipo == QLatin1String(d.tipo))
            destino = &d;
    if (!destino)
        co_return ResultadoEnvio::deIlegible(QStringLiteral("Tipo de pendiente desconocido: ") + tipo);
    QJsonObject crudo = doc.object();
    // A cash refund queued without a drawer session takes the session the backend reports open at
    // the moment of sending, not at the moment of queuing.
    if (tipo == QLatin1String("devolucion")) {
        DevolucionEnCola d = DevolucionEnCola::desdePayload(crudo);
        if (d.enEfectivo() && d.caja().isEmpty())
            d.cajaSesionId = co_await m_caja.cajaAbiertaNube();
        crudo = d.aArgumentos();
    }
    QJsonObject payload;
    // An empty value travels as null.
    for (auto it = crudo.begin(); it != crudo.end(); ++it)
        payload.insert(it.key(), it.value().isString() && it.value().toString().isEmpty() ? nulo() : it.value());
    const QString nombre = QString::fromLatin1(destino->destino);
    // Procedures receive the payload as their arguments; tables get an upsert with the kind's
    // resolution.
    if (destino->forma == DestinoPendiente::Rpc) {
        const RespuestaNube r = co_await m_nube.rpc(nombre, payload);
        co_return ResultadoEnvio::de(r);
    }
    const RespuestaNube r = co_await m_nube.upsert(nombre, payload, destino->resolucion);
    co_return ResultadoEnvio::de(r);
}

// One upload run: the queue, then the drawer closes, then the notices the closes unlocked. It
// returns how many records the backend accepted. Runs are serialised by m_red, whose guard lives
// for the whole coroutine.
Tarea<int> Pendientes::subirPendientes()
{
    Cerrojo::Guardia guardia = co_await m_red.tomar();
    // Cleared only after the lock is held, so a request made during this run schedules a fresh
    // run.
    m_enCola = false;
    const auto negocio = co_await m_identidad.negocioSesion();
    // Without a signed-in business nothing is sent, and the result is 0.
    if (!negocio)
        co_return 0;
    // Sessions whose opening has not gone up yet; their movements and refunds are held back until
    // it has.
    QSet<QString> cajasSinSubir;
    if (const auto cajas = m_bd.filas(QStringLiteral("SELECT id FROM cajas_locales WHERE COALESCE(apertura_subida, 0) = 0")))
        for (const QJsonObject &c : cajas.valor())
            cajasSinSubir.insert(c.value("id").toString());
    // Taken before the closes are sent, so the run can tell afterwards which closes went up during
    // it.
    const QSet<QString> cierresSinSubir = cierresPorSubir();
    // A kind this installation does not know is never sent: left out by SQLite, with the rest
    // of what is not due.
    const QString tipos = QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(tiposPendiente())).toJson(QJsonDocument::Compact));
    const QString tabla = QStringLiteral("pendientes");
    // The filter passes the known kinds as one JSON array for json_each. For example a row of a
    // kind this build does not list is never read.
    LoteCola lote = [this, tabla, alcance = alcancePase(m_bd, tabla, negocio.valor()),
                     tipos](const std::optional<PosicionCola> &despues, int cuantas) {
        return leerLoteCola(m_bd, tabla, QStringLiteral("q.id, q.tipo, q.payload, q.descripcion, q.intentos"),
                            alcance, despues, cuantas, QStringLiteral("q.tipo IN (SELECT value FROM json_each(?))"),
                            {tipos});
    };
    // Returning true keeps a row for a later run; it is neither sent nor counted as refused.
    RetenerFila retener = [this, cajasSinSubir, cierresSinSubir](const QJsonObject &f) {
        const QString tipo = f.value("tipo").toString();
        const QJsonDocument doc = QJsonDocument::fromJson(f.value("payload").toString().toUtf8());
        if (!doc.isObject())
            return false; // the dispatcher rejects it
        const QJsonObject p = doc.object();
        if (tipo == QLatin1String("movimiento"))
            return cajasSinSubir.contains(MovimientoEnCola::desdePayload(p).cajaSesionId);
        if (tipo == QLatin1String("devolucion"))
            return cajasSinSubir.contains(DevolucionEnCola::desdePayload(p).caja());
        // A method change waits for its sale, which the backend must hold first.
        if (tipo == QLatin1String("cambio_metodo"))
            return ventaSinSubir(CambioMetodoEnCola::desdePayload(p).clienteVentaId.value_or(QString()));
        // A close's notice waits for the close (below).
        if (tipo == QLatin1String("notificacion"))
            return cierresSinSubir.contains(p.value("id").toString());
        return false;
    };
    EnvioFila envio = [this](const QJsonObject &fila) { return despacharPendiente(fila); };
    const QString delNegocio = negocio.valor();
    AlRechazar alRechazar = [this, delNegocio](const QJsonObject &fila, const QString &mensaje) {
        return avisarRechazo(delNegocio, fila, mensaje);
    };
    // Refused rows go through avisarRechazo, which notifies the owner once per queue row.
    ConteoSubida conteo =
            co_await subirCola(m_bd, tabla, std::move(lote), envio, std::move(retener), alRechazar);
    // Remembers why the run stopped, or clears the reason when the queue got through.
    m_corte = conteo.cortada ? conteo.motivo : QString();
    // Closes are sent even when the queue was cut; their cut reason is kept only if the queue had
    // none.
    const CajaLocal::SubidaCierres cierres = co_await m_caja.subirCierres(negocio.valor());
    if (m_corte.isEmpty())
        m_corte = cierres.corte;
    // The notice of a close goes up once the backend took that close. When another close of
    // the session got there first, this device's close never counted: the owner reads the
    // verdict of the close the backend keeps (under the session's id), and this device's count
    // in a notice of its own.
    Filas avisos = cerrarAjenas(negocio.valor(), cierres.cerradasAntes);
    // Only close notices are picked. Their payload id names the session, and a notice is sent only
    // if its close was pending before the run, went up during it, and was not one the backend
    // already had.
    if (!conteo.cortada && !cierresSinSubir.isEmpty()) {
        const QSet<QString> siguen = cierresPorSubir();
        const auto notificaciones = m_bd.filas(QStringLiteral("SELECT id, tipo, payload, intentos FROM "
                                                              "pendientes WHERE negocio_id = ? AND subida = 0 AND tipo = "
                                                              "'notificacion' AND COALESCE(error, '') = '' ORDER BY "
                                                              "creada_at, rowid"),
                                               {negocio.valor()});
        // A failed read yields no notices, leaving them for the next run.
        for (const QJsonObject &f : notificaciones ? notificaciones.valor() : Filas()) {
            const QString caja = QJsonDocument::fromJson(f.value("payload").toString().toUtf8()).object().value("id").toString();
            if (!cierres.cerradasAntes.contains(caja) && cierresSinSubir.contains(caja) && !siguen.contains(caja))
                avisos.append(f);
        }
    }
    if (!conteo.cortada && !avisos.isEmpty()) {
        // No holding rule and no refusal handler here: these rows are sent as they are.
        const ConteoSubida otros = co_await subirCola(m_bd, tabla, avisos, envio);
        conteo.aceptadas += otros.aceptadas;
        // A cut here replaces any earlier reason.
        m_corte = otros.cortada ? otros.motivo : m_corte;
    }
    // Emitted only when at least one record was accepted; it sums both passes.
    if (conteo.aceptadas > 0)
        emit subidaAceptada(conteo.aceptadas);
    co_return conteo.aceptadas;
}

// True only for a sale still waiting locally. An empty id matches no row, so a method change
// without a sale id is never held.
bool Pendientes::ventaSinSubir(const QString &id)
{
    const auto f = m_bd.fila(QStringLiteral("SELECT 1 AS si FROM ventas_pendientes WHERE id = ? AND subida = 0"), {id});
    return f && f.valor().has_value();
}

// For each close the backend already held from another device: marks this device's close as
// uploaded, drops its own notice, and queues one notice carrying both counts. It returns the
// queued notices so this run can send them.
Filas Pendientes::cerrarAjenas(const QString &negocio, const QHash<QString, QJsonObject> &cerradasAntes)
{
    Filas avisos;
    for (auto it = cerradasAntes.cbegin(); it != cerradasAntes.cend(); ++it) {
        const QString caja = it.key();
        const auto local = m_bd.fila(QStringLiteral("SELECT monto_contado, cierre_at FROM cajas_locales WHERE id = ?"), {caja});
        // A session with no local close row is skipped.
        if (!local || !local.valor())
            continue;
        OtroCierre otro;
        otro.contado = numeroO0(local.valor()->value("monto_contado"));
        otro.equipo = m_avisos.equipo();
        otro.primerContado = numeroOpcional(it.value().value("monto_contado"));
        if (const auto p = m_bd.fila(QStringLiteral("SELECT nombre FROM perfiles WHERE id = ?"), {it.value().value("cerrada_por")});
            p && p.valor())
            otro.primerCajero = p.valor()->value("nombre").toString();
        // The key includes the local close time, so one local close yields one notice, however
        // many runs see it.
        const QString clave = QStringLiteral("otro-cierre:") + caja + u':' + local.valor()->value("cierre_at").toString();
        // All three steps commit together. If any fails, the close stays unmarked and is retried
        // next run.
        const auto hecho = m_bd.transaccion([&]() -> Resultado<void> {
            if (auto r = m_bd.ejecutar(QStringLiteral("UPDATE cajas_locales SET cierre_subido = 1, error = NULL WHERE id = ?"),
                                       {caja});
                !r)
                return r;
            // Its own notice is named after the session, as the kept close's is: dropped.
            if (auto r = m_bd.ejecutar(QStringLiteral("DELETE FROM pendientes WHERE tipo = 'notificacion' AND subida = 0 AND "
                                                      "json_valid(payload) AND json_extract(payload, '$.id') = ?"),
                                       {caja});
                !r)
                return r;
            return m_avisos.encolarUnaVez(negocio, clave, avisoOtroCierre(otro), QStringLiteral("caja"),
                                          QStringLiteral("/auditoria"));
        });
        // Unmarked, the close is sent again at the next run and meets the same answer.
        if (!hecho) {
            qWarning("pendientes: el cierre ajeno de %s no se pudo anotar: %s", qPrintable(caja), qPrintable(hecho.error()));
            continue;
        }
        // Looks the notice up by the id derived from the key, whether it was queued just now or in
        // an earlier run, provided it is still unsent and has no error.
        if (const auto f = m_bd.filas(QStringLiteral("SELECT id, tipo, payload, descripcion, intentos FROM "
                                                     "pendientes WHERE tipo = 'notificacion' AND subida = 0 AND "
                                                     "COALESCE(error, '') = '' AND json_valid(payload) AND "
                                                     "json_extract(payload, '$.id') = ?"),
                                      {AvisosRechazo::idAviso(clave)}))
            avisos += f.valor();
    }
    return avisos;
}

// Closed when the backend's copy of the session is in any state but 'abierta' (a null state counts
// as closed), or when it was closed here and that close went up. A failed query reads as open.
bool Pendientes::sesionCerrada(const QString &cajaId)
{
    // ?1 binds the single argument to both subqueries.
    const auto f = m_bd.fila(QStringLiteral("SELECT (EXISTS (SELECT 1 FROM caja_sesiones WHERE id = ?1 AND COALESCE(estado, "
                                            "'') <> 'abierta') OR EXISTS (SELECT 1 FROM cajas_locales WHERE id = ?1 AND "
                                            "estado = 'cerrada' AND COALESCE(cierre_subido, 0) = 1)) AS cerrada"),
                             {cajaId});
    return f && f.valor() && bandera(f.valor()->value("cerrada"));
}

// Gathers what the owner's refusal notice shows about one queue row. Kinds not handled below keep
// the notice's default amount, direction and money fields.
RechazoDueno Pendientes::rechazoDe(const QJsonObject &fila, const QString &mensaje)
{
    const QString tipo = fila.value("tipo").toString();
    const QJsonObject p = QJsonDocument::fromJson(fila.value("payload").toString().toUtf8()).object();
    RechazoDueno r;
    r.tipo = tipo;
    r.que = fila.value("descripcion").toString();
    r.equipo = m_avisos.equipo();
    r.mensaje = mensaje;
    if (tipo == QLatin1String("devolucion")) {
        const DevolucionEnCola devolucion = DevolucionEnCola::desdePayload(p);
        r.monto = devolucion.total;
        // A cash refund's cash left its drawer: booked as a cash-out of its session when that
        // session still took movements, else counted by no drawer.
        if (devolucion.enEfectivo() && devolucion.total > 0)
            r.dinero = yaEncolado(QStringLiteral("movimiento"), QStringLiteral("id"),
                                  idSalidaDevolucionRechazada(devolucion.id))
                           ? DineroRechazado::SalidaAnotada
                           : DineroRechazado::FueraDeLaCaja;
    } else if (tipo == QLatin1String("movimiento")) {
        const MovimientoEnCola movimiento = MovimientoEnCola::desdePayload(p);
        r.monto = movimiento.monto;
        r.sentido = movimiento.tipo;
        r.dinero = DineroRechazado::FueraDeLaCaja;
    } else if (tipo == QLatin1String("abono")) {
        r.monto = numeroO0(p.value("monto"));
        // Paid in cash, its entry into the drawer is a movement of its own.
        if (p.value("nota").toString().startsWith(QStringLiteral("Abono efectivo")))
            r.dinero = DineroRechazado::EntradaAnotada;
    } else if (tipo == QLatin1String("compra")) {
        double total = 0;
        for (const LineaCompra &l : CompraEnCola::desdePayload(p).lineas)
            total += l.cantidad * l.costoUnit;
        r.monto = total;
    } else if (tipo == QLatin1String("ajuste")) {
        // An adjustment is reported in units, not money.
        r.unidades = AjusteEnCola::desdePayload(p).delta;
    } else if (tipo == QLatin1String("gasto")) {
        r.monto = numeroO0(p.value("monto"));
    } else if (tipo == QLatin1String("cotizacion")) {
        r.monto = numeroO0(p.value("total"));
    }
    return r;
}

// Called for each refused queue row. A refused cash refund gets a balancing cash-out in its drawer
// when that drawer still takes movements. The owner is then notified, once per queue row.
Resultado<void> Pendientes::avisarRechazo(const QString &negocio, const QJsonObject &fila, const QString &mensaje)
{
    const QString tipo = fila.value("tipo").toString();
    // A refused notice is not told by another notice: it waits in the sidebar like any refusal.
    if (tipo == QLatin1String("notificacion"))
        return {};
    const QJsonObject p = QJsonDocument::fromJson(fila.value("payload").toString().toUtf8()).object();
    const DevolucionEnCola devolucion = DevolucionEnCola::desdePayload(p);
    QString salidaEn; // the session a refused cash refund's cash-out goes to
    if (tipo == QLatin1String("devolucion") && devolucion.enEfectivo() && devolucion.total > 0) {
        // The session whose drawer paid it takes it as a cash-out, unless that session no longer
        // takes movements: closed on the backend (as this device knows, or as the refusal says),
        // or closed here with its close gone up. Then it stays out of every drawer's count, and
        // the notice says so.
        const QString caja = devolucion.caja();
        // Plain text matching: any refusal message containing "cerrada", in any case, counts as
        // the backend saying the session is closed.
        const bool cerradaSegunNube = mensaje.contains(QStringLiteral("cerrada"), Qt::CaseInsensitive);
        if (!caja.isEmpty() && !sesionCerrada(caja) && !cerradaSegunNube)
            salidaEn = caja;
    }
    // With the refusal: both are written, or the refusal is met again at the next run.
    const auto hecho = m_bd.transaccion([&]() -> Resultado<void> {
        if (!salidaEn.isEmpty()) {
            // The id comes from the refund's id, so repeated refusals of the same refund queue at
            // most one cash-out.
            const QString id = idSalidaDevolucionRechazada(devolucion.id);
            if (!yaEncolado(QStringLiteral("movimiento"), QStringLiteral("id"), id))
                if (auto w = escribirMovimientoCaja(negocio, salidaEn, QStringLiteral("salida"), devolucion.total,
                                                    fila.value("descripcion").toString() +
                                                        QStringLiteral(" · rechazada por la nube"),
                                                    id);
                    !w)
                    return w;
        }
        // The key "rechazo:<queue id>" makes the notice queue only once, even when the same row is
        // refused again.
        return m_avisos.encolarUnaVez(negocio, QStringLiteral("rechazo:") + fila.value("id").toString(),
                                      avisoRechazo(rechazoDe(fila, mensaje)), QStringLiteral("caja"),
                                      QStringLiteral("/auditoria"));
    });
    // Starts an upload so the new notice and any cash-out go up; it is deferred while a
    // transaction is open.
    if (hecho)
        lanzarSubidaPendientes();
    return hecho;
}

// Sessions whose close has not gone up, including sessions that are not closed yet (the flag is
// still 0). A failed read returns an empty set.
QSet<QString> Pendientes::cierresPorSubir()
{
    QSet<QString> ids;
    if (const auto cajas = m_bd.filas(QStringLiteral("SELECT id FROM cajas_locales WHERE COALESCE(cierre_subido, 0) = 0")))
        for (const QJsonObject &c : cajas.valor())
            ids.insert(c.value("id").toString());
    return ids;
}

// Looks at every queue row of the kind, whatever its upload state or business, and skips rows
// whose payload is not valid JSON. The field name is appended to '$.' as a path.
bool Pendientes::yaEncolado(const QString &tipo, const QString &campo, const QString &id)
{
    const auto f = m_bd.fila(QStringLiteral("SELECT 1 AS si FROM pendientes q WHERE q.tipo = ? AND json_valid(q.payload) "
                                            "AND json_extract(q.payload, '$.' || ?) = ? LIMIT 1"),
                             {tipo, campo, id});
    return f && f.valor().has_value();
}

bool Pendientes::registroEncolado(const QString &tipo, const QString &id)
{
    // The kinds named after a backend call keep their id as its argument; the rows of a table, as its column.
    static const QStringList conArgumento{QStringLiteral("compra"), QStringLiteral("ajuste"), QStringLiteral("devolucion"),
                                          QStringLiteral("cambio_metodo")};
    // For example an ajuste is found by its `p_id`, and a cliente by its `id`.
    return yaEncolado(tipo, conArgumento.contains(tipo) ? QStringLiteral("p_id") : QStringLiteral("id"), id);
}

// Returns SQL text, to be used as a subquery, for the ids of refused payments: rows marked subida
// = 2, or rows still waiting with an error recorded.
QString Pendientes::sqlAbonosRechazados()
{
    return QStringLiteral("SELECT json_extract(q.payload, '$.id') FROM pendientes q WHERE q.tipo = 'abono' AND (q.subida = 2 "
                          "OR (q.subida = 0 AND COALESCE(q.error, '') <> '')) AND json_valid(q.payload)");
}

// A live query of one kind's waiting rows with no error, newest first. The business filter binds
// the active business twice, null when none is active.
SentenciaViva Pendientes::porSubir(const QString &tipo)
{
    const QJsonValue n = opcionalONulo(m_identidad.leerNegocioActivo());
    return {QStringLiteral("SELECT id, descripcion, creada_at, error FROM pendientes WHERE tipo = ? AND subida = 0 AND "
                           "COALESCE(error, '') = '' AND ") +
                    kDelNegocio + QStringLiteral(" ORDER BY creada_at DESC"),
            {tipo, n, n}};
}

// The 100 newest purchases with their supplier's name and a flag saying whether their queued
// record is still waiting. The four bindings are all the active business.
SentenciaViva Pendientes::comprasRecientes()
{
    const QJsonValue n = opcionalONulo(m_identidad.leerNegocioActivo());
    return {QStringLiteral("SELECT c.id, c.folio, c.total, c.created_at, c.numero_factura, (SELECT nombre FROM proveedores p "
                           "WHERE p.id = c.proveedor_id) AS proveedor, EXISTS (SELECT 1 FROM pendientes q WHERE q.tipo = "
                           "'compra' AND q.subida = 0 AND %1 = c.id AND %2) AS por_subir FROM compras c WHERE %3 "
                           "ORDER BY c.created_at DESC LIMIT 100")
                    .arg(sqlCampoRegistro(QStringLiteral("q"), QStringLiteral("p_id")), sqlDelNegocio(QStringLiteral("q")),
                         sqlDelNegocio(QStringLiteral("c"))),
            {n, n, n, n}};
}

// Ids of adjustment and purchase records the backend accepted (subida = 1) for the active
// business.
Resultado<QSet<QString>> Pendientes::stockSubido()
{
    const auto f = m_bd.filas(QStringLiteral("SELECT id FROM pendientes WHERE subida = 1 AND tipo IN ('ajuste', 'compra') "
                                             "AND ") + kDelNegocio,
                              conNegocio({}, m_identidad.leerNegocioActivo()));
    if (!f)
        return Fallo{f.error()};
    QSet<QString> ids;
    for (const QJsonObject &p : f.valor())
        ids.insert(p.value("id").toString());
    return ids;
}

// Reads the stock-bearing records, then counts those whose units are not yet reflected in
// `enLotes`.
Resultado<QHash<QString, double>> Pendientes::stockEnEspera(const QSet<QString> &enLotes)
{
    const auto filas = registrosDeStock();
    if (!filas)
        return Fallo{filas.error()};
    return stockEnEspera(filas.valor(), enLotes);
}

// lote_aqui tells whether the lot named by the record's p_id exists locally. The window condition
// uses the current time.
Resultado<Filas> Pendientes::registrosDeStock()
{
    return m_bd.filas(
        QStringLiteral("SELECT q.id, q.tipo, q.payload, q.subida, EXISTS (SELECT 1 FROM lotes l WHERE l.id = %1) AS "
                       "lote_aqui FROM pendientes q WHERE q.tipo IN ('ajuste', 'compra') AND ")
                    .arg(sqlCampoRegistro(QStringLiteral("q"), QStringLiteral("p_id"))) +
            sqlEnColaSinCopia() + QStringLiteral(" AND ") + sqlDelNegocio(QStringLiteral("q")),
        conNegocio({desdeEsperaCopia(m_reloj.ahora())}, m_identidad.leerNegocioActivo()));
}

// A record counts while it waits, or once uploaded until its id appears in `enLotes`. For example
// an accepted purchase not yet seen in the downloaded lots still counts.
QHash<QString, double> Pendientes::stockEnEspera(const Filas &registros, const QSet<QString> &enLotes)
{
    Filas cuentan;
    for (const QJsonObject &p : registros)
        if (!bandera(p.value("subida")) || !enLotes.contains(p.value("id").toString()))
            cuentan.append(p);
    return sumarStock(cuentan);
}

// Sums per product: an adjustment's delta, and each purchase line's quantity. For example +5 from
// an adjustment and a purchase line of 3 for one product give 8. Kinds other than these two, and
// unreadable payloads, add nothing.
QHash<QString, double> Pendientes::sumarStock(const Filas &registros)
{
    QHash<QString, double> porProducto;
    for (const QJsonObject &p : registros) {
        const QJsonObject carga = QJsonDocument::fromJson(p.value("payload").toString().toUtf8()).object();
        const QString tipo = p.value("tipo").toString();
        if (tipo == QLatin1String("ajuste")) {
            const AjusteEnCola ajuste = AjusteEnCola::desdePayload(carga);
            // An initial stock whose local lot is still here counts through that lot.
            if (ajuste.motivo == QLatin1String(AjusteEnCola::kStockInicial) && bandera(p.value("lote_aqui")))
                continue;
            porProducto[ajuste.productoId] += ajuste.delta;
        } else if (tipo == QLatin1String("compra")) {
            for (const LineaCompra &l : CompraEnCola::desdePayload(carga).lineas)
                porProducto[l.productoId] += l.cantidad;
        }
    }
    return porProducto;
}

void Pendientes::definirConsultas(ConsultasVivas &c)
{
    // The count of waiting, error-free rows for the active business, recomputed when
    // "negocio-activo" changes.
    c.definir("pendientesConteo",
              delNegocio(m_identidad,
                         QStringLiteral("SELECT count(*) AS n FROM pendientes WHERE subida = 0 AND COALESCE(error, '') "
                                        "= '' AND ") + kDelNegocio),
              {"negocio-activo"});
}

} // namespace murendal::datos
