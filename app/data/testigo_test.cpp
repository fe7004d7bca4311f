// The database file on its own: after a clean stop, and soon after a burst of writes while
// the program runs, the .db alone (a copy, a backup, a lost log) holds the open box and every
// unsent sale; and a start whose file lacks what the device had saved (its log deleted or cut
// short after a kill) says so, with what is missing, and offers to set the file aside.
#include "bd_local.h"
#include "cola_ventas.h"
#include "caja_local.h"
#include "entorno_prueba.h"
#include "servicios_datos.h"
#include "testigo_bd.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

namespace {

constexpr char kArchivo[] = "murendal-local-v2.db";

// One run of the data layer over a profile folder, as the program builds it.
struct Equipo {
    NubeFalsa nube; // never reached: no session on this device
    Puente puente;
    std::unique_ptr<ServiciosDatos> datos;
    QList<QByteArray> salidas;
    int conexion = 0;

    explicit Equipo(const QString &carpeta)
    {
        app();
        datos = std::make_unique<ServiciosDatos>(puente, AjustesDatos{carpeta, QUrl("http://127.0.0.1:1"), "clave"},
                                                 static_cast<TransporteHttp *>(&nube));
        QObject::connect(&puente, &Puente::salida, &puente, [this](int, const QByteArray &m) { salidas.append(m); });
        conexion = puente.abrirConexion("main");
    }
    // A shop that sells: its business, a product with stock, the box open.
    void preparar()
    {
        ASSERT_TRUE(datos->errorApertura().isEmpty()) << datos->errorApertura().toStdString();
        ASSERT_TRUE(datos->almacen()->guardar(kClaveNegocioActivo, "n1"));
        ASSERT_TRUE(datos->bd()->ejecutar("INSERT INTO productos (id, nombre, activo, es_servicio, negocio_id) VALUES "
                                          "('p', 'Queso', 1, 0, 'n1')"));
        ASSERT_TRUE(datos->bd()->ejecutar("INSERT INTO lotes (id, producto_id, cantidad, fecha_vencimiento, created_at, "
                                          "negocio_id) VALUES ('l', 'p', '100000', '2099-12-31', "
                                          "'2026-01-01T00:00:00.000Z', 'n1')"));
        ASSERT_TRUE(datos->cajaLocal()->abrirCajaLocal(20000, "u1"));
    }
    QString vender() { return datos->colaVentas()->encolarVenta(venta({item("p", 1)}), 1000, {}).valor(); }
    qint64 contar(const QString &sql) { return datos->bd()->fila(sql).valor()->begin()->toInteger(); }
    qint64 sinSubir() { return contar("SELECT count(*) FROM ventas_pendientes WHERE subida = 0"); }
    qint64 cajasAbiertas() { return contar("SELECT count(*) FROM cajas_locales WHERE estado = 'abierta'"); }
    QJsonObject pedir(const QString &cmd) { return pedirPorPuente(puente, conexion, 1, salidas, cmd, {}); }
};

// The .db of `carpeta` alone, copied into a folder of its own.
QString copiaSola(const QString &carpeta, const QTemporaryDir &destino)
{
    const QString copia = destino.filePath(kArchivo);
    QFile::remove(copia);
    EXPECT_TRUE(QFile::copy(QDir(carpeta).filePath(kArchivo), copia));
    return destino.path();
}

} // namespace

TEST(ArchivoDeDatos, ACleanStopLeavesTheWholeDatabaseInTheFile)
{
    QTemporaryDir dir;
    {
        Equipo e(dir.path());
        e.preparar();
        for (int i = 0; i < 3; ++i)
            e.vender();
    }
    // The log was copied in and emptied: the file is everything.
    const QFileInfo log(dir.filePath(QString::fromLatin1(kArchivo) + "-wal"));
    EXPECT_TRUE(!log.exists() || log.size() == 0);
    QTemporaryDir otra;
    Equipo copia(copiaSola(dir.path(), otra));
    ASSERT_TRUE(copia.datos->errorApertura().isEmpty());
    EXPECT_EQ(copia.cajasAbiertas(), 1);
    EXPECT_EQ(copia.sinSubir(), 3);
}

TEST(ArchivoDeDatos, TheFileStandsOnItsOwnSoonAfterTheShopGoesQuiet)
{
    QTemporaryDir dir;
    Equipo e(dir.path());
    e.preparar();
    QSignalSpy alDia(e.datos->bd(), &BdLocal::archivoAlDia);
    for (int i = 0; i < 5; ++i)
        e.vender();
    ASSERT_TRUE(esperar([&] { return !alDia.isEmpty(); }, 30000));
    // Copied while the program runs, its log left behind.
    QTemporaryDir otra;
    Equipo copia(copiaSola(dir.path(), otra));
    ASSERT_TRUE(copia.datos->errorApertura().isEmpty());
    EXPECT_EQ(copia.cajasAbiertas(), 1);
    EXPECT_EQ(copia.sinSubir(), 5);
}

static constexpr char kCarpetaHijo[] = "MURENDAL_TESTIGO_CARPETA";

// Runs only inside the child process: the box is open already; it sells and is killed busy,
// before the shop goes quiet.
TEST(ArchivoDeDatos, Hijo)
{
    const QString carpeta = qEnvironmentVariable(kCarpetaHijo);
    if (carpeta.isEmpty())
        GTEST_SKIP() << "solo como proceso hijo";
    Equipo e(carpeta);
    QString ultima;
    for (int i = 0; i < 4; ++i) {
        ultima = e.vender();
        std::printf("ok %s\n", qPrintable(ultima));
    }
    // The witness follows on the event loop's next turn: the kill comes after it, as it would at
    // any moment but the instant after a commit.
    const QString testigo = TestigoBd::rutaDe(QDir(carpeta).filePath(kArchivo));
    EXPECT_TRUE(esperar([&] {
        QFile f(testigo);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains(ultima.toUtf8());
    }));
    std::printf("listo\n");
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1)); // waits for the kill
}

