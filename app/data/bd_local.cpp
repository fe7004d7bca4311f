#include "bd_local.h"

#include "esquema_local.h"
#include "filas_json.h"
#include "hilo.h"
#include "tiempo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace murendal::datos {

Q_LOGGING_CATEGORY(lcBd, "murendal.datos.bd")

// Past this many rows of one table in one commit, re-running a query costs less than
// re-reading the rows one key at a time.
static constexpr int kFilasListadas = 1000;

// Creates the file readable by its user only before SQLite opens it; SQLite gives the
// -wal and -shm files the same permissions.
static void crearPrivado(const QString &ruta)
{
    const QByteArray r = QFile::encodeName(ruta);
    const int fd = ::open(r.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    QFile::setPermissions(ruta, QFile::ReadOwner | QFile::WriteOwner);
}

Resultado<std::unique_ptr<BdLocal>> BdLocal::abrir(const QString &ruta)
{
    QDir().mkpath(QFileInfo(ruta).absolutePath());
    crearPrivado(ruta);
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(ruta).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("sin memoria");
        sqlite3_close(db);
        return Fallo{QStringLiteral("No se pudo abrir la base de datos local: %1").arg(msg)};
    }
    sqlite3_busy_timeout(db, 5000);
    std::unique_ptr<BdLocal> bd(new BdLocal(db, ruta, nullptr));
    // recursive_triggers: a row that INSERT OR REPLACE replaces fires its delete triggers, so the
    // counts the triggers keep stay true (see sentenciasConteos).
    const char *ajustes[] = {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=OFF",
                             "PRAGMA recursive_triggers=ON"};
    for (const char *sql : ajustes) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            const QString msg = bd->errorSqlite();
            return Fallo{QStringLiteral("No se pudo preparar la base de datos local: %1").arg(msg)};
        }
    }
    const Resultado<void> esquema = bd->transaccion([&bd]() -> Resultado<void> {
        for (const QString &sql : sentenciasEsquema())
            if (auto r = bd->ejecutar(sql); !r)
                return r;
        // A table an earlier version made gains the columns added since; none is ever dropped.
        for (const TablaLocal &t : tablasLocales()) {
            const QStringList tiene = bd->columnasLocales(QString::fromLatin1(t.nombre));
            for (const QString &columna : QString::fromLatin1(t.columnas).split(QStringLiteral(", "))) {
                if (tiene.contains(columna.section(u' ', 0, 0)))
                    continue;
                if (auto r = bd->ejecutar(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(QLatin1String(t.nombre), columna));
                    !r)
                    return r;
            }
        }
        bd->m_columnas.clear();
        bd->m_nombres.clear();
        // A file an earlier version made gains the indexes added since, here, once.
        for (const QString &sql : sentenciasIndices() + sentenciasConteos())
            if (auto r = bd->ejecutar(sql); !r)
                return r;
        return {};
    });
    if (!esquema)
        return Fallo{QStringLiteral("No se pudo crear el esquema local: %1").arg(esquema.error())};
    return bd;
}

BdLocal::BdLocal(sqlite3 *db, QString ruta, QObject *parent) : QObject(parent), m_db(db), m_ruta(std::move(ruta))
{
    sqlite3_set_authorizer(m_db, &BdLocal::autorizador, this);
    sqlite3_update_hook(m_db, &BdLocal::alActualizar, this);
    // Takes the place of SQLite's own automatic checkpoint, at the same size of the log.
    sqlite3_wal_hook(m_db, &BdLocal::alEscribirLog, this);
    m_reposo.setSingleShot(true);
    m_reposo.setInterval(kMsReposo);
    connect(&m_reposo, &QTimer::timeout, this, &BdLocal::puntoDeReposo);
}

// SQLite's default: a checkpoint once the log holds this many pages.
static constexpr int kPaginasPorPunto = 1000;

int BdLocal::alEscribirLog(void *yo, sqlite3 *, const char *, int paginas)
{
    auto *bd = static_cast<BdLocal *>(yo);
    bd->m_reposo.start(); // the quiet spell starts again from this commit
    if (paginas >= 4 * kPaginasPorPunto) {
        bd->puntoDeControl(); // no event loop ran the one asked for
    } else if (paginas >= kPaginasPorPunto && !bd->m_puntoPedido) {
        bd->m_puntoPedido = true;
        QMetaObject::invokeMethod(bd, &BdLocal::puntoDeControl, Qt::QueuedConnection);
    }
    return SQLITE_OK;
}

