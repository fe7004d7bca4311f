// Update check, download, signature verification and installer start (see actualizador.h).
#include "actualizador.h"

#include "enlaces.h"

#include "minisign.h"
#include "version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>

namespace murendal::host {

// The manifest is a small JSON file; 1 MiB caps what a check will read.
static constexpr qint64 kTamanoMaximoManifiesto = 1024 * 1024;
// Used as the transfer timeout: a request with no bytes moving for 60 seconds is aborted.
static constexpr int kEsperaRedMs = 60'000;

// Each helper prefixes the step that failed, so the user sees which of check, download, verify or
// install went wrong, followed by the detail.
static Fallo falloComprobar(const QString &detalle)
{
    return Fallo{QStringLiteral("No se pudo buscar actualizaciones: ") + detalle};
}
static Fallo falloDescargar(const QString &detalle)
{
    return Fallo{QStringLiteral("No se pudo descargar la actualización: ") + detalle};
}
static Fallo falloVerificar(const QString &detalle)
{
    return Fallo{QStringLiteral("No se pudo verificar la actualización: ") + detalle};
}
static Fallo falloInstalar(const QString &detalle)
{
    return Fallo{QStringLiteral("No se pudo instalar la actualización: ") + detalle};
}

// Builds the manifest key from kernel type and CPU architecture, renaming winnt to windows and
// arm64 to aarch64; Linux on x86_64 gives linux-x86_64.
QString plataformaActual()
{
    QString sistema = QSysInfo::kernelType();
    if (sistema == QLatin1String("winnt"))
        sistema = QStringLiteral("windows");
    QString arquitectura = QSysInfo::currentCpuArchitecture();
    if (arquitectura == QLatin1String("arm64"))
        arquitectura = QStringLiteral("aarch64");
    return sistema + QLatin1Char('-') + arquitectura;
}

// The package's file name from its address, reduced to characters safe in any file system.
static QString nombrePaquete(const QUrl &url)
{
    // Every character outside letters, digits, dot, underscore and hyphen becomes an underscore,
    // e.g. "a b.run" gives "a_b.run"; leading dots are then dropped so the name is neither hidden
    // nor . or .., and an empty result falls back to a fixed name.
    static const QRegularExpression inseguro(QStringLiteral("[^A-Za-z0-9._-]"));
    QString nombre = url.fileName().replace(inseguro, QStringLiteral("_"));
    while (nombre.startsWith(QLatin1Char('.')))
        nombre.remove(0, 1);
    return nombre.isEmpty() ? QStringLiteral("murendal-local-instalador") : nombre;
}

// The default launcher starts the package detached, with the package's own folder as working
// directory; both the launcher and the finisher can be replaced through fijarArrancador and
// fijarFinalizador.
Actualizador::Actualizador(QObject *parent)
    : QObject(parent)
    , m_red(new QNetworkAccessManager(this))
    , m_plataforma(plataformaActual())
    , m_arrancar([](const QString &programa, const QStringList &args) {
        return QProcess::startDetached(programa, args, QFileInfo(programa).absolutePath());
    })
    , m_finalizar([](int codigo) {
        if (auto *app = QCoreApplication::instance())
            QTimer::singleShot(0, app, [codigo] { QCoreApplication::exit(codigo); });
    })
{}

// Only stored here; the endpoint, key and version are validated when comprobar and descargar use
// them.
void Actualizador::fijarConfiguracion(const QString &endpoint, const QString &pubkey,
                                      const QString &versionActual)
{
    m_endpoint = endpoint;
    m_clavePublica = pubkey;
    m_versionActual = versionActual;
}

// Every fetch shares the redirect policy and timeout; each finished handler deletes its reply with
// deleteLater.
QNetworkReply *Actualizador::pedir(const QUrl &url)
{
    QNetworkRequest peticion(url);
    // An https address never leads to plain http.
    peticion.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                          QNetworkRequest::NoLessSafeRedirectPolicy);
    peticion.setTransferTimeout(kEsperaRedMs);
    return m_red->get(peticion);
}

