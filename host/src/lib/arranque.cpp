#include "arranque.h"

#include "carpeta_perfil.h"
#include "comandos/comandos_host.h"
#include "config/config_programa.h"
#include "config/tabla_assets.h"
#include "idioma.h"
#include "origen_propio.h"
#include "instancia_unica.h"
#include "modo_navegador.h"
#include "nucleo.h"
#include "ventanas.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWebEngineProfile>

#include <sodium.h>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <optional>

namespace murendal::host {

static constexpr int kSalidaFatal = 101;
static constexpr uint kPilaConfiguracion = 8 * 1024 * 1024;

bool configurar_app()
{
    return true;
}

struct Opciones {
    bool navegador = false;
    quint16 puerto = 0;
    QString carpetaDatos;
    QUrl urlBackend;
    QString clavePublica;
};

static Opciones leerOpciones(const QStringList &argumentos)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Murendal Local: punto de venta y gestión para tiendas."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("navegador"), QStringLiteral("Sin ventana: sirve las pantallas a un navegador en 127.0.0.1.")},
        {QStringLiteral("puerto"), QStringLiteral("Puerto del modo navegador (0: uno libre)."), QStringLiteral("n"), QStringLiteral("8130")},
        {QStringLiteral("datos"), QStringLiteral("Carpeta de perfil (base de datos y almacén local)."), QStringLiteral("carpeta")},
        {QStringLiteral("backend"), QStringLiteral("Dirección del backend."), QStringLiteral("url")},
        {QStringLiteral("clave-publica"), QStringLiteral("Clave publicable del backend."), QStringLiteral("clave")},
    });
    // Unknown arguments are ignored: a second launch hands its arguments over whatever they are.
    if (!parser.parse(argumentos))
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
    if (parser.isSet(QStringLiteral("help"))) {
        // No application object yet, so the program's name comes from the command line.
        QString ayuda = parser.helpText();
        ayuda.replace(QStringLiteral("<executable_name>"), QFileInfo(argumentos.value(0)).fileName());
        std::fputs(qPrintable(ayuda), stdout);
        std::exit(0);
    }

    const QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    Opciones o;
    o.navegador = parser.isSet(QStringLiteral("navegador"));
    o.puerto = parser.value(QStringLiteral("puerto")).toUShort();
    o.carpetaDatos = parser.value(QStringLiteral("datos"));
    o.urlBackend = QUrl(parser.isSet(QStringLiteral("backend")) ? parser.value(QStringLiteral("backend"))
                                                                : entorno.value(QStringLiteral("MURENDAL_BACKEND_URL")));
    o.clavePublica = parser.isSet(QStringLiteral("clave-publica")) ? parser.value(QStringLiteral("clave-publica"))
                                                                   : entorno.value(QStringLiteral("MURENDAL_BACKEND_CLAVE"));
    return o;
}

#ifndef Q_OS_WIN
// The signal handler only writes a byte here; the event loop reads it (the usual self-pipe).
static int s_senales[2] = {-1, -1};

static void alRecibirSenal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(s_senales[0], &c, 1);
}

// SIGTERM and SIGINT (the system shutting down, Ctrl+C where browser mode runs) end the event
// loop as closing the last window does, so that the core closes its files cleanly: the
// database then stands whole in its file. A second one ends the process at once.
static void pararConSenales(QObject *contexto)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_senales) != 0)
        return;
    auto *aviso = new QSocketNotifier(s_senales[1], QSocketNotifier::Read, contexto);
    QObject::connect(aviso, &QSocketNotifier::activated, contexto, [aviso] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(s_senales[1], &c, 1);
        aviso->setEnabled(false);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        QCoreApplication::quit();
    });
    struct sigaction accion = {};
    accion.sa_handler = alRecibirSenal;
    sigemptyset(&accion.sa_mask);
    accion.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &accion, nullptr);
    sigaction(SIGINT, &accion, nullptr);
}
#endif

// The configuration is built on its own thread with a large stack, as the embedded
// table and grant set may need, and the main thread waits for it.
static std::optional<config::ConfigPrograma> construirConfiguracion()
{
    std::optional<config::ConfigPrograma> config;
    bool corrio = false;
    bool fallo = false;
    QThread *hilo = QThread::create([&] {
        corrio = true;
        try {
            config = config::generarConfigPrograma();
        } catch (...) {
            fallo = true;
        }
    });
    hilo->setObjectName(QStringLiteral("generar-config"));
    hilo->setStackSize(kPilaConfiguracion);
    hilo->start();
    hilo->wait();
    delete hilo;
    if (!corrio) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::exit(kSalidaFatal);
    }
    if (fallo || !config) {
        std::fputs("the generated configuration failed during creation\n", stderr);
        std::exit(kSalidaFatal);
    }
    return config;
}

