/*
 * Implements a token-issuing sign-in service over the Bd database: password sign-in, refresh-token
 * rotation, an authorization-code exchange checked against a PKCE challenge, a demo-only account
 * picker, and password reset through mail files written to a folder. Every grant ends in
 * sesionNueva, which opens or reuses a row in sesiones_auth, stores a fresh refresh token only as
 * its SHA-256 hex, and hands respuestaSesion the plaintext to return beside an HMAC-SHA256 access
 * token signed with m_secreto. verificar accepts an access token only while its session row is not
 * revoked, so revocar ends every token of a session at once. Codes, flows and reset links are
 * likewise found by hash and deleted on use, and failed password sign-ins are counted in memory
 * per account and per client address.
 */
#include "autenticacion.h"

#include "valores.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

#include <sodium.h>

namespace nube {

// Both lifetimes are in seconds and compared against ahora(): a code created at t=1000 is still
// accepted at t=1300 and refused from t=1301, because 1000 + 300 < 1301.
static constexpr qint64 segundosCodigo = 300;  // an authorization code lives 5 minutes
// A flow row older than this is refused by elegir and purged by the next call to autorizar.
static constexpr qint64 segundosFlujo = 600;   // the account picker waits 10 minutes
// Failed password sign-ins allowed per account in 15 minutes: a person mistyping gets many
// tries; a guesser gets 40 an hour. The owner locked out by someone else waits 15 minutes.
// A reset link works once, within the hour (as the hosted backend's mails do).
static constexpr qint64 segundosRecuperacion = 3600;
// The hosted backend's shortest password; the longest keeps one hash cheap enough.
static constexpr int minimoClave = 6;
// Checked in restablecer against QString::size, so both bounds count UTF-16 code units, not bytes.
static constexpr int maximoClave = 256;
// With 10 failures over a 900000 ms window, the eleventh wrong password within 15 minutes of the
// first is refused before any hash runs; sign-in reopens as soon as the oldest of the ten recorded
// failures is 15 minutes old.
static constexpr int maxFallosCuenta = 10;
static constexpr qint64 msVentanaCuenta = 15 * 60 * 1000;
// Failed sign-ins allowed per client address in 5 minutes, over every account (spraying one
// password across many accounts); the hosted backend limits sign-ins per address alike.
static constexpr int maxFallosDireccion = 30;
// The 429 answer's Retry-After is this window in seconds, 300, whichever of the two limits was
// reached.
static constexpr qint64 msVentanaDireccion = 5 * 60 * 1000;
// Keys (accounts, addresses) remembered before the stale ones are swept.
static constexpr qsizetype maxClavesAnotadas = 10'000;

// Fills the buffer from libsodium's random generator; the callers here ask for 16, 24 or 32 bytes
// and then pass the result through base64Url.
QByteArray aleatorio(int bytes)
{
    QByteArray b(bytes, Qt::Uninitialized);
    randombytes_buf(b.data(), size_t(b.size()));
    return b;
}

// Unpadded base64url, so 32 bytes give 43 characters, 24 give 32 and 16 give 22; the same encoding
// serves the JWT parts and the S256 challenge comparison.
QByteArray base64Url(const QByteArray &datos)
{
    return datos.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Returns the 32 raw digest bytes; huella hex-encodes them and the PKCE check base64url-encodes
// them.
QByteArray sha256(const QByteArray &datos)
{
    QByteArray h(crypto_hash_sha256_BYTES, Qt::Uninitialized);
    crypto_hash_sha256(reinterpret_cast<unsigned char *>(h.data()),
                       reinterpret_cast<const unsigned char *>(datos.constData()), quint64(datos.size()));
    return h;
}

// Refresh tokens and codes are kept only as hashes: the database never holds a usable secret.
static QString huella(const QString &secreto)
{
    // The hex digest is 64 characters, and the same secret always gives the same key, which is how
    // tokens, codes, flows and reset links are found again without their plaintext being stored.
    return QString::fromLatin1(sha256(secreto.toUtf8()).toHex());
}

// Both Intentos start empty with their own limit and window, and m_segundosGracia bounds how long
// refrescar remembers a rotation. If hashing the decoy fails, m_hashSenuelo is empty and
// entrarConClave then refuses unknown addresses without running any hash.
Autenticacion::Autenticacion(Bd &bd, QByteArray secreto, int segundosToken, QString carpetaCorreos,
                             CosteClave coste, int segundosGracia)
    : m_bd(bd), m_secreto(std::move(secreto)), m_segundosToken(segundosToken),
      m_carpetaCorreos(std::move(carpetaCorreos)), m_coste(coste),
      m_porCuenta{maxFallosCuenta, msVentanaCuenta, {}}, m_porDireccion{maxFallosDireccion, msVentanaDireccion, {}},
      m_reloj([] { return QDateTime::currentSecsSinceEpoch(); }), m_segundosGracia(segundosGracia)
{
    // Same cost as the accounts' hashes, so an unknown address takes as long to refuse.
    m_hashSenuelo = hashClave(QString::fromLatin1(base64Url(aleatorio(16))), m_coste).value_or(QString()).toLatin1();
}

// Drops the key's timestamps that have left the window, erasing the key when none remain, and
// reports whether those left reach maximo. Example with maximo 30 and a 300000 ms window at
// ahoraMs 1000000: entries at 650000 and 700000 go (both <= 700000), so of 30 recorded, 28 remain
// and the key is not exhausted.
bool Autenticacion::Intentos::agotado(const QString &clave, qint64 ahoraMs)
{
    auto it = fallos.find(clave);
    if (it == fallos.end())
        return false;
    // anotar appends in call order, so the oldest entries sit at the front and pruning stops at
    // the first one still inside the window.
    while (!it->empty() && it->front() <= ahoraMs - ventanaMs)
        it->pop_front();
    if (it->empty()) {
        fallos.erase(it);
        return false;
    }
    return int(it->size()) >= maximo;
}

// Records one failure at ahoraMs; the list keeps at most maximo timestamps by dropping the oldest,
// since agotado only needs to know whether maximo recent ones exist.
void Autenticacion::Intentos::anotar(const QString &clave, qint64 ahoraMs)
{
    // Addresses typed once and never again would pile up: past a size, the stale ones go.
    if (fallos.size() > maxClavesAnotadas)
        for (auto it = fallos.begin(); it != fallos.end();)
            it = it->back() <= ahoraMs - ventanaMs ? fallos.erase(it) : std::next(it);
    // Indexing creates the key's list when absent; the sweep above removes only keys whose newest
    // failure, at the back, is outside the window, so keys still counting survive it.
    auto &lista = fallos[clave];
    lista.push_back(ahoraMs);
    while (int(lista.size()) > maximo)
        lista.pop_front();
}

// Runs the statements in order and stops at the first that fails, returning false; IF NOT EXISTS
// lets this run on every start without touching existing tables. Each table that holds a secret is
// keyed by its huella rather than the secret itself.
bool Autenticacion::crearEsquema()
{
    return m_bd.ejecutar(QStringLiteral(
               "CREATE TABLE IF NOT EXISTS usuarios (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, "
               "hash TEXT NOT NULL, created_at TEXT)"))
        && m_bd.ejecutar(QStringLiteral(
               "CREATE TABLE IF NOT EXISTS sesiones_auth (id TEXT PRIMARY KEY, usuario_id TEXT NOT NULL, "
               "creada INTEGER NOT NULL, revocada INTEGER NOT NULL DEFAULT 0)"))
        && m_bd.ejecutar(QStringLiteral(
               "CREATE TABLE IF NOT EXISTS tokens_refresco (huella TEXT PRIMARY KEY, sesion_id TEXT NOT NULL, "
               "usado INTEGER NOT NULL DEFAULT 0, creado INTEGER NOT NULL)"))
        && m_bd.ejecutar(QStringLiteral(
               "CREATE TABLE IF NOT EXISTS flujos_oauth (huella TEXT PRIMARY KEY, reto TEXT NOT NULL, "
               "metodo TEXT NOT NULL, redirigir TEXT NOT NULL, creado INTEGER NOT NULL)"))
        && m_bd.ejecutar(QStringLiteral(
               "CREATE TABLE IF NOT EXISTS codigos_oauth (huella TEXT PRIMARY KEY, usuario_id TEXT NOT NULL, "
               "reto TEXT NOT NULL, metodo TEXT NOT NULL, creado INTEGER NOT NULL)"))
        && m_bd.ejecutar(QStringLiteral(
               "CREATE TABLE IF NOT EXISTS recuperaciones (huella TEXT PRIMARY KEY, usuario_id TEXT NOT NULL, "
               "creado INTEGER NOT NULL)"));
}

// crypto_pwhash_str writes a self-contained string holding the algorithm, its limits and a random
// salt, so crypto_pwhash_str_verify needs nothing else and hashes made at either cost verify
// alike. Any CosteClave other than Normal uses libsodium's minimum limits. Returns nullopt when
// libsodium reports failure.
std::optional<QString> Autenticacion::hashClave(const QString &clave, CosteClave coste)
{
    const QByteArray c = clave.toUtf8();
    // crypto_pwhash_STRBYTES is the fixed size of the encoded output including its terminating
    // zero, which QString::fromLatin1 stops at.
    char salida[crypto_pwhash_STRBYTES];
    // Argon2id at t=2, m=19 MiB (the commonly recommended floor for interactive logins): slow
    // enough against guessing, fast enough to seed ten demo accounts in well under a second.
    const bool normal = coste == CosteClave::Normal;
    if (crypto_pwhash_str(salida, c.constData(), quint64(c.size()),
                          normal ? 2 : crypto_pwhash_OPSLIMIT_MIN,
                          normal ? size_t(19) * 1024 * 1024 : crypto_pwhash_MEMLIMIT_MIN)
        != 0)
        return std::nullopt;
    return QString::fromLatin1(salida);
}

bool Autenticacion::crearUsuario(const QString &id, const QString &email, const QString &hash)
{
    return m_bd.ejecutar(QStringLiteral("INSERT INTO usuarios (id, email, hash, created_at) VALUES (?, ?, ?, ?)"),
                         {id, email.trimmed().toLower(), hash, ahoraIso()});
}

// Builds a compact HS256 JWT: the base64url header, a dot, the base64url claims as compact JSON, a
// dot, and the base64url HMAC-SHA256 of the first two parts under m_secreto. verificar recomputes
// the MAC over the received parts rather than reserializing the claims, so key order in the JSON
// never matters.
QString Autenticacion::firmar(const QJsonObject &claims) const
{
    const QByteArray cabecera = base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const QByteArray cuerpo = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray firmado = cabecera + '.' + cuerpo;
    QByteArray mac(crypto_auth_hmacsha256_BYTES, Qt::Uninitialized);
    crypto_auth_hmacsha256_state estado;
    crypto_auth_hmacsha256_init(&estado, reinterpret_cast<const unsigned char *>(m_secreto.constData()),
                                size_t(m_secreto.size()));
    crypto_auth_hmacsha256_update(&estado, reinterpret_cast<const unsigned char *>(firmado.constData()),
                                  quint64(firmado.size()));
    crypto_auth_hmacsha256_final(&estado, reinterpret_cast<unsigned char *>(mac.data()));
    return QString::fromLatin1(firmado + '.' + base64Url(mac));
}

// Accepts a token only with three dot-separated parts, an HS256 header, a matching signature, a
// non-empty sub, role authenticated, an exp in the future and a session row with revocada 0; each
// refusal writes its reason to error when one is given. negocio is filled from perfiles when a row
// exists and stays empty otherwise.
std::optional<Identidad> Autenticacion::verificar(const QString &jwt, QString *error) const
{
    const QList<QByteArray> partes = jwt.toLatin1().split('.');
    const auto invalido = [&](const char *por) -> std::optional<Identidad> {
        if (error)
            *error = QString::fromLatin1(por);
        return std::nullopt;
    };
    if (partes.size() != 3)
        return invalido("JWT invalid");
    const QJsonObject cabecera = QJsonDocument::fromJson(
        QByteArray::fromBase64(partes[0], QByteArray::Base64UrlEncoding)).object();
    if (cabecera.value(QStringLiteral("alg")).toString() != QLatin1String("HS256"))
        return invalido("JWT invalid");
    // Recompute the signature over the token's own bytes and compare its exact text in constant
    // time: a lenient base64 decoder would also take the signature with junk appended.
    const QByteArray firmado = partes[0] + '.' + partes[1];
    QByteArray mac(crypto_auth_hmacsha256_BYTES, Qt::Uninitialized);
    crypto_auth_hmacsha256_state estado;
    crypto_auth_hmacsha256_init(&estado, reinterpret_cast<const unsigned char *>(m_secreto.constData()),
                                size_t(m_secreto.size()));
    crypto_auth_hmacsha256_update(&estado, reinterpret_cast<const unsigned char *>(firmado.constData()),
                                  quint64(firmado.size()));
    crypto_auth_hmacsha256_final(&estado, reinterpret_cast<unsigned char *>(mac.data()));
    const QByteArray esperada = base64Url(mac);
    // The length check comes first because sodium_memcmp compares a fixed count of bytes; a
    // signature part longer or shorter than the 43 expected characters is refused before any
    // comparison.
    if (partes[2].size() != esperada.size()
        || sodium_memcmp(esperada.constData(), partes[2].constData(), size_t(esperada.size())) != 0)
        return invalido("JWT invalid");

    const QJsonObject claims = QJsonDocument::fromJson(
        QByteArray::fromBase64(partes[1], QByteArray::Base64UrlEncoding)).object();
    Identidad id;
    id.uid = claims.value(QStringLiteral("sub")).toString();
    id.email = claims.value(QStringLiteral("email")).toString();
    id.sesion = claims.value(QStringLiteral("session_id")).toString();
    // A missing or non-numeric exp reads as 0 and is then refused as expired.
    id.exp = qint64(claims.value(QStringLiteral("exp")).toDouble());
    if (id.uid.isEmpty() || claims.value(QStringLiteral("role")).toString() != QLatin1String("authenticated"))
        return invalido("JWT invalid");
    if (id.exp <= ahora())
        return invalido("JWT expired");
    auto &bd = const_cast<Bd &>(m_bd);
    const auto sesion = bd.consultar(QStringLiteral("SELECT revocada FROM sesiones_auth WHERE id = ?"), {id.sesion});
    // A missing session_id looks up an empty id, finds no row and is refused here too; a failed
    // query is treated like a revoked session.
    if (!sesion || sesion->vacia() || sesion->valor(QStringLiteral("revocada")).toLongLong() != 0)
        return invalido("JWT session ended");
    const auto perfil = bd.consultar(QStringLiteral("SELECT negocio_id FROM perfiles WHERE id = ?"), {id.uid});
    if (perfil && !perfil->vacia())
        id.negocio = perfil->valor(QStringLiteral("negocio_id")).toString();
    return id;
}

// The PKCE path passes 404 for an unknown code; the other callers use the default status.
Respuesta Autenticacion::errorGrant(const QString &descripcion, int estado) const
{
    return respuestaJson(QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_grant")},
                                     {QStringLiteral("error_description"), descripcion}},
                         estado);
}

// Reuses sesionDada when given, so a refresh stays in its session, and otherwise creates a session
// row. Both inserts share one transaction and only a confirmed commit leads to a token answer;
// otherwise the reply is 503 with no token. The refresh token is 32 random bytes, 43 characters,
// of which only the hash is stored.
Respuesta Autenticacion::sesionNueva(const QString &uid, const QString &email, const QString &sesionDada)
{
    Transaccion tx(m_bd);
    QString sesion = sesionDada;
    if (sesion.isEmpty()) {
        sesion = nuevoId();
        m_bd.ejecutar(QStringLiteral("INSERT INTO sesiones_auth (id, usuario_id, creada) VALUES (?, ?, ?)"),
                      {sesion, uid, ahora()});
    }
    const QString refresco = QString::fromLatin1(base64Url(aleatorio(32)));
    m_bd.ejecutar(QStringLiteral("INSERT INTO tokens_refresco (huella, sesion_id, creado) VALUES (?, ?, ?)"),
                  {huella(refresco), sesion, ahora()});
    if (!tx.confirmar())
        return respuestaJson(QJsonObject{{QStringLiteral("error"), QStringLiteral("server_error")}}, 503);
    return respuestaSesion(uid, email, sesion, refresco);
}

// The access token expires m_segundosToken seconds after now: with 3600 and now at 1000, exp and
// expires_at are 4600 and expires_in is 3600. The plaintext refresh token leaves the server only
// in answers built here.
Respuesta Autenticacion::respuestaSesion(const QString &uid, const QString &email, const QString &sesion,
                                         const QString &refresco) const
{
    const qint64 exp = ahora() + m_segundosToken;
    const QString acceso = firmar({{QStringLiteral("sub"), uid},
                                   {QStringLiteral("email"), email},
                                   {QStringLiteral("role"), QStringLiteral("authenticated")},
                                   {QStringLiteral("aud"), QStringLiteral("authenticated")},
                                   {QStringLiteral("session_id"), sesion},
                                   {QStringLiteral("iat"), ahora()},
                                   {QStringLiteral("exp"), exp}});
    return respuestaJson(QJsonObject{
        {QStringLiteral("access_token"), acceso},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), m_segundosToken},
        {QStringLiteral("expires_at"), exp},
        {QStringLiteral("refresh_token"), refresco},
        {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), uid},
                                             {QStringLiteral("email"), email},
                                             {QStringLiteral("aud"), QStringLiteral("authenticated")},
                                             {QStringLiteral("role"), QStringLiteral("authenticated")}}}});
}

