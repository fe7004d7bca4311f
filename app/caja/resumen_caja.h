// ResumenCaja: the current cash session as this device sees it, computed once here for
// every screen (sidebar, sale screen, cash screen, returns, credit) and published as the
// live query `resumenCaja`.
//
// It merges the downloaded tables with this device's queued records: a sale, movement or
// refund counts from the moment it is saved until its server copy is here, and never twice.
// Sales are matched to their server copy by `cliente_venta_id`; movements by their id; a
// refund by its own id (`DevolucionEnCola::id`), which the backend keeps as the id of the return and of the cash
// movement it writes for a cash refund. Money is summed first and rounded once, to the
// base currency's unit, so every figure shown, compared and stored is the same number.
#pragma once

#include "totales_caja.h"

#include "data/caja_local.h"
#include "data/consultas_vivas.h"
#include "data/registros_en_cola.h"
#include "data/venta_en_cola.h"
#include "rules/caja.h"
#include "rules/config_negocio.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include <map>
#include <optional>

namespace murendal::caja {

struct ContextoResumen {
    std::optional<QString> negocio; // the active business; none means every box counts
    std::optional<QString> uid;     // the signed-in user; none when nobody is signed in
    ConfigNegocio config;
    qint64 ahoraMs = 0;             // for the two-day window of uploaded records
};

// The open box as CajaLocal chose it: its row, and whether it was opened on this device or is
// the backend's session.
struct CajaAbierta {
    datos::CajaLocal::CandidataCaja fila;
    bool local = false;
    // {id, cajero_id, apertura_monto, apertura_at, origen}: as the screens and the close take it.
    QJsonObject json() const;
};

// The open session as the gate of a sale sees it: which one, whether it is the user's, and
// whose it is ("otra persona" when the cashier's profile is not here). Three small reads,
// so the charge can ask again at every sale without computing the whole summary.
struct SesionActual {
    std::optional<QString> cajaId; // the open box, when there is one
    std::optional<CajaAbierta> caja; // that box whole (the summary's read only)
    bool esMia = true;
    QString duenoNombre = QStringLiteral("otra persona");
    QString rol; // the user's raw role, empty when unknown
    datos::Filas cajas; // this device's boxes of the business, newest first (the summary's read only)
};
// As the summary reads it: every box of the device, as rows.
Resultado<SesionActual> leerSesionActual(const datos::LectorVivo &leer, const ContextoResumen &c);
// As the gate of every sale reads it, inside the sale's write: only the open boxes and those an
// open session shares its id with (so its reads stay the same size as the months go by), read
// straight from the statements. It decides as leerSesionActual does; `caja` and `cajas` stay
// empty.
Resultado<SesionActual> leerPuertaCaja(datos::BdLocal &bd, const ContextoResumen &c);

// What the summary is computed from: the open session, and the rows that may count for it as
// read, each kept by id. Reading them all and following the commits row by row (ResumenVivo)
// must give the same input, so every row goes through the same `poner…` below whichever way
// it was read, and whatever depends on the clock (the two-day window) is decided when the
// figures are computed, not when a row is kept.
struct PagoResumen {
    QString metodo;
    double monto = 0;
    std::optional<QString> voucher;
};
struct VentaResumen { // a downloaded sale of the session, any state, with its payments
    QString estado;
    std::optional<QString> folio;
    QString createdAt;
    QString clienteVentaId;
    double total = 0;
    QJsonValue detalle; // the pago_detalle record, or undefined
    std::optional<PagoDetalle> detalleLeido;
    QMap<QString, PagoResumen> pagos; // by id
};
struct VentaEnColaResumen { // a queued sale of the session
    datos::VentaEnCola venta;
    double total = 0;
    QString creadaAt;
    qint64 subida = -1;    // -1: none
    bool rechazada = false; // the backend refused it: it counts in no session (regla_cola.h)
    bool hayCopia = false; // its server copy is here (of any session): see regla_cola.h
    QString negocio;
};
struct MovimientoResumen { // downloaded
    QString tipo;
    double monto = 0;
    QJsonValue motivo;
    QJsonValue createdAt;
};
struct RegistroResumen { // a queued movement or refund of the session: one of the two
    std::optional<datos::MovimientoEnCola> movimiento;
    std::optional<datos::DevolucionEnCola> devolucion;
    QString creadaAt;
    qint64 subida = -1;
    bool rechazada = false;
    bool hayCopia = false;
    QString negocio;

