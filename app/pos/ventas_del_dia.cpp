/*
 * Builds what the day's sales screen shows and serves its two actions. For one local day and the
 * active business it reads the completed downloaded sales and the queued sales that still count,
 * merges them newest first, subtracts their returns and formats each row's payment text and, when
 * allowed, a payment-method change offer. ServiciosVentasDelDia registers this as the computed
 * query "ventasDelDia", plus the synchronous command "ticketDeVenta" and the asynchronous
 * "cambiarMetodoVenta". A change to a queued sale rewrites the queue and enqueues a record in one
 * transaction. A change to a downloaded sale goes to the backend first, and the shared set
 * m_sinRespuesta keeps the ids whose call timed out so that a retry is judged leniently.
 */
#include "ventas_del_dia.h"
#include "cobro_venta.h"

#include "data/bd_local.h"
#include "data/cliente_nube.h"
#include "data/caja_local.h"
#include "data/cola_ventas.h"
#include "data/pendientes.h"
#include "data/regla_cola.h"
#include "data/configuracion.h"
#include "data/identidad.h"
#include "data/servicios_datos.h"
#include "data/tarea.h"
#include "data/tiempo.h"
#include "output/registros.h"
#include "rules/formato.h"
#include "rules/largos.h"
#include "rules/lectura_json.h"
#include "rules/negocio.h"
#include "rules/numeros.h"
#include "rules/rules_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <cmath>

