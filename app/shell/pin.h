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

// Wrong tries allowed in a row before a wait.
inline constexpr int kFallosSinEspera = 5;
// The wait imposed after `fallos` wrong tries in a row, in ms: none up to five, then 30
// seconds, doubling with each further wrong try up to one hour.
qint64 esperaTrasFallos(int fallos);
// The length of a wait as a person says it, rounded up: "30 segundos", "2 minutos", "1 hora".
QString textoDuracion(qint64 ms);
// "Demasiados intentos. Espera 30 segundos antes de volver a intentar."
QString textoEspera(qint64 ms);

// Sets (non-empty digits) or removes (empty) the PIN. When a PIN is stored, `actual` must be
// it: whoever stands at the counter must not be able to lift the owner's lock.
Resultado<void> guardarPin(AlmacenClaves &almacen, const QString &actual, const QString &nuevo,
                           const CostePin &coste = CostePin::interactivo());

} // namespace murendal::shell
