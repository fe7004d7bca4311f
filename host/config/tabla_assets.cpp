/*
 * Serves files from a sorted table of embedded entries and gives each one a content type. servir
 * normalises the request path and tries up to four keys through get. get binary-searches the
 * table, then either wraps stored bytes or decodes Brotli through descomprimir, and tipoContenido
 * names the type. The table only views its entries, so their keys and data must outlive it.
 * Nothing is cached, so every request for a compressed file decodes it again.
 */
#include "tabla_assets.h"

#include <QUrl>

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace murendal::config {

TablaAssets::TablaAssets(std::span<const EntradaAsset> entradas) : m_entradas(entradas) {}

static std::optional<QByteArray> descomprimir(const EntradaAsset &entrada)
{
    BrotliDecoderState *estado = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!estado)
        return std::nullopt;
    QByteArray salida;
    size_t disponibleEntrada = entrada.tamano;
    const uint8_t *siguienteEntrada = entrada.datos;
    BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        const qsizetype usado = salida.size();
        // The buffer grows by 64 KiB at first, then by its current size (64 KiB written → 128 KiB
        // → 256 KiB), so large files take few decoder calls. The loop runs at least once because r
        // starts as NEEDS_MORE_OUTPUT.
        salida.resize(usado + std::max<qsizetype>(64 * 1024, usado));
        size_t disponibleSalida = salida.size() - usado;
        uint8_t *siguienteSalida = reinterpret_cast<uint8_t *>(salida.data()) + usado;
        r = BrotliDecoderDecompressStream(estado, &disponibleEntrada, &siguienteEntrada, &disponibleSalida,
                                          &siguienteSalida, nullptr);
        // Trims the unwritten tail, so salida's size is always the bytes produced, which the next
        // pass uses as its offset.
        salida.resize(salida.size() - qsizetype(disponibleSalida));
    }
    // Leaving the loop on NEEDS_MORE_INPUT means the entry ran out before the stream ended. An
    // empty entry does this on the first pass.
    BrotliDecoderDestroyInstance(estado);
    // Truncated or corrupt data is as good as absent; so is trailing garbage.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || disponibleEntrada != 0)
        return std::nullopt;
    return salida;
}

std::optional<QByteArray> TablaAssets::get(const QString &clave) const
{
    const QByteArray buscada = clave.toUtf8();
    // strcmp on the UTF-8 bytes needs the entries sorted in that same byte order. lower_bound then
    // yields the first key not below the one sought.
    const auto it = std::lower_bound(m_entradas.begin(), m_entradas.end(), buscada,
                                     [](const EntradaAsset &e, const QByteArray &k) {
                                         return std::strcmp(e.clave, k.constData()) < 0;
                                     });
    if (it == m_entradas.end() || buscada != it->clave)
        return std::nullopt;
    if (it->almacenado == Almacenado::TalCual)
        return QByteArray::fromRawData(reinterpret_cast<const char *>(it->datos), qsizetype(it->tamano));
    return descomprimir(*it);
}

std::optional<Asset> TablaAssets::servir(const QString &rutaSolicitada) const
{
    QString ruta = rutaSolicitada;
    if (ruta.endsWith(u'/'))
        ruta.chop(1);
    ruta = QUrl::fromPercentEncoding(ruta.toUtf8()); // invalid UTF-8 becomes U+FFFD
    if (ruta.isEmpty())
        ruta = QStringLiteral("index.html");
    else if (ruta.startsWith(u'/'))
        ruta.remove(0, 1);

    // The candidates in priority order: e.g. "/ayuda" tries /ayuda, /ayuda.html, /ayuda/index.html
    // and finally the page /index.html.
    const QString candidatas[] = {u'/' + ruta, u'/' + ruta + QStringLiteral(".html"),
                                  u'/' + ruta + QStringLiteral("/index.html"), QStringLiteral("/index.html")};
    for (const QString &clave : candidatas) {
        if (std::optional<QByteArray> datos = get(clave)) {
            // The type comes from the requested path, not from the key that matched. So "/ayuda",
            // served as /ayuda.html, has no extension and gets the default text/html.
            const QByteArray tipo = tipoContenido(ruta, *datos);
            return Asset{clave, std::move(*datos), tipo};
        }
    }
    return std::nullopt;
}

QByteArray TablaAssets::tipoContenido(const QString &ruta, const QByteArray &datos)
{
    if (ruta.endsWith(QStringLiteral(".svg")))
        return "image/svg+xml";

    struct Firma {
        const char *bytes;
        qsizetype largo;
        const char *tipo;
    };
    // The lengths are explicit because a signature may hold a zero byte, where strlen would stop.
    // Both font signatures map to one type.
    static const Firma firmas[] = {
        {"\x89PNG\r\n\x1a\n", 8, "image/png"},
        {"\xff\xd8\xff", 3, "image/jpeg"},
        {"GIF8", 4, "image/gif"},
        {"\0asm", 4, "application/wasm"},
        {"wOFF", 4, "application/font-woff"},
        {"wOF2", 4, "application/font-woff"},
    };
    for (const Firma &f : firmas) {
        if (datos.startsWith(QByteArrayView(f.bytes, f.largo)))
            return f.tipo;
    }

    static const std::pair<const char *, const char *> porExtension[] = {
        {"css", "text/css"}, {"less", "text/css"}, {"sass", "text/css"}, {"styl", "text/css"},
        {"html", "text/html"}, {"js", "text/javascript"}, {"mjs", "text/javascript"},
        {"json", "application/json"}, {"jsonld", "application/ld+json"}, {"txt", "text/plain"},
        {"csv", "text/csv"}, {"ico", "image/vnd.microsoft.icon"}, {"rtf", "application/rtf"},
        {"mp4", "video/mp4"}, {"bin", "application/octet-stream"},
    };
    const qsizetype punto = ruta.lastIndexOf(u'.');
    const qsizetype barra = ruta.lastIndexOf(u'/');
    // lastIndexOf gives -1 when the character is absent. A dot before the last slash, as in
    // carpeta.d/archivo, is not an extension, so the default applies.
    if (punto > barra) {
        const QString extension = ruta.mid(punto + 1);
        for (const auto &[ext, tipo] : porExtension) {
            if (extension == QLatin1String(ext))
                return tipo;
        }
    }
    return "text/html";
}

} // namespace murendal::config
