// How the asset table stores each file, shared by the build-time generator and the table
// (so plain C++, no Qt): Brotli-compressed, or as it is when the format is compressed
// already. Compressing a woff2 or a png again saves next to nothing and costs a decode on
// every request.
#pragma once

#include <array>
#include <string_view>

namespace murendal::config {

enum class Almacenado : unsigned char { Brotli, TalCual };

constexpr Almacenado almacenadoPara(std::string_view clave)
{
    constexpr std::array<std::string_view, 7> yaComprimidos = {".woff2", ".woff", ".png", ".jpg",
                                                               ".jpeg",  ".gif",  ".webp"};
    for (std::string_view extension : yaComprimidos)
        if (clave.ends_with(extension))
            return Almacenado::TalCual;
    return Almacenado::Brotli;
}

} // namespace murendal::config
