#include "procedimientos.h"

#include "catalogo.h"
#include "montos.h"
#include "valores.h"
#include "vivo.h"

#include "rules/sin_vencimiento.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <map>

namespace nube {

// Quantities are kept to the gram; money to the cent.
static constexpr int decimalesCantidad = 3;
static constexpr double casiCero = 1e-9;

static ErrorApi excepcion(const QString &mensaje)
{
    return {400, QStringLiteral("P0001"), mensaje};
}

static std::optional<double> numero(const QJsonValue &v)
{
    if (v.isDouble())
        return std::isfinite(v.toDouble()) ? std::optional<double>(v.toDouble()) : std::nullopt;
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(d))
            return d;
    }
    return std::nullopt;
}

// A text argument; null, absent and "" are all "no value".
static QString texto(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    return {};
}

static QVariant textoSqlONulo(const QJsonValue &v)
{
    const QString t = texto(v);
    return t.isEmpty() ? QVariant() : QVariant(t);
}

// Only a product sold by weight moves a fraction of a unit: 1,5 boxes or 0,333 of a bottle is
// no sale, return or count a shop makes. A product unknown here is left to the caller.
static bool fraccionDeUnidad(Bd &bd, const QVariant &producto, const QString &negocio, double cantidad)
{
    if (producto.isNull() || std::abs(cantidad - std::round(cantidad)) < casiCero)
        return false;
    const auto f = bd.consultar(QStringLiteral("SELECT por_peso FROM productos WHERE id = ? AND negocio_id = ?"),
                                {producto, negocio});
    return f && !f->vacia() && !f->valor(QStringLiteral("por_peso")).toBool();
}

// Whether a procedure answers a repeated p_id from the ledger (cerrar_caja keeps its own
// record of closed sessions; fijar_tasas_dia may run again).
enum class Libro { PorPId, No };

struct Procedimientos::Procedimiento {
    QStringList obligatorios;
    QStringList opcionales;
    Resultado (Procedimientos::*cuerpo)(const QJsonObject &, const Identidad &);
    Libro libro = Libro::PorPId;
};

const std::map<QString, Procedimientos::Procedimiento> &Procedimientos::catalogo()
{
    static const std::map<QString, Procedimiento> c{
        {QStringLiteral("crear_venta"),
         {{"p_items", "p_pagos", "p_id"},
          {"p_caja_sesion_id", "p_cliente_id", "p_fiado", "p_fecha", "p_pago_detalle"},
          &Procedimientos::crearVenta}},
        {QStringLiteral("cerrar_caja"),
         {{"p_sesion_id", "p_monto_contado"}, {"p_cierre_monedas", "p_motivo"}, &Procedimientos::cerrarCaja, Libro::No}},
        {QStringLiteral("crear_compra"),
         {{"p_items", "p_id"}, {"p_proveedor_id", "p_nota", "p_numero_factura", "p_total_factura"},
          &Procedimientos::crearCompra}},
        {QStringLiteral("crear_devolucion"),
         {{"p_venta_id", "p_items", "p_metodo", "p_id"}, {"p_motivo", "p_caja_sesion_id"},
          &Procedimientos::crearDevolucion}},
        {QStringLiteral("ajustar_stock"),
         {{"p_producto_id", "p_delta", "p_id"}, {"p_motivo", "p_nota"}, &Procedimientos::ajustarStock}},
        // Called queued with p_cliente_venta_id and p_de_metodo, or directly without them.
        {QStringLiteral("cambiar_metodo_venta"),
         {{"p_metodo", "p_id"}, {"p_venta_id", "p_cliente_venta_id", "p_referencia", "p_de_metodo"},
          &Procedimientos::cambiarMetodoVenta}},
        {QStringLiteral("fijar_tasas_dia"),
         {{}, {"p_cop_por_usd", "p_cop_por_usd_uno", "p_tasa_bcv", "p_tasa_cambio", "p_tasa_bcv_ref"},
          &Procedimientos::fijarTasasDia, Libro::No}},
    };
    return c;
}

qint64 siguienteNumero(Bd &bd, const QString &negocio, const QString &contador)
{
    bd.ejecutar(QStringLiteral("INSERT INTO contadores (negocio_id, nombre, valor) VALUES (?, ?, 0) "
                               "ON CONFLICT (negocio_id, nombre) DO NOTHING"),
                {negocio, contador});
    bd.ejecutar(QStringLiteral("UPDATE contadores SET valor = valor + 1 WHERE negocio_id = ? AND nombre = ?"),
                {negocio, contador});
    const auto f = bd.consultar(QStringLiteral("SELECT valor FROM contadores WHERE negocio_id = ? AND nombre = ?"),
                                {negocio, contador});
    return f ? f->valor(QStringLiteral("valor")).toLongLong() : 0;
}

void Procedimientos::anotarCambio(const QString &tabla, const QString &id, const QString &tipo,
                                  const QJsonObject &anterior)
{
    m_cambios.push_back({tabla, id, tipo, anterior});
}