// Rotates a refresh token: the presented one is marked used, sesionNueva issues a new one in the
// same session, and m_rotaciones maps the spent token's hash to its successor and the time it was
// spent. Example with a 30 s grace: A is spent at t=100 for B; A again at t=110 follows A→B and, B
// being unused, gets B back with a fresh access token; at t=131 the entry for A is purged and A
// again revokes the session.
Respuesta Autenticacion::refrescar(const QString &refresco)
{
    // Rotations whose grace is over are forgotten: their tokens can only end their session now.
    for (auto it = m_rotaciones.begin(); it != m_rotaciones.end();)
        it = it->gastado + m_segundosGracia < ahora() ? m_rotaciones.erase(it) : std::next(it);
    const auto fila = [this](const QString &token) {
        return m_bd.consultar(
            QStringLiteral("SELECT t.usado, t.sesion_id, s.revocada, u.id, u.email FROM tokens_refresco t "
                           "JOIN sesiones_auth s ON s.id = t.sesion_id JOIN usuarios u ON u.id = s.usuario_id "
                           "WHERE t.huella = ?"),
            {huella(token)});
    };
    const auto t = fila(refresco);
    // The empty-token test comes after the lookup, so an empty token costs one query and is
    // reported as not found like any unknown one.
    if (!t || t->vacia() || refresco.isEmpty())
        return errorGrant(QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
    if (t->valor(QStringLiteral("revocada")).toLongLong() != 0)
        return errorGrant(QStringLiteral("Invalid Refresh Token: Session Ended"));
    const QString uid = t->valor(QStringLiteral("id")).toString();
    const QString email = t->valor(QStringLiteral("email")).toString();
    const QString sesion = t->valor(QStringLiteral("sesion_id")).toString();
    if (t->valor(QStringLiteral("usado")).toLongLong() != 0) {
        // Spent moments ago: the first answer was lost on its way (a device cut off or killed
        // mid-refresh asks again with the token it still holds). It gets the session as the
        // rotation left it: a new access token and the newest refresh token, spent nothing.
        QString tip;
        // Follows successors from the presented token's hash to the newest recorded one: A→B→C
        // leaves tip at C, and a token with no rotation entry leaves tip empty.
        for (auto it = m_rotaciones.constFind(huella(refresco)); it != m_rotaciones.cend();
             it = m_rotaciones.constFind(huella(tip)))
            tip = it->sucesor;
        if (!tip.isEmpty()) {
            const auto ultimo = fila(tip);
            // The tip is handed back only while unused; a spent tip whose own rotation is no
            // longer recorded falls through to revocation.
            if (ultimo && !ultimo->vacia() && ultimo->valor(QStringLiteral("usado")).toLongLong() == 0)
                return respuestaSesion(uid, email, sesion, tip);
        }
        // Later, a spent token coming back means it leaked (or its successor did): the whole
        // session ends.
        revocar(sesion);
        return errorGrant(QStringLiteral("Invalid Refresh Token: Already Used"));
    }
    // The presented token is marked used before the new one is issued, so any later presentation
    // of it takes the spent branch above.
    m_bd.ejecutar(QStringLiteral("UPDATE tokens_refresco SET usado = 1 WHERE huella = ?"), {huella(refresco)});
    const Respuesta r = sesionNueva(uid, email, sesion);
    // The successor is read back from the JSON answer; a failed sesionNueva has no refresh_token
    // in its body, so no rotation is recorded for it.
    const QString sucesor = QJsonDocument::fromJson(r.cuerpo).object().value(QStringLiteral("refresh_token")).toString();
    if (!sucesor.isEmpty())
        m_rotaciones.insert(huella(refresco), {sucesor, ahora()});
    return r;
}

// Dispatches on grant_type, taken from the request's parameters, while the refresh token, code and
// verifier come from the JSON body; an unknown or missing grant_type answers 400 naming it.
Respuesta Autenticacion::token(const Peticion &p)
{
    const QString tipo = p.parametro(QStringLiteral("grant_type"));
    const QJsonObject cuerpo = QJsonDocument::fromJson(p.cuerpo).object();

    if (tipo == QLatin1String("password"))
        return entrarConClave(p);

    if (tipo == QLatin1String("refresh_token"))
        return refrescar(cuerpo.value(QStringLiteral("refresh_token")).toString());

    if (tipo == QLatin1String("pkce")) {
        const QString codigo = cuerpo.value(QStringLiteral("auth_code")).toString();
        const QString verificador = cuerpo.value(QStringLiteral("code_verifier")).toString();
        const auto c = m_bd.consultar(
            QStringLiteral("SELECT c.reto, c.metodo, c.creado, u.id, u.email FROM codigos_oauth c "
                           "JOIN usuarios u ON u.id = c.usuario_id WHERE c.huella = ?"),
            {huella(codigo)});
        // An empty code is refused here too, after the lookup, so it looks the same as an unknown
        // one.
        if (!c || c->vacia() || codigo.isEmpty())
            return errorGrant(QStringLiteral("invalid flow state, no valid flow state found"), 404);
        // A code is spent by its first exchange, right or wrong, so it cannot be guessed at.
        m_bd.ejecutar(QStringLiteral("DELETE FROM codigos_oauth WHERE huella = ?"), {huella(codigo)});
        // Expiry is checked after the delete, so an expired code cannot be tried a second time.
        if (c->valor(QStringLiteral("creado")).toLongLong() + segundosCodigo < ahora())
            return errorGrant(QStringLiteral("auth code expired"));
        const QString metodo = c->valor(QStringLiteral("metodo")).toString();
        // For s256 the verifier is hashed and base64url-encoded, 43 characters, to compare with
        // the stored challenge; the only other method autorizar stores is plain, which compares
        // the verifier itself.
        const QByteArray calculado = metodo == QLatin1String("s256") ? base64Url(sha256(verificador.toUtf8()))
                                                                     : verificador.toUtf8();
        const QByteArray reto = c->valor(QStringLiteral("reto")).toString().toUtf8();
        // An empty verifier is refused outright, and the lengths must match before the
        // constant-time comparison of a fixed byte count.
        if (verificador.isEmpty() || calculado.size() != reto.size()
            || sodium_memcmp(calculado.constData(), reto.constData(), size_t(reto.size())) != 0)
            return errorGrant(QStringLiteral("code challenge does not match previously saved code verifier"));
        // A successful exchange always starts a new session, since no sesionDada is passed.
        return sesionNueva(c->valor(QStringLiteral("id")).toString(), c->valor(QStringLiteral("email")).toString(), {});
    }

    return respuestaJson(QJsonObject{{QStringLiteral("error"), QStringLiteral("unsupported_grant_type")},
                                     {QStringLiteral("error_description"),
                                      QStringLiteral("unsupported grant_type: %1").arg(tipo)}},
                         400);
}

// Normalizes the address as crearUsuario stored it, checks both rate limits before any database
// work, then verifies against the stored or the decoy hash. Every failure, an empty password
// included, gets the same message and is counted against both the address typed and the client
// address.
Respuesta Autenticacion::entrarConClave(const Peticion &p)
{
    const QJsonObject cuerpo = QJsonDocument::fromJson(p.cuerpo).object();
    const QString email = cuerpo.value(QStringLiteral("email")).toString().trimmed().toLower();
    const QByteArray clave = cuerpo.value(QStringLiteral("password")).toString().toUtf8();
    const qint64 ahoraMs = QDateTime::currentMSecsSinceEpoch();
    // Counted for every address typed, with or without an account, so a refusal tells nothing.
    if (m_porCuenta.agotado(email, ahoraMs) || m_porDireccion.agotado(p.direccion, ahoraMs)) {
        // The refusal does not say which limit was hit; both agotado calls also prune expired
        // entries as they check.
        Respuesta r = respuestaJson(QJsonObject{{QStringLiteral("code"), 429},
                                                {QStringLiteral("error_code"), QStringLiteral("over_request_rate_limit")},
                                                {QStringLiteral("msg"), QStringLiteral("Request rate limit reached")}},
                                    429);
        r.cabeceras << qMakePair(QByteArray("Retry-After"), QByteArray::number(msVentanaDireccion / 1000));
        return r;
    }
    const auto u = m_bd.consultar(QStringLiteral("SELECT id, email, hash FROM usuarios WHERE email = ?"), {email});
    const bool existe = u && !u->vacia();
    // The hash runs either way: the time to refuse does not tell which addresses have accounts.
    const QByteArray hash = existe ? u->valor(QStringLiteral("hash")).toString().toLatin1() : m_hashSenuelo;
    // crypto_pwhash_str_verify reads cost and salt from the stored string, so decoy and real
    // hashes take comparable time as long as both were made at the same cost.
    const bool coincide = !hash.isEmpty()
        && crypto_pwhash_str_verify(hash.constData(), clave.constData(), quint64(clave.size())) == 0;
    if (!existe || clave.isEmpty() || !coincide) {
        m_porCuenta.anotar(email, ahoraMs);
        m_porDireccion.anotar(p.direccion, ahoraMs);
        return errorGrant(QStringLiteral("Invalid login credentials"));
    }
    // Success clears only the account's failures; the client address keeps its count until its
    // entries age out of the window.
    m_porCuenta.fallos.remove(email);
    return sesionNueva(u->valor(QStringLiteral("id")).toString(), u->valor(QStringLiteral("email")).toString(), {});
}

// m_alTerminar, when set, gets the session id after the update, whether or not a row matched.
void Autenticacion::revocar(const QString &sesion)
{
    m_bd.ejecutar(QStringLiteral("UPDATE sesiones_auth SET revocada = 1 WHERE id = ?"), {sesion});
    if (m_alTerminar)
        m_alTerminar(sesion);
}

// Answers with an empty JSON object both when the address has no account and when a mail was
// written, so the reply does not reveal accounts; a database error answers 500. The link token is
// 24 random bytes, 32 characters, stored as its hash with the creation time from which restablecer
// measures the hour.
Respuesta Autenticacion::recuperar(const Peticion &p, const QString &baseUrl)
{
    const QString email = QJsonDocument::fromJson(p.cuerpo).object().value(QStringLiteral("email")).toString();
    // Only the presence of '@' is checked; the value is trimmed and lowercased just for the
    // lookup.
    if (!email.contains(QLatin1Char('@')))
        return respuestaJson(QJsonObject{{QStringLiteral("error"), QStringLiteral("validation_failed")},
                                         {QStringLiteral("error_description"), QStringLiteral("Invalid email")}},
                             400);
    const auto u = m_bd.consultar(QStringLiteral("SELECT id, email FROM usuarios WHERE email = ?"),
                                  {email.trimmed().toLower()});
    if (!u)
        return respuestaJson(QJsonObject{{QStringLiteral("error"), QStringLiteral("server_error")}}, 500);
    // The answer is the same whether or not the address has an account.
    if (u->vacia())
        return respuestaJson(QJsonObject{});
    const QString token = QString::fromLatin1(base64Url(aleatorio(24)));
    m_bd.ejecutar(QStringLiteral("INSERT INTO recuperaciones (huella, usuario_id, creado) VALUES (?, ?, ?)"),
                  {huella(token), u->valor(QStringLiteral("id")), ahora()});
    // Each mail is its own file, named by UTC time to the millisecond plus nuevoId(), and is made
    // readable and writable by the owner alone because it holds a working link.
    QDir().mkpath(m_carpetaCorreos);
    const QString nombre = QStringLiteral("%1-%2.eml")
                               .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")),
                                    nuevoId());
    QFile archivo(QDir(m_carpetaCorreos).filePath(nombre));
    if (!archivo.open(QIODevice::WriteOnly))
        return respuestaJson(QJsonObject{{QStringLiteral("error"), QStringLiteral("server_error")},
                                         {QStringLiteral("error_description"), QStringLiteral("Error sending recovery email")}},
                             500);
    archivo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The link carries the plaintext token; restablecer finds the row again through huella.
    const QString destino = u->valor(QStringLiteral("email")).toString();
    const QString texto = QStringLiteral(
                              "To: %1\r\nSubject: Restablece tu contraseña\r\nDate: %2\r\n"
                              "Content-Type: text/plain; charset=utf-8\r\n\r\n"
                              "Hola:\r\n\r\nPediste restablecer la contraseña de Murendal Local. "
                              "Abre este enlace para elegir una nueva:\r\n\r\n"
                              "%3/auth/v1/verify?type=recovery&token=%4\r\n\r\n"
                              "Si no lo pediste, ignora este correo.\r\n")
                              .arg(destino, QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date), baseUrl, token);
    archivo.write(texto.toUtf8());
    archivo.close();
    return respuestaJson(QJsonObject{});
}

