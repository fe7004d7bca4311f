// The sale queue: saving, re-applying to downloaded lots, uploading and fetching the copies.
#include "cola_ventas.h"

#include "campos.h"
#include "celdas.h"
#include "detalle_ventas.h"
#include "filas_json.h"

#include "rules/existencias.h"
#include "rules/numeros.h"
#include "rules/rechazos.h"
#include "rules/tecleado.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <sqlite3.h>

#include <cmath>

namespace murendal::datos {

Q_LOGGING_CATEGORY(lcColaVentas, "murendal.datos.colas")

// Quantities are decimals (kilograms to three places); a float's last-bit noise is dropped.
static double limpiar(double x)
{
    return std::round(x * 1e6) / 1e6;
}

ColaVentas::ColaVentas(BdLocal &bd, ClienteNube &nube, Identidad &identidad, CajaLocal &caja, Cerrojo &red,
                       const Reloj &reloj, QObject *parent)
    : QObject(parent), m_bd(bd), m_nube(nube), m_identidad(identidad), m_caja(caja), m_red(red), m_reloj(reloj),
      m_avisos(bd, identidad, reloj)
{
    connect(&caja, &CajaLocal::aperturaPorSubir, this, &ColaVentas::lanzarSubidaVentas);
}

Resultado<QList<AsignacionLote>> ColaVentas::asignarLotesFefo(const QList<LineaEnCola> &lineas, Estricto estricto)
{
    QStringList orden;
    QHash<QString, double> porProducto;
    for (const LineaEnCola &l : lineas) {
        const QString producto = l.producto();
        if (producto.isEmpty())
            continue;
        if (!porProducto.contains(producto))
            orden << producto;
        porProducto[producto] += l.cantidad;
    }
    // Expiry is compared with the shop's own calendar day, and a lot without a date
    // never expires (it is counted as stock, so it must also be sellable).
    const QString hoy = fechaLocal(m_reloj.ahora());
    QList<AsignacionLote> asignacion;
    // Read straight from the statements: this runs inside every sale's write.
    for (const QString &producto : orden) {
        bool existe = false, esServicio = false;
        QString nombre;
        if (auto r = m_bd.recorrerSoloLectura(QStringLiteral("SELECT es_servicio, nombre FROM productos WHERE id = ?"),
                                              parametros(producto), [&](sqlite3_stmt *stmt) {
                                                  existe = true;
                                                  esServicio = banderaCelda(stmt, 0);
                                                  nombre = textoCelda(stmt, 1);
                                              });
            !r)
            return Fallo{r.error()};
        if (esServicio)
            continue;
        double resto = porProducto.value(producto);
        if (auto r = m_bd.recorrerSoloLectura(
                QStringLiteral("SELECT id, cantidad FROM lotes WHERE producto_id = ? AND CAST(cantidad AS REAL) > 0 "
                               "AND (fecha_vencimiento IS NULL OR fecha_vencimiento = '' OR fecha_vencimiento >= ?) "
                               "ORDER BY COALESCE(NULLIF(fecha_vencimiento, ''), ?), created_at, id"),
                parametros(producto, hoy, kSinVencimiento), [&](sqlite3_stmt *stmt) {
                    if (resto <= 0)
                        return;
                    const double hay = numeroCelda(stmt, 1);
                    const double toma = std::min(resto, hay);
                    asignacion.append({textoCelda(stmt, 0), limpiar(hay - toma)});
                    resto = limpiar(resto - toma);
                });
            !r)
            return Fallo{r.error()};
        if (estricto == Estricto::Si && resto > 0)
            return Fallo{QStringLiteral("Stock insuficiente para ") + (existe ? nombre : QStringLiteral("el producto"))};
    }
    return asignacion;
}

static Resultado<void> escribirLotes(BdLocal &bd, const QList<AsignacionLote> &asignacion)
{
    for (const AsignacionLote &a : asignacion)
        if (auto r = bd.ejecutar(QStringLiteral("UPDATE lotes SET cantidad = ? WHERE id = ?"),
                                 parametros(numeroATexto(a.cantidad), a.loteId));
            !r)
            return r;
    return {};
}

Resultado<QString> ColaVentas::encolarVenta(const QJsonObject &payload, double total, const QString &clienteId)
{
    QByteArray texto;
    EscritorFilas::json(payload, texto);
    return encolar(payload, texto, total, clienteId);
}

Resultado<QString> ColaVentas::encolarVenta(const VentaEnCola &venta, double total, const QString &clienteId)
{
    const QByteArray texto = venta.aTexto();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(texto, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return Fallo{QStringLiteral("La venta no se pudo leer para guardarla.")};
    return encolar(doc.object(), texto, total, clienteId);
}

Resultado<QString> ColaVentas::encolar(const QJsonObject &payload, const QByteArray &texto, double total,
                                       const QString &clienteId)
{
    const QString id = clienteId.isEmpty() ? nuevoUuid() : clienteId;
    const QString ahora = ahoraIso();
    auto negocio = m_identidad.negocioLocal();
    if (!negocio)
        return Fallo{negocio.error()};
    if (!enLimites(total, Piso::Libre, kMaxMonto))
        return Fallo{QStringLiteral("Monto o cantidad fuera de rango: total.")};
    if (const auto fuera = registroFueraDeLimites(QStringLiteral("venta"), payload))
        return Fallo{*fuera};
    bool yaEstaba = false;
    // The duplicate check, the allocation, the row and the lots are one transaction: a
    // sale is saved whole and once, or not at all.
    const auto r = m_bd.transaccion([&]() -> Resultado<void> {
        if (auto r = m_bd.recorrerSoloLectura(QStringLiteral("SELECT 1 FROM ventas_pendientes WHERE id = ?"), parametros(id),
                                              [&](sqlite3_stmt *) { yaEstaba = true; });
            !r)
            return r;
        if (yaEstaba)
            return {};
        const auto asignacion = asignarLotesFefo(VentaEnCola::desdePayload(payload).lineas, Estricto::Si);
        if (!asignacion)
            return Fallo{asignacion.error()};
        if (auto w = m_bd.ejecutar(QStringLiteral("INSERT INTO ventas_pendientes (id, payload, total, creada_at, "
                                                  "subida, negocio_id) VALUES (?, ?, ?, ?, 0, ?)"),
                                   parametros(id, texto, numeroATexto(total), ahora, negocio.valor()));
            !w)
            return w;
        return escribirLotes(m_bd, asignacion.valor());
    });
    if (!r)
        return Fallo{r.error()};
    if (!yaEstaba)
        lanzarSubidaVentas();
    return id;
}

Resultado<void> ColaVentas::reaplicarPendientes(const std::optional<QString> &negocio, const QSet<QString> *soloProductos)
{
    if (!negocio)
        return {};
    const auto filas = m_bd.filas(QStringLiteral("SELECT payload FROM ventas_pendientes WHERE negocio_id = ? "
                                                 "AND subida = 0 ORDER BY creada_at"),
                                  {*negocio});
    if (!filas)
        return Fallo{filas.error()};
    QList<LineaEnCola> lineas;
    for (const QJsonObject &f : filas.valor())
        if (const auto venta = VentaEnCola::desdeTexto(f.value("payload").toString()))
            for (const LineaEnCola &l : venta->lineas)
                if (!soloProductos || soloProductos->contains(l.producto()))
                    lineas.append(l);
    if (lineas.isEmpty())
        return {};
    const auto asignacion = asignarLotesFefo(lineas, Estricto::No);
    if (!asignacion)
        return Fallo{asignacion.error()};
    return escribirLotes(m_bd, asignacion.valor());
}

Resultado<void> ColaVentas::reasignarVentasRechazadas(const QString &cajaId)
{
    // The box is the core's to choose: the user's own open box of the active business, the one
    // a charge would go to. A page that names another changes nothing.
    const auto propia = m_caja.cajaPropiaAbierta();
    if (!propia)
        return Fallo{propia.error()};
    if (!propia.valor())
        return Fallo{QStringLiteral("No tienes una caja abierta en este equipo: ábrela para pasar las ventas a ella.")};
    if (cajaId != *propia.valor())
        return Fallo{QStringLiteral("Las ventas solo se pasan a tu caja abierta. Vuelve a intentarlo desde la caja "
                                    "abierta de este equipo.")};
    const QString caja = *propia.valor();
    const QJsonValue n = opcionalONulo(m_identidad.leerNegocioActivo());
    const auto r = m_bd.transaccion([&]() -> Resultado<void> {
        const auto filas = m_bd.filas(QStringLiteral("SELECT id, payload FROM ventas_pendientes WHERE subida = 0 AND "
                                                     "lower(error) LIKE '%cerrada%' AND ") + kDelNegocio,
                                      {n, n});
        if (!filas)
            return Fallo{filas.error()};
        for (const QJsonObject &f : filas.valor()) {
            auto venta = VentaEnCola::desdeTexto(f.value("payload").toString());
            if (!venta)
                continue;
            venta->cajaSesionId = caja;
            if (auto w = m_bd.ejecutar(QStringLiteral("UPDATE ventas_pendientes SET payload = ?, error = NULL, "
                                                      "proximo_intento = NULL WHERE id = ?"),
                                       {QString::fromUtf8(venta->aTexto()), f.value("id")});
                !w)
                return w;
        }
        return {};
    });
    if (r)
        lanzarSubidaVentas();
    return r;
}

Resultado<void> ColaVentas::cambiarMetodoVenta(const QString &id, const QString &metodo, const QString &referencia)
{
    const auto fila = m_bd.fila(QStringLiteral("SELECT payload FROM ventas_pendientes WHERE id = ? AND subida = 0"), {id});
    if (!fila)
        return Fallo{fila.error()};
    if (!fila.valor())
        return {};
    auto venta = VentaEnCola::desdeTexto(fila.valor()->value("payload").toString());
    if (!venta)
        return {};
    venta->cambiarMetodo(metodo, referencia);
    return m_bd.ejecutar(QStringLiteral("UPDATE ventas_pendientes SET payload = ? WHERE id = ? AND subida = 0"),
                         {QString::fromUtf8(venta->aTexto()), id});
}

void ColaVentas::lanzarSubidaVentas()
{
    // Inside a caller's transaction the sale may still be rolled back: start after it.
    if (m_bd.enTransaccion()) {
        QTimer::singleShot(0, this, [this] { lanzarSubidaVentas(); });
        return;
    }
    // One queued run covers every save made before it starts.
    if (m_enCola)
        return;
    m_enCola = true;
    (void)subirVentas(); // detached: it frees itself when it ends, and reports through subidaAceptada
}

Tarea<int> ColaVentas::subirVentas()
{
    Cerrojo::Guardia guardia = co_await m_red.tomar();
    m_enCola = false;
    const auto negocio = co_await m_identidad.negocioSesion();
    if (!negocio)
        co_return 0;
    co_return co_await subirVentasSinCerrojo(negocio.valor());
}

Tarea<int> ColaVentas::subirVentasSinCerrojo(QString negocio)
{
    // A cut of the openings holds their sales back: the run has not gone through. The backend
    // did not answer, and the sales that follow would meet the same: none is read.
    m_corte = co_await m_caja.subirAperturas(negocio);
    if (!m_corte.isEmpty())
        co_return 0;
    // A sale of a cash box whose opening is not on the backend yet waits for it: left out of
    // the batches by SQLite, so a pass reads only what it may send.
    QJsonArray cajasSinSubir;
    if (const auto cajas = m_bd.filas(QStringLiteral("SELECT id FROM cajas_locales WHERE COALESCE(apertura_subida, 0) = 0")))
        for (const QJsonObject &c : cajas.valor())
            cajasSinSubir.append(c.value("id"));
    const QString tabla = QStringLiteral("ventas_pendientes");
    LoteCola lote = [this, tabla, alcance = alcancePase(m_bd, tabla, negocio),
                     cajas = QString::fromUtf8(QJsonDocument(cajasSinSubir).toJson(QJsonDocument::Compact))](
                            const std::optional<PosicionCola> &despues, int cuantas) {
        return leerLoteCola(m_bd, tabla, QStringLiteral("q.id, q.payload, q.total, q.intentos"), alcance,
                            despues, cuantas,
                            QStringLiteral("COALESCE(%1, '') NOT IN (SELECT value FROM json_each(?))")
                                    .arg(VentaEnCola::sqlCaja(QStringLiteral("q"))),
                            {cajas});
    };
    bool cajaPreguntada = false;
    std::optional<QString> cajaNube;
    EnvioFila envio = [this, &cajaPreguntada, &cajaNube](const QJsonObject &fila) -> Tarea<ResultadoEnvio> {
        QJsonParseError e;
        const QJsonDocument doc = QJsonDocument::fromJson(fila.value("payload").toString().toUtf8(), &e);
        if (e.error != QJsonParseError::NoError || !doc.isObject())
            co_return ResultadoEnvio::deIlegible(QStringLiteral("La venta guardada no se puede leer"));
        const QJsonObject p = doc.object();
        std::optional<QString> caja = VentaEnCola::desdePayload(p).caja();
        if (caja->isEmpty()) {
            if (!cajaPreguntada) {
                cajaPreguntada = true;
                cajaNube = co_await m_caja.cajaAbiertaNube();
            }
            caja = cajaNube;
        }
        const QJsonObject args = VentaEnCola::argumentosCrearVenta(p, fila.value("id").toString(),
                                                                   fila.value("creada_at").toString(), caja);
        const RespuestaNube r = co_await m_nube.rpc(QStringLiteral("crear_venta"), args);
        co_return ResultadoEnvio::de(r);
    };
    AlRechazar alRechazar = [this, negocio](const QJsonObject &fila, const QString &mensaje) {
        return avisarRechazo(negocio, fila, mensaje);
    };
    const ConteoSubida conteo = co_await subirCola(m_bd, tabla, std::move(lote), envio, {}, alRechazar);
    if (conteo.cortada)
        m_corte = conteo.motivo;
    if (conteo.aceptadas > 0) {
        // The copies of the sales this run sent; older ones without theirs come with the light pass.
        co_await traerVentasSubidas(conteo.idsAceptados);
        emit subidaAceptada(conteo.aceptadas);
    }
    co_return conteo.aceptadas;
}

RechazoDueno ColaVentas::rechazoDe(const QJsonObject &fila, const QString &mensaje)
{
    RechazoDueno r;
    r.tipo = QStringLiteral("venta");
    r.monto = numeroO0(fila.value("total"));
    const QDateTime cuando = QDateTime::fromString(fila.value("creada_at").toString(), Qt::ISODateWithMs).toLocalTime();
    r.que = QStringLiteral("Venta cobrada el ") + cuando.toString(QStringLiteral("dd-MM-yyyy HH:mm"));
    r.equipo = m_avisos.equipo();
    r.mensaje = mensaje;
    r.dinero = DineroRechazado::VentaEnEspera;
    return r;
}

Resultado<void> ColaVentas::avisarRechazo(const QString &negocio, const QJsonObject &fila, const QString &mensaje)
{
    // Met again at each retry a person asks for, told once; the outbox's next run takes it up (a
    // sync pass runs it right after the sales).
    return m_avisos.encolarUnaVez(negocio, QStringLiteral("rechazo:") + fila.value("id").toString(),
                                  avisoRechazo(rechazoDe(fila, mensaje)), QStringLiteral("venta"), QStringLiteral("/ventas"));
}

Tarea<void> ColaVentas::traerVentasSubidas(QStringList deEstas)
{
    // Of the sales named, or of every uploaded sale still without its copy: those this device
    // keeps in mind (read once from the wait's window, by index, then followed as sales go up),
    // each looked up by id, so no pass walks the rows uploaded before.
    if (deEstas.isEmpty() && !m_sinCopia) {
        const auto sinCopia = m_bd.filas(QStringLiteral("SELECT q.id FROM ventas_pendientes q WHERE q.subida = 1 AND "
                                                        "q.creada_at >= ? AND NOT %1")
                                                 .arg(sqlHayCopia(kCopiaVenta)),
                                         {desdeEsperaCopia(m_reloj.ahora())});
        if (!sinCopia)
            co_return;
        m_sinCopia.emplace();
        for (const QJsonObject &f : sinCopia.valor())
            m_sinCopia->insert(f.value("id").toString());
    }
    if (m_sinCopia)
        for (const QString &id : std::as_const(deEstas))
            m_sinCopia->insert(id);
    const QStringList buscadas = deEstas.isEmpty() ? QStringList(m_sinCopia->cbegin(), m_sinCopia->cend()) : deEstas;
    if (buscadas.isEmpty())
        co_return;
    const auto ids = m_bd.filas(QStringLiteral("SELECT q.id FROM json_each(?) j CROSS JOIN ventas_pendientes q ON q.id = "
                                               "j.value WHERE q.subida = 1 AND %1 ORDER BY q.creada_at")
                                        .arg(sqlEnCola(kCopiaVenta)),
                                {QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(buscadas)).toJson(QJsonDocument::Compact)),
                                 desdeEsperaCopia(m_reloj.ahora())});
    // Those whose copy came (by any road) or whose wait is over are forgotten.
    if (ids && deEstas.isEmpty()) {
        m_sinCopia->clear();
        for (const QJsonObject &f : ids.valor())
            m_sinCopia->insert(f.value("id").toString());
    }
    if (!ids || ids.valor().isEmpty())
        co_return;
    QStringList pendientes; // oldest first, at most 200 a time
    for (const QJsonObject &f : ids.valor())
        if (pendientes.size() < 200)
            pendientes << f.value("id").toString();
    Filas ventas;
    for (qsizetype i = 0; i < pendientes.size(); i += kIdsPorPeticion) {
        Consulta c(QStringLiteral("ventas"));
        c.en(QStringLiteral("cliente_venta_id"), pendientes.mid(i, kIdsPorPeticion));
        const RespuestaNube r = co_await m_nube.leer(c);
        if (r.ok())
            for (const QJsonValue &v : r.datos.toArray())
                ventas.append(v.toObject());
    }
    if (ventas.isEmpty())
        co_return;
    QStringList idsVentas;
    for (const QJsonObject &v : ventas)
        idsVentas << v.value("id").toString();
    // A sale whose lines or payments did not all come stays queued here until the next time.
    const DetalleVentas detalle = co_await leerDetalleVentas(m_nube, idsVentas);
    if (!detalle.fallo.isEmpty())
        co_return;
    // Once the sale is stored it hides its queue row, so never without its detail.
    const auto guardado = guardarVentasConDetalle(m_bd, ventas, detalle);
    // A failed write leaves the queue rows showing; the next upload run fetches them again.
    if (!guardado)
        qCWarning(lcColaVentas) << "no se guardaron las ventas subidas:" << guardado.error();
}

void ColaVentas::definirConsultas(ConsultasVivas &c)
{
    c.definir("ventasPendientesConteo",
              delNegocio(m_identidad,
                         QStringLiteral("SELECT count(*) AS n FROM ventas_pendientes WHERE subida = 0 AND "
                                        "COALESCE(error, '') = '' AND ") +
                             kDelNegocio),
              {"negocio-activo"});
    // The sales refused because their cash session was closed (on another device, while they
    // were charged): what "Pasar a la caja actual" moves, counted for the sale screen's warning.
    c.definir("ventasCajaCerrada",
              delNegocio(m_identidad,
                         QStringLiteral("SELECT count(*) AS n, total(CAST(total AS REAL)) AS total FROM ventas_pendientes "
                                        "WHERE subida = 0 AND lower(error) LIKE '%cerrada%' AND ") +
                             kDelNegocio),
              {"negocio-activo"});
}

} // namespace murendal::datos
