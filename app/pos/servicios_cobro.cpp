#include "servicios_cobro.h"
#include "servicios_venta.h"

#include "caja/servicios_caja.h"
#include "data/bd_local.h"
#include "data/cola_ventas.h"
#include "data/pendientes.h"
#include "data/configuracion.h"
#include "data/filas_json.h"
#include "data/servicios_datos.h"
#include "output/servicios_salida.h"
#include "output/ultimo_ticket.h"
#include "rules/negocio.h"
#include "rules/rules_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <cmath>

namespace murendal::pos {

namespace {

constexpr int kMensajeMs = 3500;

QJsonObject mensaje(const QString &texto, bool abrirCaja = false)
{
    QJsonObject o{{QStringLiteral("mensaje"), texto}, {QStringLiteral("ms"), kMensajeMs}};
    if (abrirCaja)
        o.insert(QStringLiteral("abrirCaja"), true);
    return o;
}

// Holds the one-charge-at-a-time flag for the length of a scope.
class Ocupado
{
public:
    explicit Ocupado(bool &bandera) : m_bandera(bandera) { m_bandera = true; }
    ~Ocupado() { m_bandera = false; }
    Ocupado(const Ocupado &) = delete;
    Ocupado &operator=(const Ocupado &) = delete;

private:
    bool &m_bandera;
};

} // namespace

// Whether this user may sell now: the open session, or the sentence that says why not.
struct ServiciosCobro::Puerta {
    std::optional<QString> cajaId;
    QString mensaje;
    bool abrirCaja = false;
};

ServiciosCobro::ServiciosCobro(Puente &puente, ServiciosDatos &datos, ServiciosVenta &venta, caja::ServiciosCaja &caja,
                               salida::ServiciosSalida *salida, QObject *parent)
    : QObject(parent), m_puente(puente), m_datos(datos), m_venta(venta), m_caja(caja), m_salida(salida)
{
    registrar();
    connect(&m_venta, &ServiciosVenta::publicado, this, &ServiciosCobro::publicarPantalla);
    // After a restart the display still shows the record last published, often the cart that
    // was just restored: when that cart empties, the display must go back to waiting.
    if (m_salida) {
        const QJsonObject pantalla = m_salida->leerPantallaCliente().toObject();
        m_pantallaConLineas = pantalla.value(QLatin1String("estado")).toString() == QLatin1String("venta")
                              && !pantalla.value(QLatin1String("lineas")).toArray().isEmpty();
    }
}

void ServiciosCobro::publicarPantalla(const CarritoPreciado &carrito)
{
    // The display follows the cart while it has lines and goes back to waiting when the last
    // one leaves; the cart a charge empties shows the thank-you instead.
    const bool hay = !carrito.lineas.isEmpty();
    if (!m_salida || (!hay && !m_pantallaConLineas))
        return;
    m_pantallaConLineas = hay;
    if (m_cobrando && !hay)
        return;
    // Stored after the intent's answer, and once for a burst of scans: the display's store is
    // a durable write of its own that the cashier must not wait for.
    const bool agendada = m_pantallaPendiente.has_value();
    m_pantallaPendiente = pantallaDeCarrito(carrito, m_datos.configuracion()->leerConfigNegocio());
    if (agendada)
        return;
    QTimer::singleShot(0, this, [this] {
        const std::optional<QJsonObject> pantalla = std::exchange(m_pantallaPendiente, std::nullopt);
        if (!pantalla)
            return;
        if (const auto r = m_salida->publicarPantallaCliente(*pantalla); !r)
            qWarning("No se pudo actualizar la pantalla del cliente: %s", qPrintable(r.error()));
    });
}

Resultado<ServiciosCobro::Puerta> ServiciosCobro::puerta() const
{
    const auto sesion = m_caja.sesion();
    if (!sesion)
        return Fallo{QStringLiteral("No se pudo leer la caja: %1").arg(sesion.error())};
    const caja::SesionActual &s = sesion.valor();
    Puerta p;
    if (!s.cajaId) {
        p.mensaje = QStringLiteral("Abre la caja para poder vender.");
        p.abrirCaja = true;
    } else if (!s.esMia) {
        p.mensaje = QStringLiteral("La caja está abierta por %1. Cierra su turno para vender.").arg(s.duenoNombre);
    } else {
        p.cajaId = s.cajaId;
    }
    return p;
}

Resultado<QJsonValue> ServiciosCobro::abrirCobro()
{
    if (!m_datos.errorApertura().isEmpty())
        return Fallo{m_datos.errorApertura()};
    m_venta.sincronizar();
    if (m_cobrando)
        return QJsonValue(QJsonObject{{QStringLiteral("ignorado"), true}});
    if (m_venta.estado().lineas.isEmpty())
        return QJsonValue(QJsonObject{{QStringLiteral("vacio"), true}});
    const auto p = puerta();
    if (!p)
        return Fallo{p.error()};
    if (!p.valor().cajaId)
        return QJsonValue(mensaje(p.valor().mensaje, p.valor().abrirCaja));

    const CarritoPreciado carrito = m_venta.preciado();
    // The strict first-to-expire allocation as a dry run: a stock refusal comes now, before
    // the customer pays, not after.
    const auto lotes = m_datos.colaVentas()->asignarLotesFefo(ventaEnCola(carrito, {}, std::nullopt, std::nullopt).lineas,
                                                         datos::Estricto::Si);
    if (!lotes)
        return QJsonValue(mensaje(lotes.error()));

    const ConfigNegocio config = m_datos.configuracion()->leerConfigNegocio();
    const qint64 version = m_venta.estado().version;
    m_abierto = {version, carrito.total};
    return QJsonValue(QJsonObject{
        {QStringLiteral("abrir"), QStringLiteral("cobro")},
        {QStringLiteral("version"), double(version)},
        {QStringLiteral("total"), carrito.total},
        {QStringLiteral("refTexto"), carrito.refTexto ? QJsonValue(*carrito.refTexto) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("totalUsdRef"), carrito.referencia.totalUsdRef},
        {QStringLiteral("multiMoneda"), esMultiMoneda(config)},
        {QStringLiteral("tasasNeg"), tasasAJson(tasasNeg(config))},
        {QStringLiteral("conDomicilio"), carrito.funciones.delivery},
        {QStringLiteral("moneda"), config.moneda},
    });
}

Resultado<QJsonValue> ServiciosCobro::evaluarCobro(const QJsonObject &args)
{
    const auto v = pos::evaluarCobro(args.value(QLatin1String("formulario")).toObject(),
                                     contextoCobro(m_venta.preciado(), m_datos.configuracion()->leerConfigNegocio()));
    if (!v)
        return Fallo{v.error()};
    return QJsonValue(v.valor());
}

Resultado<QByteArray> ServiciosCobro::cobrar(const QJsonObject &args, const Llamada &llamada)
{
    if (!m_datos.errorApertura().isEmpty())
        return Fallo{m_datos.errorApertura()};
    const QByteArray ignorado = QByteArrayLiteral("{\"ignorado\":true}");
    if (m_cobrando)
        return ignorado;
    Ocupado ocupado(m_cobrando);

    m_venta.sincronizar();
    const EstadoCarrito estado = m_venta.estado();
    if (estado.lineas.isEmpty())
        return ignorado;

    // Everything from the gate to the last write runs under the write lock: the session and
    // the cart are judged as they stand when the sale is saved, and a refusal writes nothing.
    datos::BdLocal &bd = *m_datos.bd();
    CarritoPreciado carrito;
    ContextoCobro c;
    std::optional<PagoArmado> pago;
    std::optional<salida::TicketVenta> ticket;
    QByteArray textoTicket;
    QString telefono;
    QString id;
    QString negocio;
    const auto guardado = bd.transaccion([&]() -> Resultado<void> {
        // The session as it stands now, not as it stood when the checkout opened.
        const auto p = puerta();
        if (!p)
            return Fallo{p.error()};
        if (!p.valor().cajaId)
            return Fallo{p.valor().mensaje};

        // The cart the customer was shown, at the total they were shown.
        carrito = m_venta.preciado();
        c = contextoCobro(carrito, m_datos.configuracion()->leerConfigNegocio());
        const QJsonValue version = args.value(QLatin1String("version"));
        if (!version.isDouble() || qint64(version.toDouble()) != estado.version || !m_abierto
            || m_abierto->first != estado.version || m_abierto->second != c.total)
            return Fallo{QString::fromUtf8(kTicketCambio)};

        auto armado = pagoDeFormulario(args.value(QLatin1String("formulario")).toObject(), c);
        if (!armado)
            return Fallo{armado.error()};
        pago = armado.valor();
        double suma = 0;
        for (const PagoVenta &f : pago->filas)
            suma += f.monto;
        if (pago->filas.isEmpty() || std::abs(suma - c.total) > 0.5)
            return Fallo{QStringLiteral("El pago no suma el total de la venta; vuelve a cobrar.")};

        QString cliente;
        if (estado.clienteId)
            if (const QJsonObject *k = m_venta.catalogo().cliente(*estado.clienteId)) {
                cliente = k->value(QLatin1String("nombre")).toString();
                telefono = k->value(QLatin1String("telefono")).toString();
            }
        const QDateTime ahora = QDateTime::currentDateTimeUtc();
        const datos::VentaEnCola venta = ventaEnCola(carrito, *pago, p.valor().cajaId, estado.clienteId);
        ticket = ticketVenta(carrito, *pago, c.config, {ahora, cliente});
        textoTicket = salida::textoTicket(*ticket);
        id = m_venta.idVentaPendiente();

        if (auto r = m_datos.colaVentas()->encolarVenta(venta, c.total, id); !r)
            return Fallo{r.error()};
        negocio = m_venta.negocioCargado().value_or(QString());
        if (auto r = salida::guardarUltimoTicket(bd, textoTicket, negocio, id, ticket->fecha); !r)
            return r;
        if (estado.cotizacion) {
            QJsonObject cotizacion = *estado.cotizacion;
            cotizacion.insert(QStringLiteral("estado"), QStringLiteral("cobrada"));
            if (auto r = m_datos.pendientes()->guardarCotizacion(cotizacion); !r)
                return Fallo{r.error()};
        }
        if (auto r = m_venta.borrarGuardado(); !r)
            return r;
        if (antesDeConfirmar)
            antesDeConfirmar();
        return {};
    });
    if (!guardado) {
        // Nothing was written: the cart, its client id and the linked quote stay for a retry.
        const QString texto = guardado.error().trimmed();
        return Fallo{texto.isEmpty() ? QStringLiteral("No se pudo guardar la venta local.") : texto};
    }
    if (trasGuardar)
        trasGuardar();

    m_abierto.reset();
    m_venta.vaciarTrasCobro();
    if (m_salida) {
        // The display's store is a write of its own: after the answer, not before it.
        QTimer::singleShot(0, this, [this, t = *ticket, vuelto = pago->vueltoTexto, config = c.config] {
            if (const auto r = m_salida->publicarPantallaCliente(pantallaGracias(t, vuelto, config)); !r)
                qWarning("No se pudo mostrar el agradecimiento en la pantalla del cliente: %s", qPrintable(r.error()));
        });
    }
    m_pantallaConLineas = false;

    const bool visual = carrito.funciones.visual;
    // Inside the program the classic screen prints at once; a page in a browser prints itself.
    const bool imprime = !visual && m_salida && llamada.ventana != QLatin1String("navegador");
    if (imprime) {
        // The outcome comes back as an event, since the sale is answered before the printer is done.
        auto avisar = [this, id](Resultado<QJsonValue> r) {
            m_puente.emitirEvento(QLatin1String(kEventoImpresionVenta),
                                  QJsonObject{{QStringLiteral("ventaId"), id},
                                              {QStringLiteral("impreso"), bool(r)},
                                              {QStringLiteral("error"), r ? QJsonValue(QJsonValue::Null)
                                                                          : QJsonValue(r.error())}});
        };
        // The kept ticket's text reads back as this very record (textoTicket and ticketDesdeJson
        // are each other's inverse), so it prints as built rather than parsed back or read again.
        m_salida->imprimirVentaGuardada(id, negocio, std::move(*ticket), std::move(avisar));
    }
    // The ticket goes as the text that was kept, not parsed back into an object here only to be
    // written out again by the bridge.
    QByteArray o;
    const auto texto = [&o](const QString &t) { datos::EscritorFilas::texto(t, o); };
    o.reserve(textoTicket.size() + 256);
    o += "{\"ventaId\":";
    texto(id);
    o += ",\"ticket\":";
    o += textoTicket;
    o += ",\"mensaje\":";
    texto(QStringLiteral("Venta cobrada · %1 ✓").arg(etiquetaMetodo(pago->metodo)));
    o += ",\"vuelto\":";
    if (pago->vueltoTexto.isEmpty())
        o += "null";
    else
        texto(pago->vueltoTexto);
    o += visual ? ",\"postVenta\":true" : ",\"postVenta\":false";
    o += imprime ? ",\"imprime\":true" : ",\"imprime\":false";
    o += ",\"telefono\":";
    texto(telefono);
    o += '}';
    return o;
}

void ServiciosCobro::registrar()
{
    m_puente.registrarSincrono(QStringLiteral("abrirCobro"),
                               [this](const QJsonObject &, const Llamada &) { return abrirCobro(); });
    m_puente.registrarSincrono(QStringLiteral("evaluarCobro"),
                               [this](const QJsonObject &a, const Llamada &) { return evaluarCobro(a); });
    m_puente.registrarJson(QStringLiteral("cobrar"), [this](const QJsonObject &a, const Llamada &llamada,
                                                            RespuestaJson responder) { responder(cobrar(a, llamada)); });
}

ServiciosCobro *crearServiciosCobro(Puente &puente, ServiciosDatos &datos, ServiciosVenta &venta,
                                    caja::ServiciosCaja &caja, salida::ServiciosSalida *salida, QObject *parent)
{
    return new ServiciosCobro(puente, datos, venta, caja, salida, parent);
}

} // namespace murendal::pos
