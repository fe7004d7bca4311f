/*
 * Keeps the program's key-value settings in their own SQLite file, created readable and writable
 * by its owner only, and holds the whole table in m_valores so that reads never touch the file.
 * abrir() refuses a file that fails a quick check or can't be read to the end, and reconstruir()
 * then carries whatever rows can still be rescued into a fresh file through empezarDeNuevo().
 * Writes go to the file first and reach memory only once they succeed, each followed by cambiado.
 * A write that finds the file damaged makes rehacer() rebuild the file from memory, announce
 * rehecho, and retry that write once.
 */
#include "almacen_local.h"

#include "rescate.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

namespace murendal::datos {

Resultado<std::unique_ptr<AlmacenLocal>> AlmacenLocal::abrir(const QString &ruta)
{
    QDir().mkpath(QFileInfo(ruta).absolutePath());
    const QByteArray r = QFile::encodeName(ruta);
    // Creating the file with mode 0600 before SQLite opens it means it never exists with wider
    // permissions; setPermissions below also narrows a file that was already there.
    if (const int fd = ::open(r.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600); fd >= 0)
        ::close(fd);
    QFile::setPermissions(ruta, QFile::ReadOwner | QFile::WriteOwner);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(r.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return Fallo{QStringLiteral("No se pudo abrir el almacén local")};
    }
    // A lock held by another connection is waited on for up to 5000 ms instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    const char *sql = "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                      "CREATE TABLE IF NOT EXISTS almacen (clave text PRIMARY KEY NOT NULL, valor text NOT NULL)";
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return Fallo{QStringLiteral("No se pudo preparar el almacén local")};
    }
    // The store is small: checking it whole costs nothing, and a damaged one must be told,
    // never read as if some keys had simply gone.
    sqlite3_stmt *stmt = nullptr;
    // A healthy file yields exactly one row reading "ok"; a failed prepare, no row, or any other
    // text counts as damage.
    bool sano = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW &&
                qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), "ok") == 0;
    sqlite3_finalize(stmt);
    // The object is built before the rows are read so they go straight into m_valores; on any
    // failure below it is dropped, and its destructor closes the connection.
    std::unique_ptr<AlmacenLocal> almacen(new AlmacenLocal(db, ruta, nullptr));
    stmt = nullptr;
    if (sano && sqlite3_prepare_v2(db, "SELECT clave, valor FROM almacen", -1, &stmt, nullptr) == SQLITE_OK) {
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            almacen->m_valores.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))),
                                      QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1))));
        // Only reaching SQLITE_DONE counts: an error partway through fails the open instead of
        // handing back a store missing some keys.
        sano = rc == SQLITE_DONE;
    } else {
        sano = false;
    }
    sqlite3_finalize(stmt);
    if (!sano)
        return Fallo{QStringLiteral("No se pudo leer el almacén local")};
    return almacen;
}

AlmacenLocal::AlmacenLocal(sqlite3 *db, QString ruta, QObject *parent)
    : QObject(parent), m_db(db), m_ruta(std::move(ruta))
{
}

