// What waits to go up (and what is on its way), followed commit by commit, against the queues
// counted whole, over random sequences of what the sync and the cashier write: sales queued (of
// a box whose opening is up or not, of another business, before any business), refused and
// corrected, uploaded; records refused and retried; boxes opened, uploaded, refused and closed;
// rows deleted. A sale must not count the queues whole.
#include "espera_seguida.h"

#include "bd_local.h"
#include "prueba_qt.h"
#include "sincronizacion.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <random>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::datos;

namespace {

// A fresh local database in a temporary folder plus a seeded generator that writes random rows to
// the queues and the boxes. n numbers the ids of sales and records alike, so no id repeats across
// either queue. cajas is the highest box number made after c0.
struct Colas {
    QTemporaryDir dir;
    std::unique_ptr<BdLocal> bd;
    std::mt19937 azar;
    int n = 0, cajas = 0;

    explicit Colas(unsigned semilla) : azar(semilla)
    {
        prueba::app();
        bd = std::move(BdLocal::abrir(dir.path() + "/murendal-local-v2.db").valor());
        // Box c0 starts with its opening up, so a sale naming c0 is never held; boxes made later
        // start with apertura_subida 0 and hold their sales until flipped.
        sql("INSERT INTO cajas_locales (id, estado, apertura_subida, negocio_id) VALUES ('c0', 'abierta', 1, 'n1')");
    }
    // ASSERT_TRUE here only returns from this helper, so the test loop checks HasFatalFailure
    // after each step to stop.
    void sql(const QString &s, const QJsonArray &p = {})
    {
        const auto r = bd->ejecutar(s, p);
        ASSERT_TRUE(r) << s.toStdString() << ": " << r.error().toStdString();
    }
    // Uniform over 0 to hasta-1: al(4) gives 0, 1, 2 or 3.
    int al(int hasta) { return std::uniform_int_distribution<int>(0, hasta - 1)(azar); }
    QJsonValue negocio()
    {
        // 0 gives a row with no business (null), 1 gives "n2" and 2 to 5 give "n1", so about four
        // rows in six belong to n1.
        const int x = al(6);
        return x == 0 ? QJsonValue() : x == 1 ? QJsonValue("n2") : QJsonValue("n1");
    }
    void siguiente()
    {
        // Nine outcomes: 0 to 2 queue a sale (a third of the steps), 3 to 7 change rows and boxes,
        // and 8 (the default) deletes.
        switch (al(9)) {
        case 0: case 1: case 2: {
            // Any box made so far, c0 to c{cajas}, whether or not its opening is up.
            const QString caja = QStringLiteral("c%1").arg(al(cajas + 1));
            sql("INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, negocio_id) VALUES (?, ?, '1000', "
                "'2026-06-15T13:00:00.000Z', 0, ?)",
                {QStringLiteral("v%1").arg(++n),
                 al(8) == 0 ? QStringLiteral("{roto")
                            : QString::fromUtf8(QJsonDocument(QJsonObject{{"p_caja_sesion_id", caja}}).toJson()),
                 negocio()});
            break;
        }
        // Toggles one random sale: with no error it becomes refused ('Sin stock'), and a refused
        // one is corrected to ''. The row may already be uploaded, in which case neither state
        // counts.
        case 3:
            sql("UPDATE ventas_pendientes SET error = CASE WHEN error IS NULL OR error = '' THEN 'Sin stock' ELSE '' END "
                "WHERE rowid = (SELECT rowid FROM ventas_pendientes ORDER BY random() LIMIT 1)");
            break;
        // Uploads one unsent sale; if none is unsent the subquery is null and nothing changes.
        case 4:
            sql("UPDATE ventas_pendientes SET subida = 1 WHERE rowid = (SELECT rowid FROM ventas_pendientes WHERE "
                "subida = 0 ORDER BY random() LIMIT 1)");
            break;
        // A 'movimiento' record, already uploaded one time in four, refused half the time.
        case 5:
            sql("INSERT INTO pendientes (id, tipo, payload, creada_at, subida, negocio_id, error) VALUES (?, "
                "'movimiento', '{}', '2026-06-15T13:00:00.000Z', ?, ?, ?)",
                {QStringLiteral("r%1").arg(++n), al(4) == 0 ? 1 : 0, negocio(), al(2) ? "Rechazado" : ""});
            break;
        // A retry: clears the error and puts a random record back as unsent, even one that was
        // already uploaded.
        case 6:
            sql("UPDATE pendientes SET error = '', subida = 0 WHERE rowid = (SELECT rowid FROM pendientes ORDER BY "
                "random() LIMIT 1)");
            break;
        case 7: {
            // 0 makes a new box whose opening is not up. 1 flips a random box's opening and sets
            // or clears its error. 2 and 3 close a random box with its close not up.
            const int x = al(4);
            if (x == 0)
                sql("INSERT INTO cajas_locales (id, estado, apertura_subida, negocio_id) VALUES (?, 'abierta', 0, 'n1')",
                    {QStringLiteral("c%1").arg(++cajas)});
            else if (x == 1)
                sql("UPDATE cajas_locales SET apertura_subida = 1 - COALESCE(apertura_subida, 0), error = ? WHERE "
                    "rowid = (SELECT rowid FROM cajas_locales ORDER BY random() LIMIT 1)",
                    {al(2) ? "Hay otra caja abierta" : ""});
            else
                sql("UPDATE cajas_locales SET estado = 'cerrada', cierre_subido = 0 WHERE rowid = (SELECT rowid FROM "
                    "cajas_locales ORDER BY random() LIMIT 1)");
            break;
        }
        // Half the time one random sale goes; otherwise every uploaded record goes at once.
        default:
            sql(al(2) ? "DELETE FROM ventas_pendientes WHERE rowid = (SELECT rowid FROM ventas_pendientes ORDER BY "
                        "random() LIMIT 1)"
                      : "DELETE FROM pendientes WHERE subida = 1");
        }
    }
};

// The counts as one query over the queues and the boxes.
EsperaSubida contadaEntera(BdLocal &bd, const std::optional<QString> &negocio)
{
    // Null when there is no active business. The filter text is put in place of each %1, and each
    // use binds the business twice, so seven uses take fourteen values.
    const QJsonValue n = negocio ? QJsonValue(*negocio) : QJsonValue();
    const QString delNegocio = QString::fromLatin1(kDelNegocio);
    // rechazados counts unsent rows with an error in both queues. retenidas counts unsent
    // unrefused sales with valid JSON whose p_caja_sesion_id names a box whose opening is not up.
    // That box lookup has no business filter, and a payload such as "{roto" is never held. cajas
    // counts boxes refused while opening, or closed with the close not up.
    const auto f = bd.fila(
        QStringLiteral("SELECT (SELECT count(*) FROM ventas_pendientes WHERE subida = 0 AND COALESCE(error, '') <> '' AND "
                       "%1) + (SELECT count(*) FROM pendientes WHERE subida = 0 AND COALESCE(error, '') <> '' AND %1) AS "
                       "rechazados, (SELECT count(*) FROM ventas_pendientes WHERE subida = 0 AND COALESCE(error, '') = '' "
                       "AND %1 AND json_valid(payload) AND json_extract(payload, '$.p_caja_sesion_id') IN (SELECT id FROM "
                       "cajas_locales WHERE COALESCE(apertura_subida, 0) = 0)) AS retenidas, (SELECT count(*) FROM "
                       "cajas_locales WHERE %1 AND ((COALESCE(apertura_subida, 0) = 0 AND COALESCE(error, '') <> '') OR "
                       "(estado = 'cerrada' AND COALESCE(cierre_subido, 0) = 0))) AS cajas, (SELECT count(*) FROM "
                       "ventas_pendientes WHERE subida = 0 AND COALESCE(error, '') = '' AND %1) + (SELECT count(*) FROM "
                       "pendientes WHERE subida = 0 AND COALESCE(error, '') = '' AND %1) + (SELECT count(*) FROM "
                       "cajas_locales WHERE %1 AND COALESCE(apertura_subida, 0) = 0 AND COALESCE(error, '') = '') AS "
                       "sin_error")
            .arg(delNegocio),
        {n, n, n, n, n, n, n, n, n, n, n, n, n, n});
    // The refused by kind: the sales as "venta", each record by its own.
    const auto tipos = bd.filas(
        QStringLiteral("SELECT 'venta' AS tipo, count(*) AS n FROM ventas_pendientes WHERE subida = 0 AND COALESCE(error, "
                       "'') <> '' AND %1 UNION ALL SELECT tipo, count(*) AS n FROM pendientes WHERE subida = 0 AND "
                       "COALESCE(error, '') <> '' AND %1 GROUP BY tipo")
            .arg(delNegocio),
        {n, n, n, n});
    // A failed query is recorded as a test failure and yields an empty value.
    EXPECT_TRUE(f && f.valor() && tipos);
    if (!f || !f.valor() || !tipos)
        return {};
    QMap<QString, int> porTipo;
    // The 'venta' branch has no GROUP BY, so it returns a row even when its count is zero; zero
    // counts are dropped so that kind does not appear.
    for (const QJsonObject &t : tipos.valor())
        if (t.value("n").toInteger() > 0)
            porTipo.insert(t.value("tipo").toString(), int(t.value("n").toInteger()));
    // On their way up: unsent and not refused, the sales held by their box left out.
    const int retenidas = int(f.valor()->value("retenidas").toInteger());
    // Fields follow EsperaSubida's order. Held sales are among the unrefused unsent sales in
    // sin_error, so they come off it. For example, 5 such sales, 3 records and 1 box give 9; with
    // 2 held, 7 are on their way.
    return {int(f.valor()->value("rechazados").toInteger()), retenidas, int(f.valor()->value("cajas").toInteger()), porTipo,
            int(f.valor()->value("sin_error").toInteger()) - retenidas};
}

} // namespace

