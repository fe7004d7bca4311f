/*
 * Registers the program's own URL scheme with WebEngine and answers requests on it from the asset
 * table. esOrigenPropio is the single test of "our origin": here it filters requests, and the
 * windows use it to decide what a page may load and call. urlPropia builds addresses that pass it.
 * Only GET requests for an exact own-origin URL whose path is in the table get a body. Anything
 * else fails the job.
 */
#include "origen_propio.h"

#include "config/tabla_assets.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace murendal::host {

void registrarProtocoloPropio()
{
    QWebEngineUrlScheme protocolo(kProtocoloPropio);
    // Host syntax gives these URLs a host but no port, so a URL with any port is not an own-origin
    // URL.
    protocolo.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Module scripts are fetched in CORS mode, so the scheme must take part in CORS.
    protocolo.setFlags(QWebEngineUrlScheme::CorsEnabled | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(protocolo);
}

QUrl urlPropia(const QString &rutaYFragmento)
{
    return QUrl(QStringLiteral("%1://%2/%3").arg(QLatin1String(kProtocoloPropio), QLatin1String(kHostPropio), rutaYFragmento));
}

bool esOrigenPropio(const QUrl &url)
{
    return url.scheme() == QLatin1String(kProtocoloPropio) && url.host() == QLatin1String(kHostPropio)
           && url.port() == -1 && url.userInfo().isEmpty();
}

ManejadorOrigenPropio::ManejadorOrigenPropio(const config::TablaAssets &tabla, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), m_tabla(tabla)
{
}

void ManejadorOrigenPropio::requestStarted(QWebEngineUrlRequestJob *job)
{
    if (job->requestMethod() != "GET" || !esOrigenPropio(job->requestUrl())) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // The table is looked up with the path still percent-encoded, as the request sent it.
    const std::optional<config::Asset> asset = m_tabla.servir(job->requestUrl().path(QUrl::FullyEncoded));
    if (!asset) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // Parented to the job, so the buffer is deleted along with it.
    auto *buffer = new QBuffer(job);
    buffer->setData(asset->datos);
    job->reply(asset->tipo, buffer);
}

} // namespace murendal::host
