#include "rescate.h"

#include "celdas.h"

#include <QDateTime>
#include <QFile>
#include <QJsonObject>

#include <sqlite3.h>

#include <limits>

namespace murendal::datos {

const TablaRescatada *Rescate::tabla(const QString &nombre) const
{
    for (const TablaRescatada &t : tablas)
        if (t.tabla == nombre)
            return &t;
    return nullptr;
}

QString apartarArchivo(const QString &ruta)
{
    const QString aparte = ruta + QStringLiteral(".danado-") +
                           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!QFile::rename(ruta, aparte))
        return {};
    // The journal files belong to the damaged copy; a fresh file must not pick them up. Nor
    // must its witness (testigo_bd.h) speak for the fresh file.
    for (const char *sufijo : {"-wal", "-shm", "-testigo"})
        if (QFile::exists(ruta + QLatin1String(sufijo)))
            QFile::rename(ruta + QLatin1String(sufijo), aparte + QLatin1String(sufijo));
    return aparte;
}

namespace {

// One prepared statement, finalized with its owner.
struct Sentencia {
    sqlite3_stmt *stmt = nullptr;
    Sentencia(sqlite3 *db, const QByteArray &sql)
    {
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            stmt = nullptr;
        }
    }
    ~Sentencia() { sqlite3_finalize(stmt); }
    Sentencia(const Sentencia &) = delete;
    Sentencia &operator=(const Sentencia &) = delete;
};

// Where a seek for the first row from `desde` on lands: that row's rowid, the table's end,
// or a page that can't be read.
struct Sondeo {
    enum { Fila, Fin, Danada } tipo;
    qint64 rowid = 0;
};

Sondeo sondear(sqlite3_stmt *sonda, qint64 desde)
{
    sqlite3_reset(sonda);
    sqlite3_bind_int64(sonda, 1, desde);
    const int rc = sqlite3_step(sonda);
    Sondeo s{rc == SQLITE_ROW ? Sondeo::Fila : rc == SQLITE_DONE ? Sondeo::Fin : Sondeo::Danada,
             rc == SQLITE_ROW ? sqlite3_column_int64(sonda, 0) : 0};
    sqlite3_reset(sonda);
    return s;
}

// After a read from `desde` on failed before its first row: the rowid to go on reading from,
// or none when nothing readable follows. (Rowids here are positive: every table has a text
// key and its own rowids.)
std::optional<qint64> saltarDano(sqlite3_stmt *sonda, qint64 desde)
{
    constexpr qint64 kMaximo = std::numeric_limits<qint64>::max();
    Sondeo s = sondear(sonda, desde);
    // The next row is found by its rowid alone: only its content can't be read.
    if (s.tipo == Sondeo::Fila)
        return s.rowid < kMaximo ? std::optional<qint64>(s.rowid + 1) : std::nullopt;
    if (s.tipo == Sondeo::Fin)
        return std::nullopt;
    // A page is damaged: jump twice as far each time until a seek lands past it.
    qint64 malo = std::max<qint64>(desde, 1);
    if (malo != desde && (s = sondear(sonda, malo)).tipo != Sondeo::Danada)
        return s.tipo == Sondeo::Fila ? std::optional<qint64>(malo) : std::nullopt;
    const qint64 base = malo;
    std::optional<qint64> bueno;
    for (int potencia = 0; potencia < 63 && !bueno; ++potencia) {
        const qint64 salto = qint64(1) << potencia;
        if (base > kMaximo - salto)
            break;
        s = sondear(sonda, base + salto);
        if (s.tipo == Sondeo::Fin)
            return std::nullopt;
        if (s.tipo == Sondeo::Fila)
            bueno = base + salto;
        else
            malo = base + salto;
    }
    if (!bueno)
        return std::nullopt;
    // Back to the first rowid past the damage from which a seek reads.
    while (*bueno - malo > 1) {
        const qint64 medio = malo + (*bueno - malo) / 2;
        if (sondear(sonda, medio).tipo == Sondeo::Danada)
            malo = medio;
        else
            bueno = medio;
    }
    return bueno;
}

void leerTabla(sqlite3 *db, TablaRescatada &t)
{
    const QByteArray nombre = '"' + t.tabla.toUtf8().replace('"', "\"\"") + '"';
    Sentencia lectura(db, "SELECT rowid, * FROM " + nombre + " WHERE rowid >= ? ORDER BY rowid");
    Sentencia sonda(db, "SELECT rowid FROM " + nombre + " WHERE rowid >= ? ORDER BY rowid LIMIT 1");
    if (!lectura.stmt || !sonda.stmt)
        return; // its root or the schema can't be read: nothing of it
    const int n = sqlite3_column_count(lectura.stmt);
    for (int i = 1; i < n; ++i)
        t.columnas << QString::fromUtf8(sqlite3_column_name(lectura.stmt, i));
    qint64 desde = std::numeric_limits<qint64>::min();
    t.completa = true;
    for (;;) {
        sqlite3_reset(lectura.stmt);
        sqlite3_bind_int64(lectura.stmt, 1, desde);
        int rc;
        while ((rc = sqlite3_step(lectura.stmt)) == SQLITE_ROW) {
            const qint64 rowid = sqlite3_column_int64(lectura.stmt, 0);
            QJsonObject fila;
            for (int i = 1; i < n; ++i)
                fila.insert(t.columnas.at(i - 1), valorCelda(lectura.stmt, i));
            t.filas.append(fila);
            if (rowid == std::numeric_limits<qint64>::max())
                return;
            desde = rowid + 1;
        }
        if (rc == SQLITE_DONE)
            return;
        t.completa = false;
        const std::optional<qint64> seguir = saltarDano(sonda.stmt, desde);
        if (!seguir)
            return;
        desde = *seguir;
    }
}

} // namespace

Rescate rescatar(const QString &ruta, const QStringList &tablas, OtrasTablas ademas, const QStringList &excepto)
{
    Rescate r;
    sqlite3 *db = nullptr;
    // Read-only, and it must not create the file: a missing one yields nothing.
    if (sqlite3_open_v2(QFile::encodeName(ruta).constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        for (const QString &t : tablas)
            r.tablas.append({t, {}, {}, {}, false});
        return r;
    }
    sqlite3_busy_timeout(db, 5000);
    QHash<QString, QString> crear;
    QStringList orden;
    {
        Sentencia esquema(db, "SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
        int rc = SQLITE_ERROR;
        if (esquema.stmt) {
            while ((rc = sqlite3_step(esquema.stmt)) == SQLITE_ROW) {
                orden << textoCelda(esquema.stmt, 0);
                crear.insert(orden.last(), textoCelda(esquema.stmt, 1));
            }
        }
        r.esquemaLegible = rc == SQLITE_DONE;
    }
    QStringList pedidas = tablas;
    if (ademas == OtrasTablas::Si)
        for (const QString &t : std::as_const(orden))
            if (!pedidas.contains(t) && !excepto.contains(t))
                pedidas << t;
    for (const QString &nombre : std::as_const(pedidas)) {
        // A table the readable schema does not hold was never made: nothing is missing of it.
        if (r.esquemaLegible && !crear.contains(nombre))
            continue;
        TablaRescatada t{nombre, crear.value(nombre), {}, {}, false};
        if (r.esquemaLegible)
            leerTabla(db, t);
        r.tablas.append(std::move(t));
    }
    sqlite3_close(db);
    return r;
}

} // namespace murendal::datos
