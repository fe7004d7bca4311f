#include "servidor.h"

#include "catalogo.h"
#include "demo.h"
#include "recepcion.h"
#include "valores.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMimeDatabase>
#include <QSet>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

#include <sodium.h>

namespace nube {

// Only stores the options: nothing is opened, created or listened on until iniciar runs.
Servidor::Servidor(Opciones opciones, QObject *padre)
    : QObject(padre), m_op(std::move(opciones))
{
}

Servidor::~Servidor() = default;

QString Servidor::baseUrl() const
{
    // m_puerto is 0 until iniciar has listened; with option puerto 0 it becomes the port the
    // system chose, so the URL is only meaningful after a successful start.
    return QStringLiteral("http://127.0.0.1:%1").arg(m_puerto);
}

QString Servidor::archivoClave() const { return QDir(m_op.datos).filePath(QStringLiteral("clave-publicable")); }
QString Servidor::archivoCuentas() const { return QDir(m_op.datos).filePath(QStringLiteral("cuentas-demo.txt")); }

// Reads a secret file, or creates it with `nuevo` (readable by the owner only) when absent.
static std::optional<QByteArray> secretoEnArchivo(const QString &ruta, const QByteArray &nuevo)
{
    // An existing file is never rewritten: its content wins over `nuevo`, so keys and secrets
    // survive restarts.
    QFile f(ruta);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray v = f.readAll().trimmed();
        // A file that is empty after trimming yields nullopt rather than a new value, so iniciar
        // fails instead of silently replacing the secret.
        return v.isEmpty() ? std::nullopt : std::optional<QByteArray>(v);
    }
    if (!f.open(QIODevice::WriteOnly))
        return std::nullopt;
    // Permissions are narrowed right after creation, before the secret is written into the file.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // QFile::write returns the byte count, so a short write fails too; a 46-byte key must report
    // 47 bytes with its newline.
    if (f.write(nuevo + '\n') != nuevo.size() + 1 || !f.flush())
        return std::nullopt;
    // The value is returned without the newline, the same bytes the trimmed read gives on the next
    // start.
    return nuevo;
}

// A publishable key of 46 characters: a fixed prefix and 33 random letters and digits.
static QByteArray nuevaClavePublicable()
{
    // sizeof counts the terminating NUL, so the minus one leaves 62 symbols. randombytes_uniform
    // returns an unbiased index from 0 to 61.
    static const char alfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray clave = "murendal_pub_";
    while (clave.size() < 46)
        clave += alfabeto[randombytes_uniform(sizeof(alfabeto) - 1)];
    return clave;
}

// Maps a column's declared type to the affinity used in CREATE and ALTER statements: booleans are
// stored as integers, and every other type not listed falls to TEXT.
static QString afinidad(Tipo t)
{
    switch (t) {
    case Tipo::Entero:
    case Tipo::Booleano:
        return QStringLiteral("INTEGER");
    case Tipo::Numero:
        return QStringLiteral("NUMERIC");
    default:
        return QStringLiteral("TEXT");
    }
}

