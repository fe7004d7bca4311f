// Test support: minisign key pairs and signatures made with libsodium, in minisign's own
// file formats, so tests need no key material from outside.
#pragma once

#include <QByteArray>
#include <QString>

#include <sodium.h>

namespace murendal::host::prueba {

struct ParClaves {
    QByteArray id = QByteArray(8, '\0');
    QByteArray publica = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secreta = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');

    // The public-key file, as `minisign -G` writes it.
    QString archivoPublico() const
    {
        QByteArray idHex;
        for (int i = id.size() - 1; i >= 0; --i)
            idHex += QByteArray(1, id[i]).toHex().toUpper();
        return QStringLiteral("untrusted comment: minisign public key %1\n%2\n")
            .arg(QString::fromLatin1(idHex), QString::fromLatin1(("Ed" + id + publica).toBase64()));
    }
    // The program's setting: that file in base64 (152 characters).
    QString configuracion() const { return QString::fromLatin1(archivoPublico().toUtf8().toBase64()); }
};

inline ParClaves nuevoParClaves()
{
    if (sodium_init() < 0)
        abort();
    ParClaves p;
    randombytes_buf(p.id.data(), size_t(p.id.size()));
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(p.publica.data()),
                        reinterpret_cast<unsigned char *>(p.secreta.data()));
    return p;
}

inline QByteArray firmaDetached(const ParClaves &p, const QByteArray &mensaje)
{
    QByteArray sello(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(sello.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(mensaje.constData()),
                         size_t(mensaje.size()),
                         reinterpret_cast<const unsigned char *>(p.secreta.constData()));
    return sello;
}

// A signature file; `algoritmo` "ED" signs the BLAKE2b-512 hash, "Ed" the bytes themselves.
inline QString firmar(const ParClaves &p, const QByteArray &datos, const QByteArray &algoritmo = "ED",
                      const QByteArray &comentario = "timestamp:1797417188\tfile:paquete.run")
{
    QByteArray mensaje = datos;
    if (algoritmo == "ED") {
        mensaje = QByteArray(crypto_generichash_BYTES_MAX, '\0');
        crypto_generichash(reinterpret_cast<unsigned char *>(mensaje.data()), size_t(mensaje.size()),
                           reinterpret_cast<const unsigned char *>(datos.constData()),
                           size_t(datos.size()), nullptr, 0);
    }
    const QByteArray sello = firmaDetached(p, mensaje);
    const QByteArray global = firmaDetached(p, sello + comentario);
    return QString::fromUtf8("untrusted comment: signature from minisign secret key\n"
                             + (algoritmo + p.id + sello).toBase64() + "\ntrusted comment: "
                             + comentario + "\n" + global.toBase64() + "\n");
}

} // namespace murendal::host::prueba
