// The profile folder: the database, the local store and the shell's settings live in it, so
// only its user may enter it. A folder the program creates is made owner-only. A folder the
// user names with --datos keeps its mode (it may be shared, or the system's temporary folder,
// whose sticky bit other programs rely on); when others may enter it, the profile goes into a
// private subfolder of it and the program says so.
#pragma once

#include <QString>

namespace murendal::host {

struct CarpetaPerfil {
    QString ruta;  // where the profile lives; empty on failure
    QString aviso; // a sentence for the user when the profile went into a subfolder
    QString error; // why no folder could be used
};

// The name of the private subfolder in a folder others may enter.
inline constexpr const char *kSubcarpetaPrivada = "murendal-local-perfil";

// `pedida`: the folder --datos named (empty: none); `porDefecto`: the per-user folder.
CarpetaPerfil prepararCarpetaPerfil(const QString &pedida, const QString &porDefecto);

} // namespace murendal::host
