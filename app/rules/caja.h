// Cash arithmetic: the cash expected in the drawer, the session's payment details summed into
// buckets per currency and medium, electronic totals and references, products sold, the flow
// per currency, deliveries, and the close: effective bolívar rate, expected cash per currency,
// electronic declaration rows, the close summary, the blind count and the owner's notice.
#pragma once

#include "dinero.h"

#include <QDateTime>
#include <QHash>
#include <QTimeZone>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace murendal {

double efectivoEsperado(double fondo, double ventasEfectivo, double entradas, double salidas) noexcept;

// A cash-out larger than the cash the drawer should hold in its currency (`enCajon`) is a
// slipped key that would ruin the close and can't be undone: the sentence that refuses it,
// naming what the drawer holds (not in a blind count, which hides it), or nothing.
enum class CifraCajon { Mostrar, Ocultar }; // Ocultar in a blind count
std::optional<QString> salidaExcedeCajon(double monto, double enCajon, const QString &moneda,
                                         CifraCajon cifra) noexcept;

struct PagoNormalizado {
    QString moneda;
    QString medio; // "efectivo" or "electronico"
    double monto = 0;
};
struct DetalleNormalizado {
    QList<PagoNormalizado> pagos;
    std::optional<VueltoPago> vuelto;
};
// A missing detail is an empty PagoDetalle.
DetalleNormalizado normalizarDetalle(const PagoDetalle &detalle) noexcept;

struct Bolsa {
    QString moneda;
    QString medio;
    double monto = 0;
    bool operator==(const Bolsa &) const = default;
};
// The five buckets, in their display order, each at 0.
QList<Bolsa> bolsasCaja() noexcept;
// A sum of a session's amounts in that currency, rounded once as every session figure is.
double redondeoAgregado(double suma, const QString &moneda) noexcept;
QList<Bolsa> sumarBolsas(const QList<DetalleNormalizado> &detalles) noexcept;
QList<Bolsa> bolsasDeVentas(const QList<PagoDetalle> &detalles) noexcept;

struct TotalElectronico {
    QString moneda;
    QString metodo;
    double monto = 0;
    bool operator==(const TotalElectronico &) const = default;
};
// One sale's electronic parts (known currency, not cash, not 0), unrounded, in its order.
QList<TotalElectronico> partesElectronicas(const PagoDetalle &detalle) noexcept;
// The parts of every sale summed per currency and method, in the order each first appears.
QList<TotalElectronico> electronicoPorMetodo(const QList<PagoDetalle> &detalles) noexcept;

struct VoucherVenta {
    QString metodo;
    QString voucher;
};
struct VentaConReferencias {
    std::optional<QString> folio;
    QString created_at;
    std::optional<PagoDetalle> pago_detalle;
    QList<VoucherVenta> vouchers;
};
struct ReferenciaElectronica {
    QString moneda;
    QString metodo;
    double monto = 0;
    std::optional<QString> referencia;
    std::optional<QString> folio;
    QString hora;
};
QList<ReferenciaElectronica> referenciasElectronicas(const QList<VentaConReferencias> &ventas) noexcept;

struct FlujoMoneda {
    QString moneda;
    double entro = 0;
    double vuelto = 0;
    bool operator==(const FlujoMoneda &) const = default;
};
QList<FlujoMoneda> flujoPorMoneda(const QList<PagoDetalle> &detalles) noexcept;

struct TotalesDelivery {
    int conteo = 0;
};
TotalesDelivery totalesDelivery(const QList<PagoDetalle> &detalles) noexcept;

struct LineaVendida {
    std::optional<QString> producto_id;      // null for a free line
    double cantidad = 0;                      // NaN counts as 0
    double subtotal = 0;
    std::optional<QString> descripcion;
    bool tieneProducto = false;               // the product was found
    QString productoNombre;
    std::optional<double> productoPrecioMayoreo; // null when the product has none
};
struct ItemVendido {
    QString nombre;
    double cantidad = 0;
    double subtotal = 0;
    bool mayoreo = false;
};
struct ItemsVendidos {
    QList<ItemVendido> items;
    double ventaProductos = 0;
    double mayoreoTotal = 0;
};
ItemsVendidos productosVendidos(const QList<LineaVendida> &lineas) noexcept;

// Today's midnight in the shop's time zone as an ISO timestamp in UTC
// ("2026-12-14T04:00:00.000Z" in Caracas). The zone is the shop's, never the process's.
QString inicioDelDia(const QDateTime &ahora, const QTimeZone &zona) noexcept;

double copPorUnidad(const QString &moneda, const TasasConversion &t) noexcept;

