#include "cliente_nube.h"

#include "hilo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUrlQuery>

namespace murendal::datos {

Q_LOGGING_CATEGORY(lcNube, "murendal.datos.nube")

// Refresh a minute before the access token expires, as the backend's own client does.
static constexpr qint64 kMargenRefrescoS = 60;
// A refresh that got no answer may have been carried out: the first retry comes well within
// the backend's ten-second grace for the spent token; later ones every 30 s (offline).
static constexpr int kMsReintentoRefresco = 3000;
static constexpr int kMsReintentoRefrescoSinRed = 30000;

Consulta &Consulta::eq(const QString &col, const QString &v)
{
    filtros.append({col, QStringLiteral("eq.") + v});
    return *this;
}

Consulta &Consulta::gte(const QString &col, const QString &v)
{
    filtros.append({col, QStringLiteral("gte.") + v});
    return *this;
}

Consulta &Consulta::en(const QString &col, const QStringList &valores)
{
    QStringList citados;
    for (const QString &v : valores) {
        // Values holding the list's own punctuation travel double-quoted.
        if (v.contains(QRegularExpression(QStringLiteral("[,()\"\\\\ ]")))) {
            QString e = v;
            e.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
            citados << QLatin1Char('"') + e + QLatin1Char('"');
        } else {
            citados << v;
        }
    }
    filtros.append({col, QStringLiteral("in.(%1)").arg(citados.join(QLatin1Char(',')))});
    return *this;
}

std::optional<Sesion> Sesion::desdeJson(const QJsonObject &o)
{
    Sesion s;
    s.accessToken = o.value("access_token").toString();
    s.refreshToken = o.value("refresh_token").toString();
    s.expiraEn = o.value("expires_at").toInteger();
    const QJsonObject user = o.value("user").toObject();
    s.usuarioId = user.value("id").toString();
    s.email = user.value("email").toString();
    if (s.accessToken.isEmpty() || s.usuarioId.isEmpty())
        return std::nullopt;
    return s;
}

QJsonObject Sesion::json() const
{
    return {{"access_token", accessToken},
            {"refresh_token", refreshToken},
            {"token_type", "bearer"},
            {"expires_at", expiraEn},
            {"user", QJsonObject{{"id", usuarioId}, {"email", email}}}};
}

ClienteNube::ClienteNube(TransporteHttp &transporte, AlmacenLocal &almacen, QUrl base, QString clavePublica,
                         const Reloj &reloj, QObject *parent)
    : QObject(parent), m_transporte(transporte), m_almacen(almacen), m_base(std::move(base)),
      m_clave(std::move(clavePublica)), m_reloj(reloj)
{
    m_refresco.setSingleShot(true);
    // Started without waiting: the refresh frees itself when it ends and reports through signals.
    connect(&m_refresco, &QTimer::timeout, this, [this] { (void)refrescar(); });
    // A session stored before the device remembered its user.
    if (const auto s = sesion(); s && !m_almacen.leer(QString::fromLatin1(kClaveUsuarioAnterior)))
        recordarUsuario(*s);
    programarRefresco();
    // The last run ended while a refresh was on its way (killed, power cut): ask again now.
    if (sesion() && m_almacen.leer(QString::fromLatin1(kClaveRefrescoEnCurso)))
        m_refresco.start(0);
}

std::optional<Sesion> ClienteNube::sesion() const
{
    comprobarHilo(this, "ClienteNube::sesion");
    const auto texto = m_almacen.leer(QString::fromLatin1(kClaveSesion));
    if (!texto)
        return std::nullopt;
    if (!m_sesionLeida || *texto != m_sesionTexto) {
        m_sesionLeida = Sesion::desdeJson(QJsonDocument::fromJson(texto->toUtf8()).object());
        m_sesionTexto = *texto;
    }
    return m_sesionLeida;
}

QString ClienteNube::usuarioId() const
{
    const auto s = sesion();
    return s ? s->usuarioId : QString();
}

QString ClienteNube::usuarioDelEquipo() const
{
    if (const auto s = sesion())
        return s->usuarioId;
    const auto anterior = m_almacen.leer(QString::fromLatin1(kClaveUsuarioAnterior));
    return anterior ? QJsonDocument::fromJson(anterior->toUtf8()).object().value("id").toString() : QString();
}

bool ClienteNube::sesionVencida() const
{
    return !sesion() && !usuarioDelEquipo().isEmpty();
}

Resultado<void> ClienteNube::guardarSesion(const Sesion &s, const QString &evento)
{
    // A session that is not stored does not exist for the next request: say so, announce nothing.
    if (auto r = m_almacen.guardar(QString::fromLatin1(kClaveSesion),
                                   QString::fromUtf8(QJsonDocument(s.json()).toJson(QJsonDocument::Compact)));
        !r)
        return Fallo{QStringLiteral("No se pudo guardar la sesión en este equipo: ") + r.error()};
    // New tokens: no refresh of the old ones is pending any more (at worst one more refresh).
    (void)m_almacen.borrar(QString::fromLatin1(kClaveRefrescoEnCurso));
    m_refrescosSinRespuesta = 0;
    recordarUsuario(s);
    programarRefresco();
    if (evento == QLatin1String("TOKEN_REFRESHED"))
        emit tokenRenovado(s.accessToken);
    emit sesionCambiada(evento);
    return {};
}

void ClienteNube::recordarUsuario(const Sesion &s)
{
    // A failed write only costs the notice after a refused refresh: the role still comes
    // from the next sign-in.
    (void)m_almacen.guardar(QString::fromLatin1(kClaveUsuarioAnterior),
                            QString::fromUtf8(QJsonDocument(QJsonObject{{"id", s.usuarioId}, {"email", s.email}})
                                                  .toJson(QJsonDocument::Compact)));
}

void ClienteNube::olvidarSesion(const QString &evento)
{
    // Signing out hands the device back; a session that ended on its own keeps its user.
    if (evento == QLatin1String("SIGNED_OUT"))
        (void)m_almacen.borrar(QString::fromLatin1(kClaveUsuarioAnterior)); // at worst, "sesión vencida" shows
    // The pages are told either way; a session the store kept is logged, for it would come back.
    if (auto r = m_almacen.borrar(QString::fromLatin1(kClaveSesion)); !r)
        qCCritical(lcNube) << "no se pudo borrar la sesión:" << r.error();
    (void)m_almacen.borrar(QString::fromLatin1(kClaveRefrescoEnCurso)); // at worst a refresh without a session, which does nothing
    m_refrescosSinRespuesta = 0;
    m_refresco.stop();
    emit sesionCambiada(evento);
}

void ClienteNube::programarRefresco()
{
    const auto s = sesion();
    if (!s || s->refreshToken.isEmpty()) {
        m_refresco.stop();
        return;
    }
    const qint64 faltaS = s->expiraEn - kMargenRefrescoS - m_reloj.ahora() / 1000;
    m_refresco.start(int(std::clamp<qint64>(faltaS, 1, 3600) * 1000));
}

Tarea<RespuestaHttp> ClienteNube::enviar(PeticionHttp peticion)
{
    comprobarHilo(this, "ClienteNube");
    // The awaiter is a named local: GCC 12 destroys a lambda temporary inside a co_await twice.
    Espera<RespuestaHttp> espera([this, peticion](std::function<void(RespuestaHttp)> listo) {
        m_transporte.enviar(peticion, std::move(listo));
    });
    co_return co_await espera;
}

RespuestaNube ClienteNube::interpretar(const RespuestaHttp &http, Filas1 filas)
{
    RespuestaNube r;
    r.status = http.status;
    if (http.status == 0) {
        qCDebug(lcNube) << "sin respuesta:" << http.errorRed;
        r.error = ErrorNube{QString::fromUtf8(kTextoSinConexion), {}, {}};
        r.tiempoAgotado = http.tiempoAgotado;
        return r;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(http.cuerpo);
    if (http.status >= 400) {
        const QJsonObject o = doc.object();
        ErrorNube e;
        e.message = o.value("message").toString(o.value("msg").toString(o.value("error_description").toString()));
        e.details = o.value("details").toString();
        e.code = o.value("code").isString() ? o.value("code").toString()
                                            : (o.value("code").isDouble() ? QString::number(o.value("code").toInt())
                                                                          : o.value("error").toString());
        if (e.message.isEmpty())
            e.message = QStringLiteral("Error %1 del servidor").arg(http.status);
        r.error = e;
        return r;
    }
    r.datos = doc.isArray() ? QJsonValue(doc.array()) : doc.isObject() ? QJsonValue(doc.object()) : QJsonValue();
    if (filas == Filas1::Opcional && r.datos.isArray()) {
        const QJsonArray a = r.datos.toArray();
        if (a.size() > 1) {
            r.error = ErrorNube{QStringLiteral("Se esperaba a lo sumo una fila"), {}, QStringLiteral("PGRST116")};
            r.datos = {};
        } else {
            r.datos = a.isEmpty() ? QJsonValue() : a.first();
        }
    }
    return r;
}

Tarea<void> ClienteNube::asegurarToken()
{
    const auto s = sesion();
    if (!s || s->refreshToken.isEmpty() || s->expiraEn - kMargenRefrescoS / 2 > m_reloj.ahora() / 1000)
        co_return;
    // A failed refresh needs nothing here: the request goes with the token it has and its 401 is handled.
    (void)co_await refrescar();
}

Tarea<RespuestaNube> ClienteNube::pedir(QByteArray metodo, QString ruta, QUrlQuery query, QByteArray cuerpo,
                                        QList<std::pair<QByteArray, QByteArray>> extra, Filas1 filas)
{
    co_await asegurarToken();
    for (int intento = 0;; ++intento) {
        PeticionHttp p;
        p.metodo = metodo;
        p.url = m_base.resolved(QUrl(ruta));
        p.url.setQuery(query);
        p.cuerpo = cuerpo;
        const auto s = sesion();
        p.cabeceras = {{"apikey", m_clave.toUtf8()},
                       {"Authorization", "Bearer " + (s ? s->accessToken : m_clave).toUtf8()},
                       {"Content-Type", "application/json"},
                       {"Accept", filas == Filas1::Exacta ? "application/vnd.pgrst.object+json" : "application/json"}};
        p.cabeceras.append(extra);
        const RespuestaNube r = interpretar(co_await enviar(p), filas);
        // An access token the backend no longer takes is renewed once, then the call is retried.
        if (r.status == 401 && intento == 0 && s && !s->refreshToken.isEmpty() && co_await refrescar())
            continue;
        co_return r;
    }
}

Tarea<RespuestaNube> ClienteNube::leer(Consulta c)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("select"), c.select);
    for (const auto &[col, filtro] : c.filtros)
        q.addQueryItem(col, QString::fromUtf8(QUrl::toPercentEncoding(filtro, "(),.")));
    if (!c.orden.isEmpty())
        q.addQueryItem(QStringLiteral("order"), c.orden);
    if (c.desde)
        q.addQueryItem(QStringLiteral("offset"), QString::number(*c.desde));
    if (c.limite)
        q.addQueryItem(QStringLiteral("limit"), QString::number(*c.limite));
    co_return co_await pedir(QByteArray("GET"), QStringLiteral("/rest/v1/") + c.tabla, q, QByteArray(), QList<std::pair<QByteArray, QByteArray>>(), c.filas);
}

