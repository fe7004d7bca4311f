// The table of the host's commands and operations, and what they share: the event emitter,
// the print layer, the URL handler, the sign-in receiver and the updater. Everything here
// runs on the main thread.
#include "comandos_host.h"

#include "actualizador.h"
#include "argumentos.h"
#include "enlaces.h"
#include "impresora.h"
#include "imprimir.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace murendal::host {

// The defaults: links go to QDesktopServices, finalizar asks the event loop to exit and arrancar
// starts a detached process; the print layer, the emitter and the updater settings stay empty
// here.
EntornoHost::EntornoHost()
    : abridor([](const QUrl &url) { return QDesktopServices::openUrl(url); }),
      finalizar([](int codigo) {
          // With no application object there is no loop to end, so the exit is skipped; otherwise
          // singleShot(0) defers QCoreApplication::exit until control returns to the loop, after
          // the answer given just before it has been handled.
          if (auto *app = QCoreApplication::instance())
              QTimer::singleShot(0, app, [codigo] { QCoreApplication::exit(codigo); });
      }),
      arrancar([](const QString &programa, const QStringList &args) { return QProcess::startDetached(programa, args); })
{
}

ComandosHost::ComandosHost(EntornoHost entorno) : m_entorno(std::move(entorno))
{
    // Filling the table in the constructor means tiene() and despachar() see every command from
    // the first call; the print layer, receiver and updater behind them are still only made when a
    // command needs them.
    registrarComandos();
}

ComandosHost::~ComandosHost() = default;

void ComandosHost::registrar(const QString &nombre, ComandoHost comando)
{
    // Names must be unique; with asserts off, a repeated name would make QHash::insert replace the
    // earlier command.
    Q_ASSERT(!m_comandos.contains(nombre));
    m_comandos.insert(nombre, std::move(comando));
}

bool ComandosHost::tiene(const QString &nombre) const
{
    return m_comandos.contains(nombre);
}

void ComandosHost::despachar(const QString &nombre, const QJsonObject &args, const RespuestaHost &responder)
{
    // The receiver, the updater and the emitter all belong to the main thread.
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    const auto comando = m_comandos.constFind(nombre);
    if (comando == m_comandos.cend())
        return responder(Fallo{QStringLiteral("Comando desconocido: ") + nombre});
    (*comando)(args, responder);
}

// A rid is a JSON number with no fractional part: 1 gives 1, while 1.5, "1" or a missing key give
// nullopt.
static std::optional<qint64> leerRid(const QJsonObject &args)
{
    const QJsonValue v = args.value(QStringLiteral("rid"));
    if (!v.isDouble() || std::floor(v.toDouble()) != v.toDouble())
        return std::nullopt;
    return qint64(v.toDouble());
}

void ComandosHost::registrarComandos()
{
    registrar(QStringLiteral("impresoras"), [this](const QJsonObject &, const RespuestaHost &r) {
        r(listarImpresoras(impresion()));
    });
    // No raw printing for pages: the printer receives only what the core built (impresion_nucleo).
    registrar(QStringLiteral("abrir_enlace"), [this](const QJsonObject &args, const RespuestaHost &r) {
        // A missing or non-text url is answered with the argument error and never reaches the
        // opener; otherwise whatever enlacePermitido returns, error included, goes to abrir.
        const auto url = textoRequerido(QStringLiteral("abrir_enlace"), args, QStringLiteral("url"));
        r(url ? abrir(enlacePermitido(url.valor()), QStringLiteral("el enlace")) : Fallo{url.error()});
    });
    registrar(QStringLiteral("abrir_navegador"), [this](const QJsonObject &args, const RespuestaHost &r) {
        const auto url = textoRequerido(QStringLiteral("abrir_navegador"), args, QStringLiteral("url"));
        r(url ? abrir(direccionNavegador(url.valor()), QStringLiteral("el navegador")) : Fallo{url.error()});
    });
    registrar(QStringLiteral("iniciar_oauth"), [this](const QJsonObject &, const RespuestaHost &r) {
        // The answer is the port the receiver reports, as a JSON integer, or the receiver's
        // failure.
        const auto puerto = receptor().iniciar(QHostAddress(QHostAddress::LocalHost), m_entorno.puertoOAuth,
                                               m_entorno.esperaOAuth);
        r(puerto ? Resultado<QJsonValue>(QJsonValue(int(puerto.valor()))) : Fallo{puerto.error()});
    });

    registrar(QStringLiteral("plugin:updater|check"),
              [this](const QJsonObject &, const RespuestaHost &r) { actualizador().comprobar(r); });
    using Operacion = void (Actualizador::*)(qint64, RespuestaActualizador);
    // One lambda serves all three operations, each calling its own member function through the
    // pointer; nombre and operacion are copied into it because this local array is gone once
    // registrarComandos returns.
    const std::pair<QString, Operacion> operaciones[] = {
        {QStringLiteral("plugin:updater|download"), &Actualizador::descargar},
        {QStringLiteral("plugin:updater|install"), &Actualizador::instalar},
        {QStringLiteral("plugin:updater|download_and_install"), &Actualizador::descargarEInstalar},
    };
    for (const auto &[nombre, operacion] : operaciones) {
        registrar(nombre, [this, nombre = nombre, operacion = operacion](const QJsonObject &args,
                                                                         const RespuestaHost &r) {
            // The rid is checked before actualizador() is called, so a bad argument is answered
            // without making the updater.
            const auto rid = leerRid(args);
            if (!rid)
                return r(argumentoInvalido(nombre, QStringLiteral("rid")));
            (actualizador().*operacion)(*rid, r);
        });
    }

    registrar(QStringLiteral("plugin:process|restart"),
              [this](const QJsonObject &, const RespuestaHost &r) { reiniciar(r); });
    registrar(QStringLiteral("plugin:process|exit"), [this](const QJsonObject &args, const RespuestaHost &r) {
        const QJsonValue codigo = args.value(QStringLiteral("code"));
        // code may be absent or null, meaning 0; when present it must be a whole number: 3 exits
        // with 3, while "x" or 2.5 are refused without ending anything.
        if (!codigo.isUndefined() && !codigo.isNull()
            && (!codigo.isDouble() || std::floor(codigo.toDouble()) != codigo.toDouble()))
            return r(argumentoInvalido(QStringLiteral("plugin:process|exit"), QStringLiteral("code")));
        // The page gets its answer before finalizar runs.
        r(QJsonValue(QJsonValue::Null));
        m_entorno.finalizar(codigo.toInt(0));
    });
}

