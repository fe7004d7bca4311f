/*
 * Checks prepararCarpetaPerfil against real folders inside a temporary root. Each case fixes a
 * folder's mode with chmod, calls the function, and reads modes back with lstat. Together they
 * confirm that only folders the function creates get their mode changed, and that shared or
 * readable folders get a 0700 subfolder plus a notice. They also confirm that a symbolic link
 * planted under the subfolder's name is refused, and that the default folder is narrowed to
 * owner-only.
 */
#include "carpeta_perfil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace murendal::host;

namespace {

// Returns the entry's own permission, setuid, setgid and sticky bits (mask 07777), never a link
// target's; 0 when lstat fails, so a missing path matches no real mode.
mode_t modo(const QString &ruta)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(ruta).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(CarpetaPerfil, SoloCambiaElModoDeLoQueCrea)
{
    QTemporaryDir raiz;
    ASSERT_TRUE(raiz.isValid());
    const QString base = raiz.path();
    // Makes a folder under the root and forces its mode with chmod, past the umask, so each case
    // starts from an exact mode such as 01777.
    const auto carpeta = [&](const char *nombre, mode_t m) {
        const QString r = QDir(base).filePath(QLatin1String(nombre));
        EXPECT_TRUE(QDir().mkpath(r));
        EXPECT_EQ(::chmod(QFile::encodeName(r).constData(), m), 0);
        return r;
    };
    struct Caso {
        const char *nombre;
        QString pedida;
        mode_t modoAntes;     // 0: the folder did not exist
        bool enSubcarpeta;
    } casos[] = {
        {"a new folder", QDir(base).filePath(QStringLiteral("nueva/perfil")), 0, false},
        {"a private folder", carpeta("privada", 0700), 0700, false},
        {"a shared sticky folder, like /tmp", carpeta("compartida", 01777), 01777, true},
        {"a folder others can read", carpeta("legible", 0755), 0755, true},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        // The default path is left empty: with a named folder it is never used.
        const CarpetaPerfil r = prepararCarpetaPerfil(c.pedida, QString());
        ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        if (c.modoAntes)
            EXPECT_EQ(modo(c.pedida), c.modoAntes) << "the named folder's mode changed";
        else
            EXPECT_EQ(modo(c.pedida), 0700u);
        // 01777 and 0755 both carry group or other bits, so the profile is expected in the private
        // subfolder; the 0700 folder is used as named.
        const QString esperada = c.enSubcarpeta ? QDir(c.pedida).filePath(QLatin1String(kSubcarpetaPrivada)) : c.pedida;
        EXPECT_EQ(r.ruta, esperada);
        EXPECT_EQ(modo(r.ruta), 0700u);
        EXPECT_EQ(r.aviso.isEmpty(), !c.enSubcarpeta);
        if (c.enSubcarpeta) {
            EXPECT_TRUE(r.aviso.contains(r.ruta));
        }
        // A second start finds the same place.
        EXPECT_EQ(prepararCarpetaPerfil(c.pedida, QString()).ruta, esperada);
    }
}

// The link is found by lstat as a link, not a folder, so the shared folder's subfolder check fails
// and the error names the link's path.
TEST(CarpetaPerfil, NoUsaUnEnlacePlantadoEnUnaCarpetaCompartida)
{
    QTemporaryDir compartida;
    QTemporaryDir otraParte;
    ASSERT_EQ(::chmod(QFile::encodeName(compartida.path()).constData(), 01777), 0);
    const QString trampa = QDir(compartida.path()).filePath(QLatin1String(kSubcarpetaPrivada));
    ASSERT_TRUE(QFile::link(otraParte.path(), trampa));
    const CarpetaPerfil r = prepararCarpetaPerfil(compartida.path(), QString());
    EXPECT_TRUE(r.ruta.isEmpty());
    EXPECT_TRUE(r.error.contains(trampa)) << r.error.toStdString();
}

// Unlike a named folder, an existing default folder at 0755 is narrowed to 0700.
TEST(CarpetaPerfil, LaCarpetaPropiaQuedaSoloParaSuUsuario)
{
    QTemporaryDir raiz;
    const QString propia = QDir(raiz.path()).filePath(QStringLiteral("datos-del-programa"));
    ASSERT_TRUE(QDir().mkpath(propia));
    ASSERT_EQ(::chmod(QFile::encodeName(propia).constData(), 0755), 0);
    const CarpetaPerfil r = prepararCarpetaPerfil(QString(), propia);
    EXPECT_EQ(r.ruta, propia);
    EXPECT_EQ(modo(propia), 0700u);
}

} // namespace