Tarea<RespuestaNube> ClienteNube::insertar(QString tabla, QJsonObject fila)
{
    // (Braced lists stay out of co_await expressions: GCC 12 miscompiles them there.)
    QList<std::pair<QByteArray, QByteArray>> extra;
    extra.append({QByteArray("Prefer"), QByteArray("return=minimal")});
    co_return co_await pedir(QByteArray("POST"), QStringLiteral("/rest/v1/") + tabla, QUrlQuery(),
                             QJsonDocument(fila).toJson(QJsonDocument::Compact), extra, Filas1::Varias);
}

Tarea<RespuestaNube> ClienteNube::upsert(QString tabla, QJsonObject fila, Resolucion resolucion)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("on_conflict"), QStringLiteral("id"));
    const QByteArray prefer = resolucion == Resolucion::Ignorar ? "resolution=ignore-duplicates,return=minimal"
                                                                : "resolution=merge-duplicates,return=minimal";
    QList<std::pair<QByteArray, QByteArray>> extra;
    extra.append({QByteArray("Prefer"), prefer});
    co_return co_await pedir(QByteArray("POST"), QStringLiteral("/rest/v1/") + tabla, q,
                             QJsonDocument(fila).toJson(QJsonDocument::Compact), extra, Filas1::Varias);
}

