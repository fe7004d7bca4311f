// Times, dates and numbers in the one text form the local database keeps.
// Every instant is "YYYY-MM-DDTHH:MM:SS.mmmZ" (UTC, milliseconds), whatever form the
// backend sent, so that text comparisons of times order them correctly.
#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

namespace murendal::datos {

// The clock and the zone the core reads "now" and "today" from; tests fix both.
struct Reloj {
    std::function<qint64()> ahoraMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // None: the system's zone, read again each time (a change of zone shows at once).
    std::optional<QTimeZone> zonaFija;
    qint64 ahora() const { return ahoraMs(); }
    QTimeZone zona() const { return zonaFija.value_or(QTimeZone::systemTimeZone()); }
    // Today's date in that zone.
    QDate hoy() const;
};

QString isoUtc(qint64 ms);
// The instant as the local database stores it, or the text unchanged when it is no instant.
QString normalizarInstante(const QString &texto);
// Whether a column holds instants (created_at, apertura_at, creada_at, proximo_intento…).
bool esColumnaInstante(const QString &columna);
// The local calendar date of an instant, "YYYY-MM-DD".
QString fechaLocal(qint64 ms);
// The local date and time of an instant (Unix ms), as the same instant at the local offset.
// A sale converts the same instant for its order number and again to print it: the last
// instant converted is kept.
QDateTime horaLocal(qint64 ms);
// The shop's calendar: the first instant (Unix ms) of a local date. Where the clock springs
// forward at midnight (Chile), 00:00 does not exist and the day starts at its first minute.
qint64 medianocheLocal(const QDate &fecha, const QTimeZone &zona = QTimeZone::systemTimeZone());
// The local calendar date of an instant in that zone.
QDate fechaEnZona(qint64 ms, const QTimeZone &zona = QTimeZone::systemTimeZone());
// The start of the sales window every 30-day figure shares: the local midnight of the date
// 30 days before today, so its oldest day is always whole.
qint64 inicioVentana30Dias(qint64 ahoraMs, const QTimeZone &zona = QTimeZone::systemTimeZone());
QString nuevoUuid();

} // namespace murendal::datos