SistemaImpresion &ComandosHost::impresion()
{
    // An environment that brought its own print layer keeps it; only an empty one gets the
    // platform's.
    if (!m_entorno.impresion)
        m_entorno.impresion = crearSistemaImpresion();
    return *m_entorno.impresion;
}

// The receiver and the updater are made on first use, on the main thread.
ReceptorOAuth &ComandosHost::receptor()
{
    if (!m_receptor) {
        m_receptor = std::make_unique<ReceptorOAuth>();
        // The connection's context is the receiver itself, so it goes away when m_receptor is
        // destroyed. A code that arrives before fijarEmisorEventos has set an emitter is dropped.
        QObject::connect(m_receptor.get(), &ReceptorOAuth::codigoRecibido, m_receptor.get(), [this](const QString &codigo) {
            // The code travels as data, never as script text.
            if (m_entorno.emisor)
                m_entorno.emisor(QStringLiteral("oauth-code"), QJsonValue(codigo));
        });
    }
    return *m_receptor;
}

Actualizador &ComandosHost::actualizador()
{
    if (!m_actualizador) {
        m_actualizador = std::make_unique<Actualizador>();
        // The updater takes the endpoint, key and version once, at creation; arrancar and
        // finalizar are reached through this, so it uses the environment's current functions at
        // each call.
        m_actualizador->fijarConfiguracion(m_entorno.endpoint, m_entorno.pubkey, m_entorno.versionActual);
        m_actualizador->fijarArrancador(
            [this](const QString &p, const QStringList &a) { return m_entorno.arrancar(p, a); });
        m_actualizador->fijarFinalizador([this](int codigo) { m_entorno.finalizar(codigo); });
    }
    return *m_actualizador;
}

Resultado<QJsonValue> ComandosHost::abrir(const Resultado<QUrl> &url, const QString &accion)
{
    if (!url)
        return Fallo{url.error()};
    // An unparseable address and an opener that returns false get the same answer; accion only
    // names what failed in the text.
    if (!url.valor().isValid() || !m_entorno.abridor(url.valor()))
        return Fallo{QStringLiteral("No se pudo abrir ") + accion
                     + QStringLiteral(": el sistema no tiene un programa que abra esta dirección")};
    return QJsonValue(QJsonValue::Null);
}

void ComandosHost::reiniciar(const RespuestaHost &responder)
{
    // An installer already started ends this process and starts the new version itself.
    if (!m_actualizador || !m_actualizador->instalando()) {
        m_reinicio = Reinicio{QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1)};
        m_entorno.finalizar(0);
    }
    responder(QJsonValue(QJsonValue::Null));
}

void ComandosHost::fijarEmisorEventos(EmisorEventos emisor)
{
    m_entorno.emisor = std::move(emisor);
}

void ComandosHost::completarReinicio()
{
    if (!m_reinicio)
        return;
    // std::exchange empties m_reinicio as it is read, so a second call starts nothing.
    const Reinicio r = *std::exchange(m_reinicio, std::nullopt);
    m_entorno.arrancar(r.programa, r.args);
}

} // namespace murendal::host