// Revoking the session ends its access tokens at verificar and its refresh tokens at refrescar;
// the answer is 204 with no body.
Respuesta Autenticacion::salir(const Identidad &quien)
{
    revocar(quien.sesion);
    Respuesta r;
    r.estado = 204;
    return r;
}

static QString escaparHtml(const QString &s)
{
    return s.toHtmlEscaped();
}

static bool redireccionLocal(const QUrl &u)
{
    const QString host = u.host();
    return u.isValid() && u.scheme() == QLatin1String("http") && u.userInfo().isEmpty()
        && (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1"));
}

// titulo is escaped here but cuerpo is inserted as is, so callers must escape every value they put
// into it, as autorizar and formularioClave do.
static Respuesta pagina(const QString &titulo, const QString &cuerpo, int estado = 200)
{
    Respuesta r;
    r.estado = estado;
    r.tipo = "text/html; charset=utf-8";
    // The pages carry no script, post only to this server and are never framed by another site.
    r.cabeceras << qMakePair(QByteArray("Content-Security-Policy"),
                             QByteArray("default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
                                        "frame-ancestors 'none'"))
                << qMakePair(QByteArray("X-Frame-Options"), QByteArray("DENY"))
                << qMakePair(QByteArray("Cache-Control"), QByteArray("no-store"))
                << qMakePair(QByteArray("Referrer-Policy"), QByteArray("no-referrer"));
    r.cuerpo = QStringLiteral("<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>%1</title>"
                              "<style>body{font-family:sans-serif;max-width:28rem;margin:3rem auto}"
                              "a{display:block;padding:.8rem;margin:.4rem 0;border:1px solid #ccc;border-radius:8px;"
                              "text-decoration:none;color:#111}small{color:#666}"
                              "label{display:block;margin:.8rem 0 .2rem}input{width:100%;padding:.6rem;box-sizing:border-box;"
                              "border:1px solid #bbb;border-radius:8px;font-size:1rem}button{margin-top:1rem;padding:.7rem 1.2rem;"
                              "border:0;border-radius:8px;background:#0e3325;color:#fff;font-size:1rem}"
                              ".error{color:#b00020}</style></head>"
                              "<body><h1>%1</h1>%2</body></html>")
                   .arg(escaparHtml(titulo), cuerpo)
                   .toUtf8();
    return r;
}

// Enables the picker with the given addresses, normalized like stored ones; an empty list still
// enables it, but then no account is offered.
void Autenticacion::activarSelector(const QStringList &emails)
{
    m_selector = QStringList();
    for (const QString &e : emails)
        *m_selector << e.trimmed().toLower();
}

// Both picker pages answer with this 404 while activarSelector has not been called.
static Respuesta selectorAusente()
{
    return pagina(QStringLiteral("Inicio con Google no disponible"),
                  QStringLiteral("<p>Este servidor no ofrece el inicio con Google.</p>"), 404);
}

// Validates the provider, a local redirect and a PKCE challenge, then stores the flow under the
// hash of a 24-byte random id after purging flows older than 10 minutes. The page lists only
// accounts whose email is in the picker list, ordered by business name then email, each linking to
// elegir with the flow id and user id.
Respuesta Autenticacion::autorizar(const Peticion &p)
{
    // Picking any account is a sign-in without a password: only the demo's, only on a demo server.
    if (!m_selector)
        return selectorAusente();
    if (p.parametro(QStringLiteral("provider")) != QLatin1String("google"))
        return pagina(QStringLiteral("Proveedor no disponible"), QStringLiteral("<p>Solo se admite Google.</p>"), 400);
    const QUrl destino(p.parametro(QStringLiteral("redirect_to")));
    if (!redireccionLocal(destino))
        return pagina(QStringLiteral("Dirección de retorno no permitida"),
                      QStringLiteral("<p>El retorno debe ser una dirección local (localhost).</p>"), 400);
    const QString reto = p.parametro(QStringLiteral("code_challenge"));
    const QString metodo = p.parametro(QStringLiteral("code_challenge_method")).toLower();
    // The method was lowercased, so S256 and s256 both pass and are stored as s256, the value
    // token() compares against.
    if (reto.isEmpty() || (metodo != QLatin1String("s256") && metodo != QLatin1String("plain")))
        return pagina(QStringLiteral("Falta el código PKCE"),
                      QStringLiteral("<p>El inicio con Google necesita code_challenge y code_challenge_method.</p>"), 400);

    const QString flujo = QString::fromLatin1(base64Url(aleatorio(24)));
    m_bd.ejecutar(QStringLiteral("DELETE FROM flujos_oauth WHERE creado < ?"), {ahora() - segundosFlujo});
    m_bd.ejecutar(QStringLiteral("INSERT INTO flujos_oauth (huella, reto, metodo, redirigir, creado) VALUES (?, ?, ?, ?, ?)"),
                  {huella(flujo), reto, metodo, destino.toString(QUrl::FullyEncoded), ahora()});

    const auto cuentas = m_bd.consultar(QStringLiteral(
        "SELECT u.id, u.email, p.nombre, p.rol, n.nombre AS negocio FROM usuarios u "
        "LEFT JOIN perfiles p ON p.id = u.id LEFT JOIN negocios n ON n.id = p.negocio_id ORDER BY n.nombre, u.email"));
    QString lista;
    // cuentas is null when the query fails, which the loop condition turns into an empty list and
    // the page saying there are no accounts.
    for (int i = 0; cuentas && i < cuentas->filas.size(); ++i) {
        if (!m_selector->contains(cuentas->valor(QStringLiteral("email"), i).toString()))
            continue;
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("flujo"), flujo);
        q.addQueryItem(QStringLiteral("usuario"), cuentas->valor(QStringLiteral("id"), i).toString());
        // Every value, the already percent-encoded query included, is HTML-escaped because pagina
        // inserts this body unescaped.
        lista += QStringLiteral("<a href=\"/auth/v1/authorize/elegir?%1\">%2<br><small>%3 · %4 · %5</small></a>")
                     .arg(escaparHtml(q.toString(QUrl::FullyEncoded)),
                          escaparHtml(cuentas->valor(QStringLiteral("email"), i).toString()),
                          escaparHtml(cuentas->valor(QStringLiteral("nombre"), i).toString()),
                          escaparHtml(cuentas->valor(QStringLiteral("rol"), i).toString()),
                          escaparHtml(cuentas->valor(QStringLiteral("negocio"), i).toString()));
    }
    if (lista.isEmpty())
        lista = QStringLiteral("<p>No hay cuentas.</p>");
    return pagina(QStringLiteral("Elige una cuenta"), lista);
}