// Runs in one transaction and returns false at the first failed statement, so tx.confirmar() is
// reached only when every step, including the auth tables, succeeded.
bool Servidor::crearEsquema()
{
    Transaccion tx(m_bd);
    for (const Tabla &t : tablas()) {
        QStringList columnas;
        for (const Columna &c : t.columnas)
            columnas << QStringLiteral("%1 %2").arg(c.nombre, afinidad(c.tipo));
        // Table and column names come from tablas(), not from a request, and are spliced straight
        // into the SQL text.
        columnas << QStringLiteral("PRIMARY KEY (%1)").arg(t.clave);
        // IF NOT EXISTS lets this run on every start against an existing database without touching
        // its rows.
        if (!m_bd.ejecutar(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(t.nombre, columnas.join(QStringLiteral(", ")))))
            return false;
        // A data folder an earlier version made gains the columns added since.
        const auto hay = m_bd.consultar(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {t.nombre});
        // Without the current column list, missing columns cannot be detected, so the whole schema
        // step fails.
        if (!hay)
            return false;
        QSet<QString> existentes;
        for (int i = 0; i < hay->filas.size(); ++i)
            existentes.insert(hay->valor(QStringLiteral("name"), i).toString());
        // An added column only gets its affinity, with no default, so rows stored before it hold
        // NULL there.
        for (const Columna &c : t.columnas)
            if (!existentes.contains(c.nombre)
                && !m_bd.ejecutar(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(t.nombre, c.nombre, afinidad(c.tipo))))
                return false;
        // A business's rows in key order: the download's pages (by key, by offset) are read
        // from it without sorting the table for each page.
        if (t.columna(QStringLiteral("negocio_id")) && t.clave != QLatin1String("negocio_id")
            && !(m_bd.ejecutar(QStringLiteral("DROP INDEX IF EXISTS %1_negocio").arg(t.nombre))
                 && m_bd.ejecutar(QStringLiteral("CREATE INDEX IF NOT EXISTS %1_negocio_clave ON %1 (negocio_id, %2)")
                                      .arg(t.nombre, t.clave))))
            return false;
    }
    // Runs after the loop because these statements name the tables created there; the UPDATE sits
    // before the actualizada_at index and only touches rows still NULL, so repeating it each start
    // is harmless.
    const char *extras[] = {
        "CREATE INDEX IF NOT EXISTS ventas_cliente_venta ON ventas (cliente_venta_id)",
        "CREATE INDEX IF NOT EXISTS ventas_creada ON ventas (negocio_id, created_at)",
        // Sales stored before the backend kept their arrival get their time of sale instead.
        "UPDATE ventas SET actualizada_at = created_at WHERE actualizada_at IS NULL",
        "CREATE INDEX IF NOT EXISTS ventas_actualizada ON ventas (negocio_id, actualizada_at, id)",
        "CREATE INDEX IF NOT EXISTS venta_items_venta ON venta_items (venta_id)",
        "CREATE INDEX IF NOT EXISTS pagos_venta ON pagos (venta_id)",
        "CREATE INDEX IF NOT EXISTS lotes_producto ON lotes (producto_id)",
        "CREATE TABLE IF NOT EXISTS contadores (negocio_id TEXT NOT NULL, nombre TEXT NOT NULL, "
        "valor INTEGER NOT NULL, PRIMARY KEY (negocio_id, nombre))",
        "CREATE TABLE IF NOT EXISTS libro_rpc (proc TEXT NOT NULL, p_id TEXT NOT NULL, negocio_id TEXT NOT NULL, "
        "resultado TEXT, created_at TEXT, PRIMARY KEY (proc, p_id))",
    };
    for (const char *sql : extras)
        if (!m_bd.ejecutar(QString::fromLatin1(sql)))
            return false;
    // The authentication tables join the same transaction: if their creation fails, nothing is
    // confirmed.
    return m_auth->crearEsquema() && tx.confirmar();
}

