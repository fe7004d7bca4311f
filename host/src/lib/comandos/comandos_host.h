// The host's own commands (printers, raw printing, links, browser, sign-in receiver) and
// the update operations, as the window's bridge calls them on the main thread.
#pragma once

#include "puente/resultado.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace murendal::host {

class SistemaImpresion;

using RespuestaHost = std::function<void(murendal::Resultado<QJsonValue>)>;
// Sends a host event (e.g. "oauth-code") to every window's page.
using EmisorEventos = std::function<void(const QString &evento, const QJsonValue &datos)>;
// Hands an address to the system's URL handler; false when it could not.
using AbridorEnlaces = std::function<bool(const QUrl &url)>;
// Ends the program with an exit code, after the current answer has gone out.
using FinalizadorPrograma = std::function<void(int codigo)>;
// Starts a program without a shell; false when it could not be started.
using ArrancadorPrograma = std::function<bool(const QString &programa, const QStringList &args)>;

// True for the five commands that any page of the program's own windows may call.
bool esComandoHost(const QString &nombre);

// Runs one host command, or one of the operations "plugin:updater|check", "…|download",
// "…|install", "…|download_and_install", "plugin:process|restart" and "plugin:process|exit";
// answers exactly once through `responder`, on the main thread (the updater's answers come
// later, when its network work is done).
void despachar_comando(const QString &nombre, const QJsonObject &args, const RespuestaHost &responder);

// Where host events go; set once at start-up by the window layer.
void fijarEmisorEventos(EmisorEventos emisor);

// The updater's settings: the manifest's address, the minisign public key (base64 of the
// key file, 152 characters) and the running version. Set once at start-up.
void fijarConfiguracionActualizador(const QString &endpoint, const QString &pubkey,
                                    const QString &versionActual);

// A restart asked by the page ends the event loop; call this after the single-instance
// guard has been released, as the last thing before leaving main(), to start the program
// again. Does nothing when no restart was asked.
void completarReinicio();

// Seams, set by tests (and by a platform that needs other ones); the defaults are the
// system's URL handler, the platform's print layer, 127.0.0.1:8123 with a five-minute
// time-out, QCoreApplication::exit and a detached process.
void fijarAbridorEnlaces(AbridorEnlaces abridor);
void fijarSistemaImpresion(std::unique_ptr<SistemaImpresion> sistema);
void fijarReceptorOAuth(quint16 puerto, std::chrono::milliseconds espera);
void fijarFinalizadorPrograma(FinalizadorPrograma finalizador);
void fijarArrancadorPrograma(ArrancadorPrograma arrancador);

} // namespace murendal::host