// Rechecks the flow's age and that the chosen account is in the picker list, since the user id
// arrives as a request parameter, then swaps the flow for a one-use code in one transaction and
// redirects to the stored address with the code added.
Respuesta Autenticacion::elegir(const Peticion &p)
{
    if (!m_selector)
        return selectorAusente();
    const QString flujo = p.parametro(QStringLiteral("flujo"));
    const auto f = m_bd.consultar(QStringLiteral("SELECT reto, metodo, redirigir, creado FROM flujos_oauth WHERE huella = ?"),
                                  {huella(flujo)});
    // A flow created at t=1000 is accepted up to t=1600 and refused from t=1601.
    if (!f || f->vacia() || f->valor(QStringLiteral("creado")).toLongLong() + segundosFlujo < ahora())
        return pagina(QStringLiteral("El inicio venció"), QStringLiteral("<p>Vuelve a empezar desde el programa.</p>"), 400);
    const QString usuario = p.parametro(QStringLiteral("usuario"));
    const auto u = m_bd.consultar(QStringLiteral("SELECT id, email FROM usuarios WHERE id = ?"), {usuario});
    if (!u || u->vacia() || !m_selector->contains(u->valor(QStringLiteral("email")).toString()))
        return pagina(QStringLiteral("Cuenta desconocida"), QString(), 400);
    // The code is a fresh id stored only as its hash, beside the flow's challenge and method for
    // token() to check.
    const QString codigo = nuevoId();
    Transaccion tx(m_bd);
    m_bd.ejecutar(QStringLiteral("DELETE FROM flujos_oauth WHERE huella = ?"), {huella(flujo)});
    m_bd.ejecutar(QStringLiteral("INSERT INTO codigos_oauth (huella, usuario_id, reto, metodo, creado) VALUES (?, ?, ?, ?, ?)"),
                  {huella(codigo), usuario, f->valor(QStringLiteral("reto")), f->valor(QStringLiteral("metodo")), ahora()});
    if (!tx.confirmar())
        return pagina(QStringLiteral("No se pudo continuar"), QString(), 503);
    QUrl destino(f->valor(QStringLiteral("redirigir")).toString());
    if (destino.path().isEmpty())
        destino.setPath(QStringLiteral("/"));
    QUrlQuery q(destino);
    q.addQueryItem(QStringLiteral("code"), codigo);
    destino.setQuery(q);
    Respuesta r;
    r.estado = 302;
    r.tipo = "text/plain; charset=utf-8";
    r.cabeceras << qMakePair(QByteArray("Location"), destino.toString(QUrl::FullyEncoded).toUtf8());
    return r;
}

