// The device cash box: the open session, opening and closing, and their uploads.
#include "caja_local.h"

#include "campos.h"
#include "regla_cola.h"
#include "registros_en_cola.h"
#include "venta_en_cola.h"

#include "rules/lectura_json.h"
#include "rules/numeros.h"
#include "rules/rechazos.h"
#include "rules/tecleado.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace murendal::datos {

// Keeps references to the store, the cloud client, the identity and the clock, which must all
// outlive this object; m_avisos is built from the same store, identity and clock.
CajaLocal::CajaLocal(BdLocal &bd, ClienteNube &nube, Identidad &identidad, const Reloj &reloj, QObject *parent)
    : QObject(parent), m_bd(bd), m_nube(nube), m_identidad(identidad), m_reloj(reloj), m_avisos(bd, identidad, reloj)
{
}

// Builds a candidate from a row of either table. A null or absent value becomes an empty optional,
// while any other value goes through toString, which gives an empty string for non-text. The
// amount goes through numeroO0 and the upload flag through bandera.
CajaLocal::CandidataCaja CajaLocal::CandidataCaja::deFila(const QJsonObject &fila)
{
    const auto opcional = [](const QJsonValue &v) {
        return v.isNull() || v.isUndefined() ? std::nullopt : std::optional<QString>(v.toString());
    };
    return {fila.value("id").toString(),
            opcional(fila.value("cajero_id")),
            opcional(fila.value("apertura_at")),
            numeroO0(fila.value("apertura_monto")),
            fila.value("estado").toString(),
            bandera(fila.value("apertura_subida"))};
}

// Picks the open box in two passes. First it looks at this device's boxes: an open one counts
// unless its opening was uploaded and the synced session says it is no longer open. Only if none
// counts does it take an open synced session, skipping any this device already closed. Within a
// pass the latest apertura_at wins, compared as text. The result points into the lists given, so
// they must outlive it.
std::optional<CajaLocal::CajaElegida> CajaLocal::elegirCajaAbierta(const QList<CandidataCaja> &sesiones,
                                                                   const QList<CandidataCaja> &cajas)
{
    const auto abierta = [](const CandidataCaja &c) { return c.estado == QLatin1String("abierta"); };
    const auto masNueva = [](const CandidataCaja &c, const CandidataCaja *mejor) {
        // An absent opening compares as an empty string and loses to any dated one; on equal times
        // the strict comparison keeps the first seen.
        return !mejor || c.aperturaAt.value_or(QString()) > mejor->aperturaAt.value_or(QString());
    };
    const auto hay = [](const QList<CandidataCaja> &filas, const QString &id, auto condicion) {
        return std::any_of(filas.begin(), filas.end(), [&](const CandidataCaja &f) { return f.id == id && condicion(f); });
    };
    const CandidataCaja *mejor = nullptr;
    for (const CandidataCaja &c : cajas) {
        if (!abierta(c))
            continue;
        // Example: local box A is open with apertura_subida set, and session A reads cerrada, so A
        // was closed on another device and is skipped. A box whose opening never went up is kept
        // whatever the sessions say.
        if (c.aperturaSubida && hay(sesiones, c.id, [&](const CandidataCaja &s) { return !abierta(s); }))
            continue;
        if (masNueva(c, mejor))
            mejor = &c;
    }
    // Taken before the second pass reuses mejor, so it records whether the winner came from this
    // device's boxes.
    const bool local = mejor;
    if (!mejor) {
        for (const CandidataCaja &s : sesiones) {
            // A session whose local box is already cerrada was closed here before the close
            // reached the backend, so it no longer counts as open.
            if (!abierta(s) || hay(cajas, s.id, [](const CandidataCaja &c) { return c.estado == QLatin1String("cerrada"); }))
                continue;
            if (masNueva(s, mejor))
                mejor = &s;
        }
    }
    if (!mejor)
        return std::nullopt;
    return CajaElegida{mejor, local};
}

