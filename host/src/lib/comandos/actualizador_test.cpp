// The updater against murendal-nube's public storage (the stand-in backend, started for
// the test on a free loopback port), with keys and signatures made in the test.
#include "actualizador.h"

#include "aplicacion_prueba.h"
#include "firmas_prueba.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace murendal;
using namespace murendal::host;
using namespace murendal::host::prueba;

// Public storage paths; escribirEnAlmacen maps them to files under the backend's almacen folder.
static const char *kRutaManifiesto = "/storage/v1/object/public/descargas/latest.json";
static const char *kRutaPaquete = "/storage/v1/object/public/descargas/murendal-local-0.1.65-linux-x86_64.run";

class ActualizadorPrueba : public ::testing::Test
{
protected:
    // Starts the backend on port 0 and reads its output for the chosen port. It then points the
    // updater at that port, with version 0.1.64, platform linux-x86_64, and a launcher and
    // finisher that only record their calls.
    void SetUp() override
    {
        aplicacion();
        // Nothing is written outside this folder.
        ASSERT_TRUE(m_temporal.isValid());
        // The old TMPDIR is restored in TearDown; QDir::tempPath reads TMPDIR on Unix, so
        // instalar's folder lands inside m_temporal.
        m_tmpAnterior = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_temporal.path().toUtf8());

        m_nube.setProcessChannelMode(QProcess::SeparateChannels);
        m_nube.start(QStringLiteral(MURENDAL_NUBE),
                     {"--puerto", "0", "--pruebas", "--datos", m_datosNube.path()});
        // The captured group is the loopback port the backend bound.
        const QRegularExpression escuchando(QStringLiteral("escuchando en http://127\\.0\\.0\\.1:(\\d+)"));
        QString salida;
        // Until the address or the end of the process, however long a loaded machine takes.
        while (m_puerto == 0 && m_nube.waitForReadyRead(-1)) {
            salida += QString::fromUtf8(m_nube.readAllStandardOutput());
            if (const auto m = escuchando.match(salida); m.hasMatch())
                m_puerto = m.captured(1).toUShort();
        }
        // Zero here means the process ended or closed its output before printing its address.
        ASSERT_NE(m_puerto, 0) << salida.toStdString();

        m_actualizador.fijarConfiguracion(direccion(kRutaManifiesto), m_par.configuracion(),
                                          QStringLiteral("0.1.64"));
        m_actualizador.fijarPlataforma(QStringLiteral("linux-x86_64"));
        m_actualizador.fijarArrancador([this](const QString &programa, const QStringList &args) {
            m_arrancado = programa;
            m_argumentos = args;
            return true;
        });
        m_actualizador.fijarFinalizador([this](int codigo) { m_codigoSalida = codigo; });
        // Every test starts from version 0.1.65 with the real package correctly signed.
        publicar(QStringLiteral("0.1.65"), m_paquete, firmar(m_par, m_paquete));
    }

    void TearDown() override
    {
        // Stops the backend, waiting up to 5 seconds, then restores TMPDIR for the tests that
        // follow.
        m_nube.terminate();
        m_nube.waitForFinished(5000);
        qputenv("TMPDIR", m_tmpAnterior);
    }

    // Files in the stand-in's public storage folder are served as they are at each request.
    void escribirEnAlmacen(const char *ruta, const QByteArray &datos)
    {
        const QString relativa = QLatin1String(ruta).mid(qstrlen("/storage/v1/object/public/"));
        QFile archivo(m_datosNube.filePath(QStringLiteral("almacen/") + relativa));
        ASSERT_TRUE(archivo.open(QIODevice::WriteOnly | QIODevice::Truncate));
        archivo.write(datos);
    }
    void fijarManifiesto(const QByteArray &manifiesto) { escribirEnAlmacen(kRutaManifiesto, manifiesto); }

    QString direccion(const char *ruta) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_puerto).arg(QLatin1String(ruta));
    }

    // The manifest as the release step publishes it; the signature travels in base64.
    void publicar(const QString &version, const QByteArray &servido, const QString &firma)
    {
        escribirEnAlmacen(kRutaPaquete, servido);
        fijarManifiesto(QJsonDocument(QJsonObject{
            {QStringLiteral("version"), version},
            {QStringLiteral("notes"), QStringLiteral("Mejoras de caja")},
            {QStringLiteral("pub_date"), QStringLiteral("2026-12-16T10:00:00Z")},
            {QStringLiteral("platforms"),
             QJsonObject{{QStringLiteral("linux-x86_64"),
                          QJsonObject{{QStringLiteral("url"), direccion(kRutaPaquete)},
                                      {QStringLiteral("signature"),
                                       QString::fromLatin1(firma.toUtf8().toBase64())}}}}},
        }).toJson());
    }

    // Runs an asynchronous operation and pumps events up to 30 seconds until its responder fires;
    // if it never does, the expectation fails and a Fallo reading "sin respuesta" is returned.
    template <typename F>
    Resultado<QJsonValue> esperar(F &&operacion)
    {
        std::optional<Resultado<QJsonValue>> r;
        operacion([&](Resultado<QJsonValue> v) { r = std::move(v); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return r.has_value(); }, 30000));
        return r ? *r : Resultado<QJsonValue>(Fallo{QStringLiteral("sin respuesta")});
    }

    Resultado<QJsonValue> comprobar()
    {
        return esperar([&](auto responder) { m_actualizador.comprobar(responder); });
    }
    // Uses descargarEInstalar, so download, verification and install happen in one call.
    Resultado<QJsonValue> instalar(qint64 rid)
    {
        return esperar([&](auto responder) { m_actualizador.descargarEInstalar(rid, responder); });
    }

    QTemporaryDir m_temporal;
    QByteArray m_tmpAnterior;
    QTemporaryDir m_datosNube; // apart from m_temporal, which must stay empty when nothing installs
    QProcess m_nube;
    quint16 m_puerto = 0;
    // 23 bytes repeated 500 times: 11500 bytes of package.
    const QByteArray m_paquete = QByteArray("#!/bin/sh\n# instalador\n").repeated(500);
    const ParClaves m_par = nuevoParClaves();
    Actualizador m_actualizador;
    QString m_arrancado;
    QStringList m_argumentos;
    // Empty until the finisher runs, so a test can tell whether the program would have ended.
    std::optional<int> m_codigoSalida;
};