// Order matters: libsodium before any random key, m_auth before crearEsquema (which calls it),
// Vivo before Rest and Procedimientos (which receive it), and listening before seeding the demo
// (which needs baseUrl's real port).
bool Servidor::iniciar(QString *error)
{
    const auto fallar = [error](const QString &texto) {
        if (error)
            *error = texto;
        return false;
    };
    // A negative result is failure; a repeated initialisation returns 1 and is accepted.
    if (sodium_init() < 0)
        return fallar(QStringLiteral("No se pudo iniciar libsodium."));
    QDir datos(m_op.datos);
    // mkpath(".") creates the data folder itself; almacen/descargas is created too so the storage
    // root exists for almacen's canonical path.
    if (!datos.mkpath(QStringLiteral(".")) || !datos.mkpath(QStringLiteral("almacen/descargas")))
        return fallar(QStringLiteral("No se pudo crear la carpeta de datos %1.").arg(m_op.datos));
    // A fresh key is generated even when the file exists; secretoEnArchivo then discards it in
    // favour of the stored one.
    const auto clave = secretoEnArchivo(archivoClave(), nuevaClavePublicable());
    // 32 random bytes become 64 hex characters on disk, turned back into bytes with fromHex when
    // Autenticacion is built.
    const auto secreto = secretoEnArchivo(datos.filePath(QStringLiteral("secreto-jwt")), aleatorio(32).toHex());
    if (!clave || !secreto)
        return fallar(QStringLiteral("No se pudieron leer ni crear las claves en %1.").arg(m_op.datos));
    m_clave = QString::fromLatin1(*clave);
    // The database holds password hashes and the businesses' data: owner-only, like the keys.
    const QString rutaBd = datos.filePath(QStringLiteral("murendal-nube.db"));
    // Creating the empty file first means the database later opens a file whose permissions are
    // already owner-only; if this open fails, abrir reports the error.
    if (!QFile::exists(rutaBd)) {
        QFile nueva(rutaBd);
        if (nueva.open(QIODevice::WriteOnly))
            nueva.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (!m_bd.abrir(rutaBd))
        return fallar(QStringLiteral("No se pudo abrir la base de datos: %1").arg(m_bd.ultimoError()));

    // The same cost is passed to Autenticacion and to the demo seeding, so seeded passwords are
    // hashed the way logins will check them.
    const CosteClave coste = m_op.pruebas ? CosteClave::Pruebas : CosteClave::Normal;
    m_auth = std::make_unique<Autenticacion>(m_bd, QByteArray::fromHex(*secreto), m_op.segundosToken,
                                             datos.filePath(QStringLiteral("correos")), coste,
                                             m_op.segundosGraciaRefresco);
    if (!crearEsquema())
        return fallar(QStringLiteral("No se pudo crear el esquema: %1").arg(m_bd.ultimoError()));
    // Vivo verifies tokens through m_auth by way of this, so both need the Servidor alive.
    m_vivo = std::make_unique<Vivo>(
        m_clave, [this](const QString &token, QString *e) { return m_auth->verificar(token, e); });
    // Ending a session in Autenticacion also ends it in Vivo.
    m_auth->alTerminarSesion([this](const QString &sesion) { m_vivo->terminarSesion(sesion); });
    m_rest = std::make_unique<Rest>(m_bd, m_vivo.get());
    m_procs = std::make_unique<Procedimientos>(m_bd, m_vivo.get());
    // Recepcion is a child of this object, so Qt deletes it; m_recepcion is only a non-owning
    // pointer to it.
    auto *recepcion = new Recepcion(
        m_op.limites, [this](const Peticion &p) { return revisarCabeceras(p); },
        [this](const Peticion &p, ConexionHttp *c) { alPedir(p, c); }, this);
    m_recepcion = recepcion;
    connect(&recepcion->websockets(), &QWebSocketServer::newConnection, this, [this, recepcion] {
        // One newConnection signal may stand for several pending sockets, so all are drained here.
        while (recepcion->websockets().hasPendingConnections())
            m_vivo->aceptar(recepcion->websockets().nextPendingConnection());
    });
    // Listens on the loopback address only.
    if (!recepcion->listen(QHostAddress::LocalHost, m_op.puerto))
        return fallar(QStringLiteral("No se pudo escuchar en 127.0.0.1:%1: %2").arg(m_op.puerto).arg(recepcion->errorString()));
    // With m_op.puerto 0, serverPort returns the port actually bound.
    m_puerto = recepcion->serverPort();

    if (m_op.demo) {
        QString e;
        // sembrarDemo fills m_cuentas; with --pruebas the demo is seeded without history.
        if (!sembrarDemo(m_bd, *m_auth, m_op.datos, baseUrl(), coste,
                         m_op.pruebas ? Historial::Sin : Historial::Con, &m_cuentas, &e)
            || !sembrarCatalogo(m_bd, m_op.catalogo, &e))
            return fallar(e);
    }
    if (m_op.demo || m_op.pruebas) {
        QStringList emails;
        // Each account line is split on " · " and the third field taken as the e-mail; value(2)
        // gives an empty string for shorter lines. With --pruebas and no --demo, m_cuentas is
        // empty and the selector gets an empty list.
        for (const QString &linea : m_cuentas)
            emails << linea.split(QStringLiteral(" · ")).value(2);
        m_auth->activarSelector(emails);
    }
    return true;
}

// Paths a browser opens by itself (the account picker, the reset page): no key on them.
static bool paginaPublica(const QString &ruta)
{
    // Matched exactly, so query strings and longer paths under these do not count.
    return ruta == QLatin1String("/auth/v1/authorize") || ruta == QLatin1String("/auth/v1/authorize/elegir")
        || ruta == QLatin1String("/auth/v1/verify");
}

// Returns nullopt when the key matches, or the 401 answer to send otherwise.
std::optional<Respuesta> Servidor::faltaClave(const Peticion &p) const
{
    // The publishable key names the program, never a user.
    QByteArray clave = p.cabecera("apikey");
    // A browser-opened link cannot set headers, so the key may also come as the apikey query
    // parameter.
    if (clave.isEmpty())
        clave = p.parametro(QStringLiteral("apikey")).toUtf8();
    const QByteArray esperada = m_clave.toLatin1();
    // Lengths are compared first because sodium_memcmp needs equal sizes; its comparison time does
    // not depend on where the bytes differ.
    if (!clave.isEmpty() && clave.size() == esperada.size()
        && sodium_memcmp(clave.constData(), esperada.constData(), size_t(clave.size())) == 0)
        return std::nullopt;
    // An empty key and a wrong key get different messages.
    return respuestaJson(QJsonObject{{QStringLiteral("message"), clave.isEmpty() ? QStringLiteral("No API key found in request")
                                                                                 : QStringLiteral("Invalid API key")}},
                         401);
}

// Checks run in order: test paths in --pruebas, then public storage and public pages pass, then
// REST and auth paths need the key, and anything else is 404.
std::optional<Respuesta> Servidor::revisarCabeceras(const Peticion &p) const
{
    if (m_op.pruebas && p.ruta.startsWith(QLatin1String("/pruebas/")))
        return std::nullopt;
    if (p.ruta.startsWith(QLatin1String("/storage/v1/object/public/")) || paginaPublica(p.ruta))
        return std::nullopt;
    if (p.ruta.startsWith(QLatin1String("/rest/v1/")) || p.ruta.startsWith(QLatin1String("/auth/v1/")))
        return faltaClave(p);
    return respuestaJson(QJsonObject{{QStringLiteral("message"), QStringLiteral("no Route matched with those values")}}, 404);
}

void Servidor::alPedir(const Peticion &p, ConexionHttp *conexion)
{
    // Control requests are never subject to injected faults, so a test can always clear them.
    if (m_op.pruebas && p.ruta.startsWith(QLatin1String("/pruebas/"))) {
        conexion->responder(controlPruebas(p));
        return;
    }
    if (m_op.pruebas) {
        // tomarFallo uses up one of the fault's uses; only one fault is applied per request.
        if (const auto fallo = tomarFallo(p.ruta)) {
            switch (fallo->tipo) {
            case Fallo::Tipo::Estado:
                conexion->responder(respuestaError({fallo->estado, QStringLiteral("PRUEBA"),
                                                    QStringLiteral("Fallo inyectado por la prueba")}));
                return;
            case Fallo::Tipo::Demora: {
                // The request is handled (and committed) after the delay, like a slow backend;
                // the answer goes out only if the client is still waiting.
                QPointer<ConexionHttp> guardada(conexion);
                // p is captured by copy because this function returns before the timer fires; the
                // QPointer becomes null if the connection is deleted meanwhile.
                QTimer::singleShot(fallo->ms, this, [this, p, guardada] {
                    const Respuesta r = atender(p);
                    if (guardada)
                        guardada->responder(r);
                });
                return;
            }
            case Fallo::Tipo::Corte:
                // Commit, then drop the connection without an answer.
                atender(p);
                conexion->cortar();
                return;
            }
        }
    }
    conexion->responder(atender(p));
}

// Order matters: storage and the browser pages are handled before the key check; token and recover
// are handled before the bearer token is read, because a login has none yet.
Respuesta Servidor::atender(const Peticion &p)
{
    const QString &ruta = p.ruta;
    static const QString prefijoAlmacen = QStringLiteral("/storage/v1/object/public/");
    if (ruta.startsWith(prefijoAlmacen))
        return almacen(p);
    if (ruta == QLatin1String("/auth/v1/authorize") && p.metodo == "GET") {
        // The program adds its key to the address it opens; a bare link is turned away.
        if (m_op.demo || m_op.pruebas)
            if (auto negativa = faltaClave(p))
                return *negativa;
        return m_auth->autorizar(p);
    }
    if (ruta == QLatin1String("/auth/v1/authorize/elegir") && p.metodo == "GET")
        return m_auth->elegir(p);
    // The reset mail's link is opened in a browser, which sends no key.
    if (ruta == QLatin1String("/auth/v1/verify"))
        return m_auth->restablecer(p);

    const bool esRest = ruta.startsWith(QLatin1String("/rest/v1/"));
    const bool esAuth = ruta.startsWith(QLatin1String("/auth/v1/"));
    if (!esRest && !esAuth)
        return respuestaJson(QJsonObject{{QStringLiteral("message"), QStringLiteral("no Route matched with those values")}}, 404);

    // Repeated here because tests call atender directly, skipping revisarCabeceras.
    if (auto negativa = faltaClave(p))
        return *negativa;

    if (ruta == QLatin1String("/auth/v1/token") && p.metodo == "POST")
        return m_auth->token(p);
    if (ruta == QLatin1String("/auth/v1/recover") && p.metodo == "POST")
        return m_auth->recuperar(p, baseUrl());

    // The caller: the bearer token, or anonymous when it is the key itself or absent.
    Identidad quien;
    const QByteArray autorizacion = p.cabecera("authorization");
    // The scheme is matched case-insensitively; mid(7) skips the seven characters of "bearer ".
    if (autorizacion.toLower().startsWith("bearer ")) {
        const QString token = QString::fromLatin1(autorizacion.mid(7).trimmed());
        // A bearer equal to the publishable key leaves quien default, the anonymous caller.
        if (!token.isEmpty() && token != m_clave) {
            QString error;
            const auto id = m_auth->verificar(token, &error);
            if (!id)
                return respuestaError({401, QStringLiteral("PGRST301"), error});
            quien = *id;
        }
    }

    if (ruta == QLatin1String("/auth/v1/logout") && p.metodo == "POST") {
        if (quien.uid.isEmpty())
            return respuestaJson(QJsonObject{{QStringLiteral("message"), QStringLiteral("Se requiere una sesión")}}, 401);
        return m_auth->salir(quien);
    }
    // Any other auth path is 404, but only after the key check has passed.
    if (esAuth)
        return respuestaJson(QJsonObject{{QStringLiteral("message"), QStringLiteral("Not found")}}, 404);

    // For "/rest/v1/rpc/crear_venta" this gives "rpc/crear_venta", and mid(4) below passes
    // "crear_venta".
    const QString resto = ruta.mid(int(qstrlen("/rest/v1/")));
    if (resto.startsWith(QLatin1String("rpc/"))) {
        if (p.metodo != "POST")
            return respuestaError({405, QStringLiteral("PGRST117"), QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromLatin1(p.metodo))});
        return m_procs->llamar(resto.mid(4), p, quien);
    }
    if (p.metodo == "GET" || p.metodo == "HEAD") {
        Respuesta r = m_rest->leer(p, quien, resto);
        // HEAD runs the full read and drops only the body, so status and headers match the GET.
        if (p.metodo == "HEAD")
            r.cuerpo.clear();
        return r;
    }
    if (p.metodo == "POST")
        return m_rest->escribir(p, quien, resto);
    // Only GET, HEAD and POST reach tables; any other method gets 405.
    return respuestaError({405, QStringLiteral("PGRST117"), QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromLatin1(p.metodo))});
}