// Optional fields become JSON null when empty, and origen tells the page whether the box came from
// this device or from the cloud copy.
QJsonObject CajaLocal::CajaElegida::json() const
{
    const auto nulo = [](const std::optional<QString> &t) { return t ? QJsonValue(*t) : QJsonValue(QJsonValue::Null); };
    return QJsonObject{{"id", caja->id},
                       {"cajero_id", nulo(caja->cajeroId)},
                       {"apertura_monto", caja->aperturaMonto},
                       {"apertura_at", nulo(caja->aperturaAt)},
                       {"origen", local ? QStringLiteral("local") : QStringLiteral("nube")}};
}

// The candidate lists live only in this function, so json() is called here while the pointer in
// elegida still refers to them.
std::optional<QJsonObject> CajaLocal::resolverCajaAbierta(const Filas &sesiones, const Filas &cajas)
{
    QList<CandidataCaja> s, c;
    s.reserve(sesiones.size());
    c.reserve(cajas.size());
    for (const QJsonObject &f : sesiones)
        s.append(CandidataCaja::deFila(f));
    for (const QJsonObject &f : cajas)
        c.append(CandidataCaja::deFila(f));
    const auto elegida = elegirCajaAbierta(s, c);
    return elegida ? std::optional<QJsonObject>(elegida->json()) : std::nullopt;
}

// Returns the id of the open box this device's user may work in, an empty optional when there is
// none, and a failure only when a read fails.
Resultado<std::optional<QString>> CajaLocal::cajaPropiaAbierta()
{
    const std::optional<QString> negocio = m_identidad.leerNegocioActivo();
    // With no active business an undefined value is bound, and it reaches SQLite as NULL.
    const QJsonValue n = negocio ? QJsonValue(*negocio) : QJsonValue();
    const auto sesiones = m_bd.filas(QStringLiteral("SELECT id, cajero_id, apertura_monto, apertura_at, estado FROM "
                                                    "caja_sesiones WHERE ") + kDelNegocio,
                                     {n, n});
    if (!sesiones)
        return Fallo{sesiones.error()};
    const auto cajas = m_bd.filas(QStringLiteral("SELECT id, cajero_id, apertura_monto, apertura_at, estado, apertura_subida "
                                                 "FROM cajas_locales WHERE ") + kDelNegocio,
                                  {n, n});
    if (!cajas)
        return Fallo{cajas.error()};
    const auto elegida = resolverCajaAbierta(sesiones.valor(), cajas.valor());
    if (!elegida)
        return std::optional<QString>();
    const QString cajero = elegida->value("cajero_id").toString();
    const QString usuario = m_nube.usuarioDelEquipo();
    // A box with no cashier belongs to anyone; one with a cashier belongs only to the device user,
    // so an unknown device user gets no box.
    if (!cajero.isEmpty() && (usuario.isEmpty() || cajero != usuario))
        return std::optional<QString>();
    return std::optional<QString>(elegida->value("id").toString());
}

