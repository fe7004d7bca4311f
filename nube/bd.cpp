/*
 * Wraps one SQLite handle. abrir opens it in WAL mode with a busy timeout. consultar prepares,
 * binds and steps a statement into a Filas of column names and QVariant rows. ejecutar, insertar
 * and the transaction calls all go through consultar. Every failure there stores SQLite's message
 * in m_error and increments m_fallos, which Transaccion compares before it commits.
 */
#include "bd.h"

#include <sqlite3.h>

namespace nube {

QVariant Filas::valor(const QString &columna, int fila) const
{
    // indexOf is an exact, case-sensitive match on the names SQLite reported for the result
    // columns; an unknown column or a row past the end gives an invalid QVariant.
    const int i = columnas.indexOf(columna);
    if (i < 0 || fila >= filas.size())
        return {};
    return filas.at(fila).at(i);
}

QVariantMap Filas::mapa(int fila) const
{
    QVariantMap m;
    // Names and cells share positions, so column i pairs with cell i of the row; if two result
    // columns share a name, the map keeps the later value.
    for (int i = 0; i < columnas.size(); ++i)
        m.insert(columnas.at(i), filas.at(fila).at(i));
    return m;
}

Bd::~Bd()
{
    // sqlite3_open_v2 can leave a handle even when opening fails, so the destructor closes
    // whatever m_bd holds.
    if (m_bd)
        sqlite3_close_v2(m_bd);
}

bool Bd::abrir(const QString &ruta)
{
    // CREATE turns a missing file into a new empty database; FULLMUTEX serializes use of the one
    // connection across threads.
    if (sqlite3_open_v2(ruta.toUtf8().constData(), &m_bd,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr)
        != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_bd));
        return false;
    }
    // Waits up to 5000 ms for another connection's lock instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(m_bd, 5000);
    return ejecutar(QStringLiteral("PRAGMA journal_mode=WAL"))
        && ejecutar(QStringLiteral("PRAGMA synchronous=FULL"));
}

static bool enlazar(sqlite3_stmt *sentencia, const QVariantList &parametros)
{
    // SQLite placeholders are 1-based, so list entry i binds to placeholder i + 1; more values
    // than placeholders makes a bind fail and the call return false.
    for (int i = 0; i < parametros.size(); ++i) {
        const QVariant &v = parametros.at(i);
        int rc = SQLITE_OK;
        if (v.isNull() || !v.isValid()) {
            rc = sqlite3_bind_null(sentencia, i + 1);
        } else {
            switch (v.typeId()) {
            case QMetaType::Bool:
                rc = sqlite3_bind_int(sentencia, i + 1, v.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
                // All four integer types share one 64-bit bind.
                rc = sqlite3_bind_int64(sentencia, i + 1, v.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(sentencia, i + 1, v.toDouble());
                break;
            // Strings and every other type are bound as their toString() text; SQLITE_TRANSIENT
            // makes SQLite copy the bytes, which is needed because texto is destroyed at the end
            // of this block.
            default: {
                const QByteArray texto = v.toString().toUtf8();
                rc = sqlite3_bind_text(sentencia, i + 1, texto.constData(), texto.size(),
                                       SQLITE_TRANSIENT);
            }
            }
        }
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

std::optional<Filas> Bd::consultar(const QString &sql, const QVariantList &parametros)
{
    sqlite3_stmt *sentencia = nullptr;
    const QByteArray texto = sql.toUtf8();
    if (sqlite3_prepare_v2(m_bd, texto.constData(), texto.size(), &sentencia, nullptr) != SQLITE_OK) {
        ++m_fallos;
        m_error = QString::fromUtf8(sqlite3_errmsg(m_bd));
        return std::nullopt;
    }
    if (!enlazar(sentencia, parametros)) {
        ++m_fallos;
        m_error = QString::fromUtf8(sqlite3_errmsg(m_bd));
        sqlite3_finalize(sentencia);
        return std::nullopt;
    }
    Filas resultado;
    const int n = sqlite3_column_count(sentencia);
    for (int i = 0; i < n; ++i)
        resultado.columnas << QString::fromUtf8(sqlite3_column_name(sentencia, i));
    int rc;
    // Each cell is converted by its own storage type, not the declared column type: after
    // inserting ("b", 3), SELECT id, n yields the row [QString "b", qint64 3]. Text and blob cells
    // both become QString.
    while ((rc = sqlite3_step(sentencia)) == SQLITE_ROW) {
        QVariantList fila;
        fila.reserve(n);
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(sentencia, i)) {
            case SQLITE_INTEGER:
                fila << QVariant(qint64(sqlite3_column_int64(sentencia, i)));
                break;
            case SQLITE_FLOAT:
                fila << QVariant(sqlite3_column_double(sentencia, i));
                break;
            case SQLITE_NULL:
                fila << QVariant();
                break;
            default:
                fila << QVariant(QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(sentencia, i)),
                    sqlite3_column_bytes(sentencia, i)));
            }
        }
        resultado.filas << fila;
    }
    // Any code other than SQLITE_DONE, such as a constraint violation raised while stepping an
    // INSERT, discards the rows collected so far and counts as a failure.
    if (rc != SQLITE_DONE) {
        ++m_fallos;
        m_error = QString::fromUtf8(sqlite3_errmsg(m_bd));
        sqlite3_finalize(sentencia);
        return std::nullopt;
    }
    sqlite3_finalize(sentencia);
    return resultado;
}

bool Bd::ejecutar(const QString &sql, const QVariantList &parametros)
{
    // The rows are dropped and only success matters; a failure has already been counted inside
    // consultar.
    return consultar(sql, parametros).has_value();
}

bool Bd::insertar(const QString &tabla, const QVariantMap &valores)
{
    QStringList nombres, marcas;
    QVariantList parametros;
    // QVariantMap iterates in key order, and names and values are appended in the same pass, so
    // each "?" lines up with its column. An empty map yields empty lists that fail to prepare.
    // Table and column names are pasted into the SQL unquoted.
    for (auto it = valores.begin(); it != valores.end(); ++it) {
        nombres << it.key();
        marcas << QStringLiteral("?");
        parametros << it.value();
    }
    return ejecutar(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(tabla, nombres.join(QStringLiteral(", ")), marcas.join(QStringLiteral(", "))),
                    parametros);
}

// IMMEDIATE takes the write lock at BEGIN, so a competing writer waits out the busy timeout here
// rather than at its first write.
bool Bd::comenzar() { return ejecutar(QStringLiteral("BEGIN IMMEDIATE")); }
bool Bd::confirmar() { return ejecutar(QStringLiteral("COMMIT")); }
// The result is ignored, but a failed ROLLBACK still increments m_fallos through consultar.
void Bd::deshacer() { ejecutar(QStringLiteral("ROLLBACK")); }

} // namespace nube
