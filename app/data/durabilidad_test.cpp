// A device killed while it writes loses nothing it reported saved, and never keeps half a
// sale: a child process saves sales as fast as it can and says which ones were saved; the
// test kills it without warning and then reads what is on disk.
#include "entorno_prueba.h"

#include <QProcess>

#include <cstdio>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

static constexpr char kCarpetaHijo[] = "MURENDAL_DURABILIDAD_CARPETA";

// Runs only inside the child process.
TEST(Durabilidad, Hijo)
{
    const QString carpeta = qEnvironmentVariable(kCarpetaHijo);
    if (carpeta.isEmpty())
        GTEST_SKIP() << "solo como proceso hijo";
    NubeFalsa nube; // never reached: no session on this device
    Entorno e(nube, carpeta);
    for (int i = 0;; ++i) {
        const QString id = QStringLiteral("k-%1").arg(i);
        const auto r = e.colaVentas->encolarVenta(venta({item("p", 1)}), 1000, id);
        if (!r)
            return;
        std::printf("ok %s\n", qPrintable(id));
        std::fflush(stdout);
    }
}

TEST(Durabilidad, AKilledProcessLosesNothingItSaved)
{
    QTemporaryDir dir;
    {
        NubeFalsa nube;
        Entorno e(nube, dir.path());
        ASSERT_TRUE(e.almacen->guardar(kClaveNegocioActivo, "n1"));
        e.producto("p", "Queso");
        e.lote("l", "p", "1000000", "2099-12-31");
    }
    QProcess hijo;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(kCarpetaHijo, dir.path());
    hijo.setProcessEnvironment(entorno);
    hijo.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=Durabilidad.Hijo"});
    ASSERT_TRUE(hijo.waitForStarted());
    QStringList guardadas;
    QByteArray pendiente;
    ASSERT_TRUE(esperar([&] {
        pendiente += hijo.readAllStandardOutput();
        qsizetype fin;
        while ((fin = pendiente.indexOf('\n')) >= 0) {
            const QByteArray linea = pendiente.left(fin);
            pendiente.remove(0, fin + 1);
            if (linea.startsWith("ok "))
                guardadas << QString::fromUtf8(linea.mid(3));
        }
        return guardadas.size() >= 300;
    }, 60000));
    hijo.kill(); // SIGKILL: no destructor, no flush, mid-transaction most likely
    hijo.waitForFinished();

    NubeFalsa nube;
    Entorno e(nube, dir.path());
    const qint64 filas = e.contar("SELECT count(*) FROM ventas_pendientes");
    EXPECT_GE(filas, guardadas.size());
    for (const QString &id : guardadas)
        EXPECT_EQ(e.contar("SELECT count(*) FROM ventas_pendientes WHERE id = ?", {id}), 1) << id.toStdString();
    // Every sale on disk took its unit from the lot, and no lot change is there without its sale.
    EXPECT_EQ(e.cantidadLote("l"), numeroATexto(1000000 - double(filas)));
    std::printf("durabilidad: %lld guardadas informadas, %lld en disco\n", qsizetype(guardadas.size()), filas);
}
