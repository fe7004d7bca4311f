// The main shell's menu: the 33 sections in their five groups, with the label and outline
// icon of each, and who may see them. What a user sees is decided here, in the core, from
// the business rules' access test; the page only draws the groups it is given.
#pragma once

#include "rules/config_negocio.h"
#include "rules/negocio.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace murendal::shell {

struct SeccionMenu {
    QString clave;    // section key, e.g. "venta"
    QString etiqueta; // "Vender (POS)"
    QString icono;    // the icon set's own name, e.g. "shopping-cart"
};

struct GrupoMenu {
    QString titulo; // empty for the first group
    QList<SeccionMenu> secciones;
};

// The whole table, in menu order; 33 sections, one per key.
const QList<GrupoMenu> &menuSecciones();

// What the signed-in user may do in the shell. Until the user's profile is known the user
// gets only the views that every role may open: a fresh device must not show a cashier the
// owner's finance and settings while the profiles are still downloading.
struct AccesoShell {
    QString rol;                 // normalised role; empty while the profile is unknown
    bool perfilConocido = false;
    bool jefe = false;
    bool dueno = false;
    QString pais;                // CL or VE
    QStringList secciones;       // allowed section keys, in menu order
};

struct DatosUsuario {
    std::optional<QString> usuarioId; // the signed-in user's id, when known
    bool hayPerfiles = false;         // the device holds any profile row
    std::optional<QString> rol;       // the rol of the user's own profile row, when there is one
};

AccesoShell accesoShell(const ConfigNegocio &config, const DatosUsuario &usuario);
// The views of a business that every role may open.
QStringList seccionesParaTodos(const QString &rubro, const QString &pais);
// The menu as the user sees it: the allowed items of each group, empty groups left out.
QList<GrupoMenu> menuVisible(const AccesoShell &acceso);

QJsonObject accesoJson(const AccesoShell &acceso);

} // namespace murendal::shell