void BdLocal::puntoDeControl()
{
    m_puntoPedido = false;
    // Inside a transaction the next commit asks again; a closed or damaged file is not written.
    if (!m_db || m_danada || m_profundidad > 0)
        return;
    // Passive, as SQLite's own: what a reader still needs is copied at a later one.
    if (const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        rc != SQLITE_OK && rc != SQLITE_BUSY)
        qCWarning(lcBd) << "punto de control no hecho:" << fallo(rc); // damage is told by fallo
}

void BdLocal::puntoDeReposo()
{
    if (!m_db || m_danada)
        return;
    if (m_profundidad > 0) {
        m_reposo.start(); // a transaction spans the spell: its commit starts another
        return;
    }
    int enLog = 0, copiadas = 0;
    const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &enLog, &copiadas);
    if (rc == SQLITE_OK && copiadas >= enLog) {
        emit archivoAlDia();
        return;
    }
    // A reader of another connection still needs part of the log (or the disk refused): the
    // next quiet spell tries again.
    if (rc != SQLITE_OK && rc != SQLITE_BUSY)
        qCWarning(lcBd) << "punto de control en reposo no hecho:" << fallo(rc);
    if (!m_danada)
        m_reposo.start();
}

void BdLocal::alActualizar(void *yo, int accion, const char *base, const char *tabla, qint64 rowid)
{
    // Deletes are known from the statement (see correr); the hook misses truncations anyway.
    // The connection's scratch tables (the temp database) are nobody's data.
    if (accion == SQLITE_DELETE || qstrcmp(base, "temp") == 0)
        return;
    auto *bd = static_cast<BdLocal *>(yo);
    if (!bd->m_cambiosUltima || bd->m_ultimaTabla != tabla) {
        bd->m_ultimaTabla = tabla;
        bd->m_cambiosUltima = &bd->m_cambios[QString::fromUtf8(tabla)];
    }
    CambiosTabla &c = *bd->m_cambiosUltima;
    if (c.todas)
        return;
    if (c.filas.size() >= kFilasListadas) {
        c.todas = true;
        c.filas.clear();
        return;
    }
    c.filas.append(rowid);
}

// Whether an update left a column's value as it was (same type, same bytes).
static bool mismoValor(sqlite3_value *a, sqlite3_value *b)
{
    const int tipo = sqlite3_value_type(a);
    if (tipo != sqlite3_value_type(b))
        return false;
    switch (tipo) {
    case SQLITE_NULL:
        return true;
    case SQLITE_INTEGER:
        return sqlite3_value_int64(a) == sqlite3_value_int64(b);
    case SQLITE_FLOAT:
        return sqlite3_value_double(a) == sqlite3_value_double(b);
    case SQLITE_TEXT: {
        const unsigned char *x = sqlite3_value_text(a), *y = sqlite3_value_text(b);
        const int n = sqlite3_value_bytes(a);
        return n == sqlite3_value_bytes(b) && std::memcmp(x, y, size_t(n)) == 0;
    }
    default: {
        const void *x = sqlite3_value_blob(a), *y = sqlite3_value_blob(b);
        const int n = sqlite3_value_bytes(a);
        return n == sqlite3_value_bytes(b) && (n == 0 || std::memcmp(x, y, size_t(n)) == 0);
    }
    }
}

// The pre-update hook is set only while a statement that may update rows steps (a plain UPDATE,
// an upsert, a trigger's UPDATE): with it set, SQLite would delete a whole table row by row
// instead of clearing it, and every insert would pay a call.
class BdLocal::ColumnasReales
{
public:
    ColumnasReales(BdLocal &bd, const Sentencia &s)
    {
        if (s.pone.isEmpty())
            return;
        m_bd = &bd;
        // Read before stepping: the hook may not run statements of its own.
        for (auto it = s.pone.cbegin(); it != s.pone.cend(); ++it)
            bd.nombresColumnas(it.key());
        if (bd.m_siguiendoColumnas++ == 0)
            sqlite3_preupdate_hook(bd.m_db, &BdLocal::antesDeActualizar, &bd);
    }
    ~ColumnasReales()
    {
        if (m_bd && --m_bd->m_siguiendoColumnas == 0)
            sqlite3_preupdate_hook(m_bd->m_db, nullptr, nullptr);
    }
    ColumnasReales(const ColumnasReales &) = delete;
    ColumnasReales &operator=(const ColumnasReales &) = delete;

private:
    BdLocal *m_bd = nullptr;
};

