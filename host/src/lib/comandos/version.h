// Program versions as the updater compares them: MAYOR.MENOR.PARCHE, an optional
// pre-release after "-", build data after "+" (ignored), an optional leading "v".
// Fields compare as numbers, so "0.1.100" is newer than "0.1.64".
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace murendal::host {

struct Version {
    quint64 mayor = 0;
    quint64 menor = 0;
    quint64 parche = 0;
    QStringList prelanzamiento; // empty for a release, which is newer than its pre-releases
};

std::optional<Version> leerVersion(const QString &texto);

// Negative, zero or positive as `a` is older than, the same as or newer than `b`.
int compararVersiones(const Version &a, const Version &b);

} // namespace murendal::host
