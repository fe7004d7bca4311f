#include "rules/formato.h"
#include "servicio_ventas.h"

#include "caja/servicios_caja.h"
#include "data/bd_local.h"
#include "data/configuracion.h"
#include "data/consultas_vivas.h"
#include "data/identidad.h"
#include "data/pendientes.h"
#include "data/regla_cola.h"
#include "data/servicios_datos.h"
#include "data/tiempo.h"
#include "data/venta_en_cola.h"
#include "rules/carrito.h"
#include "rules/credito.h"
#include "rules/dinero.h"
#include "rules/gastos.h"
#include "rules/largos.h"
#include "rules/lectura_json.h"
#include "rules/numeros.h"
#include "rules/tecleado.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace murendal::backoffice {

using datos::Filas;
using datos::SentenciaViva;

namespace {

const QString kSinCaja = QStringLiteral(
    "No hay caja abierta. Ábrela para devolver en efectivo (así el dinero sale del cajón).");
const QString kSinCajaAbono =
    QStringLiteral("No hay caja abierta. Ábrela para recibir un abono en efectivo (así entra al cajón).");
const QString kClienteSinBajar = QStringLiteral("Cliente sin sincronizar");

// A field of a queued expense (its payload is the gastos_fijos row); null when unreadable.
QString campo(const char *tabla, const char *ruta)
{
    return datos::sqlCampoRegistro(QLatin1String(tabla), QLatin1String(ruta));
}

// The rows the page's business owns (rows written before a sign-in have none).
QString delNegocio(const char *tabla)
{
    return datos::sqlDelNegocio(QLatin1String(tabla));
}

// Each sale once: the queued ones still counting (regla_cola.h) and the refused ones, which wait
// for a person and count in no figure, newest first, then the 500 newest downloaded ones.
// insignia: an error wins over "por subir", which wins over a voided sale.
QString filasVentas()
{
    return QStringLiteral(
               "WITH cola AS (SELECT q.id, NULL AS folio, CAST(q.total AS REAL) AS total, q.creada_at AS fecha, "
               "COALESCE(NULLIF(%1, ''), 'efectivo') AS metodo, (q.subida = 0 AND COALESCE(q.error, '') = '') AS "
               "por_subir, CASE WHEN q.subida = 0 THEN NULLIF(q.error, '') END AS error, 0 AS anulada, 0 AS grupo FROM "
               "ventas_pendientes q WHERE %2 AND %3), "
               "bajadas AS (SELECT v.id, v.folio, CAST(v.total AS REAL) AS total, v.created_at AS fecha, "
               "COALESCE(NULLIF((SELECT pg.metodo FROM pagos pg WHERE pg.venta_id = v.id LIMIT 1), ''), 'efectivo') AS "
               "metodo, 0 AS por_subir, NULL AS error, (v.estado = 'anulada') AS anulada, 1 AS grupo FROM ventas v "
               "ORDER BY v.created_at DESC LIMIT 500), "
               "filas AS (SELECT * FROM cola UNION ALL SELECT * FROM bajadas) ")
        .arg(datos::VentaEnCola::sqlMetodoPrimerPago(QStringLiteral("q")), datos::sqlEnColaConRechazo(datos::kCopiaVenta),
             delNegocio("q"));
}

// What each line of a sale has left to return: sold − returned. A return counts through its
// own downloaded lines (devolucion_items, named after the return, whose id is the record's
// own) once they are here, and through the outbox record until then (regla_cola.h): queued,
// rejected, or uploaded with its header come down by a light pass but its lines not yet. So a
// returned unit counts once in every state the device can be in. Binds the wait, the business
// twice, then the sale.
QString lineasVenta()
{
    return QStringLiteral(
               "SELECT x.*, max(0, x.vendido - x.devuelto) AS disponible FROM (SELECT vi.id, COALESCE(p.nombre, "
               "NULLIF(vi.descripcion, ''), 'Producto') AS nombre, CAST(vi.cantidad AS REAL) AS vendido, "
               "CAST(vi.precio_unit AS REAL) AS precio_unit, p.id IS NOT NULL AS con_producto, p.por_peso, "
               "(SELECT total(CAST(di.cantidad AS REAL)) FROM devolucion_items di WHERE di.venta_item_id = "
               "vi.id) + %1 AS devuelto FROM venta_items vi LEFT JOIN productos p ON p.id = vi.producto_id WHERE "
               "vi.venta_id = ? ORDER BY vi.rowid) x")
        .arg(datos::DevolucionEnCola::sqlDevueltoEnCola(QStringLiteral("vi.venta_id"), QStringLiteral("vi.id")));
}

// Expenses: the queued ones still counting (regla_cola.h) and the refused ones (listed with their
// refusal, counted in no total), newest first, then the downloaded ones by period. Binds the
// wait, then the business.
QString filasGastos()
{
    return QStringLiteral(
               "WITH cola AS (SELECT q.id, %1 AS categoria, %2 AS descripcion, CAST(%3 AS REAL) AS monto, %4 AS "
               "periodo, (q.subida = 0 AND COALESCE(q.error, '') = '') AS por_subir, CASE WHEN q.subida = 0 THEN "
               "NULLIF(q.error, '') END AS error, q.creada_at AS orden, 0 AS grupo FROM pendientes q WHERE q.tipo = "
               "'gasto' AND json_valid(q.payload) AND %5 AND %6), "
               "bajados AS (SELECT g.id, g.categoria, g.descripcion, CAST(g.monto AS REAL) AS monto, g.periodo, 0 AS "
               "por_subir, NULL AS error, g.periodo AS orden, 1 AS grupo FROM gastos_fijos g), "
               "filas AS (SELECT * FROM cola UNION ALL SELECT * FROM bajados) ")
        .arg(campo("q", "categoria"), campo("q", "descripcion"), campo("q", "monto"), campo("q", "periodo"),
             datos::sqlEnColaConRechazo(datos::kCopiaGasto), delNegocio("q"));
}

// A customer's balance over the account movements `m` that count: what came down and the
// payments queued here (their rows are written at once), not a payment the backend refused
// (its row stays until the next download of the table, which drops it).
QString saldoDe()
{
    return QStringLiteral("round(total(CASE WHEN m.tipo = 'cargo' THEN CAST(m.monto AS REAL) ELSE -CAST(m.monto AS REAL) "
                          "END), 6)");
}
QString movimientosQueCuentan()
{
    return QStringLiteral("m.id NOT IN (") + datos::Pendientes::sqlAbonosRechazados() + u')';
}

// Balances above 0.01, largest first; a customer who has not come down yet keeps a name.
QString saldos()
{
    return QStringLiteral(
               "SELECT s.*, total(s.saldo) OVER () AS deuda_total FROM (SELECT m.cliente_id, COALESCE(NULLIF(c.nombre, "
               "''), '%1') AS nombre, %2 AS saldo FROM cuenta_movimientos m LEFT JOIN clientes c ON c.id = "
               "m.cliente_id WHERE m.cliente_id IS NOT NULL AND %3 GROUP BY m.cliente_id HAVING saldo > 0.01) s ORDER BY "
               "s.saldo DESC")
        .arg(kClienteSinBajar, saldoDe(), movimientosQueCuentan());
}

// A payment on account in the business's currency: above 0, and in whole pesos, as the cash
// it brings into the drawer and the balance it lowers.
Resultado<double> montoAbono(const QJsonValue &v, const QString &moneda)
{
    const QString invalido = QStringLiteral("Escribe un monto mayor a 0.");
    const MontoLeido m = leerMonto(v.isDouble() ? numeroATexto(v.toDouble()) : v.toString(), moneda);
    if (!m.error.isEmpty())
        return Fallo{m.error};
    if (!(m.valor > 0))
        return Fallo{invalido};
    return m.valor;
}

} // namespace

