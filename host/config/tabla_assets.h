// The screens' files, stored inside the executable and served to the windows (and to the
// browser in browser mode) by path: Brotli-compressed, except formats that are compressed
// already (fonts, images), which are stored as they are (formato_assets.h).
//
// The table is generated at build time (generar_tabla_assets) as an array of entries
// sorted by key, so a lookup is a binary search and costs no start-up time; a file is
// decompressed only when it is requested. Several keys may point at the same data.
#pragma once

#include "formato_assets.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <span>

namespace murendal::config {

struct EntradaAsset {
    const char *clave;           // path from the root of the built screens, starting with "/"
    const unsigned char *datos;  // Brotli stream, or the file itself
    std::size_t tamano;
    Almacenado almacenado = Almacenado::Brotli;
};

struct Asset {
    QString clave;      // the entry that was served (after the fallbacks)
    QByteArray datos;   // decompressed bytes
    QByteArray tipo;    // content type
};

class TablaAssets {
public:
    explicit TablaAssets(std::span<const EntradaAsset> entradas); // sorted by clave
    static const TablaAssets &embebida();

    // The entry for a key, decompressed; nothing when absent or undecodable.
    std::optional<QByteArray> get(const QString &clave) const;
    // Resolves a request path with the page fallbacks and decides its content type.
    std::optional<Asset> servir(const QString &rutaSolicitada) const;

    static QByteArray tipoContenido(const QString &ruta, const QByteArray &datos);
    std::size_t cantidad() const { return m_entradas.size(); }

private:
    std::span<const EntradaAsset> m_entradas;
};

} // namespace murendal::config
