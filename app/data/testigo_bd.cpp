/*
 * Keeps a small JSON record of the newest row of three device tables beside the database, and
 * compares it at start with what the database holds. The constructor reads what the last run left
 * into m_alIniciar, and faltante looks each named row up to count what is gone. seguir reads the
 * current newest rows, opens the file and follows tablasCambiadas. Within a burst of commits,
 * alConfirmar collects the changed tables and queues a single ponerAlDia, which rereads only those
 * tables and calls escribir when a newest row differs. textoFaltante turns a Faltante into the
 * user's sentence.
 */
#include "testigo_bd.h"

#include "registro_datos.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLoggingCategory>

namespace murendal::datos {

Q_LOGGING_CATEGORY(lcTestigo, "murendal.datos.testigo")

namespace {

// The device's own tables the witness follows, and the columns it keeps of their newest row.
struct TablaSeguida {
    const char *tabla;
    const char *clave; // in the witness's JSON
    // Spliced into the SELECTs; it must yield the aliases creada and estado, because ultimaFila
    // and faltante read those names, with NULL for the column a table does not keep.
    const char *columnas;
    // Selects which Testigo field this table fills; every loop below goes through it.
    UltimaFila Testigo::*fila;
};
const TablaSeguida kSeguidas[] = {
    {"ventas_pendientes", "venta", "creada_at AS creada, NULL AS estado", &Testigo::venta},
    {"pendientes", "registro", "NULL AS creada, NULL AS estado", &Testigo::registro},
    {"cajas_locales", "caja", "NULL AS creada, estado", &Testigo::caja},
};

QJsonObject filaAJson(const UltimaFila &f)
{
    // JSON numbers are doubles, so the rowid is stored as one.
    QJsonObject o{{"rowid", double(f.rowid)}, {"id", f.id}};
    // Empty fields are left out; filaDesdeJson reads a missing key back as an empty string, so the
    // round trip keeps them equal.
    if (!f.creada.isEmpty())
        o.insert(QStringLiteral("creada"), f.creada);
    if (!f.estado.isEmpty())
        o.insert(QStringLiteral("estado"), f.estado);
    return o;
}

std::optional<UltimaFila> filaDesdeJson(const QJsonValue &v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    UltimaFila f;
    // A missing rowid becomes -1 and is rejected below. {"rowid":0} passes as an empty table,
    // while {"rowid":7} without an id fails.
    f.rowid = qint64(o.value("rowid").toDouble(-1));
    f.id = o.value("id").toString();
    f.creada = o.value("creada").toString();
    f.estado = o.value("estado").toString();
    // A row without its id or rowid can't be looked for: the witness is not trusted.
    if (f.rowid < 0 || (f.rowid > 0 && f.id.isEmpty()))
        return std::nullopt;
    return f;
}

} // namespace

QJsonObject Testigo::aJson() const
{
    QJsonObject o;
    for (const TablaSeguida &t : kSeguidas)
        o.insert(QLatin1String(t.clave), filaAJson(this->*t.fila));
    return o;
}

std::optional<Testigo> Testigo::desdeJson(const QJsonObject &o)
{
    Testigo t;
    for (const TablaSeguida &s : kSeguidas) {
        const auto f = filaDesdeJson(o.value(QLatin1String(s.clave)));
        // One unreadable table rejects the whole witness.
        if (!f)
            return std::nullopt;
        t.*s.fila = *f;
    }
    return t;
}

// m_ruta is declared before m_archivo, so m_archivo is built from the path rutaDe computed. The
// constructor only reads the file; seguir opens it for writing.
TestigoBd::TestigoBd(QString rutaBd, QObject *parent) : QObject(parent), m_ruta(rutaDe(rutaBd)), m_archivo(m_ruta)
{
    QFile f(m_ruta);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return;
    // Written in place, a shorter witness is padded with blanks over the longer one before it.
    const QJsonDocument doc = QJsonDocument::fromJson(f.read(64 * 1024).trimmed());
    m_alIniciar = doc.isObject() ? Testigo::desdeJson(doc.object()) : std::nullopt;
    if (!m_alIniciar)
        qCWarning(lcTestigo).noquote() << "el testigo" << m_ruta << "no se pudo leer: no se tiene en cuenta";
}

Resultado<Faltante> TestigoBd::faltante(BdLocal &bd) const
{
    Faltante f;
    // No witness (none, or unreadable) gives an empty Faltante, whose hay() is false.
    if (!m_alIniciar)
        return f;
    for (const TablaSeguida &t : kSeguidas) {
        const UltimaFila &antes = (*m_alIniciar).*t.fila;
        // The table was empty when the witness was written, so there is nothing to look for.
        if (antes.rowid == 0)
            continue;
        const QString tabla = QLatin1String(t.tabla);
        const auto hay = bd.fila(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(QLatin1String(t.columnas), tabla),
                                 {antes.id});
        if (!hay)
            return Fallo{hay.error()};
        // The row is found by its id; only a missing row is counted below.
        if (hay.valor()) {
            // The newest box is there: its close may still be missing (a box is never opened again).
            if (t.fila == &Testigo::caja && antes.estado == QLatin1String("cerrada")
                && hay.valor()->value("estado").toString() == QLatin1String("abierta"))
                f.cierre = true;
            continue;
        }
        // Counts what is missing from the highest rowid left. The witness names rowid 120 and
        // max(rowid) is now 117: 3 missing. If the table is now empty, quedan is 0 and 120 are
        // missing. At least the named row itself always counts.
        const auto ultima = bd.fila(QStringLiteral("SELECT max(rowid) AS n FROM %1").arg(tabla));
        if (!ultima)
            return Fallo{ultima.error()};
        const qint64 quedan = ultima.valor() ? qint64(ultima.valor()->value("n").toDouble()) : 0;
        const qint64 faltan = std::max<qint64>(1, antes.rowid - quedan);
        if (t.fila == &Testigo::venta) {
            f.ventas = faltan;
            f.ultimaVenta = antes.creada;
        } else if (t.fila == &Testigo::registro) {
            f.registros = faltan;
        } else {
            // Any table other than the sale and record tables is taken to be the cash box.
            f.caja = true;
            f.cajaAbierta = antes.estado == QLatin1String("abierta");
        }
    }
    return f;
}

// The newest row of a followed table, from the end of its b-tree: one step, however long the history.
static Resultado<UltimaFila> ultimaFila(BdLocal &bd, const TablaSeguida &t)
{
    const auto r = bd.fila(QStringLiteral("SELECT rowid AS rowid, id, %1 FROM %2 ORDER BY rowid DESC LIMIT 1")
                               .arg(QLatin1String(t.columnas), QLatin1String(t.tabla)));
    if (!r)
        return Fallo{r.error()};
    UltimaFila fila;
    // No row leaves rowid 0 and empty fields, which is the empty-table mark.
    if (r.valor()) {
        fila.rowid = qint64(r.valor()->value("rowid").toDouble());
        fila.id = r.valor()->value("id").toString();
        fila.creada = r.valor()->value("creada").toString();
        fila.estado = r.valor()->value("estado").toString();
    }
    return fila;
}

Resultado<void> TestigoBd::seguir(BdLocal &bd)
{
    for (const TablaSeguida &t : kSeguidas) {
        const auto fila = ultimaFila(bd, t);
        if (!fila)
            return Fallo{fila.error()};
        m_actual.*t.fila = fila.valor();
    }
    // ReadWrite does not truncate, and Unbuffered sends each write straight to the file. The
    // current size becomes m_escritos, so the first write pads over the old witness.
    if (!m_archivo.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return Fallo{QStringLiteral("No se pudo escribir %1: %2").arg(m_ruta, m_archivo.errorString())};
    m_archivo.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    m_escritos = m_archivo.size();
    escribir();
    m_bd = &bd;
    // Commits are followed only after the first write. m_bd is cleared if the database is
    // destroyed, so ponerAlDia stops using it.
    connect(&bd, &BdLocal::tablasCambiadas, this, &TestigoBd::alConfirmar);
    connect(&bd, &QObject::destroyed, this, [this] { m_bd = nullptr; });
    return {};
}

TestigoBd::~TestigoBd()
{
    // Writes any tables still pending before the object goes away.
    ponerAlDia(); // a clean stop leaves it naming the last commit
}

void TestigoBd::alConfirmar(const QSet<QString> &tablas)
{
    // A ponerAlDia is already queued exactly when m_porLeer is non-empty, because ponerAlDia
    // empties it. In three quick commits, the first queues the call and the other two only add
    // tables.
    const bool agendado = !m_porLeer.isEmpty();
    for (const TablaSeguida &t : kSeguidas)
        if (tablas.contains(QLatin1String(t.tabla)))
            m_porLeer.insert(QLatin1String(t.tabla));
    if (!agendado && !m_porLeer.isEmpty())
        QMetaObject::invokeMethod(this, &TestigoBd::ponerAlDia, Qt::QueuedConnection);
}

void TestigoBd::ponerAlDia()
{
    // Emptying the set first makes a queued call that comes after a direct call (for example from
    // the destructor) do nothing. The early return drops the pending tables.
    const QSet<QString> tablas = std::exchange(m_porLeer, {});
    if (tablas.isEmpty() || !m_bd || m_bd->danada())
        return;
    Testigo nuevo = m_actual;
    for (const TablaSeguida &t : kSeguidas) {
        if (!tablas.contains(QLatin1String(t.tabla)))
            continue;
        const auto fila = ultimaFila(*m_bd, t);
        if (!fila) {
            qCWarning(lcTestigo).noquote() << "el testigo no pudo leer" << t.tabla << ":" << fila.error();
            // Nothing is written and m_actual keeps its old rows; a later commit to that table
            // reads it again.
            return;
        }
        nuevo.*t.fila = fila.valor();
    }
    // An upload marks rows sent without changing which row is newest: nothing to write.
    if (nuevo != m_actual) {
        m_actual = nuevo;
        escribir();
    }
}

void TestigoBd::escribir()
{
    QByteArray texto = QJsonDocument(m_actual.aJson()).toJson(QJsonDocument::Compact);
    // Old write of 180 bytes, new JSON of 172: 8 spaces are appended. The file stays 180 bytes, so
    // m_escritos never shrinks.
    if (texto.size() < m_escritos)
        texto.append(QByteArray(m_escritos - texto.size(), ' '));
    // One write at the start of the file: a killed process leaves the old witness or the new one.
    if (!m_archivo.seek(0) || m_archivo.write(texto) != texto.size()) {
        // Warns only once for each object; later failures are silent.
        if (!m_avisado)
            qCWarning(lcTestigo).noquote() << "no se pudo escribir el testigo" << m_ruta << ":" << m_archivo.errorString();
        m_avisado = true;
        return;
    }
    m_escritos = texto.size();
}

QString textoFaltante(const Faltante &f, const QTimeZone &zona)
{
    QStringList partes;
    if (f.ventas > 0) {
        // The saved timestamp is read as ISO with milliseconds. An empty or unparsable value makes
        // the date invalid, and the sentence then leaves the date out.
        const QDateTime cuando = QDateTime::fromString(f.ultimaVenta, Qt::ISODateWithMs).toTimeZone(zona);
        const QString fecha = cuando.isValid() ? QStringLiteral("el %1 a las %2").arg(cuando.toString(QStringLiteral("dd-MM-yyyy")),
                                                                                      cuando.toString(QStringLiteral("HH:mm")))
                                               : QString();
        // A single missing sale is named on its own; for more, the count leads and the date refers
        // to the newest one.
        if (f.ventas == 1)
            partes << (fecha.isEmpty() ? QStringLiteral("la última venta guardada")
                                       : QStringLiteral("la venta guardada %1").arg(fecha));
        else
            partes << cuantos(f.ventas, "venta guardada", "ventas guardadas")
                              + (fecha.isEmpty() ? QString() : QStringLiteral(" (la última, %1)").arg(fecha));
    }
    if (f.registros > 0)
        partes << cuantos(f.registros, "registro guardado (un gasto, un movimiento de caja u otro)",
                          "registros guardados (gastos, movimientos de caja u otros)");
    if (f.caja)
        partes << (f.cajaAbierta ? QStringLiteral("la caja abierta en este equipo")
                                 : QStringLiteral("la última caja de este equipo"));
    if (f.cierre)
        partes << QStringLiteral("el cierre de la caja");
    return enumerar(partes);
}

} // namespace murendal::datos
