/*
 * Runs the program's windows. Each VentanaWeb is a web view whose page only loads the program's
 * own origin. The view gets qwebchannel injected and a transport object registered as "puente".
 * Text the page sends goes to Ventanas::atender, which reads it once and asks destinoDe where it
 * goes: refused, a window operation, a host command, or the core thread. Each window holds a
 * bridge connection id, renewed on every load and kept in m_porConexion, so messages the core
 * pushes reach the document that is open now, and answers to an older document are dropped.
 */
#include "ventanas.h"

#include "comandos/comandos_host.h"
#include "idioma.h"
#include "origen_propio.h"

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
    // Only these schemes leave the program, handed to the system's default handler.
    static const QStringList protocolos = {"http", "https", "mailto", "tel"};
    return protocolos.contains(url.scheme());
}

bool PaginaPrograma::acceptNavigationRequest(const QUrl &url, NavigationType tipo, bool principal)
{
    // Own-origin addresses load in place; every other navigation is refused.
    if (esOrigenPropio(url))
        return true;
    // Only a link the user clicked in the main frame opens outside; scripted navigations, forms
    // and subframes just stop.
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
    // It gets exactly one navigation, the address the new window wanted; it opens it outside when
    // allowed and then deletes itself.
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
    // No new window is ever shown: each request for one gets a throwaway page parented to this
    // one.
    return new PaginaHaciaFuera(profile(), this);
}

// ---- transport -----------------------------------------------------------------------

TransporteVentana::TransporteVentana(Ventanas &ventanas, VentanaWeb &ventana)
    : QObject(&ventana), m_ventanas(ventanas), m_ventana(ventana)
{
}

void TransporteVentana::enviar(const QString &texto)
{
    // Passes the window along with the text, so atender knows its label, its page's URL and its
    // current connection.
    m_ventanas.atender(m_ventana, texto);
}

// ---- windows -------------------------------------------------------------------------