Tarea<RespuestaNube> ClienteNube::rpc(QString funcion, QJsonObject args)
{
    co_return co_await pedir(QByteArray("POST"), QStringLiteral("/rest/v1/rpc/") + funcion, QUrlQuery(),
                             QJsonDocument(args).toJson(QJsonDocument::Compact), QList<std::pair<QByteArray, QByteArray>>(), Filas1::Varias);
}

Tarea<Resultado<QString>> ClienteNube::pedirToken(QString tipo, QJsonObject cuerpo)
{
    PeticionHttp p;
    p.metodo = "POST";
    p.url = m_base.resolved(QUrl(QStringLiteral("/auth/v1/token")));
    p.url.setQuery(QStringLiteral("grant_type=") + tipo);
    p.cuerpo = QJsonDocument(cuerpo).toJson(QJsonDocument::Compact);
    p.cabeceras = {{"apikey", m_clave.toUtf8()}, {"Content-Type", "application/json"}};
    const RespuestaHttp http = co_await enviar(p);
    const RespuestaNube r = interpretar(http, Filas1::Varias);
    if (!r.ok())
        co_return Fallo{r.mensaje()};
    QJsonObject o = r.datos.toObject();
    if (!o.contains("expires_at") && o.contains("expires_in"))
        o.insert("expires_at", m_reloj.ahora() / 1000 + o.value("expires_in").toInteger());
    const auto s = Sesion::desdeJson(o);
    if (!s)
        co_return Fallo{QStringLiteral("Respuesta de sesión incompleta")};
    if (auto g = guardarSesion(*s, tipo == QLatin1String("refresh_token") ? QStringLiteral("TOKEN_REFRESHED")
                                                                           : QStringLiteral("SIGNED_IN"));
        !g)
        co_return Fallo{g.error()};
    co_return s->usuarioId;
}

