// The dispatcher of the host's commands and operations, and the state they share: the
// event emitter, the print layer, the URL handler, the sign-in receiver and the updater.
// Everything here runs on the main thread.
#include "comandos_host.h"

#include "actualizador.h"
#include "argumentos.h"
#include "enlaces.h"
#include "impresora.h"
#include "imprimir.h"
#include "receptor_oauth.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <optional>

namespace murendal::host {

static const QString kImpresoras = QStringLiteral("impresoras");
static const QString kImprimirRaw = QStringLiteral("imprimir_raw");
static const QString kAbrirEnlace = QStringLiteral("abrir_enlace");
static const QString kAbrirNavegador = QStringLiteral("abrir_navegador");
static const QString kIniciarOAuth = QStringLiteral("iniciar_oauth");

struct Reinicio {
    QString programa;
    QStringList args;
};

struct EstadoHost {
    EmisorEventos emisor;
    std::unique_ptr<SistemaImpresion> impresion;
    AbridorEnlaces abridor = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    quint16 puertoOAuth = kPuertoOAuth;
    std::chrono::milliseconds esperaOAuth = kEsperaOAuth;
    QPointer<ReceptorOAuth> receptor;
    QPointer<Actualizador> actualizador;
    QString endpoint, pubkey, versionActual;
    FinalizadorPrograma finalizar = [](int codigo) {
        if (auto *app = QCoreApplication::instance())
            QTimer::singleShot(0, app, [codigo] { QCoreApplication::exit(codigo); });
    };
    ArrancadorPrograma arrancar = [](const QString &programa, const QStringList &args) {
        return QProcess::startDetached(programa, args);
    };
    std::optional<Reinicio> reinicio;
};

static EstadoHost &estado()
{
    static EstadoHost e;
    return e;
}

static SistemaImpresion &impresion()
{
    auto &e = estado();
    if (!e.impresion)
        e.impresion = crearSistemaImpresion();
    return *e.impresion;
}

// Both live as long as the application, on its (the main) thread.
static ReceptorOAuth &receptor()
{
    auto &e = estado();
    if (!e.receptor) {
        e.receptor = new ReceptorOAuth(QCoreApplication::instance());
        QObject::connect(e.receptor, &ReceptorOAuth::codigoRecibido, e.receptor,
                         [](const QString &codigo) {
                             // The code travels as data, never as script text.
                             if (estado().emisor)
                                 estado().emisor(QStringLiteral("oauth-code"), QJsonValue(codigo));
                         });
    }
    return *e.receptor;
}

static Actualizador &actualizador()
{
    auto &e = estado();
    if (!e.actualizador) {
        e.actualizador = new Actualizador(QCoreApplication::instance());
        e.actualizador->fijarConfiguracion(e.endpoint, e.pubkey, e.versionActual);
        e.actualizador->fijarArrancador([](const QString &p, const QStringList &a) {
            return estado().arrancar(p, a);
        });
        e.actualizador->fijarFinalizador([](int codigo) { estado().finalizar(codigo); });
    }
    return *e.actualizador;
}

bool esComandoHost(const QString &nombre)
{
    return nombre == kImpresoras || nombre == kImprimirRaw || nombre == kAbrirEnlace
        || nombre == kAbrirNavegador || nombre == kIniciarOAuth;
}

static Resultado<QJsonValue> abrir(const Resultado<QUrl> &url, const QString &accion)
{
    if (!url)
        return Fallo{url.error()};
    if (!url.valor().isValid() || !estado().abridor(url.valor()))
        return Fallo{QStringLiteral("No se pudo abrir ") + accion
                     + QStringLiteral(": el sistema no tiene un programa que abra esta dirección")};
    return QJsonValue(QJsonValue::Null);
}

static Resultado<QJsonValue> iniciarOAuth()
{
    const auto &e = estado();
    const auto puerto = receptor().iniciar(QHostAddress(QHostAddress::LocalHost), e.puertoOAuth,
                                           e.esperaOAuth);
    if (!puerto)
        return Fallo{puerto.error()};
    return QJsonValue(int(puerto.valor()));
}

static std::optional<qint64> leerRid(const QJsonObject &args)
{
    const QJsonValue v = args.value(QStringLiteral("rid"));
    if (!v.isDouble() || std::floor(v.toDouble()) != v.toDouble())
        return std::nullopt;
    return qint64(v.toDouble());
}

static void reiniciar(const RespuestaHost &responder)
{
    auto &e = estado();
    // An installer already started ends this process and starts the new version itself.
    if (!e.actualizador || !e.actualizador->instalando()) {
        e.reinicio = Reinicio{QCoreApplication::applicationFilePath(),
                              QCoreApplication::arguments().mid(1)};
        e.finalizar(0);
    }
    responder(QJsonValue(QJsonValue::Null));
}

void despachar_comando(const QString &nombre, const QJsonObject &args, const RespuestaHost &responder)
{
    // The receiver, the updater and the emitter all belong to the main thread.
    Q_ASSERT(!QCoreApplication::instance()
             || QThread::currentThread() == QCoreApplication::instance()->thread());
    if (nombre == kImpresoras)
        return responder(listarImpresoras(impresion()));
    if (nombre == kImprimirRaw)
        return responder(imprimirRaw(impresion(), args, QDateTime::currentMSecsSinceEpoch()));
    if (nombre == kAbrirEnlace || nombre == kAbrirNavegador) {
        const auto url = textoRequerido(nombre, args, QStringLiteral("url"));
        if (!url)
            return responder(Fallo{url.error()});
        if (nombre == kAbrirEnlace)
            return responder(abrir(enlacePermitido(url.valor()), QStringLiteral("el enlace")));
        return responder(abrir(direccionNavegador(url.valor()), QStringLiteral("el navegador")));
    }
    if (nombre == kIniciarOAuth)
        return responder(iniciarOAuth());

    if (nombre == QLatin1String("plugin:updater|check"))
        return actualizador().comprobar(responder);
    using Operacion = void (Actualizador::*)(qint64, RespuestaActualizador);
    const std::pair<const char *, Operacion> operaciones[] = {
        {"plugin:updater|download", &Actualizador::descargar},
        {"plugin:updater|install", &Actualizador::instalar},
        {"plugin:updater|download_and_install", &Actualizador::descargarEInstalar},
    };
    for (const auto &[clave, operacion] : operaciones) {
        if (nombre != QLatin1String(clave))
            continue;
        const auto rid = leerRid(args);
        if (!rid)
            return responder(argumentoInvalido(nombre, QStringLiteral("rid")));
        return (actualizador().*operacion)(*rid, responder);
    }

    if (nombre == QLatin1String("plugin:process|restart"))
        return reiniciar(responder);
    if (nombre == QLatin1String("plugin:process|exit")) {
        const QJsonValue codigo = args.value(QStringLiteral("code"));
        if (!codigo.isUndefined() && !codigo.isNull()
            && (!codigo.isDouble() || std::floor(codigo.toDouble()) != codigo.toDouble()))
            return responder(argumentoInvalido(nombre, QStringLiteral("code")));
        responder(QJsonValue(QJsonValue::Null));
        return estado().finalizar(codigo.toInt(0));
    }
    responder(Fallo{QStringLiteral("Comando desconocido: ") + nombre});
}

void fijarEmisorEventos(EmisorEventos emisor)
{
    estado().emisor = std::move(emisor);
}

void fijarConfiguracionActualizador(const QString &endpoint, const QString &pubkey,
                                    const QString &versionActual)
{
    auto &e = estado();
    e.endpoint = endpoint;
    e.pubkey = pubkey;
    e.versionActual = versionActual;
    if (e.actualizador)
        e.actualizador->fijarConfiguracion(endpoint, pubkey, versionActual);
}

void completarReinicio()
{
    auto &e = estado();
    if (!e.reinicio)
        return;
    const Reinicio r = *std::exchange(e.reinicio, std::nullopt);
    e.arrancar(r.programa, r.args);
}

void fijarAbridorEnlaces(AbridorEnlaces abridor)
{
    estado().abridor = std::move(abridor);
}

void fijarSistemaImpresion(std::unique_ptr<SistemaImpresion> sistema)
{
    estado().impresion = std::move(sistema);
}

void fijarReceptorOAuth(quint16 puerto, std::chrono::milliseconds espera)
{
    estado().puertoOAuth = puerto;
    estado().esperaOAuth = espera;
}

void fijarFinalizadorPrograma(FinalizadorPrograma finalizador)
{
    estado().finalizar = std::move(finalizador);
}

void fijarArrancadorPrograma(ArrancadorPrograma arrancador)
{
    estado().arrancar = std::move(arrancador);
}

} // namespace murendal::host
