#include "carpeta_perfil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace murendal::host {

static constexpr QFile::Permissions kSoloDueno = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Creates the folder (and its parents) if missing; answers whether this call created it.
static bool crear(const QString &ruta, bool *creada)
{
    *creada = !QFileInfo::exists(ruta);
    return QDir().mkpath(ruta);
}

#ifdef Q_OS_UNIX
// What the folder itself is, never what a link points to: a link or a folder of another user
// planted in a shared folder must not become our profile.
struct Estado {
    bool existe = false;
    bool carpeta = false;
    bool nuestra = false;
    bool abiertaAOtros = false;
};

static Estado estado(const QString &ruta)
{
    Estado e;
    struct stat st{};
    if (::lstat(QFile::encodeName(ruta).constData(), &st) != 0)
        return e;
    e.existe = true;
    e.carpeta = S_ISDIR(st.st_mode);
    e.nuestra = st.st_uid == ::geteuid();
    e.abiertaAOtros = (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
    return e;
}
#endif

CarpetaPerfil prepararCarpetaPerfil(const QString &pedida, const QString &porDefecto)
{
    CarpetaPerfil r;
    bool creada = false;
    if (pedida.isEmpty()) {
        // The per-user folder is the program's own, whoever created it.
        if (!crear(porDefecto, &creada)) {
            r.error = QStringLiteral("No se pudo crear la carpeta de datos %1.").arg(porDefecto);
            return r;
        }
        QFile::setPermissions(porDefecto, kSoloDueno);
        r.ruta = porDefecto;
        return r;
    }
    const QString carpeta = QDir(pedida).absolutePath();
    if (!crear(carpeta, &creada)) {
        r.error = QStringLiteral("No se pudo crear la carpeta de datos %1.").arg(carpeta);
        return r;
    }
    if (creada) {
        QFile::setPermissions(carpeta, kSoloDueno);
        r.ruta = carpeta;
        return r;
    }
#ifdef Q_OS_UNIX
    const Estado nombrada = estado(carpeta);
    if (nombrada.carpeta && nombrada.nuestra && !nombrada.abiertaAOtros) {
        r.ruta = carpeta;
        return r;
    }
    const QString privada = QDir(carpeta).filePath(QLatin1String(kSubcarpetaPrivada));
    Estado sub = estado(privada);
    if (!sub.existe) {
        if (!QDir(carpeta).mkdir(QLatin1String(kSubcarpetaPrivada), kSoloDueno)) {
            r.error = QStringLiteral("No se pudo crear la carpeta privada %1.").arg(privada);
            return r;
        }
        sub = estado(privada);
    }
    if (!sub.carpeta || !sub.nuestra) {
        r.error = QStringLiteral("%1 no es una carpeta de este usuario: elija otra carpeta de datos.").arg(privada);
        return r;
    }
    if (sub.abiertaAOtros)
        QFile::setPermissions(privada, kSoloDueno); // ours, loosened by hand: close it again
    r.ruta = privada;
    r.aviso = QStringLiteral("La carpeta %1 la pueden abrir otros usuarios; el perfil se guarda en %2.").arg(carpeta, privada);
    return r;
#else
    r.ruta = carpeta;
    return r;
#endif
}

} // namespace murendal::host
