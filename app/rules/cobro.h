// Payment rules of the two checkouts: the combined payment in pesos, dollars and bolívares
// (its rates, tolerance, parts, change and payment rows), and the single-currency checkout
// (suggested amounts, the card part of a mixed payment, validation, rows and the drawer).
#pragma once

#include "dinero.h"

#include <QList>
#include <QString>

#include <optional>

namespace murendal {

// A payment row of a sale, in the base currency.
struct PagoVenta {
    QString metodo;
    double monto = 0;
    std::optional<QString> voucher;
    bool operator==(const PagoVenta &) const = default;
};

struct EntradaCombinado {
    double total = 0;           // pesos
    double totalUsdRef = 0;     // the cart's dollar reference total
    bool referenciaCompleta = true; // every cart line has a dollar reference (see tasasPago)
    TasasConversion t;          // rates of the sale
    bool billeteUno = false;
    double pesos = 0, usd = 0, bs = 0;
    QString metodoCop = QStringLiteral("efectivo");
    QString metodoUsd = QStringLiteral("efectivo");
    QString metodoBs = QStringLiteral("efectivo");
    QString refCop, refUsd, refBs;
};

struct TasasCombinado {
    double usdRate = 0; // pesos per dollar
    double bsACop = 0;  // pesos per bolívar
};

struct ParteCombinada {
    QString metodo;
    QString moneda;
    double monto = 0;   // in its currency
    double cop = 0;     // its value in pesos
    QString voucher;    // trimmed reference, possibly empty
    bool operator==(const ParteCombinada &) const = default;
};

struct ResultadoCombinado {
    double cubiertoCop = 0;
    bool cubre = false;
    double vueltoCop = 0;
    double faltaCop = 0;
    double faltaUsd = 0;
    double faltaBs = 0;
    double totalUsd = 0;
    double totalBs = 0;
    QList<ParteCombinada> partes;
    double usdRate = 0;
    double bsACop = 0;
};

TasasCombinado tasasCombinado(const EntradaCombinado &e) noexcept;
ResultadoCombinado calcularCombinado(const EntradaCombinado &e) noexcept;
QString faltanteEnMoneda(const QString &moneda, const EntradaCombinado &e) noexcept;
QList<PagoVenta> repartirPagos(const QList<ParteCombinada> &partes, double total) noexcept;

QList<double> montosSugeridos(double total) noexcept;
// The cash typed at the one-currency checkout, in the business's currency (leerMonto): none
// while it is empty or can't be taken as it stands (no number, a fraction of a peso).
std::optional<double> efectivoTecleado(const QString &texto, const QString &moneda) noexcept;
double parteTarjeta(double total, const QString &efectivoTecleado, const QString &moneda = {}) noexcept;

struct EntradaPagoSimple {
    QString metodo;
    double total = 0;
    QString pagoCon;      // cash received as typed
    QString montoEfMixto; // cash part of a mixed payment as typed
    QString voucher;
    QString moneda;       // the business's currency; empty reads as pesos
};
std::optional<QString> validarPago(const EntradaPagoSimple &e) noexcept;
QList<PagoVenta> armarPagos(const EntradaPagoSimple &e) noexcept;
// The drawer opens when cash goes in, or when change is handed out of it.
bool abreCajon(const QList<PagoVenta> &filas, double vueltoEntregado = 0) noexcept;

// A sale's method change: its first payment row takes the method, with the reference (trimmed)
// as its voucher or none when blank; a detail with a single payment takes the method and the
// trimmed reference, empty when blank. Other rows and a combined detail stay as they are.
void cambiarMetodoPago(QList<PagoVenta> &pagos, std::optional<PagoDetalle> &detalle, const QString &metodo,
                       const QString &referencia) noexcept;

} // namespace murendal