Respuesta Servidor::almacen(const Peticion &p)
{
    const auto noEsta = [] {
        return respuestaJson(QJsonObject{{QStringLiteral("statusCode"), QStringLiteral("404")},
                                         {QStringLiteral("error"), QStringLiteral("not_found")},
                                         {QStringLiteral("message"), QStringLiteral("Object not found")}},
                             404);
    };
    if (p.metodo != "GET" && p.metodo != "HEAD")
        return noEsta();
    // For ".../public/descargas/latest.json" this gives "descargas/latest.json", split into two
    // segments.
    const QString relativa = p.ruta.mid(int(qstrlen("/storage/v1/object/public/")));
    const QStringList partes = relativa.split(QLatin1Char('/'));
    // bucket/path: no empty, "." or ".." segment and no backslash can leave the storage folder.
    if (partes.size() < 2)
        return noEsta();
    for (const QString &s : partes)
        if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..") || s.contains(QLatin1Char('\\'))
            || s.contains(QChar(0)))
            return noEsta();
    // canonicalPath resolves symbolic links and returns an empty string when the folder is
    // missing, which the check below refuses.
    const QString raiz = QDir(QDir(m_op.datos).filePath(QStringLiteral("almacen"))).canonicalPath();
    const QFileInfo info(QDir(raiz).filePath(relativa));
    const QString canonica = info.canonicalFilePath();
    // The trailing slash keeps a sibling folder whose name starts with "almacen" from passing; a
    // link resolving outside the root fails the prefix test; folders fail isFile.
    if (raiz.isEmpty() || canonica.isEmpty() || !canonica.startsWith(raiz + QLatin1Char('/')) || !info.isFile())
        return noEsta();
    QFile f(canonica);
    if (!f.open(QIODevice::ReadOnly))
        return noEsta();
    Respuesta r;
    r.cuerpo = p.metodo == "HEAD" ? QByteArray() : f.readAll();
    // The type is looked up from the file's name and content, so a .svg is served as
    // image/svg+xml.
    r.tipo = QMimeDatabase().mimeTypeForFile(info).name().toUtf8();
    return r;
}

