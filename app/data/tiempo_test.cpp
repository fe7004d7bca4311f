// The shop's calendar date of an instant, kept between sales, must be the date a direct
// conversion gives, also on the days the clock changes.
#include "tiempo.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <random>
#include <thread>

#include <gtest/gtest.h>

using namespace murendal::datos;

namespace {

QString directa(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toLocalTime().date().toString(Qt::ISODate);
}

qint64 utc(int anio, int mes, int dia, int hora)
{
    return QDateTime(QDate(anio, mes, dia), QTime(hora, 0), QTimeZone::utc()).toMSecsSinceEpoch();
}

} // namespace

TEST(Tiempo, LaFechaLocalSigueLosCambiosDeHora)
{
    const QByteArray antes = qgetenv("TZ");
    // Santiago sets its clock back at midnight in April and forward at midnight in September.
    for (const char *zona : {"America/Santiago", "America/Caracas", "UTC"}) {
        qputenv("TZ", zona);
        tzset();
        QList<qint64> instantes;
        for (const auto &[desde, hasta] : {std::pair{utc(2026, 4, 3, 12), utc(2026, 4, 6, 12)},
                                           std::pair{utc(2026, 9, 4, 12), utc(2026, 9, 8, 12)}})
            for (qint64 ms = desde; ms < hasta; ms += 7 * 60 * 1000)
                instantes << ms;
        QList<qint64> desordenados = instantes;
        std::shuffle(desordenados.begin(), desordenados.end(), std::mt19937(7));
        // A thread of its own starts with nothing kept.
        std::thread([&] {
            for (const QList<qint64> *lista : {&instantes, &desordenados})
                for (qint64 ms : *lista)
                    ASSERT_EQ(fechaLocal(ms), directa(ms)) << zona << " " << ms;
        }).join();
    }
    if (antes.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", antes);
    tzset();
}

// The same wall time as Qt's local time, at both of Santiago's clock changes and before 1970.
TEST(Tiempo, LaHoraLocalDeUnInstante)
{
    const QByteArray antes = qgetenv("TZ");
    for (const char *zona : {"America/Santiago", "America/Caracas"}) {
        qputenv("TZ", zona);
        tzset();
        for (qint64 ms : {utc(2026, 4, 5, 2) + 59 * 60000 + 999, utc(2026, 4, 5, 3), utc(2026, 4, 5, 3),
                          utc(2026, 9, 6, 4) - 1, utc(2026, 9, 6, 4), qint64(0), qint64(-1), qint64(-86400001)}) {
            const QDateTime qt = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toLocalTime();
            const QDateTime local = horaLocal(ms);
            EXPECT_EQ(local, qt) << zona << " " << ms;
            EXPECT_EQ(local.date(), qt.date()) << zona << " " << ms;
            EXPECT_EQ(local.time(), qt.time()) << zona << " " << ms;
            EXPECT_EQ(local.offsetFromUtc(), qt.offsetFromUtc()) << zona << " " << ms;
        }
    }
    if (antes.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", antes);
    tzset();
}

TEST(Tiempo, InstantesEnSuFormaDeGuardar)
{
    for (qint64 ms : {qint64(0), qint64(-1), qint64(1790000000123), utc(2024, 2, 29, 23) + 3599999, qint64(-86400000)})
        EXPECT_EQ(isoUtc(ms), QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString("yyyy-MM-ddTHH:mm:ss.zzzZ"))
                << ms;
}
