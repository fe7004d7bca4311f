/*
 * Builds the cash-box summary for the open session from the local SQLite store, and the lighter
 * reads that sit around it. leerSesionActual and leerPuertaCaja pick the open box from session
 * rows and this device's box rows, then fill in its owner and the user's role. leerEntradaResumen
 * loads the session's sales, payments, queued sales, movements, queued records and refunds through
 * the poner* methods with counting switched off, and then calls contarTodas once. The poner*
 * methods keep three indexes in step (ventaDePago, registroDeCopia, enEspera), so a single changed
 * row can also be applied after counting is on. calcularResumen applies the clock-dependent queue
 * rules and builds a ResumenCaja, which resumenAJson turns into JSON and which hides the money
 * figures in blind mode.
 */
#include "resumen_caja.h"

#include "data/bd_local.h"
#include "data/caja_local.h"
#include "data/celdas.h"
#include "data/regla_cola.h"
#include "data/tiempo.h"
#include "rules/lectura_json.h"
#include "rules/negocio.h"
#include "rules/numeros.h"
#include "rules/rules_json.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

namespace murendal::caja {

using datos::Filas;

// A JSON value stored as text in a column, or already a record inside a payload.
static QJsonValue jsonDe(const QJsonValue &v)
{
    // A value that is not a string is returned as it is, because a queued payload already holds
    // records rather than text.
    if (!v.isString())
        return v;
    const QByteArray texto = v.toString().toUtf8();
    // Blank text becomes Null, while text that does not parse becomes Undefined. Callers that test
    // isObject treat both as absent.
    if (texto.trimmed().isEmpty())
        return QJsonValue(QJsonValue::Null);
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(texto, &e);
    if (e.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    // A document that is neither an object nor an array also reads as Undefined.
    return QJsonValue(QJsonValue::Undefined);
}

// Gives nullopt unless the value is an object, or is text holding one. For example, the text "[1]"
// or "" gives nullopt.
static std::optional<QJsonObject> objetoDe(const QJsonValue &v)
{
    const QJsonValue j = jsonDe(v);
    if (!j.isObject())
        return std::nullopt;
    return j.toObject();
}

namespace {

// The reads of the open session. Rows of a business this device served before stay until the
// next download replaces them; they never make a session or a figure here.
const QString kSesiones = QStringLiteral("SELECT id, cajero_id, apertura_monto, apertura_at, estado FROM caja_sesiones "
                                         "WHERE ") + datos::kDelNegocio;
// Profiles are read with no business filter; only id, name and role are used.
const QString kPerfiles = QStringLiteral("SELECT id, nombre, rol FROM perfiles");

// One profile row, used to match the current user to a role and the box's cashier to a name.
struct Perfil {
    QString id, nombre, rol;
};

// A box counts when the context has no business, when the row has none, or when the two are equal.
// With no business in the context, every box counts.
bool delNegocio(const ContextoResumen &c, const QString &negocioCaja)
{
    return !c.negocio || negocioCaja.isEmpty() || negocioCaja == *c.negocio;
}

// The open box, whose it is, and the user's role.
void completarSesion(SesionActual &a, const ContextoResumen &c,
                     const std::optional<datos::CajaLocal::CajaElegida> &elegida, const QList<Perfil> &perfiles)
{
    // cajaId is set only when a box was chosen; otherwise it keeps its default.
    if (elegida)
        a.cajaId = elegida->caja->id;
    // Empty when no box was chosen, or when the chosen box has no cashier.
    const QString cajero = elegida ? elegida->caja->cajeroId.value_or(QString()) : QString();
    for (const Perfil &p : perfiles) {
        // If several profiles share the user's id, the last one read sets the role.
        if (c.uid && p.id == *c.uid)
            a.rol = p.rol;
        // The owner name is taken only from a profile with a non-empty name, so a blank name never
        // replaces an earlier one.
        if (elegida && !cajero.isEmpty() && p.id == cajero && !p.nombre.isEmpty())
            a.duenoNombre = p.nombre;
    }
    // esMia is true with no box, with a box that has no cashier, or when the cashier is the user.
    // A box with a cashier and no uid in the context is not the user's.
    a.esMia = !elegida || cajero.isEmpty() || (c.uid && cajero == *c.uid);
}

} // namespace

// Wraps the stored row and its local flag in a CajaElegida view that points at this object's own
// fila, so the view lives only for this call.
QJsonObject CajaAbierta::json() const
{
    return datos::CajaLocal::CajaElegida{&fila, local}.json();
}

// Three reads run in turn, and the first failure is returned before anything is built. All
// cajas_locales rows of the business are kept in a.cajas, because calcularResumen lists the ones
// still owed to the backend.
Resultado<SesionActual> leerSesionActual(const datos::LectorVivo &leer, const ContextoResumen &c)
{
    const QJsonValue negocio = c.negocio ? QJsonValue(*c.negocio) : QJsonValue();
    // kDelNegocio takes the business value twice, so it is bound twice; with no business it is
    // bound as an empty JSON value.
    const auto sesiones = leer(kSesiones, {negocio, negocio});
    if (!sesiones)
        return Fallo{sesiones.error()};
    // Newest opening first; this order is what elegirCajaAbierta receives for the box candidates.
    const auto cajas = leer(QStringLiteral("SELECT * FROM cajas_locales ORDER BY apertura_at DESC"), {});
    if (!cajas)
        return Fallo{cajas.error()};
    const auto perfiles = leer(kPerfiles, {});
    if (!perfiles)
        return Fallo{perfiles.error()};

    using datos::CajaLocal;
    SesionActual a;
    QList<CajaLocal::CandidataCaja> candidatasSesion, candidatasCaja;
    for (const QJsonObject &s : sesiones.valor())
        candidatasSesion.append(CajaLocal::CandidataCaja::deFila(s));
    // Sessions are filtered by business in SQL, but boxes are filtered here. A box of another
    // business is left out of both a.cajas and the candidates.
    for (const QJsonObject &b : cajas.valor())
        if (delNegocio(c, b.value("negocio_id").toString())) {
            a.cajas.append(b);
            candidatasCaja.append(CajaLocal::CandidataCaja::deFila(b));
        }
    const auto elegida = CajaLocal::elegirCajaAbierta(candidatasSesion, candidatasCaja);
    // The chosen row is copied, together with the flag telling whether it came from the local
    // table.
    if (elegida)
        a.caja = CajaAbierta{*elegida->caja, elegida->local};
    QList<Perfil> p;
    for (const QJsonObject &f : perfiles.valor())
        p.append({f.value("id").toString(), f.value("nombre").toString(), f.value("rol").toString()});
    completarSesion(a, c, elegida, p);
    return a;
}

Resultado<SesionActual> leerPuertaCaja(datos::BdLocal &bd, const ContextoResumen &c)
{
    using Candidata = datos::CajaLocal::CandidataCaja;
    using datos::textoCelda;
    // A NULL column gives nullopt, so a missing cashier or opening time is kept apart from empty
    // text.
    const auto opcional = [](sqlite3_stmt *s, int i) {
        return sqlite3_column_type(s, i) == SQLITE_NULL ? std::nullopt : std::optional<QString>(textoCelda(s, i));
    };
    // id, cajero_id, apertura_monto, apertura_at, estado: the first columns of both reads.
    const auto candidata = [&](sqlite3_stmt *s) {
        // The fields take column 3 (apertura_at) before column 2 (apertura_monto), so the indexes
        // are not in column order.
        return Candidata{textoCelda(s, 0), opcional(s, 1), opcional(s, 3), datos::numeroCelda(s, 2), textoCelda(s, 4)};
    };
    // Only open rows are candidates; a row that is not open matters only when the other table
    // has an open row of the same id (it hides it).
    static const QString sesionesVigentes = kSesiones
            + QStringLiteral(" AND (estado = 'abierta' OR id IN (SELECT id FROM cajas_locales WHERE estado = 'abierta'))");
    static const QString cajasVigentes = QStringLiteral(
            "SELECT id, cajero_id, apertura_monto, apertura_at, estado, apertura_subida, negocio_id FROM cajas_locales "
            "WHERE estado = 'abierta' OR id IN (SELECT id FROM caja_sesiones WHERE estado = 'abierta') "
            "ORDER BY apertura_at DESC");
    QList<Candidata> sesiones, cajas;
    QList<Perfil> perfiles;
    if (auto r = bd.recorrerSoloLectura(sesionesVigentes, datos::parametros(c.negocio, c.negocio),
                                        [&](sqlite3_stmt *s) { sesiones.append(candidata(s)); });
        !r)
        return Fallo{r.error()};
    if (auto r = bd.recorrerSoloLectura(cajasVigentes, datos::parametros(), [&](sqlite3_stmt *s) {
            // The business check is made on column 6 inside the callback, the same rule as
            // delNegocio in leerSesionActual.
            if (!delNegocio(c, textoCelda(s, 6)))
                return;
            Candidata caja = candidata(s);
            // Only box rows carry aperturaSubida; session candidates keep the default.
            caja.aperturaSubida = datos::banderaCelda(s, 5);
            cajas.append(std::move(caja));
        });
        !r)
        return Fallo{r.error()};
    if (auto r = bd.recorrerSoloLectura(kPerfiles, datos::parametros(), [&](sqlite3_stmt *s) {
            perfiles.append({textoCelda(s, 0), textoCelda(s, 1), textoCelda(s, 2)});
        });
        !r)
        return Fallo{r.error()};
    SesionActual a;
    completarSesion(a, c, datos::CajaLocal::elegirCajaAbierta(sesiones, cajas), perfiles);
    return a;
}

// A null or missing subida becomes -1. contarEnCola counts only 0 or 1, so such a row never
// counts.
static qint64 subidaDe(const QJsonValue &v)
{
    return v.isNull() || v.isUndefined() ? -1 : v.toInteger();
}

// A numeric folio goes through numeroATexto and any other value through toString; null or missing
// gives nullopt.
static std::optional<QString> folioDe(const QJsonValue &v)
{
    if (v.isNull() || v.isUndefined())
        return std::nullopt;
    return v.isDouble() ? numeroATexto(v.toDouble()) : v.toString();
}

const QString LecturasResumen::ventas = QStringLiteral(
        "SELECT id, folio, created_at, pago_detalle, total, cliente_venta_id, estado, caja_sesion_id FROM ventas");
const QString LecturasResumen::pagos = QStringLiteral("SELECT id, venta_id, metodo, monto, voucher FROM pagos");
// Queued rows are kept with whether their server copy is here; the rule is applied when
// computing, since the two-day window moves with the clock (regla_cola.h).
const QString LecturasResumen::cola =
        QStringLiteral("SELECT q.id, q.payload, q.total, q.creada_at, q.subida, q.error, q.negocio_id, %1 AS copia FROM "
                       "ventas_pendientes q")
                .arg(datos::sqlHayCopia(datos::kCopiaVenta));
const QString LecturasResumen::movimientos =
        QStringLiteral("SELECT id, tipo, monto, motivo, created_at, caja_sesion_id FROM caja_movimientos");
// copia is checked only for movement and refund records; any other tipo gets 0.
const QString LecturasResumen::registros =
        QStringLiteral("SELECT q.id, q.tipo, q.payload, q.creada_at, q.subida, q.error, q.negocio_id, CASE q.tipo WHEN "
                       "'movimiento' THEN %1 WHEN 'devolucion' THEN %2 ELSE 0 END AS copia FROM pendientes q")
                .arg(datos::sqlHayCopia(datos::kCopiaMovimiento), datos::sqlHayCopia(datos::kCopiaDevolucion));
const QString LecturasResumen::devoluciones = QStringLiteral("SELECT id, total, caja_sesion_id FROM devoluciones");

// Counting is off while rows are loaded in bulk, so the poner* calls do not recount each row.
// Setting it here and counting every sale and queued sale fills totales once.
void EntradaResumen::contarTodas()
{
    contando = true;
    for (const auto &[id, v] : ventas)
        contarVenta(id);
    for (const auto &[id, v] : cola)
        contarEnCola(id);
}

void EntradaResumen::contarVenta(const QString &id)
{
    // While counting is off, nothing in totales changes.
    if (!contando)
        return;
    // The "v" and "q" prefixes keep a sale and a queued sale with the same id apart in totales.
    // calcularResumen builds the same "q" keys for pasadas.
    const QString clave = QStringLiteral("v") + id;
    const VentaResumen *v = ventas.buscar(id);
    // A sale that is gone, or whose estado is not completada, is taken out of the totals.
    if (!v || v->estado != QLatin1String("completada")) {
        totales.quitar(clave);
        return;
    }
    VentaContada c;
    // The position sorts downloaded sales ("0") before queued ones ("1"), then by creation time,
    // then by id. The NUL character separates the time from the id.
    c.posicion = QStringLiteral("0") + v->createdAt + QChar(0) + id;
    // The sale's client id is the name that a cash-out for change beyond the cash it took would
    // carry.
    c.claveSalida = v->clienteVentaId;
    for (const PagoResumen &p : v->pagos)
        c.pagos.append({p.metodo, p.monto});
    c.detalle = v->detalleLeido;
    c.total = v->total;
    totales.poner(clave, std::move(c));
}

void EntradaResumen::contarEnCola(const QString &id)
{
    if (!contando)
        return;
    const QString clave = QStringLiteral("q") + id;
    const VentaEnColaResumen *v = cola.buscar(id);
    // Any old waiting entry is dropped first; it is added back only if the row still counts and is
    // uploaded.
    if (v)
        enEspera.erase({v->creadaAt, id});
    // What cuentaEnCola decides apart from the clock: the clock's part is the computation's.
    if (!v || v->hayCopia || (v->subida != 0 && v->subida != 1) || (v->subida == 0 && v->rechazada) ||
        !datos::esDelNegocio(v->negocio, negocio)) {
        totales.quitar(clave);
        return;
    }
    VentaContada c;
    c.posicion = QStringLiteral("1") + v->creadaAt + QChar(0) + id;
    // Queued sales are named by their queue id, which is the client id their downloaded copy
    // carries.
    c.claveSalida = id;
    for (const PagoVenta &p : v->venta.pagos)
        c.pagos.append({p.metodo, p.monto});
    c.detalle = v->venta.detalle;
    c.total = v->total;
    // Uploaded rows still waiting for their copy are tracked by creation time, so calcularResumen
    // can cut those whose wait is over.
    if (v->subida == 1)
        enEspera.insert({v->creadaAt, id});
    totales.poner(clave, std::move(c));
}

// Returns true only for a sale new to this session. An update, a move out or a row of another
// session returns false.
bool EntradaResumen::ponerVenta(const QJsonObject &f)
{
    const QString id = f.value("id").toString();
    const QString cliente = f.value("cliente_venta_id").toString();
    // A downloaded sale is the server copy of the queued sale whose id equals its
    // cliente_venta_id. Marking that copy, even when the sale is of another session, stops the
    // queued one from counting twice.
    if (VentaEnColaResumen *q = cola.buscar(cliente); q && !q->hayCopia) {
        q->hayCopia = true;
        contarEnCola(cliente);
    }
    VentaResumen *antes = ventas.buscar(id);
    QMap<QString, PagoResumen> pagos;
    // Payments come from their own table, so they are carried over when the sale row is replaced.
    if (antes)
        pagos = std::move(antes->pagos);
    // With no session, or a sale from another session, any earlier entry is removed together with
    // its payment index. Recounting it then takes it out of totales.
    if (sesion.isEmpty() || f.value("caja_sesion_id").toString() != sesion) {
        if (antes) {
            for (auto it = pagos.cbegin(); it != pagos.cend(); ++it)
                ventaDePago.remove(it.key());
            ventas.quitar(id);
            contarVenta(id);
        }
        return false;
    }
    VentaResumen v;
    v.estado = f.value("estado").toString();
    v.folio = folioDe(f.value("folio"));
    v.createdAt = f.value("created_at").toString();
    v.clienteVentaId = f.value("cliente_venta_id").toString();
    v.total = numeroO0(f.value("total"));
    v.detalle = jsonDe(f.value("pago_detalle"));
    // detalleLeido is parsed only when the detail is an object; otherwise it keeps its default.
    if (v.detalle.isObject())
        v.detalleLeido = pagoDetalleDesdeJson(v.detalle);
    v.pagos = std::move(pagos);
    const QString instante = v.createdAt;
    // The creation time is passed as the instant that orders the entry.
    ventas.poner(id, instante, std::move(v));
    contarVenta(id);
    return !antes;
}

// A payment may move to another sale. It is first taken off its old sale, and that sale is
// recounted.
void EntradaResumen::ponerPago(const QJsonObject &f)
{
    const QString id = f.value("id").toString();
    const QString venta = f.value("venta_id").toString();
    if (const auto it = ventaDePago.constFind(id); it != ventaDePago.cend() && *it != venta) {
        const QString antes = *it;
        if (VentaResumen *v = ventas.buscar(antes))
            v->pagos.remove(id);
        ventaDePago.remove(id);
        contarVenta(antes);
    }
    VentaResumen *v = ventas.buscar(venta);
    if (!v)
        return; // read again with its sale, if the sale comes to this session
    const QJsonValue voucher = f.value("voucher");
    // A null or missing voucher is stored as nullopt rather than as empty text.
    v->pagos.insert(id, {f.value("metodo").toString(), numeroO0(f.value("monto")),
                         voucher.isNull() || voucher.isUndefined() ? std::nullopt
                                                                   : std::optional<QString>(voucher.toString())});
    // The index lets a later change to this payment find the sale it was on.
    ventaDePago.insert(id, venta);
    contarVenta(venta);
}

// The old waiting entry is erased before the row is judged again; contarEnCola adds it back if it
// still waits.
void EntradaResumen::ponerEnCola(const QJsonObject &f)
{
    const QString id = f.value("id").toString();
    const auto p = objetoDe(f.value("payload"));
    if (const VentaEnColaResumen *antes = cola.buscar(id))
        enEspera.erase({antes->creadaAt, id});
    // A row counts for this session only when its payload parses to an object and names this
    // session's box. Otherwise it is removed and recounted, which takes it out of totales.
    if (sesion.isEmpty() || !p || datos::VentaEnCola::desdePayload(*p).caja() != sesion) {
        cola.quitar(id);
        contarEnCola(id);
        return;
    }
    VentaEnColaResumen v;
    v.venta = datos::VentaEnCola::desdePayload(*p);
    v.total = numeroO0(f.value("total"));
    v.creadaAt = f.value("creada_at").toString();
    v.subida = subidaDe(f.value("subida"));
    v.rechazada = !f.value("error").toString().isEmpty();
    // hayCopia starts from the SQL copia column; ponerVenta can set it later when the copy
    // arrives.
    v.hayCopia = bandera(f.value("copia"));
    v.negocio = f.value("negocio_id").toString();
    const QString instante = v.creadaAt;
    cola.poner(id, instante, std::move(v));
    contarEnCola(id);
}

// A downloaded movement or refund is the copy of the queued record that named it.
static void marcarCopia(EntradaResumen &e, const QString &id)
{
    // registroDeCopia maps the id a downloaded row would carry to the queued record's id. An id
    // with no entry changes nothing.
    if (const auto it = e.registroDeCopia.constFind(id); it != e.registroDeCopia.cend())
        if (RegistroResumen *r = e.registros.buscar(*it))
            r->hayCopia = true;
}

void EntradaResumen::ponerMovimiento(const QJsonObject &f)
{
    const QString id = f.value("id").toString();
    // The copy is marked before the session check, so a copy filed under another session still
    // silences its queued record.
    marcarCopia(*this, id);
    if (sesion.isEmpty() || f.value("caja_sesion_id").toString() != sesion) {
        movimientos.quitar(id);
        return;
    }
    const QString instante = f.value("created_at").toString();
    // motivo and created_at are kept as raw JSON values; movimientoDelTurno turns them into
    // optionals.
    movimientos.poner(id, instante,
                      {f.value("tipo").toString(), numeroO0(f.value("monto")), f.value("motivo"), f.value("created_at")});
}

void EntradaResumen::ponerRegistro(const QJsonObject &f)
{
    const QString id = f.value("id").toString();
    const QString tipo = f.value("tipo").toString();
    // The tipo decides which parser reads the payload; a record of any other tipo gets neither a
    // movement nor a refund.
    const auto p = objetoDe(f.value("payload"));
    RegistroResumen r;
    if (p && tipo == QLatin1String("movimiento"))
        r.movimiento = datos::MovimientoEnCola::desdePayload(*p);
    else if (p && tipo == QLatin1String("devolucion"))
        r.devolucion = datos::DevolucionEnCola::desdePayload(*p);
    // The old copy mapping is removed first, because the new payload may name a different copy or
    // none.
    if (RegistroResumen *antes = registros.buscar(id))
        registroDeCopia.remove(antes->copia());
    if (sesion.isEmpty() || r.caja() != sesion) {
        registros.quitar(id);
        return;
    }
    r.creadaAt = f.value("creada_at").toString();
    r.subida = subidaDe(f.value("subida"));
    r.rechazada = !f.value("error").toString().isEmpty();
    r.hayCopia = bandera(f.value("copia"));
    r.negocio = f.value("negocio_id").toString();
    // The copy id is mapped back to this record so that marcarCopia can find it when the
    // downloaded row arrives.
    if (const QString copia = r.copia(); !copia.isEmpty())
        registroDeCopia.insert(copia, id);
    const QString instante = r.creadaAt;
    registros.poner(id, instante, std::move(r));
}

void EntradaResumen::ponerDevolucion(const QJsonObject &f)
{
    const QString id = f.value("id").toString();
    // As in ponerMovimiento, the copy is marked before the session check.
    marcarCopia(*this, id);
    if (sesion.isEmpty() || f.value("caja_sesion_id").toString() != sesion)
        devoluciones.remove(id);
    else
        devoluciones.insert(id, numeroO0(f.value("total")));
}

// With no open box, the entry holds only the session facts and all of its lists stay empty.
Resultado<EntradaResumen> leerEntradaResumen(const datos::LectorVivo &leer, const ContextoResumen &c)
{
    auto actual = leerSesionActual(leer, c);
    if (!actual)
        return Fallo{actual.error()};
    EntradaResumen e;
    e.negocio = c.negocio;
    e.actual = std::move(actual.valor());
    e.sesion = e.actual.caja ? e.actual.caja->fila.id : QString();
    if (e.sesion.isEmpty())
        return e;
    const QJsonArray s{e.sesion};
    // Queued rows past the rule are left out here; those a follower keeps are left out when computing.
    const QJsonArray enCola = datos::conNegocio({datos::desdeEsperaCopia(c.ahoraMs)}, c.negocio);
    const QString delNegocio = QStringLiteral(" AND ") + datos::sqlDelNegocio(QStringLiteral("q"));
    const auto ventas = leer(LecturasResumen::ventas + QStringLiteral(" WHERE caja_sesion_id = ?"), s);
    // The same columns as LecturasResumen::pagos, by the session's sales.
    const auto pagos = leer(QStringLiteral("SELECT p.id, p.venta_id, p.metodo, p.monto, p.voucher FROM pagos p JOIN "
                                           "ventas v ON v.id = p.venta_id WHERE v.caja_sesion_id = ?"),
                            s);
    const auto cola = leer(LecturasResumen::cola + QStringLiteral(" WHERE ") + datos::sqlEnCola(datos::kCopiaVenta) +
                                   delNegocio,
                           enCola);
    const auto movimientos = leer(LecturasResumen::movimientos + QStringLiteral(" WHERE caja_sesion_id = ?"), s);
    const auto registros = leer(LecturasResumen::registros + QStringLiteral(" WHERE q.tipo IN ('movimiento', "
                                                                            "'devolucion') AND ") +
                                        datos::sqlEnColaSinCopia() + delNegocio,
                                enCola);
    const auto devoluciones = leer(LecturasResumen::devoluciones + QStringLiteral(" WHERE caja_sesion_id = ?"), s);
    // All six reads run before any result is checked; the first failure, in this order, is
    // returned.
    for (const auto *r : {&ventas, &pagos, &cola, &movimientos, &registros, &devoluciones})
        if (!*r)
            return Fallo{r->error()};
    // Sales go in before payments, because ponerPago drops a payment whose sale is not there yet.
    // Queued rows come after their downloaded copies, so their copy flag comes from the copia
    // column rather than from ponerVenta or marcarCopia.
    e.contando = false;
    for (const QJsonObject &f : ventas.valor())
        e.ponerVenta(f);
    for (const QJsonObject &f : pagos.valor())
        e.ponerPago(f);
    for (const QJsonObject &f : cola.valor())
        e.ponerEnCola(f);
    for (const QJsonObject &f : movimientos.valor())
        e.ponerMovimiento(f);
    for (const QJsonObject &f : registros.valor())
        e.ponerRegistro(f);
    for (const QJsonObject &f : devoluciones.valor())
        e.ponerDevolucion(f);
    e.contarTodas();
    return e;
}

// A cash in or out as the summary lists it, from a downloaded row or a queued payload.
static MovimientoDelTurno movimientoDelTurno(const QJsonValue &id, const QJsonValue &tipo, double monto,
                                             const QJsonValue &motivo, const QJsonValue &createdAt)
{
    // An empty motivo and a createdAt that is not a string both become nullopt.
    const QString texto = motivo.toString();
    return {id.toString(), tipo.toString(), monto, texto.isEmpty() ? std::nullopt : std::optional<QString>(texto),
            createdAt.isString() ? std::optional<QString>(createdAt.toString()) : std::nullopt};
}

ResumenCaja calcularResumen(const EntradaResumen &e, const ContextoResumen &c, AlcanceResumen alcance)
{
    const bool completo = alcance == AlcanceResumen::Completo;
    const std::optional<CajaAbierta> &caja = e.actual.caja;
    // A queued record counts only if it passes the clock rule at ahoraMs and belongs to the
    // context's business.
    const auto cuenta = [&](const RegistroResumen &r) {
        return datos::cuentaEnCola(r.subida, r.creadaAt, r.rechazada, r.hayCopia, c.ahoraMs) &&
               datos::esDelNegocio(r.negocio, c.negocio);
    };

    // The sales were summed as they were put in; the uploaded queued ones whose wait for their
    // server copy is over are left out here, where the clock is known.
    const QString desde = datos::desdeEsperaCopia(c.ahoraMs);
    QSet<QString> pasadas;
    // The walk stops at the first creation time not before desde, so enEspera must yield entries
    // in creation-time order. Each entry passed over is a queued sale whose wait is over.
    for (auto it = e.enEspera.cbegin(); it != e.enEspera.cend() && it->first < desde; ++it)
        pasadas.insert(QStringLiteral("q") + it->second);

    // Cash in and out: the downloaded movements, then this device's queued ones that still
    // count; listed newest first.
    QSet<QString> idsMov;
    QList<MovimientoDelTurno> movs;
    for (const auto &[id, m] : e.movimientos) {
        idsMov.insert(id);
        movs.append(movimientoDelTurno(id, m.tipo, m.monto, m.motivo, m.createdAt));
    }
    for (const auto &[id, r] : e.registros) {
        if (!r.movimiento || !cuenta(r))
            continue;
        const datos::MovimientoEnCola &m = *r.movimiento;
        idsMov.insert(m.id);
        movs.append(movimientoDelTurno(m.id, m.tipo, m.monto, opcionalONulo(m.motivo), m.createdAt));
    }
    // A stable sort on createdAt text, descending. A movement with no time sorts last, and equal
    // times keep their order, with downloaded rows before queued ones.
    std::stable_sort(movs.begin(), movs.end(), [](const MovimientoDelTurno &a, const MovimientoDelTurno &b) {
        return a.createdAt.value_or(QString()) > b.createdAt.value_or(QString());
    });
    double entradas = 0, salidas = 0;
    QHash<QString, double> salidaPorId;
    // Only the tipos entrada and salida are summed; any other tipo is listed but adds nothing.
    // Cash-out amounts by id let figuras match change handed out as a cash-out.
    for (const MovimientoDelTurno &m : movs) {
        if (m.tipo == QLatin1String("entrada")) {
            entradas += m.monto;
        } else if (m.tipo == QLatin1String("salida")) {
            salidas += m.monto;
            salidaPorId.insert(m.id, m.monto);
        }
    }

    // Refunds: the downloaded ones, then the queued ones that still count. A queued cash refund
    // leaves the drawer as a cash-out until a movement of its own speaks for it.
    double devuelto = 0;
    // Downloaded refunds add their total with no clock rule.
    for (double total : e.devoluciones)
        devuelto += total;
    for (const auto &[id, r] : e.registros) {
        if (!r.devolucion || !cuenta(r))
            continue;
        const QString pId = r.devolucion->id;
        const double total = r.devolucion->total;
        devuelto += total;
        // The backend's salida for a cash refund carries the refund's id; once that is here
        // (before the return itself), the downloaded row speaks for the drawer. So does the
        // cash-out this device booked for a refund the backend refused.
        const bool salidaAqui = !pId.isEmpty() &&
                                (idsMov.contains(pId) || idsMov.contains(datos::idSalidaDevolucionRechazada(pId)));
        // Only a cash refund adds to salidas, and only while no matching cash-out is here.
        if (r.devolucion->enEfectivo() && !salidaAqui)
            salidas += total;
    }

    // The figures, each sum rounded once to the base currency's unit. The expected cash is
    // fund + cash sales + in − out in both modes, the figure the backend computes from the
    // same rows; the multi-currency drawer rows add up to it. Change handed out beyond the cash
    // a sale took went out as a cash-out named after the sale (its client id, or its queue id):
    // it is part of that sale's change there, not a movement of its own.
    ResumenCaja resumen;
    resumen.multiMoneda = esMultiMoneda(c.config);
    const TasasConversion tasas = tasasCaja(c.config);
    // figuras leaves out the keys in pasadas and receives the cash-outs by id along with the
    // conversion rates.
    const FigurasVentas ventas = e.totales.figuras(pasadas, salidaPorId, tasas);
    // Without a box, the fund and the expected cash are both 0.
    const double fondo = caja ? redondear(caja->fila.aperturaMonto) : 0;
    resumen.fondo = fondo;
    resumen.entradas = redondear(entradas);
    resumen.salidas = redondear(salidas);
    resumen.efectivoVentas = redondear(ventas.porMetodo.value(QStringLiteral("efectivo"), 0));
    resumen.esperado =
            caja ? redondear(efectivoEsperado(fondo, resumen.efectivoVentas, resumen.entradas, resumen.salidas)) : 0;
    // The fund and the movements first, then the sales, as efectivoPorMoneda sums them.
    QHash<QString, double> nativo = ventas.nativo;
    // The COP row is fund + (in − out + vueltosComoSalida) + the sales' native COP. For example,
    // 100000 + (20000 − 5000 + 5000) + 50000 = 170000.
    nativo.insert(QStringLiteral("COP"),
                  numeroO0(fondo) + numeroO0(resumen.entradas - resumen.salidas + ventas.vueltosComoSalida) +
                          ventas.nativo.value(QStringLiteral("COP")));
    resumen.efectivoCajon = filasEfectivo(nativo, ventas.cop);
    // Each method's sum is rounded on its own.
    for (auto it = ventas.porMetodo.cbegin(); it != ventas.porMetodo.cend(); ++it)
        resumen.porMetodo.insert(it.key(), redondear(it.value()));
    resumen.nVentas = ventas.ventas;
    resumen.bolsas = ventas.bolsas;
    resumen.electronico = ventas.electronico;
    resumen.devoluciones = redondear(devuelto);
    resumen.tasaBs = ventas.copPorBs;
    resumen.flujo = ventas.flujo;
    resumen.domicilios = ventas.domicilios;
    resumen.movs = std::move(movs);

    // This device's boxes the sync still owes the backend: an opening not uploaded, a close not
    // uploaded, or one the backend refused (its error).
    for (const QJsonObject &b : e.actual.cajas) {
        const bool cierrePendiente = b.value("estado").toString() == QLatin1String("cerrada") &&
                                     !bandera(b.value("cierre_subido"));
        if (cierrePendiente || !bandera(b.value("apertura_subida")) || !b.value("error").toString().isEmpty())
            resumen.porSubir.append(b);
    }

    resumen.caja = caja;
    resumen.uid = c.uid;
    resumen.rol = textoOpcional(e.actual.rol);
    resumen.duenoNombre = e.actual.duenoNombre;
    resumen.esMia = e.actual.esMia;
    // Blind counting depends on the multi-currency mode and the user's role.
    resumen.ciego = conteoCiego(resumen.multiMoneda, e.actual.rol);
    if (completo) {
        // The per-sale lists of the close: the downloaded sales that count, then the queued.
        QList<VentaConReferencias> refs;
        QList<datos::LineaEnCola> pendItems;
        // The close lists use downloaded sales only when they are completed; a payment with no
        // voucher adds no reference.
        for (const auto &[id, v] : e.ventas) {
            if (v.estado != QLatin1String("completada"))
                continue;
            VentaConReferencias ref;
            ref.folio = v.folio;
            ref.created_at = v.createdAt;
            ref.pago_detalle = v.detalleLeido;
            for (const PagoResumen &p : v.pagos)
                if (p.voucher)
                    ref.vouchers.append({p.metodo, *p.voucher});
            refs.append(ref);
        }
        for (const auto &[id, v] : e.cola) {
            // A queued sale is listed only while it still counts in totales and its wait for a
            // copy is not over.
            if (!e.totales.contiene(QStringLiteral("q") + id) || pasadas.contains(QStringLiteral("q") + id))
                continue;
            for (const datos::LineaEnCola &l : v.venta.lineas)
                pendItems.append(l);
            VentaConReferencias ref;
            ref.created_at = v.creadaAt;
            ref.pago_detalle = v.venta.detalle;
            for (const PagoVenta &p : v.venta.pagos)
                ref.vouchers.append({p.metodo, p.voucher.value_or(QString())});
            refs.append(ref);
        }
        resumen.listas = ListasCierre{referenciasElectronicas(refs), pendItems};
    }
    return resumen;
}

QJsonObject referenciaAJson(const ReferenciaElectronica &r)
{
    // Missing reference and folio are written as JSON null.
    return QJsonObject{{"moneda", r.moneda},
                       {"metodo", r.metodo},
                       {"monto", r.monto},
                       {"referencia", opcionalONulo(r.referencia)},
                       {"folio", opcionalONulo(r.folio)},
                       {"hora", r.hora}};
}

QJsonArray electronicoAJson(const QList<TotalElectronico> &filas)
{
    QJsonArray json;
    for (const TotalElectronico &t : filas)
        json.append(QJsonObject{{"moneda", t.moneda}, {"metodo", t.metodo}, {"monto", t.monto}});
    return json;
}

// Blind mode leaves out every money figure except the fund and the movements; the counts, the
// upload list and the flags are always written.
QJsonObject resumenAJson(const ResumenCaja &r)
{
    QJsonObject porMetodo;
    for (auto it = r.porMetodo.cbegin(); it != r.porMetodo.cend(); ++it)
        porMetodo.insert(it.key(), it.value());
    QJsonArray movs;
    for (const MovimientoDelTurno &m : r.movs)
        movs.append(QJsonObject{{"id", m.id},
                                {"tipo", m.tipo},
                                {"monto", numeroATexto(m.monto)},
                                {"motivo", opcionalONulo(m.motivo)},
                                {"created_at", opcionalONulo(m.createdAt)}});
    QJsonArray bolsas;
    for (const Bolsa &b : r.bolsas)
        bolsas.append(QJsonObject{{"moneda", b.moneda}, {"medio", b.medio}, {"monto", b.monto}});
    // The drawer per currency for the close (the fund in the pesos), and the shift's cash as
    // the sale screen's cash bar shows it: the same without the fund.
    QJsonArray cajon, efectivoTurno;
    for (const FilaEfectivo &f : r.efectivoCajon) {
        cajon.append(QJsonObject{{"moneda", f.moneda}, {"nativo", f.nativo}, {"cop", f.cop}});
        // The shift's cash is the drawer row less the fund in COP, and the drawer row unchanged in
        // any other currency.
        efectivoTurno.append(QJsonObject{
            {"moneda", f.moneda}, {"monto", f.moneda == QLatin1String("COP") ? f.nativo - r.fondo : f.nativo}});
    }
    QJsonArray porSubir;
    for (const QJsonObject &b : r.porSubir)
        porSubir.append(b);
    QJsonArray flujo;
    for (const FlujoMoneda &f : r.flujo)
        flujo.append(QJsonObject{{"moneda", f.moneda}, {"entro", f.entro}, {"vuelto", f.vuelto}});

    QJsonObject o;
    o.insert("id", QStringLiteral("resumen"));
    // With no open box, caja is written as null.
    o.insert("caja", r.caja ? QJsonValue(r.caja->json()) : QJsonValue());
    o.insert("uid", opcionalONulo(r.uid));
    o.insert("rol", opcionalONulo(r.rol));
    o.insert("duenoNombre", r.duenoNombre);
    o.insert("esMia", r.esMia);
    o.insert("nVentas", r.nVentas);
    o.insert("movs", movs);
    o.insert("entradas", r.entradas);
    o.insert("salidas", r.salidas);
    o.insert("fondo", r.fondo);
    if (!r.ciego) {
        o.insert("porMetodo", porMetodo);
        o.insert("efectivoVentas", r.efectivoVentas);
        o.insert("esperado", r.esperado);
        o.insert("bolsas", bolsas);
        o.insert("electronico", electronicoAJson(r.electronico));
        o.insert("efectivoTurno", efectivoTurno);
        o.insert("efectivoCajon", cajon);
        o.insert("devoluciones", r.devoluciones);
        o.insert("flujo", flujo);
    }
    o.insert("porSubir", porSubir);
    o.insert("tasaBs", r.tasaBs);
    o.insert("domicilios", r.domicilios);
    o.insert("multiMoneda", r.multiMoneda);
    o.insert("ciego", r.ciego);
    // The close lists are written only when the summary was computed with them.
    if (r.listas) {
        QJsonArray referencias;
        for (const ReferenciaElectronica &x : r.listas->referencias)
            referencias.append(referenciaAJson(x));
        o.insert("referencias", referencias);
        QJsonArray pendItems;
        for (const datos::LineaEnCola &l : r.listas->pendItems)
            pendItems.append(l.aJson());
        o.insert("pendItems", pendItems);
    }
    return o;
}

// calcularResumen gets its default scope here.
Resultado<ResumenCaja> leerResumenCaja(const datos::LectorVivo &leer, const ContextoResumen &c)
{
    const auto e = leerEntradaResumen(leer, c);
    if (!e)
        return Fallo{e.error()};
    return calcularResumen(e.valor(), c);
}

// Totals for sales since desde on this device, with no session filter: downloaded completed sales
// plus queued sales that still count, per method and per currency.
Resultado<QJsonObject> leerVentasDeHoy(const datos::LectorVivo &leer, const QString &desde, qint64 ahoraMs,
                                       const std::optional<QString> &negocio)
{
    const auto pagos = leer(QStringLiteral("SELECT p.metodo, p.monto FROM pagos p JOIN ventas v ON v.id = p.venta_id "
                                           "WHERE v.estado = 'completada' AND v.created_at >= ? AND ") +
                                datos::sqlDelNegocio(QStringLiteral("v")),
                            datos::conNegocio({desde}, negocio));
    // Queued sales are bound to desde, the copy-wait cutoff and the business, and are read oldest
    // first.
    const auto cola = leer(QStringLiteral("SELECT payload, total FROM ventas_pendientes q WHERE q.creada_at >= ? AND ") +
                               datos::sqlEnCola(datos::kCopiaVenta) + QStringLiteral(" AND ") +
                               datos::sqlDelNegocio(QStringLiteral("q")) + QStringLiteral(" ORDER BY creada_at"),
                           datos::conNegocio({desde, datos::desdeEsperaCopia(ahoraMs)}, negocio));
    // Rows whose payment detail is NULL or empty are skipped in SQL; detail text that does not
    // hold an object is skipped below.
    const auto detalles = leer(QStringLiteral("SELECT pago_detalle FROM ventas WHERE estado = 'completada' AND "
                                              "created_at >= ? AND pago_detalle IS NOT NULL AND pago_detalle <> '' AND ") +
                                   datos::kDelNegocio,
                               datos::conNegocio({desde}, negocio));
    for (const auto *r : {&pagos, &cola, &detalles})
        if (!*r)
            return Fallo{r->error()};
    QMap<QString, double> porMetodo;
    QList<PagoDetalle> dets;
    for (const QJsonObject &p : pagos.valor())
        porMetodo[p.value("metodo").toString()] += numeroO0(p.value("monto"));
    for (const QJsonObject &d : detalles.valor()) {
        const QJsonValue j = jsonDe(d.value("pago_detalle"));
        if (j.isObject())
            dets.append(pagoDetalleDesdeJson(j));
    }
    for (const QJsonObject &f : cola.valor()) {
        const auto p = objetoDe(f.value("payload"));
        // A queued sale whose payload is not an object adds nothing.
        if (!p)
            continue;
        const datos::VentaEnCola venta = datos::VentaEnCola::desdePayload(*p);
        for (const PagoVenta &pago : venta.pagos)
            porMetodo[pago.metodo] += pago.monto;
        if (venta.detalle)
            dets.append(*venta.detalle);
    }
    QList<std::pair<QString, double>> metodos;
    double total = 0;
    // Each method is rounded before it is added, so the total is the sum of rounded amounts. A
    // method that rounds to 0 is left out of the list.
    for (auto it = porMetodo.cbegin(); it != porMetodo.cend(); ++it) {
        const double monto = redondear(it.value());
        total += monto;
        if (monto != 0)
            metodos.append({it.key(), monto});
    }
    // Highest amount first; ties keep the QMap's key order.
    std::stable_sort(metodos.begin(), metodos.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QJsonArray metodosJson;
    for (const auto &[metodo, monto] : metodos)
        metodosJson.append(QJsonObject{{"metodo", metodo}, {"etiqueta", etiquetaMetodo(metodo)}, {"monto", monto}});
    QJsonArray flujo;
    // neto is rounded again from the already rounded inflow and change of the same currency.
    for (const FlujoMoneda &f : flujoPorMoneda(dets)) {
        const double entro = redondearMoneda(f.entro, f.moneda);
        const double vuelto = redondearMoneda(f.vuelto, f.moneda);
        flujo.append(QJsonObject{{"moneda", f.moneda},
                                 {"etiqueta", etiquetaMoneda(f.moneda)},
                                 {"entro", entro},
                                 {"vuelto", vuelto},
                                 {"neto", redondearMoneda(entro - vuelto, f.moneda)}});
    }
    return QJsonObject{{"id", QStringLiteral("hoy")}, {"total", total}, {"metodos", metodosJson}, {"porMoneda", flujo}};
}

// In multi-currency mode the drawer is the COP row's native amount, which includes the fund;
// otherwise it is the expected cash. In blind mode the helper is told to hide the drawer figure.
std::optional<QString> salidaExcedeCajon(const ResumenCaja &r, double monto, const QString &moneda)
{
    double enCajon = r.esperado;
    if (r.multiMoneda)
        for (const FilaEfectivo &f : r.efectivoCajon)
            if (f.moneda == QLatin1String("COP"))
                enCajon = f.nativo;
    return murendal::salidaExcedeCajon(monto, enCajon, moneda, r.ciego ? CifraCajon::Ocultar : CifraCajon::Mostrar);
}

} // namespace murendal::caja
