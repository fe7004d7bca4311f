// Raw printing end to end: each test starts its own CUPS scheduler on 127.0.0.1 with a
// private configuration, adds a raw queue whose device is a socket on 127.0.0.1 that the
// test listens on, prints through the command, and compares the bytes that arrive.
#include "impresora.h"
#include "imprimir.h"

#include "aplicacion_prueba.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cups/cups.h>
#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::host;

static quint16 puertoLibre()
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
            while (QTcpSocket *s = m_servidor.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { m_actual += s->readAll(); });
                QObject::connect(s, &QTcpSocket::disconnected, s, [this, s] {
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

class ImpresoraCups : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prueba::aplicacion();
        const QString cupsd = QStringLiteral("/usr/sbin/cupsd");
        if (!QFile::exists(cupsd))
            GTEST_SKIP() << "cupsd is not installed (package cups)";
        ASSERT_TRUE(m_dir.isValid());
        // The backend runs as the scheduler's user and must reach the spool below this.
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                                | QFileDevice::ExeGroup);
        for (const char *sub : {"conf", "spool", "cache", "state", "log", "tmp", "home"})
            QDir(m_dir.path()).mkdir(QLatin1String(sub));
        m_puerto = puertoLibre();
        m_servidor = QStringLiteral("127.0.0.1:%1").arg(m_puerto);
        const QString d = m_dir.path();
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
        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        m_cupsd.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/conf/cupsd.conf"),
                              QStringLiteral("-s"), d + QStringLiteral("/conf/cups-files.conf")});
        const bool listo = QTest::qWaitFor([&] {
            if (m_cupsd.state() == QProcess::NotRunning)
                return true;
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_puerto);
            return s.waitForConnected(200);
        }, 20000);
        if (!listo || m_cupsd.state() == QProcess::NotRunning)
            GTEST_SKIP() << "cupsd could not run here: " << m_cupsd.readAll().toStdString()
                         << registro().toStdString();

        // libcups reads these the first time it needs a server or a default.
        qputenv("CUPS_SERVER", m_servidor.toUtf8());
        qputenv("HOME", (d + QStringLiteral("/home")).toUtf8());
        qunsetenv("LPDEST");
        qunsetenv("PRINTER");
        m_sistema = crearSistemaImpresion();
    }

    void TearDown() override
    {
        if (m_cupsd.state() != QProcess::NotRunning) {
            m_cupsd.terminate();
            m_cupsd.waitForFinished(10000);
        }
    }

    static void escribir(const QString &ruta, const QString &texto)
    {
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(texto.toUtf8());
    }

    QString registro() const
    {
        QFile f(m_dir.path() + QStringLiteral("/log/error_log"));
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
        ASSERT_EQ(p.exitCode(), 0) << herramienta.toStdString() << ": " << p.readAll().toStdString();
    }

    void crearCola(const QString &nombre, quint16 puertoDispositivo)
    {
        administrar(QStringLiteral("lpadmin"),
                    {QStringLiteral("-p"), nombre, QStringLiteral("-E"), QStringLiteral("-v"),
                     QStringLiteral("socket://127.0.0.1:%1").arg(puertoDispositivo)});
    }

    static QJsonObject argumentos(const QByteArray &bytes, const QString &impresora = {})
    {
        QJsonArray data;
        for (char c : bytes)
            data.append(int(quint8(c)));
        QJsonObject a{{QStringLiteral("data"), data}};
        if (!impresora.isEmpty())
            a.insert(QStringLiteral("printer"), impresora);
        return a;
    }

    QTemporaryDir m_dir;
    quint16 m_puerto = 0;
    QString m_servidor;
    QProcess m_cupsd;
    std::unique_ptr<SistemaImpresion> m_sistema;
};

TEST_F(ImpresoraCups, LosBytesLleganSinCambios)
{
    DispositivoPrueba caja, bodega;
    crearCola(QStringLiteral("Caja"), caja.puerto());
    crearCola(QStringLiteral("Bodega"), bodega.puerto());
    administrar(QStringLiteral("lpadmin"), {QStringLiteral("-d"), QStringLiteral("Bodega")});

    QStringList lista = m_sistema->impresoras();
    lista.sort();
    EXPECT_EQ(lista, (QStringList{QStringLiteral("Bodega"), QStringLiteral("Caja")}));
    EXPECT_EQ(m_sistema->predeterminada(), QStringLiteral("Bodega"));

    // ESC @, text, every byte value (NUL, LF, ESC, GS, 0xFF...), a full cut.
    QByteArray ticket("\x1b@Murendal\n", 11);
    for (int b = 0; b < 256; ++b)
        ticket.append(char(b));
    ticket.append("\x1dV\x00", 3);

    const auto r = imprimirRaw(*m_sistema, argumentos(ticket, QStringLiteral("Caja")), 1797417188123);
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !caja.trabajos().isEmpty(); }, 30000)) << registro().toStdString();
    EXPECT_EQ(caja.trabajos().first(), ticket);
    EXPECT_TRUE(bodega.trabajos().isEmpty());

    // Titled with the time in milliseconds.
    cups_job_t *trabajos = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &trabajos, "Caja", 0, CUPS_WHICHJOBS_ALL);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(trabajos[0].title, "1797417188123");
    cupsFreeJobs(n, trabajos);

    // Without a name: the default printer.
    ASSERT_TRUE(imprimirRaw(*m_sistema, argumentos("\x1b@"), 1).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bodega.trabajos().isEmpty(); }, 30000)) << registro().toStdString();
    EXPECT_EQ(bodega.trabajos().first(), QByteArray("\x1b@"));
}

TEST_F(ImpresoraCups, ColaDetenidaDaError)
{
    DispositivoPrueba caja;
    crearCola(QStringLiteral("Caja"), caja.puerto());
    administrar(QStringLiteral("cupsreject"), {QStringLiteral("Caja")});

    const auto r = imprimirRaw(*m_sistema, argumentos("\x1b@", QStringLiteral("Caja")), 1);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().startsWith(QStringLiteral("No se pudo imprimir: cupsCreateJob falló (")))
        << r.error().toStdString();
}

// A document the scheduler refuses after the job was created is a failure, not a success,
// and the job is not left behind.
TEST_F(ImpresoraCups, DocumentoRechazadoDaError)
{
    DispositivoPrueba caja;
    crearCola(QStringLiteral("Caja"), caja.puerto());
    const QByteArray grande(64 * 1024, '\x20');

    const auto r = imprimirRaw(*m_sistema, argumentos(grande, QStringLiteral("Caja")), 1);
    ASSERT_FALSE(r.ok());
    // Refused at the write or at the end of the document: the job itself had been created.
    EXPECT_TRUE(r.error().startsWith(QStringLiteral("No se pudo imprimir: cupsWriteRequestData falló ("))
                || r.error().startsWith(QStringLiteral("No se pudo imprimir: cupsFinishDocument falló (")))
        << r.error().toStdString();

    cups_job_t *trabajos = nullptr;
    const int activos = cupsGetJobs2(CUPS_HTTP_DEFAULT, &trabajos, "Caja", 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(activos, trabajos);
    EXPECT_EQ(activos, 0);
}

TEST_F(ImpresoraCups, SinImpresoras)
{
    EXPECT_TRUE(m_sistema->impresoras().isEmpty());
    EXPECT_TRUE(m_sistema->predeterminada().isEmpty());
    const auto r = imprimirRaw(*m_sistema, argumentos("\x1b@"), 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), QStringLiteral("No hay impresora disponible"));
}