const QStringList &categoriasGasto()
{
    static const QStringList c = {"alquiler", "agua", "luz", "internet", "impuestos", "sueldos", "contador", "otros"};
    return c;
}

ServicioVentasBackoffice::ServicioVentasBackoffice(Puente &puente, datos::BdLocal &bd, datos::Pendientes &pendientes,
                                                   datos::ConsultasVivas &consultas, FuentesVentas fuentes,
                                                   QObject *parent)
    : QObject(parent), m_bd(bd), m_pendientes(pendientes), m_fuentes(std::move(fuentes))
{
    if (!m_fuentes.ahoraMs)
        m_fuentes.ahoraMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!m_fuentes.config)
        m_fuentes.config = [] { return ConfigNegocio{}; };
    if (!m_fuentes.negocio)
        m_fuentes.negocio = [] { return std::optional<QString>(); };
    if (!m_fuentes.usuario)
        m_fuentes.usuario = [] { return std::optional<QString>(); };
    definirConsultas(consultas);
    registrarComandos(puente);
}

void ServicioVentasBackoffice::definirConsultas(datos::ConsultasVivas &c)
{
    const auto negocio = [this] {
        const auto n = m_fuentes.negocio();
        return n ? QJsonValue(*n) : nulo();
    };
    const auto ventas = [this, negocio](const QString &select) {
        return [this, negocio, select](const QJsonObject &) -> Resultado<SentenciaViva> {
            const QJsonValue n = negocio();
            return SentenciaViva{filasVentas() + select, {datos::desdeEsperaCopia(m_fuentes.ahoraMs()), n, n}};
        };
    };
    c.definir("listaVentas",
              ventas(QStringLiteral("SELECT id, folio, total, fecha, metodo, por_subir, error, CASE WHEN error IS NOT "
                                    "NULL THEN 'rechazada' WHEN por_subir THEN 'por_subir' WHEN anulada THEN 'anulada' "
                                    "ELSE 'registrada' END AS insignia FROM filas ORDER BY grupo, fecha DESC")),
              {"negocio-activo"});
    // The heading: a voided sale is listed but adds nothing to the total; a refused one is counted
    // apart, in nothing else.
    c.definir("resumenVentas",
              ventas(QStringLiteral("SELECT count(*) - count(error) AS n, total(CASE WHEN anulada OR error IS NOT NULL "
                                    "THEN 0 ELSE total END) AS total, CAST(total(por_subir) AS INTEGER) AS por_subir, "
                                    "CAST(total(anulada) AS INTEGER) AS anuladas, count(error) AS rechazadas FROM filas")),
              {"negocio-activo"});

    // Every held completed sale can be found, not only the newest.
    c.definir("ventasParaDevolucion", [](const QJsonObject &p) -> Resultado<SentenciaViva> {
        const QString t = p.value("texto").toString().trimmed();
        return SentenciaViva{QStringLiteral("SELECT id, folio, CAST(total AS REAL) AS total, created_at FROM ventas WHERE "
                                            "estado = 'completada' AND folio IS NOT NULL AND (COALESCE(?, '') = '' OR instr(CAST(folio "
                                            "AS TEXT), COALESCE(?, '')) > 0) ORDER BY created_at DESC LIMIT 40"),
                             {t, t}};
    });
    c.definir("lineasDevolucion", [this](const QJsonObject &p) -> Resultado<SentenciaViva> {
        return SentenciaViva{lineasVenta(), paramsLineas(p.value("venta_id").toString())};
    }, {"negocio-activo"});
    c.definir("devolucionesPorSubir", [negocio](const QJsonObject &) -> Resultado<SentenciaViva> {
        const QJsonValue n = negocio();
        return SentenciaViva{QStringLiteral("SELECT count(*) AS n FROM pendientes p WHERE p.tipo = 'devolucion' AND "
                                            "p.subida = 0 AND COALESCE(p.error, '') = '' AND ") + delNegocio("p"),
                             {n, n}};
    }, {"negocio-activo"});

    c.definir("listaGastos", [this, negocio](const QJsonObject &) -> Resultado<SentenciaViva> {
        const QJsonValue n = negocio();
        return SentenciaViva{filasGastos() + QStringLiteral("SELECT id, categoria, descripcion, monto, periodo, por_subir, "
                                                            "error FROM filas ORDER BY grupo, orden DESC"),
                             {datos::desdeEsperaCopia(m_fuentes.ahoraMs()), n, n}};
    }, {"negocio-activo"});
    c.definir("totalGastos", [this, negocio](const QJsonObject &p) -> Resultado<SentenciaViva> {
        const QJsonValue n = negocio();
        return SentenciaViva{filasGastos() + QStringLiteral("SELECT total(monto) AS total FROM filas WHERE periodo = ? AND "
                                                            "error IS NULL"),
                             {datos::desdeEsperaCopia(m_fuentes.ahoraMs()), n, n, p.value("periodo").toString()}};
    }, {"negocio-activo"});

    c.definir("saldosCredito", [](const QJsonObject &) -> Resultado<SentenciaViva> {
        return SentenciaViva{saldos(), {}};
    });
    c.definir("movimientosCredito", [](const QJsonObject &p) -> Resultado<SentenciaViva> {
        return SentenciaViva{QStringLiteral("SELECT m.id, m.tipo, CAST(m.monto AS REAL) AS monto, m.nota, m.created_at, "
                                            "(m.tipo = 'cargo') AS cargo FROM cuenta_movimientos m WHERE m.cliente_id = ? "
                                            "AND ") + movimientosQueCuentan() +
                                 QStringLiteral(" ORDER BY m.created_at DESC LIMIT 100"),
                             {p.value("cliente_id").toString()}};
    });

    c.definir("listaClientes", [](const QJsonObject &p) -> Resultado<SentenciaViva> {
        const QString t = p.value("texto").toString().trimmed().toLower();
        return SentenciaViva{QStringLiteral("SELECT id, nombre, rut, telefono, email, COALESCE(puntos, 0) AS puntos FROM "
                                            "clientes WHERE activo = 1 AND (COALESCE(?, '') = '' OR instr(lower(COALESCE(nombre, '')), "
                                            "?) > 0 OR instr(lower(COALESCE(rut, '')), ?) > 0 OR instr(COALESCE(telefono, "
                                            "''), ?) > 0) ORDER BY nombre LIMIT 600"),
                             {t, t, t, t}};
    });
    c.definir("clientesConteo", [](const QJsonObject &) -> Resultado<SentenciaViva> {
        return SentenciaViva{QStringLiteral("SELECT count(*) AS n FROM clientes WHERE activo = 1"), {}};
    });
}