Resultado<std::unique_ptr<AlmacenLocal>> AlmacenLocal::empezarDeNuevo(const QString &ruta,
                                                                      const QHash<QString, QString> &valores,
                                                                      QString *aparte)
{
    *aparte = apartarArchivo(ruta);
    // An empty path means the damaged file could not be moved, so nothing new is created over it.
    if (aparte->isEmpty())
        return Fallo{QStringLiteral("No se pudo guardar aparte el almacén local dañado")};
    auto almacen = abrir(ruta);
    if (!almacen)
        return almacen;
    AlmacenLocal &a = *almacen.valor();
    // All keys go in under one transaction, and the loop stops at the first failed insert, so the
    // new file commits either every key or none.
    bool escrito = sqlite3_exec(a.m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (auto it = valores.cbegin(); escrito && it != valores.cend(); ++it)
        escrito = a.escribirUna("INSERT OR REPLACE INTO almacen (clave, valor) VALUES (?, ?)", it.key(), &it.value())
                  == SQLITE_DONE;
    if (!escrito || sqlite3_exec(a.m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Fallo{QStringLiteral("No se pudo escribir el almacén local nuevo")};
    // Memory takes the values only after the commit, keeping it equal to the file.
    a.m_valores = valores;
    return almacen;
}

Resultado<std::unique_ptr<AlmacenLocal>> AlmacenLocal::reconstruir(const QString &ruta, RescateAlmacen *rescate)
{
    const Rescate leido = rescatar(ruta, {QStringLiteral("almacen")});
    QHash<QString, QString> valores;
    // A missing rescued table leaves completo as the schema's readability; rows whose key or value
    // isn't a string are dropped silently.
    bool completo = leido.esquemaLegible;
    if (const TablaRescatada *t = leido.tabla(QStringLiteral("almacen"))) {
        completo = completo && t->completa;
        for (const QJsonObject &f : t->filas)
            if (f.value("clave").isString() && f.value("valor").isString())
                valores.insert(f.value("clave").toString(), f.value("valor").toString());
    }
    QString aparte;
    auto almacen = empezarDeNuevo(ruta, valores, &aparte);
    // The report is filled even when the new file fails, with aparte possibly empty.
    if (rescate)
        *rescate = {aparte, int(valores.size()), completo};
    return almacen;
}

Resultado<void> AlmacenLocal::rehacer()
{
    // The connection is closed first so the file can be set aside; m_valores, untouched, is the
    // source of the new file.
    sqlite3_close(m_db);
    m_db = nullptr;
    QString aparte;
    auto nuevo = empezarDeNuevo(m_ruta, m_valores, &aparte);
    if (!nuevo) {
        // Without a new file the old one is still better than none.
        sqlite3_open_v2(QFile::encodeName(aparte.isEmpty() ? m_ruta : aparte).constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        return Fallo{nuevo.error()};
    }
    // Taking the connection leaves the temporary object with null, so its destructor, run at the
    // end of this scope, doesn't close it.
    m_db = std::exchange(nuevo.valor()->m_db, nullptr);
    sqlite3_busy_timeout(m_db, 5000);
    emit rehecho(aparte);
    return {};
}

AlmacenLocal::~AlmacenLocal()
{
    sqlite3_close(m_db);
}

std::optional<QString> AlmacenLocal::leer(const QString &clave) const
{
    const auto it = m_valores.constFind(clave);
    if (it == m_valores.cend())
        return std::nullopt;
    return *it;
}

QStringList AlmacenLocal::claves() const
{
    return m_valores.keys();
}

int AlmacenLocal::escribirUna(const char *sql, const QString &clave, const QString *valor)
{
    sqlite3_stmt *stmt = nullptr;
    if (const int rc = sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr); rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return rc;
    }
    const QByteArray c = clave.toUtf8();
    // With no value, parameter 2 is left unbound; this is how the single-parameter DELETE is run.
    // The return is SQLite's raw code, SQLITE_DONE on success.
    const QByteArray v = valor ? valor->toUtf8() : QByteArray();
    sqlite3_bind_text(stmt, 1, c.constData(), int(c.size()), SQLITE_TRANSIENT);
    if (valor)
        sqlite3_bind_text(stmt, 2, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    return rc;
}

Resultado<void> AlmacenLocal::escribir(const char *sql, const QString &clave, const QString *valor)
{
    int rc = m_db ? escribirUna(sql, clave, valor) : SQLITE_CANTOPEN;
    // Extended result codes carry their primary code in the low byte, so every corruption variant
    // is caught here.
    const int primario = rc & 0xff;
    // Damaged under us: everything is in memory, so the file is written again and the write
    // that found the damage goes to the new one.
    if (primario == SQLITE_CORRUPT || primario == SQLITE_NOTADB) {
        qCritical().noquote() << "murendal-local: el almacén local" << m_ruta << "está dañado:"
                              << QString::fromUtf8(sqlite3_errmsg(m_db));
        if (auto r = rehacer(); !r)
            return Fallo{QStringLiteral("No se pudo escribir en el almacén local: ") + r.error()};
        // The write is retried once only; a second failure is simply reported.
        rc = escribirUna(sql, clave, valor);
    }
    if (rc != SQLITE_DONE)
        return Fallo{QStringLiteral("No se pudo escribir en el almacén local")};
    return {};
}

Resultado<void> AlmacenLocal::guardar(const QString &clave, const QString &valor)
{
    // contains() is needed because a missing key also reads as an empty QString: saving "" under
    // an absent key must still write.
    if (m_valores.value(clave, QString()) == valor && m_valores.contains(clave))
        return {};
    if (auto r = escribir("INSERT OR REPLACE INTO almacen (clave, valor) VALUES (?, ?)", clave, &valor); !r)
        return r;
    // Memory and signal follow the file write, so a failed write leaves both as they were.
    m_valores.insert(clave, valor);
    emit cambiado(clave, valor);
    return {};
}

Resultado<void> AlmacenLocal::borrar(const QString &clave)
{
    // Deleting an absent key writes nothing and emits nothing.
    if (!m_valores.contains(clave))
        return {};
    if (auto r = escribir("DELETE FROM almacen WHERE clave = ?", clave, nullptr); !r)
        return r;
    m_valores.remove(clave);
    emit cambiado(clave, std::nullopt);
    return {};
}

} // namespace murendal::datos
