/*
 * Builds the documentation page's legal links from a fixed table of four groups. Each link is
 * either a law page on the laws host, chosen by its idNorma query, or the one page on the tax
 * host. direccion builds every URL with the https scheme and gives an empty string when the host
 * setting leaves no valid URL with a host, and documentosLegales then drops that link. A group is
 * listed even when all its links were dropped, so the page always shows four titles, in table
 * order.
 */
#include "documentos.h"

#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

namespace murendal::farmacia {

static QString direccion(const QString &host, const QString &ruta, const QString &idNorma = {})
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(ruta);
    if (!idNorma.isEmpty())
        url.setQuery(QUrlQuery{{QStringLiteral("idNorma"), idNorma}});
    // A host setting that is not a plain host name gives no link rather than a wrong one.
    return url.isValid() && !url.host().isEmpty() ? url.toString(QUrl::FullyEncoded) : QString();
}

QJsonArray documentosLegales(const SitiosLegales &sitios)
{
    struct Enlace {
        const char *texto;
        const char *idNorma; // empty for the tax service's page
    };
    struct Grupo {
        const char *titulo;
        std::initializer_list<Enlace> enlaces;
    };
    static const Grupo grupos[] = {
        {"Funcionamiento de farmacias",
         {{"DS N° 466 — Reglamento de farmacias, droguerías y botiquines", "13613"},
          {"Código Sanitario (DFL N° 725)", "5595"}}},
        {"Medicamentos controlados",
         {{"Ley N° 20.000 — Sustancias estupefacientes y psicotrópicas", "235507"},
          {"DS N° 404 — Reglamento de estupefacientes", "15488"},
          {"DS N° 405 — Reglamento de psicotrópicos", "15489"}}},
        {"Boleta y obligaciones tributarias", {{"SII — Boleta electrónica (obligatoria)", ""}}},
        {"Consumidor y datos",
         {{"Ley N° 19.496 — Protección de los derechos del consumidor", "61438"},
          {"Ley N° 19.628 — Protección de la vida privada (datos personales)", "141599"}}},
    };
    QJsonArray lista;
    for (const Grupo &g : grupos) {
        QJsonArray enlaces;
        for (const Enlace &e : g.enlaces) {
            // An empty idNorma string selects the tax host and its fixed path. Any other value
            // selects the laws host and passes the value on as the query.
            const QString url = *e.idNorma
                                    ? direccion(sitios.leyes, QStringLiteral("/leychile/navegar"), QLatin1String(e.idNorma))
                                    : direccion(sitios.impuestos, QStringLiteral("/servicios_online/1039-.html"));
            if (!url.isEmpty())
                enlaces.append(QJsonObject{{"texto", QString::fromUtf8(e.texto)}, {"url", url}});
        }
        // The group is appended even with an empty enlaces array, so a bad host setting empties
        // that group's list but leaves its title in place.
        lista.append(QJsonObject{{"titulo", QString::fromUtf8(g.titulo)}, {"enlaces", enlaces}});
    }
    return lista;
}

} // namespace murendal::farmacia