QJsonArray ServicioVentasBackoffice::paramsLineas(const QString &ventaId) const
{
    QJsonArray p = datos::conNegocio({datos::desdeEsperaCopia(m_fuentes.ahoraMs())}, m_fuentes.negocio());
    p.append(ventaId);
    return p;
}

bool ServicioVentasBackoffice::yaEncolado(const QString &tipo, const QString &id)
{
    return m_pendientes.registroEncolado(tipo, id);
}

// The business, user, configuration and clock the open box is read with: the box the cash
// summary shows, as a sale's gate finds it.
static caja::ContextoResumen contextoCaja(const FuentesVentas &f)
{
    return {f.negocio(), f.usuario(), f.config(), f.ahoraMs()};
}

Resultado<caja::SesionActual> ServicioVentasBackoffice::sesionCaja()
{
    const auto s = caja::leerPuertaCaja(m_bd, contextoCaja(m_fuentes));
    if (!s)
        return Fallo{QStringLiteral("No se pudo leer la caja.")};
    return s.valor();
}

Resultado<caja::ResumenCaja> ServicioVentasBackoffice::resumenCaja()
{
    const datos::LectorVivo leer = [this](const QString &sql, const QJsonArray &params) { return m_bd.filas(sql, params); };
    const auto r = caja::leerResumenCaja(leer, contextoCaja(m_fuentes));
    if (!r)
        return Fallo{QStringLiteral("No se pudo leer la caja.")};
    return r.valor();
}

