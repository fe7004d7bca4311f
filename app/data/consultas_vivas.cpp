/*
 * Keeps named read-only queries and the subscriptions pages open on them, and turns database
 * commits into small JSON change messages. suscribir runs a definition once through correr (or
 * calcular for a computed one) and stores the result through tomar. BdLocal's filasCambiadas
 * reaches alCambiarFilas, which marks affected subscriptions dirty, decides whether each must run
 * whole, and collects the written rowids per table in m_pendientes. programar then arms a
 * single-shot timer for vaciar. For each dirty subscription, vaciar either re-reads only the
 * changed keys (clavesDe, then seguirFilas) or reruns and diffs (seguirCompleta), and emits
 * cambios.
 */
#include "consultas_vivas.h"

#include <QJsonDocument>
#include <QLoggingCategory>

#include <sqlite3.h>

#include <algorithm>
#include <bit>

namespace murendal::datos {

Q_LOGGING_CATEGORY(lcVivas, "murendal.datos.vivas")

static constexpr int kIntervaloMinimoMs = 30;
// More changed keys than this in one round: running the query whole costs less.
static constexpr qsizetype kClavesMaximas = 512;
// Rowids kept per table between two rounds; past it the round runs whole.
static constexpr qsizetype kFilasPendientes = 4096;

// Compares element by element over the shorter length only, so a list that is a prefix of the
// other compares equal: {"a", 1} against {"a"} gives 0.
static int compararOrden(const QList<ValorSql> &a, const QList<ValorSql> &b)
{
    for (qsizetype i = 0; i < a.size() && i < b.size(); ++i)
        if (const int c = a[i].comparar(b[i]))
            return c;
    return 0;
}

// Produces the JSON text of a string through EscritorFilas, for the ids and key names spliced into
// envelopes.
static QByteArray textoJson(const QString &t)
{
    const QByteArray u = t.toUtf8();
    QByteArray r;
    EscritorFilas::texto(u.constData(), u.size(), r);
    return r;
}

// Quotes an SQL identifier and doubles any embedded double quote, so ab"c becomes "ab""c".
static QString identificador(const QString &nombre)
{
    return QLatin1Char('"') + QString(nombre).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

static QString columnaTabla(const Seguimiento &s)
{
    return s.columnaTabla.isEmpty() ? s.clave : s.columnaTabla;
}

// Integers and doubles keep their type, byte arrays go as UTF-8 strings, and any other alternative
// becomes JSON null.
static QJsonValue comoParametro(const ValorSql &v)
{
    if (std::holds_alternative<qint64>(v.v))
        return QJsonValue(std::get<qint64>(v.v));
    if (std::holds_alternative<double>(v.v))
        return std::get<double>(v.v);
    if (std::holds_alternative<QByteArray>(v.v))
        return QString::fromUtf8(std::get<QByteArray>(v.v));
    return QJsonValue(QJsonValue::Null);
}

ConsultasVivas::ConsultasVivas(BdLocal &bd, QObject *parent) : QObject(parent), m_bd(bd)
{
    // Single-shot, so that programar alone decides each delay.
    m_temporizador.setSingleShot(true);
    connect(&m_temporizador, &QTimer::timeout, this, &ConsultasVivas::vaciar);
    connect(&m_bd, &BdLocal::filasCambiadas, this, &ConsultasVivas::alCambiarFilas);
}

void ConsultasVivas::definir(const QString &nombre, ConstructorConsulta constructor, QStringList dependencias)
{
    // The default Seguimiento names no table, so tomar never makes such a query seguible and it is
    // always followed by whole runs.
    definir(nombre, std::move(constructor), std::move(dependencias), Seguimiento{});
}

void ConsultasVivas::definir(const QString &nombre, ConstructorConsulta constructor, QStringList dependencias,
                             Seguimiento seguimiento)
{
    // Inserting under an existing name replaces it; subscriptions look their definition up by name
    // on each round, so they use the new one.
    m_definiciones.insert(nombre, {std::move(constructor), QSet<QString>(dependencias.begin(), dependencias.end()),
                                   std::move(seguimiento), {}, {}});
}

// A computed result is keyed by `clave` and followed by whole runs only.
static Seguimiento porClave(QString clave)
{
    Seguimiento s;
    s.clave = std::move(clave);
    return s;
}

void ConsultasVivas::definirCalculada(const QString &nombre, CalculoConsulta calculo, QStringList dependencias,
                                      QString clave)
{
    // Only one of calculo and valor is set; correr and leer choose the computed path by testing
    // them, leaving constructor empty.
    m_definiciones.insert(nombre, {{}, QSet<QString>(dependencias.begin(), dependencias.end()),
                                   porClave(std::move(clave)), std::move(calculo), {}});
}

void ConsultasVivas::definirCalculada(const QString &nombre, CalculoValor calculo, QStringList dependencias,
                                      QString clave)
{
    m_definiciones.insert(nombre, {{}, QSet<QString>(dependencias.begin(), dependencias.end()),
                                   porClave(std::move(clave)), {}, std::move(calculo)});
}

// A value's rows, and its figures as JSON with "filas": null where the rows go (when it has any).
static std::pair<QJsonArray, QByteArray> partirValor(QJsonObject valor)
{
    QJsonArray filas;
    // When "filas" is missing or not an array, no rows are returned and the object is serialized
    // unchanged.
    if (const auto it = valor.find(QLatin1String("filas")); it != valor.end() && it->isArray()) {
        filas = it->toArray();
        *it = QJsonValue(QJsonValue::Null);
    }
    return {std::move(filas), QJsonDocument(valor).toJson(QJsonDocument::Compact)};
}

int ConsultasVivas::suscripciones(const QSet<QString> &consultas) const
{
    // A linear count over all open subscriptions.
    return int(std::count_if(m_subs.cbegin(), m_subs.cend(), [&](const Suscripcion &s) { return consultas.contains(s.consulta); }));
}

// A computed result: each read notes the tables it touched, so the result runs again when one
// of them changes; its rows are keyed like a statement's, each row's JSON written on its own.
Resultado<ConsultasVivas::Corrida> ConsultasVivas::calcular(Suscripcion &s, const Definicion &d, QByteArray cabeza,
                                                            const char *cola)
{
    QSet<QString> lee;
    const LectorVivo leer = [this, &lee](const QString &sql, const QJsonArray &params) {
        QSet<QString> estas;
        auto filas = m_bd.leerSoloLectura(sql, params, &estas);
        lee.unite(estas);
        return filas;
    };
    QJsonArray filas;
    QByteArray valor;
    if (d.valor) {
        auto v = d.valor(s.params, leer);
        if (!v)
            return Fallo{QStringLiteral("No se pudo leer %1: %2").arg(s.consulta, v.error())};
        std::tie(filas, valor) = partirValor(std::move(v.valor()));
    } else {
        auto f = d.calculo(s.params, leer);
        if (!f)
            return Fallo{QStringLiteral("No se pudo leer %1: %2").arg(s.consulta, f.error())};
        filas = std::move(f.valor());
    }
    // Replaced on every run, so a table the calculation stops reading no longer marks this
    // subscription dirty.
    s.lee = lee.unite(d.dependencias);
    Corrida c;
    c.valor = std::move(valor);
    c.json = std::move(cabeza);
    c.inicio = c.json.size();
    c.json += '[';
    for (const QJsonValue &v : std::as_const(filas)) {
        const QJsonObject fila = v.toObject();
        QByteArray texto = QJsonDocument(fila).toJson(QJsonDocument::Compact);
        // Something follows the '[' only after the first row, so the first row gets no comma.
        if (c.json.size() > c.inicio + 1)
            c.json += ',';
        c.json += texto;
        // Once the key is unusable, rows are still written to the array but no longer keyed.
        if (!c.conClave)
            continue;
        const QJsonValue valorClave = fila.value(d.seguimiento.clave);
        // A lone scalar is wrapped in an array and the brackets stripped, so 7 gives the key text
        // 7 and "ab" gives "ab" in quotes, the same JSON form later sent in "quitar" and "tras".
        QByteArray clave = QJsonDocument(QJsonArray{valorClave}).toJson(QJsonDocument::Compact);
        clave = clave.mid(1, clave.size() - 2);
        // A missing, null or repeated key makes the whole result unkeyed.
        if (valorClave.isNull() || valorClave.isUndefined() || c.filas.contains(clave)) {
            c.conClave = false;
            continue;
        }
        c.claves.append(clave);
        c.filas.insert(clave, Fila{std::move(texto), {}});
    }
    c.json += ']';
    c.fin = c.json.size();
    // The figures are spliced in only when there is an envelope tail; otherwise they stay in
    // c.valor, and seguirCompleta adds them itself.
    if (*cola && !c.valor.isEmpty())
        c.json += ",\"valor\":" + c.valor;
    c.json += cola;
    if (!c.conClave) {
        c.filas.clear();
        c.claves.clear();
    }
    return c;
}

Resultado<ConsultasVivas::Corrida> ConsultasVivas::correr(Suscripcion &s, const Definicion &d, QByteArray cabeza,
                                                          const char *cola)
{
    if (d.calculo || d.valor)
        return calcular(s, d, std::move(cabeza), cola);
    auto sentencia = d.constructor(s.params);
    if (!sentencia)
        return Fallo{sentencia.error()};
    const Seguimiento &seg = d.seguimiento;
    Corrida c;
    c.json = std::move(cabeza);
    // Sized as this query's last result, the block is allocated once.
    EscritorFilas::reservar(c.json, m_tamanos.value(s.consulta) + 64);
    c.inicio = c.json.size();
    c.json += '[';
    std::optional<EscritorFilas> escritor;
    // Where each row and its key lie in c.json; they become views into it once it is whole.
    struct Tramo {
        qsizetype desde, hasta;
        std::pair<qsizetype, qsizetype> clave;
        QList<ValorSql> orden;
    };
    QList<Tramo> tramos;
    QSet<QString> lee;
    // The callback runs once per row. The first row builds the writer from the statement, which
    // fixes whether the key column exists and the starting order flag.
    const auto r = m_bd.recorrerSoloLectura(sentencia.valor().sql, sentencia.valor().params, &lee, [&](sqlite3_stmt *stmt) {
        if (!escritor) {
            escritor.emplace(stmt, seg.clave, seg.orden);
            c.conClave = escritor->columnaClave() >= 0;
            c.ordenado = escritor->ordenCompleto();
        } else {
            // Every row after the first is preceded by a comma.
            c.json += ',';
        }
        Tramo t{c.json.size(), 0, {0, 0}, {}};
        escritor->fila(stmt, c.json, c.conClave ? &t.clave : nullptr);
        t.hasta = c.json.size();
        if (!c.conClave)
            return;
        // Order values are kept only while the rows still come in order. For orden
        // {"nombre","id"}, a row ("b",2) followed by ("a",5) compares above 0 and ends the check.
        if (!seg.orden.isEmpty() && c.ordenado) {
            t.orden = escritor->orden(stmt);
            if (!tramos.isEmpty() && compararOrden(tramos.last().orden, t.orden) > 0)
                c.ordenado = false;
        }
        tramos.append(std::move(t));
    });
    // With no rows the writer is never built and conClave keeps its default true, so an empty
    // result counts as keyed with no rows.
    if (!r)
        return Fallo{QStringLiteral("No se pudo leer %1: %2").arg(s.consulta, r.error())};
    c.json += ']';
    c.fin = c.json.size();
    c.json += cola;
    // The stored size includes the envelope and is used by the next run's reservation.
    m_tamanos.insert(s.consulta, c.json.size());
    s.lee = lee.unite(d.dependencias);
    if (c.conClave) {
        c.filas.reserve(tramos.size());
        c.claves.reserve(tramos.size());
        // Views are made only now, since any earlier append could move the buffer. From here
        // c.json must not change until tomar moves it into s.base.
        const char *base = c.json.constData();
        for (Tramo &t : tramos) {
            const QByteArray clave = QByteArray::fromRawData(base + t.clave.first, t.clave.second - t.clave.first);
            // The key text null, or a repeated key, drops every view and leaves the result
            // unkeyed.
            if (clave == "null" || c.filas.contains(clave)) {
                c.conClave = false;
                c.filas.clear();
                c.claves.clear();
                break;
            }
            c.claves.append(clave);
            c.filas.insert(clave, Fila{QByteArray::fromRawData(base + t.desde, t.hasta - t.desde), std::move(t.orden)});
        }
    }
    return c;
}

void ConsultasVivas::tomar(Suscripcion &s, const Definicion &d, Corrida &&c)
{
    const Seguimiento &seg = d.seguimiento;
    // The exchange makes the warning appear at most once per subscription.
    if (!seg.tabla.isEmpty() && c.conClave && !c.ordenado && !seg.orden.isEmpty() && !std::exchange(s.avisada, true))
        qCWarning(lcVivas) << "la consulta" << s.consulta << "no viene en el orden declarado; se leerá entera";
    // Row-by-row following needs a declared table, a usable key, and either no declared order or
    // rows that were found in it.
    s.seguible = !seg.tabla.isEmpty() && c.conClave && (seg.orden.isEmpty() || c.ordenado);
    s.conClave = c.conClave;
    s.valor = std::move(c.valor);
    if (c.conClave) {
        s.filas = std::move(c.filas);
        s.orden = std::move(c.claves);
        s.todo.clear();
        s.base = std::move(c.json); // the rows and keys above are views into it
    } else {
        s.base.clear();
        s.filas.clear();
        s.orden.clear();
        // Only the array is kept. A block that is exactly the array (no envelope) is moved; a
        // first answer's block is sliced out.
        s.todo = c.inicio == 0 && c.fin == c.json.size() ? std::move(c.json) : c.json.sliced(c.inicio, c.fin - c.inicio);
    }
}

// A one-off read with no table tracking and no subscription. For a value, only its "filas" array
// is returned, which is empty if it has none.
Resultado<QJsonArray> ConsultasVivas::leer(const QString &consulta, const QJsonObject &params)
{
    const auto def = m_definiciones.constFind(consulta);
    if (def == m_definiciones.cend())
        return Fallo{QStringLiteral("Consulta desconocida: %1").arg(consulta)};
    if (def->calculo || def->valor) {
        const LectorVivo leerSql = [this](const QString &sql, const QJsonArray &p) {
            return m_bd.leerSoloLectura(sql, p, nullptr);
        };
        if (def->calculo)
            return def->calculo(params, leerSql);
        auto v = def->valor(params, leerSql);
        if (!v)
            return Fallo{v.error()};
        return v.valor().value(QLatin1String("filas")).toArray();
    }
    auto sentencia = def->constructor(params);
    if (!sentencia)
        return Fallo{sentencia.error()};
    auto filas = m_bd.leerSoloLectura(sentencia.valor().sql, sentencia.valor().params, nullptr);
    if (!filas)
        return Fallo{QStringLiteral("No se pudo leer %1: %2").arg(consulta, filas.error())};
    QJsonArray lista;
    for (const QJsonObject &f : filas.valor())
        lista.append(f);
    return lista;
}

Resultado<QByteArray> ConsultasVivas::suscribir(int conexion, const QString &consulta, const QJsonObject &params)
{
    const auto def = m_definiciones.constFind(consulta);
    if (def == m_definiciones.cend())
        return Fallo{QStringLiteral("Consulta desconocida: %1").arg(consulta)};
    Suscripcion s;
    s.conexion = conexion;
    s.consulta = consulta;
    s.params = params;
    // The counter advances even when the run below fails, giving ids s1, s2 and so on.
    const QString id = QStringLiteral("s%1").arg(m_siguiente++);
    // The answer is the block the rows are written into, not a copy of it.
    auto c = correr(s, *def, "{\"sub\":" + textoJson(id) + ",\"clave\":" + textoJson(def->seguimiento.clave) + ",\"filas\":",
                    "}");
    if (!c)
        return Fallo{c.error()};
    // Taken before tomar moves the block away; under Qt's implicit sharing both use one buffer.
    const QByteArray respuesta = c.valor().json;
    tomar(s, *def, std::move(c.valor()));
    // Stored only after a successful run.
    m_subs.insert(id, std::move(s));
    return respuesta;
}

void ConsultasVivas::desuscribir(int conexion, const QString &sub)
{
    const auto it = m_subs.find(sub);
    // Only the connection that opened a subscription can end it; an unknown or foreign id is
    // ignored.
    if (it == m_subs.end() || it->conexion != conexion)
        return;
    m_subs.erase(it);
    emit cerradas();
}

void ConsultasVivas::cerrarConexion(int conexion)
{
    // cerradas is emitted only when at least one subscription was removed.
    if (m_subs.removeIf([conexion](const auto &par) { return par.value().conexion == conexion; }) > 0)
        emit cerradas();
}

void ConsultasVivas::cerrarTodas()
{
    if (m_subs.isEmpty())
        return;
    m_subs.clear();
    emit cerradas();
}

void ConsultasVivas::invalidar(const QSet<QString> &nombres)
{
    bool alguna = false;
    for (Suscripcion &s : m_subs) {
        // Marks every subscription reading one of these names for a whole run on the next round.
        if (s.lee.intersects(nombres)) {
            s.sucia = true;
            s.completa = true;
            alguna = true;
        }
    }
    if (alguna)
        programar();
}

void ConsultasVivas::alCambiarFilas(const CambiosFilas &cambios)
{
    bool alguna = false;
    for (Suscripcion &s : m_subs) {
        const Seguimiento &seg = m_definiciones.value(s.consulta).seguimiento;
        for (auto it = cambios.cbegin(); it != cambios.cend(); ++it) {
            if (!s.lee.contains(it.key()))
                continue;
            s.sucia = alguna = true;
            // Rows only tell which keys changed for the table the result is made of, and only
            // while no row left it unseen and no row moved to another key.
            const QString columna = columnaTabla(seg);
            // A whole run is forced when the subscription is not followable, another table it
            // reads changed, every row of the table changed, the key's table column was written,
            // or rows were replaced while the table column is not "id".
            if (!s.seguible || it.key() != seg.tabla || it->todas || it->columnas.contains(columna)
                || (it->reemplazos && columna != QLatin1String("id")))
                s.completa = true;
        }
    }
    for (auto it = cambios.cbegin(); it != cambios.cend(); ++it) {
        // Rowids pile up across commits until the next round. For example, 4000 pending plus 200
        // new exceed 4096, so the table is marked todas and its rowids are dropped.
        CambiosTabla &p = m_pendientes[it.key()];
        p.todas |= it->todas || p.filas.size() + it->filas.size() > kFilasPendientes;
        if (p.todas)
            p.filas.clear();
        else
            p.filas += it->filas;
    }
    if (alguna)
        programar();
}

void ConsultasVivas::programar()
{
    // A round already scheduled will also serve this change.
    if (m_temporizador.isActive())
        return;
    // At most one round every 30 ms; a burst of commits costs one round.
    const qint64 pasado = m_desdeUltima.isValid() ? m_desdeUltima.elapsed() : kIntervaloMinimoMs;
    // If the last round was 10 ms ago the timer waits 20 ms; with no round yet, or one 40 ms ago,
    // it fires at once.
    m_temporizador.start(int(std::max<qint64>(0, kIntervaloMinimoMs - pasado)));
}

Resultado<QList<ValorSql>> ConsultasVivas::clavesDe(const Seguimiento &seg)
{
    const QString columna = columnaTabla(seg);
    const QString llave = seg.tabla + QLatin1Char('\n') + columna;
    // Cached per round by table and column, so subscriptions sharing them read the keys once.
    if (const auto it = m_clavesRonda.constFind(llave); it != m_clavesRonda.cend())
        return *it;
    QByteArray rowids = "[";
    for (qint64 r : m_pendientes.value(seg.tabla).filas) {
        if (rowids.size() > 1)
            rowids += ',';
        rowids += QByteArray::number(r);
    }
    rowids += ']';
    QList<ValorSql> claves;
    // "[]" is two bytes, so no pending rowids leave the key list empty; it is cached, and
    // seguirFilas then sends nothing.
    if (rowids.size() > 2) {
        QSet<QByteArray> vistas;
        const auto r = m_bd.recorrerSoloLectura(
            QStringLiteral("SELECT %1 FROM %2 WHERE rowid IN (SELECT value FROM json_each(?))")
                .arg(identificador(columna), identificador(seg.tabla)),
            {QString::fromLatin1(rowids)}, nullptr, [&](sqlite3_stmt *stmt) {
                ValorSql v = ValorSql::de(stmt, 0);
                // Rows whose key is NULL are skipped, and keys repeated across rowids (many rows
                // of one group) are kept once, compared by their JSON text.
                if (std::holds_alternative<std::monostate>(v.v))
                    return;
                const QByteArray json = v.json();
                if (vistas.contains(json))
                    return;
                vistas.insert(json);
                claves.append(std::move(v));
            });
        if (!r)
            return Fallo{r.error()};
    }
    m_clavesRonda.insert(llave, claves);
    return claves;
}

qsizetype ConsultasVivas::posicion(const Suscripcion &s, const QByteArray &clave, const QList<ValorSql> &orden) const
{
    // s.orden is sorted by the rows' stored order values, so a binary search finds the first row
    // with these values, then the equal run is scanned for the key. A linear search is the
    // fallback.
    if (!orden.isEmpty()) {
        const auto menor = [&](const QByteArray &k, const QList<ValorSql> &o) {
            return compararOrden(s.filas.value(k).orden, o) < 0;
        };
        auto i = std::lower_bound(s.orden.cbegin(), s.orden.cend(), orden, menor);
        for (; i != s.orden.cend() && compararOrden(s.filas.value(*i).orden, orden) == 0; ++i)
            if (*i == clave)
                return i - s.orden.cbegin();
    }
    return s.orden.indexOf(clave);
}

std::optional<QByteArray> ConsultasVivas::seguirCompleta(const QString &id, Suscripcion &s, const Definicion &d)
{
    auto r = correr(s, d);
    if (!r) {
        qCWarning(lcVivas) << r.error();
        return std::nullopt;
    }
    Corrida &n = r.valor();
    const QByteArray cabeza = "{\"sub\":" + textoJson(id);
    // A value's figures go with a change of its rows, or alone.
    const QByteArray valor = n.valor != s.valor ? ",\"valor\":" + n.valor : QByteArray();
    std::optional<QByteArray> mensaje;
    // If either result is unkeyed, the whole array is sent when the key state changed or the text
    // differs; otherwise only the changed figures are sent, if any.
    if (!s.conClave || !n.conClave) {
        if (s.conClave || n.conClave || s.todo != n.json)
            mensaje = cabeza + ",\"filas\":" + n.json + valor + '}';
        else if (!valor.isEmpty())
            mensaje = cabeza + valor + '}';
        tomar(s, d, std::move(n));
        return mensaje;
    }
    QList<QByteArray> quitar;
    for (const QByteArray &k : std::as_const(s.orden))
        if (!n.filas.contains(k))
            quitar.append(k);
    QList<qsizetype> puestas; // indexes in the new order
    QSet<QByteArray> puestasClaves;
    // Rows that are new, or whose JSON differs, are recorded by their index in the new order.
    for (qsizetype i = 0; i < n.claves.size(); ++i) {
        const auto antes = s.filas.constFind(n.claves[i]);
        if (antes == s.filas.cend() || antes->json != n.filas.value(n.claves[i]).json) {
            puestas.append(i);
            puestasClaves.insert(n.claves[i]);
        }
    }
    if (quitar.isEmpty() && puestas.isEmpty()) {
        if (!valor.isEmpty())
            mensaje = cabeza + valor + '}';
        tomar(s, d, std::move(n));
        return mensaje;
    }
    // The rows left untouched must keep their order, or the page could not place the others.
    bool enOrden = true;
    qsizetype j = 0;
    // Walks the old order, skipping removed and re-put keys, against the new order, skipping
    // re-put keys. From old [a,b,c] to new [a,c,b'] with b changed, a and c line up, so the check
    // passes.
    for (const QByteArray &k : std::as_const(s.orden)) {
        if (!n.filas.contains(k) || puestasClaves.contains(k))
            continue;
        while (j < n.claves.size() && puestasClaves.contains(n.claves[j]))
            ++j;
        if (j >= n.claves.size() || n.claves[j] != k) {
            enOrden = false;
            break;
        }
        ++j;
    }
    // Too many changes are sent whole. 60 changes over 100 rows exceed 50; 12 over 10 rows stay
    // within 16 and go as a patch.
    if (!enOrden || quitar.size() + puestas.size() > std::max<qsizetype>(16, n.claves.size() / 2)) {
        mensaje = cabeza + ",\"filas\":" + n.json + valor + '}';
    } else {
        QByteArray m = cabeza + ",\"quitar\":[" + quitar.join(',') + "],\"poner\":[";
        for (qsizetype p = 0; p < puestas.size(); ++p) {
            const qsizetype i = puestas[p];
            m += p ? ",{\"tras\":" : "{\"tras\":";
            // Each put row follows the key before it in the new order, or null at the top. Puts
            // run in ascending index, so any earlier put it refers to is already placed.
            m += i ? n.claves[i - 1] : QByteArray("null");
            m += ",\"fila\":" + n.filas.value(n.claves[i]).json + '}';
        }
        m += ']' + valor + '}';
        mensaje = std::move(m);
    }
    tomar(s, d, std::move(n));
    return mensaje;
}

std::optional<QByteArray> ConsultasVivas::seguirFilas(const QString &id, Suscripcion &s, const Definicion &d,
                                                      const QList<ValorSql> &claves)
{
    // No changed keys means nothing to send.
    if (claves.isEmpty())
        return std::nullopt;
    const Seguimiento &seg = d.seguimiento;
    auto sentencia = d.constructor(s.params);
    if (!sentencia) {
        qCWarning(lcVivas) << sentencia.error();
        return std::nullopt;
    }
    // The list's length is rounded up to a power of two (the last key repeated), so that a
    // handful of statements serve every round. An IN list, unlike IN (SELECT …), is pushed
    // down into a grouped query, which then reads only the changed groups.
    const qsizetype largo = qsizetype(std::bit_ceil(size_t(claves.size())));
    // The original statement becomes a subquery filtered on the key column, so only those keys are
    // read again.
    QString sql = QStringLiteral("SELECT * FROM (%1) WHERE %2 IN (").arg(sentencia.valor().sql, identificador(seg.clave));
    QJsonArray params = sentencia.valor().params;
    for (qsizetype i = 0; i < largo; ++i) {
        sql += i ? QStringLiteral(", ?") : QStringLiteral("?");
        params.append(comoParametro(claves[std::min(i, claves.size() - 1)]));
    }
    sql += QLatin1Char(')');
    QHash<QByteArray, Fila> nuevas;
    std::optional<EscritorFilas> escritor;
    bool util = true;
    const auto r = m_bd.recorrerSoloLectura(sql, params, nullptr, [&](sqlite3_stmt *stmt) {
        if (!escritor)
            escritor.emplace(stmt, seg.clave, seg.orden);
        // A missing key column or a repeated key makes this read useless, and the round falls back
        // to a whole run.
        if (escritor->columnaClave() < 0 || !util) {
            util = false;
            return;
        }
        QByteArray clave;
        EscritorFilas::valor(stmt, escritor->columnaClave(), clave);
        Fila f;
        escritor->fila(stmt, f.json);
        if (!seg.orden.isEmpty())
            f.orden = escritor->orden(stmt);
        if (nuevas.contains(clave))
            util = false;
        nuevas.insert(clave, std::move(f));
    });
    if (!r || !util) {
        if (!r)
            qCWarning(lcVivas) << "No se pudo leer" << s.consulta << r.error();
        return seguirCompleta(id, s, d);
    }

    QList<QByteArray> quitar, puestas;
    // Keys that were asked for and returned no row, but are currently shown, are removed.
    for (const ValorSql &v : claves) {
        const QByteArray k = v.json();
        if (!nuevas.contains(k) && s.filas.contains(k))
            quitar.append(k);
    }
    // QHash iteration order is arbitrary; the puts are ordered by position further down.
    for (auto it = nuevas.cbegin(); it != nuevas.cend(); ++it) {
        const auto antes = s.filas.constFind(it.key());
        if (antes == s.filas.cend() || antes->json != it->json)
            puestas.append(it.key());
    }
    if (quitar.isEmpty() && puestas.isEmpty())
        return std::nullopt;

    const bool ordenada = !seg.orden.isEmpty();
    // upper_bound puts the key after any row with equal order values.
    const auto insertarOrdenada = [&](const QByteArray &k, const QList<ValorSql> &o) {
        const auto i = std::upper_bound(s.orden.cbegin(), s.orden.cend(), o, [&](const QList<ValorSql> &x, const QByteArray &y) {
            return compararOrden(x, s.filas.value(y).orden) < 0;
        });
        s.orden.insert(i - s.orden.cbegin(), k);
    };
    // Removals are done first, each found through its stored order values.
    for (const QByteArray &k : std::as_const(quitar)) {
        const qsizetype i = posicion(s, k, s.filas.value(k).orden);
        if (i >= 0)
            s.orden.removeAt(i);
        s.filas.remove(k);
    }
    for (const QByteArray &k : std::as_const(puestas)) {
        Fila nueva = nuevas.take(k);
        const auto antes = s.filas.find(k);
        if (antes == s.filas.end()) {
            const QList<ValorSql> o = nueva.orden;
            s.filas.insert(k, std::move(nueva));
            if (ordenada)
                insertarOrdenada(k, o);
            else
                s.orden.append(k);
        } else if (ordenada && compararOrden(antes->orden, nueva.orden) != 0) {
            const qsizetype i = posicion(s, k, antes->orden);
            if (i >= 0)
                s.orden.removeAt(i);
            const QList<ValorSql> o = nueva.orden;
            *antes = std::move(nueva);
            insertarOrdenada(k, o);
        } else {
            *antes = std::move(nueva);
        }
    }
    // Positions are taken after every update and sorted, so each "tras" key is already in place on
    // the page when its row arrives.
    QList<std::pair<qsizetype, QByteArray>> lugares;
    for (const QByteArray &k : std::as_const(puestas))
        lugares.append({posicion(s, k, s.filas.value(k).orden), k});
    std::sort(lugares.begin(), lugares.end());

    // Only statement definitions can be seguible (computed ones name no table), so no "valor" is
    // ever needed here.
    QByteArray m = "{\"sub\":" + textoJson(id) + ",\"quitar\":[" + quitar.join(',') + "],\"poner\":[";
    for (qsizetype p = 0; p < lugares.size(); ++p) {
        const qsizetype i = lugares[p].first;
        m += p ? ",{\"tras\":" : "{\"tras\":";
        m += i > 0 ? s.orden[i - 1] : QByteArray("null");
        m += ",\"fila\":" + s.filas.value(lugares[p].second).json + '}';
    }
    m += "]}";
    return m;
}

void ConsultasVivas::vaciar()
{
    // Restarted when the round begins, so programar spaces rounds from their start.
    m_desdeUltima.start();
    m_clavesRonda.clear();
    // Iterates a copy of the ids and looks each one up again, so a subscription removed meanwhile
    // is skipped.
    const QStringList ids = m_subs.keys();
    for (const QString &id : ids) {
        auto it = m_subs.find(id);
        if (it == m_subs.end() || !it->sucia)
            continue;
        const auto def = m_definiciones.constFind(it->consulta);
        if (def == m_definiciones.cend())
            continue;
        it->sucia = false;
        bool completa = std::exchange(it->completa, false) || !it->seguible;
        std::optional<QByteArray> mensaje;
        if (!completa) {
            const Seguimiento &seg = def->seguimiento;
            // A table marked todas is treated like a failed key read, which forces a whole run.
            const auto claves = m_pendientes.value(seg.tabla).todas ? Resultado<QList<ValorSql>>(Fallo{QString()})
                                                                    : clavesDe(seg);
            // Over 512 changed keys, a whole run costs less.
            if (!claves || claves.valor().size() > kClavesMaximas)
                completa = true;
            else
                mensaje = seguirFilas(id, *it, *def, claves.valor());
        }
        if (completa)
            mensaje = seguirCompleta(id, *it, *def);
        if (mensaje)
            emit cambios(it->conexion, id, *mensaje);
    }
    // Pending rowids are cleared only after every subscription has been served, so all of them see
    // the same set.
    m_pendientes.clear();
    m_clavesRonda.clear();
}

} // namespace murendal::datos
