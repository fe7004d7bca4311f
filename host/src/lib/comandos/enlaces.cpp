// Link and browser address rules (see enlaces.h).
#include "enlaces.h"

#include <algorithm>

namespace murendal::host {

// White space or a control character inside an address would let one argument read as
// another once the system's handler takes it apart; such addresses are never opened.
static bool tieneEspaciosOControl(const QString &texto)
{
    return std::any_of(texto.begin(), texto.end(), [](QChar c) {
        return c.isSpace() || c.category() == QChar::Other_Control;
    });
}

static QUrl aUrl(const QString &texto)
{
    return QUrl(texto, QUrl::TolerantMode);
}

Resultado<QUrl> enlacePermitido(const QString &texto)
{
    const QString recortado = texto.trimmed();
    const QByteArray bytes = recortado.toUtf8();
    const bool conPrefijo = std::any_of(std::begin(kPrefijosEnlace), std::end(kPrefijosEnlace),
                                        [&](const char *p) { return bytes.startsWith(p); });
    if (!conPrefijo || tieneEspaciosOControl(recortado))
        return Fallo{QStringLiteral("Enlace no permitido")};
    return aUrl(recortado);
}

bool direccionSegura(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QString host = url.host();
    return url.scheme() == QLatin1String("http")
        && (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"));
}

Resultado<QUrl> direccionNavegador(const QString &texto)
{
    const QString prefijo = QStringLiteral("No se pudo abrir el navegador: ");
    if (tieneEspaciosOControl(texto))
        return Fallo{prefijo + QStringLiteral("la dirección tiene espacios o caracteres de control")};
    const QUrl url = aUrl(texto);
    if (!direccionSegura(url))
        return Fallo{prefijo + QStringLiteral("solo se abren direcciones https")};
    return url;
}

} // namespace murendal::host