const QStringList &BdLocal::nombresColumnas(const QString &tabla)
{
    auto it = m_nombres.find(tabla);
    if (it != m_nombres.end())
        return *it;
    QStringList nombres;
    sqlite3_stmt *stmt = nullptr;
    // The name comes from SQLite's own authorizer, quoted as an identifier all the same.
    const QByteArray sql = "PRAGMA main.table_info(\"" + tabla.toUtf8().replace('"', "\"\"") + "\")";
    if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK)
        while (sqlite3_step(stmt) == SQLITE_ROW)
            nombres << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
    sqlite3_finalize(stmt);
    return *m_nombres.insert(tabla, nombres);
}

void BdLocal::antesDeActualizar(void *yo, sqlite3 *db, int accion, const char *base, const char *tabla, qint64, qint64)
{
    if (accion != SQLITE_UPDATE || qstrcmp(base, "main") != 0)
        return;
    auto *bd = static_cast<BdLocal *>(yo);
    const QString nombre = QString::fromUtf8(tabla);
    auto it = bd->m_cambios.find(nombre);
    if (it == bd->m_cambios.end()) {
        it = bd->m_cambios.insert(nombre, {});
        bd->m_cambiosUltima = nullptr; // the hash may have grown
    }
    CambiosTabla &c = *it;
    if (c.todas)
        return;
    const QStringList &columnas = bd->m_nombres.value(nombre);
    const int n = sqlite3_preupdate_count(db);
    for (int i = 0; i < n; ++i) {
        sqlite3_value *antes = nullptr, *despues = nullptr;
        if (i >= columnas.size() || sqlite3_preupdate_old(db, i, &antes) != SQLITE_OK ||
            sqlite3_preupdate_new(db, i, &despues) != SQLITE_OK) {
            c.todas = true; // what changed is not known: read it all again
            c.filas.clear();
            return;
        }
        if (!mismoValor(antes, despues))
            c.columnas.insert(columnas.at(i));
    }
}

BdLocal::~BdLocal()
{
    {
        // A check still running stops at its next step; its answer is dropped with this object.
        const std::lock_guard<std::mutex> bloqueo(m_mutexComprobacion);
        if (m_dbComprobacion)
            sqlite3_interrupt(m_dbComprobacion);
    }
    if (m_comprobacion.joinable())
        m_comprobacion.join();
    // A clean stop leaves the whole database in the file and the log empty, so that the file
    // alone (a copy, a backup) holds everything. A damaged file is left as it is.
    if (m_db && !m_danada) {
        if (const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
            rc != SQLITE_OK)
            qCWarning(lcBd) << "punto de control al cerrar no hecho:" << errorSqlite();
    }
    for (sqlite3_stmt *s : {m_empezar, m_confirmar, m_deshacer})
        sqlite3_finalize(s);
    for (Sentencia *s : std::as_const(m_sentencias)) {
        sqlite3_finalize(s->stmt);
        delete s;
    }
    if (m_db && sqlite3_close(m_db) != SQLITE_OK) {
        // A statement someone else prepared is still open: the file closes once it is finalized.
        qCWarning(lcBd) << "el archivo de datos queda abierto hasta que terminen sus sentencias:" << errorSqlite();
        sqlite3_close_v2(m_db);
    }
}

