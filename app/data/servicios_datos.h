// The data layer's one entry point and composition root: opens the database and the local
// store in the profile folder, builds the backend client, the cash box, the sale queue, the
// outbox and the sync, wires them, and registers the bridge commands and live queries of
// the data layer on the core thread (each service's own table and queries, and those that
// span several services).
#pragma once

#include "puente/puente.h"
#include "tarea.h"

#include <QJsonArray>
#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>
#include <span>

namespace murendal::datos {
class AlmacenLocal;
class BdLocal;
class CajaLocal;
class Cerrojo;
class ClienteNube;
class ColaVentas;
class Configuracion;
class ConsultasVivas;
class Identidad;
class Pendientes;
class RechazosEnCola;
class Sincronizacion;
class TransporteHttp;
struct Reloj;
struct Rescate;
struct RescateAlmacen;
class TestigoBd;
} // namespace murendal::datos

namespace murendal {

struct AjustesDatos {
    QString carpetaPerfil;
    QUrl urlBackend;
    QString clavePublica;
};

class ServiciosDatos : public QObject
{
    Q_OBJECT
public:
    ServiciosDatos(Puente &puente, AjustesDatos ajustes, QObject *parent = nullptr);
    // For tests: the HTTP transport to use instead of the network.
    ServiciosDatos(Puente &puente, AjustesDatos ajustes, datos::TransporteHttp *transporte, QObject *parent = nullptr);
    ~ServiciosDatos() override;

    // Empty when the database and the store opened and no damage was found since; else why
    // not (every command answers it).
    QString errorApertura() const { return m_errorApertura; }
    // The files found damaged, at start or since: [{archivo, ruta, texto, grave, titulo?}]; a grave one
    // stops every data command until it is set aside and the program opened again. Each new
    // one is also announced to the pages as the event "archivosDanados".
    QJsonArray problemas() const;

    // Other subsystems add their own named live queries here.
    datos::ConsultasVivas *consultas() const { return m_consultas.get(); }
    datos::BdLocal *bd() const { return m_bd.get(); }
    datos::AlmacenLocal *almacen() const { return m_almacen.get(); }
    datos::CajaLocal *cajaLocal() const { return m_cajaLocal.get(); }
    datos::ColaVentas *colaVentas() const { return m_colaVentas.get(); }
    datos::Pendientes *pendientes() const { return m_pendientes.get(); }
    datos::RechazosEnCola *rechazos() const { return m_rechazos.get(); }
    datos::Configuracion *configuracion() const { return m_config.get(); }
    datos::Identidad *identidad() const { return m_identidad.get(); }
    datos::ClienteNube *nube() const { return m_nube.get(); }
    datos::Sincronizacion *sincronizacion() const { return m_sync.get(); }
    const QUrl &urlBackend() const { return m_ajustes.urlBackend; }
    // The clock and zone every service reads "now" and "today" from: the device's own.
    const datos::Reloj &reloj() const { return *m_reloj; }
    // For tests: a fixed clock and zone instead.
    void fijarReloj(const datos::Reloj &reloj);

private:
    struct ProblemaArchivo {
        QString archivo, ruta, texto;
        bool grave = false;
        QString titulo{}; // the screen's title, when the screen's own does not fit
    };
    static bool bdConDatos(datos::BdLocal &bd);
    // Compares the file with its witness: false when work the witness names is missing, which
    // is then told and stops the data layer as a damaged file does.
    bool bdCompleta(const QString &rutaBd);
    static QString textoAlmacenRescatado(const datos::RescateAlmacen &rescate, bool conSesion);
    static QString avisoRescate(const datos::Rescate &rescate, const Resultado<void> &escrito);
    void alDanarseBd();
    void avisarProblemas();
    Resultado<QJsonObject> apartarBd();
    void recuperarNegocio();
    using ComandoSincrono = std::function<Resultado<QJsonValue>(const QJsonObject &)>;
    using ComandoAsincrono = std::function<datos::Tarea<Resultado<QJsonValue>>(QJsonObject)>;
    void sincrono(const QString &nombre, ComandoSincrono f);
    void asincrono(const QString &nombre, ComandoAsincrono f);
    void registrarComandos();
    void registrarComandosArchivos();
    void registrarComandosSuscripcion();
    void registrarComandosAlmacen();
    void registrarComandosSesion();
    void registrarComandosConfig();
    void registrarComandosSync();
    void definirConsultas();
    void conectarEventos();

    Puente &m_puente;
    AjustesDatos m_ajustes;
    QString m_errorApertura;
    QList<ProblemaArchivo> m_problemas;
    bool m_bdDanada = false;                 // damage found after the database opened
    std::optional<QJsonObject> m_apartado;   // the answer of the set-aside, once done
    std::unique_ptr<datos::Reloj> m_reloj;
    std::unique_ptr<datos::BdLocal> m_bd;
    // What the device's own tables held after the last commit, beside the file (testigo_bd.h).
    std::unique_ptr<datos::TestigoBd> m_testigo;
    std::unique_ptr<datos::AlmacenLocal> m_almacen;
    std::unique_ptr<datos::TransporteHttp> m_transportePropio;
    datos::TransporteHttp *m_transporte = nullptr;
    std::unique_ptr<datos::ClienteNube> m_nube;
    std::unique_ptr<datos::Identidad> m_identidad;
    std::unique_ptr<datos::Configuracion> m_config;
    // The lock every upload and the lots download take, one at a time.
    std::unique_ptr<datos::Cerrojo> m_red;
    std::unique_ptr<datos::CajaLocal> m_cajaLocal;
    std::unique_ptr<datos::ColaVentas> m_colaVentas;
    std::unique_ptr<datos::Pendientes> m_pendientes;
    std::unique_ptr<datos::RechazosEnCola> m_rechazos;
    std::unique_ptr<datos::Sincronizacion> m_sync;
    std::unique_ptr<datos::ConsultasVivas> m_consultas;
};

} // namespace murendal