TEST(EsperaSeguida, FollowedCommitByCommitItIsTheWholeCount)
{
    // Six seeds, each with its own database and follower.
    for (unsigned semilla = 1; semilla <= 6; ++semilla) {
        SCOPED_TRACE(semilla);
        Colas c(semilla);
        EsperaSeguida seguida(*c.bd);
        int maximo = 0;
        for (int paso = 0; paso < 200; ++paso) {
            c.siguiente();
            if (::testing::Test::HasFatalFailure())
                return;
            // Steps 45 to 49 of every 50 read with no business, so the active business changes at
            // steps 45 and 50.
            const std::optional<QString> negocio = paso % 50 < 45 ? std::optional<QString>("n1") : std::nullopt;
            const EsperaSubida esperada = contadaEntera(*c.bd, negocio);
            const auto seguido = seguida.leer(negocio);
            ASSERT_TRUE(seguido);
            ASSERT_EQ(seguido.valor(), esperada) << "paso " << paso;
            maximo = std::max(maximo, esperada.total());
        }
        // The sequence reached real counts, and the follower did not count whole each time.
        EXPECT_GT(maximo, 5);
        // 200 reads per seed; fewer than 120 of them may count the queues whole.
        EXPECT_LT(seguida.lecturasCompletas(), 120);
    }
}

TEST(EsperaSeguida, ASaleIsFollowedWithoutCountingTheQueuesWhole)
{
    Colas c(7);
    // c1's opening is not up, so the three sales below are held until one is refused.
    c.sql("INSERT INTO cajas_locales (id, estado, apertura_subida, negocio_id) VALUES ('c1', 'abierta', 0, 'n1')");
    EsperaSeguida seguida(*c.bd);
    ASSERT_TRUE(seguida.leer(QString("n1")));
    const int antes = seguida.lecturasCompletas();
    for (int i = 0; i < 3; ++i)
        c.sql("INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, negocio_id) VALUES (?, "
              "'{\"p_caja_sesion_id\":\"c1\"}', '1000', '2026-06-15T13:00:00.000Z', 0, 'n1')",
              {QStringLiteral("v%1").arg(i)});
    c.sql("UPDATE ventas_pendientes SET error = 'Sin stock' WHERE id = 'v0'");
    const auto e = seguida.leer(QString("n1"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e.valor().rechazados, 1);
    EXPECT_EQ(e.valor().ventasRetenidas, 2);
    // The three inserts and the refusal were all followed without a whole count: 1 refused, 2
    // still held.
    EXPECT_EQ(seguida.lecturasCompletas(), antes);
}
