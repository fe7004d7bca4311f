// The device's entry PIN: one to six digits, kept in the local store only as an Argon2id
// hash with a fresh random 16-byte salt (libsodium's encoded form, which carries the salt
// and the cost), checked in constant time by libsodium. The PIN itself is never stored.
#pragma once

#include "almacen_claves.h"

#include <QString>

#include <optional>

namespace murendal::shell {

// The hash's cost. The default is libsodium's interactive level; tests use the minimum.
struct CostePin {
    unsigned long long operaciones;
    size_t memoria;
    static CostePin interactivo();
    static CostePin minimo();
};

bool pinBienFormado(const QString &digitos); // 1 to 6 ASCII digits

// The stored text, or none.
std::optional<QString> leerPin(const AlmacenClaves &almacen);
// True when nothing is stored; otherwise whether the digits match the stored hash. A stored
// value that is not a hash we can read never matches.
bool pinValido(const AlmacenClaves &almacen, const QString &digitos);

// Sets (non-empty digits) or removes (empty) the PIN. When a PIN is stored, `actual` must be
// it: whoever stands at the counter must not be able to lift the owner's lock.
Resultado<void> guardarPin(AlmacenClaves &almacen, const QString &actual, const QString &nuevo,
                           const CostePin &coste = CostePin::interactivo());

} // namespace murendal::shell
