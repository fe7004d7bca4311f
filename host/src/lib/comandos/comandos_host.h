// The host's own commands (printers, raw printing, links, browser, sign-in receiver) and
// the update operations, as the window's bridge calls them on the main thread.
#pragma once

#include "puente/resultado.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>

namespace murendal::host {

using RespuestaHost = std::function<void(murendal::Resultado<QJsonValue>)>;
// Sends a host event (e.g. "oauth-code") to every window's page.
using EmisorEventos = std::function<void(const QString &evento, const QJsonValue &datos)>;

// True for the five commands that any page of the program's own windows may call.
bool esComandoHost(const QString &nombre);

// Runs one host command; answers exactly once through `responder`, on the main thread.
void despachar_comando(const QString &nombre, const QJsonObject &args, const RespuestaHost &responder);

// Where host events go; set once at start-up by the window layer.
void fijarEmisorEventos(EmisorEventos emisor);

// The updater's endpoint and verification key (compiled configuration) and the running version.
void fijarConfiguracionActualizador(const QString &endpoint, const QString &pubkey, const QString &versionActual);

} // namespace murendal::host