struct VentaBs {
    std::optional<PagoDetalle> pago_detalle;
    double total = 0;
};
// What one sale paid in bolívar cash adds to the rate: the pesos it was worth (the change
// in dollars apart, to be valued at the day's rate) and the bolívares kept. None when it
// does not count.
struct AporteTasaBs {
    double pesos = 0;
    double dolares = 0;
    double bolivares = 0;
};
std::optional<AporteTasaBs> aporteTasaBs(const VentaBs &venta) noexcept;
double tasaBsEfectiva(const QList<VentaBs> &ventas, double copPorUsd) noexcept;

struct FilaEfectivo {
    QString moneda;
    double nativo = 0; // expected cash in that currency
    double cop = 0;    // its value in pesos: what that cash was taken for
    bool operator==(const FilaEfectivo &) const = default;
};
// A sale as the drawer saw it: its payment detail (none for a sale taken outside the
// multi-currency checkout) and the pesos its cash payment rows record, less the cash-out
// that carries change handed out beyond the cash it took.
struct EfectivoVenta {
    std::optional<PagoDetalle> detalle;
    double pesos = 0;
};
// The drawer per currency (COP, USD, VES), the fund and the net cash movements in the pesos.
// Each sale's pesos are split over the cash that really moved: pesos are pesos (change
// included), and the rest is what its foreign cash was taken for (shared by today's value
// when it kept two foreign currencies). So the rows add up to fund + cash sales + in − out,
// the expected cash, and an exact count of every currency matches it.
QList<FilaEfectivo> efectivoPorMoneda(const QList<EfectivoVenta> &ventas, double fondo, double movimientosNetos,
                                      const TasasConversion &t) noexcept;
// Its pieces, for callers that keep the sums: a sale's cash kept per currency (change taken
// off), whether a foreign value is too small to share pesos by, one sale added to the drawer
// (`nativo` per currency, `cop` per foreign currency), and the rows from the sums.
QHash<QString, double> efectivoNeto(const PagoDetalle &detalle) noexcept;
bool sinValorExtranjero(double valorExtranjero) noexcept;
void sumarEfectivoVenta(const QHash<QString, double> &neto, double pesos, const TasasConversion &t,
                        QHash<QString, double> &nativo, QHash<QString, double> &cop) noexcept;
QList<FilaEfectivo> filasEfectivo(const QHash<QString, double> &nativo, const QHash<QString, double> &cop) noexcept;
double tasaFila(const FilaEfectivo &fila, const TasasConversion &t) noexcept;

struct FilaElectronico {
    QString clave; // "VES:pago_movil"
    QString moneda;
    QString metodo;
    bool operator==(const FilaElectronico &) const = default;
};
QList<FilaElectronico> filasElectronico(const QList<TotalElectronico> &totales) noexcept;
// Expected amount per declaration key: the sum of the electronic totals with that key.
QMap<QString, double> electronicoEsperadoPorClave(const QList<TotalElectronico> &totales) noexcept;

struct CierreEfectivo {
    QString moneda;
    double esperado = 0;
    double contado = 0;
    double dif = 0;
};
struct CierreElectronico {
    QString moneda;
    QString metodo;
    double esperado = 0;
    double declarado = 0;
    double dif = 0;
};
struct CierreMonedas {
    double fondo = 0;
    QList<CierreEfectivo> efectivo;
    QList<CierreElectronico> electronico;
};
struct ConteoCierre {
    double contadoTotal = 0;
    CierreMonedas cierre;
};
struct EntradaCierre {
    double fondo = 0;                           // recorded with the close; the pesos row holds it
    QList<FilaEfectivo> efectivo;               // efectivoPorMoneda
    QMap<QString, QString> contado;             // typed count per currency, the pesos with the fund
    QList<FilaElectronico> filasElec;
    QMap<QString, double> electronicoEsperado;  // per clave
    QMap<QString, QString> declarado;           // typed per clave
    TasasConversion t;
};
// contadoTotal: every currency counted, valued as its row (tasaFila); the fund is in the pesos.
ConteoCierre resumenCierre(const EntradaCierre &e) noexcept;

// A row of the multi-currency close matches when its difference rounds to 0 hundredths.
bool filaCuadra(double dif) noexcept;
// The single-currency close asks for a reason when its difference is at least one whole unit.
bool cierreSimpleDifiere(double dif) noexcept;

bool conteoCiego(bool multiMoneda, const QString &rol) noexcept;

struct AvisoCierreCaja {
    QString titulo;
    QString detalle;
};
struct EntradaAviso {
    std::optional<CierreMonedas> cierre;
    double esperado = 0;
    double contado = 0;
    QString motivo;
};
std::optional<AvisoCierreCaja> avisoCierre(const EntradaAviso &e) noexcept;

// Close labels of the methods; the key itself when it has none.
QString etiquetaMetodoCierre(const QString &metodo) noexcept;
QString etiquetaMoneda(const QString &moneda) noexcept;

} // namespace murendal
