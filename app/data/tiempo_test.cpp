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

TEST(Tiempo, LaHoraLocalDeUnInstante)
{
    for (qint64 ms : {utc(2026, 4, 5, 3), utc(2026, 4, 5, 3), utc(2026, 9, 6, 4), qint64(0)})
        EXPECT_EQ(horaLocal(ms), QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toLocalTime());
}