// Opens a new box on this device after checking the cashier and the fund. Inside one transaction
// it refuses when a box already counts as open, and otherwise inserts the new row. The row carries
// the rounded fund and both upload flags at 0. aperturaPorSubir is emitted only after the commit.
Resultado<QString> CajaLocal::abrirCajaLocal(double fondo, const QString &cajeroId)
{
    const auto negocio = m_identidad.negocioLocal();
    if (!negocio)
        return Fallo{negocio.error()};
    // An explicit cashier wins; otherwise the current user is used, and an empty result refuses
    // the opening.
    const QString cajero = cajeroId.isEmpty() ? m_identidad.usuarioActual().value_or(QString()) : cajeroId;
    if (cajero.isEmpty())
        return Fallo{QStringLiteral("No se pudo identificar al usuario. Cierra sesión y vuelve a entrar con internet.")};
    // A negative fund opens at 0; one beyond any drawer is refused.
    if (!enLimites(fondo, Piso::Libre, kMaxMonto))
        return Fallo{QStringLiteral("Monto demasiado grande.")};
    const QString id = nuevoUuid();
    const auto r = m_bd.transaccion([&]() -> Resultado<void> {
        // Uses the same rule as the first pass of elegirCajaAbierta: an open box whose opening is
        // not uploaded, or whose session is not reported as other than open.
        const auto abierta = m_bd.fila(QStringLiteral(
            "SELECT c.id FROM cajas_locales c WHERE c.negocio_id = ? AND c.estado = 'abierta' AND "
            "(COALESCE(c.apertura_subida, 0) = 0 OR NOT EXISTS (SELECT 1 FROM caja_sesiones s WHERE s.id = c.id "
            "AND COALESCE(s.estado, '') <> 'abierta')) LIMIT 1"), {negocio.valor()});
        if (!abierta)
            return Fallo{abierta.error()};
        if (abierta.valor())
            return Fallo{QStringLiteral("Ya hay una caja abierta en este equipo.")};
        // Example: a fund of 1500.6 opens at 1501 and one of -20 at 0; std::round takes 2.5 to 3.
        const double monto = std::max(0.0, std::round(fondo));
        return m_bd.ejecutar(QStringLiteral("INSERT INTO cajas_locales (id, cajero_id, apertura_monto, apertura_at, estado, "
                                            "apertura_subida, cierre_subido, negocio_id) VALUES (?, ?, ?, ?, 'abierta', 0, "
                                            "0, ?)"),
                             {id, cajero, numeroATexto(monto), ahoraIso(), negocio.valor()});
    });
    if (!r)
        return Fallo{r.error()};
    emit aperturaPorSubir();
    return id;
}

// Every amount of a close's per-currency record (counts, expected amounts, differences).
static bool numerosEnLimites(const QJsonValue &v)
{
    // Walks objects and arrays to any depth; strings, booleans and null pass, and every number
    // must lie between Piso::Libre and kMaxMonto.
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        return std::all_of(o.begin(), o.end(), [](const QJsonValue &x) { return numerosEnLimites(x); });
    }
    if (v.isArray()) {
        const QJsonArray a = v.toArray();
        return std::all_of(a.begin(), a.end(), [](const QJsonValue &x) { return numerosEnLimites(x); });
    }
    return !v.isDouble() || enLimites(v, Piso::Libre, kMaxMonto);
}

