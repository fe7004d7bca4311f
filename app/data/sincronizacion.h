// Download sync: the sync pass (configuration, uploads, then a full or light download),
// the light pass, the lots refresh, the one-pass-at-a-time lock, the realtime channel and
// the cadence the main shell asks for while it is mounted.
//
// Passes run one at a time in the core, and the lock is never taken over: every request of
// a pass ends within its 45-second limit, so a pass always ends and releases it. Uploads
// go before the downloads, and a whole-table replacement keeps the local rows whose records
// still wait to go up, so nothing made offline is wiped by a download.
#pragma once

#include "almacen_local.h"
#include "bd_local.h"
#include "canal_vivo.h"
#include "cliente_nube.h"
#include "cola_ventas.h"
#include "configuracion.h"
#include "espera_seguida.h"
#include "identidad.h"
#include "pendientes.h"
#include "tarea.h"

#include <QObject>
#include <QSet>
#include <QTimer>

namespace murendal::datos {

inline constexpr char kClaveUltimaSync[] = "murendal-local:ultimaSync";
inline constexpr char kClaveEsquemaCatalogo[] = "murendal-local:esquema-catalogo";
// How far this device has read the backend's changes of sales: {negocio, hasta}, where `hasta`
// is the backend's own time of the last change read (its `actualizada_at`), never this device's.
inline constexpr char kClaveVentasHasta[] = "murendal-local:ventas-leidas-hasta";

enum class Forzar { No, Si };

struct ResultadoPase {
    enum class Estado { Hecho, Ocupado, SinSesion, Fallido } estado = Estado::Hecho;
    QString motivo;
    QJsonObject json() const;
};

// What the status box may say. The last contact with the backend (a pass of any kind, and
// the session) says whether it answered; what waits on the device says whether everything
// went up: never "al día" unless a pass that uploads went through and nothing is stuck.
struct EstadoConexion {
    enum class Tipo { Pendiente, AlDia, SinConexion, Falla, SesionVencida, SinSesion, SinSubir, Subiendo } tipo = Tipo::Pendiente;
    QString motivo; // in the user's words; empty when al día
    QString clave() const;
    bool operator==(const EstadoConexion &) const = default;
};

// The contact after a pass that ended with this result; the session's state decides a pass
// that found none. A pass that found another one running changes nothing.
EstadoConexion estadoTrasPase(const EstadoConexion &antes, const ResultadoPase &pase, bool sesionVencida);

// What waits on the device and will not go up by itself at the next pass: rows the backend
// refused (waiting out their back-off until someone corrects them), sales held because their
// cash box is not on the backend, and boxes whose opening was refused or whose close waits.
struct EsperaSubida {
    int rechazados = 0;      // sales and records
    int ventasRetenidas = 0; // sales of a box whose opening is not up
    int cajas = 0;           // openings refused, closes not up
    QMap<QString, int> rechazadosPorTipo; // the refused by kind: venta, or the record's kind
    // Unsent and on their way up (sales, records, box openings): they go with the next upload
    // run, and until then the device is not "al día" either.
    int enCamino = 0;
    int total() const { return rechazados + ventasRetenidas + cajas; }
    // How many can't go up, named by what they are, and where to act; empty when nothing waits.
    QString motivo() const;
    bool operator==(const EsperaSubida &) const = default;
};

// The status shown: the session and a failed contact first; else what can't go up; else what is
// on its way up; else the contact.
EstadoConexion estadoVisible(const EstadoConexion &contacto, const EsperaSubida &espera);

class Sincronizacion : public QObject
{
    Q_OBJECT
public:
    Sincronizacion(BdLocal &bd, AlmacenLocal &almacen, ClienteNube &nube, Identidad &identidad,
                   Configuracion &config, ColaVentas &colaVentas, Pendientes &pendientes, const Reloj &reloj,
                   QObject *parent = nullptr);

    Tarea<ResultadoPase> sincronizarTodo(Forzar forzar);
    Tarea<ResultadoPase> refrescoLigero();
    Tarea<ResultadoPase> refrescarLotes();
    Tarea<void> suscribirVivo();
    void cancelarVivo();
    bool vivoActivo() const;
    bool vivoUnido() const { return m_canal.unido(); }

    std::optional<qint64> leerUltimaSync() const;
    QString errorSync() const { return m_errorSync; }
    // The sync error as the sidebar may show it: only while the device has no products.
    QString errorSyncVisible() const;
    bool ocupado() const { return m_candado.ocupado(); }
    // A sync pass (not a light pass or a lots refresh) is running.
    bool sincronizando() const { return m_pasesCompletos > 0; }
    // How the last contact with the backend went.
    EstadoConexion conexion() const { return m_conexion; }
    // What waits on the device now: read again when a commit wrote the queues or the boxes
    // since (the event that tells the pages follows on the next turn of the event loop).
    EsperaSubida espera();
    EstadoConexion estado() { return estadoVisible(m_conexion, espera()); }
    // The status the shell shows: {sincronizando, ultimaSync, errorSync, estado, motivo,
    // conectado (the backend answered the last contact), sinSubir (what can't go up)}.
    QJsonObject estadoJson();