Tarea<Resultado<QString>> ClienteNube::entrarConClave(QString email, QString clave)
{
    QJsonObject cuerpo;
    cuerpo.insert("email", email.trimmed());
    cuerpo.insert("password", clave);
    co_return co_await pedirToken(QStringLiteral("password"), cuerpo);
}

Tarea<Resultado<QString>> ClienteNube::canjearCodigo(QString codigo, QString verificador)
{
    QJsonObject cuerpo;
    cuerpo.insert("auth_code", codigo);
    cuerpo.insert("code_verifier", verificador);
    co_return co_await pedirToken(QStringLiteral("pkce"), cuerpo);
}

Tarea<Resultado<void>> ClienteNube::recuperarClave(QString email)
{
    PeticionHttp p;
    p.metodo = "POST";
    p.url = m_base.resolved(QUrl(QStringLiteral("/auth/v1/recover")));
    p.cuerpo = QJsonDocument(QJsonObject{{"email", email}}).toJson(QJsonDocument::Compact);
    p.cabeceras = {{"apikey", m_clave.toUtf8()}, {"Content-Type", "application/json"}};
    const RespuestaNube r = interpretar(co_await enviar(p), Filas1::Varias);
    if (!r.ok())
        co_return Fallo{r.mensaje()};
    co_return Resultado<void>();
}

