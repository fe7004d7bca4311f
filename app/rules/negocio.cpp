/*
 * Answers access and money questions from the shared vocabulario() tables and a business's
 * ConfigNegocio. puedeVer calls tieneFuncion for a view's feature and for its open-to-everyone
 * flag. The country comes from paisNegocio, which falls back on monedaBase when no known country
 * name is stored. esMultiMoneda, ivaIncluido, textoIvaIncluido and nombreComprobante each depend
 * on that country. Role labels and role normalization read the vocabulary's role list.
 */
#include "negocio.h"

#include "caja.h"
#include "dinero.h"
#include "formato.h"
#include "numeros.h"
#include "vocabulario.h"

#include <cmath>

namespace murendal {

// The profile used when funcionesPorRubro has no entry for the business type, including an empty
// type.
static const QString kGeneral = QStringLiteral("general");

bool tieneFuncion(const QString &rubro, const QString &funcion, const QString &pais) noexcept
{
    const Vocabulario &v = vocabulario();
    // The Chile-only check runs before the profile lookup, so it wins even over a profile that
    // lists the flag.
    if (pais != kChile && v.funcionesSoloChile.contains(funcion))
        return false;
    const auto perfil = v.funcionesPorRubro.constFind(rubro);
    if (perfil == v.funcionesPorRubro.cend())
        return v.funcionesPorRubro.value(kGeneral).contains(funcion);
    return perfil->contains(funcion);
}

bool esJefe(const QString &rol) noexcept
{
    return rol == u"dueno" || rol == u"admin";
}

bool esDueno(const QString &rol) noexcept
{
    return rol == u"dueno";
}

bool puedeVer(const QString &vista, const QString &rol, const QString &rubro, const QString &pais) noexcept
{
    const Vocabulario &v = vocabulario();
    const auto indice = v.indiceVista.constFind(vista);
    // A view missing from the table opens for dueno and admin only.
    if (indice == v.indiceVista.cend())
        return esJefe(rol);
    const ReglaVista &regla = v.vistas.at(*indice).regla;
    // A missing feature closes the view to every role, dueno included.
    if (!regla.feat.isEmpty() && !tieneFuncion(rubro, regla.feat, pais))
        return false;
    // A duenoFin view skips the admin rule below: only dueno, plus farmaceutico when quim is set.
    if (regla.duenoFin)
        return rol == u"dueno" || (rol == u"farmaceutico" && regla.quim);
    if (!regla.todosSi.isEmpty() && tieneFuncion(rubro, regla.todosSi, pais))
        return true;
    // A view not marked jefe opens to all roles; otherwise auxiliar and farmaceutico need their
    // own flag.
    return esJefe(rol) || !regla.jefe || (rol == u"auxiliar" && regla.aux)
            || (rol == u"farmaceutico" && regla.quim);
}

QString normalizarRol(const std::optional<QString> &rol, bool hayPerfiles) noexcept
{
    const QString texto = rol.value_or(QString());
    for (const EtiquetaClave &r : vocabulario().roles) {
        // The comparison is exact, so "Admin" is an unknown role.
        if (r.clave == texto)
            return texto;
    }
    return hayPerfiles ? QStringLiteral("cajero") : QStringLiteral("dueno");
}

// An empty moneda counts as absent, like an empty rubro or iva_pct; codes are compared in
// upper case so a stored "clp" still means pesos chilenos.
QString monedaBase(const ConfigNegocio &config) noexcept
{
    const QString m = config.moneda.trimmed().toUpper();
    return m.isEmpty() ? QStringLiteral("COP") : m;
}

QString paisNegocio(const ConfigNegocio &config) noexcept
{
    const QString pais = config.pais.trimmed().toLower();
    // After trimming and lower-casing, " Chile " matches.
    if (pais == u"chile")
        return kChile;
    if (pais == u"venezuela")
        return kVenezuela;
    // With no known country name, CLP means Chile and every other currency, empty included, means
    // Venezuela.
    return monedaBase(config) == u"CLP" ? kChile : kVenezuela;
}

bool esMultiMoneda(const ConfigNegocio &config) noexcept
{
    // Only Venezuela with a COP base counts; Venezuela with CLP is single-currency.
    return paisNegocio(config) == kVenezuela && monedaBase(config) == u"COP";
}

double porcentajeIva(const ConfigNegocio &config) noexcept
{
    if (!config.iva_pct)
        return 19;
    const double p = *config.iva_pct;
    // A negative, NaN or infinite percent falls back to 19; 0 is kept as 0%.
    return std::isfinite(p) && p >= 0 ? p : 19;
}

double ivaIncluido(double total, const ConfigNegocio &config) noexcept
{
    if (paisNegocio(config) == kVenezuela)
        return 0;
    const double p = porcentajeIva(config);
    // The IVA is the total minus the net price: 11900 at 19% has a net of 10000, giving 1900;
    // 10000 has a net of 8403.36…, giving 1596.64, which rounds to 1597.
    return sinCeroNegativo(redondear(total - total / (1 + p / 100)));
}

std::optional<QString> textoIvaIncluido(const ConfigNegocio &config) noexcept
{
    if (paisNegocio(config) == kVenezuela)
        return std::nullopt;
    // fmt writes the percent as the screens do, so 19.5 appears as "19,5".
    return QStringLiteral("IVA incluido (%1%)").arg(fmt(porcentajeIva(config)));
}

QString nombreComprobante(const ConfigNegocio &config) noexcept
{
    return paisNegocio(config) == kChile ? QStringLiteral("Boleta") : QStringLiteral("Nota");
}

bool puedeCambiarMetodo(const PagoDetalle *detalle, int filasPago) noexcept
{
    // Only a single payment with no split list, no change given and exactly one payment row may
    // switch method.
    return detalle && detalle->pago && !detalle->pagos && !detalle->vuelto && filasPago == 1;
}

QString etiquetaRol(const QString &rol) noexcept
{
    for (const EtiquetaClave &r : vocabulario().roles) {
        if (r.clave == rol)
            return r.etiqueta;
    }
    // An unknown role falls back to its key as the label.
    return rol;
}

} // namespace murendal