void BdLocal::cerrar()
{
    m_danada = true; // already told: only a damaged file is closed to be set aside
    if (!m_db)
        return;
    for (sqlite3_stmt **s : {&m_empezar, &m_confirmar, &m_deshacer}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    for (Sentencia *s : std::as_const(m_sentencias)) {
        sqlite3_finalize(s->stmt);
        delete s;
    }
    m_sentencias.clear();
    // The file goes aside as it is: its write-ahead log stays beside it, uncopied.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(m_db);
    m_db = nullptr;
}

void BdLocal::marcarDanada(const QString &detalle)
{
    if (m_danada)
        return;
    m_danada = true;
    qCCritical(lcBd).noquote() << "el archivo de datos" << m_ruta << "está dañado:" << detalle;
    emit danoEncontrado(detalle);
}

QString BdLocal::fallo(int rc)
{
    const QString detalle = errorSqlite();
    const int primario = rc & 0xff;
    if (primario == SQLITE_CORRUPT || primario == SQLITE_NOTADB) {
        marcarDanada(detalle);
        return QString::fromUtf8(kTextoDatosDanados);
    }
    return detalle;
}

void BdLocal::comprobarIntegridad()
{
    if (m_comprobacion.joinable() || m_danada)
        return;
    m_comprobacion = std::thread([this, ruta = QFile::encodeName(m_ruta)] {
        sqlite3 *db = nullptr;
        QString dano;
        if (sqlite3_open_v2(ruta.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
            {
                const std::lock_guard<std::mutex> bloqueo(m_mutexComprobacion);
                m_dbComprobacion = db;
            }
            sqlite3_busy_timeout(db, 5000);
            sqlite3_stmt *stmt = nullptr;
            int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(20)", -1, &stmt, nullptr);
            QStringList lineas;
            if (rc == SQLITE_OK)
                while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
                    lineas << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
            const int primario = rc & 0xff;
            if (primario == SQLITE_CORRUPT || primario == SQLITE_NOTADB)
                dano = QString::fromUtf8(sqlite3_errmsg(db));
            else if (rc == SQLITE_DONE && lineas != QStringList{QStringLiteral("ok")})
                dano = lineas.join(QLatin1Char('\n'));
            // Anything else (interrupted, busy past its wait) tells nothing about the file.
            sqlite3_finalize(stmt);
            {
                const std::lock_guard<std::mutex> bloqueo(m_mutexComprobacion);
                m_dbComprobacion = nullptr;
            }
        }
        sqlite3_close(db);
        if (!dano.isEmpty())
            QMetaObject::invokeMethod(this, [this, dano] { marcarDanada(dano); }, Qt::QueuedConnection);
    });
}

int BdLocal::autorizador(void *yo, int accion, const char *a, const char *b, const char *base, const char *)
{
    auto *bd = static_cast<BdLocal *>(yo);
    Sentencia *s = bd->m_preparando;
    if (!s || !a || qstrcmp(base, "temp") == 0)
        return SQLITE_OK;
    const QString tabla = QString::fromUtf8(a);
    if (tabla.startsWith(QLatin1String("sqlite_")))
        return SQLITE_OK;
    switch (accion) {
    case SQLITE_INSERT:
        s->escribe.insert(tabla);
        break;
    case SQLITE_UPDATE:
        s->escribe.insert(tabla);
        if (b)
            s->pone[tabla].insert(QString::fromUtf8(b));
        break;
    case SQLITE_DELETE:
        s->escribe.insert(tabla);
        s->borra.insert(tabla);
        break;
    case SQLITE_READ:
        s->lee.insert(tabla);
        break;
    default:
        break;
    }
    return SQLITE_OK;
}

QString BdLocal::errorSqlite() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

Resultado<BdLocal::Sentencia *> BdLocal::preparar(const QString &sql)
{
    comprobarHilo(this, "BdLocal::preparar");
    if (m_danada)
        return Fallo{QString::fromUtf8(kTextoDatosDanados)};
    if (Sentencia *s = m_sentencias.value(sql))
        return s;
    auto *s = new Sentencia;
    m_preparando = s;
    const QByteArray texto = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(m_db, texto.constData(), int(texto.size()), SQLITE_PREPARE_PERSISTENT,
                                      &s->stmt, nullptr);
    m_preparando = nullptr;
    if (rc != SQLITE_OK || !s->stmt) {
        const QString msg = fallo(rc);
        delete s;
        return Fallo{msg};
    }
    s->soloLectura = sqlite3_stmt_readonly(s->stmt);
    // An upsert (ON CONFLICT … DO) keeps the row it meets and the update hook names it; only a
    // REPLACE drops one unseen.
    s->reemplaza = sql.contains(QLatin1String("REPLACE"), Qt::CaseInsensitive);
    // Statements that change the schema or the connection are not cached.
    m_sentencias.insert(sql, s);
    return s;
}

static int enlazarValor(sqlite3_stmt *stmt, int i, const QJsonValue &v, bool instante);

Resultado<void> BdLocal::enlazar(sqlite3_stmt *stmt, const QJsonArray &params)
{
    // Every parameter is bound again below (the counts must match), so none is cleared first.
    sqlite3_reset(stmt);
    if (qsizetype(params.size()) != sqlite3_bind_parameter_count(stmt))
        return Fallo{QStringLiteral("Número de parámetros incorrecto")};
    for (int i = 0; i < params.size(); ++i)
        if (enlazarValor(stmt, i + 1, params.at(i), false) != SQLITE_OK)
            return Fallo{errorSqlite()};
    return {};
}

Resultado<void> BdLocal::enlazar(sqlite3_stmt *stmt, Valores params)
{
    sqlite3_reset(stmt);
    if (qsizetype(params.size()) != sqlite3_bind_parameter_count(stmt))
        return Fallo{QStringLiteral("Número de parámetros incorrecto")};
    int i = 1;
    for (const Parametro &p : params)
        if (p.enlazar(stmt, i++) != SQLITE_OK)
            return Fallo{errorSqlite()};
    return {};
}

// A whole number binds as an integer ("1501", not "1501.0").
static int enlazarNumero(sqlite3_stmt *stmt, int i, double d)
{
    if (d == std::floor(d) && std::fabs(d) < 9.0e15)
        return sqlite3_bind_int64(stmt, i, qint64(d));
    return sqlite3_bind_double(stmt, i, d);
}

// Empty text binds as NULL.
static int enlazarUtf8(sqlite3_stmt *stmt, int i, const QByteArray &u)
{
    if (u.isEmpty())
        return sqlite3_bind_null(stmt, i);
    return sqlite3_bind_text(stmt, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

int Parametro::enlazar(sqlite3_stmt *stmt, int i) const
{
    switch (m_tipo) {
    case Tipo::Nulo:
        break;
    case Tipo::Numero:
        return enlazarNumero(stmt, i, m_numero);
    case Tipo::Utf8:
        return enlazarUtf8(stmt, i, *m_utf8);
    case Tipo::Texto:
        // Qt's conversion is much faster than SQLite's on a long text, such as a sale's payload.
        return enlazarUtf8(stmt, i, m_texto->toUtf8());
    }
    return sqlite3_bind_null(stmt, i);
}

Resultado<Filas> BdLocal::correr(Sentencia *s, const QJsonArray &params, Devolver devolver)
{
    if (auto r = enlazar(s->stmt, params); !r)
        return Fallo{r.error()};
    return correrEnlazada(s, devolver);
}

Resultado<Filas> BdLocal::correrEnlazada(Sentencia *s, Devolver devolver)
{
    Filas filas;
    const int n = sqlite3_column_count(s->stmt);
    // Rows are copies of one object that already holds every column: filling values in
    // place is much cheaper than inserting keys one by one (QJsonObject keeps them sorted).
    // A statement re-prepared after a column was added has another count.
    if (devolver == Devolver::Filas && s->posicion.size() != n) {
        s->plantilla = {};
        for (int i = 0; i < n; ++i)
            s->plantilla.insert(QString::fromUtf8(sqlite3_column_name(s->stmt, i)), QJsonValue::Null);
        s->posicion.resize(n);
        for (int i = 0; i < n; ++i) {
            const QString nombre = QString::fromUtf8(sqlite3_column_name(s->stmt, i));
            s->posicion[i] = std::distance(s->plantilla.constBegin(), s->plantilla.constFind(nombre));
        }
    }
    const QJsonObject &plantilla = s->plantilla;
    const QList<qsizetype> &posicion = s->posicion;
    const qint64 cambiosAntes = sqlite3_total_changes64(m_db);
    const ColumnasReales columnas(*this, *s);
    int rc;
    while ((rc = sqlite3_step(s->stmt)) == SQLITE_ROW) {
        if (devolver == Devolver::Nada)
            continue;
        QJsonObject fila = plantilla;
        const auto inicio = fila.begin();
        for (int i = 0; i < n; ++i) {
            QJsonValueRef celda = (inicio + posicion[i]).value();
            switch (sqlite3_column_type(s->stmt, i)) {
            case SQLITE_INTEGER:
                celda = qint64(sqlite3_column_int64(s->stmt, i));
                break;
            case SQLITE_FLOAT:
                celda = sqlite3_column_double(s->stmt, i);
                break;
            case SQLITE_NULL:
                break;
            default:
                celda = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s->stmt, i)),
                                          sqlite3_column_bytes(s->stmt, i));
            }
        }
        filas.append(std::move(fila));
    }
    const QString error = rc == SQLITE_DONE ? QString() : fallo(rc);
    sqlite3_reset(s->stmt);
    if (!error.isEmpty())
        return Fallo{error};
    anotar(s, sqlite3_total_changes64(m_db) != cambiosAntes);
    return filas;
}

void BdLocal::anotar(Sentencia *s, bool cambio)
{
    // A read, or a write that met no row (an update of nothing, a copy of what is already
    // there): nothing to announce. Every write before it was noted (or announced) when it ran.
    if (s->soloLectura || !cambio)
        return;
    // What a statement writes is the same every run: noted once per commit is enough (a sale
    // updates several lots with one statement).
    if (s->anotadaEn == m_ronda)
        return;
    s->anotadaEn = m_ronda;
    // The columns an update changed were noted row by row as it ran (antesDeActualizar).
    m_escritas.unite(s->escribe);
    for (const QString &t : std::as_const(s->borra))
        m_cambios[t].todas = true;
    if (s->reemplaza)
        for (const QString &t : std::as_const(s->escribe))
            m_cambios[t].reemplazos = true;
    m_cambiosUltima = nullptr; // the hash may have grown
    if (m_profundidad == 0 && sqlite3_get_autocommit(m_db))
        anunciarCambios();
}

void BdLocal::olvidarCambios()
{
    ++m_ronda;
    m_escritas.clear();
    m_cambios.clear();
    m_cambiosUltima = nullptr;
}

void BdLocal::anunciarCambios()
{
    ++m_ronda;
    CambiosFilas cambios = std::exchange(m_cambios, {});
    m_cambiosUltima = nullptr;
    if (m_escritas.isEmpty())
        return;
    const QSet<QString> tablas = std::exchange(m_escritas, {});
    for (auto it = cambios.begin(); it != cambios.end();) {
        if (!tablas.contains(it.key())) {
            it = cambios.erase(it);
            continue;
        }
        // Each row once, in the order first written.
        QSet<qint64> vistas;
        it->filas.removeIf([&vistas](qint64 r) {
            if (vistas.contains(r))
                return true;
            vistas.insert(r);
            return false;
        });
        ++it;
    }
    emit filasCambiadas(cambios);
    emit tablasCambiadas(tablas);
}

Resultado<void> BdLocal::ejecutar(const QString &sql, const QJsonArray &params)
{
    auto s = preparar(sql);
    if (!s)
        return Fallo{s.error()};
    auto r = correr(s.valor(), params, Devolver::Nada);
    if (!r)
        return Fallo{r.error()};
    return {};
}

Resultado<void> BdLocal::ejecutar(const QString &sql, Valores params)
{
    auto s = preparar(sql);
    if (!s)
        return Fallo{s.error()};
    if (auto r = enlazar(s.valor()->stmt, params); !r)
        return r;
    auto r = correrEnlazada(s.valor(), Devolver::Nada);
    if (!r)
        return Fallo{r.error()};
    return {};
}

int BdLocal::cambios() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

Resultado<Filas> BdLocal::filas(const QString &sql, const QJsonArray &params)
{
    auto s = preparar(sql);
    if (!s)
        return Fallo{s.error()};
    return correr(s.valor(), params, Devolver::Filas);
}

Resultado<std::optional<QJsonObject>> BdLocal::fila(const QString &sql, const QJsonArray &params)
{
    auto r = filas(sql, params);
    if (!r)
        return Fallo{r.error()};
    if (r.valor().isEmpty())
        return std::optional<QJsonObject>();
    return std::optional<QJsonObject>(r.valor().first());
}

Resultado<BdLocal::Sentencia *> BdLocal::prepararSoloLectura(const QString &sql, QSet<QString> *tablasLeidas)
{
    auto s = preparar(sql);
    if (!s)
        return Fallo{s.error()};
    if (!s.valor()->soloLectura || !s.valor()->escribe.isEmpty())
        return Fallo{QStringLiteral("Una consulta en vivo no puede escribir")};
    if (tablasLeidas)
        *tablasLeidas = s.valor()->lee;
    return s;
}

Resultado<Filas> BdLocal::leerSoloLectura(const QString &sql, const QJsonArray &params, QSet<QString> *tablasLeidas)
{
    auto s = prepararSoloLectura(sql, tablasLeidas);
    if (!s)
        return Fallo{s.error()};
    return correr(s.valor(), params, Devolver::Filas);
}

Resultado<void> BdLocal::recorrerSoloLectura(const QString &sql, const QJsonArray &params, QSet<QString> *tablasLeidas,
                                             const std::function<void(sqlite3_stmt *)> &porFila)
{
    return recorrer(sql, tablasLeidas, [&](sqlite3_stmt *stmt) { return enlazar(stmt, params); }, porFila);
}

Resultado<void> BdLocal::recorrerSoloLectura(const QString &sql, Valores params,
                                             const std::function<void(sqlite3_stmt *)> &porFila)
{
    return recorrer(sql, nullptr, [&](sqlite3_stmt *stmt) { return enlazar(stmt, params); }, porFila);
}

Resultado<void> BdLocal::recorrer(const QString &sql, QSet<QString> *tablasLeidas,
                                  const std::function<Resultado<void>(sqlite3_stmt *)> &enlazarCon,
                                  const std::function<void(sqlite3_stmt *)> &porFila)
{
    auto s = prepararSoloLectura(sql, tablasLeidas);
    if (!s)
        return Fallo{s.error()};
    sqlite3_stmt *stmt = s.valor()->stmt;
    if (auto r = enlazarCon(stmt); !r)
        return r;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        porFila(stmt);
    const QString error = rc == SQLITE_DONE ? QString() : fallo(rc);
    sqlite3_reset(stmt);
    if (!error.isEmpty())
        return Fallo{error};
    return {};
}

Resultado<void> BdLocal::transaccion(const std::function<Resultado<void>()> &trabajo)
{
    comprobarHilo(this, "BdLocal::transaccion");
    if (m_profundidad > 0) {
        ++m_profundidad;
        Resultado<void> r = trabajo();
        --m_profundidad;
        return r;
    }
    if (m_danada)
        return Fallo{QString::fromUtf8(kTextoDatosDanados)};
    if (const int rc = controlar(m_empezar, "BEGIN IMMEDIATE"); rc != SQLITE_DONE) {
        const QString e = fallo(rc);
        return Fallo{m_danada ? e : QStringLiteral("No se pudo empezar la escritura: %1").arg(e)};
    }
    m_profundidad = 1;
    Resultado<void> r = trabajo();
    m_profundidad = 0;
    if (r) {
        if (const int rc = controlar(m_confirmar, "COMMIT"); rc != SQLITE_DONE) {
            const QString e = fallo(rc);
            r = Fallo{m_danada ? e : QStringLiteral("No se pudo guardar: %1").arg(e)};
        }
    }
    if (!r) {
        if (m_db && !sqlite3_get_autocommit(m_db))
            controlar(m_deshacer, "ROLLBACK");
        olvidarCambios();
        return r;
    }
    anunciarCambios();
    return r;
}

int BdLocal::controlar(sqlite3_stmt *&stmt, const char *sql)
{
    if (!m_db)
        return SQLITE_MISUSE;
    if (!stmt)
        if (const int rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr); rc != SQLITE_OK)
            return rc;
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return rc;
}

