// The multi-currency checkout: what the cashier has typed and chosen (the dialog's form),
// evaluated against the cart's total and the day's rates. The dialog asks for the evaluation on
// every keystroke and renders it as it comes: every amount, text, label and colour is worked
// out here, on the rules' payment functions. The charge runs the same evaluation on the same
// form, so what the dialog showed as ready is exactly what is stored: the method, the payment
// detail in each currency and the payment rows in pesos, which always add up to the total.
#pragma once

#include "resultado/resultado.h"
#include "rules/cobro.h"
#include "rules/dinero.h"

#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace murendal::pos {

// One currency's row of a combined payment, as typed.
struct FilaCombinada {
    QString monto;
    QString metodo = QStringLiteral("efectivo");
    QString referencia;
};

// The dialog's state, as it sends it. A method or currency that is not offered (hidden since
// the dialog opened, or simply unknown) is taken as the first one that is.
struct FormularioMulti {
    QString metodo = QStringLiteral("efectivo"); // a method key, or "combinado"
    QString referencia;                          // of a single non-cash payment
    QString monedaPago;                          // empty: the method's first offered currency
    QString monedaVuelto = QStringLiteral("COP"); // COP or USD
    QString recibido;                            // cash received, in the paying currency
    bool billeteUno = false;                     // the dollars are one-dollar bills
    bool domicilio = false;                      // the delivery box is ticked
    FilaCombinada cop, usd, ves;
};
FormularioMulti formularioMultiDesdeJson(const QJsonObject &o);

// What the form is evaluated against: the cart's figures and the business's settings.
struct ContextoCobroMulti {
    double total = 0;                // pesos
    double totalUsdRef = 0;          // the cart's dollar reference total
    bool referenciaCompleta = true;  // every line has a dollar reference
    TasasConversion tasas;           // rates of the sale (tasasNeg)
    QStringList ocultos;             // the business's hidden methods
    bool conDomicilio = false;       // the business takes delivery orders
    std::optional<QString> refTexto; // the cart's dollar and bolívar reference text
};

// The dialog's view: the method buttons, the header, the single-payment or combined panel, the
// banner and the confirm button, every figure already written.
QJsonObject evaluarCobroMulti(const FormularioMulti &f, const ContextoCobroMulti &c);

// What a confirmed multi-currency payment stores with the sale. Its change never exceeds the
// cash it took, so it never takes out of the drawer what the sale did not put in: an electronic
// part above the whole total is refused as a slipped key.
struct CobroMulti {
    QString metodo;                 // the sale's method key
    PagoDetalle detalle;            // the sale's payment detail
    QList<PagoVenta> pagos;         // the sale's payment rows, in pesos; never empty, summing to the total
    std::optional<VueltoPago> vuelto; // change handed out, in its currency
    bool abreCajon = false;         // cash went in, or change came out of the drawer
};
// The payment of a form that is ready, or the reason it is not (the same the dialog's confirm
// button says, as a sentence).
Resultado<CobroMulti> cobroMulti(const FormularioMulti &f, const ContextoCobroMulti &c);

} // namespace murendal::pos
