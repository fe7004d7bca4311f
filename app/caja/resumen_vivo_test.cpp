// The summary followed commit by commit against the summary read whole, over random shifts:
// sales queued, uploaded and come down (header before payments and after, a copy paid
// otherwise, voided), method changes, cash in and out (change carried as a cash-out named
// after a sale), refunds, sales in one or two foreign currencies as the day's rates change,
// downloads that replace the sales, sales of another session, other devices' sales, the
// two-day window passing and a box closed and another opened. After every commit both must
// be the same record, and a plain sale must not read the session whole.
#include "resumen_vivo.h"

#include "data/bd_local.h"
#include "data/detalle_ventas.h"
#include "data/prueba_qt.h"
#include "data/tiempo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeZone>

#include <random>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::caja;
using namespace murendal::datos;

namespace {

QString json(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

struct Turno {
    QTemporaryDir dir;
    std::unique_ptr<BdLocal> bd;
    std::unique_ptr<ResumenVivo> vivo;
    ContextoResumen ctx;
    std::mt19937 azar;
    QString caja = "c1";
    int n = 0;
    QStringList enCola, subidas, bajadas, registros;

    explicit Turno(unsigned semilla) : azar(semilla)
    {
        prueba::app();
        bd = std::move(BdLocal::abrir(dir.path() + "/murendal-local-v2.db").valor());
        vivo = std::make_unique<ResumenVivo>(*bd);
        ctx.negocio = "n1";
        ctx.uid = "u1";
        ctx.config.pais = "venezuela";
        ctx.config.moneda = "COP";
        ctx.config.cop_por_usd = 4000;
        ctx.config.tasa_bcv = 40;
        ctx.config.tasa_cambio = 100;
        ctx.ahoraMs = QDateTime(QDate(2026, 6, 15), QTime(15, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        sql("INSERT INTO perfiles (id, nombre, rol) VALUES ('u1', 'Ana', 'dueno')");
        abrirCaja();
    }
    void sql(const QString &s, const QJsonArray &p = {})
    {
        const auto r = bd->ejecutar(s, p);
        ASSERT_TRUE(r) << s.toStdString() << ": " << r.error().toStdString();
    }
    int al(int hasta) { return std::uniform_int_distribution<int>(0, hasta - 1)(azar); }
    QString elegir(const QStringList &l) { return l.at(al(int(l.size()))); }
    QString ahora() { return isoUtc(ctx.ahoraMs + n * 1000LL); }
    void abrirCaja()
    {
        sql("INSERT INTO cajas_locales (id, cajero_id, apertura_monto, apertura_at, estado, apertura_subida, "
            "cierre_subido, negocio_id) VALUES (?, 'u1', '10000', ?, 'abierta', 1, 0, 'n1')",
            {caja, ahora()});
    }
    // A multi-currency payment: pesos, dollars or bolívars cash, pago móvil, change in pesos.
    std::pair<QJsonObject, QJsonArray> pago(double total)
    {
        const auto parte = [](const char *metodo, const char *moneda, double monto) {
            return QJsonObject{{"metodo", metodo}, {"moneda", moneda}, {"monto", monto}};
        };
        const auto fila = [](const char *metodo, double monto) {
            return QJsonArray{QJsonObject{{"metodo", metodo}, {"monto", monto}}};
        };
        switch (al(6)) {
        case 4: // dollars and bolívares in one sale, change in pesos: shared by the day's rates
            return {QJsonObject{{"pagos", QJsonArray{parte("efectivo", "USD", 5), parte("efectivo", "VES", 50)}},
                                {"vuelto", QJsonObject{{"moneda", "COP"}, {"monto", 25000 - total}}}},
                    fila("efectivo", total)};
        case 5: // dollars in, dollars out: almost no foreign cash kept
            return {QJsonObject{{"pago", parte("efectivo", "USD", 10.3)},
                                {"vuelto", QJsonObject{{"moneda", "USD"}, {"monto", 10.1 + 0.2}}}},
                    fila("efectivo", total)};
        case 0:
            return {QJsonObject{{"pago", parte("efectivo", "COP", total)}}, fila("efectivo", total)};
        case 1:
            return {QJsonObject{{"pago", parte("efectivo", "USD", 10)},
                                {"vuelto", QJsonObject{{"moneda", "COP"}, {"monto", 40000 - total}}}},
                    fila("efectivo", total)};
        case 2:
            return {QJsonObject{{"pago", parte("efectivo", "VES", total / 100 + 0.5)}}, fila("efectivo", total)};
        default: {
            const QString ref = QString::number(1000 + al(9000));
            QJsonObject movil = parte("pago_movil", "VES", total / 100);
            movil.insert("referencia", ref);
            return {QJsonObject{{"pagos", QJsonArray{movil}}},
                    QJsonArray{QJsonObject{{"metodo", "pago_movil"}, {"monto", total}, {"voucher", ref}}}};
        }
        }
    }
    void venderAqui(const QString &sesion)
    {
        const QString id = QStringLiteral("q%1").arg(++n);
        const double total = 1000 * (1 + al(30));
        const auto [detalle, pagos] = pago(total);
        sql("INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, negocio_id) VALUES (?, ?, ?, ?, 0, 'n1')",
            {id,
             json({{"p_caja_sesion_id", sesion},
                   {"p_items", QJsonArray{QJsonObject{{"producto_id", "p1"}, {"cantidad", 1}, {"precio", total}}}},
                   {"p_pagos", pagos},
                   {"pago_detalle", detalle}}),
             QString::number(total), ahora()});
        enCola << id;
    }
    void subir()
    {
        const QString id = elegir(enCola);
        sql("UPDATE ventas_pendientes SET subida = 1 WHERE id = ?", {id});
        subidas << id;
    }
    // The server copy of an uploaded sale, or another device's sale of the session.
    void bajar(const QString &cliente, bool reemplazar)
    {
        const QString id = QStringLiteral("s%1").arg(++n);
        const double total = 1000 * (1 + al(30));
        const auto [detalle, pagos] = pago(total);
        const QString insertar = reemplazar ? "INSERT OR REPLACE INTO" : "INSERT INTO";
        const auto venta = [&] {
            sql(insertar + " ventas (id, folio, caja_sesion_id, total, estado, created_at, pago_detalle, "
                           "cliente_venta_id, negocio_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'n1')",
                // A server copy may come under another session (the backend's, not this box's).
                {id, n, al(4) == 0 ? QString("c-otra") : caja, QString::number(total),
                 al(10) == 0 ? "anulada" : "completada", ahora(), json(detalle),
                 cliente.isEmpty() ? QJsonValue() : QJsonValue(cliente)});
        };
        const auto lineas = [&] {
            for (int i = 0; i < pagos.size(); ++i) {
                const QJsonObject p = pagos.at(i).toObject();
                sql(insertar + " pagos (id, venta_id, metodo, monto, voucher) VALUES (?, ?, ?, ?, ?)",
                    {QStringLiteral("%1-%2").arg(id).arg(i), id, p.value("metodo"),
                     QString::number(p.value("monto").toDouble()), p.value("voucher")});
            }
        };
        // The sync may bring the payments in a write before their sale's.
        if (al(3) == 0) {
            lineas();
            venta();
        } else {
            venta();
            lineas();
        }
        bajadas << id;
    }
    void cambiarMetodo()
    {
        if (al(2) == 0 && !enCola.isEmpty()) {
            const QString id = elegir(enCola);
            const auto [detalle, pagos] = pago(5000);
            sql("UPDATE ventas_pendientes SET payload = json_set(payload, '$.p_pagos', json(?), '$.pago_detalle', "
                "json(?)) WHERE id = ? AND subida = 0",
                {QString::fromUtf8(QJsonDocument(pagos).toJson(QJsonDocument::Compact)), json(detalle), id});
        } else if (!bajadas.isEmpty()) {
            const QString id = elegir(bajadas);
            sql("UPDATE pagos SET metodo = 'transferencia', voucher = '4321' WHERE venta_id = ?", {id});
            sql("UPDATE ventas SET pago_detalle = ? WHERE id = ?",
                {json({{"pagos", QJsonArray{QJsonObject{{"metodo", "transferencia"}, {"moneda", "COP"}, {"monto", 5000},
                                                        {"referencia", "4321"}}}}}),
                 id});
        }
    }
    void movimiento()
    {
        const QString id = QStringLiteral("m%1").arg(++n);
        const QJsonObject p{{"id", id}, {"caja_sesion_id", caja}, {"tipo", al(2) ? "entrada" : "salida"},
                            {"monto", 500 * (1 + al(10))}, {"motivo", al(2) ? "Hielo" : ""}, {"created_at", ahora()}};
        sql("INSERT INTO pendientes (id, tipo, payload, descripcion, creada_at, subida, negocio_id) VALUES (?, "
            "'movimiento', ?, '', ?, 0, 'n1')",
            {"r" + id, json(p), ahora()});
        registros << "r" + id;
        if (al(2) == 0) { // it went up and came down
            sql("UPDATE pendientes SET subida = 1 WHERE id = ?", {"r" + id});
            sql("INSERT INTO caja_movimientos (id, caja_sesion_id, tipo, monto, motivo, created_at) VALUES (?, ?, ?, ?, "
                "?, ?)",
                {id, caja, p.value("tipo"), QString::number(p.value("monto").toInt()), p.value("motivo"), ahora()});
        }
    }
    // Change handed out beyond a sale's cash goes out as a cash-out named after the sale.
    void vueltoComoSalida()
    {
        if (enCola.isEmpty())
            return;
        const QString venta = elegir(enCola);
        const QJsonObject p{{"id", venta}, {"caja_sesion_id", caja}, {"tipo", "salida"}, {"monto", 1000 * (1 + al(3))},
                            {"motivo", "Vuelto"}, {"created_at", ahora()}};
        sql("INSERT OR IGNORE INTO pendientes (id, tipo, payload, descripcion, creada_at, subida, negocio_id) VALUES (?, "
            "'movimiento', ?, '', ?, 0, 'n1')",
            {"r" + venta, json(p), ahora()});
        if (al(2) == 0)
            sql("INSERT OR IGNORE INTO caja_movimientos (id, caja_sesion_id, tipo, monto, motivo, created_at) VALUES (?, ?, "
                "'salida', ?, 'Vuelto', ?)",
                {venta, caja, QString::number(p.value("monto").toInt()), ahora()});
    }
    // The day's rates as the owner sets them, none at times (no value to share pesos by).
    void tasas()
    {
        const double dolar[] = {4000, 0, 3990.5};
        const double cambio[] = {100, 0, 101.25};
        ctx.config.cop_por_usd = dolar[al(3)];
        ctx.config.tasa_cambio = cambio[al(3)];
        ctx.config.tasa_bcv = al(3) == 0 ? 0 : 40;
    }
    void devolucion()
    {
        const QString id = QStringLiteral("d%1").arg(++n);
        sql("INSERT INTO pendientes (id, tipo, payload, descripcion, creada_at, subida, negocio_id) VALUES (?, "
            "'devolucion', ?, '', ?, ?, 'n1')",
            {"r" + id,
             json({{"p_id", id}, {"p_caja_sesion_id", caja}, {"p_metodo", al(2) ? "efectivo" : "pago_movil"},
                   {"_total", 1000 * (1 + al(5))}}),
             ahora(), al(2)});
        registros << "r" + id;
        if (al(2) == 0)
            sql("INSERT INTO devoluciones (id, caja_sesion_id, total, created_at) VALUES (?, ?, '1000', ?)",
                {id, caja, ahora()});
    }
    // The whole window downloaded again: every sale replaced, some gone (always one at least:
    // a delete that meets no row announces nothing).
    void reemplazarVentas()
    {
        ASSERT_TRUE(bd->transaccion([&]() -> Resultado<void> {
            if (auto r = bd->ejecutar("DELETE FROM ventas WHERE rowid % 5 = 0 OR rowid = (SELECT min(rowid) FROM ventas)"); !r)
                return r;
            return bd->ejecutar("UPDATE ventas SET total = total + 1");
        }));
    }
    void siguiente()
    {
        switch (al(14)) {
        case 0: case 1: case 2: case 3:
            venderAqui(caja);
            break;
        case 4:
            venderAqui("c-otra");
            break;
        case 5:
            if (!enCola.isEmpty())
                subir();
            break;
        case 6: case 7:
            if (!subidas.isEmpty())
                bajar(elegir(subidas), al(2) == 0);
            break;
        case 8:
            bajar(QString(), false);
            break;
        case 9:
            cambiarMetodo();
            break;
        case 10:
            if (al(3) == 0)
                vueltoComoSalida();
            else if (al(4) == 0)
                tasas();
            else
                movimiento();
            break;
        case 11:
            devolucion();
            break;
        case 12:
            if (al(4) == 0)
                reemplazarVentas();
            else
                ctx.ahoraMs += 20 * 3600 * 1000LL; // the window moves on
            break;
        default:
            if (al(6) == 0) {
                sql("UPDATE cajas_locales SET estado = 'cerrada', cierre_at = ? WHERE id = ?", {ahora(), caja});
                caja = QStringLiteral("caja%1").arg(++n);
                abrirCaja();
            } else {
                venderAqui(caja);
            }
        }
    }
    QJsonObject completo()
    {
        const LectorVivo leer = [this](const QString &s, const QJsonArray &p) { return bd->filas(s, p); };
        const auto r = leerResumenCaja(leer, ctx);
        EXPECT_TRUE(r);
        return r ? resumenAJson(r.valor()) : QJsonObject();
    }
    QJsonObject seguido()
    {
        const LectorVivo leer = [this](const QString &s, const QJsonArray &p) { return bd->filas(s, p); };
        const auto r = vivo->leer(leer, ctx, AlcanceResumen::Completo);
        EXPECT_TRUE(r);
        return r ? resumenAJson(r.valor()) : QJsonObject();
    }
};

} // namespace

TEST(ResumenVivo, FollowedCommitByCommitItIsTheWholeRead)
{
    for (unsigned semilla = 1; semilla <= 8; ++semilla) {
        SCOPED_TRACE(semilla);
        Turno t(semilla);
        int ventasDelTurno = 0;
        for (int paso = 0; paso < 150; ++paso) {
            t.siguiente();
            if (::testing::Test::HasFatalFailure())
                return;
            const QJsonObject esperado = t.completo();
            const QJsonObject seguido = t.seguido();
            ASSERT_EQ(json(seguido).toStdString(), json(esperado).toStdString()) << "paso " << paso;
            ventasDelTurno = std::max(ventasDelTurno, esperado.value("nVentas").toInt());
        }
        // The sequence reached a real shift, and the follower did not read it whole each time.
        EXPECT_GT(ventasDelTurno, 10);
        EXPECT_LT(t.vivo->lecturasCompletas(), 75);
    }
}

TEST(ResumenVivo, ASaleIsFollowedWithoutReadingTheSessionWhole)
{
    Turno t(99);
    for (int i = 0; i < 5; ++i)
        t.venderAqui(t.caja);
    EXPECT_EQ(t.seguido().value("nVentas").toInt(), 5); // the first read is whole
    const int antes = t.vivo->lecturasCompletas();
    t.venderAqui(t.caja);
    t.subir();
    t.bajar(t.subidas.last(), false);
    t.movimiento();
    t.cambiarMetodo();
    const QJsonObject r = t.seguido();
    EXPECT_EQ(t.vivo->lecturasCompletas(), antes);
    EXPECT_EQ(QJsonDocument(r).toJson(), QJsonDocument(t.completo()).toJson());
    // A download that replaces rows is read whole.
    t.reemplazarVentas();
    EXPECT_EQ(QJsonDocument(t.seguido()).toJson(), QJsonDocument(t.completo()).toJson());
    EXPECT_EQ(t.vivo->lecturasCompletas(), antes + 1);
}

// The server copy of an uploaded sale, stored as the upload's fetch stores it (lines, payments,
// then the sale, by upsert): the summary follows it from its own rows. The same copy brought
// again by a later pass writes nothing, so the summary reads nothing; a copy voided on the
// backend is followed from its row too.
TEST(ResumenVivo, AServerCopyIsFollowedFromItsRowsAndOneThatBringsNothingReadsNothing)
{
    Turno t(7);
    for (int i = 0; i < 5; ++i)
        t.venderAqui(t.caja);
    int lecturas = 0;
    const LectorVivo contando = [&](const QString &s, const QJsonArray &p) {
        ++lecturas;
        return t.bd->filas(s, p);
    };
    const auto seguido = [&] {
        lecturas = 0;
        const auto r = t.vivo->leer(contando, t.ctx, AlcanceResumen::Completo);
        EXPECT_TRUE(r);
        return r ? resumenAJson(r.valor()) : QJsonObject();
    };
    EXPECT_EQ(seguido().value("nVentas").toInt(), 5);
    const int completas = t.vivo->lecturasCompletas();

    const QString cola = t.enCola.first();
    t.sql("UPDATE ventas_pendientes SET subida = 1 WHERE id = ?", {cola});
    const auto fila = t.bd->fila("SELECT payload, total, creada_at FROM ventas_pendientes WHERE id = ?", {cola});
    ASSERT_TRUE(fila && fila.valor());
    const QJsonObject payload = QJsonDocument::fromJson(fila.valor()->value("payload").toString().toUtf8()).object();
    const auto copia = [&](const char *estado) {
        return QJsonObject{{"id", "s-" + cola}, {"folio", 41}, {"caja_sesion_id", t.caja},
                           {"total", fila.valor()->value("total")}, {"estado", estado},
                           {"created_at", fila.valor()->value("creada_at")}, {"pago_detalle", payload.value("pago_detalle")},
                           {"cliente_venta_id", cola}, {"negocio_id", "n1"}};
    };
    DetalleVentas detalle;
    detalle.lineas << QJsonObject{{"id", "i-" + cola}, {"venta_id", "s-" + cola}, {"producto_id", "p1"}, {"cantidad", 1},
                                  {"precio_unit", fila.valor()->value("total")}};
    const QJsonArray pagos = payload.value("p_pagos").toArray();
    for (qsizetype i = 0; i < pagos.size(); ++i) {
        QJsonObject p = pagos.at(i).toObject();
        p.insert("id", QStringLiteral("p-%1-%2").arg(cola).arg(i));
        p.insert("venta_id", "s-" + cola);
        detalle.pagos << p;
    }
    ASSERT_TRUE(guardarVentasConDetalle(*t.bd, {copia("completada")}, detalle));
    EXPECT_EQ(json(seguido()), json(t.completo()));
    EXPECT_EQ(t.vivo->lecturasCompletas(), completas);

    QSignalSpy anuncios(t.bd.get(), &BdLocal::filasCambiadas);
    ASSERT_TRUE(guardarVentasConDetalle(*t.bd, {copia("completada")}, detalle));
    EXPECT_EQ(anuncios.count(), 0);
    seguido();
    EXPECT_EQ(lecturas, 0);

    ASSERT_TRUE(guardarVentasConDetalle(*t.bd, {copia("anulada")}, detalle));
    const QJsonObject anulada = seguido();
    EXPECT_EQ(json(anulada), json(t.completo()));
    EXPECT_EQ(anulada.value("nVentas").toInt(), 4);
    EXPECT_EQ(t.vivo->lecturasCompletas(), completas);
}
