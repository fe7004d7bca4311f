/*
 * Produces the PKCE S256 pair with libsodium: a verifier from 32 random bytes and a challenge from
 * the SHA-256 of the verifier's Latin-1 text, both as unpadded base64url.
 */
#include "pkce.h"

#include <QByteArray>

#include <sodium.h>

namespace murendal::shell {

static QString base64url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString verificadorPkce()
{
    // An empty verifier signals that libsodium could not start.
    if (sodium_init() < 0)
        return {};
    QByteArray bytes(32, '\0');
    randombytes_buf(bytes.data(), size_t(bytes.size()));
    return base64url(bytes);
}

QString desafioPkce(const QString &verificador)
{
    const QByteArray texto = verificador.toLatin1();
    QByteArray hash(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char *>(hash.data()),
                       reinterpret_cast<const unsigned char *>(texto.constData()), size_t(texto.size()));
    return base64url(hash);
}

} // namespace murendal::shell
