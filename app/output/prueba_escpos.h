// Reads printer bytes back as text, for tests: printable bytes as the Latin-1 characters
// they print, LF as a new line, and every command as a bracketed mark ("[ESC a 1]",
// "[LOGO 45x10]"), so a failing fixture shows where it differs.
#pragma once

#include <QByteArray>
#include <QString>

namespace murendal::salida::prueba {

inline QString leerEscpos(const QByteArray &b)
{
    QString s;
    const auto u = [&](qsizetype i) { return i < b.size() ? quint8(b[i]) : 0; };
    for (qsizetype i = 0; i < b.size();) {
        const quint8 c = u(i);
        if (c == 0x0A) {
            s += QLatin1Char('\n');
            ++i;
        } else if (c == 0x1B && u(i + 1) == 0x40) {
            s += QStringLiteral("[ESC @]");
            i += 2;
        } else if (c == 0x1B && (u(i + 1) == 0x61 || u(i + 1) == 0x45)) {
            s += QStringLiteral("[ESC %1 %2]").arg(QChar(u(i + 1))).arg(u(i + 2));
            i += 3;
        } else if (c == 0x1B && u(i + 1) == 0x70) {
            s += QStringLiteral("[CAJON %1 %2 %3]").arg(u(i + 2)).arg(u(i + 3)).arg(u(i + 4));
            i += 5;
        } else if (c == 0x1D && u(i + 1) == 0x56) {
            s += QStringLiteral("[CORTE %1]").arg(u(i + 2));
            i += 3;
        } else if (c == 0x1D && u(i + 1) == 0x76 && u(i + 2) == 0x30) {
            const int porFila = u(i + 4) | (u(i + 5) << 8);
            const int alto = u(i + 6) | (u(i + 7) << 8);
            s += QStringLiteral("[LOGO %1x%2]").arg(porFila).arg(alto);
            i += 8 + qsizetype(porFila) * alto;
        } else if (c < 0x20 || c == 0x7F) {
            s += QStringLiteral("[%1]").arg(c, 2, 16, QLatin1Char('0')).toUpper();
            ++i;
        } else {
            s += QChar(c);
            ++i;
        }
    }
    return s;
}

} // namespace murendal::salida::prueba