// Closes a box on this device and queues the close for upload. The counted amount may not be
// negative, the expected one may be, and any per-currency numbers must be in range. cierrePorSubir
// is emitted after the commit.
Resultado<void> CajaLocal::cerrarCajaLocal(const QJsonObject &caja, double contado, double esperado,
                                       const QJsonValue &cierreMonedas, const QString &motivo)
{
    const auto negocio = m_identidad.negocioLocal();
    if (!negocio)
        return Fallo{negocio.error()};
    const QString id = caja.value("id").toString();
    const QString ahora = ahoraIso();
    // Only an object is kept as the per-currency record; any other value is stored as null.
    const QJsonValue monedas = cierreMonedas.isObject() ? cierreMonedas : QJsonValue(QJsonValue::Null);
    if (!enLimites(contado, Piso::Cero, kMaxMonto) || !enLimites(esperado, Piso::Libre, kMaxMonto)
        || !numerosEnLimites(monedas))
        return Fallo{QStringLiteral("El conteo está fuera de rango.")};
    const auto r = m_bd.transaccion([&]() -> Resultado<void> {
        const auto existe = m_bd.fila(QStringLiteral("SELECT id FROM cajas_locales WHERE id = ?"), {id});
        if (!existe)
            return Fallo{existe.error()};
        // A box this device opened is updated in place. Its upload flag and old error are reset so
        // the close goes up again.
        if (existe.valor())
            return m_bd.ejecutar(QStringLiteral("UPDATE cajas_locales SET estado = 'cerrada', cierre_at = ?, "
                                                "monto_contado = ?, monto_esperado = ?, cierre_monedas = ?, motivo = ?, "
                                                "cierre_subido = 0, error = NULL WHERE id = ?"),
                                 {ahora, numeroATexto(contado), numeroATexto(esperado), monedas, motivo, id});
        // A box known only from the cloud copy gets a new local row that is already closed. It has
        // apertura_subida = 1, since its opening already exists on the backend, and takes its
        // opening data from the caja object passed in.
        const double apertura = numeroO0(caja.value("apertura_monto"));
        return m_bd.ejecutar(QStringLiteral("INSERT INTO cajas_locales (id, cajero_id, apertura_monto, apertura_at, estado, "
                                            "cierre_at, monto_contado, monto_esperado, cierre_monedas, motivo, "
                                            "apertura_subida, cierre_subido, negocio_id) VALUES (?, ?, ?, ?, 'cerrada', ?, "
                                            "?, ?, ?, ?, 1, 0, ?)"),
                             {id, caja.value("cajero_id"), numeroATexto(apertura), caja.value("apertura_at"),
                              ahora, numeroATexto(contado), numeroATexto(esperado), monedas, motivo, negocio.valor()});
    });
    if (!r)
        return r;
    emit cierrePorSubir();
    return {};
}

Resultado<void> CajaLocal::forzarCierre(const QString &cajaId)
{
    // Only what the status box offers it for: a close of this business's, on this device, held
    // back with an error and not yet sent up past what waits. An open box, another business's,
    // or one the page made up changes nothing.
    const auto r = m_bd.ejecutar(QStringLiteral("UPDATE cajas_locales SET cierre_forzado = 1 WHERE id = ? AND "
                                                "estado = 'cerrada' AND COALESCE(error, '') <> '' AND "
                                                "COALESCE(cierre_forzado, 0) <> 1 AND ") +
                                     kDelNegocio,
                                 conNegocio({cajaId}, m_identidad.leerNegocioActivo()));
    if (!r)
        return r;
    // cambios() reports the rows the last statement changed, so zero means no box met the
    // conditions and the request is refused.
    if (m_bd.cambios() == 0)
        return Fallo{QStringLiteral("Esa caja no tiene un cierre detenido para subir.")};
    emit cierrePorSubir();
    return {};
}

