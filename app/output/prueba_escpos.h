// Reads printer bytes back as text, for tests: printable bytes as the Latin-1 characters
// they print, LF as a new line, and every command as a bracketed mark ("[ESC a 1]",
// "[LOGO 45x10]"), so a failing fixture shows where it differs. And compares bytes with a
// fixture: a hex file holding the bytes and, beside it, their reading.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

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

inline QString hexEscpos(const QByteArray &b)
{
    QString s;
    for (qsizetype i = 0; i < b.size(); ++i) {
        s += QStringLiteral("%1").arg(quint8(b[i]), 2, 16, QLatin1Char('0'));
        s += (i % 16 == 15 || i + 1 == b.size()) ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return s;
}

// `base` is the fixture's path without its .hex and .txt; MURENDAL_REGENERAR_FIXTURAS=1
// rewrites both from the bytes (review the diff).
inline void compararConFixtura(const QString &base, const QByteArray &bytes)
{
    const auto leer = [](const QString &ruta) {
        QFile f(ruta);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    if (qEnvironmentVariableIsSet("MURENDAL_REGENERAR_FIXTURAS")) {
        QFile h(base + ".hex"), t(base + ".txt");
        ASSERT_TRUE(h.open(QIODevice::WriteOnly) && t.open(QIODevice::WriteOnly));
        h.write(hexEscpos(bytes).toUtf8());
        t.write(leerEscpos(bytes).toUtf8());
    }
    const QString esperadoTxt = leer(base + ".txt");
    ASSERT_FALSE(esperadoTxt.isEmpty()) << "falta la fixtura " << base.toStdString();
    // The reading first: its diff is the one a person can read.
    EXPECT_EQ(leerEscpos(bytes).toStdString(), esperadoTxt.toStdString());
    EXPECT_EQ(hexEscpos(bytes).toStdString(), leer(base + ".hex").toStdString());
}

} // namespace murendal::salida::prueba