TEST_F(ActualizadorPrueba, SoloUnaVersionMayorEsActualizacion)
{
    struct Caso {
        const char *nombre;
        const char *publicada;
        bool hay;
    };
    // 0.1.7 is older than 0.1.64 though it sorts after it as text, and 0.1.100 is newer though it
    // sorts before; both prove the comparison is numeric per component.
    const Caso casos[] = {
        {"siguiente", "0.1.65", true},
        {"tres cifras, mayor como numero", "0.1.100", true},
        {"la misma", "0.1.64", false},
        {"anterior", "0.1.63", false},
        {"anterior aunque mayor como texto", "0.1.7", false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        // Republished on each pass; the server reads the file at every request, so the next check
        // sees the new version.
        publicar(QString::fromLatin1(c.publicada), m_paquete, firmar(m_par, m_paquete));
        const auto r = comprobar();
        ASSERT_TRUE(r.ok()) << r.error().toStdString();
        if (!c.hay) {
            EXPECT_TRUE(r.valor().isNull());
            continue;
        }
        const QJsonObject registro = r.valor().toObject();
        EXPECT_EQ(registro.value(QStringLiteral("version")).toString(), QString::fromLatin1(c.publicada));
        EXPECT_EQ(registro.value(QStringLiteral("currentVersion")).toString(), QStringLiteral("0.1.64"));
        EXPECT_EQ(registro.value(QStringLiteral("body")).toString(), QStringLiteral("Mejoras de caja"));
        EXPECT_EQ(registro.value(QStringLiteral("date")).toString(), QStringLiteral("2026-12-16T10:00:00Z"));
        // The rid travels as a JSON number and is what install needs.
        EXPECT_TRUE(registro.value(QStringLiteral("rid")).isDouble());
    }
}

TEST_F(ActualizadorPrueba, ManifiestosQueNoSirven)
{
    struct Caso {
        const char *nombre;
        QByteArray manifiesto;
        QString endpoint;
        const char *error;
    };
    const QString endpoint = direccion(kRutaManifiesto);
    // Each error is the exact user-facing text, prefix included.
    const Caso casos[] = {
        {"sin paquete para esta plataforma",
         R"({"version":"0.1.65","platforms":{"windows-x86_64":{"url":"https://x/y.exe","signature":"abc"}}})",
         endpoint, "No se pudo buscar actualizaciones: no hay paquete para linux-x86_64"},
        {"paquete por http a otra maquina",
         R"({"version":"0.1.65","platforms":{"linux-x86_64":{"url":"http://descargas.example/p.run","signature":"abc"}}})",
         endpoint, "No se pudo buscar actualizaciones: la dirección del paquete no es https"},
        {"version invalida", R"({"version":"0.1","platforms":{}})", endpoint,
         "No se pudo buscar actualizaciones: el manifiesto no trae una versión válida"},
        {"no es json", "<html>", endpoint,
         "No se pudo buscar actualizaciones: el manifiesto no trae una versión válida"},
        {"manifiesto por http a otra maquina", "{}", QStringLiteral("http://descargas.example/latest.json"),
         "No se pudo buscar actualizaciones: la dirección de actualizaciones no es https"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        fijarManifiesto(c.manifiesto);
        // Reconfigured on each pass because one case points the endpoint at a remote http address,
        // which must be rejected before any request.
        m_actualizador.fijarConfiguracion(c.endpoint, m_par.configuracion(), QStringLiteral("0.1.64"));
        const auto r = comprobar();
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().toStdString(), c.error);
    }
}

TEST_F(ActualizadorPrueba, PaqueteVerificadoSeEscribeYSeArranca)
{
    const auto registro = comprobar();
    ASSERT_TRUE(registro.ok()) << registro.error().toStdString();
    const qint64 rid = registro.valor().toObject().value(QStringLiteral("rid")).toInteger();

    const auto r = instalar(rid);
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
    EXPECT_TRUE(r.valor().isNull());
    EXPECT_TRUE(m_actualizador.instalando());
    EXPECT_EQ(m_codigoSalida, 0);

    // In a folder of its own under the temporary folder, readable by this user only.
    const QFileInfo paquete(m_arrancado);
    EXPECT_EQ(paquete.fileName(), QStringLiteral("murendal-local-0.1.65-linux-x86_64.run"));
    // The package's folder must be a direct child of the redirected temporary folder.
    EXPECT_EQ(QDir(paquete.absolutePath() + QStringLiteral("/..")).canonicalPath(),
              QDir(m_temporal.path()).canonicalPath());
    const QFileInfo carpeta(paquete.absolutePath());
    // The folder may carry no group or other bits at all.
    EXPECT_EQ(carpeta.permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther
                                       | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                       | QFileDevice::WriteGroup | QFileDevice::ExeGroup),
              QFileDevice::Permissions());
    EXPECT_TRUE(paquete.permissions() & QFileDevice::ExeOwner);
    QFile f(m_arrancado);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), m_paquete);
    // The launcher receives --esperar-pid followed by this process's id.
    EXPECT_EQ(m_argumentos, (QStringList{QStringLiteral("--esperar-pid"),
                                         QString::number(QCoreApplication::applicationPid())}));
}

