// A sale's rows on raw SQLite: the physical reference of the benchmarks that save one. The
// duplicate check, each product and its lots read, the queue row written and its lots
// updated, as prepared statements over the program's own tables. Whatever changes from one
// sale to the next must change here too (the id, the time, the stock left): SQLite leaves a
// page alone when a row is rewritten with the bytes it already holds.
#pragma once

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <initializer_list>

// The database file as the program keeps it: WAL, and a commit that returns is on the disk.
inline sqlite3 *abrirCruda(const QString &ruta)
{
    sqlite3 *db = nullptr;
    sqlite3_open(ruta.toUtf8().constData(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    return db;
}

// Steps a statement through its rows, reading the first column of each, and resets it.
inline void correrCruda(sqlite3_stmt *s)
{
    while (sqlite3_step(s) == SQLITE_ROW)
        benchmark::DoNotOptimize(sqlite3_column_text(s, 0));
    sqlite3_reset(s);
}

class VentaCruda
{
public:
    // Products p0…p2 with lots l0…l2, as the benchmarks create them.
    VentaCruda(sqlite3 *db, const char *total) : m_total(total)
    {
        sqlite3_prepare_v2(db, "SELECT id FROM ventas_pendientes WHERE id = ?", -1, &m_dup, nullptr);
        sqlite3_prepare_v2(db, "SELECT es_servicio, nombre FROM productos WHERE id = ?", -1, &m_prod, nullptr);
        sqlite3_prepare_v2(db, "SELECT id, cantidad FROM lotes WHERE producto_id = ? AND CAST(cantidad AS REAL) > 0 "
                               "AND (fecha_vencimiento IS NULL OR fecha_vencimiento = '' OR fecha_vencimiento >= ?) "
                               "ORDER BY COALESCE(NULLIF(fecha_vencimiento, ''), '2099-12-31'), created_at, id",
                           -1, &m_lotes, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, negocio_id) "
                               "VALUES (?, ?, ?, ?, 0, 'n1')",
                           -1, &m_ins, nullptr);
        sqlite3_prepare_v2(db, "UPDATE lotes SET cantidad = ? WHERE id = ?", -1, &m_upd, nullptr);
    }
    ~VentaCruda()
    {
        for (sqlite3_stmt *s : {m_dup, m_prod, m_lotes, m_ins, m_upd})
            sqlite3_finalize(s);
    }
    VentaCruda(const VentaCruda &) = delete;
    VentaCruda &operator=(const VentaCruda &) = delete;

    // Inside the caller's transaction.
    void escribir(const QByteArray &id, const QByteArray &payload, const QByteArray &creada, const QByteArray &quedan)
    {
        sqlite3_bind_text(m_dup, 1, id.constData(), -1, SQLITE_TRANSIENT);
        correrCruda(m_dup);
        for (const char *p : {"p0", "p1", "p2"}) {
            sqlite3_bind_text(m_prod, 1, p, -1, SQLITE_STATIC);
            correrCruda(m_prod);
            sqlite3_bind_text(m_lotes, 1, p, -1, SQLITE_STATIC);
            sqlite3_bind_text(m_lotes, 2, "2026-01-01", -1, SQLITE_STATIC);
            correrCruda(m_lotes);
        }
        sqlite3_bind_text(m_ins, 1, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(m_ins, 2, payload.constData(), -1, SQLITE_STATIC);
        sqlite3_bind_text(m_ins, 3, m_total, -1, SQLITE_STATIC);
        sqlite3_bind_text(m_ins, 4, creada.constData(), -1, SQLITE_TRANSIENT);
        correrCruda(m_ins);
        for (const char *l : {"l0", "l1", "l2"}) {
            sqlite3_bind_text(m_upd, 1, quedan.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(m_upd, 2, l, -1, SQLITE_STATIC);
            correrCruda(m_upd);
        }
    }

private:
    const char *m_total;
    sqlite3_stmt *m_dup = nullptr, *m_prod = nullptr, *m_lotes = nullptr, *m_ins = nullptr, *m_upd = nullptr;
};
