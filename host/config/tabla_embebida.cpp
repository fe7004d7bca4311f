// The table of this build's screens; linked only into programs that carry them.
#include "tabla_assets.h"

extern const murendal::config::EntradaAsset kAssetsEmbebidos[];
extern const std::size_t kCantidadAssetsEmbebidos;

namespace murendal::config {

const TablaAssets &TablaAssets::embebida()
{
    static const TablaAssets tabla(std::span(kAssetsEmbebidos, kCantidadAssetsEmbebidos));
    return tabla;
}

} // namespace murendal::config
