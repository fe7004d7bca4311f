// The host's own commands (printers, raw printing, links, browser, sign-in receiver) and
// the update and process operations, as the window's bridge calls them on the main thread.
// Each is registered once on the table of ComandosHost, the way the core's commands are
// on the Puente; what they reach outside themselves comes in through EntornoHost.
#pragma once

#include "impresora.h"
#include "receptor_oauth.h"
#include "resultado/resultado.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace murendal::host {

class Actualizador;

using RespuestaHost = std::function<void(murendal::Resultado<QJsonValue>)>;
// A command answers exactly once through `responder`, at once or later.
using ComandoHost = std::function<void(const QJsonObject &args, const RespuestaHost &responder)>;
// Sends a host event (e.g. "oauth-code") to every window's page.
using EmisorEventos = std::function<void(const QString &evento, const QJsonValue &datos)>;
// Hands an address to the system's URL handler; false when it could not.
using AbridorEnlaces = std::function<bool(const QUrl &url)>;
// Ends the program with an exit code, after the current answer has gone out.
using FinalizadorPrograma = std::function<void(int codigo)>;
// Starts a program without a shell; false when it could not be started.
using ArrancadorPrograma = std::function<bool(const QString &programa, const QStringList &args)>;

// What the commands use outside themselves. The defaults are the system's URL handler, the
// platform's print layer (made on first use), 127.0.0.1:8123 with a five-minute time-out,
// QCoreApplication::exit and a detached process; tests give their own.
struct EntornoHost {
    EntornoHost();
    EmisorEventos emisor; // none until the windows exist
    AbridorEnlaces abridor;
    std::unique_ptr<SistemaImpresion> impresion;
    quint16 puertoOAuth = kPuertoOAuth;
    std::chrono::milliseconds esperaOAuth = kEsperaOAuth;
    FinalizadorPrograma finalizar;
    ArrancadorPrograma arrancar;
    // The updater's settings: the manifest's address, the minisign public key (base64 of
    // the key file, 152 characters) and the running version.
    QString endpoint, pubkey, versionActual;
};

class ComandosHost
{
public:
    explicit ComandosHost(EntornoHost entorno = {});
    ~ComandosHost();
    ComandosHost(const ComandosHost &) = delete;
    ComandosHost &operator=(const ComandosHost &) = delete;

    // Whether `nombre` is on the table: the five host commands any page of the program's
    // own windows may call, and the "plugin:updater|…" and "plugin:process|…" operations,
    // which the windows grant first.
    bool tiene(const QString &nombre) const;
    // Runs one command; an unknown name is answered as such. Main thread only.
    void despachar(const QString &nombre, const QJsonObject &args, const RespuestaHost &responder);

    // Where host events go; the windows come after the commands.
    void fijarEmisorEventos(EmisorEventos emisor);

    // A restart asked by the page ends the event loop; call this after the single-instance
    // guard has been released, as the last thing before leaving main(), to start the program
    // again. Does nothing when no restart was asked.
    void completarReinicio();

private:
    struct Reinicio {
        QString programa;
        QStringList args;
    };
    void registrar(const QString &nombre, ComandoHost comando);
    void registrarComandos();
    SistemaImpresion &impresion();
    ReceptorOAuth &receptor();
    Actualizador &actualizador();
    Resultado<QJsonValue> abrir(const Resultado<QUrl> &url, const QString &accion);
    void reiniciar(const RespuestaHost &responder);

    EntornoHost m_entorno;
    QHash<QString, ComandoHost> m_comandos;
    std::unique_ptr<ReceptorOAuth> m_receptor;
    std::unique_ptr<Actualizador> m_actualizador;
    std::optional<Reinicio> m_reinicio;
};

} // namespace murendal::host
