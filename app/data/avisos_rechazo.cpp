/*
 * Queues owner notices as outbox records of kind notificacion, at most one per key. The notice id
 * is derived from the key, and an outbox row already holding that id in its JSON payload stops a
 * second insert. equipo() names the device from the host name and the signed-in user's profile
 * name.
 */
#include "avisos_rechazo.h"

#include "pendientes.h"

#include <QSysInfo>
#include <QUuid>

namespace murendal::datos {

QString AvisosRechazo::idAviso(const QString &clave)
{
    static const QUuid espacio(QStringLiteral("6f0c2a1e-5b7d-4e58-9a43-0c1d2e3f4a5b"));
    // A fixed namespace makes the id a pure function of the key: the same refusal met again gives
    // the same id.
    return QUuid::createUuidV5(espacio, clave).toString(QUuid::WithoutBraces);
}

QString AvisosRechazo::equipo() const
{
    QString usuario;
    if (const auto uid = m_identidad.usuarioActual())
        if (const auto f = m_bd.fila(QStringLiteral("SELECT nombre FROM perfiles WHERE id = ?"), {*uid}); f && f.valor())
            usuario = f.valor()->value("nombre").toString();
    return nombreEquipo(QSysInfo::machineHostName(), usuario);
}

Resultado<void> AvisosRechazo::encolarUnaVez(const QString &negocio, const QString &clave, const AvisoDueno &aviso,
                                             const QString &tipo, const QString &href)
{
    const QString id = idAviso(clave);
    // json_valid skips malformed payloads so json_extract never fails on them.
    const auto hay = m_bd.fila(QStringLiteral("SELECT 1 AS si FROM pendientes WHERE tipo = 'notificacion' AND "
                                              "json_valid(payload) AND json_extract(payload, '$.id') = ? LIMIT 1"),
                               {id});
    if (!hay)
        return Fallo{hay.error()};
    if (hay.valor())
        return {};
    const QString ahora = isoUtc(m_reloj.ahora());
    const QJsonObject notificacion{{"id", id},          {"created_at", ahora},       {"tipo", tipo},
                                   {"titulo", aviso.titulo}, {"detalle", aviso.detalle}, {"href", href},
                                   {"para", QStringLiteral("jefe")}};
    // The record gets its own fresh id; the stable notice id travels inside the payload.
    return guardarPendiente(m_bd, nuevoUuid(), negocio, QStringLiteral("notificacion"), notificacion, aviso.titulo, ahora);
}

} // namespace murendal::datos