// Lists every queued, not yet uploaded item of this business with the box it belongs to, its error
// and its creation time, for estadoCierre to weigh against each close. Rows with no business are
// counted too. A failed read or a payload that does not parse contributes no item.
QList<ItemTurno> CajaLocal::pendientesDeCaja(const QString &negocio)
{
    // Only the rows of this business: a former business's rows are never uploaded here
    // and must not hold a close back.
    QList<ItemTurno> items;
    const auto ventas = m_bd.filas(QStringLiteral("SELECT payload, error, creada_at FROM ventas_pendientes WHERE "
                                                  "subida = 0 AND (negocio_id = ? OR negocio_id IS NULL OR negocio_id = '')"),
                                   {negocio});
    for (const QJsonObject &f : ventas ? ventas.valor() : Filas()) {
        const auto venta = VentaEnCola::desdeTexto(f.value("payload").toString());
        if (!venta)
            continue;
        items.append({venta->caja(), f.value("error").toString(), f.value("creada_at").toString()});
    }
    const auto registros = m_bd.filas(QStringLiteral("SELECT tipo, payload, error, creada_at FROM pendientes WHERE "
                                                     "subida = 0 AND tipo IN ('movimiento', 'devolucion', 'cambio_metodo') AND "
                                                     "(negocio_id = ? OR negocio_id IS NULL OR negocio_id = '')"),
                                      {negocio});
    // A method change belongs to the shift of its sale, which is still on this device's queue.
    QHash<QString, QString> cajaDeVenta;
    // sqlVentasConCambioPorSubir selects the queued sales that have a method change waiting, so
    // each change can be matched to its sale's box.
    if (const auto cola = m_bd.filas(QStringLiteral("SELECT id, payload FROM ventas_pendientes WHERE id IN (") +
                                     CambioMetodoEnCola::sqlVentasConCambioPorSubir() + u')'))
        for (const QJsonObject &v : cola.valor())
            cajaDeVenta.insert(v.value("id").toString(),
                               VentaEnCola::desdeTexto(v.value("payload").toString()).value_or(VentaEnCola()).caja());
    for (const QJsonObject &f : registros ? registros.valor() : Filas()) {
        const QJsonDocument doc = QJsonDocument::fromJson(f.value("payload").toString().toUtf8());
        if (!doc.isObject())
            continue;
        const QJsonObject p = doc.object();
        QString caja;
        if (f.value("tipo").toString() == QLatin1String("movimiento")) {
            caja = MovimientoEnCola::desdePayload(p).cajaSesionId;
        } else if (f.value("tipo").toString() == QLatin1String("cambio_metodo")) {
            caja = cajaDeVenta.value(CambioMetodoEnCola::desdePayload(p).clienteVentaId.value_or(QString()));
            // A method change whose sale is not on this device's queue belongs to no shift here
            // and is left out.
            if (caja.isEmpty())
                continue;
        } else {
            const DevolucionEnCola devolucion = DevolucionEnCola::desdePayload(p);
            // Only cash refunds affect the drawer; other refunds are left out.
            if (!devolucion.enEfectivo())
                continue;
            // A refused cash refund whose cash-out this device booked is settled in cash: that
            // cash-out (an item of its shift while it waits) speaks for the drawer.
            if (!f.value("error").toString().isEmpty()) {
                // Looks for the cash-out movement this device booked for the refused refund, by
                // the id idSalidaDevolucionRechazada derives.
                const auto salida = m_bd.fila(QStringLiteral("SELECT 1 AS si FROM pendientes WHERE tipo = 'movimiento' AND "
                                                             "json_valid(payload) AND json_extract(payload, '$.id') = ? "
                                                             "LIMIT 1"),
                                              {idSalidaDevolucionRechazada(devolucion.id)});
                if (salida && salida.valor())
                    continue;
            }
            caja = devolucion.caja();
        }
        items.append({caja, f.value("error").toString(), f.value("creada_at").toString()});
    }
    return items;
}

// Asks the backend for the most recently opened session that is still open. A failed request, a
// missing row or an empty id all give an empty optional.
Tarea<std::optional<QString>> CajaLocal::cajaAbiertaNube()
{
    Consulta c(QStringLiteral("caja_sesiones"), QStringLiteral("id"));
    c.eq(QStringLiteral("estado"), QStringLiteral("abierta"));
    c.orden = QStringLiteral("apertura_at.desc");
    c.limite = 1;
    c.filas = Filas1::Opcional;
    const RespuestaNube r = co_await m_nube.leer(c);
    if (!r.ok() || !r.datos.isObject())
        co_return std::nullopt;
    const QString id = r.datos.toObject().value("id").toString();
    co_return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}


// True when an error exists and its message or details contain the text, ignoring case.
static bool contiene(const std::optional<ErrorNube> &e, const QString &texto)
{
    return e && (e->message.contains(texto, Qt::CaseInsensitive) || e->details.contains(texto, Qt::CaseInsensitive));
}

