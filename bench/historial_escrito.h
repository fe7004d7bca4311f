// A device's history written straight into its file before the program opens it (the schema
// already there): past sessions' sales as they came down, each with three lines and one cash
// payment, spread over the last 25 days; with `conCola`, also the queue row each went up from.
#pragma once

#include "data/tiempo.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

// Accepts SQLITE_OK (from open, exec and prepare) and SQLITE_DONE (from stepping an INSERT), so
// one check serves every call below; any other code prints the connection's last error with the
// step's name and aborts the run before anything is timed.
inline void exigirSql(sqlite3 *db, int rc, const char *paso)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "No se pudo preparar el banco de pruebas: %s: %s\n", paso, sqlite3_errmsg(db));
        std::abort();
    }
}

// Writes lineas / 3 sales in one transaction through its own raw connection. Integer division
// drops the remainder, so 1,000 gives 333 sales and 999 line rows; under 3 gives no sales, and the
// loop that divides by the count never runs.
inline void escribirHistorial(const QString &ruta, int lineas, const QString &negocio = QStringLiteral("n1"),
                              bool conCola = false)
{
    using murendal::datos::isoUtc;
    sqlite3 *db = nullptr;
    exigirSql(db, sqlite3_open(ruta.toUtf8().constData(), &db), "abrir");
    exigirSql(db, sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), "begin");
    sqlite3_stmt *venta, *linea, *pago, *cola;
    // The folio is bound as an integer, so ?2 / 300 divides as integers and each 300 folios share
    // a session: folio 650 goes to 'h2'. The cliente_venta_id 'cv' || id is the same text the
    // queue row below takes as its id.
    exigirSql(db, sqlite3_prepare_v2(db, "INSERT INTO ventas (id, folio, cajero_id, caja_sesion_id, total, estado, "
                                         "created_at, negocio_id, pago_detalle, cliente_venta_id, actualizada_at) VALUES "
                                         "(?1, ?2, 'u1', 'h' || (?2 / 300), '5970', 'completada', ?3, ?4, NULL, 'cv' || ?1, ?3)",
                                         -1, &venta, nullptr), "venta");
    // j runs 0 to 2, so every sale's lines point at p0, p1 and p2; three lines at 1990 make the
    // 5970 total.
    exigirSql(db, sqlite3_prepare_v2(db, "INSERT INTO venta_items (id, venta_id, producto_id, cantidad, precio_unit, "
                                         "subtotal) VALUES (?1 || '-' || ?2, ?1, 'p' || ?2, 1, '1990', '1990')",
                                         -1, &linea, nullptr), "línea");
    exigirSql(db, sqlite3_prepare_v2(db, "INSERT INTO pagos (id, venta_id, metodo, monto) VALUES (?1 || '-p', ?1, "
                                         "'efectivo', '5970')", -1, &pago, nullptr), "pago");
    // Each queue row is marked uploaded, with the sale's creation time and business, and its id
    // 'cvhv…' equals that sale's cliente_venta_id.
    exigirSql(db, sqlite3_prepare_v2(db, "INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, negocio_id) "
                                         "VALUES ('cv' || ?1, '{\"p_items\":[],\"p_pagos\":[]}', '5970', ?2, 1, ?3)",
                                         -1, &cola, nullptr), "cola");
    const QByteArray n = negocio.toUtf8();
    const qint64 desde = QDateTime::currentMSecsSinceEpoch() - 25LL * 86400000;
    const int ventas = lineas / 3;
    // Resetting after each step lets every prepared statement be reused for the next row, with its
    // parameters bound again.
    const auto paso = [db](sqlite3_stmt *s, const char *nombre) {
        exigirSql(db, sqlite3_step(s), nombre);
        sqlite3_reset(s);
    };
    for (int i = 0; i < ventas; ++i) {
        const QByteArray id = "hv" + QByteArray::number(i);
        // Sales sit evenly over the 25 days: with 333 sales the spacing is 2,160,000,000 / 333 =
        // 6,486,486 ms.
        const QByteArray creada = isoUtc(desde + qint64(i) * (25LL * 86400000 / ventas)).toUtf8();
        sqlite3_bind_text(venta, 1, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(venta, 2, i);
        sqlite3_bind_text(venta, 3, creada.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(venta, 4, n.constData(), -1, SQLITE_TRANSIENT);
        paso(venta, "venta");
        for (int j = 0; j < 3; ++j) {
            sqlite3_bind_text(linea, 1, id.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(linea, 2, j);
            paso(linea, "línea");
        }
        sqlite3_bind_text(pago, 1, id.constData(), -1, SQLITE_TRANSIENT);
        paso(pago, "pago");
        if (conCola) {
            sqlite3_bind_text(cola, 1, id.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(cola, 2, creada.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(cola, 3, n.constData(), -1, SQLITE_TRANSIENT);
            paso(cola, "cola");
        }
    }
    // The queue statement is prepared even without conCola, so all four are finalized.
    for (sqlite3_stmt *s : {venta, linea, pago, cola})
        sqlite3_finalize(s);
    // One commit for every row: a failed step aborts before it.
    exigirSql(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    sqlite3_close_v2(db);
}