TEST_F(ActualizadorPrueba, FirmaQueNoVerificaNoInstalaNada)
{
    // Flips one bit of one byte; the signature stays the one made over the original package.
    QByteArray alterado = m_paquete;
    alterado[7] = char(alterado[7] ^ 0x20);
    const ParClaves otra = nuevoParClaves();
    struct Caso {
        const char *nombre;
        QByteArray servido;
        QString firma;
        const char *error;
    };
    // Three distinct failures: content that does not match, a signature from a key other than the
    // configured one, and signature text that does not parse.
    const Caso casos[] = {
        {"un byte cambiado", alterado, firmar(m_par, m_paquete),
         "No se pudo verificar la actualización: la firma no corresponde al paquete"},
        {"firmado con otra clave", m_paquete, firmar(otra, m_paquete),
         "No se pudo verificar la actualización: la firma es de otra clave"},
        {"firma rota", m_paquete, QStringLiteral("untrusted comment: x\nRUQ=\n"),
         "No se pudo verificar la actualización: la firma no tiene el formato de minisign"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        publicar(QStringLiteral("0.1.65"), c.servido, c.firma);
        const auto registro = comprobar();
        ASSERT_TRUE(registro.ok()) << registro.error().toStdString();
        const auto r = instalar(registro.valor().toObject().value(QStringLiteral("rid")).toInteger());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().toStdString(), c.error);
        // Nothing is started, no exit is requested, and the redirected temporary folder stays
        // empty, so no unverified bytes reach disk.
        EXPECT_TRUE(m_arrancado.isEmpty());
        EXPECT_FALSE(m_codigoSalida.has_value());
        EXPECT_FALSE(m_actualizador.instalando());
        EXPECT_TRUE(QDir(m_temporal.path()).isEmpty(QDir::NoDotAndDotDot | QDir::AllEntries));
    }
}

TEST_F(ActualizadorPrueba, IdentificadorDesconocido)
{
    // No check has run, so m_pendientes is empty and the download step fails before any request.
    const auto r = instalar(99);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), QStringLiteral("No se pudo descargar la actualización: no hay una actualización pendiente con ese identificador"));
}