// Uploads this business's pending openings in order of opening. It first closes boxes here whose
// session was already closed elsewhere. It returns the transient reason when the cloud cannot be
// reached, which leaves the rest for the next run, and an empty string otherwise. A read failure
// also returns an empty string.
Tarea<QString> CajaLocal::subirAperturas(QString negocio)
{
    const QString ahora = ahoraIso();
    // Boxes whose session was closed on another device close here too, without an upload.
    // If this write fails they stay open here until the next run repeats it.
    (void)m_bd.ejecutar(QStringLiteral("UPDATE cajas_locales SET estado = 'cerrada', cierre_subido = 1, cierre_at = "
                                       "COALESCE(NULLIF(cierre_at, ''), ?) WHERE apertura_subida = 1 AND estado = "
                                       "'abierta' AND id IN (SELECT id FROM caja_sesiones WHERE COALESCE(estado, '') <> "
                                       "'abierta')"),
                        {ahora});
    const auto cajas = m_bd.filas(QStringLiteral("SELECT id, cajero_id, apertura_monto, apertura_at FROM cajas_locales "
                                                 "WHERE negocio_id = ? AND COALESCE(apertura_subida, 0) = 0 ORDER BY "
                                                 "apertura_at"),
                                  {negocio});
    if (!cajas)
        co_return QString();
    for (const QJsonObject &c : cajas.valor()) {
        QJsonObject fila;
        fila.insert("id", c.value("id"));
        fila.insert("cajero_id", c.value("cajero_id"));
        // The backend receives the amount as a number, read from the text kept locally.
        fila.insert("apertura_monto", numeroO0(c.value("apertura_monto")));
        fila.insert("apertura_at", c.value("apertura_at"));
        const QString tabla = QStringLiteral("caja_sesiones");
        const RespuestaNube r = co_await m_nube.insertar(tabla, fila);
        const ResultadoEnvio envio = ResultadoEnvio::de(r);
        // A primary key conflict on the session means this opening is already on the backend, so
        // it is marked uploaded like a success.
        if (r.ok() || contiene(r.error, QStringLiteral("caja_sesiones_pkey"))) {
            // Unmarked, the opening goes up again and the backend's key answers it as done (above).
            (void)m_bd.ejecutar(QStringLiteral("UPDATE cajas_locales SET apertura_subida = 1, error = NULL WHERE id = ?"),
                                {c.value("id")});
            continue;
        }
        // A transient failure stops the loop; a refusal is noted on its box and the loop goes on
        // with the next one.
        if (clasificarError(envio) == ClaseFallo::Transitorio)
            co_return motivoTransitorio(envio);
        QString texto;
        // A refusal that mentions abierta, or whose code contains 23505, gets the message about
        // another box open in the system.
        if (contiene(r.error, QStringLiteral("abierta")) || r.error->code.contains(QStringLiteral("23505")))
            texto = QStringLiteral("Hay otra caja abierta en el sistema. Ciérrala allá para que suba esta y sus ventas.");
        else
            texto = r.error->message.isEmpty() ? QStringLiteral("La nube rechazó la apertura de caja") : r.error->message;
        // A failed note only leaves the box without its reason until the next run writes it.
        (void)m_bd.ejecutar(QStringLiteral("UPDATE cajas_locales SET error = ? WHERE id = ?"), {texto, c.value("id")});
    }
    co_return QString();
}

