// Times, dates and numbers in the one text form the local database keeps.
// Every instant is "YYYY-MM-DDTHH:MM:SS.mmmZ" (UTC, milliseconds), whatever form the
// backend sent, so that text comparisons of times order them correctly.
#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>

namespace murendal::datos {

// The clock the data layer reads; tests replace it.
struct Reloj {
    std::function<qint64()> ahoraMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    qint64 ahora() const { return ahoraMs(); }
};

QString isoUtc(qint64 ms);
// The instant as the local database stores it, or the text unchanged when it is no instant.
QString normalizarInstante(const QString &texto);
// Whether a column holds instants (created_at, apertura_at, creada_at, proximo_intento…).
bool esColumnaInstante(const QString &columna);
// The local calendar date of an instant, "YYYY-MM-DD".
QString fechaLocal(qint64 ms);
QString nuevoUuid();

} // namespace murendal::datos