QStringList BdLocal::columnasLocales(const QString &tabla)
{
    if (auto it = m_columnas.constFind(tabla); it != m_columnas.cend())
        return *it;
    QStringList columnas;
    if (m_danada)
        return columnas;
    // PRAGMA table_info takes no bound table name; the name is checked against the schema first.
    bool conocida = false;
    for (const TablaLocal &t : tablasLocales())
        conocida |= tabla == QLatin1String(t.nombre);
    if (!conocida)
        return columnas;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = QStringLiteral("PRAGMA table_info(%1)").arg(tabla).toUtf8();
    if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW)
            columnas << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
    }
    sqlite3_finalize(stmt);
    m_columnas.insert(tabla, columnas);
    return columnas;
}

// The device's own form of an instant, which needs no normalising: 2026-01-02T03:04:05.678Z.
static bool esInstanteCanonico(const QString &t)
{
    if (t.size() != 24)
        return false;
    static const char forma[] = "0000-00-00T00:00:00.000Z";
    for (int i = 0; i < 24; ++i) {
        const char16_t c = t[i].unicode();
        if (forma[i] == '0' ? (c < u'0' || c > u'9') : c != char16_t(forma[i]))
            return false;
    }
    return true;
}

// Binds one value as ejecutar() says, without copying it first. Whole numbers stay integers
// so a text column reads "1501", not "1501.0".
static int enlazarValor(sqlite3_stmt *stmt, int i, const QJsonValue &v, bool instante)
{
    switch (v.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return sqlite3_bind_null(stmt, i);
    case QJsonValue::Bool:
        return sqlite3_bind_int(stmt, i, v.toBool() ? 1 : 0);
    case QJsonValue::Double:
        return enlazarNumero(stmt, i, v.toDouble());
    case QJsonValue::String: {
        QString t = v.toString();
        if (!t.isEmpty() && instante && !esInstanteCanonico(t))
            t = normalizarInstante(t);
        return enlazarUtf8(stmt, i, t.toUtf8());
    }
    case QJsonValue::Object:
    case QJsonValue::Array: {
        QByteArray json;
        EscritorFilas::json(v, json);
        return enlazarUtf8(stmt, i, json);
    }
    }
    return sqlite3_bind_null(stmt, i);
}

