/*
 * Tests the single-instance code: how names are built for the lock and the socket, how the
 * hand-over bytes are encoded and decoded, and a real hand-over between two instances. In the
 * hand-over test, the first instance runs on a worker thread, the second is launched on the main
 * thread, and a third is launched after the first is destroyed.
 */
#include "instancia_unica.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace murendal::host;

TEST(InstanciaUnica, NamesComeFromTheIdentifier)
{
    const NombresInstancia n = nombresInstancia("com.murendal.local");
    EXPECT_EQ(n.candado, "com.murendal.local-sim");
    EXPECT_EQ(n.ventana, "com.murendal.local-siw");

    // The same profile path always gives the same lock name, and two different paths give
    // different lock names.
    const NombresInstancia a = nombresInstancia("com.murendal.local", "/tmp/perfil-a");
    const NombresInstancia b = nombresInstancia("com.murendal.local", "/tmp/perfil-b");
    EXPECT_TRUE(a.candado.startsWith("com.murendal.local-"));
    EXPECT_TRUE(a.candado.endsWith("-sim"));
    EXPECT_NE(a.candado, b.candado);
    EXPECT_EQ(a.candado, nombresInstancia("com.murendal.local", "/tmp/perfil-a").candado);
}

TEST(InstanciaUnica, HandOverText)
{
    struct Caso {
        const char *nombre;
        QString cwd;
        QStringList args;
        QByteArray bytes;
    } casos[] = {
        {"program and arguments", "/home/caja", {"/usr/bin/murendal-local", "--x"},
         QByteArray("/home/caja|/usr/bin/murendal-local|--x\0", 39)},
        {"no arguments", "/", {}, QByteArray("/|\0", 3)},
        {"unreadable directory is empty", "", {"prog"}, QByteArray("|prog\0", 6)},
        {"utf-8", "/home/Peñalolén", {"ñ"}, QByteArray("/home/Pe\xc3\xb1\x61lol\xc3\xa9n|\xc3\xb1\0", 21)},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const QByteArray bytes = codificarTraspaso(caso.cwd, caso.args);
        EXPECT_EQ(bytes, caso.bytes);
        const Traspaso t = decodificarTraspaso(bytes);
        EXPECT_EQ(t.cwd, caso.cwd);
        // With no arguments, the encoding ends in "|", so decoding returns one empty argument
        // instead of none.
        EXPECT_EQ(t.args, caso.args.isEmpty() ? QStringList{""} : caso.args);
    }
}

TEST(InstanciaUnica, ReadsUpToTheZeroByteAndReplacesInvalidUtf8)
{
    // Bytes after the zero are ignored, and the invalid 0xFF decodes to U+FFFD.
    const Traspaso t = decodificarTraspaso(QByteArray("/a\xff|b\0basura", 13));
    EXPECT_EQ(t.cwd, QString::fromUtf8("/a\xef\xbf\xbd"));
    EXPECT_EQ(t.args, QStringList{"b"});
}

TEST(InstanciaUnica, SecondLaunchHandsOverToTheFirst)
{
    int argc = 1;
    char nombre[] = "prueba";
    char *argv[] = {nombre, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir perfil;
    const NombresInstancia nombres = nombresInstancia("com.murendal.prueba", perfil.path());

    // The first instance answers from its own thread, as a running program would.
    QThread hilo;
    auto *primera = new InstanciaUnica(nombres);
    primera->moveToThread(&hilo);
    hilo.start();
    InstanciaUnica::Resultado r1{};
    // The blocking queued call runs iniciar on hilo, so the server lives on that thread and r1 is
    // set before it is read.
    QMetaObject::invokeMethod(primera, [&] { r1 = primera->iniciar("/", {}); }, Qt::BlockingQueuedConnection);
    EXPECT_EQ(r1, InstanciaUnica::Resultado::Primera);
    QSignalSpy recibido(primera, &InstanciaUnica::traspasoRecibido);

    InstanciaUnica segunda(nombres);
    EXPECT_EQ(segunda.iniciar("/home/caja", {"murendal-local", "--algo"}), InstanciaUnica::Resultado::Traspasada);
    // The spy records the emission on hilo at once; if it hasn't arrived yet, wait runs the main
    // event loop for up to 3 s.
    ASSERT_TRUE(recibido.count() == 1 || recibido.wait(3000));
    EXPECT_EQ(recibido.at(0).at(0).toStringList(), (QStringList{"murendal-local", "--algo"}));
    EXPECT_EQ(recibido.at(0).at(1).toString(), "/home/caja");

    // The object is deleted on its own thread, which releases the lock and the socket name before
    // the third launch.
    QMetaObject::invokeMethod(primera, [&] { delete primera; }, Qt::BlockingQueuedConnection);
    hilo.quit();
    hilo.wait();

    // Once the first has gone, the next launch is the first again.
    InstanciaUnica tercera(nombres);
    EXPECT_EQ(tercera.iniciar("/", {}), InstanciaUnica::Resultado::Primera);
}
