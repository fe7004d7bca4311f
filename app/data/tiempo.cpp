#include "tiempo.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

#include <ctime>
#include <limits>


namespace murendal::datos {

// Division rounding down, for instants before 1970 too.
static qint64 divisionEntera(qint64 a, qint64 b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

QString isoUtc(qint64 ms)
{
    // Written field by field: every instant the device stores goes through here. A UTC day
    // is always 86,400,000 ms long (Unix time has no leap seconds).
    constexpr qint64 kDiaMs = 86400000;
    const qint64 dias = divisionEntera(ms, kDiaMs);
    const qint64 resto = ms - dias * kDiaMs;
    const QDate f = QDate::fromJulianDay(2440588 + dias); // 1970-01-01
    const int anio = f.year();
    if (anio < 0 || anio > 9999) // outside the four-digit years, as printf writes them
        return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", anio, f.month(), f.day(), int(resto / 3600000),
                                 int(resto / 60000 % 60), int(resto / 1000 % 60), int(resto % 1000));
    char16_t t[24] = {};
    const auto poner = [&t](int desde, int cifras, int valor) {
        for (int i = desde + cifras - 1; i >= desde; --i, valor /= 10)
            t[i] = char16_t(u'0' + valor % 10);
    };
    poner(0, 4, anio);
    t[4] = u'-';
    poner(5, 2, f.month());
    t[7] = u'-';
    poner(8, 2, f.day());
    t[10] = u'T';
    poner(11, 2, int(resto / 3600000));
    t[13] = u':';
    poner(14, 2, int(resto / 60000 % 60));
    t[16] = u':';
    poner(17, 2, int(resto / 1000 % 60));
    t[19] = u'.';
    poner(20, 3, int(resto % 1000));
    t[23] = u'Z';
    return QString(reinterpret_cast<const QChar *>(t), 24);
}

QString normalizarInstante(const QString &texto)
{
    // Accepts the device form and the backend's forms: "2026-01-02T03:04:05Z",
    // "2026-01-02 03:04:05.123456+00", "2026-01-02T03:04:05.1+02:00".
    static const QRegularExpression forma(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?\s*(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    const QRegularExpressionMatch m = forma.match(texto.trimmed());
    if (!m.hasMatch())
        return texto;
    const QDate fecha(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QString fraccion = (m.captured(7) + QStringLiteral("000")).left(3);
    const QTime hora(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), fraccion.toInt());
    if (!fecha.isValid() || !hora.isValid())
        return texto;
    int desplazamiento = 0;
    const QString zona = m.captured(8);
    if (!zona.isEmpty() && zona != QLatin1String("Z")) {
        QString digitos = zona.mid(1);
        digitos.remove(QLatin1Char(':'));
        const int horas = digitos.left(2).toInt();
        const int minutos = digitos.size() >= 4 ? digitos.mid(2, 2).toInt() : 0;
        desplazamiento = (horas * 60 + minutos) * 60 * (zona.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    const QDateTime instante(fecha, hora, QTimeZone(desplazamiento));
    return isoUtc(instante.toMSecsSinceEpoch());
}

bool esColumnaInstante(const QString &columna)
{
    return columna.endsWith(QLatin1String("_at")) || columna == QLatin1String("proximo_intento");
}

QDateTime horaLocal(qint64 ms)
{
    thread_local qint64 ultimo = std::numeric_limits<qint64>::min();
    thread_local QDateTime local;
    if (ms == ultimo)
        return local;
#ifdef Q_OS_UNIX
    // The C library's own conversion, which Qt's local time also uses there. Qt asks the
    // system to read its zone again before every conversion (a file check each time); this
    // one reuses what the last of those read, so a change of zone shows at the next one.
    const qint64 segundos = divisionEntera(ms, 1000);
    const time_t t = time_t(segundos);
    std::tm tm{};
    if (localtime_r(&t, &tm)) {
        local = QDateTime(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                          QTime(tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms - segundos * 1000)), Qt::OffsetFromUTC,
                          int(tm.tm_gmtoff));
        ultimo = ms;
        return local;
    }
#endif
    local = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toLocalTime();
    ultimo = ms;
    return local;
}

QString fechaLocal(qint64 ms)
{
    // Every sale asks for today's date: the day it gave last is kept with the instants it
    // spans. Only a day the clock does not change in is kept (a clock set back at midnight
    // shows the same date twice), checked at both ends with the same conversion.
    thread_local qint64 desde = 0, hasta = 0;
    thread_local QString texto;
    if (ms >= desde && ms < hasta)
        return texto;
    const QDate fecha = horaLocal(ms).date();
    const QString resultado = fecha.toString(Qt::ISODate);
    const qint64 inicio = medianocheLocal(fecha);
    const qint64 fin = medianocheLocal(fecha.addDays(1));
    const QDateTime primero = horaLocal(inicio), ultimo = horaLocal(fin - 1);
    if (inicio <= ms && ms < fin && primero.date() == fecha && ultimo.date() == fecha
        && primero.offsetFromUtc() == ultimo.offsetFromUtc()) {
        desde = inicio;
        hasta = fin;
        texto = resultado;
    }
    return resultado;
}

qint64 medianocheLocal(const QDate &fecha, const QTimeZone &zona)
{
    // A gap at midnight is at most a couple of hours: the first valid minute is the start.
    for (int minuto = 0; minuto < 24 * 60; ++minuto) {
        const QTime hora = QTime(0, 0).addSecs(minuto * 60);
        const QDateTime inicio(fecha, hora, zona);
        if (inicio.isValid() && inicio.date() == fecha && inicio.time() == hora)
            return inicio.toMSecsSinceEpoch();
    }
    return QDateTime(fecha, QTime(0, 0), zona).toMSecsSinceEpoch();
}

QDate fechaEnZona(qint64 ms, const QTimeZone &zona)
{
    return QDateTime::fromMSecsSinceEpoch(ms, zona).date();
}

QDate Reloj::hoy() const
{
    return fechaEnZona(ahora(), zona());
}

qint64 inicioVentana30Dias(qint64 ahoraMs, const QTimeZone &zona)
{
    return medianocheLocal(fechaEnZona(ahoraMs, zona).addDays(-30), zona);
}

QString nuevoUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace murendal::datos
