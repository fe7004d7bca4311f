// murendal-nube: the stand-in backend for the demo and the tests. Prints the publishable key,
// the demo sign-ins when seeded, and finally one line "murendal-nube escuchando en <url>".
#include "servidor.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdio>

// Writes the text as UTF-8 plus a newline and flushes straight away, so whatever reads this output
// gets each line as it is printed, even when the stream is a block-buffered pipe.
static void linea(const QString &texto, FILE *destino = stdout)
{
    std::fputs(texto.toUtf8().constData(), destino);
    std::fputc('\n', destino);
    std::fflush(destino);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("murendal-nube"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Backend de reemplazo de Murendal Local (solo 127.0.0.1)."));
    parser.addHelpOption();
    // With no --datos, the folder is the platform's generic data location plus "/murendal-nube".
    const QCommandLineOption datos(QStringLiteral("datos"), QStringLiteral("Carpeta de datos."), QStringLiteral("DIR"),
                                   QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                       + QStringLiteral("/murendal-nube"));
    const QCommandLineOption puerto(QStringLiteral("puerto"), QStringLiteral("Puerto (0: uno libre)."),
                                    QStringLiteral("N"), QStringLiteral("54321"));
    const QCommandLineOption demo(QStringLiteral("demo"), QStringLiteral("Siembra los negocios de demostración."));
    const QCommandLineOption pruebas(QStringLiteral("pruebas"),
                                     QStringLiteral("Activa /pruebas/fallos y un hash de contraseñas barato."));
    const QCommandLineOption token(QStringLiteral("duracion-token"), QStringLiteral("Vida del token de acceso."),
                                   QStringLiteral("SEG"), QStringLiteral("3600"));
    const QCommandLineOption gracia(QStringLiteral("gracia-refresco"),
                                    QStringLiteral("Segundos en que un token de refresco ya usado aún responde."),
                                    QStringLiteral("SEG"), QString::number(nube::Autenticacion::kSegundosGraciaRefresco));
    const QCommandLineOption catalogo(QStringLiteral("catalogo"),
                                      QStringLiteral("Con --demo, agrega N productos (con dos lotes cada uno) al minimarket."),
                                      QStringLiteral("N"), QStringLiteral("0"));
    parser.addOptions({datos, puerto, demo, pruebas, token, gracia, catalogo});
    // process() prints help or an error for unknown options and exits the program itself, so the
    // code below only runs on accepted options.
    parser.process(app);

    nube::Opciones op;
    op.datos = parser.value(datos);
    bool ok = false;
    // toUInt already rejects negatives and text. The upper bound is checked separately because
    // quint16 would wrap: 70000 would become 4464.
    const uint p = parser.value(puerto).toUInt(&ok);
    if (!ok || p > 65535) {
        linea(QStringLiteral("murendal-nube: puerto no válido: %1").arg(parser.value(puerto)), stderr);
        return 2;
    }
    op.puerto = quint16(p);
    // The token must live at least one second, while the refresh grace below may be 0.
    op.segundosToken = parser.value(token).toInt(&ok);
    if (!ok || op.segundosToken < 1) {
        linea(QStringLiteral("murendal-nube: duración de token no válida"), stderr);
        return 2;
    }
    op.segundosGraciaRefresco = parser.value(gracia).toInt(&ok);
    if (!ok || op.segundosGraciaRefresco < 0) {
        linea(QStringLiteral("murendal-nube: gracia de refresco no válida"), stderr);
        return 2;
    }
    op.demo = parser.isSet(demo);
    // The catalogue size is read and validated even without --demo; it defaults to 0.
    op.catalogo = parser.value(catalogo).toInt(&ok);
    if (!ok || op.catalogo < 0) {
        linea(QStringLiteral("murendal-nube: catálogo no válido: %1").arg(parser.value(catalogo)), stderr);
        return 2;
    }
    op.pruebas = parser.isSet(pruebas);

    // Exit code 2 means bad arguments and 1 means the server could not start; on either, nothing
    // goes to stdout.
    nube::Servidor servidor(op);
    QString error;
    if (!servidor.iniciar(&error)) {
        linea(QStringLiteral("murendal-nube: %1").arg(error), stderr);
        return 1;
    }
    linea(QStringLiteral("datos: %1").arg(op.datos));
    linea(QStringLiteral("clave publicable: %1 (en %2)").arg(servidor.clavePublicable(), servidor.archivoClave()));
    // The demo sign-ins are listed only when the server reports some, so a run without seeding
    // prints none of this block.
    if (!servidor.cuentasDemo().isEmpty()) {
        linea(QStringLiteral("cuentas de demostración (en %1):").arg(servidor.archivoCuentas()));
        for (const QString &c : servidor.cuentasDemo())
            linea(QStringLiteral("  ") + c);
    }
    // The listening line always comes last, after the key and the accounts; the event loop starts
    // only after it.
    linea(QStringLiteral("murendal-nube escuchando en %1").arg(servidor.baseUrl()));
    return app.exec();
}