// The statement that writes one row of `columnas` into `tabla` as `reemplazar` says.
static QString sentenciaInsertar(const QString &tabla, const QStringList &columnas, Reemplazar reemplazar)
{
    const QString lista = columnas.join(QStringLiteral(", "));
    const QString marcas = QStringList(columnas.size(), QStringLiteral("?")).join(QStringLiteral(", "));
    switch (reemplazar) {
    case Reemplazar::No:
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(tabla, lista, marcas);
    case Reemplazar::Si:
        return QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)").arg(tabla, lista, marcas);
    case Reemplazar::SiDifiere:
        break;
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) %4").arg(tabla, lista, marcas, siDifiere(tabla, columnas));
}

QString siDifiere(const QString &tabla, const QStringList &columnas)
{
    QStringList poner, distinto;
    for (const QString &c : columnas) {
        if (c == QLatin1String("id"))
            continue;
        poner << QStringLiteral("%1 = excluded.%1").arg(c);
        distinto << QStringLiteral("%1.%2 IS NOT excluded.%2").arg(tabla, c);
    }
    if (poner.isEmpty())
        return QStringLiteral("ON CONFLICT(id) DO NOTHING");
    return QStringLiteral("ON CONFLICT(id) DO UPDATE SET %1 WHERE %2")
        .arg(poner.join(QStringLiteral(", ")), distinto.join(QStringLiteral(" OR ")));
}

