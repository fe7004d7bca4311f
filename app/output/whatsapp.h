// WhatsApp click-to-chat: the customer's number in international digits, the ticket's
// message and the link that opens the chat with it ready. Nothing is sent from here.
#pragma once

#include "registros.h"

#include <QString>

#include <optional>

namespace murendal::salida {

// The typed phone as international digits (country code first, no "+"), or nothing when it
// cannot be a mobile number. `pais` is "CL" or "VE". At most 15 digits, as any number
// in the world.
std::optional<QString> telefonoWhatsapp(const QString &texto, const QString &pais);

// The message of a sale: business, number, date, lines, total, payment, thanks.
QString textoTicketWhatsapp(const TicketVenta &ticket);

// https://wa.me/<numero>?text=<mensaje as a URI component>.
QString enlaceWhatsapp(const QString &numero, const QString &mensaje);

// The hint for a number that cannot be read, by country.
QString errorTelefonoWhatsapp(const QString &pais);

} // namespace murendal::salida
