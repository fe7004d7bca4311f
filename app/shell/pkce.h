// The proof key of a Google sign-in (PKCE, S256): a random verifier that stays in the core,
// and the challenge derived from it that goes out in the authorization address.
#pragma once

#include <QString>

namespace murendal::shell {

// 32 random bytes as unpadded base64url: 43 characters.
QString verificadorPkce();
// base64url(SHA-256(verifier)), unpadded.
QString desafioPkce(const QString &verificador);

} // namespace murendal::shell