// What becomes of the log after the kill, and whether the next start must speak.
struct CasoLog {
    const char *nombre;
    void (*tocar)(const QString &log);
    const char *dice;   // what the start says is missing; none: it says nothing
    qint64 quedan;      // sales the file still holds (0: some of the child's, not all)
};

class LogPerdido : public ::testing::TestWithParam<CasoLog>
{
};

TEST_P(LogPerdido, AStartWhoseFileLacksSavedWorkSaysWhatIsMissing)
{
    const CasoLog &caso = GetParam();
    QTemporaryDir dir;
    {
        Equipo e(dir.path());
        e.preparar();
        e.vender(); // the first sale reaches the file at the clean stop
    }
    QProcess hijo;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(kCarpetaHijo, dir.path());
    hijo.setProcessEnvironment(entorno);
    hijo.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ArchivoDeDatos.Hijo"});
    ASSERT_TRUE(hijo.waitForStarted());
    QByteArray leido;
    ASSERT_TRUE(esperar([&] {
        leido += hijo.readAllStandardOutput();
        return leido.contains("listo\n");
    }, 60000)) << leido.toStdString();
    hijo.kill(); // SIGKILL: no destructor, no checkpoint
    hijo.waitForFinished();
    const QString log = dir.filePath(QString::fromLatin1(kArchivo) + "-wal");
    ASSERT_GT(QFileInfo(log).size(), 0);
    caso.tocar(log);

    Equipo e(dir.path());
    const QJsonArray problemas = e.datos->problemas();
    if (!caso.dice) {
        // An honest start says nothing, and finds every sale.
        EXPECT_TRUE(e.datos->errorApertura().isEmpty());
        EXPECT_TRUE(problemas.isEmpty());
        EXPECT_EQ(e.sinSubir(), caso.quedan);
        return;
    }
    ASSERT_EQ(problemas.size(), 1);
    const QJsonObject p = problemas.first().toObject();
    EXPECT_TRUE(p.value("grave").toBool());
    EXPECT_EQ(p.value("archivo").toString(), kArchivo);
    EXPECT_EQ(p.value("titulo").toString(), "Faltan datos de este equipo");
    // The child's lost sales are named; the box and the first sale were in the file.
    const QString texto = p.value("texto").toString();
    EXPECT_TRUE(texto.contains(QString::fromUtf8(caso.dice))) << texto.toStdString();
    EXPECT_FALSE(texto.contains("la caja")) << texto.toStdString();
    EXPECT_FALSE(e.datos->errorApertura().isEmpty());
    // "Guardar aparte": what the file still has goes into a new one; the next start is honest.
    const QJsonObject apartado = e.pedir("apartarArchivoDanado");
    ASSERT_TRUE(apartado.value("ok").toBool()) << apartado.value("error").toString().toStdString();
    EXPECT_TRUE(apartado.value("valor").toObject().value("aviso").toString().contains("sin subir"));
    e.datos.reset();
    Equipo despues(dir.path());
    EXPECT_TRUE(despues.datos->problemas().isEmpty());
    EXPECT_EQ(despues.cajasAbiertas(), 1);
    if (caso.quedan > 0)
        EXPECT_EQ(despues.sinSubir(), caso.quedan);
    else
        EXPECT_TRUE(despues.sinSubir() >= 1 && despues.sinSubir() < 5) << despues.sinSubir();
}

INSTANTIATE_TEST_SUITE_P(
    Casos, LogPerdido,
    ::testing::Values(CasoLog{"kept", [](const QString &) {}, nullptr, 5},
                      CasoLog{"deleted", [](const QString &log) { ASSERT_TRUE(QFile::remove(log)); },
                              "4 ventas guardadas (la última, el ", 1},
                      // Cut short: its second half zeroed, as a torn copy or a bad sector leaves it.
                      CasoLog{"zeroed", [](const QString &log) {
                                  QFile f(log);
                                  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                                  const qint64 mitad = f.size() / 2;
                                  ASSERT_TRUE(f.seek(mitad));
                                  ASSERT_EQ(f.write(QByteArray(f.size() - mitad, '\0')), f.size() - mitad);
                              }, "guardada", 0}),
    [](const ::testing::TestParamInfo<CasoLog> &i) { return std::string(i.param.nombre); });

// The witness's words for each thing a file may lack.
TEST(ArchivoDeDatos, TheMissingWorkIsToldInTheShopsWords)
{
    const QTimeZone zona("America/Santiago");
    Faltante una;
    una.ventas = 1;
    una.ultimaVenta = "2026-06-15T19:30:00.000Z";
    EXPECT_EQ(textoFaltante(una, zona), "la venta guardada el 15-06-2026 a las 15:30");
    Faltante todo = una;
    todo.ventas = 3;
    todo.registros = 2;
    todo.caja = true;
    todo.cajaAbierta = true;
    EXPECT_EQ(textoFaltante(todo, zona),
              "3 ventas guardadas (la última, el 15-06-2026 a las 15:30), 2 registros guardados (gastos, movimientos "
              "de caja u otros) y la caja abierta en este equipo");
    Faltante cierre;
    cierre.cierre = true;
    EXPECT_EQ(textoFaltante(cierre, zona), "el cierre de la caja");
}