Resultado<std::optional<QString>> ServicioVentasBackoffice::cajaAbierta()
{
    const auto s = sesionCaja();
    if (!s)
        return Fallo{s.error()};
    return s.valor().cajaId;
}

static bool metodoDeLaLista(const QString &metodo, const QString &moneda, bool sinFiado)
{
    if (sinFiado && metodo == u"fiado")
        return false;
    const auto lista = metodosPorMoneda(moneda);
    return std::any_of(lista.begin(), lista.end(), [&](const EtiquetaClave &m) { return m.clave == metodo; });
}

Resultado<QJsonObject> ServicioVentasBackoffice::registrarDevolucion(const QJsonObject &a)
{
    if (const auto largo = textoMuyLargo(a.value("motivo").toString(), Largo::Texto, QStringLiteral("Motivo")))
        return Fallo{*largo};
    const QString ventaId = a.value("venta_id").toString();
    const auto venta = m_bd.filas(QStringLiteral("SELECT id, folio, estado FROM ventas WHERE id = ?"), {ventaId});
    if (!venta)
        return Fallo{QStringLiteral("No se pudo leer la venta.")};
    if (venta.valor().isEmpty())
        return Fallo{QStringLiteral("Elige una venta a la izquierda.")};
    const QJsonObject v = venta.valor().first();
    if (v.value("estado").toString() != u"completada")
        return Fallo{QStringLiteral("Esa venta está anulada: no admite devoluciones.")};

    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    QString pId = a.value("pId").toString().toLower();
    if (!uuid.match(pId).hasMatch())
        pId = datos::nuevoUuid();
    if (yaEncolado(QStringLiteral("devolucion"), pId))
        return QJsonObject{{"id", pId}, {"repetida", true}};

    const auto lineas = m_bd.filas(lineasVenta(), paramsLineas(ventaId));
    if (!lineas)
        return Fallo{QStringLiteral("No se pudo leer la venta.")};
    const QJsonObject pedidas = a.value("cantidades").toObject();
    datos::DevolucionEnCola devolucion;
    double total = 0;
    bool pedidoSinSaldo = false;
    for (const QJsonObject &l : lineas.valor()) {
        // Kilograms to the gram for a product sold by weight, whole units for every other; a line
        // whose product is not here returns as it was sold (a fraction only if it sold one).
        const double vendido = numeroO0(l.value("vendido"));
        const bool porPeso = bandera(l.value("con_producto")) ? bandera(l.value("por_peso")) : vendido != std::floor(vendido);
        const QJsonValue pedido = pedidas.value(l.value("id").toString());
        const auto leida = leerCantidadProducto(textoDe(pedido), porPeso);
        if (!leida)
            return Fallo{l.value("nombre").toString() + QStringLiteral(": ") + leida.error()};
        const double pedida = leida.valor().value_or(0);
        if (!(pedida > 0))
            continue;
        // Typed as text, a quantity above what is left can't be held in the field as the cashier
        // types it; cutting it here would refund less than the screen showed, so it is refused.
        const double disponible = l.value("disponible").toDouble();
        if (!(disponible > 0)) {
            pedidoSinSaldo = true;
            continue;
        }
        if (pedida > disponible)
            return Fallo{l.value("nombre").toString()
                         + (disponible == 1 ? QStringLiteral(": queda 1 por devolver.")
                                            : QStringLiteral(": quedan %1 por devolver.").arg(fmt(disponible)))};
        const double cantidad = pedida;
        devolucion.lineas.append({l.value("id").toString(), cantidad});
        // Each line to the whole peso as the sale charged it: a part of a weighed line never
        // refunds a fraction of a peso from the drawer.
        total += importeLinea(numeroO0(l.value("precio_unit")), cantidad);
    }
    if (devolucion.lineas.isEmpty())
        return Fallo{pedidoSinSaldo ? QStringLiteral("Ya se devolvió todo lo vendido de esos ítems.")
                                    : QStringLiteral("Elige cuánto devolver.")};

    const QString metodo = a.value("metodo").toString();
    if (!metodoDeLaLista(metodo, m_fuentes.config().moneda, false))
        return Fallo{QStringLiteral("Elige cómo se devuelve el dinero.")};
    // A cash refund leaves the drawer of the session open now, never of one opened later: the
    // user's own, as a cash-out, and only with the cash that drawer should hold.
    if (metodo == u"efectivo") {
        const auto sesion = sesionCaja();
        if (!sesion)
            return Fallo{sesion.error()};
        if (!sesion.valor().cajaId)
            return Fallo{kSinCaja};
        if (!sesion.valor().esMia)
            return Fallo{QStringLiteral("La caja está abierta por %1. Cierra su turno para devolver en efectivo.")
                             .arg(sesion.valor().duenoNombre)};
        const auto resumen = resumenCaja();
        if (!resumen)
            return Fallo{resumen.error()};
        if (const auto tope = caja::salidaExcedeCajon(resumen.valor(), total, m_fuentes.config().moneda))
            return Fallo{*tope};
        devolucion.cajaSesionId = *sesion.valor().cajaId;
    }
    devolucion.id = pId;
    devolucion.ventaId = ventaId;
    devolucion.motivo = textoOpcional(a.value("motivo").toString());
    devolucion.metodo = metodo;
    devolucion.total = total;
    const QString folio = numeroATexto(leerNumero(v.value("folio")));
    const auto r = m_pendientes.encolar(
        devolucion, QStringLiteral("Devolución venta #%1 · %2 ítem(s)").arg(folio).arg(devolucion.lineas.size()));
    if (!r)
        return Fallo{QStringLiteral("No se pudo guardar la devolución.")};
    return QJsonObject{{"id", pId}, {"total", total}};
}