// A form body: '+' is a space there, unlike in the query strings of the REST interface.
static QString campo(const QByteArray &cuerpo, const QString &nombre)
{
    // Splits on '&', takes the key before the first '=', and returns the first field with that
    // name; '+' becomes a space before percent-decoding, so "clave=a+b%2B" yields "a b+". A
    // missing field, or one without '=', gives an empty string.
    for (const QByteArray &par : cuerpo.split('&')) {
        const int igual = par.indexOf('=');
        QByteArray clave = igual < 0 ? par : par.left(igual);
        QByteArray valor = igual < 0 ? QByteArray() : par.mid(igual + 1);
        if (QUrl::fromPercentEncoding(clave.replace('+', ' ')) == nombre)
            return QUrl::fromPercentEncoding(valor.replace('+', ' '));
    }
    return {};
}

static Respuesta formularioClave(const QString &token, const QString &error = {}, int estado = 200)
{
    // The first arg call fills %1 with the escaped error paragraph, empty when there is no error,
    // and %2 with the escaped token; the second fills both %3 with minimoClave, so the browser
    // also asks for 6 characters.
    return pagina(QStringLiteral("Nueva contraseña"),
                  QStringLiteral("<p>Elige la nueva contraseña de tu cuenta de Murendal Local.</p>%1"
                                 "<form method=\"post\" action=\"/auth/v1/verify\">"
                                 "<input type=\"hidden\" name=\"type\" value=\"recovery\">"
                                 "<input type=\"hidden\" name=\"token\" value=\"%2\">"
                                 "<label for=\"clave\">Nueva contraseña</label>"
                                 "<input id=\"clave\" name=\"clave\" type=\"password\" autocomplete=\"new-password\" "
                                 "minlength=\"%3\" required>"
                                 "<label for=\"repetida\">Repite la contraseña</label>"
                                 "<input id=\"repetida\" name=\"repetida\" type=\"password\" autocomplete=\"new-password\" "
                                 "minlength=\"%3\" required>"
                                 "<button type=\"submit\">Guardar contraseña</button></form>")
                      .arg(error.isEmpty() ? QString() : QStringLiteral("<p class=\"error\">%1</p>").arg(escaparHtml(error)),
                           escaparHtml(token))
                      .arg(minimoClave),
                  estado);
}

