/*
 * Exercises the PIN functions against an in-memory store and the file-backed AlmacenAjustes. No
 * PIN means no lock, and the stored form is a freshly salted hash. Unreadable stored values never
 * match, and changing or removing a PIN needs the current one. New PINs are checked for format,
 * failed writes are reported, and the activation flag and the PIN survive reopening the file.
 */
#include "pin.h"

#include "almacen_ajustes.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace murendal::shell;

// The store key under which the PIN's hash lives, so a test can write arbitrary stored values past
// guardarPin.
static const QString kPin = QString::fromLatin1(kClavePin);

TEST(Pin, NoStoredPinMeansNoLock)
{
    AlmacenMemoria almacen;
    EXPECT_FALSE(leerPin(almacen));
    // With nothing stored there is no lock: any digits, even none, pass.
    EXPECT_TRUE(pinValido(almacen, QString()));
    EXPECT_TRUE(pinValido(almacen, QStringLiteral("1234")));
}

TEST(Pin, RightAndWrongDigits)
{
    AlmacenMemoria almacen;
    // The current PIN is given empty because none is stored yet; every save here uses
    // CostePin::minimo().
    ASSERT_TRUE(guardarPin(almacen, QString(), QStringLiteral("4821"), CostePin::minimo()));
    struct Caso {
        const char *nombre;
        const char *digitos;
        bool valido;
    };
    const Caso casos[] = {
        {"right", "4821", true},
        {"wrong", "4822", false},
        {"prefix", "482", false},
        {"longer", "48210", false},
        {"empty", "", false},
        {"not digits", "48a1", false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(pinValido(almacen, QString::fromLatin1(c.digitos)), c.valido);
    }
    // Only a hash is stored, never the digits.
    EXPECT_TRUE(leerPin(almacen)->startsWith(QStringLiteral("$argon2id$")));
    EXPECT_FALSE(leerPin(almacen)->contains(QStringLiteral("4821")));
}

TEST(Pin, EverySaveTakesAFreshSalt)
{
    AlmacenMemoria a;
    AlmacenMemoria b;
    ASSERT_TRUE(guardarPin(a, QString(), QStringLiteral("7"), CostePin::minimo()));
    ASSERT_TRUE(guardarPin(b, QString(), QStringLiteral("7"), CostePin::minimo()));
    // The same digit saved into two stores gives two different hashes, so each save draws its own
    // salt.
    EXPECT_NE(*leerPin(a), *leerPin(b));
    EXPECT_TRUE(pinValido(a, QStringLiteral("7"))); // one digit is a valid PIN
    EXPECT_TRUE(pinValido(b, QStringLiteral("7")));
}

TEST(Pin, AStoredValueWeCannotReadNeverMatches)
{
    AlmacenMemoria referencia;
    ASSERT_TRUE(guardarPin(referencia, QString(), QStringLiteral("1234"), CostePin::minimo()));
    const QString bueno = *leerPin(referencia);
    struct Caso {
        const char *nombre;
        QString guardado;
    };
    // Each value goes straight under kPin, bypassing guardarPin; the right digits are refused for
    // every one, so a stored value not in the expected hash form never unlocks.
    const Caso casos[] = {
        {"empty text", QString()},
        {"plain digits", QStringLiteral("1234")},
        {"truncated hash", bueno.left(bueno.size() - 5)},
        {"another algorithm's tag", QString(bueno).replace("$argon2id$", "$argon2i$")},
        {"garbage", QStringLiteral("$argon2id$v=19$m=x$y$z")},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        AlmacenMemoria almacen;
        ASSERT_TRUE(almacen.guardar(kPin, c.guardado));
        EXPECT_FALSE(pinValido(almacen, QStringLiteral("1234")));
    }
}

TEST(Pin, ChangingOrRemovingTheStoredPinNeedsIt)
{
    AlmacenMemoria almacen;
    ASSERT_TRUE(guardarPin(almacen, QString(), QStringLiteral("1111"), CostePin::minimo()));
    const QString antes = *leerPin(almacen);

    struct Caso {
        const char *nombre;
        const char *actual;
        const char *nuevo;
    };
    const Caso rechazados[] = {
        {"change without the current PIN", "", "2222"},
        {"change with a wrong current PIN", "1112", "2222"},
        {"removal without the current PIN", "", ""},
    };
    for (const Caso &c : rechazados) {
        SCOPED_TRACE(c.nombre);
        const auto r = guardarPin(almacen, QString::fromLatin1(c.actual), QString::fromLatin1(c.nuevo),
                                  CostePin::minimo());
        ASSERT_FALSE(r);
        // Refusals for a missing or wrong current PIN share one message, and the stored hash stays
        // as it was.
        EXPECT_EQ(r.error(), QStringLiteral("La clave actual no es correcta."));
        EXPECT_EQ(*leerPin(almacen), antes);
    }

    ASSERT_TRUE(guardarPin(almacen, QStringLiteral("1111"), QStringLiteral("2222"), CostePin::minimo()));
    EXPECT_TRUE(pinValido(almacen, QStringLiteral("2222")));
    EXPECT_FALSE(pinValido(almacen, QStringLiteral("1111")));
    // An empty new PIN with the right current one removes the PIN, after which leerPin finds
    // nothing.
    ASSERT_TRUE(guardarPin(almacen, QStringLiteral("2222"), QString(), CostePin::minimo()));
    EXPECT_FALSE(leerPin(almacen));
}

TEST(Pin, ANewPinMustBeOneToSixDigits)
{
    // Seven digits exceed the limit; a space, letters and full-width digits fail the digits-only
    // rule; the store stays empty each time.
    for (const char *malo : {"1234567", "12 34", "abcd", "１２３"}) {
        SCOPED_TRACE(malo);
        AlmacenMemoria almacen;
        const auto r = guardarPin(almacen, QString(), QString::fromUtf8(malo), CostePin::minimo());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), QStringLiteral("La clave debe tener de 1 a 6 números."));
        EXPECT_FALSE(leerPin(almacen));
    }
}