int run(int argc, char **argv)
{
    QStringList argumentos;
    for (int i = 0; i < argc; ++i)
        argumentos << QString::fromLocal8Bit(argv[i]);
    // Read before the application object exists: browser mode needs no GUI one.
    const Opciones opciones = leerOpciones(argumentos);
    const bool navegador = opciones.navegador;

    if (sodium_init() < 0) {
        std::fputs("failed to run app: libsodium could not be initialised\n", stderr);
        return kSalidaFatal;
    }
    const std::optional<config::ConfigPrograma> config = construirConfiguracion();

    // The scheme must exist before the application object; browser mode has no windows.
    if (!navegador) {
        registrarProtocoloPropio();
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    std::unique_ptr<QCoreApplication> app;
    if (navegador) {
        // No window, but the logo's raster draws text (an SVG logo's letters), which needs a
        // GUI application; the offscreen platform needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QApplication>(argc, argv);
    }
#ifndef Q_OS_WIN
    pararConSenales(app.get());
#endif
    QCoreApplication::setApplicationName(config->productName);
    QCoreApplication::setOrganizationName(QStringLiteral("Murendal"));
    QCoreApplication::setApplicationVersion(config->version);

    // One folder per user that survives updates, unless --datos names another.
    const CarpetaPerfil carpeta = prepararCarpetaPerfil(
        opciones.carpetaDatos, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (carpeta.ruta.isEmpty()) {
        std::fputs(qPrintable(carpeta.error + QLatin1Char('\n')), stderr);
        return kSalidaFatal;
    }
    if (!carpeta.aviso.isEmpty())
        std::fputs(qPrintable(carpeta.aviso + QLatin1Char('\n')), stderr);
    const QString perfil = carpeta.ruta;

    auto instancia = std::make_unique<InstanciaUnica>(
        nombresInstancia(config->identifier, opciones.carpetaDatos.isEmpty() ? QString() : perfil));
    if (instancia->iniciar(QDir::currentPath(), argumentos) == InstanciaUnica::Resultado::Traspasada)
        return 0;

    Nucleo nucleo({perfil, opciones.urlBackend, opciones.clavePublica, config->version});
    nucleo.iniciar();

    if (navegador) {
        ServidorNavegador servidor(config::TablaAssets::embebida(), nucleo);
        if (!servidor.escuchar(opciones.puerto)) {
            std::fprintf(stderr, "failed to run app: no se pudo escuchar en 127.0.0.1:%u\n", opciones.puerto);
            return kSalidaFatal;
        }
        std::printf("Murendal Local en modo navegador: abra %s\n", qPrintable(servidor.direccion()));
        std::fflush(stdout);
        return app->exec();
    }

    // Spanish everywhere, before the web engine starts with the first profile.
    const QString locale = localeDelPais(nucleo.paisAlIniciar());
    instalarIdioma(locale);
    auto *perfilWeb = new QWebEngineProfile(QStringLiteral("murendal"), app.get());
    perfilWeb->setHttpAcceptLanguage(locale + QStringLiteral(",es"));
    perfilWeb->setPersistentStoragePath(perfil + QStringLiteral("/web"));
    perfilWeb->setCachePath(perfil + QStringLiteral("/web-cache"));
    perfilWeb->installUrlSchemeHandler(kProtocoloPropio, new ManejadorOrigenPropio(config::TablaAssets::embebida(), perfilWeb));

    EntornoHost entorno;
    entorno.endpoint = config->updater.endpoint;
    entorno.pubkey = config->updater.pubkey;
    entorno.versionActual = config->version;
    ComandosHost comandos(std::move(entorno));
    Ventanas ventanas(*config, nucleo, comandos, perfilWeb);
    QObject::connect(instancia.get(), &InstanciaUnica::traspasoRecibido, &ventanas,
                     [&ventanas](const QStringList &, const QString &) { ventanas.enfocar_ventana_principal(); });
    comandos.fijarEmisorEventos([&ventanas](const QString &evento, const QJsonValue &datos) {
        ventanas.emitirEvento(evento, datos);
    });

    QTimer::singleShot(0, &ventanas, [&] {
        ventanas.crear(config->main);
        if (!configurar_app()) {
            std::fputs("failed to setup app\n", stderr);
            QCoreApplication::exit(kSalidaFatal);
        }
    });
    const int codigo = app->exec();
    comandos.fijarEmisorEventos({});
    // A restart starts the new process only once this one no longer holds the instance,
    // or the new one would hand over to us and exit.
    instancia.reset();
    comandos.completarReinicio();
    return codigo;
}

} // namespace murendal::host