// A GET with a live link shows the form; a POST with matching passwords of the right length stores
// a new hash and spends the link in one transaction. Other methods or a type other than recovery
// get 400, a database failure 503, and an empty, unknown or expired token 410.
Respuesta Autenticacion::restablecer(const Peticion &p)
{
    const bool enviar = p.metodo == "POST";
    const QString tipo = enviar ? campo(p.cuerpo, QStringLiteral("type")) : p.parametro(QStringLiteral("type"));
    const QString token = enviar ? campo(p.cuerpo, QStringLiteral("token")) : p.parametro(QStringLiteral("token"));
    if ((p.metodo != "GET" && !enviar) || tipo != QLatin1String("recovery"))
        return pagina(QStringLiteral("Enlace no válido"), QStringLiteral("<p>Este enlace no sirve para cambiar la contraseña.</p>"), 400);
    // Expired links are deleted before the lookup, so a link created at t=1000 still works at
    // t=4600 and is gone at t=4601.
    m_bd.ejecutar(QStringLiteral("DELETE FROM recuperaciones WHERE creado < ?"), {ahora() - segundosRecuperacion});
    const auto fila = m_bd.consultar(QStringLiteral("SELECT usuario_id FROM recuperaciones WHERE huella = ?"), {huella(token)});
    if (!fila)
        return pagina(QStringLiteral("No se pudo continuar"), QStringLiteral("<p>Inténtalo de nuevo en un momento.</p>"), 503);
    if (token.isEmpty() || fila->vacia())
        return pagina(QStringLiteral("El enlace ya no sirve"),
                      QStringLiteral("<p>El enlace ya se usó o venció. Pide otro desde «¿Olvidaste tu contraseña?» en Murendal Local.</p>"),
                      410);
    if (!enviar)
        return formularioClave(token);

    const QString clave = campo(p.cuerpo, QStringLiteral("clave"));
    // Mismatch and length errors show the form again with the same token, which stays valid until
    // its hour runs out.
    if (clave != campo(p.cuerpo, QStringLiteral("repetida")))
        return formularioClave(token, QStringLiteral("Las dos contraseñas no coinciden."), 400);
    if (clave.size() < minimoClave || clave.size() > maximoClave)
        return formularioClave(token, QStringLiteral("La contraseña debe tener entre %1 y %2 caracteres.").arg(minimoClave).arg(maximoClave), 400);
    const auto hash = hashClave(clave, m_coste);
    if (!hash)
        return pagina(QStringLiteral("No se pudo continuar"), QStringLiteral("<p>Inténtalo de nuevo en un momento.</p>"), 503);
    // The link is spent in the same transaction that changes the password: it works once.
    Transaccion tx(m_bd);
    const bool ok = m_bd.ejecutar(QStringLiteral("DELETE FROM recuperaciones WHERE huella = ?"), {huella(token)})
        && m_bd.ejecutar(QStringLiteral("UPDATE usuarios SET hash = ? WHERE id = ?"), {*hash, fila->valor(QStringLiteral("usuario_id"))});
    if (!ok || !tx.confirmar())
        return pagina(QStringLiteral("No se pudo continuar"), QStringLiteral("<p>Inténtalo de nuevo en un momento.</p>"), 503);
    return pagina(QStringLiteral("Contraseña cambiada"),
                  QStringLiteral("<p>Listo. Vuelve a Murendal Local e inicia sesión con tu nueva contraseña.</p>"));
}

} // namespace nube
