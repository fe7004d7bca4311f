// The device a figure is measured on must be what it claims: a setup step that fails stops
// the run instead of timing nothing.
#pragma once

#include <cstdio>
#include <cstdlib>

template<typename R>
void exigir(const R &r, const char *paso)
{
    if (!r) {
        std::fprintf(stderr, "No se pudo preparar el banco de pruebas: %s\n", paso);
        std::abort();
    }
}