Respuesta Servidor::controlPruebas(const Peticion &p)
{
    // Only /pruebas/fallos exists: DELETE empties the queue, POST appends one fault.
    if (p.ruta != QLatin1String("/pruebas/fallos"))
        return respuestaJson(QJsonObject{{QStringLiteral("message"), QStringLiteral("Not found")}}, 404);
    if (p.metodo == "DELETE") {
        m_fallos.clear();
        Respuesta r;
        r.estado = 204;
        return r;
    }
    if (p.metodo != "POST")
        return respuestaJson(QJsonObject{{QStringLiteral("message"), QStringLiteral("Método no admitido")}}, 405);
    // {"tipo": "estado"|"demora"|"corte", "estado": 503, "ms": 60000, "ruta": "/rest/v1/rpc/", "veces": 1}
    const QJsonObject o = QJsonDocument::fromJson(p.cuerpo).object();
    Fallo f;
    const QString tipo = o.value(QStringLiteral("tipo")).toString();
    if (tipo == QLatin1String("estado")) f.tipo = Fallo::Tipo::Estado;
    else if (tipo == QLatin1String("demora")) f.tipo = Fallo::Tipo::Demora;
    else if (tipo == QLatin1String("corte")) f.tipo = Fallo::Tipo::Corte;
    else
        return respuestaJson(QJsonObject{{QStringLiteral("message"), QStringLiteral("tipo debe ser estado, demora o corte")}}, 400);
    // Defaults: status 503, 60 000 ms, empty path prefix (every path), one use.
    f.estado = o.value(QStringLiteral("estado")).toInt(503);
    f.ms = o.value(QStringLiteral("ms")).toInt(60'000);
    f.ruta = o.value(QStringLiteral("ruta")).toString();
    f.veces = o.value(QStringLiteral("veces")).toInt(1);
    // Rejected values leave m_fallos unchanged.
    if (f.estado < 100 || f.estado > 599 || f.ms < 0 || f.veces < 1)
        return respuestaJson(QJsonObject{{QStringLiteral("message"), QStringLiteral("Valores fuera de rango")}}, 400);
    m_fallos.push_back(f);
    Respuesta r;
    r.estado = 204;
    return r;
}

// Takes the first fault, in the order added, whose path prefix matches; an empty prefix matches
// every path.
std::optional<Servidor::Fallo> Servidor::tomarFallo(const QString &ruta)
{
    for (auto it = m_fallos.begin(); it != m_fallos.end(); ++it) {
        if (!ruta.startsWith(it->ruta))
            continue;
        // The copy is taken before the decrement, and erase runs just before returning, so the
        // invalidated iterator is never used.
        Fallo f = *it;
        if (--it->veces == 0)
            m_fallos.erase(it);
        return f;
    }
    return std::nullopt;
}

} // namespace nube
