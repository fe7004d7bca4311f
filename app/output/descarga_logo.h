// The logo's download. Its address comes from the synced configuration, which any user of
// the business can type, so the program must not be turned into a way to reach this shop's
// own network: every name is resolved here first and the download goes only to a public
// address, connecting to the very address that was checked (a second lookup could answer
// otherwise); redirects are followed one by one under the same checks and never away from
// https. The one exception is the backend's own storage (in a demo or a test, plain http on
// this machine), which the installation's settings name.
#pragma once

#include "puente/resultado.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

namespace murendal::salida {

// Whether a download may connect to this address: not loopback, private, link-local, unique
// local, shared (carrier-grade NAT), unspecified, multicast, broadcast or reserved, nor an
// IPv6 form of one of those.
bool direccionPublica(const QHostAddress &direccion);

// What a redirect may lead to: https only.
bool redireccionPermitida(const QUrl &destino);

class DescargaLogo : public QObject
{
public:
    explicit DescargaLogo(QUrl backend, QObject *parent = nullptr);
    ~DescargaLogo() override;

    // Fetches at most `maximo` bytes within 20 s; answers once, on this object's thread.
    void descargar(const QUrl &url, qint64 maximo, std::function<void(Resultado<QByteArray>)> alTerminar);

    static constexpr int kMaximoRedirecciones = 5;

private:
    struct Descarga;
    void paso(std::shared_ptr<Descarga> d, const QUrl &url, int redirecciones);
    void pedir(std::shared_ptr<Descarga> d, const QUrl &url, const QHostAddress &destino, int redirecciones);

    QUrl m_backend;
    QNetworkAccessManager *m_red;
};

} // namespace murendal::salida
