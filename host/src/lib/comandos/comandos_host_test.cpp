/*
 * Drives ComandosHost only through despachar() and tiene(), with an environment whose opener,
 * finisher, starter and emitter just record what they receive. The fixture builds the table on
 * first use, so a test sets m_entorno fields before its first command and reads the records
 * afterwards. prueba::aplicacion() supplies the event loop that the deferred answers, the OAuth
 * receiver's socket and the QTest waits rely on. Table-driven tests run each case under
 * SCOPED_TRACE and clear the records they compare between cases.
 */
#include "comandos_host.h"

#include "aplicacion_prueba.h"
#include "impresora.h"

#include <QJsonArray>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace murendal;
using namespace murendal::host;
using namespace std::chrono_literals;

class ComandosHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test needs the application object before any socket or wait.
        prueba::aplicacion();
        m_entorno.abridor = [this](const QUrl &url) {
            // URLs are recorded fully encoded, so the expected strings in the cases keep their
            // percent escapes, as in %3A and %24.
            m_abiertas << url.toString(QUrl::FullyEncoded);
            // m_abrirFunciona lets a test make the system opener refuse.
            return m_abrirFunciona;
        };
        m_entorno.finalizar = [this](int codigo) { m_salida = codigo; };
        m_entorno.arrancar = [this](const QString &programa, const QStringList &) {
            m_arrancado = programa;
            return true;
        };
        m_entorno.emisor = [this](const QString &evento, const QJsonValue &datos) { m_eventos.append({evento, datos}); };
    }

    // The table, made on first use from the environment the test has set up by then.
    ComandosHost &comandos()
    {
        // The environment is moved into the table here; changes to m_entorno after this first call
        // no longer reach the commands.
        if (!m_comandos)
            m_comandos = std::make_unique<ComandosHost>(std::move(m_entorno));
        return *m_comandos;
    }

    // Runs one command and checks that it answered exactly once.
    Resultado<QJsonValue> despachar(const QString &nombre, const QJsonObject &args = {})
    {
        int respuestas = 0;
        std::optional<Resultado<QJsonValue>> r;
        comandos().despachar(nombre, args, [&](Resultado<QJsonValue> v) {
            ++respuestas;
            r = std::move(v);
        });
        // Processing pending events once lets an answer that comes later through the loop arrive
        // before the count is checked; a second answer would show up as a count of 2.
        QTest::qWait(0);
        EXPECT_EQ(respuestas, 1) << nombre.toStdString();
        // A command that never answered gives a failure, so the caller's later checks fail rather
        // than read an empty value.
        return r ? *r : Resultado<QJsonValue>(Fallo{QStringLiteral("sin respuesta")});
    }

    EntornoHost m_entorno;
    std::unique_ptr<ComandosHost> m_comandos;

    QStringList m_abiertas;
    bool m_abrirFunciona = true;
    std::optional<int> m_salida;
    QString m_arrancado;
    QList<std::pair<QString, QJsonValue>> m_eventos;
};

TEST_F(ComandosHostTest, LaTablaTieneLosComandosYLasOperaciones)
{
    for (const char *n : {"impresoras", "abrir_enlace", "abrir_navegador", "iniciar_oauth",
                          "plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
                          "plugin:updater|download_and_install", "plugin:process|restart", "plugin:process|exit"})
        EXPECT_TRUE(comandos().tiene(QString::fromLatin1(n))) << n;
    // Raw bytes reach the printer only from the core, never from a page.
    for (const char *n : {"imprimir_raw", "imprimir", "Impresoras", "plugin:window|close", ""})
        EXPECT_FALSE(comandos().tiene(QString::fromLatin1(n))) << n;
    // An unknown name is still answered once, with the unknown-command error naming it.
    const auto r = despachar(QStringLiteral("imprimir"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), QStringLiteral("Comando desconocido: imprimir"));
}

TEST_F(ComandosHostTest, EnlacesYNavegadorPorElAbridorDelSistema)
{
    struct Caso {
        const char *nombre;
        const char *comando;
        QJsonObject args;
        const char *abierta; // nullptr: nothing opened
        const char *error;   // nullptr: answers null
    };
    const Caso casos[] = {
        {"whatsapp", "abrir_enlace", {{"url", "whatsapp://send?text=Total%3A%20%2412.000"}},
         "whatsapp://send?text=Total%3A%20%2412.000", nullptr},
        {"enlace recortado", "abrir_enlace", {{"url", "  https://murendal.cl  "}}, "https://murendal.cl", nullptr},
        {"enlace no permitido", "abrir_enlace", {{"url", "ftp://murendal.cl"}}, nullptr, "Enlace no permitido"},
        {"enlace sin url", "abrir_enlace", {}, nullptr, "Argumento inválido para abrir_enlace: url"},
        {"url que no es texto", "abrir_navegador", {{"url", 5}}, nullptr, "Argumento inválido para abrir_navegador: url"},
        {"navegador con varios parametros", "abrir_navegador",
         {{"url", "https://auth.murendal.cl/authorize?a=1&b=2&prompt=select_account"}},
         "https://auth.murendal.cl/authorize?a=1&b=2&prompt=select_account", nullptr},
        {"navegador http", "abrir_navegador", {{"url", "http://auth.murendal.cl/"}}, nullptr,
         "No se pudo abrir el navegador: solo se abren direcciones https"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        m_abiertas.clear();
        const auto r = despachar(QString::fromLatin1(c.comando), c.args);
        if (c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().toStdString(), c.error);
        } else {
            ASSERT_TRUE(r.ok()) << r.error().toStdString();
            EXPECT_TRUE(r.valor().isNull());
        }
        // Each case checks what reached the opener: exactly the given address, or nothing when the
        // argument or the address was refused.
        EXPECT_EQ(m_abiertas, c.abierta ? QStringList{QString::fromLatin1(c.abierta)} : QStringList{});
    }

    // With the opener returning false, a permitted address still fails, with the message for the
    // link.
    m_abrirFunciona = false;
    const auto r = despachar(QStringLiteral("abrir_enlace"), {{"url", "https://murendal.cl"}});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().startsWith(QStringLiteral("No se pudo abrir el enlace: ")));
}

