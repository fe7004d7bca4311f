// Which addresses `abrir_enlace` and `abrir_navegador` hand to the system's URL handler.
#pragma once

#include "resultado/resultado.h"

#include <QString>
#include <QUrl>

namespace murendal::host {

// The allow-list of links, compared byte for byte (so "HTTPS://" is refused).
inline constexpr const char *kPrefijosEnlace[] = {"https://", "http://", "whatsapp:"};

// `abrir_enlace`: trims the text; it must start with one of the prefixes and hold no white
// space or control character. Refusal: "Enlace no permitido".
Resultado<QUrl> enlacePermitido(const QString &texto);

// An https address, or plain http to this machine (where the demo's backend runs).
bool direccionSegura(const QUrl &url);

// `abrir_navegador`: the text as given, which must be a safe address (above) with a host and
// no white space or control character (it carries the sign-in address only).
Resultado<QUrl> direccionNavegador(const QString &texto);

} // namespace murendal::host