Resultado<void> BdLocal::insertarFilas(const QString &tabla, const QStringList &columnas, const Filas &filas,
                                       Reemplazar reemplazar)
{
    if (filas.isEmpty() || columnas.isEmpty())
        return {};
    // One row a statement, prepared once and bound straight from each row's values: as fast
    // as many rows a statement inside the transaction, without building their parameters.
    auto s = preparar(sentenciaInsertar(tabla, columnas, reemplazar));
    if (!s)
        return Fallo{s.error()};
    sqlite3_stmt *stmt = s.valor()->stmt;
    QVector<bool> instante(columnas.size());
    for (int c = 0; c < columnas.size(); ++c)
        instante[c] = esColumnaInstante(columnas[c]);
    sqlite3_reset(stmt);
    const qint64 cambiosAntes = sqlite3_total_changes64(m_db);
    const ColumnasReales seguir(*this, *s.valor());
    for (const QJsonObject &fila : filas) {
        for (int c = 0; c < columnas.size(); ++c) {
            if (const int rc = enlazarValor(stmt, c + 1, fila.value(columnas[c]), instante[c]); rc != SQLITE_OK) {
                const QString error = fallo(rc);
                sqlite3_reset(stmt);
                return Fallo{error};
            }
        }
        if (const int rc = sqlite3_step(stmt); rc != SQLITE_DONE) {
            const QString error = fallo(rc);
            sqlite3_reset(stmt);
            return Fallo{error};
        }
        sqlite3_reset(stmt);
    }
    anotar(s.valor(), sqlite3_total_changes64(m_db) != cambiosAntes);
    return {};
}

Resultado<void> BdLocal::reemplazarTabla(const QString &tabla, const QStringList &columnas, const Filas &filas,
                                         const std::function<Resultado<void>()> &ademas)
{
    return transaccion([&]() -> Resultado<void> {
        if (auto r = ejecutar(QStringLiteral("DELETE FROM %1").arg(tabla)); !r)
            return r;
        // A row repeated by the backend's paging is kept once rather than failing the whole copy.
        if (auto r = insertarFilas(tabla, columnas, filas, Reemplazar::Si); !r)
            return r;
        return ademas ? ademas() : Resultado<void>();
    });
}

Resultado<void> BdLocal::guardarFilas(const QString &tabla, const QStringList &columnas, const Filas &filas)
{
    if (filas.isEmpty())
        return {};
    // A row the table already holds as it comes is not written again: the light pass and the
    // server copies bring the same sales over and over.
    return transaccion([&] { return insertarFilas(tabla, columnas, filas, Reemplazar::SiDifiere); });
}

} // namespace murendal::datos
