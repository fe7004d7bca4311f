// Parsing and ordering of program versions (rules in version.h).
#include "version.h"

#include <QRegularExpression>

namespace murendal::host {

static std::optional<quint64> numero(const QString &campo)
{
    // No leading zeros, as version numbers are written; "07" is not a version field.
    if (campo.isEmpty() || (campo.size() > 1 && campo.startsWith(QLatin1Char('0'))))
        return std::nullopt;
    bool ok = false;
    const quint64 n = campo.toULongLong(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

std::optional<Version> leerVersion(const QString &texto)
{
    static const QRegularExpression forma(QStringLiteral(
        R"(^v?([0-9]+)\.([0-9]+)\.([0-9]+)(?:-([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?(?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$)"));
    const auto m = forma.match(texto.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const auto mayor = numero(m.captured(1));
    const auto menor = numero(m.captured(2));
    const auto parche = numero(m.captured(3));
    if (!mayor || !menor || !parche)
        return std::nullopt;
    Version v{*mayor, *menor, *parche, {}};
    if (m.hasCaptured(4) && !m.captured(4).isEmpty())
        v.prelanzamiento = m.captured(4).split(QLatin1Char('.'));
    return v;
}

// Pre-release identifiers: numbers compare as numbers and sort before words; a longer
// list wins when one is a prefix of the other.
static int compararPrelanzamiento(const QStringList &a, const QStringList &b)
{
    if (a.isEmpty() || b.isEmpty())
        return int(a.isEmpty()) - int(b.isEmpty());
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
        bool na = false, nb = false;
        const quint64 va = a[i].toULongLong(&na);
        const quint64 vb = b[i].toULongLong(&nb);
        int c = 0;
        if (na && nb)
            c = va < vb ? -1 : (va > vb ? 1 : 0);
        else if (na != nb)
            c = na ? -1 : 1;
        else
            c = QString::compare(a[i], b[i], Qt::CaseSensitive);
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int compararVersiones(const Version &a, const Version &b)
{
    for (auto [x, y] : {std::pair{a.mayor, b.mayor}, {a.menor, b.menor}, {a.parche, b.parche}}) {
        if (x != y)
            return x < y ? -1 : 1;
    }
    return compararPrelanzamiento(a.prelanzamiento, b.prelanzamiento);
}

} // namespace murendal::host