namespace murendal::pos {

using datos::LectorVivo;

namespace {

// A sale as this screen reads it, from the queue or from the downloaded tables.
struct Venta {
    // Set only by ventaDeCola; it picks the row title, the "porSubir" flag and which change path
    // cambiarMetodo takes.
    bool enCola = false;
    // The queue id or the downloaded sale id; the returns hash and the ticket lookups are keyed by
    // it.
    QString key;
    QString hora; // ISO instant
    // Only downloaded sales with a numeric or non-empty folio get one; without it the change title
    // shows "—" or, for queued sales, the time.
    std::optional<qint64> folio;
    double total = 0;
    std::optional<PagoDetalle> detalle;
    // Passed with the detail to puedeCambiarMetodo; for queued sales it equals the number of
    // payments in the payload, for downloaded ones the pagos row count.
    int filasPago = 0;
    QStringList metodos; // one per payment row
    QString caja;
    QString clienteId;
    double unidades = 0;
    // Empty for a queued sale whose payload does not read; ticketDeVenta refuses such a sale.
    std::optional<datos::VentaEnCola> enColaLeida; // queued, when its payload reads
    // When set, cambiarMetodo leaves the queued payload alone and only enqueues the change record.
    bool subida = false;
};

// pago_detalle may come as an object or as JSON text; any other value, or text that is not a JSON
// object, gives an empty object, which ventaBajada treats as no detail.
QJsonObject objetoDe(const QJsonValue &v)
{
    if (v.isObject())
        return v.toObject();
    if (v.isString()) {
        const QJsonDocument d = QJsonDocument::fromJson(v.toString().toUtf8());
        if (d.isObject())
            return d.object();
    }
    return {};
}

using datos::conNegocio;
using datos::sqlDelNegocio;

// Keeps the first occurrence of each entry in its original order, e.g.
// ["efectivo","tarjeta","efectivo"] becomes ["efectivo","tarjeta"].
QStringList distintos(const QStringList &l)
{
    QStringList d;
    for (const QString &m : l)
        if (!d.contains(m))
            d.append(m);
    return d;
}

// Reads a ventas_pendientes row; a queued sale never gets a folio.
Venta ventaDeCola(const QJsonObject &f)
{
    Venta v;
    v.enCola = true;
    v.key = f.value(QLatin1String("id")).toString();
    v.hora = f.value(QLatin1String("creada_at")).toString();
    v.total = numeroO0(f.value(QLatin1String("total")));
    v.subida = bandera(f.value(QLatin1String("subida")));
    auto venta = datos::VentaEnCola::desdeTexto(f.value(QLatin1String("payload")).toString());
    if (!venta)
        return v; // shown without units, payment detail or change
    // Units are the summed line quantities, e.g. lines of 2 and 1.5 give 3.5.
    for (const datos::LineaEnCola &l : venta->lineas)
        v.unidades += l.cantidad;
    for (const PagoVenta &pago : venta->pagos)
        v.metodos.append(pago.metodo);
    v.filasPago = int(v.metodos.size());
    v.caja = venta->caja();
    v.clienteId = venta->cliente();
    v.detalle = venta->detalle;
    v.enColaLeida = std::move(venta);
    return v;
}

// Reads a row shaped by kSelectBajadas.
Venta ventaBajada(const QJsonObject &f)
{
    Venta v;
    v.key = f.value(QLatin1String("id")).toString();
    v.hora = f.value(QLatin1String("created_at")).toString();
    const QJsonValue folio = f.value(QLatin1String("folio"));
    if (folio.isDouble() || (folio.isString() && !folio.toString().isEmpty()))
        v.folio = qint64(numeroO0(folio));
    v.total = numeroO0(f.value(QLatin1String("total")));
    // metodos arrives comma-joined by group_concat; a sale with no payment rows yields an empty
    // string and so an empty list.
    v.filasPago = int(f.value(QLatin1String("npagos")).toInteger());
    const QString metodos = f.value(QLatin1String("metodos")).toString();
    if (!metodos.isEmpty())
        v.metodos = metodos.split(u',');
    v.caja = f.value(QLatin1String("caja_sesion_id")).toString();
    v.clienteId = f.value(QLatin1String("cliente_id")).toString();
    v.unidades = numeroO0(f.value(QLatin1String("unidades")));
    // An empty detail object leaves detalle unset, so cambioDe offers no change and textoPagoVenta
    // falls back to the method names.
    if (const QJsonObject detalle = objetoDe(f.value(QLatin1String("pago_detalle"))); !detalle.isEmpty())
        v.detalle = pagoDetalleDesdeJson(detalle);
    return v;
}

// One row per completed sale, with per-sale subqueries for payment count, joined methods and
// summed units; callers append " AND …" clauses, so it must end inside the WHERE clause.
// cliente_venta_id lets a queued key find its downloaded copy.
const QString kSelectBajadas = QStringLiteral(
        "SELECT v.id, v.folio, v.total, v.created_at, v.cliente_id, v.pago_detalle, v.caja_sesion_id, v.cliente_venta_id, "
        "(SELECT count(*) FROM pagos p WHERE p.venta_id = v.id) AS npagos, "
        "(SELECT group_concat(p.metodo, ',') FROM pagos p WHERE p.venta_id = v.id) AS metodos, "
        "(SELECT sum(CAST(i.cantidad AS REAL)) FROM venta_items i WHERE i.venta_id = v.id) AS unidades "
        "FROM ventas v WHERE v.estado = 'completada'");

// Queued sales still counting (regla_cola.h), on ventas_pendientes aliased q.
const QString kCondicionCola = datos::sqlEnCola(datos::kCopiaVenta);

// Accepts ISO instants with or without milliseconds and shows them in the business zone; an
// unreadable instant gives an empty text.
QString horaMinutos(const QString &iso, const QTimeZone &zona)
{
    QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(iso, Qt::ISODate);
    return t.isValid() ? t.toTimeZone(zona).toString(QStringLiteral("HH:mm")) : QString();
}

// Same parsing, as HHmmss for the ticket number; an unreadable instant gives "000000".
QString horaNumero(const QString &iso, const QTimeZone &zona)
{
    QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(iso, Qt::ISODate);
    return t.isValid() ? t.toTimeZone(zona).toString(QStringLiteral("HHmmss")) : QStringLiteral("000000");
}

// The method-change offer of one row: its title, the current method, the payment currency if known
// and the methods it may switch to.
struct Cambio {
    QString titulo;
    QString metodo;
    std::optional<QString> moneda;
    QList<EtiquetaClave> opciones;
};

// A change is offered only for a sale of the cash session open now that has a payment detail which
// puedeCambiarMetodo accepts with its row count.
std::optional<Cambio> cambioDe(const Venta &v, const ContextoVentasDia &c)
{
    if (!c.cajaAbiertaId || v.caja.isEmpty() || v.caja != *c.cajaAbiertaId)
        return std::nullopt;
    if (!v.detalle || !puedeCambiarMetodo(&*v.detalle, v.filasPago))
        return std::nullopt;
    Cambio k;
    k.titulo = v.enCola ? QStringLiteral("venta de las ") + horaMinutos(v.hora, c.zona)
                        : QStringLiteral("venta #") + (v.folio ? QString::number(*v.folio) : QStringLiteral("—"));
    const QString delDetalle = v.detalle->pago ? v.detalle->pago->metodo : QString();
    // Current method: the detail's single payment method, else the first payment row's method,
    // else "efectivo".
    k.metodo = !delDetalle.isEmpty()        ? delDetalle
               : !v.metodos.isEmpty() && !v.metodos.first().isEmpty() ? v.metodos.first()
                                                                      : QStringLiteral("efectivo");
    if (v.detalle->pago && !v.detalle->pago->moneda.isEmpty())
        k.moneda = v.detalle->pago->moneda;
    // The options never include the current method, so choosing it again is refused unless a
    // timed-out retry is being confirmed.
    k.opciones = metodosParaCambio(k.metodo, k.moneda, c.config);
    return k;
}

// "Punto" is what the owner calls the card terminal in the method change.
QString etiquetaCambio(const QString &metodo)
{
    return metodo == QLatin1String("tarjeta") ? QStringLiteral("Punto") : etiquetaMetodo(metodo);
}

// Each option carries whether the business country requires a reference for it and the colours
// estiloMetodo gives it.
QJsonObject cambioAJson(const Cambio &k, const ConfigNegocio &config)
{
    QJsonArray opciones;
    const QString pais = paisNegocio(config);
    for (const EtiquetaClave &o : k.opciones) {
        const TemaMetodo tema = estiloMetodo(o.clave);
        opciones.append(QJsonObject{{QStringLiteral("metodo"), o.clave},
                                    {QStringLiteral("etiqueta"), etiquetaCambio(o.clave)},
                                    {QStringLiteral("referencia"), requiereReferencia(o.clave, pais)},
                                    {QStringLiteral("tema"), QJsonObject{{QStringLiteral("fondo"), tema.fondo},
                                                                         {QStringLiteral("borde"), tema.borde},
                                                                         {QStringLiteral("texto"), tema.texto},
                                                                         {QStringLiteral("solido"), tema.solido}}}});
    }
    return QJsonObject{{QStringLiteral("titulo"), k.titulo},
                       {QStringLiteral("metodo"), k.metodo},
                       {QStringLiteral("etiqueta"), etiquetaCambio(k.metodo)},
                       {QStringLiteral("moneda"), k.moneda ? QJsonValue(*k.moneda) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("opciones"), opciones}};
}

// The open cash session as every screen resolves it.
std::optional<QString> cajaAbierta(const LectorVivo &leer, const std::optional<QString> &negocio)
{
    // Sessions are read for every business, local cash boxes only for this one; if either read
    // fails there is no open box, and no row offers a change.
    const auto sesiones = leer(QStringLiteral("SELECT id, cajero_id, apertura_monto, apertura_at, estado FROM caja_sesiones"), {});
    const auto cajas = leer(QStringLiteral("SELECT * FROM cajas_locales WHERE ") + datos::kDelNegocio, conNegocio({}, negocio));
    if (!sesiones || !cajas)
        return std::nullopt;
    const auto caja = datos::CajaLocal::resolverCajaAbierta(sesiones.valor(), cajas.valor());
    return caja ? std::optional<QString>(caja->value(QLatin1String("id")).toString()) : std::nullopt;
}

Resultado<std::optional<Venta>> leerVenta(const LectorVivo &leer, const QString &key, qint64 ahoraMs)
{
    // A queued sale whose copy came down is that copy.
    const auto bajada = leer(kSelectBajadas + QStringLiteral(" AND (v.id = ? OR v.cliente_venta_id = ?) LIMIT 1"),
                             {key, key});
    // A read failure is passed on; finding the sale in neither table is an empty optional, not a
    // failure.
    if (!bajada)
        return Fallo{bajada.error()};
    if (!bajada.valor().isEmpty())
        return std::optional(ventaBajada(bajada.valor().first()));
    // Only queued sales that still count under kCondicionCola, whose first parameter is the
    // copy-wait bound derived from now.
    const auto cola = leer(QStringLiteral("SELECT id, payload, total, creada_at, subida FROM ventas_pendientes q WHERE "
                                          "q.id = ? AND ") +
                                   kCondicionCola,
                           {key, datos::desdeEsperaCopia(ahoraMs)});
    if (!cola)
        return Fallo{cola.error()};
    if (!cola.valor().isEmpty())
        return std::optional(ventaDeCola(cola.valor().first()));
    return std::optional<Venta>();
}

} // namespace

// "tarjeta" reads "Punto / Tarjeta" in every base currency except CLP; every other method uses
// etiquetaMetodo.
QString etiquetaMetodoVenta(const QString &metodo, const QString &monedaBase)
{
    if (metodo == QLatin1String("tarjeta") && monedaBase != QLatin1String("CLP"))
        return QStringLiteral("Punto / Tarjeta");
    return etiquetaMetodo(metodo);
}

// Precedence: a split payment list, then a single payment with currency and finite amount, then
// "Mixto" for several distinct methods, then the one method or "efectivo".
QString textoPagoVenta(const PagoDetalle *detalle, const QStringList &metodos, const QString &monedaBase)
{
    const QStringList unicos = distintos(metodos);
    // Parts without currency or with a non-finite amount are skipped and cash parts show only the
    // amount, e.g. "Combinado: <cash amount> + <card amount> (Punto / Tarjeta)"; if every part is
    // skipped only the prefix remains.
    if (detalle && detalle->pagos) {
        QStringList partes;
        for (const PartePago &p : *detalle->pagos) {
            if (p.moneda.isEmpty() || !std::isfinite(p.monto))
                continue;
            QString t = formatoDinero(p.monto, p.moneda);
            if (p.metodo != QLatin1String("efectivo"))
                t += QStringLiteral(" (") + etiquetaMetodoVenta(p.metodo, monedaBase) + u')';
            partes.append(t);
        }
        return QStringLiteral("Combinado: ") + partes.join(QStringLiteral(" + "));
    }
    if (detalle && detalle->pago && !detalle->pago->moneda.isEmpty() && std::isfinite(detalle->pago->monto)) {
        const QString metodo = !detalle->pago->metodo.isEmpty() ? detalle->pago->metodo
                               : !unicos.isEmpty()              ? unicos.first()
                                                                : QStringLiteral("efectivo");
        return etiquetaMetodoVenta(metodo, monedaBase) + QStringLiteral(" · ") +
               formatoDinero(detalle->pago->monto, detalle->pago->moneda);
    }
    if (unicos.size() > 1)
        return QStringLiteral("Mixto");
    return etiquetaMetodoVenta(unicos.isEmpty() || unicos.first().isEmpty() ? QStringLiteral("efectivo") : unicos.first(),
                               monedaBase);
}

// Candidates always come from the COP method list, in its order, whatever the sale's currency;
// fiado, the current method and hidden methods are dropped.
QList<EtiquetaClave> metodosParaCambio(const QString &actual, const std::optional<QString> &moneda,
                                       const ConfigNegocio &config)
{
    QList<EtiquetaClave> salida;
    for (const EtiquetaClave &m : metodosPorMoneda(QStringLiteral("COP"))) {
        if (m.clave == QLatin1String("fiado") || m.clave == actual || metodoOculto(m.clave, config.pagos_ocultos))
            continue;
        // A hidden "method:currency" pair drops the method only when the sale's currency is known.
        if (moneda && config.pagos_ocultos.contains(m.clave + u':' + *moneda))
            continue;
        if (!metodoValidoParaMoneda(m.clave, moneda))
            continue;
        salida.append(m);
    }
    return salida;
}

// The day runs from its local midnight to the next one, both turned into UTC ISO text; the range
// is half-open, so a sale exactly at the next midnight belongs to the next day.
Resultado<QJsonObject> leerVentasDelDia(const LectorVivo &leer, const ContextoVentasDia &c)
{
    const QString desde = datos::isoUtc(datos::medianocheLocal(c.dia, c.zona));
    const QString hasta = datos::isoUtc(datos::medianocheLocal(c.dia.addDays(1), c.zona));
    const auto bajadas = leer(kSelectBajadas + QStringLiteral(" AND v.created_at >= ? AND v.created_at < ? AND ") +
                                      sqlDelNegocio(QStringLiteral("v")) + QStringLiteral(" ORDER BY v.created_at DESC"),
                              conNegocio({desde, hasta}, c.negocio));
    // The copy-wait parameter goes first because kCondicionCola's placeholder precedes the two
    // date placeholders in the SQL.
    const auto cola = leer(QStringLiteral("SELECT id, payload, total, creada_at, subida FROM ventas_pendientes q WHERE ") +
                                   kCondicionCola +
                                   QStringLiteral(" AND q.creada_at >= ? AND q.creada_at < ? AND ") +
                                   sqlDelNegocio(QStringLiteral("q")) + QStringLiteral(" ORDER BY q.creada_at DESC"),
                           conNegocio({datos::desdeEsperaCopia(c.ahoraMs), desde, hasta}, c.negocio));
    // Returns of the day's sales, made that day or any day after.
    const auto devoluciones = leer(QStringLiteral("SELECT venta_id, sum(CAST(total AS REAL)) AS devuelto FROM devoluciones "
                                                  "WHERE created_at >= ? GROUP BY venta_id"),
                                   {desde});
    // Any of the three reads failing fails the whole screen rather than showing a partial day.
    for (const auto *r : {&bajadas, &cola, &devoluciones})
        if (!*r)
            return Fallo{r->error()};

    // Returned amounts are summed per sale id; only downloaded sales look them up, queued rows
    // always show 0 returned.
    QHash<QString, double> devuelto;
    for (const QJsonObject &d : devoluciones.valor())
        devuelto.insert(d.value(QLatin1String("venta_id")).toString(), numeroO0(d.value(QLatin1String("devuelto"))));
    QList<std::pair<Venta, double>> ventas;
    for (const QJsonObject &f : bajadas.valor()) {
        Venta v = ventaBajada(f);
        const double d = devuelto.value(v.key, 0);
        ventas.append({std::move(v), d});
    }
    for (const QJsonObject &f : cola.valor())
        ventas.append({ventaDeCola(f), 0.0});
    // Each read is already ordered; the merge orders by normalised instant, newest first, and the
    // stable sort keeps downloaded rows ahead of queued ones at an equal instant.
    std::stable_sort(ventas.begin(), ventas.end(), [](const auto &a, const auto &b) {
        return datos::normalizarInstante(a.first.hora) > datos::normalizarInstante(b.first.hora);
    });

    const QString monedaBase = c.config.moneda;
    QJsonArray filas;
    double suma = 0, sumaDevuelto = 0;
    // Every total counts, returned or not; e.g. totals 1000 and 500 with 200 returned give neto
    // 1300 and devuelto 200.
    for (const auto &[v, d] : ventas) {
        suma += v.total;
        sumaDevuelto += d;
        const auto cambio = cambioDe(v, c);
        filas.append(QJsonObject{
                {QStringLiteral("key"), v.key},
                {QStringLiteral("hora"), v.hora},
                {QStringLiteral("horaTexto"), horaMinutos(v.hora, c.zona)},
                {QStringLiteral("folio"), v.folio ? QJsonValue(double(*v.folio)) : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("total"), v.total},
                {QStringLiteral("porSubir"), v.enCola},
                {QStringLiteral("devuelto"), d},
                {QStringLiteral("unidades"), v.unidades},
                {QStringLiteral("pago"), textoPagoVenta(v.detalle ? &*v.detalle : nullptr, v.metodos, monedaBase)},
                {QStringLiteral("cambio"), cambio ? QJsonValue(cambioAJson(*cambio, c.config)) : QJsonValue(QJsonValue::Null)},
        });
    }
    return QJsonObject{{QStringLiteral("dia"), c.dia.toString(Qt::ISODate)},
                       {QStringLiteral("hoy"), c.hoy.toString(Qt::ISODate)},
                       {QStringLiteral("esHoy"), c.dia == c.hoy},
                       {QStringLiteral("filas"), filas},
                       {QStringLiteral("cantidad"), filas.size()},
                       {QStringLiteral("neto"), suma - sumaDevuelto},
                       {QStringLiteral("devuelto"), sumaDevuelto}};
}

// ---------------------------------------------------------------------------------------

ServiciosVentasDelDia::ServiciosVentasDelDia(Puente &puente, ServiciosDatos &datos, QObject *parent)
    : QObject(parent), m_puente(puente), m_datos(datos)
{
    if (!m_datos.errorApertura().isEmpty())
        return; // the data layer answers every command with why it did not open
    // Registered with "negocio-activo" and "config" as its dependency keys and "dia" as its last
    // argument; each run builds a fresh context.
    m_datos.consultas()->definirCalculada(
            QStringLiteral("ventasDelDia"),
            [this](const QJsonObject &params, const LectorVivo &leer) -> Resultado<QJsonArray> {
                // The screen passes the day it shows; a day after today, or none, is today.
                const QDate pedido = QDate::fromString(params.value(QLatin1String("fecha")).toString(), Qt::ISODate);
                const QDate hoy = m_datos.reloj().hoy();
                // An unreadable date, or one after today, becomes today; the single result object
                // is returned as a one-element array.
                const auto r = leerVentasDelDia(leer, contexto(leer, pedido.isValid() && pedido <= hoy ? pedido : hoy));
                if (!r)
                    return Fallo{r.error()};
                return QJsonArray{r.valor()};
            },
            {QStringLiteral("negocio-activo"), QStringLiteral("config")}, QStringLiteral("dia"));
    m_puente.registrarSincrono(QStringLiteral("ticketDeVenta"),
                               [this](const QJsonObject &args, const Llamada &) { return ticket(args); });
    // Asynchronous because a downloaded sale's change waits for the backend before answering.
    m_puente.registrar(QStringLiteral("cambiarMetodoVenta"),
                       [this](const QJsonObject &args, const Llamada &, Respuesta responder) {
                           cambiarMetodo(args, std::move(responder));
                       });
}

// Captures one snapshot for a read; the open cash session is resolved through the same reader as
// the sales.
ContextoVentasDia ServiciosVentasDelDia::contexto(const LectorVivo &leer, const QDate &dia) const
{
    ContextoVentasDia c;
    c.dia = dia;
    c.hoy = m_datos.reloj().hoy();
    c.config = m_datos.configuracion()->leerConfigNegocio();
    c.negocio = m_datos.identidad()->leerNegocioActivo();
    c.cajaAbiertaId = cajaAbierta(leer, c.negocio);
    c.ahoraMs = m_datos.reloj().ahora();
    c.zona = m_datos.reloj().zona();
    return c;
}

Resultado<QJsonValue> ServiciosVentasDelDia::ticket(const QJsonObject &args)
{
    const auto t = ticketDeVenta(m_datos, args.value(QLatin1String("key")).toString());
    if (!t)
        return Fallo{t.error()};
    return QJsonValue(salida::ticketAJson(t.valor()));
}

// Builds a reprint of a sale (copia is set), looked up with the same rules as the day's list.
Resultado<salida::TicketVenta> ticketDeVenta(ServiciosDatos &datos, const QString &key)
{
    datos::BdLocal *bd = datos.bd();
    const LectorVivo leer = [bd](const QString &sql, const QJsonArray &params) { return bd->filas(sql, params); };
    const auto leida = leerVenta(leer, key, datos.reloj().ahora());
    if (!leida)
        return Fallo{leida.error()};
    if (!leida.valor())
        return Fallo{QStringLiteral("Esa venta ya no está en este equipo.")};
    const Venta &v = *leida.valor();
    const ConfigNegocio config = datos.configuracion()->leerConfigNegocio();
    const QTimeZone zona = datos.reloj().zona();
    // Returns an empty name for an empty id or a missing row; its callers here pass only literal
    // table names.
    const auto nombreDe = [bd](const char *tabla, const QString &id) -> QString {
        if (id.isEmpty())
            return {};
        const auto f = bd->fila(QStringLiteral("SELECT nombre FROM %1 WHERE id = ?").arg(QLatin1String(tabla)), {id});
        return f && f.valor() ? f.valor()->value(QLatin1String("nombre")).toString() : QString();
    };
    // A line without product shows its description, else its free name, else "Varios"; a product
    // line shows the product name, or "Producto", with any description in parentheses.
    const auto nombreLinea = [&](const QString &productoId, const QString &descripcion, const QString &libre) {
        if (productoId.isEmpty())
            return !descripcion.isEmpty() ? descripcion : !libre.isEmpty() ? libre : QStringLiteral("Varios");
        QString nombre = nombreDe("productos", productoId);
        if (nombre.isEmpty())
            nombre = QStringLiteral("Producto");
        return descripcion.isEmpty() ? nombre : nombre + QStringLiteral(" (") + descripcion + u')';
    };

    salida::TicketVenta t = ticketDelNegocio(config);
    t.fecha = v.hora;
    t.numero = horaNumero(v.hora, zona);
    t.total = v.total;
    t.copia = true;
    t.cliente = nombreDe("clientes", v.clienteId);
    const QStringList unicos = distintos(v.metodos);
    // Like textoPagoVenta's fallback but through etiquetaMetodo, so "tarjeta" is not relabelled
    // here.
    t.formaPago = unicos.size() > 1 ? QStringLiteral("Mixto")
                                    : etiquetaMetodo(unicos.isEmpty() || unicos.first().isEmpty() ? QStringLiteral("efectivo")
                                                                                                  : unicos.first());
    t.detallePago = textoDetallePago(v.detalle ? &*v.detalle : nullptr).value_or(QString());
    t.domicilio = v.detalle && v.detalle->delivery && v.detalle->delivery->domicilio;
    if (v.enCola) {
        if (!v.enColaLeida)
            return Fallo{QStringLiteral("No se puede leer esa venta guardada en este equipo.")};
        // Queued sales take lines and the first non-empty voucher from the payload.
        for (const datos::LineaEnCola &l : v.enColaLeida->lineas)
            t.lineas.append({nombreLinea(l.producto(), l.descripcion.value_or(QString()), l.nombre.value_or(QString())),
                             l.cantidad, l.precio});
        for (const PagoVenta &p : v.enColaLeida->pagos) {
            if (p.voucher && !p.voucher->isEmpty()) {
                t.voucher = *p.voucher;
                break;
            }
        }
    } else {
        // Downloaded sales take their items in rowid order; a sale with no item rows fails with
        // kDetalleSinBajar instead of printing an empty ticket.
        const auto items = bd->filas(QStringLiteral("SELECT producto_id, cantidad, precio_unit, descripcion FROM venta_items "
                                                    "WHERE venta_id = ? ORDER BY rowid"),
                                     {v.key});
        if (!items)
            return Fallo{items.error()};
        if (items.valor().isEmpty())
            return Fallo{QString::fromUtf8(kDetalleSinBajar)};
        for (const QJsonObject &o : items.valor())
            t.lineas.append({nombreLinea(o.value(QLatin1String("producto_id")).toString(),
                                         o.value(QLatin1String("descripcion")).toString(), {}),
                             numeroO0(o.value(QLatin1String("cantidad"))), numeroO0(o.value(QLatin1String("precio_unit")))});
        // Only downloaded sales have a folio to print.
        t.folio = v.folio;
    }
    return t;
}

// Validates the request, then changes a queued sale locally or a downloaded one through the
// backend; every path ends by calling responder once.
void ServiciosVentasDelDia::cambiarMetodo(const QJsonObject &args, std::function<void(Resultado<QJsonValue>)> responder)
{
    datos::BdLocal *bd = m_datos.bd();
    const LectorVivo leer = [bd](const QString &sql, const QJsonArray &params) { return bd->filas(sql, params); };
    const QString key = args.value(QLatin1String("key")).toString();
    const QString metodo = args.value(QLatin1String("metodo")).toString();
    const QString referencia = args.value(QLatin1String("referencia")).toString().trimmed();
    // The reference length is checked before anything is read.
    if (const auto largo = textoMuyLargo(referencia, Largo::Referencia, QStringLiteral("Referencia"))) {
        responder(Fallo{*largo});
        return;
    }
    // One id per open dialog: a retry after a lost answer is the same change to the backend.
    QString pId = args.value(QLatin1String("pId")).toString();
    // A missing or malformed pId gets a fresh one, so only a client that resends its id makes a
    // retry the same change.
    if (QUuid::fromString(pId).isNull())
        pId = datos::nuevoUuid();

    // cambioDe depends on the open cash session, not on the day, so today is passed.
    const ContextoVentasDia c = contexto(leer, m_datos.reloj().hoy());
    const auto leida = leerVenta(leer, key, c.ahoraMs);
    if (!leida) {
        responder(Fallo{leida.error()});
        return;
    }
    if (!leida.valor()) {
        responder(Fallo{QStringLiteral("Esa venta ya no está en este equipo.")});
        return;
    }
    const Venta v = *leida.valor();
    const auto cambio = cambioDe(v, c);
    // After a time-out the backend may have applied the change, and a download may have
    // brought it here: what the device shows now is not a reason to refuse the retry.
    const bool sinRespuesta = m_sinRespuesta->contains(pId);
    // Without an offer, a previously timed-out id gets the "unknown outcome" message instead of a
    // refusal.
    if (!cambio) {
        responder(Fallo{sinRespuesta ? QString::fromUtf8(kCambioSinSaber)
                                     : QStringLiteral("Esa venta ya no admite cambiar el método de pago.")});
        return;
    }
    if (!std::any_of(cambio->opciones.cbegin(), cambio->opciones.cend(), [&](const EtiquetaClave &o) { return o.clave == metodo; })) {
        // The chosen method already being the current one after a timed-out attempt means the
        // backend applied it: reported as done and the id forgotten.
        if (sinRespuesta && cambio->metodo == metodo) {
            m_sinRespuesta->remove(pId);
            responder(QJsonValue(QJsonObject{
                    {QStringLiteral("mensaje"),
                     QStringLiteral("Listo: la %1 ya figura como %2.").arg(cambio->titulo, etiquetaCambio(metodo))}}));
        } else {
            responder(Fallo{sinRespuesta ? QString::fromUtf8(kCambioSinSaber)
                                         : QStringLiteral("Ese método no se puede elegir para esa venta.")});
        }
        return;
    }
    // Only methods the country requires a reference for demand one that referenciaValida accepts.
    if (requiereReferencia(metodo, paisNegocio(c.config)) && !referenciaValida(referencia)) {
        responder(Fallo{QStringLiteral("Escribe la referencia (últimos 4 dígitos o más).")});
        return;
    }
    const QString listo = QStringLiteral("Listo: la %1 ahora figura como %2. Le llegó un aviso al dueño.")
                                  .arg(cambio->titulo, etiquetaCambio(metodo));
    datos::CambioMetodoEnCola registro;
    registro.id = pId;
    registro.metodo = metodo;
    if (!referencia.isEmpty())
        registro.referencia = referencia;

    if (v.enCola) {
        QString nombre;
        // The record's label names the current user's profile, or "caja" when there is none.
        if (const auto uid = m_datos.identidad()->usuarioActual()) {
            const auto f = bd->fila(QStringLiteral("SELECT nombre FROM perfiles WHERE id = ?"), {*uid});
            if (f && f.valor())
                nombre = f.valor()->value(QLatin1String("nombre")).toString().trimmed();
        }
        // The rewrite and the record are one write: the sale never shows a change the backend won't get.
        const auto r = bd->transaccion([&]() -> Resultado<void> {
            // The payload is rewritten only while the sale has not been uploaded; either way the
            // pending record carries the change, and a failure inside the lambda fails the whole
            // write.
            if (!v.subida)
                if (auto w = m_datos.colaVentas()->cambiarMetodoVenta(v.key, metodo, referencia); !w)
                    return w;
            registro.clienteVentaId = v.key;
            registro.deMetodo = cambio->metodo;
            const auto e = m_datos.pendientes()->encolar(
                    registro, QStringLiteral("Cambio de método (%1)").arg(nombre.isEmpty() ? QStringLiteral("caja") : nombre));
            if (!e)
                return Fallo{e.error()};
            return {};
        });
        if (!r)
            responder(Fallo{QStringLiteral("No se pudo cambiar: ") + r.error()});
        else
            responder(QJsonValue(QJsonObject{{QStringLiteral("mensaje"), listo}}));
        return;
    }

    // A downloaded sale: straight to the backend, never queued; the device follows once it accepted.
    registro.ventaId = v.key;
    // Detached: the coroutine frees itself when it ends and answers through `responder`.
    (void)[](ServiciosDatos &datos, datos::CambioMetodoEnCola cambio, Venta v, QString metodo, QString referencia,
             QString listo, std::shared_ptr<QSet<QString>> sinRespuesta,
             std::function<void(Resultado<QJsonValue>)> responder) -> datos::Tarea<void> {
        // Coroutine parameters live in its frame, so the copies passed below outlive this call;
        // sinRespuesta is shared so the timed-out ids reach later calls.
        const datos::RespuestaNube r = co_await datos.nube()->rpc(QStringLiteral("cambiar_metodo_venta"), cambio.aPayload());
        const QString pId = cambio.id;
        // A timeout remembers the id, a success forgets it, and any other failure leaves the set
        // as it was.
        if (r.tiempoAgotado)
            sinRespuesta->insert(pId);
        else if (r.ok())
            sinRespuesta->remove(pId);
        if (!r.ok()) {
            // Status 0 is taken as no connection; other failures show the backend's message when
            // it has one.
            if (r.tiempoAgotado)
                responder(Fallo{QString::fromUtf8(kCambioSinRespuesta)});
            else if (r.status == 0)
                responder(Fallo{QString::fromUtf8(kSinInternetCambio)});
            else
                responder(Fallo{r.mensaje().isEmpty() ? QStringLiteral("No se pudo cambiar.") : r.mensaje()});
            co_return;
        }
        datos::BdLocal *bd = datos.bd();
        // Only the detail is rewritten in memory; the empty list keeps cambiarMetodoPago from
        // touching payment rows, which the SQL below updates.
        QList<PagoVenta> sinFilas; // the downloaded payment rows change in their own table
        std::optional<PagoDetalle> cambiado = v.detalle;
        cambiarMetodoPago(sinFilas, cambiado, metodo, referencia);
        const QJsonObject detalle = cambiado ? pagoDetalleAJson(*cambiado) : QJsonObject();
        // Every payment row of the sale gets the new method, with a null voucher when no reference
        // was given, and the detail is stored as compact JSON; a failed local write still answers
        // success with a note.
        const auto local = bd->transaccion([&]() -> Resultado<void> {
            if (auto w = bd->ejecutar(QStringLiteral("UPDATE pagos SET metodo = ?, voucher = ? WHERE venta_id = ?"),
                                      {metodo, referencia.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(referencia),
                                       v.key});
                !w)
                return w;
            return bd->ejecutar(QStringLiteral("UPDATE ventas SET pago_detalle = ? WHERE id = ?"),
                                {QString::fromUtf8(QJsonDocument(detalle).toJson(QJsonDocument::Compact)), v.key});
        });
        // The backend holds the change either way; the next download brings it when this write failed.
        responder(QJsonValue(QJsonObject{
                {QStringLiteral("mensaje"),
                 local ? listo : listo + QStringLiteral(" Este equipo lo mostrará al sincronizar.")}}));
    }(m_datos, registro, v, metodo, referencia, listo, m_sinRespuesta, std::move(responder));
}

} // namespace murendal::pos