Resultado<QJsonObject> ServicioVentasBackoffice::registrarGasto(const QJsonObject &a)
{
    const auto leido = leerMontoTecleado(a.value("monto").toString(), m_fuentes.config().moneda,
                                         QStringLiteral("Pon un monto válido."));
    if (!leido)
        return Fallo{leido.error()};
    const double monto = leido.valor();
    const QString periodo = a.value("periodo").toString().trimmed();
    if (!periodoValido(periodo))
        return Fallo{QStringLiteral("Escribe el periodo como año-mes, por ejemplo %1.").arg(periodoActual())};
    if (const auto largo = textoMuyLargo(a.value("descripcion").toString(), Largo::Texto, QStringLiteral("Descripción")))
        return Fallo{*largo};
    QString categoria = a.value("categoria").toString();
    if (!categoriasGasto().contains(categoria))
        categoria = categoriasGasto().last();
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    QString id = a.value("id").toString().toLower();
    if (!uuid.match(id).hasMatch())
        id = datos::nuevoUuid();
    if (yaEncolado(QStringLiteral("gasto"), id))
        return QJsonObject{{"id", id}, {"monto", monto}, {"repetido", true}};
    const QJsonObject registro{{"id", id},
                               {"categoria", categoria},
                               {"descripcion", textoONulo(a.value("descripcion").toString())},
                               {"monto", monto},
                               {"periodo", periodo},
                               {"pagado", false}};
    const auto r = m_pendientes.encolarRegistro(QStringLiteral("gasto"), registro,
                                                categoria + " · " + fmt(monto) + " · " + periodo);
    if (!r)
        return Fallo{QStringLiteral("No se pudo guardar el gasto.")};
    return QJsonObject{{"id", id}, {"monto", monto}};
}

