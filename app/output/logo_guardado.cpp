/*
 * Keeps one printer-ready logo raster in a single-row table and hands it back only when it is
 * still well formed. guardarLogo reads the size from the raster's own header, checks it with
 * esRasterLogo and upserts the bytes as base64. logoGuardado returns the raster only for the exact
 * address asked for. It decodes the base64 strictly and checks the bytes again against the stored
 * size, so any failure prints the ticket without a logo.
 */
#include "logo_guardado.h"

#include "escpos.h"
#include "logo.h"

#include <QLoggingCategory>

namespace murendal::salida {

Q_LOGGING_CATEGORY(lcLogoGuardado, "murendal.salida.logo")

static const QByteArray kInicio("\x1b\x61\x01\x1d\x76\x30\x00", 7);
// kInicio and kFin must match exactly the bytes rasterizarLogo writes before and after the bitmap.
static const QByteArray kFin("\n\x1b\x61\x00", 4);

// A little-endian 16-bit value; bytes 2D 00 give 45. The caller keeps i + 1 inside the array.
static int palabra(const QByteArray &b, qsizetype i)
{
    return quint8(b[i]) | (quint8(b[i + 1]) << 8);
}

bool esRasterLogo(const QByteArray &bytes, int porFila, int alto)
{
    // (360 + 7) / 8 is 45, the most bytes a row can have; the height must lie between 1 and 1200.
    if (porFila < 1 || porFila > (anchoLogo + 7) / 8 || alto < 1 || alto > kMaximoAltoLogo)
        return false;
    const qsizetype cabecera = kInicio.size() + 4;
    // The size must be exact: a raster of 45 bytes a row and 50 rows is 11 + 2250 + 4 = 2265
    // bytes.
    return bytes.size() == cabecera + qsizetype(porFila) * alto + kFin.size() && bytes.startsWith(kInicio)
           && palabra(bytes, kInicio.size()) == porFila && palabra(bytes, kInicio.size() + 2) == alto
           && bytes.endsWith(kFin);
}

Resultado<void> guardarLogo(datos::BdLocal &bd, const QString &url, const QByteArray &raster, const QString &ahoraIso)
{
    const qsizetype cabecera = kInicio.size() + 4;
    // A buffer shorter than the header gives 0, which esRasterLogo refuses, so palabra never reads
    // past the end.
    const int porFila = raster.size() >= cabecera ? palabra(raster, kInicio.size()) : 0;
    const int alto = raster.size() >= cabecera ? palabra(raster, kInicio.size() + 2) : 0;
    if (!esRasterLogo(raster, porFila, alto))
        return Fallo{QStringLiteral("El logo no es una imagen de impresora válida.")};
    // The fixed id 'logo' makes a second save replace the first. The ancho column holds bytes per
    // row, not dots.
    return bd.ejecutar(QStringLiteral("INSERT INTO logo_raster (id, url, ancho, alto, raster, guardado_at) "
                                      "VALUES ('logo', ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET url = excluded.url, "
                                      "ancho = excluded.ancho, alto = excluded.alto, raster = excluded.raster, "
                                      "guardado_at = excluded.guardado_at"),
                       {url, porFila, alto, QString::fromLatin1(raster.toBase64()), ahoraIso});
}

QString urlLogoGuardado(datos::BdLocal &bd)
{
    const auto fila = bd.fila(QStringLiteral("SELECT url FROM logo_raster WHERE id = 'logo'"));
    // Empty both when the query fails and when no row exists.
    return fila && fila.valor() ? fila.valor()->value(QStringLiteral("url")).toString() : QString();
}

QByteArray logoGuardado(datos::BdLocal &bd, const QString &url)
{
    if (url.isEmpty())
        return {};
    // Matching on the address means that after the logo address changes, the old raster is never
    // printed.
    const auto fila = bd.fila(QStringLiteral("SELECT ancho, alto, raster FROM logo_raster WHERE id = 'logo' AND url = ?"),
                              {url});
    if (!fila || !fila.valor())
        return {};
    const QJsonObject &f = *fila.valor();
    // Aborting on bad characters makes corrupt text fail instead of decoding to partial bytes.
    const auto bytes = QByteArray::fromBase64Encoding(f.value(QStringLiteral("raster")).toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes || !esRasterLogo(*bytes, f.value(QStringLiteral("ancho")).toInt(), f.value(QStringLiteral("alto")).toInt())) {
        qCWarning(lcLogoGuardado) << "el logo guardado no es un raster válido: el ticket sale sin logo";
        return {};
    }
    return *bytes;
}

} // namespace murendal::salida
