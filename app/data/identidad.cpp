/*
 * Finds the business the local data and the signed-in user belong to. negocioLocal() answers
 * offline, from the stored active business and then from any product row. negocioDelUsuario()
 * remembers one user's answer in memory; otherwise it first gives unassigned queue rows a local
 * candidate business, then reads the user's profile from the backend, remembers it and stores it
 * as the active business. negocioRecordado() hands out the remembered business only while the
 * session's user is the one it was found for.
 */
#include "identidad.h"

namespace murendal::datos {

std::optional<QString> Identidad::leerNegocioActivo() const
{
    const auto v = m_almacen.leer(QString::fromLatin1(kClaveNegocioActivo));
    // A stored empty value counts as no business.
    if (!v || v->isEmpty())
        return std::nullopt;
    return v;
}

QString Identidad::negocioDeProductos()
{
    const auto f = m_bd.fila(QStringLiteral(
        "SELECT negocio_id FROM productos WHERE negocio_id IS NOT NULL AND negocio_id <> '' LIMIT 1"));
    // No matching row or a failed query gives an empty string, which callers take as not found.
    return f && f.valor() ? f.valor()->value("negocio_id").toString() : QString();
}

Resultado<QString> Identidad::negocioLocal()
{
    // The stored active business wins over the one found in products.
    if (const auto activo = leerNegocioActivo())
        return *activo;
    const QString deProductos = negocioDeProductos();
    if (!deProductos.isEmpty())
        return deProductos;
    return Fallo{QStringLiteral("No se pudo identificar el negocio local")};
}

Tarea<Resultado<QString>> Identidad::negocioDelUsuario(QString usuarioId)
{
    // An empty remembered user never matches, so the first call always reaches the backend.
    if (!m_usuarioRecordado.isEmpty() && m_usuarioRecordado == usuarioId)
        co_return m_negocioRecordado;
    // Here products come first and the stored business is the fallback, the reverse of
    // negocioLocal().
    QString candidato = negocioDeProductos();
    if (candidato.isEmpty())
        candidato = leerNegocioActivo().value_or(QString());
    if (!candidato.isEmpty()) {
        // Queue rows written before any business was known take the local data's business.
        // Unchanged, they only wait: they count as this business's and the next start tries again.
        (void)m_bd.transaccion([&]() -> Resultado<void> {
            // Inside one transaction both tables are updated or neither; a failure is ignored.
            for (const char *tabla : {"ventas_pendientes", "pendientes"})
                if (auto r = m_bd.ejecutar(QStringLiteral("UPDATE %1 SET negocio_id = ? WHERE negocio_id IS NULL "
                                                          "OR negocio_id = ''").arg(QLatin1String(tabla)),
                                           {candidato});
                    !r)
                    return r;
            return {};
        });
    }
    Consulta c(QStringLiteral("perfiles"), QStringLiteral("negocio_id"));
    c.eq(QStringLiteral("id"), usuarioId);
    c.filas = Filas1::Exacta;
    const RespuestaNube r = co_await m_nube.leer(c);
    if (!r.ok())
        co_return Fallo{r.mensaje()};
    const QString negocio = r.datos.toObject().value("negocio_id").toString();
    // A profile without a business is a failure and nothing is remembered or stored.
    if (negocio.isEmpty())
        co_return Fallo{QStringLiteral("El usuario no tiene negocio")};
    m_usuarioRecordado = usuarioId;
    m_negocioRecordado = negocio;
    // Unsaved, the active business is read from the backend again on the next start.
    (void)m_almacen.guardar(QString::fromLatin1(kClaveNegocioActivo), negocio);
    co_return negocio;
}

Tarea<Resultado<QString>> Identidad::negocioSesion()
{
    const QString uid = m_nube.usuarioId();
    if (uid.isEmpty())
        co_return Fallo{sinSesion()};
    co_return co_await negocioDelUsuario(uid);
}

std::optional<QString> Identidad::usuarioActual() const
{
    const QString uid = m_nube.usuarioId();
    if (uid.isEmpty())
        return std::nullopt;
    return uid;
}

std::optional<QString> Identidad::negocioRecordado() const
{
    // After a sign-out or a change of user the remembered business no longer applies.
    if (m_negocioRecordado.isEmpty() || m_usuarioRecordado != m_nube.usuarioId())
        return std::nullopt;
    return m_negocioRecordado;
}

} // namespace murendal::datos