// Uploads this business's closes in order of closing, but only for boxes whose opening is already
// uploaded. A close waits while its shift still has queued items, unless it was forced. Boxes the
// backend says someone else closed are collected in cerradasAntes and left unmarked; a transient
// failure stops the run with its reason.
Tarea<CajaLocal::SubidaCierres> CajaLocal::subirCierres(QString negocio)
{
    QHash<QString, QJsonObject> cerradasAntes;
    const auto cajas = m_bd.filas(QStringLiteral("SELECT id, apertura_at, cierre_at, monto_contado, cierre_monedas, "
                                                 "motivo, cierre_forzado FROM cajas_locales WHERE negocio_id = ? AND "
                                                 "estado = 'cerrada' AND COALESCE(cierre_subido, 0) = 0 AND "
                                                 "apertura_subida = 1 ORDER BY cierre_at"),
                                  {negocio});
    if (!cajas || cajas.valor().isEmpty())
        co_return SubidaCierres{};
    // Read once for all boxes, so every close is weighed against the same queue.
    const QList<ItemTurno> items = pendientesDeCaja(negocio);
    for (const QJsonObject &c : cajas.valor()) {
        const QString id = c.value("id").toString();
        const EstadoCierre e = estadoCierre({id, c.value("apertura_at").toString(), c.value("cierre_at").toString(),
                                             bandera(c.value("cierre_forzado"))},
                                            items);
        // A close not ready stores a note only when items were refused; otherwise its error is
        // cleared, since it merely waits.
        if (!e.listo) {
            const QJsonValue texto =
                e.rechazadas > 0
                    ? QJsonValue(QStringLiteral("El cierre espera: %1 venta(s) o movimiento(s) de este turno fueron "
                                                "rechazados. Corrígelos o usa «Subir cierre igual».")
                                     .arg(e.rechazadas))
                    : QJsonValue(QJsonValue::Null);
            // A failed note only leaves the box without its reason until the next run writes it.
            (void)m_bd.ejecutar(QStringLiteral("UPDATE cajas_locales SET error = ? WHERE id = ?"), {texto, id});
            continue;
        }
        const QJsonDocument monedas = QJsonDocument::fromJson(c.value("cierre_monedas").toString().toUtf8());
        QJsonObject args;
        args.insert("p_sesion_id", id);
        args.insert("p_monto_contado", numeroO0(c.value("monto_contado")));
        // The per-currency record goes up as an object or null, and an empty motivo as null.
        args.insert("p_cierre_monedas", monedas.isObject() ? QJsonValue(monedas.object()) : QJsonValue(QJsonValue::Null));
        args.insert("p_motivo", c.value("motivo").toString().isEmpty() ? QJsonValue(QJsonValue::Null) : c.value("motivo"));
        const QString funcion = QStringLiteral("cerrar_caja");
        const RespuestaNube r = co_await m_nube.rpc(funcion, args);
        const bool yaCerrada =
            r.error && r.error->message.contains(QStringLiteral("ya está cerrada"), Qt::CaseInsensitive);
        if (yaCerrada) {
            // This device's own close whose answer was lost, or another close of the session
            // that got there first: the backend's row tells which (this user, this count).
            const std::optional<QJsonObject> guardado = co_await cierreGuardado(id);
            // When the backend row cannot be read, the run stops with nothing marked and the box
            // is asked about again later.
            if (!guardado)
                co_return SubidaCierres{QString(), cerradasAntes}; // asked again at the next run
            // The close counts as this device's own when the backend's closer is this user and the
            // counts differ by less than half a cent. Example: 120 counted here against 120.004
            // stored is own.
            const bool propio = guardado->value("cerrada_por").toString() == m_nube.usuarioId() &&
                                std::abs(numeroO0(guardado->value("monto_contado")) - numeroO0(c.value("monto_contado"))) < 0.005;
            if (!propio) {
                // Another close got there first: it is handed to the caller and not marked
                // uploaded here.
                cerradasAntes.insert(id, *guardado);
                continue;
            }
        }
        if (r.ok() || yaCerrada) {
            // Unmarked, the close goes up again and "ya está cerrada" counts as done (above).
            (void)m_bd.ejecutar(QStringLiteral("UPDATE cajas_locales SET cierre_subido = 1, error = NULL WHERE id = ?"), {id});
            continue;
        }
        if (clasificarError(ResultadoEnvio::de(r)) == ClaseFallo::Transitorio)
            co_return SubidaCierres{motivoTransitorio(ResultadoEnvio::de(r)), cerradasAntes};
        const QString texto = r.error->message.isEmpty() ? QStringLiteral("La nube rechazó el cierre") : r.error->message;
        // A failed note only leaves the box without its reason until the next run writes it.
        (void)m_bd.ejecutar(QStringLiteral("UPDATE cajas_locales SET error = ? WHERE id = ?"), {texto, id});
        // Each refusal also warns the owner once per box.
        avisarCierreRechazado(negocio, c, texto);
    }
    co_return SubidaCierres{QString(), cerradasAntes};
}

