/*
 * Implements the device's PIN and activation flag over an AlmacenClaves, using libsodium.
 * guardarPin checks the current PIN when one is stored, then either deletes the entry or stores an
 * Argon2id encoded hash. pinValido reads that hash back, rejects anything not in this form, and
 * verifies the digits with crypto_pwhash_str_verify. The wait after repeated wrong tries, and its
 * wording, are computed here from a count the caller keeps.
 */
#include "pin.h"

#include <sodium.h>

#include <algorithm>

namespace murendal::shell {

CostePin CostePin::interactivo()
{
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

CostePin CostePin::minimo()
{
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

static bool sodioListo()
{
    // sodium_init runs once; later calls reuse its result, and a failure makes both checking and
    // setting the PIN fail.
    static const bool listo = sodium_init() >= 0;
    return listo;
}

bool pinBienFormado(const QString &digitos)
{
    // size() counts UTF-16 units; non-ASCII digits fail the range check below.
    if (digitos.isEmpty() || digitos.size() > 6)
        return false;
    for (const QChar c : digitos) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

bool equipoActivado(const AlmacenClaves &almacen)
{
    // Only the exact text "1" counts; a missing key means not activated.
    return almacen.leer(QString::fromLatin1(kClaveActivada)) == QStringLiteral("1");
}

void marcarActivado(AlmacenClaves &almacen)
{
    (void)almacen.guardar(QString::fromLatin1(kClaveActivada), QStringLiteral("1"));
}

std::optional<QString> leerPin(const AlmacenClaves &almacen)
{
    return almacen.leer(QString::fromLatin1(kClavePin));
}

bool pinValido(const AlmacenClaves &almacen, const QString &digitos)
{
    const std::optional<QString> guardado = leerPin(almacen);
    // With no stored PIN, any input passes.
    if (!guardado)
        return true;
    if (!sodioListo() || !pinBienFormado(digitos))
        return false;
    const QByteArray hash = guardado->toLatin1();
    // Only our own encoding; anything else (truncated, another algorithm) never matches.
    if (!hash.startsWith("$argon2id$") || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray pin = digitos.toLatin1();
    return crypto_pwhash_str_verify(hash.constData(), pin.constData(), pin.size()) == 0;
}

qint64 esperaTrasFallos(int fallos)
{
    // Up to four wrong tries there is no wait.
    if (fallos < kFallosSinEspera)
        return 0;
    constexpr qint64 kPrimera = 30'000;
    constexpr qint64 kMaxima = 3'600'000;
    const int dobles = fallos - kFallosSinEspera;
    // Five tries give 30,000 ms, six give 60,000, and eleven give 1,920,000. At twelve, dobles is
    // 7 and 30,000 shifted by 7 would exceed the cap, so the hour is returned; the early cap also
    // keeps the shift small.
    return dobles >= 7 ? kMaxima : std::min(kMaxima, kPrimera << dobles);
}

QString textoDuracion(qint64 ms)
{
    // Rounds up, with a minimum of 1. For example, 61,000 ms is 61 seconds, which is not under 60,
    // so it becomes 2 minutes, "2 minutos".
    const auto enUnidades = [ms](qint64 unidad) { return std::max<qint64>(1, (ms + unidad - 1) / unidad); };
    const auto conUnidad = [](qint64 n, const char *una, const char *varias) {
        return n == 1 ? QStringLiteral("1 %1").arg(QLatin1String(una)) : QStringLiteral("%1 %2").arg(n).arg(QLatin1String(varias));
    };
    if (const qint64 s = enUnidades(1000); s < 60)
        return conUnidad(s, "segundo", "segundos");
    if (const qint64 m = enUnidades(60'000); m < 60)
        return conUnidad(m, "minuto", "minutos");
    return conUnidad(enUnidades(3'600'000), "hora", "horas");
}

QString textoEspera(qint64 ms)
{
    return QStringLiteral("Demasiados intentos. Espera %1 antes de volver a intentar.").arg(textoDuracion(ms));
}

Resultado<void> guardarPin(AlmacenClaves &almacen, const QString &actual, const QString &nuevo,
                           const CostePin &coste)
{
    // With a PIN stored, even removal needs the current one.
    if (leerPin(almacen) && !pinValido(almacen, actual))
        return Fallo{QStringLiteral("La clave actual no es correcta.")};
    // Empty means remove, and the store's result is returned as is.
    if (nuevo.isEmpty())
        return almacen.borrar(QString::fromLatin1(kClavePin));
    if (!pinBienFormado(nuevo))
        return Fallo{QStringLiteral("La clave debe tener de 1 a 6 números.")};
    if (!sodioListo())
        return Fallo{QStringLiteral("No se pudo guardar la clave.")};
    // Sized for libsodium's longest encoded form, which it writes NUL-terminated.
    char hash[crypto_pwhash_STRBYTES];
    const QByteArray pin = nuevo.toLatin1();
    // crypto_pwhash_str draws a fresh random salt of crypto_pwhash_SALTBYTES (16) each time.
    if (crypto_pwhash_str_alg(hash, pin.constData(), pin.size(), coste.operaciones, coste.memoria,
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return Fallo{QStringLiteral("No se pudo guardar la clave.")};
    // The encoded hash is stored as text and read back by pinValido through toLatin1.
    return almacen.guardar(QString::fromLatin1(kClavePin), QString::fromLatin1(hash));
}

} // namespace murendal::shell
