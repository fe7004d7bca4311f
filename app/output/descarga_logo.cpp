#include "descarga_logo.h"

#include "logo.h"

#include <QHostInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <iterator>
#include <memory>

namespace murendal::salida {

Q_LOGGING_CATEGORY(lcDescargaLogo, "murendal.salida.logo")

static constexpr int kMsPorPaso = 20000;

// IPv4 blocks that are no place a logo lives: this network, private, shared (carrier-grade
// NAT), loopback, link-local, IETF protocol assignments, the documentation and benchmarking
// nets, multicast, reserved and broadcast.
static bool ipv4Publica(quint32 a)
{
    struct Bloque {
        quint32 red;
        int bits;
    };
    static constexpr Bloque kNoPublicas[] = {
        {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},  {0xA9FE0000, 16},
        {0xAC100000, 12}, {0xC0000000, 24}, {0xC0000200, 24}, {0xC0A80000, 16}, {0xC6120000, 15},
        {0xC6336400, 24}, {0xCB007100, 24}, {0xE0000000, 4},  {0xF0000000, 4},
    };
    for (const Bloque &b : kNoPublicas)
        if ((a >> (32 - b.bits)) == (b.red >> (32 - b.bits)))
            return false;
    return true;
}

bool direccionPublica(const QHostAddress &direccion)
{
    if (direccion.isNull())
        return false;
    bool esV4 = false;
    const quint32 v4 = direccion.toIPv4Address(&esV4); // also an IPv4-mapped IPv6 address
    if (esV4)
        return ipv4Publica(v4);
    if (direccion.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const Q_IPV6ADDR a = direccion.toIPv6Address();
    // NAT64 (64:ff9b::/96) and 6to4 (2002::/16) carry an IPv4 address inside.
    static constexpr quint8 kNat64[12] = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::equal(std::begin(kNat64), std::end(kNat64), a.c))
        return ipv4Publica(quint32(a[12]) << 24 | quint32(a[13]) << 16 | quint32(a[14]) << 8 | a[15]);
    if (a[0] == 0x20 && a[1] == 0x02)
        return ipv4Publica(quint32(a[2]) << 24 | quint32(a[3]) << 16 | quint32(a[4]) << 8 | a[5]);
    // Loopback, unspecified, link-local, unique local, site-local and multicast are not
    // global; only the global unicast block 2000::/3 is taken.
    return direccion.isGlobal() && (a[0] & 0xE0) == 0x20;
}

bool redireccionPermitida(const QUrl &destino)
{
    return destino.isValid() && destino.scheme() == QLatin1String("https") && !destino.host().isEmpty()
           && destino.userInfo().isEmpty();
}

struct DescargaLogo::Descarga {
    qint64 maximo = 0;
    std::function<void(Resultado<QByteArray>)> alTerminar;
    bool respondida = false;
    void responder(Resultado<QByteArray> r)
    {
        if (respondida)
            return;
        respondida = true;
        alTerminar(std::move(r));
    }
};

DescargaLogo::DescargaLogo(QUrl backend, QObject *parent)
    : QObject(parent), m_backend(std::move(backend)), m_red(new QNetworkAccessManager(this))
{
}

DescargaLogo::~DescargaLogo() = default;

void DescargaLogo::descargar(const QUrl &url, qint64 maximo, std::function<void(Resultado<QByteArray>)> alTerminar)
{
    auto d = std::make_shared<Descarga>();
    d->maximo = maximo;
    d->alTerminar = std::move(alTerminar);
    if (!direccionLogoPermitida(url, m_backend))
        return d->responder(Fallo{QStringLiteral("El logo solo se descarga por https o del almacenamiento del servidor.")});
    paso(d, url, 0);
}

void DescargaLogo::paso(std::shared_ptr<Descarga> d, const QUrl &url, int redirecciones)
{
    // The backend's own storage is reached as the settings name it (in a demo, on this machine).
    if (esAlmacenDelBackend(url, m_backend))
        return pedir(d, url, QHostAddress(), redirecciones);
    QHostInfo::lookupHost(url.host(), this, [this, d, url, redirecciones](const QHostInfo &info) {
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            return d->responder(Fallo{QStringLiteral("No se encontró el servidor del logo (%1).").arg(url.host())});
        // Every answer must be public: a name that also points inside the shop is refused whole.
        for (const QHostAddress &a : info.addresses())
            if (!direccionPublica(a))
                return d->responder(Fallo{QStringLiteral("El logo apunta a una dirección de la red local (%1); no se "
                                                         "descarga.")
                                              .arg(url.host())});
        pedir(d, url, info.addresses().constFirst(), redirecciones);
    });
}

void DescargaLogo::pedir(std::shared_ptr<Descarga> d, const QUrl &url, const QHostAddress &destino, int redirecciones)
{
    QNetworkRequest pedido;
    QUrl directa = url;
    if (!destino.isNull()) {
        // The connection goes to the address just checked; the name still travels in the Host
        // header, the TLS server name and the certificate check.
        directa.setHost(destino.toString());
        QByteArray host = QUrl::toAce(url.host());
        if (url.port() != -1)
            host += ':' + QByteArray::number(url.port());
        pedido.setRawHeader("Host", host);
        pedido.setPeerVerifyName(url.host());
        // HTTP/2 would name the address, not the host, in its request.
        pedido.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    }
    pedido.setUrl(directa);
    pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    pedido.setTransferTimeout(kMsPorPaso);
    QNetworkReply *r = m_red->get(pedido);
    connect(r, &QNetworkReply::downloadProgress, r, [r, d](qint64 recibido, qint64 total) {
        if (recibido > d->maximo || total > d->maximo) {
            d->responder(Fallo{QStringLiteral("El logo pesa más de 2 MB.")});
            r->abort();
        }
    });
    connect(r, &QNetworkReply::finished, this, [this, r, d, url, redirecciones] {
        r->deleteLater();
        const int estado = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (estado >= 300 && estado < 400 && r->hasRawHeader("Location")) {
            const QUrl siguiente = url.resolved(QUrl::fromEncoded(r->rawHeader("Location")));
            if (redirecciones >= kMaximoRedirecciones)
                return d->responder(Fallo{QStringLiteral("El logo redirige demasiadas veces.")});
            if (!redireccionPermitida(siguiente))
                return d->responder(Fallo{QStringLiteral("El logo redirige a una dirección sin https (%1); no se sigue.")
                                              .arg(siguiente.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery))});
            qCDebug(lcDescargaLogo) << "logo redirigido a" << siguiente;
            return paso(d, siguiente, redirecciones + 1);
        }
        // The library's words go to the log with the address; the caller logs the sentence.
        if (r->error() != QNetworkReply::NoError) {
            qCDebug(lcDescargaLogo) << "descarga del logo fallida:" << url << r->errorString();
            return d->responder(Fallo{QStringLiteral("No se pudo descargar el logo (%1).").arg(url.host())});
        }
        d->responder(r->readAll());
    });
}

} // namespace murendal::salida