// Queues a warning to the owner about a refused close, with the counted amount, this device and
// the backend's message. The key includes the box id, so repeated refusals of the same close queue
// it once. A failure to queue is only logged.
void CajaLocal::avisarCierreRechazado(const QString &negocio, const QJsonObject &caja, const QString &mensaje)
{
    RechazoDueno r;
    r.tipo = QStringLiteral("cierre");
    r.monto = numeroO0(caja.value("monto_contado"));
    r.equipo = m_avisos.equipo();
    r.mensaje = mensaje;
    // Refused at every run, told once.
    const auto hecho = m_avisos.encolarUnaVez(negocio, QStringLiteral("rechazo-cierre:") + caja.value("id").toString(),
                                              avisoRechazo(r), QStringLiteral("caja"), QStringLiteral("/auditoria"));
    if (!hecho)
        qWarning("caja: el aviso del cierre rechazado no se pudo guardar: %s", qPrintable(hecho.error()));
}

// Reads who closed the session and with what count. A failed read gives an empty optional; a
// successful one gives the answer as an object, which is empty when the answer is not an object.
Tarea<std::optional<QJsonObject>> CajaLocal::cierreGuardado(QString cajaId)
{
    Consulta c(QStringLiteral("caja_sesiones"), QStringLiteral("cerrada_por,monto_contado"));
    c.eq(QStringLiteral("id"), cajaId);
    c.limite = 1;
    c.filas = Filas1::Opcional;
    const RespuestaNube r = co_await m_nube.leer(c);
    if (!r.ok())
        co_return std::nullopt;
    co_return r.datos.toObject();
}

// Registers two live queries over this business's boxes. cajasLocales lists every box by opening
// time. cajasPorSubir lists a box with an error, or a closed box whose close or opening is not yet
// uploaded, newest first. An open box whose opening is pending and has no error is not listed.
// puede_forzar repeats the conditions forzarCierre checks, so it is true exactly for the boxes
// that call would change.
void CajaLocal::definirConsultas(ConsultasVivas &c)
{
    // The device's boxes as the shell follows them: no close's expected cash nor its count per
    // currency, which a blind count keeps from the cashier and no screen shows from here.
    c.definir("cajasLocales",
              delNegocio(m_identidad, QStringLiteral("SELECT id, cajero_id, apertura_monto, apertura_at, estado, "
                                                     "cierre_at, monto_contado, motivo, apertura_subida, cierre_subido, "
                                                     "cierre_forzado, error FROM cajas_locales WHERE ") +
                                          kDelNegocio + " ORDER BY apertura_at"),
              {"negocio-activo"});
    // The device's boxes the status box lists: still to upload (opening or close) and either
    // closed or carrying an error, newest opening first; puede_forzar when "Subir cierre
    // igual" applies.
    c.definir("cajasPorSubir",
              delNegocio(m_identidad,
                         QStringLiteral("SELECT id, estado, error, cierre_forzado, (estado = 'cerrada' AND "
                                        "COALESCE(error, '') <> '' AND COALESCE(cierre_forzado, 0) <> 1) AS "
                                        "puede_forzar FROM cajas_locales WHERE ((estado = 'cerrada' AND "
                                        "COALESCE(cierre_subido, 0) <> 1) OR COALESCE(apertura_subida, 0) <> 1 OR "
                                        "COALESCE(error, '') <> '') AND (COALESCE(error, '') <> '' OR estado = "
                                        "'cerrada') AND ") +
                             kDelNegocio + " ORDER BY apertura_at DESC"),
              {"negocio-activo"});
}

} // namespace murendal::datos
