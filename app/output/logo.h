// The business logo as printer command bytes (GS v 0 raster), made once per address and
// kept in the main database (logo_guardado.h), so that printing a ticket never loads or
// draws an image.
//
// The address comes from the synced configuration, typed by any user of the business: only
// https addresses and the backend's own storage are fetched (descarga_logo.h checks where
// each name leads), the download stops at kMaximoBytesLogo, and the image's declared size is
// checked before it is decoded.
#pragma once

#include "puente/resultado.h"

#include <QByteArray>
#include <QImage>
#include <QUrl>

namespace murendal::salida {

inline constexpr qint64 kMaximoBytesLogo = 2 * 1024 * 1024;
inline constexpr qint64 kMaximoPixelesLogo = 16 * 1024 * 1024; // before scaling down
inline constexpr int kMaximoAltoLogo = 1200;                   // dots, after scaling

// Centre, GS v 0 of the image scaled to at most 360 dots wide on white, LF, left.
// Dots darker than luminance 160 are black. A null image gives no bytes.
QByteArray rasterizarLogo(const QImage &imagen);

// Decodes a downloaded file within the caps; says why not otherwise.
Resultado<QImage> decodificarLogo(const QByteArray &archivo);

// https anywhere, or the backend's public storage (which in a test or demo is plain http
// on this machine).
bool direccionLogoPermitida(const QUrl &direccion, const QUrl &backend);
// The backend's public storage, on the backend's own scheme, host and port.
bool esAlmacenDelBackend(const QUrl &direccion, const QUrl &backend);

} // namespace murendal::salida
