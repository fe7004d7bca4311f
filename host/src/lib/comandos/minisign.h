// Verification of minisign signatures over update packages, with libsodium's Ed25519.
//
// Formats (text files, one item per line, base64 without line breaks):
//   public key   "untrusted comment: …" / base64("Ed" ‖ key id[8] ‖ Ed25519 key[32])
//                The program's setting is the base64 of that whole two-line file
//                (152 characters); the bare key line is accepted as well.
//   signature    "untrusted comment: …"
//                base64(alg[2] ‖ key id[8] ‖ signature[64])   alg "Ed": over the bytes,
//                                                             alg "ED": over BLAKE2b-512 of them
//                "trusted comment: <text>"
//                base64(global signature[64] over signature[64] ‖ <text>)
//                The manifest carries the base64 of that whole file; the file itself is
//                accepted as well.
// A package is good only when both signatures verify with the configured key.
#pragma once

#include "resultado/resultado.h"

#include <QByteArray>
#include <QString>

namespace murendal::host {

struct ClaveMinisign {
    QByteArray idClave; // 8 bytes, as stored in the key and in every signature it makes
    QByteArray clave;   // Ed25519 public key, 32 bytes
};

Resultado<ClaveMinisign> leerClavePublica(const QString &texto);

// Answers the trusted comment when `firma` is a good signature of `datos` by `clave`.
Resultado<QString> verificarFirma(const QByteArray &datos, const QString &firma,
                                  const ClaveMinisign &clave);

} // namespace murendal::host
