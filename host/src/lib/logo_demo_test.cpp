// The demo businesses' logos are SVG files on the stand-in backend's public storage: the
// core fetches one as the program does, rasterises it with the SVG image reader and puts it
// ahead of a ticket's bytes, letters and all.
#include "output/escpos.h"
#include "output/logo.h"
#include "output/servicios_salida.h"
#include "output/ultimo_ticket.h"

#include "data/almacen_local.h"
#include "data/bd_local.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::salida;

namespace {

// The raster draws the logo's letters, which takes a GUI application; no display is needed.
void aplicacionGrafica()
{
    static int argc = 1;
    static char nombre[] = "logo_demo_test";
    static char *argv[] = {nombre, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
}

// The stand-in backend with its demo data, on a free port; its address once it listens.
class NubeDemo
{
public:
    QString iniciar()
    {
        m_proceso.setProgram(QStringLiteral(NUBE_EJECUTABLE));
        m_proceso.setArguments({"--demo", "--datos", m_datos.path(), "--puerto", "0"});
        m_proceso.setProcessChannelMode(QProcess::MergedChannels);
        m_proceso.start();
        QString salida;
        const QRegularExpression escuchando(QStringLiteral("escuchando en (\\S+)"));
        QRegularExpressionMatch m;
        // Until the address or the end of the process: seeding is slow on a loaded machine,
        // and a hang meets the test's own timeout.
        while (!m.hasMatch() && m_proceso.waitForReadyRead(-1)) {
            salida += QString::fromUtf8(m_proceso.readAll());
            m = escuchando.match(salida);
        }
        EXPECT_TRUE(m.hasMatch()) << salida.toStdString();
        return m.captured(1);
    }
    ~NubeDemo()
    {
        m_proceso.terminate();
        m_proceso.waitForFinished(10000);
    }

private:
    QTemporaryDir m_datos;
    QProcess m_proceso;
};

} // namespace

TEST(LogoDemo, TheDemoSvgLogoIsRasterisedAheadOfTheTicket)
{
    aplicacionGrafica();
    NubeDemo nube;
    const QString backend = nube.iniciar();
    ASSERT_FALSE(backend.isEmpty());
    const QString url = backend + QStringLiteral("/storage/v1/object/public/logos/farmacia.svg");

    QTemporaryDir dir;
    auto bd = std::move(datos::BdLocal::abrir(dir.filePath("bd.db")).valor());
    auto almacen = std::move(datos::AlmacenLocal::abrir(dir.filePath("almacen.db")).valor());
    Puente puente;
    QList<QByteArray> trabajos;
    FuentesSalida f;
    f.imprimir = [&trabajos](const QString &, const QByteArray &datos, AlTerminar fin) {
        trabajos.append(datos);
        fin({});
    };
    f.negocioActivo = [] { return QStringLiteral("n1"); };
    f.backend = QUrl(backend);
    ServiciosSalida servicios(puente, *bd, *almacen, f); // the real fetch, through Qt Network

    servicios.cachearLogo(url);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !servicios.logoCacheado(url).isEmpty(); }, 60000))
        << "the SVG logo was not rasterised: is the Qt SVG image plugin installed?";
    const QByteArray logo = servicios.logoCacheado(url);
    // 240 × 240 dots: 30 bytes a row, 240 rows.
    ASSERT_EQ(logo.left(11).toHex().toStdString(), "1b61011d763000" "1e00" "f000");
    const QByteArray mapa = logo.mid(11, 30 * 240);
    const auto negro = [&](int x, int y) { return (quint8(mapa[y * 30 + x / 8]) & (0x80 >> (x % 8))) != 0; };
    // The rounded corners are paper; the dark square is printed; the white letters "FA"
    // cross the middle row as gaps in it.
    EXPECT_FALSE(negro(0, 0));
    EXPECT_FALSE(negro(239, 239));
    EXPECT_TRUE(negro(120, 20));
    EXPECT_TRUE(negro(20, 120));
    int huecos = 0;
    for (int x = 40; x < 200; ++x)
        huecos += negro(x, 115) != negro(x + 1, 115);
    EXPECT_GE(huecos, 4) << "no letters on the logo";

    TicketVenta t;
    t.negocio = QStringLiteral("Farmacia Los Aromos");
    t.fecha = QStringLiteral("2025-11-05T18:07:09.000Z");
    t.numero = QStringLiteral("150709");
    t.moneda = QStringLiteral("CLP");
    t.lineas = {{QStringLiteral("Paracetamol 500 mg"), 1, 2490}};
    t.total = 2490;
    t.logoUrl = url;
    ASSERT_TRUE(guardarUltimoTicket(*bd, t, "n1", "v1", t.fecha).ok());
    std::optional<Resultado<QJsonValue>> respuesta;
    servicios.imprimirVenta("v1", Copia::No, [&](Resultado<QJsonValue> r) { respuesta = std::move(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return respuesta.has_value(); }, 10000));
    ASSERT_TRUE(respuesta->ok());
    ASSERT_EQ(trabajos.size(), 1);
    EXPECT_EQ(trabajos[0], bytesTicket(t, logo));
    EXPECT_TRUE(trabajos[0].startsWith(QByteArray("\x1b\x40", 2) + logo));
}