    // The session it belongs to, and the id its downloaded copy (a movement) carries.
    QString caja() const { return movimiento ? movimiento->cajaSesionId : devolucion ? devolucion->caja() : QString(); }
    QString copia() const { return movimiento ? movimiento->id : devolucion ? devolucion->id : QString(); }
};

// Rows by id, iterated in a fixed order (a time, then the id), whatever order they came in.
template<typename T>
class PorOrden
{
public:
    void poner(const QString &id, const QString &instante, T valor)
    {
        quitar(id);
        const QString clave = instante + QChar(0) + id;
        m_clave.insert(id, clave);
        m_filas.insert_or_assign(clave, std::pair<QString, T>{id, std::move(valor)});
    }
    bool quitar(const QString &id)
    {
        const auto it = m_clave.constFind(id);
        if (it == m_clave.cend())
            return false;
        m_filas.erase(*it);
        m_clave.erase(it);
        return true;
    }
    T *buscar(const QString &id)
    {
        const auto it = m_clave.constFind(id);
        return it == m_clave.cend() ? nullptr : &m_filas.at(*it).second;
    }
    bool contiene(const QString &id) const { return m_clave.contains(id); }
    qsizetype size() const { return m_clave.size(); }
    // Each as {id, valor}, in order.
    struct Iterador {
        typename std::map<QString, std::pair<QString, T>>::const_iterator it;
        const std::pair<QString, T> &operator*() const { return it->second; }
        Iterador &operator++()
        {
            ++it;
            return *this;
        }
        bool operator!=(const Iterador &o) const { return it != o.it; }
    };
    Iterador begin() const { return {m_filas.cbegin()}; }
    Iterador end() const { return {m_filas.cend()}; }

private:
    std::map<QString, std::pair<QString, T>> m_filas;
    QHash<QString, QString> m_clave;
};

struct EntradaResumen {
    SesionActual actual;
    QString sesion; // the open session's id, empty when none
    std::optional<QString> negocio; // the active business the queued rows are kept for
    PorOrden<VentaResumen> ventas;
    QHash<QString, QString> ventaDePago;     // payment id → sale id, for the payments kept
    PorOrden<VentaEnColaResumen> cola;
    PorOrden<MovimientoResumen> movimientos;
    PorOrden<RegistroResumen> registros;
    QHash<QString, QString> registroDeCopia; // the id its server copy will have → queued record id
    QMap<QString, double> devoluciones;      // downloaded refunds of the session: id → total
    // The sales that count, summed: the downloaded completed ones ("v" + id) and the queued
    // ones without their copy ("q" + id), the uploaded among them also in `enEspera` (by
    // creada_at), since the clock takes them out when their wait is over.
    TotalesVentas totales;
    std::set<std::pair<QString, QString>> enEspera;

    // Each takes a row as the reads below give it, of any session: it is kept when it belongs
    // to this one and dropped (if kept) when it does not. True when the row is new here.
    // A row that is the server copy of a queued record also marks that record.
    bool ponerVenta(const QJsonObject &fila);
    void ponerPago(const QJsonObject &fila);
    void ponerEnCola(const QJsonObject &fila);
    void ponerMovimiento(const QJsonObject &fila);
    void ponerRegistro(const QJsonObject &fila);
    void ponerDevolucion(const QJsonObject &fila);

