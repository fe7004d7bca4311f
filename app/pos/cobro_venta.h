// The charge as plain functions: what a checkout form is worth (evaluarCobro, asked on every
// keystroke), what it pays (pagoDeFormulario: the sale's payment rows, the payment detail, the
// change and the drawer), and the sale's payload and ticket built from the core's own priced
// cart (`CarritoPreciado`, the very value the sale screen shows). The service runs these inside
// its guard and transaction; nothing here touches the disk, so every figure a cashier sees or
// the sale stores is tested without a window.
//
// A form names its checkout in `modo`: "simple" is the one-currency dialog, "multi" the
// three-currency one. Each mode has one evaluation and one payment builder, chosen here.
#pragma once

#include "rules/cobro.h"
#include "rules/config_negocio.h"
#include "rules/dinero.h"

#include "data/venta_en_cola.h"
#include "output/registros.h"
#include "resultado/resultado.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace murendal::pos {

struct CarritoPreciado; // carrito_venta.h

inline constexpr char kTicketCambio[] = "El ticket cambió; vuelve a cobrar.";

// What a checkout is evaluated against: the cart total and its dollar reference, and the
// business's configuration (currency, rates, hidden methods, country).
struct ContextoCobro {
    double total = 0;
    double totalUsdRef = 0;
    bool referenciaCompleta = true;
    ConfigNegocio config;
    std::optional<QString> refTexto; // the cart's dollar and bolívar reference text
    bool conDomicilio = false;       // the business takes delivery orders
};
// The checkout of a priced cart: its total, its dollar reference and the delivery flag.
ContextoCobro contextoCobro(const CarritoPreciado &carrito, const ConfigNegocio &config);

// A form turned into what the sale stores and the ticket prints.
struct PagoArmado {
    QString metodo;                   // the method key of the ticket's "forma de pago"
    std::optional<PagoDetalle> detalle;
    QList<PagoVenta> filas;           // the payment rows: never empty, summing to the total
    std::optional<double> pagoCon;    // cash received (one currency)
    std::optional<double> cambio;     // change handed back (one currency)
    QString voucher;
    QString vueltoTexto;              // the change as the customer display shows it; empty when none
    bool abreCajon = false;
};

// The checkout's view: everything the dialog shows, as numbers and flags. Pure.
Resultado<QJsonObject> evaluarCobro(const QJsonObject &formulario, const ContextoCobro &c);
// The form's payment, or the Spanish sentence that refuses it.
Resultado<PagoArmado> pagoDeFormulario(const QJsonObject &formulario, const ContextoCobro &c);

// The one-currency checkout (the "simple" mode).
QJsonObject evaluarCobroSimple(const QJsonObject &formulario, const ContextoCobro &c);
Resultado<PagoArmado> pagoSimple(const QJsonObject &formulario, const ContextoCobro &c);

// The three-currency checkout (the "multi" mode; see cobro_multi.h).
Resultado<PagoArmado> pagoMulti(const QJsonObject &formulario, const ContextoCobro &c);

// The sale as the queue stores it (its lines in cart order at their unit prices, the payment
// rows and detail, the session and the customer), from the priced cart.
datos::VentaEnCola ventaEnCola(const CarritoPreciado &carrito, const PagoArmado &pago,
                              const std::optional<QString> &cajaSesionId, const std::optional<QString> &clienteId);
struct DatosTicket {
    QDateTime ahora;           // the sale's instant; the order number is its local HHMMSS
    QString cliente;           // the customer's name, or empty
};
salida::TicketVenta ticketVenta(const CarritoPreciado &carrito, const PagoArmado &pago, const ConfigNegocio &config,
                                const DatosTicket &datos);
// A ticket with the business's own fields filled in: name, address, RUT, receipt word,
// currency, message and logo.
salida::TicketVenta ticketDelNegocio(const ConfigNegocio &config);

// The customer display's record for a cart (lines and total while it has lines, else idle),
// and the thank-you after a charge.
QJsonObject pantallaDeCarrito(const CarritoPreciado &carrito, const ConfigNegocio &config);
QJsonObject pantallaGracias(const salida::TicketVenta &ticket, const QString &vueltoTexto, const ConfigNegocio &config);

} // namespace murendal::pos