static QString fuenteQWebChannel()
{
    QFile archivo(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    // An empty source when the resource cannot be read.
    return archivo.open(QIODevice::ReadOnly) ? QString::fromUtf8(archivo.readAll()) : QString();
}

VentanaWeb::VentanaWeb(Ventanas &ventanas, const QString &label, QWebEngineProfile *perfil)
    : m_ventanas(ventanas), m_label(label)
{
    // Closing deletes the window; its destructor closes its connection, and the QPointer kept for
    // its label turns null.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *pagina = new PaginaPrograma(perfil, this);
    setPage(pagina);

    // Read once per process and shared by every window.
    static const QString qwebchannel = fuenteQWebChannel();
    QWebEngineScript script;
    script.setName(QStringLiteral("qwebchannel"));
    script.setSourceCode(qwebchannel);
    // Injected before any page script runs, in the page's own world and only in the top frame, so
    // the page's client finds qwebchannel ready.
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
    // Gives the window a connection from the start; each later load, the first included, replaces
    // it.
    renovarConexion();
}

VentanaWeb::~VentanaWeb()
{
    // Makes the core forget this window's connection so nothing more is sent to it.
    m_ventanas.cerrarConexion(m_conexion);
}

void VentanaWeb::renovarConexion()
{
    // Zero means no connection yet; otherwise the previous document's connection, with its
    // subscriptions, is closed first.
    if (m_conexion)
        m_ventanas.cerrarConexion(m_conexion);
    m_conexion = Puente::reservarConexion();
    m_ventanas.abrirConexion(m_conexion, m_label);
}

Ventanas::Ventanas(const config::ConfigPrograma &config, Nucleo &nucleo, ComandosHost &comandos,
                   QWebEngineProfile *perfil)
    : m_config(config), m_nucleo(nucleo), m_comandos(comandos), m_perfil(perfil)
{
    // Queued because the bridge lives on the core thread; messages it pushes are delivered on this
    // thread.
    connect(nucleo.puente(), &Puente::salida, this, &Ventanas::alSalirDelNucleo, Qt::QueuedConnection);
    registrarOperaciones();
    // A file a page hands over (the report's CSV) is saved where the user chooses.
    if (m_perfil)
        connect(m_perfil, &QWebEngineProfile::downloadRequested, this, [](QWebEngineDownloadRequest *descarga) {
            // The save dialog starts in the user's downloads folder with the name the page
            // suggested.
            const QString carpeta = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
            const std::unique_ptr<QFileDialog> dialogo(
                    dialogoGuardar(QApplication::activeWindow(), QDir(carpeta).filePath(descarga->downloadFileName())));
            const QString ruta = dialogo->exec() == QDialog::Accepted ? dialogo->selectedFiles().value(0) : QString();
            // A cancelled dialog cancels the download.
            if (ruta.isEmpty()) {
                descarga->cancel();
                return;
            }
            const QFileInfo destino(ruta);
            // The chosen path is split into folder and file name, which the download takes apart.
            descarga->setDownloadDirectory(destino.absolutePath());
            descarga->setDownloadFileName(destino.fileName());
            descarga->accept();
        });
}

VentanaWeb *Ventanas::crear(const config::Ventana &o)
{
    // Registered under its label before loading starts, so the connection opened on loadStarted
    // finds this window by label.
    auto *ventana = new VentanaWeb(*this, o.label, m_perfil);
    m_ventanas.insert(o.label, ventana);
    ventana->setWindowTitle(o.title);
    ventana->resize(o.width, o.height);
    if (o.minWidth > 0 || o.minHeight > 0)
        ventana->setMinimumSize(o.minWidth, o.minHeight);
    const QUrl url(o.url);
    // A relative URL such as "index.html#cliente" becomes an own-origin address; an absolute one
    // is loaded as given, and the page refuses it unless it is ours.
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
    // Null when no window has that label or it has been closed.
    return m_ventanas.value(label).data();
}

void Ventanas::enfocar_ventana_principal()
{
    VentanaWeb *principal = buscar(QStringLiteral("main"));
    if (!principal)
        return;
    // Clears only the minimized bit, so a maximized or full-screen window comes back as it was.
    principal->setWindowState(principal->windowState() & ~Qt::WindowMinimized);
    principal->show();
    principal->raise();
    principal->activateWindow();
}

void Ventanas::emitirEvento(const QString &evento, const QJsonValue &datos)
{
    const QString mensaje = QString::fromUtf8(Puente::mensajeEvento(evento, datos));
    for (const QPointer<VentanaWeb> &ventana : std::as_const(m_ventanas)) {
        // Events carry no connection: each open window currently showing the program's own origin
        // gets the same message.
        if (ventana && esOrigenPropio(ventana->page()->url()))
            emit ventana->transporte().mensaje(mensaje);
    }
}

void Ventanas::abrirConexion(int conexion, const QString &label)
{
    // Mapped here before the core hears of the connection, so anything it pushes for it finds the
    // window.
    m_porConexion.insert(conexion, buscar(label));
    QMetaObject::invokeMethod(m_nucleo.puente(), "abrirConexionCon", Qt::QueuedConnection, Q_ARG(int, conexion),
                              Q_ARG(QString, label));
}

void Ventanas::cerrarConexion(int conexion)
{
    // Unmapped first, so a late message for this connection is dropped in alSalirDelNucleo.
    m_porConexion.remove(conexion);
    QMetaObject::invokeMethod(m_nucleo.puente(), "cerrarConexion", Qt::QueuedConnection, Q_ARG(int, conexion));
}

void Ventanas::alSalirDelNucleo(int conexion, const QByteArray &mensaje)
{
    // A message for a connection with no live window is dropped.
    if (VentanaWeb *ventana = m_porConexion.value(conexion).data())
        emit ventana->transporte().mensaje(QString::fromUtf8(mensaje));
}

void Ventanas::atender(VentanaWeb &origen, const QString &texto)
{
    QPointer<VentanaWeb> ventana(&origen);
    const int conexion = origen.conexion();
    // If the request came on connection 5 and the page has since reloaded onto connection 6, the
    // answer is dropped.
    const auto escribir = [ventana, conexion](const QByteArray &respuesta) {
        // Only the document that asked gets the answer, not one loaded since.
        if (ventana && ventana->conexion() == conexion)
            emit ventana->transporte().mensaje(QString::fromUtf8(respuesta));
    };
    const QByteArray mensaje = texto.toUtf8();

    // Read once here; the core gets the request already read.
    const Resultado<Peticion> leido = Puente::leerPeticion(mensaje);
    if (!leido) {
        // Unreadable text gets an error only if an id can still be read from it; otherwise nothing
        // is answered.
        if (const auto id = Puente::idDeMensaje(mensaje))
            escribir(Puente::respuestaError(*id, leido.error()));
        return;
    }
    const Peticion &peticion = leido.valor();
    const qint64 id = peticion.id;
    const RespuestaHost responder = [id, escribir](Resultado<QJsonValue> r) {
        escribir(r ? Puente::respuestaOk(id, r.valor()) : Puente::respuestaError(id, r.error()));
    };

    // The checks use the asking window's label and the URL its page shows now.
    switch (destinoDe(m_config, m_comandos, origen.label(), origen.page()->url(), peticion.cmd)) {
    case Destino::Denegado:
        responder(Fallo{QStringLiteral("Permiso denegado: %1").arg(peticion.cmd)});
        return;
    case Destino::Marco:
        operacionMarco(origen, peticion.cmd, peticion.args, responder);
        return;
    case Destino::Host:
        m_comandos.despachar(peticion.cmd, peticion.args, responder);
        return;
    case Destino::Nucleo:
        // No responder goes to the core: it answers on this connection through its salida signal,
        // routed back by alSalirDelNucleo.
        QMetaObject::invokeMethod(
            m_nucleo.puente(), [puente = m_nucleo.puente(), conexion, peticion] { puente->atender(conexion, peticion); },
            Qt::QueuedConnection);
        return;
    }
}

Destino destinoDe(const config::ConfigPrograma &config, const ComandosHost &comandos, const QString &ventana,
                  const QUrl &pagina, const QString &cmd)
{
    // A page off the program's own origin is refused every command, core commands included.
    if (!esOrigenPropio(pagina))
        return Destino::Denegado;
    // Window operations are only "plugin:" commands that the configuration grants to this window's
    // label.
    if (cmd.startsWith(QLatin1String("plugin:")))
        return config::concedido(config, ventana, cmd) ? Destino::Marco : Destino::Denegado;
    if (comandos.tiene(cmd))
        return Destino::Host;
    return Destino::Nucleo;
}

// A granted operation: the windows' own, or the updater's and the process's, which are
// host commands.
void Ventanas::operacionMarco(VentanaWeb &origen, const QString &cmd, const QJsonObject &args,
                              const RespuestaHost &responder)
{
    if (const auto operacion = m_operaciones.constFind(cmd); operacion != m_operaciones.cend())
        return (*operacion)(origen, args.value("label").toString(origen.label()), args, responder);
    if (m_comandos.tiene(cmd))
        return m_comandos.despachar(cmd, args, responder);
    // A granted command that neither the operations nor the host commands know.
    responder(Fallo{QStringLiteral("Operación no disponible: %1").arg(cmd)});
}

// The window, web-view, app and event operations the screens use.
void Ventanas::registrarOperaciones()
{
    const auto registrar = [this](const char *nombre, Operacion operacion) {
        m_operaciones.insert(QString::fromLatin1(nombre), std::move(operacion));
    };
    // The operations that act on a window answer this when there is none by that label.
    const auto sinVentana = [](const QString &label) {
        // Each operation that needs a window but finds none by its label answers this failure.
        return Fallo{QStringLiteral("No existe la ventana %1").arg(label)};
    };
    const auto valor = [](const QJsonValue &v) { return Resultado<QJsonValue>(v); };

    registrar("plugin:app|version", [this, valor](VentanaWeb &, const QString &, const QJsonObject &,
                                                  const RespuestaHost &r) { r(valor(m_config.version)); });
    registrar("plugin:app|name", [this, valor](VentanaWeb &, const QString &, const QJsonObject &,
                                               const RespuestaHost &r) { r(valor(m_config.productName)); });
    registrar("plugin:app|identifier", [this, valor](VentanaWeb &, const QString &, const QJsonObject &,
                                                     const RespuestaHost &r) { r(valor(m_config.identifier)); });
    // Every event already reaches every page of the program: listening only answers an id.
    registrar("plugin:event|listen", [this, valor](VentanaWeb &, const QString &, const QJsonObject &,
                                                   const RespuestaHost &r) { r(valor(m_siguienteOyente++)); });
    // Answers null whatever it is asked to stop.
    registrar("plugin:event|unlisten", [valor](VentanaWeb &, const QString &, const QJsonObject &,
                                               const RespuestaHost &r) { r(valor(QJsonValue())); });
    registrar("plugin:window|get_all_windows", [this, valor](VentanaWeb &, const QString &, const QJsonObject &,
                                                             const RespuestaHost &r) {
        QJsonArray labels;
        // Skips the labels of closed windows, whose pointers are null.
        for (auto it = m_ventanas.cbegin(); it != m_ventanas.cend(); ++it) {
            if (it.value())
                labels.append(it.key());
        }
        r(valor(labels));
    });
    registrar("plugin:window|set_focus", [this, sinVentana, valor](VentanaWeb &, const QString &label,
                                                                   const QJsonObject &, const RespuestaHost &r) {
        VentanaWeb *v = buscar(label);
        if (!v)
            return r(sinVentana(label));
        v->raise();
        v->activateWindow();
        r(valor(QJsonValue()));
    });
    registrar("plugin:window|is_fullscreen", [this, sinVentana, valor](VentanaWeb &, const QString &label,
                                                                       const QJsonObject &, const RespuestaHost &r) {
        VentanaWeb *v = buscar(label);
        r(v ? valor(v->isFullScreen()) : sinVentana(label));
    });
    registrar("plugin:window|set_fullscreen", [this, sinVentana, valor](VentanaWeb &, const QString &label,
                                                                        const QJsonObject &args, const RespuestaHost &r) {
        VentanaWeb *v = buscar(label);
        if (!v)
            return r(sinVentana(label));
        // A false or missing "value" returns the window to its normal state, leaving full screen
        // or maximized.
        args.value("value").toBool() ? v->showFullScreen() : v->showNormal();
        r(valor(QJsonValue()));
    });
    registrar("plugin:window|close", [this, valor](VentanaWeb &, const QString &label, const QJsonObject &,
                                                   const RespuestaHost &r) {
        // Succeeds even when no window has that label.
        if (VentanaWeb *v = buscar(label))
            v->close();
        r(valor(QJsonValue()));
    });
    registrar("plugin:webview|create_webview_window", [this, valor](VentanaWeb &, const QString &,
                                                                    const QJsonObject &args, const RespuestaHost &r) {
        const QJsonObject o = args.value("options").toObject();
        // The label comes from the options, else from the arguments; an empty or taken label is
        // refused.
        const QString nueva = o.value("label").toString(args.value("label").toString());
        if (nueva.isEmpty() || buscar(nueva))
            return r(Fallo{QStringLiteral("Ya existe una ventana %1").arg(nueva)});
        const QString url = o.value("url").toString(QStringLiteral("index.html"));
        // Relative URLs are allowed and loaded on the program's own origin; absolute ones only if
        // they are already ours.
        if (!QUrl(url).isRelative() && !esOrigenPropio(QUrl(url)))
            return r(Fallo{QStringLiteral("Solo se abren páginas del programa.")});
        // Defaults are 800 by 600 and the product name as title; a minimum size of 0 by 0 leaves
        // crear setting none.
        crear({nueva, o.value("title").toString(m_config.productName), url, o.value("width").toInt(800),
               o.value("height").toInt(600), 0, 0, o.value("maximized").toBool(), o.value("fullscreen").toBool()});
        r(valor(QJsonValue()));
    });
}

} // namespace murendal::host
