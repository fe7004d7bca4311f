// The logo's raster, kept in the main database (no page can write there) with the size it
// was made at, and checked again before every print: what goes to the printer ahead of a
// ticket is exactly one GS v 0 raster of that size, centred, and nothing else.
#pragma once

#include "data/bd_local.h"

#include <QByteArray>
#include <QString>

namespace murendal::salida {

// Whether `bytes` is exactly what rasterizarLogo makes for an image of `porFila` bytes a row
// and `alto` rows: ESC a 1, GS v 0 with that size, the bitmap, LF, ESC a 0.
bool esRasterLogo(const QByteArray &bytes, int porFila, int alto);

// Keeps the raster of this address, replacing the previous one (there is one record). Refuses
// bytes that are not a raster.
Resultado<void> guardarLogo(datos::BdLocal &bd, const QString &url, const QByteArray &raster, const QString &ahoraIso);
// The address of the kept raster, empty when there is none.
QString urlLogoGuardado(datos::BdLocal &bd);
// The kept raster of exactly this address when it passes the check, else nothing.
QByteArray logoGuardado(datos::BdLocal &bd, const QString &url);

} // namespace murendal::salida
