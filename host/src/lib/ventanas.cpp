#include "ventanas.h"

#include "comandos/comandos_host.h"
#include "esquema.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace murendal::host {

// ---- pages ---------------------------------------------------------------------------

static bool abreFuera(const QUrl &url)
{
    static const QStringList esquemas = {"http", "https", "mailto", "tel"};
    return esquemas.contains(url.scheme());
}

bool PaginaPrograma::acceptNavigationRequest(const QUrl &url, NavigationType tipo, bool principal)
{
    if (esOrigenPropio(url))
        return true;
    if (principal && tipo == NavigationTypeLinkClicked && abreFuera(url))
        QDesktopServices::openUrl(url);
    return false;
}

// A page that exists only to catch the address a script or link wanted a new window for.
class PaginaHaciaFuera : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (abreFuera(url))
            QDesktopServices::openUrl(url);
        deleteLater();
        return false;
    }
};

QWebEnginePage *PaginaPrograma::createWindow(WebWindowType)
{
    return new PaginaHaciaFuera(profile(), this);
}

// ---- transport -----------------------------------------------------------------------

TransporteVentana::TransporteVentana(Ventanas &ventanas, VentanaWeb &ventana)
    : QObject(&ventana), m_ventanas(ventanas), m_ventana(ventana)
{
}

void TransporteVentana::enviar(const QString &texto)
{
    m_ventanas.atender(m_ventana, texto);
}

// ---- windows -------------------------------------------------------------------------