    // Off while a whole read puts every row in, which then counts each sale once.
    bool contando = true;
    void contarTodas();

private:
    void contarVenta(const QString &id);
    void contarEnCola(const QString &id);
};

// The columns each `poner…` reads, as SELECT lists over the table's own name.
struct LecturasResumen {
    static const QString ventas, pagos, cola, movimientos, registros, devoluciones;
};

// Every row of the open session, read whole.
Resultado<EntradaResumen> leerEntradaResumen(const datos::LectorVivo &leer, const ContextoResumen &c);

// What a computed summary carries: everything the close shows, with the per-sale lists that
// grow with the shift (`referencias`, `pendItems`), or the figures alone, which cost what the
// sums cost whatever the shift holds (the screens, the commands' checks).
enum class AlcanceResumen { Completo, Pantalla };

// A cash in or out of the session, downloaded or still queued.
struct MovimientoDelTurno {
    QString id;
    QString tipo; // "entrada" or "salida"
    double monto = 0;
    std::optional<QString> motivo;    // none when blank
    std::optional<QString> createdAt;
};

// The per-sale lists only the close shows; they grow with the shift.
struct ListasCierre {
    QList<ReferenciaElectronica> referencias; // the electronic payments with their references, by time
    QList<datos::LineaEnCola> pendItems;      // the counted queued sales' lines
};

// The cash summary of the open session. Every sum is rounded once to the base currency's unit;
// without an open box every figure is 0.
struct ResumenCaja {
    std::optional<CajaAbierta> caja;
    std::optional<QString> uid;  // who asked
    std::optional<QString> rol;  // the user's role, trimmed; none when unknown
    QString duenoNombre;         // whose box it is ("otra persona" when unknown)
    bool esMia = true;
    QMap<QString, double> porMetodo;  // the counted sales per payment method
    int nVentas = 0;
    QList<MovimientoDelTurno> movs;   // newest first
    double entradas = 0;
    double salidas = 0;               // cash-outs and the cash refunds no cash-out speaks for
    double fondo = 0;
    double efectivoVentas = 0;
    double esperado = 0;              // fondo + efectivoVentas + entradas − salidas
    QList<Bolsa> bolsas;
    QList<TotalElectronico> electronico;
    QList<FilaEfectivo> efectivoCajon; // the drawer per currency, the fund and cash in and out in
                                       // the pesos (see efectivoPorMoneda)
    double devoluciones = 0;
    datos::Filas porSubir;             // this device's boxes whose opening or close is not uploaded
                                       // yet, or that carry an error; as stored
    double tasaBs = 0;                 // the bolívar rate the sales gave (tasaBsEfectiva)
    QList<FlujoMoneda> flujo;          // in and change per currency, unrounded (flujoPorMoneda)
    int domicilios = 0;
    bool multiMoneda = false;
    bool ciego = false;                // the close is counted blind (conteoCiego)
    std::optional<ListasCierre> listas; // with AlcanceResumen::Completo
};

// Every path that takes cash out of the drawer (a cash-out, a cash refund, change handed out
// beyond the cash a payment took) takes it in the base currency from what the drawer should
// hold of it: the whole expected cash with one currency, the pesos row (fund and movements
// included) in the multi-currency drawer. The refusal names that figure, save in a blind count;
// none when `monto` fits.
std::optional<QString> salidaExcedeCajon(const ResumenCaja &r, double monto, const QString &moneda);

// Pure: no reads.
ResumenCaja calcularResumen(const EntradaResumen &e, const ContextoResumen &c,
                            AlcanceResumen alcance = AlcanceResumen::Completo);

// The summary as the screens receive it (the live query `resumenCaja`): its fields, with
// `efectivoTurno` (the drawer without the fund: the sale screen's cash bar), a movement's amount
// as text, and `id` "resumen" so the live query has one keyed row; the close's lists only when
// computed. A blind count's summary leaves out whatever tells the cash or the electronic takings
// the drawer should hold (the expected cash, the sales' cash, the takings per method, the
// drawer and the shift's cash per currency, the flow and the refunds): the cashier receives the
// fund, the movements and the count of sales, nothing to count against.
QJsonObject resumenAJson(const ResumenCaja &r);
// Rows of it as the screens receive them, for the records the close builds from the summary.
QJsonObject referenciaAJson(const ReferenciaElectronica &r);
QJsonArray electronicoAJson(const QList<TotalElectronico> &filas);

// leerEntradaResumen, then calcularResumen.
Resultado<ResumenCaja> leerResumenCaja(const datos::LectorVivo &leer, const ContextoResumen &c);


// Today's takings (the cash screen's right card): per method for every downloaded sale and
// this device's queued ones since `desde` (of the active business), and cash received and
// given back per currency.
Resultado<QJsonObject> leerVentasDeHoy(const datos::LectorVivo &leer, const QString &desde, qint64 ahoraMs,
                                       const std::optional<QString> &negocio);

} // namespace murendal::caja