Respuesta Procedimientos::llamar(const QString &nombre, const Peticion &p, const Identidad &quien)
{
    const auto procedimiento = catalogo().find(nombre);
    const QJsonDocument doc = QJsonDocument::fromJson(p.cuerpo.isEmpty() ? QByteArray("{}") : p.cuerpo);
    if (!doc.isObject())
        return respuestaError({400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json")});
    const QJsonObject args = doc.object();
    const auto noEncontrada = [&] {
        QStringList nombres = args.keys();
        nombres.sort();
        return respuestaError({404, QStringLiteral("PGRST202"),
                               QStringLiteral("Could not find the function public.%1(%2) in the schema cache")
                                   .arg(nombre, nombres.join(QStringLiteral(", ")))});
    };
    if (procedimiento == catalogo().end())
        return noEncontrada();
    const Procedimiento &proc = procedimiento->second;
    for (const QString &k : args.keys())
        if (!proc.obligatorios.contains(k) && !proc.opcionales.contains(k))
            return noEncontrada();
    for (const QString &k : proc.obligatorios)
        if (!args.contains(k))
            return noEncontrada();
    if (quien.uid.isEmpty())
        return respuestaError({401, QStringLiteral("42501"), QStringLiteral("permission denied for function %1").arg(nombre)});
    if (quien.negocio.isEmpty())
        return respuestaError(excepcion(QStringLiteral("El usuario no tiene negocio")));

    m_cambios.clear();
    Transaccion tx(m_bd);
    if (!tx.abierta())
        return respuestaError({503, QStringLiteral("XX000"), m_bd.ultimoError()});

    // The idempotency ledger: a p_id seen before answers as it did then, before any check.
    const bool conLibro = proc.libro == Libro::PorPId;
    const QString pId = texto(args.value(QStringLiteral("p_id")));
    if (conLibro) {
        if (pId.isEmpty())
            return respuestaError(excepcion(QStringLiteral("Falta el identificador p_id")));
        const auto visto = m_bd.consultar(
            QStringLiteral("SELECT negocio_id, resultado FROM libro_rpc WHERE proc = ? AND p_id = ?"), {nombre, pId});
        if (!visto)
            return respuestaError({500, QStringLiteral("XX000"), m_bd.ultimoError()});
        if (!visto->vacia()) {
            if (visto->valor(QStringLiteral("negocio_id")).toString() != quien.negocio)
                return respuestaError({409, QStringLiteral("23505"),
                                       QStringLiteral("duplicate key value violates unique constraint \"libro_rpc_pkey\"")});
            Respuesta r;
            r.cuerpo = visto->valor(QStringLiteral("resultado")).toString().toUtf8();
            return r;
        }
    }

    Resultado resultado = (this->*proc.cuerpo)(args, quien);
    if (auto *e = std::get_if<ErrorApi>(&resultado)) {
        m_cambios.clear();
        return respuestaError(*e);
    }
    const Respuesta r = respuestaJson(std::get<QJsonValue>(resultado));
    if (conLibro && !m_bd.ejecutar(QStringLiteral("INSERT INTO libro_rpc (proc, p_id, negocio_id, resultado, created_at) "
                                                  "VALUES (?, ?, ?, ?, ?)"),
                                   {nombre, pId, quien.negocio, QString::fromUtf8(r.cuerpo), ahoraIso()}))
        return respuestaError({500, QStringLiteral("XX000"), m_bd.ultimoError()});
    if (!tx.confirmar()) {
        m_cambios.clear();
        return respuestaError({503, QStringLiteral("XX000"), m_bd.ultimoError()});
    }
    // Realtime only after the commit: a listener that reads back finds the row.
    for (const CambioPendiente &c : m_cambios)
        if (m_vivo)
            m_vivo->emitir({c.tabla, c.tipo, leerFila(m_bd, *tabla(c.tabla), c.id), c.anterior, quien.negocio});
    m_cambios.clear();
    return r;
}

// A session of the caller's business, or nothing.
static std::optional<QVariantMap> sesionCaja(Bd &bd, const QString &id, const QString &negocio)
{
    const auto f = bd.consultar(QStringLiteral("SELECT id, estado, apertura_monto FROM caja_sesiones WHERE id = ? AND negocio_id = ?"),
                                {id, negocio});
    if (!f || f->vacia())
        return std::nullopt;
    return f->mapa(0);
}

struct Porcion {
    QVariant lote;  // null: the product has no lot at all
    double cantidad;
    QVariant costo;
};

// Takes a quantity from a product's lots, first to expire first. Lots with stock are drawn in
// order of expiry, creation and id; what they cannot cover is taken from the last lot drawn
// (or, when none had stock, the newest lot), which then goes negative: the goods have already
// left the shop, so the backend records the shortfall instead of refusing.
static std::vector<Porcion> tomarDeLotes(Bd &bd, const QString &producto, const QString &negocio, double cantidad,
                                         const QString &desdeFecha)
{
    std::vector<Porcion> porciones;
    const auto lotes = bd.consultar(
        QStringLiteral("SELECT id, cantidad, costo_unit FROM lotes WHERE producto_id = ? AND negocio_id = ? "
                       "AND cantidad > 0 AND fecha_vencimiento >= ? ORDER BY fecha_vencimiento, created_at, id"),
        {producto, negocio, desdeFecha});
    double resto = cantidad;
    for (int i = 0; lotes && i < lotes->filas.size() && resto > casiCero; ++i) {
        const double hay = lotes->valor(QStringLiteral("cantidad"), i).toDouble();
        const double toma = std::min(resto, hay);
        porciones.push_back({lotes->valor(QStringLiteral("id"), i), toma, lotes->valor(QStringLiteral("costo_unit"), i)});
        resto -= toma;
    }
    if (resto > casiCero) {
        if (!porciones.empty()) {
            porciones.back().cantidad += resto;
        } else {
            const auto ultimo = bd.consultar(
                QStringLiteral("SELECT id, costo_unit FROM lotes WHERE producto_id = ? AND negocio_id = ? "
                               "ORDER BY created_at DESC, id DESC LIMIT 1"),
                {producto, negocio});
            if (ultimo && !ultimo->vacia())
                porciones.push_back({ultimo->valor(QStringLiteral("id")), resto, ultimo->valor(QStringLiteral("costo_unit"))});
            else
                porciones.push_back({QVariant(), resto, QVariant()});
        }
    }
    for (Porcion &p : porciones) {
        p.cantidad = redondear(p.cantidad, decimalesCantidad);
        if (!p.lote.isNull())
            bd.ejecutar(QStringLiteral("UPDATE lotes SET cantidad = round(cantidad - ?, 3) WHERE id = ?"),
                        {p.cantidad, p.lote});
    }
    return porciones;
}

// A line's amount as the device charges, prints and queues it: quantity x unit price rounded
// to the whole unit of the base currency (pesos have no cents), halves up. The sale's total is
// the sum of its lines' amounts, so a weighed line never leaves the stored total a fraction
// away from the cash taken.
static double importeLinea(double cantidad, double precio)
{
    return redondear(cantidad * precio, 0);
}

// Each lot's share of a line's amount: the running amounts rounded, so the shares add up to the
// line's own amount and none is below zero.
static std::vector<double> partesDelImporte(const std::vector<Porcion> &porciones, double cantidad, double precio)
{
    std::vector<double> partes;
    double acumulada = 0, anterior = 0;
    for (size_t i = 0; i < porciones.size(); ++i) {
        acumulada += porciones[i].cantidad;
        const double hasta = i + 1 == porciones.size() ? importeLinea(cantidad, precio) : importeLinea(acumulada, precio);
        partes.push_back(std::max(0.0, hasta - anterior));
        anterior = std::max(anterior, hasta);
    }
    return partes;
}

// The payments of a sale add up to it, as the device makes them: each in the base currency (the
// device values each part at the sale's own rates), none negative, summing to the total exactly
// (at most the total when it was sold on credit). Change is the payment detail's (pago_detalle),
// never a payment: a cash row of 1.000.000 on a sale of 8.990 would have the close expect it all.
static std::optional<ErrorApi> pagosDescuadrados(const QJsonArray &pagos, double total, bool fiado)
{
    constexpr double medioCentavo = 0.005;
    double suma = 0;
    for (const QJsonValue &v : pagos) {
        const double monto = *numero(v.toObject().value(QStringLiteral("monto")));
        if (monto < 0)
            return excepcion(QStringLiteral("Pago negativo en la venta"));
        suma += monto;
    }
    if (!fiado && suma < total - medioCentavo)
        return excepcion(QStringLiteral("Los pagos no cubren el total de la venta"));
    if (suma > total + medioCentavo)
        return excepcion(QStringLiteral("Los pagos superan el total de la venta"));
    return std::nullopt;
}

// The payment methods a business takes: a payment row names one of them by its key.
static const QMap<QString, QString> &metodosPago()
{
    static const QMap<QString, QString> etiquetas{
        {"efectivo", "Efectivo"},         {"debito", "Débito"},   {"credito", "Crédito"},
        {"tarjeta", "Tarjeta"},           {"transferencia", "Transferencia"},
        {"pago_movil", "Pago móvil"},     {"zelle", "Zelle"},     {"binance", "Binance"},
        {"paypal", "PayPal"},             {"otro", "Otro"},       {"fiado", "Fiado"},
        {"mixto", "Mixto"},               {"combinado", "Combinado"},
    };
    return etiquetas;
}

Procedimientos::Resultado Procedimientos::crearVenta(const QJsonObject &a, const Identidad &quien)
{
    // Decisions this backend makes for a sale:
    // - cajero_id is the caller; created_at is p_fecha (the device's time of sale), now when absent;
    //   actualizada_at is now, by this backend's clock (every later change of the sale sets it again):
    //   the order in which devices read what changed, whatever their clocks say;
    // - total is the sum of the lines' amounts (importeLinea); in Chile (pais "chile", or CLP without a country)
    //   IVA at iva_pct (19 when empty) is included: neto = round(total / (1 + pct/100)), iva = rest;
    //   elsewhere iva is 0 and neto = total;
    // - lots are taken first-to-expire by the sale's UTC date, one venta_items row per lot with
    //   that lot's costo_unit, and a movimientos_stock 'venta' row with the negative quantity;
    //   short stock never refuses the sale (see tomarDeLotes); products unknown here are stored
    //   as sent without touching any lot (they may still be on their way from the device);
    // - p_fiado with a customer adds a 'cargo' of the total to cuenta_movimientos.
    if (!a.value(QStringLiteral("p_items")).isArray())
        return excepcion(QStringLiteral("p_items debe ser una lista"));
    if (!a.value(QStringLiteral("p_pagos")).isArray())
        return excepcion(QStringLiteral("p_pagos debe ser una lista"));
    const QJsonArray items = a.value(QStringLiteral("p_items")).toArray();
    const QJsonArray pagos = a.value(QStringLiteral("p_pagos")).toArray();
    if (items.isEmpty())
        return excepcion(QStringLiteral("La venta no tiene productos"));

    const QString caja = texto(a.value(QStringLiteral("p_caja_sesion_id")));
    if (!caja.isEmpty()) {
        const auto sesion = sesionCaja(m_bd, caja, quien.negocio);
        if (!sesion)
            return excepcion(QStringLiteral("La caja de la venta no existe"));
        if (sesion->value(QStringLiteral("estado")).toString() != QLatin1String("abierta"))
            return excepcion(QStringLiteral("La caja de la venta está cerrada"));
    }
    double total = 0;
    for (const QJsonValue &v : items) {
        const QJsonObject it = v.toObject();
        const auto cantidad = numero(it.value(QStringLiteral("cantidad")));
        const auto precio = numero(it.value(QStringLiteral("precio")));
        if (!v.isObject() || !cantidad || !montos::cantidadValida(*cantidad))
            return excepcion(QStringLiteral("Cantidad inválida en la venta"));
        if (fraccionDeUnidad(m_bd, textoSqlONulo(it.value(QStringLiteral("producto_id"))), quien.negocio, *cantidad))
            return excepcion(QStringLiteral("Cantidad con decimales de un producto que se vende por unidad"));
        if (!precio || !montos::precioValido(*precio))
            return excepcion(QStringLiteral("Precio inválido en la venta"));
        total += importeLinea(*cantidad, *precio);
    }
    if (!montos::montoValido(total))
        return excepcion(QStringLiteral("Total inválido en la venta"));
    for (const QJsonValue &v : pagos)
        if (!v.isObject() || texto(v.toObject().value(QStringLiteral("metodo"))).isEmpty()
            || !numero(v.toObject().value(QStringLiteral("monto")))
            || !montos::montoValido(*numero(v.toObject().value(QStringLiteral("monto")))))
            return excepcion(QStringLiteral("Pago inválido en la venta"));
    for (const QJsonValue &v : pagos)
        if (!metodosPago().contains(texto(v.toObject().value(QStringLiteral("metodo")))))
            return excepcion(QStringLiteral("Método de pago desconocido en la venta: %1")
                                 .arg(texto(v.toObject().value(QStringLiteral("metodo"))).left(40)));
    // A product is this business's, or not here yet (a product made on the device goes up after
    // the sales that sell it); another business's never enters this one's sale.
    for (const QJsonValue &v : items) {
        const QString producto = texto(v.toObject().value(QStringLiteral("producto_id")));
        if (producto.isEmpty())
            continue;
        const auto dueno = m_bd.consultar(QStringLiteral("SELECT negocio_id FROM productos WHERE id = ?"), {producto});
        if (!dueno)
            return ErrorApi{500, QStringLiteral("XX000"), m_bd.ultimoError()};
        if (!dueno->vacia() && dueno->valor(QStringLiteral("negocio_id")).toString() != quien.negocio)
            return excepcion(QStringLiteral("Producto de otro negocio en la venta"));
    }
    total = redondear(total, 2);

    const auto config = m_bd.consultar(QStringLiteral("SELECT pais, moneda, iva_pct FROM configuracion WHERE negocio_id = ?"),
                                       {quien.negocio});
    const QString pais = config ? config->valor(QStringLiteral("pais")).toString() : QString();
    const QString moneda = config ? config->valor(QStringLiteral("moneda")).toString() : QString();
    if (const auto descuadre = pagosDescuadrados(pagos, total, a.value(QStringLiteral("p_fiado")).toBool()))
        return *descuadre;
    const bool conIva = pais == QLatin1String("chile") || (pais.isEmpty() && moneda == QLatin1String("CLP"));
    const QVariant pct = config ? config->valor(QStringLiteral("iva_pct")) : QVariant();
    const double ivaPct = pct.isNull() ? 19.0 : pct.toDouble();
    const double neto = conIva ? redondear(total / (1.0 + ivaPct / 100.0), 0) : total;
    const double iva = conIva ? redondear(total - neto, 2) : 0.0;

    const auto fecha = normalizarInstante(texto(a.value(QStringLiteral("p_fecha"))));
    const QString creada = fecha.value_or(ahoraIso());
    const QString ventaId = nuevoId();
    const qint64 folio = siguienteNumero(m_bd, quien.negocio, QStringLiteral("ventas"));
    const QJsonValue detalle = a.value(QStringLiteral("p_pago_detalle"));
    QVariant detalleTexto;
    if (detalle.isObject())
        detalleTexto = QString::fromUtf8(QJsonDocument(detalle.toObject()).toJson(QJsonDocument::Compact));
    const QVariant cliente = textoSqlONulo(a.value(QStringLiteral("p_cliente_id")));

    if (!m_bd.insertar(QStringLiteral("ventas"),
                       {{"id", ventaId}, {"folio", folio}, {"cajero_id", quien.uid},
                        {"caja_sesion_id", caja.isEmpty() ? QVariant() : QVariant(caja)}, {"cliente_id", cliente},
                        {"neto", neto}, {"iva", iva}, {"total", total}, {"estado", QStringLiteral("completada")},
                        {"created_at", creada}, {"negocio_id", quien.negocio}, {"pago_detalle", detalleTexto},
                        {"cliente_venta_id", texto(a.value(QStringLiteral("p_id")))}, {"actualizada_at", ahoraIso()}}))
        return ErrorApi{500, QStringLiteral("XX000"), m_bd.ultimoError()};

    for (const QJsonValue &v : items) {
        const QJsonObject it = v.toObject();
        const double cantidad = *numero(it.value(QStringLiteral("cantidad")));
        const double precio = *numero(it.value(QStringLiteral("precio")));
        const QString producto = texto(it.value(QStringLiteral("producto_id")));
        QString descripcion = texto(it.value(QStringLiteral("descripcion")));
        if (descripcion.isEmpty())
            descripcion = texto(it.value(QStringLiteral("nombre")));
        std::vector<Porcion> porciones;
        const auto prod = producto.isEmpty() ? std::nullopt
                                             : m_bd.consultar(QStringLiteral("SELECT es_servicio FROM productos WHERE id = ? AND negocio_id = ?"),
                                                              {producto, quien.negocio});
        const bool conStock = prod && !prod->vacia() && prod->valor(QStringLiteral("es_servicio")).toLongLong() == 0;
        if (conStock)
            porciones = tomarDeLotes(m_bd, producto, quien.negocio, cantidad, creada.left(10));
        else
            porciones.push_back({QVariant(), cantidad, QVariant()});
        const std::vector<double> subtotales = partesDelImporte(porciones, cantidad, precio);
        for (size_t i = 0; i < porciones.size(); ++i) {
            const Porcion &p = porciones[i];
            if (!m_bd.insertar(QStringLiteral("venta_items"),
                               {{"id", nuevoId()}, {"venta_id", ventaId},
                                {"producto_id", producto.isEmpty() ? QVariant() : QVariant(producto)}, {"lote_id", p.lote},
                                {"cantidad", p.cantidad}, {"precio_unit", precio}, {"costo_unit", p.costo},
                                {"subtotal", subtotales[i]},
                                {"descripcion", descripcion.isEmpty() ? QVariant() : QVariant(descripcion)}}))
                return ErrorApi{500, QStringLiteral("XX000"), m_bd.ultimoError()};
            if (conStock)
                m_bd.insertar(QStringLiteral("movimientos_stock"),
                              {{"id", nuevoId()}, {"lote_id", p.lote}, {"producto_id", producto},
                               {"tipo", QStringLiteral("venta")}, {"cantidad", -p.cantidad}, {"usuario_id", quien.uid},
                               {"ref_tipo", QStringLiteral("venta")}, {"ref_id", ventaId}, {"created_at", creada},
                               {"negocio_id", quien.negocio}});
        }
    }
    for (const QJsonValue &v : pagos) {
        const QJsonObject pago = v.toObject();
        if (!m_bd.insertar(QStringLiteral("pagos"),
                           {{"id", nuevoId()}, {"venta_id", ventaId}, {"metodo", texto(pago.value(QStringLiteral("metodo")))},
                            {"monto", *numero(pago.value(QStringLiteral("monto")))},
                            {"voucher", textoSqlONulo(pago.value(QStringLiteral("voucher")))}}))
            return ErrorApi{500, QStringLiteral("XX000"), m_bd.ultimoError()};
    }
    if (a.value(QStringLiteral("p_fiado")).toBool() && !cliente.isNull()) {
        const QString cargo = nuevoId();
        m_bd.insertar(QStringLiteral("cuenta_movimientos"),
                      {{"id", cargo}, {"cliente_id", cliente}, {"tipo", QStringLiteral("cargo")}, {"monto", total},
                       {"venta_id", ventaId}, {"nota", QStringLiteral("Venta #%1").arg(folio)}, {"usuario_id", quien.uid},
                       {"created_at", creada}, {"negocio_id", quien.negocio}});
        anotarCambio(QStringLiteral("cuenta_movimientos"), cargo, QStringLiteral("INSERT"));
    }
    anotarCambio(QStringLiteral("ventas"), ventaId, QStringLiteral("INSERT"));
    return QJsonObject{{QStringLiteral("id"), ventaId}, {QStringLiteral("folio"), folio}};
}

Procedimientos::Resultado Procedimientos::cerrarCaja(const QJsonObject &a, const Identidad &quien)
{
    // The backend computes the expected cash itself: the opening fund, plus the cash payments
    // of the session's completed sales (each sale's cash at most its total: what a sale leaves
    // in the drawer is never more than it sold), plus entradas, minus salidas (cash refunds are
    // salidas, see crear_devolucion). cierre_at is the time the close arrives; cerrada_por the caller.
    const QString id = texto(a.value(QStringLiteral("p_sesion_id")));
    const auto sesion = sesionCaja(m_bd, id, quien.negocio);
    if (!sesion)
        return excepcion(QStringLiteral("La caja no existe"));
    if (sesion->value(QStringLiteral("estado")).toString() == QLatin1String("cerrada"))
        return excepcion(QStringLiteral("La caja ya está cerrada"));
    const auto contado = numero(a.value(QStringLiteral("p_monto_contado")));
    if (!contado || !montos::montoNoNegativo(*contado))
        return excepcion(QStringLiteral("Monto contado inválido"));
    if (!montos::numerosValidos(a.value(QStringLiteral("p_cierre_monedas"))))
        return excepcion(QStringLiteral("Conteo por moneda inválido"));
    if (!montos::conteoMonedasValido(a.value(QStringLiteral("p_cierre_monedas"))))
        return excepcion(QStringLiteral("Conteo por moneda inválido"));
    const auto suma = m_bd.consultar(
        QStringLiteral("SELECT "
                       "(SELECT COALESCE(SUM(MIN(efectivo, total)), 0) FROM (SELECT v.total AS total, SUM(p.monto) AS efectivo "
                       " FROM pagos p JOIN ventas v ON v.id = p.venta_id WHERE v.caja_sesion_id = ?1 AND v.negocio_id = ?2 "
                       " AND v.estado = 'completada' AND p.metodo = 'efectivo' GROUP BY v.id)) AS ventas, "
                       "(SELECT COALESCE(SUM(monto), 0) FROM caja_movimientos WHERE caja_sesion_id = ?1 AND negocio_id = ?2 AND tipo = 'entrada') AS entradas, "
                       "(SELECT COALESCE(SUM(monto), 0) FROM caja_movimientos WHERE caja_sesion_id = ?1 AND negocio_id = ?2 AND tipo = 'salida') AS salidas"),
        {id, quien.negocio});
    if (!suma)
        return ErrorApi{500, QStringLiteral("XX000"), m_bd.ultimoError()};
    const double esperado = redondear(sesion->value(QStringLiteral("apertura_monto")).toDouble()
                                          + suma->valor(QStringLiteral("ventas")).toDouble()
                                          + suma->valor(QStringLiteral("entradas")).toDouble()
                                          - suma->valor(QStringLiteral("salidas")).toDouble(),
                                      2);
    const QJsonValue monedas = a.value(QStringLiteral("p_cierre_monedas"));
    QVariant monedasTexto;
    if (monedas.isObject())
        monedasTexto = QString::fromUtf8(QJsonDocument(monedas.toObject()).toJson(QJsonDocument::Compact));
    const QJsonObject anterior = leerFila(m_bd, *tabla(QStringLiteral("caja_sesiones")), id);
    if (!m_bd.ejecutar(QStringLiteral("UPDATE caja_sesiones SET estado = 'cerrada', monto_esperado = ?, monto_contado = ?, "
                                      "diferencia = ?, cierre_at = ?, cerrada_por = ?, cierre_monedas = ?, motivo = ? WHERE id = ?"),
                       {esperado, *contado, redondear(*contado - esperado, 2), ahoraIso(), quien.uid, monedasTexto,
                        textoSqlONulo(a.value(QStringLiteral("p_motivo"))), id}))
        return ErrorApi{500, QStringLiteral("XX000"), m_bd.ultimoError()};
    anotarCambio(QStringLiteral("caja_sesiones"), id, QStringLiteral("UPDATE"), anterior);
    return QJsonValue();
}

Procedimientos::Resultado Procedimientos::crearCompra(const QJsonObject &a, const Identidad &quien)
{
    // A purchase makes one new lot per line (no expiry → 2099-12-31), a compra_items row and a
    // positive 'compra' movement; total = sum of cantidad x costo_unit. Every product must be
    // the business's own and every quantity a whole number above 0.
    const QJsonArray items = a.value(QStringLiteral("p_items")).toArray();
    if (!a.value(QStringLiteral("p_items")).isArray() || items.isEmpty())
        return excepcion(QStringLiteral("La compra no tiene productos"));
    struct Linea { QString producto; double cantidad; double costo; QString vence; QVariant numeroLote; };
    std::vector<Linea> lineas;
    double total = 0;
    for (const QJsonValue &v : items) {
        const QJsonObject it = v.toObject();
        const QString producto = texto(it.value(QStringLiteral("producto_id")));
        const auto existe = m_bd.consultar(QStringLiteral("SELECT id FROM productos WHERE id = ? AND negocio_id = ?"),
                                           {producto, quien.negocio});
        if (!existe || existe->vacia())
            return excepcion(QStringLiteral("Producto no encontrado: %1").arg(producto));
        const auto cantidad = numero(it.value(QStringLiteral("cantidad")));
        if (!cantidad || !montos::cantidadValida(*cantidad) || *cantidad != std::floor(*cantidad))
            return excepcion(QStringLiteral("Cantidad inválida en la compra"));
        const QJsonValue costoJson = it.value(QStringLiteral("costo_unit"));
        const auto costo = costoJson.isNull() || costoJson.isUndefined() ? std::optional<double>(0) : numero(costoJson);
        if (!costo || !montos::precioValido(*costo))
            return excepcion(QStringLiteral("Costo inválido en la compra"));
        const QString venceTexto = texto(it.value(QStringLiteral("fecha_vencimiento")));
        const auto vence = venceTexto.isEmpty() ? std::optional<QString>(murendal::kSinVencimiento) : normalizarFecha(venceTexto);
        if (!vence)
            return excepcion(QStringLiteral("Fecha de vencimiento inválida: %1").arg(venceTexto));
        lineas.push_back({producto, *cantidad, *costo, *vence, textoSqlONulo(it.value(QStringLiteral("numero_lote")))});
        total += *cantidad * *costo;
    }
    const QString compraId = nuevoId();
    const QString ahora = ahoraIso();
    const QVariant proveedor = textoSqlONulo(a.value(QStringLiteral("p_proveedor_id")));
    const QJsonValue facturaJson = a.value(QStringLiteral("p_total_factura"));
    const auto totalFactura = numero(facturaJson);
    if (!facturaJson.isNull() && !facturaJson.isUndefined() && (!totalFactura || !montos::montoNoNegativo(*totalFactura)))
        return excepcion(QStringLiteral("Total de factura inválido"));
    if (!montos::montoValido(total))
        return excepcion(QStringLiteral("Total inválido en la compra"));
    const qint64 folio = siguienteNumero(m_bd, quien.negocio, QStringLiteral("compras"));
    if (!m_bd.insertar(QStringLiteral("compras"),
                       {{"id", compraId}, {"folio", folio}, {"proveedor_id", proveedor}, {"total", redondear(total, 2)},
                        {"nota", textoSqlONulo(a.value(QStringLiteral("p_nota")))}, {"creado_por", quien.uid}, {"created_at", ahora},
                        {"numero_factura", textoSqlONulo(a.value(QStringLiteral("p_numero_factura")))},
                        {"total_factura", totalFactura ? QVariant(*totalFactura) : QVariant()}, {"negocio_id", quien.negocio}}))
        return ErrorApi{500, QStringLiteral("XX000"), m_bd.ultimoError()};
    for (const Linea &l : lineas) {
        const QString lote = nuevoId();
        m_bd.insertar(QStringLiteral("lotes"),
                      {{"id", lote}, {"producto_id", l.producto}, {"numero_lote", l.numeroLote}, {"fecha_vencimiento", l.vence},
                       {"cantidad", l.cantidad}, {"costo_unit", l.costo}, {"proveedor_id", proveedor}, {"creado_por", quien.uid},
                       {"created_at", ahora}, {"negocio_id", quien.negocio}});
        m_bd.insertar(QStringLiteral("compra_items"),
                      {{"id", nuevoId()}, {"compra_id", compraId}, {"producto_id", l.producto}, {"lote_id", lote},
                       {"cantidad", l.cantidad}, {"costo_unit", l.costo}, {"subtotal", redondear(l.cantidad * l.costo, 2)},
                       {"negocio_id", quien.negocio}});
        m_bd.insertar(QStringLiteral("movimientos_stock"),
                      {{"id", nuevoId()}, {"lote_id", lote}, {"producto_id", l.producto}, {"tipo", QStringLiteral("compra")},
                       {"cantidad", l.cantidad}, {"usuario_id", quien.uid}, {"ref_tipo", QStringLiteral("compra")},
                       {"ref_id", compraId}, {"created_at", ahora}, {"negocio_id", quien.negocio}});
    }
    return QJsonObject{{QStringLiteral("id"), compraId}, {QStringLiteral("folio"), folio}};
}

Procedimientos::Resultado Procedimientos::crearDevolucion(const QJsonObject &a, const Identidad &quien)
{
    // A return gives the quantities back to the lots they were sold from and writes positive
    // 'devolucion' movements; total = sum of the lines' amounts, each rounded as a sale's line
    // (importeLinea), so part of a weighed line refunds whole pesos. No line may
    // return more than was sold minus what earlier returns took back.
    // A cash refund (p_metodo 'efectivo') with an open session also writes a 'salida' of the
    // total to caja_movimientos: the money left the drawer, so both the session's expected
    // cash here and the downloaded movements on every device count it. One into a closed
    // session is refused whole.
    const QString ventaId = texto(a.value(QStringLiteral("p_venta_id")));
    const auto venta = m_bd.consultar(QStringLiteral("SELECT id, folio FROM ventas WHERE id = ? AND negocio_id = ?"),
                                      {ventaId, quien.negocio});
    if (!venta || venta->vacia())
        return excepcion(QStringLiteral("Venta no encontrada"));
    const QJsonArray items = a.value(QStringLiteral("p_items")).toArray();
    if (items.isEmpty())
        return excepcion(QStringLiteral("La devolución no tiene productos"));
    const QString metodo = texto(a.value(QStringLiteral("p_metodo")));
    if (metodo.isEmpty())
        return excepcion(QStringLiteral("Falta el método de la devolución"));
    const QString caja = texto(a.value(QStringLiteral("p_caja_sesion_id")));
    std::optional<QVariantMap> sesion;
    if (!caja.isEmpty()) {
        sesion = sesionCaja(m_bd, caja, quien.negocio);
        if (!sesion)
            return excepcion(QStringLiteral("La caja de la devolución no existe"));
    }
    // A cash refund's money leaves a drawer: a closed session takes none, as it takes no cash
    // movement, so its close keeps the cash it counted.
    if (metodo == QLatin1String("efectivo") && sesion
        && sesion->value(QStringLiteral("estado")).toString() != QLatin1String("abierta"))
        return excepcion(QStringLiteral("La caja de la devolución está cerrada"));
    // The device's id names the return and its cash movement, so the device can tell when
    // the server copy of a refund it uploaded has come down.
    const QString devolucionId = texto(a.value(QStringLiteral("p_id")));
    const QString ahora = ahoraIso();
    const QVariant motivo = textoSqlONulo(a.value(QStringLiteral("p_motivo")));
    if (!m_bd.insertar(QStringLiteral("devoluciones"),
                       {{"id", devolucionId}, {"venta_id", ventaId}, {"cajero_id", quien.uid},
                        {"caja_sesion_id", caja.isEmpty() ? QVariant() : QVariant(caja)}, {"motivo", motivo},
                        {"metodo", metodo}, {"total", 0.0}, {"created_at", ahora}, {"negocio_id", quien.negocio}}))
        return ErrorApi{500, QStringLiteral("XX000"), m_bd.ultimoError()};
    double total = 0;
    for (const QJsonValue &v : items) {
        const QJsonObject it = v.toObject();
        const QString itemId = texto(it.value(QStringLiteral("venta_item_id")));
        const auto linea = m_bd.consultar(
            QStringLiteral("SELECT producto_id, lote_id, cantidad, precio_unit FROM venta_items WHERE id = ? AND venta_id = ?"),
            {itemId, ventaId});
        if (!linea || linea->vacia())
            return excepcion(QStringLiteral("El ítem no pertenece a la venta"));
        const auto cantidad = numero(it.value(QStringLiteral("cantidad")));
        if (!cantidad || !montos::cantidadValida(*cantidad))
            return excepcion(QStringLiteral("Cantidad inválida en la devolución"));
        if (fraccionDeUnidad(m_bd, linea->valor(QStringLiteral("producto_id")), quien.negocio, *cantidad))
            return excepcion(QStringLiteral("Cantidad con decimales de un producto que se vende por unidad"));
        const auto devuelto = m_bd.consultar(
            QStringLiteral("SELECT COALESCE(SUM(cantidad), 0) AS n FROM devolucion_items WHERE venta_item_id = ?"), {itemId});
        if (!devuelto)
            return ErrorApi{500, QStringLiteral("XX000"), m_bd.ultimoError()};
        if (devuelto->valor(QStringLiteral("n")).toDouble() + *cantidad
            > linea->valor(QStringLiteral("cantidad")).toDouble() + casiCero)
            return excepcion(QStringLiteral("Se devuelve más de lo vendido"));
        const double precio = linea->valor(QStringLiteral("precio_unit")).toDouble();
        const QVariant producto = linea->valor(QStringLiteral("producto_id"));
        const QVariant lote = linea->valor(QStringLiteral("lote_id"));
        const double cant = redondear(*cantidad, decimalesCantidad);
        total += importeLinea(cant, precio);
        m_bd.insertar(QStringLiteral("devolucion_items"),
                      {{"id", nuevoId()}, {"devolucion_id", devolucionId}, {"venta_item_id", itemId}, {"producto_id", producto},
                       {"lote_id", lote}, {"cantidad", cant}, {"precio_unit", precio},
                       {"subtotal", importeLinea(cant, precio)}, {"negocio_id", quien.negocio}});
        if (!lote.isNull())
            m_bd.ejecutar(QStringLiteral("UPDATE lotes SET cantidad = round(cantidad + ?, 3) WHERE id = ? AND negocio_id = ?"),
                          {cant, lote, quien.negocio});
        if (!producto.isNull() && !lote.isNull())
            m_bd.insertar(QStringLiteral("movimientos_stock"),
                          {{"id", nuevoId()}, {"lote_id", lote}, {"producto_id", producto}, {"tipo", QStringLiteral("devolucion")},
                           {"cantidad", cant}, {"motivo", motivo}, {"usuario_id", quien.uid},
                           {"ref_tipo", QStringLiteral("devolucion")}, {"ref_id", devolucionId}, {"created_at", ahora},
                           {"negocio_id", quien.negocio}});
    }
    total = redondear(total, 2);
    m_bd.ejecutar(QStringLiteral("UPDATE devoluciones SET total = ? WHERE id = ?"), {total, devolucionId});
    if (metodo == QLatin1String("efectivo") && sesion
        && sesion->value(QStringLiteral("estado")).toString() == QLatin1String("abierta") && total > 0) {
        const QString movimiento = devolucionId;
        m_bd.insertar(QStringLiteral("caja_movimientos"),
                      {{"id", movimiento}, {"caja_sesion_id", caja}, {"tipo", QStringLiteral("salida")}, {"monto", total},
                       {"motivo", QStringLiteral("Devolución venta #%1").arg(venta->valor(QStringLiteral("folio")).toLongLong())},
                       {"usuario_id", quien.uid}, {"created_at", ahora}, {"negocio_id", quien.negocio}});
        anotarCambio(QStringLiteral("caja_movimientos"), movimiento, QStringLiteral("INSERT"));
    }
    return QJsonObject{{QStringLiteral("id"), devolucionId}};
}

// The product's real stock (all its lots) after the change: taking away more than there is, or
// piling up more than any line could sell, is no count a shop makes.
static std::optional<ErrorApi> stockImposible(Bd &bd, const QString &producto, const QString &negocio, double cambio)
{
    const auto f = bd.consultar(QStringLiteral("SELECT COALESCE(SUM(cantidad), 0) AS n FROM lotes WHERE producto_id = ? AND negocio_id = ?"),
                                {producto, negocio});
    if (!f)
        return ErrorApi{500, QStringLiteral("XX000"), bd.ultimoError()};
    const double queda = redondear(f->valor(QStringLiteral("n")).toDouble() + cambio, decimalesCantidad);
    if (cambio < 0 && queda < 0)
        return excepcion(QStringLiteral("El ajuste deja el stock en negativo"));
    if (cambio > 0 && queda > montos::maxCantidad)
        return excepcion(QStringLiteral("El ajuste deja un stock fuera de rango"));
    return std::nullopt;
}

Procedimientos::Resultado Procedimientos::ajustarStock(const QJsonObject &a, const Identidad &quien)
{
    // An adjustment adds a new lot (no expiry, the cost of the product's newest lot or 0) for a
    // positive delta, and takes a negative one from the lots with stock by expiry (expired lots
    // included: a count corrects what is on the shelf), the last lot going negative for the
    // rest, or a new negative lot when the product has none. Movements are 'merma' for the
    // reason merma and 'ajuste' otherwise, signed, with the note kept beside the reason.
    const QString producto = texto(a.value(QStringLiteral("p_producto_id")));
    const auto existe = m_bd.consultar(QStringLiteral("SELECT id FROM productos WHERE id = ? AND negocio_id = ?"),
                                       {producto, quien.negocio});
    if (!existe || existe->vacia())
        return excepcion(QStringLiteral("Producto no encontrado"));
    const auto delta = numero(a.value(QStringLiteral("p_delta")));
    // A delta of exactly 0 changes nothing; one lost to rounding (1e-9) or beyond any line is refused.
    if (!delta || (*delta != 0 && !montos::deltaValido(*delta)))
        return excepcion(QStringLiteral("Cantidad inválida en el ajuste"));
    if (fraccionDeUnidad(m_bd, producto, quien.negocio, *delta))
        return excepcion(QStringLiteral("Cantidad con decimales de un producto que se vende por unidad"));
    const double cambio = redondear(*delta, decimalesCantidad);
    if (std::abs(cambio) < casiCero)
        return QJsonValue();
    if (const auto imposible = stockImposible(m_bd, producto, quien.negocio, cambio))
        return *imposible;
    const QString motivo = texto(a.value(QStringLiteral("p_motivo")));
    const QString tipo = motivo == QLatin1String("merma") ? QStringLiteral("merma") : QStringLiteral("ajuste");
    const QString ahora = ahoraIso();
    const QString pId = texto(a.value(QStringLiteral("p_id")));
    const auto ultimo = m_bd.consultar(
        QStringLiteral("SELECT id, costo_unit FROM lotes WHERE producto_id = ? AND negocio_id = ? ORDER BY created_at DESC, id DESC LIMIT 1"),
        {producto, quien.negocio});
    std::vector<Porcion> porciones;
    if (cambio > 0 || !ultimo || ultimo->vacia()) {
        const QString lote = nuevoId();
        const QVariant costo = ultimo && !ultimo->vacia() && !ultimo->valor(QStringLiteral("costo_unit")).isNull()
                                   ? ultimo->valor(QStringLiteral("costo_unit")) : QVariant(0.0);
        m_bd.insertar(QStringLiteral("lotes"),
                      {{"id", lote}, {"producto_id", producto}, {"fecha_vencimiento", murendal::kSinVencimiento}, {"cantidad", cambio},
                       {"costo_unit", costo}, {"creado_por", quien.uid}, {"created_at", ahora}, {"negocio_id", quien.negocio}});
        porciones.push_back({lote, cambio, costo});
    } else {
        for (Porcion p : tomarDeLotes(m_bd, producto, quien.negocio, -cambio, QStringLiteral("0000-00-00"))) {
            p.cantidad = -p.cantidad;
            porciones.push_back(p);
        }
    }
    for (const Porcion &p : porciones)
        m_bd.insertar(QStringLiteral("movimientos_stock"),
                      {{"id", nuevoId()}, {"lote_id", p.lote}, {"producto_id", producto}, {"tipo", tipo},
                       {"cantidad", p.cantidad}, {"motivo", motivo.isEmpty() ? QVariant() : QVariant(motivo)},
                       {"usuario_id", quien.uid}, {"ref_tipo", QStringLiteral("ajuste")}, {"ref_id", pId},
                       {"created_at", ahora}, {"negocio_id", quien.negocio},
                       {"nota", textoSqlONulo(a.value(QStringLiteral("p_nota")))}});
    return QJsonValue();
}

// A payment method as the bosses read it in a notice; an unknown key as it came.
static QString etiquetaMetodo(const QString &metodo)
{
    return metodosPago().value(metodo, metodo);
}

Procedimientos::Resultado Procedimientos::cambiarMetodoVenta(const QJsonObject &a, const Identidad &quien)
{
    // The sale is found by p_venta_id (direct call) or p_cliente_venta_id (queued call); one not
    // here yet is refused, so the queued change is retried after the sale arrives. As on the
    // device, the first payment takes the new method and the reference as voucher, and a
    // pago_detalle with a single "pago" takes metodo and referencia. The method changed from is
    // p_de_metodo when the device sends it (a queued sale may arrive already carrying the new
    // method, rewritten on the device before it went up), else the sale's own. When it differs
    // from the new one an audit row (cambios_metodo) records who changed what, and a notice goes
    // to the bosses ("para" jefe); the ledger keeps that to once per p_id. A change to the
    // method the sale already had succeeds without effect.
    const QString porId = texto(a.value(QStringLiteral("p_venta_id")));
    const QString porCliente = texto(a.value(QStringLiteral("p_cliente_venta_id")));
    if (porId.isEmpty() && porCliente.isEmpty())
        return excepcion(QStringLiteral("Falta la venta"));
    const auto venta = m_bd.consultar(
        porId.isEmpty() ? QStringLiteral("SELECT id, folio, pago_detalle FROM ventas WHERE cliente_venta_id = ? AND negocio_id = ?")
                        : QStringLiteral("SELECT id, folio, pago_detalle FROM ventas WHERE id = ? AND negocio_id = ?"),
        {porId.isEmpty() ? porCliente : porId, quien.negocio});
    if (!venta || venta->vacia())
        return excepcion(QStringLiteral("Venta no encontrada"));
    const QString metodo = texto(a.value(QStringLiteral("p_metodo"))).trimmed();
    if (metodo.isEmpty())
        return excepcion(QStringLiteral("Falta el método de pago"));
    const QString ventaId = venta->valor(QStringLiteral("id")).toString();
    const auto pagos = m_bd.consultar(QStringLiteral("SELECT id, metodo FROM pagos WHERE venta_id = ? ORDER BY rowid LIMIT 1"), {ventaId});
    if (!pagos || pagos->vacia())
        return excepcion(QStringLiteral("La venta no tiene pagos"));
    const QString actual = pagos->valor(QStringLiteral("metodo")).toString();
    const QString deMetodo = texto(a.value(QStringLiteral("p_de_metodo"))).trimmed();
    const QString anteriorMetodo = deMetodo.isEmpty() ? actual : deMetodo;
    if (anteriorMetodo == metodo && actual == metodo)
        return QJsonValue();
    const QString referencia = texto(a.value(QStringLiteral("p_referencia"))).trimmed();
    const Tabla &ventas = *tabla(QStringLiteral("ventas"));
    const QJsonObject anterior = leerFila(m_bd, ventas, ventaId);
    if (actual != metodo) {
        m_bd.ejecutar(QStringLiteral("UPDATE pagos SET metodo = ?, voucher = ? WHERE id = ?"),
                      {metodo, referencia.isEmpty() ? QVariant() : QVariant(referencia), pagos->valor(QStringLiteral("id"))});
        QJsonObject detalle = QJsonDocument::fromJson(venta->valor(QStringLiteral("pago_detalle")).toString().toUtf8()).object();
        if (detalle.value(QStringLiteral("pago")).isObject()) {
            QJsonObject pago = detalle.value(QStringLiteral("pago")).toObject();
            pago.insert(QStringLiteral("metodo"), metodo);
            pago.insert(QStringLiteral("referencia"), referencia);
            detalle.insert(QStringLiteral("pago"), pago);
            m_bd.ejecutar(QStringLiteral("UPDATE ventas SET pago_detalle = ? WHERE id = ?"),
                          {QString::fromUtf8(QJsonDocument(detalle).toJson(QJsonDocument::Compact)), ventaId});
        }
        // Its payment changed: devices that missed the realtime change read it again.
        m_bd.ejecutar(QStringLiteral("UPDATE ventas SET actualizada_at = ? WHERE id = ?"), {ahoraIso(), ventaId});
        anotarCambio(QStringLiteral("ventas"), ventaId, QStringLiteral("UPDATE"), anterior);
    }
    if (anteriorMetodo == metodo)
        return QJsonValue();
    const QString ahora = ahoraIso();
    m_bd.insertar(QStringLiteral("cambios_metodo"),
                  {{"id", nuevoId()}, {"venta_id", ventaId}, {"de_metodo", anteriorMetodo}, {"a_metodo", metodo},
                   {"referencia", referencia.isEmpty() ? QVariant() : QVariant(referencia)}, {"usuario_id", quien.uid},
                   {"created_at", ahora}, {"negocio_id", quien.negocio}});
    m_bd.insertar(QStringLiteral("notificaciones"),
                  {{"id", nuevoId()}, {"tipo", QStringLiteral("venta")}, {"titulo", QStringLiteral("Cambio de método de pago")},
                   {"detalle", QStringLiteral("Venta #%1: %2 → %3").arg(venta->valor(QStringLiteral("folio")).toLongLong()).arg(etiquetaMetodo(anteriorMetodo), etiquetaMetodo(metodo))},
                   {"href", QStringLiteral("/ventas")}, {"ref_tipo", QStringLiteral("venta")}, {"ref_id", ventaId},
                   {"de_usuario", quien.uid}, {"leida", 0}, {"resuelta", 0}, {"created_at", ahora},
                   {"para", QStringLiteral("jefe")}, {"negocio_id", quien.negocio}});
    return QJsonValue();
}

// The reference BCV rate is the BCV rate at which the peso-bolívar rate was set: one set again
// after months may be far from the old reference, but then it is this call's BCV rate (already
// checked against the stored one), never far from both. `valores` are this call's rates so far.
static bool referenciaDelDia(const QString &columna, double ref, const QVariantList &valores)
{
    const QVariant bcv = valores.size() > 2 ? valores.at(2) : QVariant();
    return columna == QLatin1String("tasa_bcv_ref") && !bcv.isNull() && !montos::saltoDeTasa(ref, bcv.toDouble());
}

Procedimientos::Resultado Procedimientos::fijarTasasDia(const QJsonObject &a, const Identidad &quien)
{
    // The five rates of the business's configuration: each a number above 0, or null to clear
    // it (an absent argument also clears); the last call wins.
    static const QStringList columnas{QStringLiteral("cop_por_usd"), QStringLiteral("cop_por_usd_uno"),
                                      QStringLiteral("tasa_bcv"), QStringLiteral("tasa_cambio"),
                                      QStringLiteral("tasa_bcv_ref")};
    // A rate more than ten times above or below the stored one is refused too, the reference
    // BCV rate included: one slipped key would reprice every device of the business.
    const auto actual = m_bd.consultar(QStringLiteral("SELECT %1 FROM configuracion WHERE negocio_id = ?")
                                           .arg(columnas.join(QStringLiteral(", "))),
                                       {quien.negocio});
    QVariantList valores;
    for (const QString &c : columnas) {
        const QJsonValue v = a.value(QStringLiteral("p_") + c);
        if (v.isNull() || v.isUndefined() || (v.isString() && v.toString().trimmed().isEmpty())) {
            valores << QVariant();
            continue;
        }
        const auto n = numero(v);
        if (!n || !montos::montoPositivo(*n))
            return excepcion(QStringLiteral("Tasa inválida: %1").arg(c));
        const QVariant anterior = actual && !actual->vacia() ? actual->valor(c) : QVariant();
        if (!anterior.isNull())
            if (const auto salto = montos::saltoDeTasa(*n, anterior.toDouble()); salto && !referenciaDelDia(c, *n, valores))
                return excepcion(*salto);
        valores << *n;
    }
    m_bd.ejecutar(QStringLiteral("INSERT INTO configuracion (negocio_id, id) VALUES (?, 1) ON CONFLICT (negocio_id) DO NOTHING"),
                  {quien.negocio});
    valores << quien.negocio;
    if (!m_bd.ejecutar(QStringLiteral("UPDATE configuracion SET cop_por_usd = ?, cop_por_usd_uno = ?, tasa_bcv = ?, "
                                      "tasa_cambio = ?, tasa_bcv_ref = ? WHERE negocio_id = ?"),
                       valores))
        return ErrorApi{500, QStringLiteral("XX000"), m_bd.ultimoError()};
    return QJsonValue();
}

} // namespace nube
