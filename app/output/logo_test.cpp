// The logo raster: size, threshold, transparency, the caps before decoding, the addresses.
#include "logo.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

using namespace murendal::salida;

// The 11-byte header rasterizarLogo should emit for this size.
static QByteArray cabecera(int porFila, int alto)
{
    QByteArray b("\x1b\x61\x01\x1d\x76\x30\x00", 7);
    return b.append(char(porFila & 0xFF)).append(char(porFila >> 8)).append(char(alto & 0xFF)).append(char(alto >> 8));
}

TEST(Logo, SizesAsATable)
{
    const struct {
        int ancho, alto, porFila, altoDots;
    } casos[] = {
        {720, 100, 45, 50}, // halved
        {200, 60, 25, 60},  // never enlarged
        {9, 3, 2, 3},       // a partial byte
        {360, 1, 45, 1},
        {1, 1, 1, 1},
    };
    for (const auto &c : casos) {
        // All black, so every dot is set and only the sizes are under test.
        QImage img(c.ancho, c.alto, QImage::Format_RGB32);
        img.fill(Qt::black);
        const QByteArray r = rasterizarLogo(img);
        EXPECT_EQ(r.left(11), cabecera(c.porFila, c.altoDots)) << c.ancho;
        // Header, bitmap and the 4 trailing bytes: 9×3 gives 11 + 2×3 + 4 = 21.
        EXPECT_EQ(r.size(), 11 + c.porFila * c.altoDots + 4) << c.ancho;
        EXPECT_EQ(r.right(4), QByteArray("\n\x1b\x61\x00", 4));
    }
    EXPECT_TRUE(rasterizarLogo(QImage()).isEmpty());
}

TEST(Logo, DotsBelowLuminance160AreBlackAndTransparencyIsWhite)
{
    // Row 0: luminance 159, 160, black, transparent, then white up to 10 dots.
    QImage img(10, 1, QImage::Format_ARGB32);
    img.fill(Qt::white);
    // For a grey pixel the weighted luminance equals the component, so 159 and 160 straddle the
    // threshold.
    img.setPixel(0, 0, qRgb(159, 159, 159));
    img.setPixel(1, 0, qRgb(160, 160, 160));
    img.setPixel(2, 0, qRgb(0, 0, 0));
    // Drawn over the white canvas, this transparent dot prints white despite its black colour.
    img.setPixel(3, 0, qRgba(0, 0, 0, 0));
    img.setPixel(9, 0, qRgb(0, 0, 0));
    const QByteArray r = rasterizarLogo(img);
    // Ten dots need 2 bytes in the single row.
    ASSERT_EQ(r.size(), 11 + 2 + 4);
    EXPECT_EQ(quint8(r[11]), 0b1010'0000); // dots 0 and 2, most significant bit leftmost
    EXPECT_EQ(quint8(r[12]), 0b0100'0000); // dot 9
}

TEST(Logo, DecodingChecksBytesAndPixelsFirst)
{
    QImage chica(4, 4, QImage::Format_RGB32);
    chica.fill(Qt::black);
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    chica.save(&b, "PNG");
    EXPECT_TRUE(decodificarLogo(png).ok());

    // One byte over the cap is refused before any decoding is tried.
    EXPECT_FALSE(decodificarLogo(QByteArray(kMaximoBytesLogo + 1, 'x')).ok());
    EXPECT_FALSE(decodificarLogo("no es una imagen").ok());
    // A tiny file that claims 100000 × 100000 pixels is refused before anything is allocated.
    // (a PNG header of 100000 × 100000 and a few bytes of pixel data)
    const QByteArray bomba = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000186a0000186a0080200000027309c9f"
                                                 "0000000b49444154789c63604005000010000139bd8f65"
                                                 "0000000049454e44ae426082");
    const auto r = decodificarLogo(bomba);
    ASSERT_FALSE(r.ok());
    // The message carries the size the header declares.
    EXPECT_EQ(r.error().toStdString(), "El logo es demasiado grande (100000×100000).");
}

TEST(Logo, Addresses)
{
    const QUrl backend(QStringLiteral("http://127.0.0.1:54321"));
    EXPECT_TRUE(direccionLogoPermitida(QUrl("https://cdn.ejemplo.cl/a.png"), backend));
    // Same scheme, host and port as the backend, under the public storage path.
    EXPECT_TRUE(direccionLogoPermitida(QUrl("http://127.0.0.1:54321/storage/v1/object/public/logos/a.png"), backend));
    // Only the port differs, and that is enough to refuse it.
    EXPECT_FALSE(direccionLogoPermitida(QUrl("http://127.0.0.1:54322/storage/v1/object/public/logos/a.png"), backend));
    // Plain http is accepted only for the backend's own storage.
    EXPECT_FALSE(direccionLogoPermitida(QUrl("http://cdn.ejemplo.cl/a.png"), backend));
    // These have no host, so they fail before the scheme is even compared.
    EXPECT_FALSE(direccionLogoPermitida(QUrl("file:///etc/passwd"), backend));
    EXPECT_FALSE(direccionLogoPermitida(QUrl("data:image/png;base64,AAAA"), backend));
}
