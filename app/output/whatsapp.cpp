/*
 * Turns a typed phone into the international digits that wa.me takes, builds the plain-text
 * WhatsApp message of a sale, and joins the two into a click-to-chat link. Only ASCII digits of
 * the phone are kept. The rules are then tried in order: a leading "+", Chile's forms when pais is
 * "CL", Venezuelan and Colombian mobile forms in any country, and last any run of 11 or more
 * digits. The message formats every amount in the ticket's currency and uses asterisks for
 * WhatsApp bold.
 */
#include "whatsapp.h"

#include "escpos.h"

#include "rules/carrito.h"
#include "rules/formato.h"
#include "rules/numeros.h"

#include <QUrl>

namespace murendal::salida {

// E.164 allows no more; a longer run of digits is a typing accident.
static constexpr int kMaximoDigitos = 15;

std::optional<QString> telefonoWhatsapp(const QString &texto, const QString &pais)
{
    // "+" is looked for after trimming, so leading spaces don't hide it. Every other non-digit,
    // such as spaces, dots, dashes and parentheses, is dropped.
    const bool conMas = texto.trimmed().startsWith(QLatin1Char('+'));
    QString d;
    for (QChar c : texto)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            d.append(c);
    // Empty input and more than 15 digits are refused before any country rule.
    if (d.isEmpty() || d.size() > kMaximoDigitos)
        return std::nullopt;
    // With "+", the digits already carry their country code: "+1 234 567 890" gives "1234567890",
    // while "+12345" has 5 digits and is refused.
    if (conMas)
        return d.size() >= 10 ? std::optional(d) : std::nullopt;
    // "9 1234 5678" gives "912345678", nine digits starting with 9, which becomes "56912345678".
    // An 11-digit number starting with 56 is already international.
    if (pais == QLatin1String("CL")) {
        if (d.size() == 9 && d.startsWith(QLatin1Char('9')))
            return QStringLiteral("56") + d;
        if (d.size() == 11 && d.startsWith(QLatin1String("56")))
            return d;
    }
    // These rules hold in any country. "0412 123 4567" gives "04121234567", which drops its 0 and
    // gains 58: "584121234567".
    if (d.size() == 11 && d.startsWith(QLatin1String("04")))
        return QStringLiteral("58") + d.mid(1);
    // The same mobile typed without its leading 0: ten digits starting with 4.
    if (d.size() == 10 && d.startsWith(QLatin1Char('4')))
        return QStringLiteral("58") + d;
    // Ten digits starting with 3 get 57: "310 123 4567" becomes "573101234567".
    if (d.size() == 10 && d.startsWith(QLatin1Char('3')))
        return QStringLiteral("57") + d;
    // Any other 11 to 15 digits pass unchanged. Shorter leftovers are refused, such as nine digits
    // outside Chile or "1234567".
    if (d.size() >= 11)
        return d;
    return std::nullopt;
}

QString textoTicketWhatsapp(const TicketVenta &t)
{
    // Every amount on the message goes through dineroTicket with the ticket's currency.
    const auto dinero = [&](double monto) { return dineroTicket(monto, t.moneda); };
    QStringList l;
    // An empty business name falls back to "Murendal".
    l << QStringLiteral("*") + (t.negocio.isEmpty() ? QStringLiteral("Murendal") : t.negocio) + QStringLiteral("*");
    l << numeroComprobante(t);
    l << fechaTicket(t.fecha, t.moneda);
    if (!t.cliente.isEmpty())
        l << QStringLiteral("Cliente: ") + t.cliente;
    // The blank lines split the message into header, items, payment and closing.
    l << QString();
    for (const LineaTicket &linea : t.lineas)
        l << numeroATexto(linea.cantidad) + QStringLiteral(" x ") + linea.nombre + QStringLiteral(" — ") +
                 dinero(importeLinea(linea.precio, linea.cantidad));
    l << QString();
    l << QStringLiteral("*TOTAL: ") + dinero(t.total) + QStringLiteral("*");
    if (!t.refUsd.isEmpty())
        l << t.refUsd;
    if (!t.formaPago.isEmpty())
        l << QStringLiteral("Pago: ") + t.formaPago;
    // Change appears only when it is present and above zero.
    if (t.cambio && *t.cambio > 0)
        l << QStringLiteral("Vuelto: ") + dinero(*t.cambio);
    if (!t.detallePago.isEmpty())
        l << t.detallePago;
    if (t.domicilio)
        l << QStringLiteral("Pedido a domicilio");
    l << QString();
    // The ticket's own message replaces the default thanks. Address, RUT, cash given, voucher and
    // the copy flag are never read here.
    l << (t.mensaje.isEmpty() ? QStringLiteral("Gracias por su compra") : t.mensaje);
    return l.join(QLatin1Char('\n'));
}

QString enlaceWhatsapp(const QString &numero, const QString &mensaje)
{
    // encodeURIComponent: letters, digits and - _ . ! ~ * ' ( ) stay, the rest is UTF-8 %XX.
    return QStringLiteral("https://wa.me/") + numero + QStringLiteral("?text=") +
           QString::fromLatin1(QUrl::toPercentEncoding(mensaje, "!*'()"));
}

QString errorTelefonoWhatsapp(const QString &pais)
{
    // Any country other than "CL" gets the Venezuelan example.
    return pais == QLatin1String("CL") ? QStringLiteral("Escribe el celular (ej. 9 1234 5678).")
                                       : QStringLiteral("Escribe el celular (ej. 0412 123 4567).");
}

} // namespace murendal::salida
