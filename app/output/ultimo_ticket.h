// The last ticket, for "Reimprimir". It lives in the main database so that a sale writes it
// in the same transaction as the sale itself: a sale that is saved always has its ticket
// kept, and a sale that is rolled back leaves the previous one. One per business.
#pragma once

#include "registros.h"

#include "data/bd_local.h"

#include <optional>

namespace murendal::salida {

// Joins the caller's open transaction, if any (BdLocal nests), or writes on its own.
Resultado<void> guardarUltimoTicket(datos::BdLocal &bd, const TicketVenta &ticket, const QString &negocioId,
                                    const QString &ahoraIso);
// The same, from the ticket already as JSON, as a screen sends it.
Resultado<void> guardarUltimoTicket(datos::BdLocal &bd, const QJsonObject &ticketJson, const QString &negocioId,
                                    const QString &ahoraIso);
// The same, from the ticket's text (textoTicket): a sale answers with the ticket too, so it
// writes the text once.
Resultado<void> guardarUltimoTicket(datos::BdLocal &bd, const QByteArray &texto, const QString &negocioId,
                                    const QString &ahoraIso);
// Nothing when no ticket was kept for this business, or the kept one can't be read.
std::optional<TicketVenta> leerUltimoTicket(datos::BdLocal &bd, const QString &negocioId);

} // namespace murendal::salida
