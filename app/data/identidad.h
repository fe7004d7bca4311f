// Which business and which user the device works for. The active business is kept in the
// local store under murendal-local:negocio-activo; the signed-in user's business is asked
// of the backend once per run and remembered.
#pragma once

#include "almacen_local.h"
#include "bd_local.h"
#include "cliente_nube.h"
#include "tarea.h"

namespace murendal::datos {

inline constexpr char kClaveNegocioActivo[] = "murendal-local:negocio-activo";

class Identidad
{
public:
    Identidad(BdLocal &bd, AlmacenLocal &almacen, ClienteNube &nube) : m_bd(bd), m_almacen(almacen), m_nube(nube) {}

    std::optional<QString> leerNegocioActivo() const;
    // The business of the data on this device; needs no network.
    Resultado<QString> negocioLocal();
    // The negocio_id of the first product that has one, or empty.
    QString negocioDeProductos();
    Tarea<Resultado<QString>> negocioDelUsuario(QString usuarioId);
    // Fails with kSinSesion when the client holds no session.
    Tarea<Resultado<QString>> negocioSesion();
    // The signed-in user of the verified session only; a leftover stored session of
    // another user never counts.
    std::optional<QString> usuarioActual() const;
    // The business this run resolved for the session's user, without asking anyone.
    std::optional<QString> negocioRecordado() const;

    static QString sinSesion() { return QStringLiteral("No hay sesión iniciada"); }

private:
    BdLocal &m_bd;
    AlmacenLocal &m_almacen;
    ClienteNube &m_nube;
    QString m_usuarioRecordado;
    QString m_negocioRecordado;
};

} // namespace murendal::datos