// Reads a finished reply whose body must stay under `limite` bytes.
static Resultado<QByteArray> cuerpo(QNetworkReply *r, qint64 limite)
{
    // Checked before the error code, since an aborted reply also carries a cancellation error and
    // the size message is the one the user should see.
    if (r->property("excedido").toBool())
        return Fallo{QStringLiteral("la respuesta supera el tamaño máximo")};
    if (r->error() != QNetworkReply::NoError)
        return Fallo{r->errorString()};
    // r->url() is the address after redirects, so a redirect to an address direccionSegura rejects
    // fails here even when the request began on https.
    if (!direccionSegura(r->url()))
        return Fallo{QStringLiteral("la dirección no es https")};
    const QByteArray datos = r->readAll();
    // A body can end over the limit without the progress handler having aborted it, so the size is
    // checked again.
    if (datos.size() > limite)
        return Fallo{QStringLiteral("la respuesta supera el tamaño máximo")};
    return datos;
}

// Aborts the reply as soon as more than limite bytes have arrived and marks it, so cuerpo reports
// the size; the mark also keeps a later progress signal from aborting twice.
static void limitar(QNetworkReply *r, qint64 limite)
{
    QObject::connect(r, &QNetworkReply::downloadProgress, r, [r, limite](qint64 recibidos, qint64) {
        if (recibidos > limite && !r->property("excedido").toBool()) {
            r->setProperty("excedido", true);
            r->abort();
        }
    });
}

// Validates the configuration before any network work, then fetches the manifest; each path of the
// finished handler answers through responder.
void Actualizador::comprobar(RespuestaActualizador responder)
{
    const QUrl url(m_endpoint);
    const auto actual = leerVersion(m_versionActual);
    if (m_endpoint.isEmpty() || !direccionSegura(url))
        return responder(falloComprobar(QStringLiteral("la dirección de actualizaciones no es https")));
    if (!actual)
        return responder(falloComprobar(QStringLiteral("la versión del programa no es válida")));

    QNetworkReply *r = pedir(url);
    limitar(r, kTamanoMaximoManifiesto);
    // The parsed current version is captured by value, because this handler runs after comprobar
    // has returned.
    connect(r, &QNetworkReply::finished, this, [this, r, actual = *actual, responder] {
        r->deleteLater();
        const auto datos = cuerpo(r, kTamanoMaximoManifiesto);
        if (!datos)
            return responder(falloComprobar(datos.error()));
        const QJsonObject manifiesto = QJsonDocument::fromJson(datos.valor()).object();
        const QString textoVersion = manifiesto.value(QStringLiteral("version")).toString();
        const auto publicada = leerVersion(textoVersion);
        if (!publicada)
            return responder(falloComprobar(QStringLiteral("el manifiesto no trae una versión válida")));
        // A publication equal to or older than the running version answers null, meaning no
        // update.
        if (compararVersiones(*publicada, actual) <= 0)
            return responder(QJsonValue(QJsonValue::Null));

        const QJsonObject paquete = manifiesto.value(QStringLiteral("platforms")).toObject()
                                        .value(m_plataforma).toObject();
        const QUrl direccion(paquete.value(QStringLiteral("url")).toString());
        const QString firma = paquete.value(QStringLiteral("signature")).toString();
        // A manifest without an entry for this platform yields an empty url and signature, and so
        // this error.
        if (!direccion.isValid() || direccion.isEmpty() || firma.isEmpty())
            return responder(falloComprobar(QStringLiteral("no hay paquete para ") + m_plataforma));
        if (!direccionSegura(direccion))
            return responder(falloComprobar(QStringLiteral("la dirección del paquete no es https")));

        // Only the latest published update can be installed.
        const qint64 rid = m_siguienteRid++;
        // Clearing drops every earlier rid, so a download or install that uses an older rid fails
        // as unknown.
        m_pendientes.clear();
        m_pendientes.insert(rid, Pendiente{textoVersion, direccion, firma, {}});
        // Optional fields pass through only when they are strings; any other value becomes null.
        const auto opcional = [&](const char *clave) {
            const QJsonValue v = manifiesto.value(QLatin1String(clave));
            return v.isString() ? v : QJsonValue(QJsonValue::Null);
        };
        responder(QJsonValue(QJsonObject{
            {QStringLiteral("rid"), rid},
            {QStringLiteral("currentVersion"), m_versionActual},
            {QStringLiteral("version"), textoVersion},
            {QStringLiteral("date"), opcional("pub_date")},
            {QStringLiteral("body"), opcional("notes")},
        }));
    });
}