    Tarea<Resultado<int>> bajarTabla(QString tabla);
    Tarea<Resultado<void>> bajarVentas30Dias();
    Tarea<Resultado<void>> bajarMovimientosStock();
    // The lots of these products alone, from the backend (a count takes its base from them).
    Tarea<Resultado<void>> bajarLotesDe(QStringList productos);
    // The sales the backend changed since this device last read them (new ones, late uploads
    // whatever their time of sale, changed ones), page after page until none is left.
    Tarea<Resultado<void>> bajarVentasNuevas();
    // The mark the light download goes on from, for the active business, or none.
    std::optional<QString> ventasLeidasHasta() const;
    Resultado<void> borrarDatosLocales();

    // The main shell's cadence: a pass now, then a light pass and a re-subscription every
    // 5 s and a lots refresh every 120 s, until detenerCadencia().
    void iniciarCadencia();
    void detenerCadencia();
    // The cadence as a page asks for it: it runs while any page that started it is open
    // (a closed connection counts as stopped), and every start runs a pass at once.
    void iniciarCadenciaPara(int conexion);
    void detenerCadenciaPara(int conexion);
    bool cadenciaActiva() const { return m_ligero.isActive(); }

signals:
    void paseTerminado(const QString &pase, const QJsonObject &resultado);
    // A realtime change was stored locally (the shell marks itself connected).
    void cambioVivo(const QString &tabla);
    void estadoCambiado();
    // The lots were replaced by a download; `subidosAlPedir` are the stock records (adjustments,
    // purchases) that had gone up when it was asked for, so the downloaded quantities hold them.
    void lotesBajados(const QSet<QString> &subidosAlPedir);
    // The same for the lots of some products alone (bajarLotesDe).
    void lotesDeBajados(const QSet<QString> &productos, const QSet<QString> &subidosAlPedir);

private:
    Tarea<ResultadoPase> pasarTodo(Forzar forzar);
    Tarea<ResultadoPase> pasarLigero();
    Tarea<ResultadoPase> pasarLotes();
    void anotar(const ResultadoPase &r);
    void fijarConexion(const EstadoConexion &e);
    EsperaSubida leerEspera();
    void revisarEspera();
    // Why the last upload run of either queue stopped short, or empty when both ran through.
    QString corteSubida() const
    {
        return !m_colaVentas.corteSubida().isEmpty() ? m_colaVentas.corteSubida() : m_pendientes.corteSubida();
    }
    bool tomarCandado();
    Tarea<bool> esperarCandado(int ms);
    void soltarCandado();
    void marcarUltimaSync();
    Tarea<std::optional<ResultadoPase>> empezarPase();
    ResultadoPase terminarPase(const QString &primerFallo);
    // Reads every page of `base`, handing each to `porPagina` as it comes; answers the rows read.
    Tarea<Resultado<int>> leerPaginas(Consulta base, int pagina,
                                      std::function<Resultado<void>(const QJsonArray &)> porPagina);
    Tarea<Resultado<Filas>> leerPaginas(Consulta base, int pagina);
    Tarea<bool> subirTodo(int *aceptadas);
    Tarea<void> manejarCambio(QString tabla, QString tipo, QJsonObject registro);
    // The backend's newest change of a sale (the epoch when it holds none).
    Tarea<Resultado<QString>> ultimoCambioVentas();
    void guardarVentasLeidasHasta(const QString &hasta);
    Tarea<Resultado<void>> guardarVentasCambiadas(QJsonArray pagina);

    BdLocal &m_bd;
    AlmacenLocal &m_almacen;
    ClienteNube &m_nube;
    Identidad &m_identidad;
    Configuracion &m_config;
    ColaVentas &m_colaVentas;
    Pendientes &m_pendientes;
    const Reloj &m_reloj;
    CanalVivo m_canal;
    // One pass at a time: the pass running holds m_pase.
    Cerrojo m_candado{this};
    std::optional<Cerrojo::Guardia> m_pase;
    QString m_errorSync;
    QTimer m_ligero;
    QTimer m_lotes;
    int m_pasesCompletos = 0;
    EstadoConexion m_conexion;
    EsperaSubida m_espera;           // as last read
    bool m_esperaAlDia = false;      // no commit wrote the queues or the boxes since
    EsperaSubida m_esperaAnunciada;  // as the pages were last told
    EsperaSeguida m_seguida;
    QTimer m_revisarEspera; // once per turn of the event loop, however many writes came
    QSet<int> m_conexionesCadencia;
};

} // namespace murendal::datos
