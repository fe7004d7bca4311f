// The program's windows (`main`, and `cliente` for the customer display), each a web view
// on the program's own origin with its end of the bridge. A page's message goes to the
// framework operations (checked against the grants), to the host commands, or to the core.
#pragma once

#include "comandos/comandos_host.h"
#include "config/config_programa.h"
#include "nucleo.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>

class QWebEngineProfile;

namespace murendal::host {

class Ventanas;

// Where a page's command goes. Framework operations need a grant for the calling window;
// nothing is served to a page that is not the program's own.
enum class Destino { Denegado, Marco, Host, Nucleo };
Destino destinoDe(const config::ConfigPrograma &config, const ComandosHost &comandos, const QString &ventana,
                  const QUrl &pagina, const QString &cmd);

// What a page sees as `qt.webChannelTransport`'s object "puente".
class TransporteVentana : public QObject
{
    Q_OBJECT
public:
    TransporteVentana(Ventanas &ventanas, class VentanaWeb &ventana);
    Q_INVOKABLE void enviar(const QString &texto);

signals:
    void mensaje(const QString &texto);

private:
    Ventanas &m_ventanas;
    VentanaWeb &m_ventana;
};

// Keeps every page on the program's own origin: other addresses open in the system
// browser when the user clicked them, and are refused otherwise.
class PaginaPrograma : public QWebEnginePage
{
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType tipo, bool principal) override;
    QWebEnginePage *createWindow(WebWindowType tipo) override;
};

class VentanaWeb : public QWebEngineView
{
    Q_OBJECT
public:
    VentanaWeb(Ventanas &ventanas, const QString &label, QWebEngineProfile *perfil);
    ~VentanaWeb() override;

    const QString &label() const { return m_label; }
    int conexion() const { return m_conexion; }
    TransporteVentana &transporte() { return *m_transporte; }

private:
    void renovarConexion();

    Ventanas &m_ventanas;
    QString m_label;
    int m_conexion = 0;
    TransporteVentana *m_transporte = nullptr;
};

class Ventanas : public QObject
{
    Q_OBJECT
public:
    Ventanas(const config::ConfigPrograma &config, Nucleo &nucleo, ComandosHost &comandos, QWebEngineProfile *perfil);

    VentanaWeb *crear(const config::Ventana &opciones);
    VentanaWeb *buscar(const QString &label) const;
    // The running instance's answer to a second launch: restore, show and focus `main`.
    void enfocar_ventana_principal();
    // Pushes a host event to every page.
    void emitirEvento(const QString &evento, const QJsonValue &datos);

    // Called by a page's transport with one message.
    void atender(VentanaWeb &origen, const QString &texto);
    // Connection bookkeeping with the core.
    void abrirConexion(int conexion, const QString &label);
    void cerrarConexion(int conexion);

private:
    // A framework operation of the windows: the calling window, the target named by the
    // "label" argument (the caller's own when absent), the arguments.
    using Operacion = std::function<void(VentanaWeb &origen, const QString &label, const QJsonObject &args,
                                         const RespuestaHost &responder)>;
    void registrarOperaciones();
    void operacionMarco(VentanaWeb &origen, const QString &cmd, const QJsonObject &args,
                        const RespuestaHost &responder);
    void alSalirDelNucleo(int conexion, const QByteArray &mensaje);

    const config::ConfigPrograma &m_config;
    Nucleo &m_nucleo;
    ComandosHost &m_comandos;
    QHash<QString, Operacion> m_operaciones;
    QWebEngineProfile *m_perfil;
    QHash<QString, QPointer<VentanaWeb>> m_ventanas;
    QHash<int, QPointer<VentanaWeb>> m_porConexion;
    int m_siguienteOyente = 1;
};

} // namespace murendal::host