TEST_F(ComandosHostTest, IniciarOAuthEnviaElCodigoComoEvento)
{
    // Port 0 goes to the receiver in place of the fixed default; the test then connects to
    // whatever port the second answer reports.
    m_entorno.puertoOAuth = 0;
    m_entorno.esperaOAuth = 5min;
    const auto puerto = despachar(QStringLiteral("iniciar_oauth"));
    ASSERT_TRUE(puerto.ok()) << puerto.error().toStdString();
    // A second attempt replaces the first and answers its own port.
    const auto otra = despachar(QStringLiteral("iniciar_oauth"));
    ASSERT_TRUE(otra.ok()) << otra.error().toStdString();

    QTcpSocket navegador;
    navegador.connectToHost(QHostAddress::LocalHost, quint16(otra.valor().toInt()));
    ASSERT_TRUE(navegador.waitForConnected(10000));
    // The code carries a quote and markup and is followed by a state parameter; the event must
    // hold it unchanged as a JSON string.
    navegador.write("GET /?code=\"</script><b>&state=s HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_eventos.isEmpty(); }, 10000));
    // One more pass of the loop would deliver a second event if the replaced first receiver or a
    // duplicate emitted one; exactly one must arrive.
    QTest::qWait(0);
    ASSERT_EQ(m_eventos.size(), 1);
    EXPECT_EQ(m_eventos[0].first, QStringLiteral("oauth-code"));
    EXPECT_EQ(m_eventos[0].second, QJsonValue(QStringLiteral("\"</script><b>")));
}

TEST_F(ComandosHostTest, LasImpresorasDelSistemaDeImpresion)
{
    class Una : public SistemaImpresion
    {
    public:
        QStringList impresoras() override { return {QStringLiteral("Caja")}; }
        QString predeterminada() override { return QStringLiteral("Caja"); }
        // Pages must never reach raw printing, so any call here fails the test.
        Resultado<void> imprimirRaw(const QString &, const QByteArray &, const QString &) override
        {
            ADD_FAILURE() << "a page printed";
            return {};
        }
    };
    m_entorno.impresion = std::make_unique<Una>();

    const auto lista = despachar(QStringLiteral("impresoras"));
    ASSERT_TRUE(lista.ok());
    EXPECT_EQ(lista.valor(), QJsonValue(QJsonArray{QStringLiteral("Caja")}));
    // A page asking for imprimir_raw gets the unknown-command answer, and the fake's imprimirRaw
    // is never called.
    const auto r = despachar(QStringLiteral("imprimir_raw"),
                             {{"printer", QJsonValue::Null}, {"data", QJsonArray{27, 112, 0, 25, 250}}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), QStringLiteral("Comando desconocido: imprimir_raw"));
}

TEST_F(ComandosHostTest, ProcesoYActualizador)
{
    struct Caso {
        const char *nombre;
        const char *comando;
        QJsonObject args;
        const char *error;
        std::optional<int> salida;
    };
    const Caso casos[] = {
        {"salir con codigo", "plugin:process|exit", {{"code", 3}}, nullptr, 3},
        {"salir sin codigo", "plugin:process|exit", {}, nullptr, 0},
        {"codigo no entero", "plugin:process|exit", {{"code", "x"}}, "Argumento inválido para plugin:process|exit: code", std::nullopt},
        {"reiniciar", "plugin:process|restart", {}, nullptr, 0},
        {"instalar sin rid", "plugin:updater|download_and_install", {},
         "Argumento inválido para plugin:updater|download_and_install: rid", std::nullopt},
        {"instalar sin descargar", "plugin:updater|install", {{"rid", 1}},
         "No se pudo instalar la actualización: la actualización no está descargada", std::nullopt},
    };
    // These are set before the loop's first despachar, since the table and the updater take the
    // environment when they are first made.
    m_entorno.endpoint = QStringLiteral("https://nube.example/storage/v1/object/public/descargas/latest.json");
    m_entorno.versionActual = QStringLiteral("0.1.64");
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        // m_salida is cleared per case, so a refused exit must leave it empty while a restart
        // records 0.
        m_salida.reset();
        const auto r = despachar(QString::fromLatin1(c.comando), c.args);
        if (c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().toStdString(), c.error);
        } else {
            ASSERT_TRUE(r.ok()) << r.error().toStdString();
        }
        EXPECT_EQ(m_salida, c.salida);
    }
    // The restart asked above starts the program again once main() lets go of it.
    comandos().completarReinicio();
    // The restart case recorded this program's own path, which completarReinicio hands to the fake
    // starter.
    EXPECT_EQ(m_arrancado, QCoreApplication::applicationFilePath());
    m_arrancado.clear();
    // The first call emptied the pending restart, so this one starts nothing.
    comandos().completarReinicio();
    EXPECT_TRUE(m_arrancado.isEmpty());
}
