// Test support for raw printing end to end: a CUPS scheduler of the test's own on
// 127.0.0.1 with a private configuration, raw queues whose device is a socket on 127.0.0.1,
// and that socket, which keeps every job it receives.
#pragma once

#include "aplicacion_prueba.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace murendal::host::prueba {

// Listening on port 0 makes the system choose a free port; the server closes when s goes out of
// scope, leaving that port for cupsd to listen on.
inline quint16 puertoLibre()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A printer's socket: collects what each connection sends until it closes.
class DispositivoPrueba
{
public:
    DispositivoPrueba()
    {
        m_servidor.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_servidor, &QTcpServer::newConnection, &m_servidor, [this] {
            // One signal can stand for several connections, so all pending ones are taken.
            while (QTcpSocket *s = m_servidor.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { m_actual += s->readAll(); });
                QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
                    // Bytes still buffered at close are read first; then each connection becomes
                    // one entry of m_trabajos, in the order the connections close.
                    m_actual += s->readAll();
                    m_trabajos.append(m_actual);
                    m_actual.clear();
                    s->deleteLater();
                });
                // The socket backend half-closes when it's done and waits for the printer.
                QObject::connect(s, &QTcpSocket::readChannelFinished, s, [s] { s->disconnectFromHost(); });
            }
        });
    }
    quint16 puerto() const { return m_servidor.serverPort(); }
    const QList<QByteArray> &trabajos() const { return m_trabajos; }

private:
    QTcpServer m_servidor;
    QByteArray m_actual;
    QList<QByteArray> m_trabajos;
};

class CupsPrueba : public ::testing::Test
{
protected:
    void SetUp() override
    {
        aplicacion();
        const QString cupsd = QStringLiteral("/usr/sbin/cupsd");
        // Without the scheduler binary the test is skipped rather than failed.
        if (!QFile::exists(cupsd))
            GTEST_SKIP() << "cupsd is not installed (package cups)";
        ASSERT_TRUE(m_dir.isValid());
        // The backend runs as the scheduler's user and must reach the spool below this.
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                                | QFileDevice::ExeGroup);
        // These are the directories the two configuration files below point at, all inside the
        // temporary directory.
        for (const char *sub : {"conf", "spool", "cache", "state", "log", "tmp", "home"})
            QDir(m_dir.path()).mkdir(QLatin1String(sub));
        m_puerto = puertoLibre();
        m_servidor = QStringLiteral("127.0.0.1:%1").arg(m_puerto);
        const QString d = m_dir.path();
        // Every path the scheduler writes goes under the temporary directory, while its programs
        // and data come from the system install.
        escribir(d + QStringLiteral("/conf/cups-files.conf"),
                 QStringLiteral("ServerRoot %1/conf\nRequestRoot %1/spool\nCacheDir %1/cache\n"
                                "StateDir %1/state\nTempDir %1/tmp\nAccessLog %1/log/access_log\n"
                                "ErrorLog %1/log/error_log\nPageLog %1/log/page_log\n"
                                "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\nFileDevice No\n")
                     .arg(d));
        // A small request limit lets a test make the scheduler refuse a document.
        escribir(d + QStringLiteral("/conf/cupsd.conf"),
                 QStringLiteral("Listen %1\nLogLevel info\nBrowsing No\nWebInterface No\n"
                                "DefaultAuthType None\nMaxRequestSize 32k\n"
                                "<Policy default>\n<Limit All>\nOrder allow,deny\nAllow all\n"
                                "</Limit>\n</Policy>\n<Location />\nOrder allow,deny\nAllow all\n"
                                "</Location>\n")
                     .arg(m_servidor));
        // Merged channels let readAll() in the skip message show everything cupsd printed.
        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        // -f keeps cupsd in the foreground as this QProcess's child, so TearDown can stop it; -c
        // and -s name the two private files.
        m_cupsd.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/conf/cupsd.conf"),
                              QStringLiteral("-s"), d + QStringLiteral("/conf/cups-files.conf")});
        // Polls until the port accepts a connection or cupsd has exited, trying for 200 ms each
        // time within 20 s.
        const bool listo = QTest::qWaitFor([&] {
            if (m_cupsd.state() == QProcess::NotRunning)
                return true;
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_puerto);
            return s.waitForConnected(200);
        }, 20000);
        // A scheduler that exited or never listened skips the test, reporting its output and its
        // error log.
        if (!listo || m_cupsd.state() == QProcess::NotRunning)
            GTEST_SKIP() << "cupsd could not run here: " << m_cupsd.readAll().toStdString()
                         << registro().toStdString();

        // libcups reads these the first time it needs a server or a default.
        qputenv("CUPS_SERVER", m_servidor.toUtf8());
        // HOME points at the empty home directory so no per-user client settings from the real
        // home are read.
        qputenv("HOME", (d + QStringLiteral("/home")).toUtf8());
        // With LPDEST and PRINTER unset, the default destination comes from this scheduler.
        qunsetenv("LPDEST");
        qunsetenv("PRINTER");
    }

    void TearDown() override
    {
        // terminate() asks cupsd to stop, and the wait lets it finish before the temporary
        // directory is removed.
        if (m_cupsd.state() != QProcess::NotRunning) {
            m_cupsd.terminate();
            m_cupsd.waitForFinished(10000);
        }
    }

    static void escribir(const QString &ruta, const QString &texto)
    {
        QFile f(ruta);
        // A failed ASSERT_TRUE here returns from this helper only, when the file cannot be opened.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(texto.toUtf8());
    }

    QString registro() const
    {
        QFile f(m_dir.path() + QStringLiteral("/log/error_log"));
        // An error log that cannot be opened gives an empty text.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Runs one CUPS administration tool against this scheduler.
    void administrar(const QString &herramienta, QStringList args)
    {
        args.prepend(m_servidor);
        args.prepend(QStringLiteral("-h"));
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(herramienta, args);
        ASSERT_TRUE(p.waitForFinished(30000));
        // A tool that exits non-zero fails the test with its merged output.
        ASSERT_EQ(p.exitCode(), 0) << herramienta.toStdString() << ": " << p.readAll().toStdString();
    }

    void crearCola(const QString &nombre, quint16 puertoDispositivo)
    {
        // -E after -p enables the queue and makes it accept jobs; the device is the socket of a
        // DispositivoPrueba on that port.
        administrar(QStringLiteral("lpadmin"),
                    {QStringLiteral("-p"), nombre, QStringLiteral("-E"), QStringLiteral("-v"),
                     QStringLiteral("socket://127.0.0.1:%1").arg(puertoDispositivo)});
    }

    QTemporaryDir m_dir;
    quint16 m_puerto = 0;
    QString m_servidor;
    QProcess m_cupsd;
};

} // namespace murendal::host::prueba