// An already downloaded rid answers null at once without fetching again; the public key is parsed
// before the request, so a bad configured key fails without network use.
void Actualizador::descargar(qint64 rid, RespuestaActualizador responder)
{
    const auto it = m_pendientes.constFind(rid);
    if (it == m_pendientes.constEnd())
        return responder(falloDescargar(QStringLiteral("no hay una actualización pendiente con ese identificador")));
    if (!it->paquete.isEmpty())
        return responder(QJsonValue(QJsonValue::Null));
    const auto clave = leerClavePublica(m_clavePublica);
    if (!clave)
        return responder(falloVerificar(clave.error()));

    QNetworkReply *r = pedir(it->url);
    limitar(r, kTamanoMaximoPaquete);
    connect(r, &QNetworkReply::finished, this, [this, r, rid, clave = clave.valor(), responder] {
        r->deleteLater();
        const auto datos = cuerpo(r, kTamanoMaximoPaquete);
        if (!datos)
            return responder(falloDescargar(datos.error()));
        // Looked up again because a check made during the download may have cleared m_pendientes.
        auto it = m_pendientes.find(rid);
        if (it == m_pendientes.end())
            return responder(falloDescargar(QStringLiteral("la actualización ya no está pendiente")));
        const auto verificada = verificarFirma(datos.valor(), it->firma, clave);
        if (!verificada)
            return responder(falloVerificar(verificada.error()));
        // Only a package whose signature verified is stored; instalar refuses any rid whose
        // paquete is still empty.
        it->paquete = datos.valor();
        responder(QJsonValue(QJsonValue::Null));
    });
}

// Writes the stored package into a fresh folder under the system temporary path, makes it
// owner-executable, starts it with this process's id, then ends the program.
void Actualizador::instalar(qint64 rid, RespuestaActualizador responder)
{
    const auto it = m_pendientes.constFind(rid);
    if (it == m_pendientes.constEnd() || it->paquete.isEmpty())
        return responder(falloInstalar(QStringLiteral("la actualización no está descargada")));

    // A folder only this user can enter (0700), kept after we exit: the installer runs from it.
    QTemporaryDir carpeta(QDir::tempPath() + QStringLiteral("/murendal-actualizacion-XXXXXX"));
    if (!carpeta.isValid())
        return responder(falloInstalar(carpeta.errorString()));
    carpeta.setAutoRemove(false);
    const QString ruta = carpeta.filePath(nombrePaquete(it->url));
    QFile archivo(ruta);
    // NewOnly fails if the file already exists; a failed open, short write or failed flush removes
    // the file and answers the file's error text.
    if (!archivo.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || archivo.write(it->paquete) != it->paquete.size() || !archivo.flush()) {
        const QString error = archivo.errorString();
        archivo.remove();
        return responder(falloInstalar(error));
    }
    archivo.close();
    // close() may still fail, so its error is checked before the file gets owner read, write and
    // execute.
    if (archivo.error() != QFileDevice::NoError
        || !archivo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                   | QFileDevice::ExeOwner))
        return responder(falloInstalar(archivo.errorString()));

    // The installer waits for this process to end before it replaces the program.
    const QStringList args{QStringLiteral("--esperar-pid"),
                           QString::number(QCoreApplication::applicationPid())};
    if (!m_arrancar(ruta, args))
        return responder(falloInstalar(QStringLiteral("no se pudo iniciar el instalador")));
    // Set only after the installer has started, so instalando() stays false on every failure path.
    m_instalando = true;
    responder(QJsonValue(QJsonValue::Null));
    // Called after responder, so the answer goes out before the exit is queued.
    m_finalizar(0);
}

// Install runs only when the download answered ok; a failed download's Fallo is passed on
// unchanged.
void Actualizador::descargarEInstalar(qint64 rid, RespuestaActualizador responder)
{
    descargar(rid, [this, rid, responder](Resultado<QJsonValue> r) {
        if (!r)
            return responder(std::move(r));
        instalar(rid, responder);
    });
}

} // namespace murendal::host
