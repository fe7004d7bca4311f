// Minisign key and signature parsing and verification (format notes in minisign.h).
#include "minisign.h"

#include <QStringList>

#include <optional>

#include <sodium.h>

namespace murendal::host {

// Two-byte algorithm tags at the start of key and signature blobs: "Ed" signs the data itself,
// while "ED" signs its 64-byte crypto_generichash, so large files are hashed first; a key blob
// must carry "Ed".
static const QByteArray kAlgoritmoLegado = "Ed";
static const QByteArray kAlgoritmoPrehash = "ED";
static const QString kComentarioNoConfiable = QStringLiteral("untrusted comment:");
// The trailing space is part of the prefix, so taking mid(size()) later leaves just the comment
// text.
static const QString kComentarioConfiable = QStringLiteral("trusted comment: ");

static Fallo falloClave() { return Fallo{QStringLiteral("la clave pública no es válida")}; }
static Fallo falloFormato() { return Fallo{QStringLiteral("la firma no tiene el formato de minisign")}; }

static std::optional<QByteArray> base64Estricto(const QString &texto)
{
    // AbortOnBase64DecodingErrors makes any stray character fail; empty or blank text is refused
    // too, so it never decodes to an empty value.
    const auto r = QByteArray::fromBase64Encoding(texto.trimmed().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!r || texto.trimmed().isEmpty())
        return std::nullopt;
    return *r;
}

// Lines of a small text file, without line ends; a file may come base64-encoded whole.
static QStringList lineasDeArchivo(const QString &texto)
{
    QString claro = texto;
    // Text starting with "untrusted comment:" is read as it is; anything else must be the whole
    // file in base64, and text that does not decode gives no lines.
    if (!texto.trimmed().startsWith(kComentarioNoConfiable)) {
        const auto decodificado = base64Estricto(texto);
        if (!decodificado)
            return {};
        claro = QString::fromUtf8(*decodificado);
    }
    // Splitting on "\n" and dropping a trailing "\r" accepts CRLF files; dropping the trailing
    // empty lines means "a\nb\n" yields ["a", "b"], not three lines.
    QStringList lineas = claro.split(QLatin1Char('\n'));
    for (QString &linea : lineas) {
        if (linea.endsWith(QLatin1Char('\r')))
            linea.chop(1);
    }
    while (!lineas.isEmpty() && lineas.last().isEmpty())
        lineas.removeLast();
    return lineas;
}

Resultado<ClaveMinisign> leerClavePublica(const QString &texto)
{
    // If the text is not a two-line key file, the whole trimmed text is tried as a bare base64 key
    // line.
    QString lineaClave = texto.trimmed();
    const QStringList lineas = lineasDeArchivo(texto);
    if (lineas.size() == 2 && lineas[0].startsWith(kComentarioNoConfiable))
        lineaClave = lineas[1];
    const auto bytes = base64Estricto(lineaClave);
    // 2 + 8 + 32 = 42 bytes: the tag, the key id and the Ed25519 public key.
    if (!bytes || bytes->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES
        || !bytes->startsWith(kAlgoritmoLegado))
        return falloClave();
    return ClaveMinisign{bytes->mid(2, 8), bytes->mid(10)};
}

Resultado<QString> verificarFirma(const QByteArray &datos, const QString &firma,
                                  const ClaveMinisign &clave)
{
    if (sodium_init() < 0)
        return Fallo{QStringLiteral("no se pudo iniciar la biblioteca criptográfica")};
    // Catches a ClaveMinisign that was not built by leerClavePublica and has fields of the wrong
    // size.
    if (clave.idClave.size() != 8 || clave.clave.size() != crypto_sign_PUBLICKEYBYTES)
        return falloClave();

    const QStringList lineas = lineasDeArchivo(firma);
    if (lineas.size() != 4 || !lineas[0].startsWith(kComentarioNoConfiable)
        || !lineas[2].startsWith(kComentarioConfiable))
        return falloFormato();
    const auto firmaBytes = base64Estricto(lineas[1]);
    const auto firmaGlobal = base64Estricto(lineas[3]);
    // The signature blob must be 2 + 8 + 64 = 74 bytes and the global signature 64 bytes.
    if (!firmaBytes || firmaBytes->size() != 2 + 8 + crypto_sign_BYTES || !firmaGlobal
        || firmaGlobal->size() != crypto_sign_BYTES)
        return falloFormato();

    const QByteArray algoritmo = firmaBytes->left(2);
    const QByteArray idClave = firmaBytes->mid(2, 8);
    const QByteArray sello = firmaBytes->mid(10);
    // The id is compared before any cryptography, so a signature made with another key gets its
    // own message.
    if (idClave != clave.idClave)
        return Fallo{QStringLiteral("la firma es de otra clave")};

    const auto *pk = reinterpret_cast<const unsigned char *>(clave.clave.constData());
    QByteArray mensaje;
    // The tag is checked only here: any tag other than the two known ones is a format error.
    if (algoritmo == kAlgoritmoPrehash) {
        mensaje.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash(reinterpret_cast<unsigned char *>(mensaje.data()), mensaje.size(),
                           reinterpret_cast<const unsigned char *>(datos.constData()),
                           datos.size(), nullptr, 0);
    } else if (algoritmo == kAlgoritmoLegado) {
        mensaje = datos;
    } else {
        return falloFormato();
    }
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(sello.constData()),
                                    reinterpret_cast<const unsigned char *>(mensaje.constData()),
                                    mensaje.size(), pk) != 0)
        return Fallo{QStringLiteral("la firma no corresponde al paquete")};

    // The trusted comment is signed together with the signature it travels with.
    const QByteArray comentario = lineas[2].mid(kComentarioConfiable.size()).toUtf8();
    // The global signature covers the 64-byte signature followed by the comment bytes, so an
    // edited comment fails here even though the data signature passed.
    const QByteArray selloYComentario = sello + comentario;
    if (crypto_sign_verify_detached(
            reinterpret_cast<const unsigned char *>(firmaGlobal->constData()),
            reinterpret_cast<const unsigned char *>(selloYComentario.constData()),
            selloYComentario.size(), pk) != 0)
        return Fallo{QStringLiteral("el comentario de confianza de la firma fue alterado")};
    // Returns the text that follows "trusted comment: ", which is now known to be signed.
    return QString::fromUtf8(comentario);
}

} // namespace murendal::host