QString ServicioVentasBackoffice::periodoActual() const
{
    return periodoLocal(m_fuentes.ahoraMs());
}

Resultado<double> ServicioVentasBackoffice::saldoConocido(const QString &clienteId)
{
    const auto f = m_bd.fila(QStringLiteral("SELECT %1 AS saldo FROM cuenta_movimientos m WHERE m.cliente_id = ? AND %2")
                                 .arg(saldoDe(), movimientosQueCuentan()),
                             {clienteId});
    if (!f || !f.valor())
        return Fallo{QStringLiteral("No se pudo leer el saldo del cliente.")};
    return f.valor()->value("saldo").toDouble();
}

std::optional<QString> ServicioVentasBackoffice::topeAbono(const QString &clienteId, double monto)
{
    // Two devices may take the same debt at once: the backend refuses the second, and tells.
    const auto saldo = saldoConocido(clienteId);
    if (!saldo)
        return saldo.error();
    return abonoSobreSaldo(monto, saldo.valor(), m_fuentes.config().moneda);
}

Resultado<QJsonObject> ServicioVentasBackoffice::registrarAbono(const QJsonObject &a)
{
    const QString clienteId = a.value("cliente_id").toString();
    if (clienteId.isEmpty())
        return Fallo{QStringLiteral("Elige un cliente de la izquierda.")};
    const auto leido = montoAbono(a.value("monto"), m_fuentes.config().moneda);
    if (!leido)
        return Fallo{leido.error()};
    const double monto = leido.valor();
    const QString metodo = a.value("metodo").toString();
    if (!metodoDeLaLista(metodo, m_fuentes.config().moneda, true))
        return Fallo{QStringLiteral("Elige cómo pagó.")};
    if (const auto largo = textoMuyLargo(a.value("nota").toString(), Largo::Texto, QStringLiteral("Nota")))
        return Fallo{*largo};
    if (const auto tope = topeAbono(clienteId, monto))
        return Fallo{*tope};
    const auto sesion = sesionCaja();
    if (!sesion)
        return Fallo{sesion.error()};
    if (metodo == u"efectivo" && !sesion.valor().cajaId)
        return Fallo{kSinCajaAbono};
    // Cash goes into the drawer of the user's own box, as any cash entry does: another
    // cashier's close would find money it never took.
    if (metodo == u"efectivo" && !sesion.valor().esMia)
        return Fallo{QStringLiteral("La caja está abierta por %1. Cierra su turno para recibir abonos en efectivo.")
                         .arg(sesion.valor().duenoNombre)};
    const auto nombre = m_bd.filas(QStringLiteral("SELECT nombre FROM clientes WHERE id = ?"), {clienteId});
    QString clienteNombre = nombre && !nombre.valor().isEmpty() ? nombre.valor().first().value("nombre").toString()
                                                                : QString();
    if (clienteNombre.isEmpty())
        clienteNombre = kClienteSinBajar;
    const auto r = m_pendientes.registrarAbono(clienteId, monto, metodo, a.value("nota").toString().trimmed(),
                                               clienteNombre, sesion.valor().cajaId.value_or(QString()));
    if (!r)
        return Fallo{QStringLiteral("No se pudo registrar el abono.")};
    return QJsonObject{{"id", r.valor()}};
}

