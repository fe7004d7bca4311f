// The last ticket, for "Reimprimir". It lives in the main database so that a sale writes it
// in the same transaction as the sale itself: a sale that is saved always has its ticket
// kept, and a sale that is rolled back leaves the previous one. One per business, with the
// sale it belongs to and whether its first print already went out: only that first print
// may open the drawer, every later one is a copy.
#pragma once

#include "registros.h"

#include "data/bd_local.h"

#include <optional>

namespace murendal::salida {

struct UltimoTicket {
    TicketVenta ticket;
    QString ventaId; // the sale's queue id; empty for a ticket kept by an earlier version
    bool impreso = false;
};

// Joins the caller's open transaction, if any (BdLocal nests), or writes on its own.
Resultado<void> guardarUltimoTicket(datos::BdLocal &bd, const TicketVenta &ticket, const QString &negocioId,
                                    const QString &ventaId, const QString &ahoraIso);
// The same, from the ticket's text (textoTicket): a sale answers with the ticket too, so it
// writes the text once.
Resultado<void> guardarUltimoTicket(datos::BdLocal &bd, const QByteArray &texto, const QString &negocioId,
                                    const QString &ventaId, const QString &ahoraIso);
// Nothing when no ticket was kept for this business, or the kept one can't be read.
std::optional<UltimoTicket> leerUltimoTicket(datos::BdLocal &bd, const QString &negocioId);
// The first print of that sale's ticket reached the printer.
Resultado<void> marcarTicketImpreso(datos::BdLocal &bd, const QString &negocioId, const QString &ventaId);

} // namespace murendal::salida
