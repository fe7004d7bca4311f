/*
 * Turns an image into a centred printer raster command, and decides which images and addresses may
 * get that far. decodificarLogo refuses a file by its byte size, then by its declared pixel count,
 * and only then decodes it. rasterizarLogo scales the image down to at most anchoLogo dots and
 * sets one bit per dark dot. It wraps the bitmap in the alignment and raster commands that
 * esRasterLogo later expects, byte for byte.
 */
#include "logo.h"

#include "escpos.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace murendal::salida {

QByteArray rasterizarLogo(const QImage &imagen)
{
    if (imagen.isNull())
        return {};
    const int ancho0 = std::max(1, imagen.width());
    // The scale is at most 1, so a narrow image is never enlarged; 720×100 gives 0.5 and so 360×50
    // dots.
    const double escala = std::min(1.0, double(anchoLogo) / ancho0);
    const int ancho = std::max(1, int(std::lround(imagen.width() * escala)));
    int alto = std::max(1, int(std::lround(imagen.height() * escala)));
    // A tall image is cut off at the bottom at kMaximoAltoLogo rows, not shrunk further; the draw
    // below still uses the full scaled height.
    alto = std::min(alto, kMaximoAltoLogo);

    // Transparent parts come out white: the image is drawn over an opaque white canvas.
    QImage lienzo(ancho, alto, QImage::Format_RGB32);
    lienzo.fill(Qt::white);
    {
        QPainter p(&lienzo);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, imagen.width() * escala, imagen.height() * escala), imagen);
    }

    // Bytes per row round up: 9 dots take 2 bytes, and the unused low bits of the last byte stay
    // white.
    const int porFila = (ancho + 7) / 8;
    QByteArray mapa(qsizetype(porFila) * alto, '\0');
    for (int y = 0; y < alto; ++y) {
        const auto *fila = reinterpret_cast<const QRgb *>(lienzo.constScanLine(y));
        for (int x = 0; x < ancho; ++x) {
            const QRgb c = fila[x];
            // The weights sum to 1, so a grey of 159 comes out black and a grey of 160 comes out
            // white.
            if (0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c) < 160)
                mapa[qsizetype(y) * porFila + x / 8] = char(quint8(mapa[qsizetype(y) * porFila + x / 8]) | (0x80 >> (x % 8)));
        }
    }
    QByteArray salida("\x1b\x61\x01\x1d\x76\x30\x00", 7);
    // Width in bytes and height in dots, each as two bytes with the low byte first.
    salida.append(char(porFila & 0xFF)).append(char(porFila >> 8));
    salida.append(char(alto & 0xFF)).append(char(alto >> 8));
    salida.append(mapa);
    salida.append('\n');
    salida.append("\x1b\x61\x00", 3);
    return salida;
}

Resultado<QImage> decodificarLogo(const QByteArray &archivo)
{
    if (archivo.size() > kMaximoBytesLogo)
        return Fallo{QStringLiteral("El logo pesa más de 2 MB.")};
    QBuffer buffer;
    buffer.setData(archivo);
    buffer.open(QIODevice::ReadOnly);
    QImageReader lector(&buffer);
    // The limit is in megabytes: 16M pixels at 4 bytes each is 64, plus 1 gives 65.
    lector.setAllocationLimit(int(kMaximoPixelesLogo * 4 / (1024 * 1024)) + 1);
    const QSize tamano = lector.size();
    if (!tamano.isValid())
        return Fallo{QStringLiteral("El logo no es una imagen que se pueda leer.")};
    // Multiplied in 64 bits, because a declared 100000×100000 is 10^10 and would overflow an int.
    if (qint64(tamano.width()) * tamano.height() > kMaximoPixelesLogo)
        return Fallo{QStringLiteral("El logo es demasiado grande (%1×%2).").arg(tamano.width()).arg(tamano.height())};
    // Drawing a vector logo may lay out its text, which needs the fonts only a program with
    // windows loads; without them Qt ends the process.
    if (lector.format().startsWith("svg") && !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return Fallo{QStringLiteral("Un logo SVG solo se puede dibujar con la ventana del programa abierta.")};
    QImage imagen = lector.read();
    if (imagen.isNull())
        return Fallo{QStringLiteral("El logo no es una imagen que se pueda leer.")};
    return imagen;
}

bool esAlmacenDelBackend(const QUrl &d, const QUrl &backend)
{
    // port(80) counts a missing port as 80 on both sides; the check refuses user info and any ".."
    // in the path.
    return backend.isValid() && d.isValid() && d.userInfo().isEmpty() && d.scheme() == backend.scheme()
           && d.host() == backend.host() && d.port(80) == backend.port(80)
           && d.path().startsWith(QLatin1String("/storage/v1/object/public/")) && !d.path().contains(QLatin1String(".."));
}

bool direccionLogoPermitida(const QUrl &d, const QUrl &backend)
{
    // A host is required, which refuses file: and data: addresses whatever the backend is.
    if (!d.isValid() || d.host().isEmpty() || !d.userInfo().isEmpty())
        return false;
    return d.scheme() == QLatin1String("https") || esAlmacenDelBackend(d, backend);
}

} // namespace murendal::salida