Resultado<QJsonObject> ServicioVentasBackoffice::crearCliente(const QJsonObject &a)
{
    const QString nombre = a.value("nombre").toString().trimmed();
    if (nombre.isEmpty())
        return Fallo{QStringLiteral("El nombre es obligatorio.")};
    if (const auto largo = primerTextoMuyLargo({
            {nombre, Largo::Nombre, QStringLiteral("Nombre")},
            {a.value("rut").toString(), Largo::Referencia, QStringLiteral("RUT / Doc.")},
            {a.value("telefono").toString(), Largo::Referencia, QStringLiteral("Teléfono")},
            {a.value("email").toString(), Largo::Correo, QStringLiteral("Email")},
        }))
        return Fallo{*largo};
    const auto r = m_pendientes.crearCliente(QJsonObject{{"nombre", nombre},
                                                         {"rut", textoONulo(a.value("rut").toString())},
                                                         {"telefono", textoONulo(a.value("telefono").toString())},
                                                         {"email", textoONulo(a.value("email").toString())}});
    if (!r)
        return Fallo{QStringLiteral("No se pudo guardar.")};
    return QJsonObject{{"id", r.valor()}};
}

void ServicioVentasBackoffice::registrarComandos(Puente &puente)
{
    const auto objeto = [](Resultado<QJsonObject> r) -> Resultado<QJsonValue> {
        if (!r)
            return Fallo{r.error()};
        return QJsonValue(r.valor());
    };
    puente.registrarSincrono("registrarDevolucion", [this, objeto](const QJsonObject &a, const Llamada &) {
        return objeto(registrarDevolucion(a));
    });
    puente.registrarSincrono("registrarGasto",
                             [this, objeto](const QJsonObject &a, const Llamada &) { return objeto(registrarGasto(a)); });
    puente.registrarSincrono("periodoGastos", [this](const QJsonObject &, const Llamada &) -> Resultado<QJsonValue> {
        return QJsonValue(periodoActual());
    });
    puente.registrarSincrono("abonarCredito",
                             [this, objeto](const QJsonObject &a, const Llamada &) { return objeto(registrarAbono(a)); });
    puente.registrarSincrono("altaCliente",
                             [this, objeto](const QJsonObject &a, const Llamada &) { return objeto(crearCliente(a)); });
    puente.registrarSincrono("metodosPago", [this](const QJsonObject &a, const Llamada &) -> Resultado<QJsonValue> {
        QJsonArray lista;
        const bool sinFiado = a.value("sinFiado").toBool();
        for (const EtiquetaClave &m : metodosPorMoneda(m_fuentes.config().moneda))
            if (!(sinFiado && m.clave == u"fiado"))
                lista.append(QJsonObject{{"clave", m.clave}, {"etiqueta", m.etiqueta}});
        return QJsonValue(lista);
    });
}

ServicioVentasBackoffice *crearServicioVentasBackoffice(Puente &puente, ServiciosDatos &datos, QObject *parent)
{
    if (!datos.bd() || !datos.pendientes() || !datos.consultas())
        return nullptr; // the database did not open: the data layer's commands say so
    FuentesVentas f;
    f.config = [&datos] { return datos.configuracion() ? datos.configuracion()->leerConfigNegocio() : ConfigNegocio{}; };
    f.negocio = [&datos] { return datos.identidad() ? datos.identidad()->leerNegocioActivo() : std::nullopt; };
    // The device's user, as the cash summary and a sale's gate read it.
    f.usuario = [&datos] { return caja::contextoResumen(datos).uid; };
    return new ServicioVentasBackoffice(puente, *datos.bd(), *datos.pendientes(), *datos.consultas(), std::move(f),
                                        parent);
}

} // namespace murendal::backoffice