static QString fuenteQWebChannel()
{
    QFile archivo(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    return archivo.open(QIODevice::ReadOnly) ? QString::fromUtf8(archivo.readAll()) : QString();
}

VentanaWeb::VentanaWeb(Ventanas &ventanas, const QString &label, QWebEngineProfile *perfil)
    : m_ventanas(ventanas), m_label(label)
{
    setAttribute(Qt::WA_DeleteOnClose);
    auto *pagina = new PaginaPrograma(perfil, this);
    setPage(pagina);

    static const QString qwebchannel = fuenteQWebChannel();
    QWebEngineScript script;
    script.setName(QStringLiteral("qwebchannel"));
    script.setSourceCode(qwebchannel);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    pagina->scripts().insert(script);

    m_transporte = new TransporteVentana(ventanas, *this);
    auto *canal = new QWebChannel(pagina);
    canal->registerObject(QStringLiteral("puente"), m_transporte);
    pagina->setWebChannel(canal);

    // A reloaded page is a new client: what the old document subscribed to must go.
    connect(pagina, &QWebEnginePage::loadStarted, this, &VentanaWeb::renovarConexion);
    renovarConexion();
}

VentanaWeb::~VentanaWeb()
{
    m_ventanas.cerrarConexion(m_conexion);
}

void VentanaWeb::renovarConexion()
{
    if (m_conexion)
        m_ventanas.cerrarConexion(m_conexion);
    m_conexion = Puente::reservarConexion();
    m_ventanas.abrirConexion(m_conexion, m_label);
}

Ventanas::Ventanas(const config::Configuracion &config, Nucleo &nucleo, QWebEngineProfile *perfil)
    : m_config(config), m_nucleo(nucleo), m_perfil(perfil)
{
    connect(nucleo.puente(), &Puente::salida, this, &Ventanas::alSalirDelNucleo, Qt::QueuedConnection);
    // A file a page hands over (the report's CSV) is saved where the user chooses.
    if (m_perfil)
        connect(m_perfil, &QWebEngineProfile::downloadRequested, this, [](QWebEngineDownloadRequest *descarga) {
            const QString carpeta = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
            const QString ruta = QFileDialog::getSaveFileName(QApplication::activeWindow(), QStringLiteral("Guardar archivo"),
                                                              QDir(carpeta).filePath(descarga->downloadFileName()));
            if (ruta.isEmpty()) {
                descarga->cancel();
                return;
            }
            const QFileInfo destino(ruta);
            descarga->setDownloadDirectory(destino.absolutePath());
            descarga->setDownloadFileName(destino.fileName());
            descarga->accept();
        });
}

VentanaWeb *Ventanas::crear(const config::Ventana &o)
{
    auto *ventana = new VentanaWeb(*this, o.label, m_perfil);
    m_ventanas.insert(o.label, ventana);
    ventana->setWindowTitle(o.title);
    ventana->resize(o.width, o.height);
    if (o.minWidth > 0 || o.minHeight > 0)
        ventana->setMinimumSize(o.minWidth, o.minHeight);
    const QUrl url(o.url);
    ventana->load(url.isRelative() ? urlPropia(o.url) : url);
    if (o.fullscreen)
        ventana->showFullScreen();
    else if (o.maximized)
        ventana->showMaximized();
    else
        ventana->show();
    return ventana;
}

VentanaWeb *Ventanas::buscar(const QString &label) const
{
    return m_ventanas.value(label).data();
}

void Ventanas::enfocar_ventana_principal()
{
    VentanaWeb *principal = buscar(QStringLiteral("main"));
    if (!principal)
        return;
    principal->setWindowState(principal->windowState() & ~Qt::WindowMinimized);
    principal->show();
    principal->raise();
    principal->activateWindow();
}

void Ventanas::emitirEvento(const QString &evento, const QJsonValue &datos)
{
    const QString mensaje = QString::fromUtf8(Puente::mensajeEvento(evento, datos));
    for (const QPointer<VentanaWeb> &ventana : std::as_const(m_ventanas)) {
        if (ventana && esOrigenPropio(ventana->page()->url()))
            emit ventana->transporte().mensaje(mensaje);
    }
}

void Ventanas::abrirConexion(int conexion, const QString &label)
{
    m_porConexion.insert(conexion, buscar(label));
    QMetaObject::invokeMethod(m_nucleo.puente(), "abrirConexionCon", Qt::QueuedConnection, Q_ARG(int, conexion),
                              Q_ARG(QString, label));
}

void Ventanas::cerrarConexion(int conexion)
{
    m_porConexion.remove(conexion);
    QMetaObject::invokeMethod(m_nucleo.puente(), "cerrarConexion", Qt::QueuedConnection, Q_ARG(int, conexion));
}

void Ventanas::alSalirDelNucleo(int conexion, const QByteArray &mensaje)
{
    if (VentanaWeb *ventana = m_porConexion.value(conexion).data())
        emit ventana->transporte().mensaje(QString::fromUtf8(mensaje));
}

void Ventanas::atender(VentanaWeb &origen, const QString &texto)
{
    QPointer<VentanaWeb> ventana(&origen);
    const int conexion = origen.conexion();
    const Responder responder = [ventana, conexion](const QByteArray &respuesta) {
        // Only the document that asked gets the answer, not one loaded since.
        if (ventana && ventana->conexion() == conexion)
            emit ventana->transporte().mensaje(QString::fromUtf8(respuesta));
    };
    const QByteArray mensaje = texto.toUtf8();

    const Resultado<QJsonObject> leido = Puente::leerPeticion(mensaje);
    if (!leido) {
        const QJsonValue id = QJsonDocument::fromJson(mensaje).object().value("id");
        if (id.isDouble())
            responder(Puente::respuestaError(id.toInteger(), leido.error()));
        return;
    }
    const qint64 id = leido.valor().value("id").toInteger();
    const QString cmd = leido.valor().value("cmd").toString();
    const QJsonObject args = leido.valor().value("args").toObject();

    switch (destinoDe(m_config, origen.label(), origen.page()->url(), cmd)) {
    case Destino::Denegado:
        responder(Puente::respuestaError(id, QStringLiteral("Permiso denegado: %1").arg(cmd)));
        return;
    case Destino::Marco:
        operacionMarco(origen, cmd, args, id, responder);
        return;
    case Destino::Host:
        despachar_comando(cmd, args, [id, responder](Resultado<QJsonValue> r) {
            responder(r ? Puente::respuestaOk(id, r.valor()) : Puente::respuestaError(id, r.error()));
        });
        return;
    case Destino::Nucleo:
        QMetaObject::invokeMethod(m_nucleo.puente(), "recibir", Qt::QueuedConnection, Q_ARG(int, conexion),
                                  Q_ARG(QByteArray, mensaje));
        return;
    }
}

Destino destinoDe(const config::Configuracion &config, const QString &ventana, const QUrl &pagina,
                  const QString &cmd)
{
    if (!esOrigenPropio(pagina))
        return Destino::Denegado;
    if (cmd.startsWith(QLatin1String("plugin:")))
        return config::concedido(config, ventana, cmd) ? Destino::Marco : Destino::Denegado;
    if (esComandoHost(cmd))
        return Destino::Host;
    return Destino::Nucleo;
}

// The window, web-view, app and event operations the screens use; the updater's and the
// process's go to the host commands.
void Ventanas::operacionMarco(VentanaWeb &origen, const QString &cmd, const QJsonObject &args, qint64 id,
                              const Responder &responder)
{
    const auto ok = [&](const QJsonValue &valor) { responder(Puente::respuestaOk(id, valor)); };
    const auto error = [&](const QString &texto) { responder(Puente::respuestaError(id, texto)); };
    const QString label = args.value("label").toString(origen.label());
    const auto objetivo = [&]() -> VentanaWeb * { return buscar(label); };

    if (cmd == QLatin1String("plugin:app|version"))
        return ok(m_config.version);
    if (cmd == QLatin1String("plugin:app|name"))
        return ok(m_config.productName);
    if (cmd == QLatin1String("plugin:app|identifier"))
        return ok(m_config.identifier);
    if (cmd == QLatin1String("plugin:event|listen"))
        return ok(m_siguienteOyente++); // every event already reaches every page of the program
    if (cmd == QLatin1String("plugin:event|unlisten"))
        return ok(QJsonValue());
    if (cmd == QLatin1String("plugin:window|get_all_windows")) {
        QJsonArray labels;
        for (auto it = m_ventanas.cbegin(); it != m_ventanas.cend(); ++it) {
            if (it.value())
                labels.append(it.key());
        }
        return ok(labels);
    }
    if (cmd == QLatin1String("plugin:window|set_focus")) {
        VentanaWeb *v = objetivo();
        if (!v)
            return error(QStringLiteral("No existe la ventana %1").arg(label));
        v->raise();
        v->activateWindow();
        return ok(QJsonValue());
    }
    if (cmd == QLatin1String("plugin:window|is_fullscreen")) {
        VentanaWeb *v = objetivo();
        return v ? ok(v->isFullScreen()) : error(QStringLiteral("No existe la ventana %1").arg(label));
    }
    if (cmd == QLatin1String("plugin:window|set_fullscreen")) {
        VentanaWeb *v = objetivo();
        if (!v)
            return error(QStringLiteral("No existe la ventana %1").arg(label));
        args.value("value").toBool() ? v->showFullScreen() : v->showNormal();
        return ok(QJsonValue());
    }
    if (cmd == QLatin1String("plugin:window|close")) {
        if (VentanaWeb *v = objetivo())
            v->close();
        return ok(QJsonValue());
    }
    if (cmd == QLatin1String("plugin:webview|create_webview_window")) {
        const QJsonObject o = args.value("options").toObject();
        const QString nueva = o.value("label").toString(args.value("label").toString());
        if (nueva.isEmpty() || buscar(nueva))
            return error(QStringLiteral("Ya existe una ventana %1").arg(nueva));
        const QString url = o.value("url").toString(QStringLiteral("index.html"));
        if (!QUrl(url).isRelative() && !esOrigenPropio(QUrl(url)))
            return error(QStringLiteral("Solo se abren páginas del programa."));
        crear({nueva, o.value("title").toString(m_config.productName), url, o.value("width").toInt(800),
               o.value("height").toInt(600), 0, 0, o.value("maximized").toBool(), o.value("fullscreen").toBool()});
        return ok(QJsonValue());
    }
    if (cmd.startsWith(QLatin1String("plugin:updater|")) || cmd.startsWith(QLatin1String("plugin:process|"))) {
        despachar_comando(cmd, args, [id, responder](Resultado<QJsonValue> r) {
            responder(r ? Puente::respuestaOk(id, r.valor()) : Puente::respuestaError(id, r.error()));
        });
        return;
    }
    error(QStringLiteral("Operación no disponible: %1").arg(cmd));
}

} // namespace murendal::host
