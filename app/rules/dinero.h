// Money in several currencies: conversion through the US dollar with its roundings, whether a
// payment covers a total and its change, quick amounts, and the payment-method vocabulary
// (labels, lists, currencies, hidden methods, references, colours, the payment text).
// Amounts of a sale are always in the base currency; NaN marks an amount that cannot be
// computed for lack of a rate.
#pragma once

#include "config_negocio.h"
#include "vocabulario.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace murendal {

// Pesos, dollars and bolívares per unit; 0 where there is no rate.
struct TasasConversion {
    double copPorUsd = 0;
    double copPorUsdUno = 0; // pesos per dollar paid in one-dollar bills
    double bcv = 0;          // bolívares per dollar
    double crossRate = 0;    // pesos per bolívar
    double copPorBs = 0;     // pesos per bolívar actually taken in the session (cash count)
    double copPorVes = 0;    // pesos per bolívar used by the conversions
    bool operator==(const TasasConversion &) const = default;
};

// One payment inside a PagoDetalle. monto is NaN when absent or not a number.
struct PartePago {
    QString metodo;
    QString moneda;
    double monto = 0;
    std::optional<QString> referencia;
};

struct VueltoPago {
    QString moneda;
    double monto = 0;
};

struct DeliveryPago {
    bool domicilio = false;
    double cop = 0; // delivery fee in pesos; NaN when absent
};

// The multi-currency payment detail stored with a sale. Absent parts are nullopt; `pagos`
// is present exactly when the stored record holds a list.
struct PagoDetalle {
    std::optional<PartePago> pago;
    std::optional<QList<PartePago>> pagos;
    std::optional<VueltoPago> vuelto;
    std::optional<DeliveryPago> delivery;
};

// Rates of the sale (the multi-currency checkout) and of the cash dialog, from the configuration.
TasasConversion tasasNeg(const ConfigNegocio &config) noexcept;
TasasConversion tasasCaja(const ConfigNegocio &config) noexcept;
// tasa_bcv_ref, or tasa_bcv where that is 0 or absent.
double bcvReferencia(const ConfigNegocio &config) noexcept;
// tasa_cambio, tasa_bcv and the reference BCV rate all above 0 (tasa_cambio only counts in the
// multi-currency mode).
bool tasasCruzadasCompletas(const ConfigNegocio &config) noexcept;

double aUsd(double monto, const QString &moneda, const TasasConversion &t) noexcept;
double desdeUsd(double usd, const QString &moneda, const TasasConversion &t) noexcept;
double convertirMoneda(double monto, const QString &de, const QString &a, const TasasConversion &t) noexcept;
// Dollars and bolívares to the cent, pesos to the whole unit, halves up; NaN stays NaN.
double redondearMoneda(double monto, const QString &moneda) noexcept;
// An amount due in a currency, rounded the one way every screen, ticket and checkout writes it:
// up to the cent in dollars and bolívares, so paying exactly what is shown is never short, and
// to the whole unit (halves up) in pesos. NaN stays NaN.
double montoACobrar(double monto, const QString &moneda) noexcept;
double totalEnMoneda(double totalCop, const QString &moneda, const TasasConversion &t) noexcept;

struct EntradaTasasPago {
    double total = 0;       // pesos
    double totalUsdRef = 0; // the cart's dollar reference total
    TasasConversion t;      // rates of the sale
    QString metodo;
    QString moneda;
    bool billeteUno = false;
    // Every cart line has a dollar reference. The cart's implied rate only prices the whole cart
    // when it does; otherwise lines without a reference would be charged nothing in bolívares.
    bool referenciaCompleta = true;
};
TasasConversion tasasPago(const EntradaTasasPago &e) noexcept;

struct EntradaPago {
    double totalCop = 0;
    QString monedaPago;
    double recibido = 0; // NaN counts as 0
    QString monedaVuelto;
    TasasConversion tasas;
};
struct ResultadoPago {
    double totalMoneda = 0;
    bool cubre = false;
    double vueltoEnPago = 0;
    double vueltoEnEntrega = 0;
    bool faltaTasa = false;
};
ResultadoPago calcularPago(const EntradaPago &e) noexcept;

QList<double> montosRapidos(double monto, const QString &moneda) noexcept;

QString etiquetaMetodo(const QString &metodo) noexcept;
QList<EtiquetaClave> metodosPorMoneda(const QString &moneda) noexcept;
QList<EtiquetaClave> metodosPagoChile() noexcept;
QStringList monedasDeMetodo(const QString &metodo) noexcept;
bool metodoValidoParaMoneda(const QString &metodo, const std::optional<QString> &moneda) noexcept;
bool metodoOculto(const QString &metodo, const QStringList &ocultos = {}) noexcept;
QStringList monedasVisiblesMetodo(const QString &metodo, const QStringList &ocultos) noexcept;
enum class FiltrarPorMoneda { No, Si };
QList<EtiquetaClave> opcionesPagoVisibles(const QList<EtiquetaClave> &opciones, const QStringList &ocultos,
                                          FiltrarPorMoneda filtrar = FiltrarPorMoneda::No) noexcept;
TemaMetodo estiloMetodo(const QString &metodo) noexcept;
bool requiereReferencia(const QString &metodo, const QString &pais) noexcept;
bool referenciaValida(const std::optional<QString> &texto) noexcept;
std::optional<QString> textoDetallePago(const PagoDetalle *detalle) noexcept;

} // namespace murendal