QUrl ClienteNube::urlAutorizar(const QString &proveedor, const QString &redireccion, const QString &desafio) const
{
    QUrl url = m_base.resolved(QUrl(QStringLiteral("/auth/v1/authorize")));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("provider"), proveedor);
    q.addQueryItem(QStringLiteral("redirect_to"), QString::fromUtf8(QUrl::toPercentEncoding(redireccion)));
    q.addQueryItem(QStringLiteral("code_challenge"), desafio);
    q.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
    q.addQueryItem(QStringLiteral("prompt"), QStringLiteral("select_account"));
    // The stand-in's demo account picker asks for the key; the hosted backend ignores it.
    q.addQueryItem(QStringLiteral("apikey"), m_clave);
    url.setQuery(q);
    return url;
}

Tarea<bool> ClienteNube::refrescar()
{
    // One refresh at a time; a caller that waited finds the token already renewed.
    const auto antes = sesion();
    Cerrojo::Guardia guardia = co_await m_refrescando.tomar();
    const auto s = sesion();
    if (!s || s->refreshToken.isEmpty())
        co_return false;
    if (antes && s->accessToken != antes->accessToken)
        co_return true;
    PeticionHttp p;
    p.metodo = "POST";
    p.url = m_base.resolved(QUrl(QStringLiteral("/auth/v1/token")));
    p.url.setQuery(QStringLiteral("grant_type=refresh_token"));
    p.cuerpo = QJsonDocument(QJsonObject{{"refresh_token", s->refreshToken}}).toJson(QJsonDocument::Compact);
    p.cabeceras = {{"apikey", m_clave.toUtf8()}, {"Content-Type", "application/json"}};
    // Unsaved, a start after a kill refreshes at the old token's expiry: past the grace.
    if (auto marca = m_almacen.guardar(QString::fromLatin1(kClaveRefrescoEnCurso), QStringLiteral("1")); !marca)
        qCWarning(lcNube) << "no se pudo anotar el refresco en curso:" << marca.error();
    const RespuestaHttp http = co_await enviar(p);
    if (http.status == 0 || http.status >= 500 || http.status == 429) {
        // Offline or a backend in trouble: keep the session and try again soon, while a
        // refresh that was carried out without its answer can still be asked for again.
        m_refresco.start(m_refrescosSinRespuesta++ == 0 ? kMsReintentoRefresco : kMsReintentoRefrescoSinRed);
        co_return false;
    }
    const RespuestaNube r = interpretar(http, Filas1::Varias);
    QJsonObject o = r.datos.toObject();
    if (!o.contains("expires_at") && o.contains("expires_in"))
        o.insert("expires_at", m_reloj.ahora() / 1000 + o.value("expires_in").toInteger());
    const auto nueva = r.ok() ? Sesion::desdeJson(o) : std::nullopt;
    if (!nueva) {
        // The backend refused the refresh token: the session is over and the user must be told,
        // or every upload would stop at its first row forever.
        qCWarning(lcNube) << "la sesión venció:" << r.mensaje();
        olvidarSesion(QStringLiteral("SESION_VENCIDA"));
        co_return false;
    }
    if (auto g = guardarSesion(*nueva, QStringLiteral("TOKEN_REFRESHED")); !g) {
        qCWarning(lcNube) << g.error();
        co_return false;
    }
    co_return true;
}

Tarea<void> ClienteNube::salir()
{
    const auto s = sesion();
    olvidarSesion(QStringLiteral("SIGNED_OUT"));
    if (!s)
        co_return;
    PeticionHttp p;
    p.metodo = "POST";
    p.url = m_base.resolved(QUrl(QStringLiteral("/auth/v1/logout")));
    p.cabeceras = {{"apikey", m_clave.toUtf8()}, {"Authorization", "Bearer " + s->accessToken.toUtf8()}};
    // The device has already forgotten the session; revoking it on the backend is a courtesy.
    (void)co_await enviar(p);
}

} // namespace murendal::datos