TEST(Pin, AFailedWriteIsReported)
{
    AlmacenMemoria almacen;
    // With writes refused, guardarPin reports failure and leaves no PIN behind.
    almacen.fallarEscrituras(true);
    EXPECT_FALSE(guardarPin(almacen, QString(), QStringLiteral("1234"), CostePin::minimo()));
    EXPECT_FALSE(leerPin(almacen));
}

TEST(Pin, TheDeviceFlagIsExactlyOne)
{
    AlmacenMemoria almacen;
    EXPECT_FALSE(equipoActivado(almacen));
    // A value written by hand does not count: only what marcarActivado stores turns the flag on.
    ASSERT_TRUE(almacen.guardar(QString::fromLatin1(kClaveActivada), QStringLiteral("true")));
    EXPECT_FALSE(equipoActivado(almacen));
    marcarActivado(almacen);
    EXPECT_TRUE(equipoActivado(almacen));
}

TEST(Pin, TheFileStoreKeepsThePinAcrossOpeningsForTheUserOnly)
{
    QTemporaryDir dir;
    const QString ruta = dir.filePath(QStringLiteral("ajustes.ini"));
    {
        AlmacenAjustes almacen(ruta);
        ASSERT_TRUE(guardarPin(almacen, QString(), QStringLiteral("975"), CostePin::minimo()));
        marcarActivado(almacen);
    }
    AlmacenAjustes almacen(ruta);
    EXPECT_TRUE(pinValido(almacen, QStringLiteral("975")));
    EXPECT_FALSE(pinValido(almacen, QStringLiteral("976")));
    EXPECT_TRUE(equipoActivado(almacen));
    // Neither group nor others may read the settings file.
    EXPECT_EQ(QFileInfo(ruta).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    ASSERT_TRUE(almacen.borrar(QString::fromLatin1(kClaveActivada)));
    // A fresh store on the same path shows the removal reached the file.
    EXPECT_FALSE(AlmacenAjustes(ruta).leer(QString::fromLatin1(kClaveActivada)));
}
