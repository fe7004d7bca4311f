/*
 * Keeps one row per business in the ultimo_ticket table, keyed by the business id, so that the
 * last sale's ticket can be printed again. Saving upserts the ticket's text, the sale id and a
 * printed flag of 0. Marking sets the flag only while the row still belongs to that sale. Reading
 * parses the stored JSON back into a TicketVenta and works out whether its first print already
 * went out.
 */
#include "ultimo_ticket.h"

#include "rules/lectura_json.h"

#include <QJsonDocument>

namespace murendal::salida {

Resultado<void> guardarUltimoTicket(datos::BdLocal &bd, const TicketVenta &ticket, const QString &negocioId,
                                    const QString &ventaId, const QString &ahoraIso)
{
    // The ticket becomes text through textoTicket and is stored by the text overload, so both
    // overloads write the same row in the same way.
    return guardarUltimoTicket(bd, textoTicket(ticket), negocioId, ventaId, ahoraIso);
}

Resultado<void> guardarUltimoTicket(datos::BdLocal &bd, const QByteArray &texto, const QString &negocioId,
                                    const QString &ventaId, const QString &ahoraIso)
{
    // negocioId is bound twice: as id, the conflict key, and as negocio_id, which the update
    // leaves alone because it already equals id. On every save impreso goes back to 0, so the new
    // sale's first print is still pending even if the previous ticket was printed.
    return bd.ejecutar(QStringLiteral("INSERT INTO ultimo_ticket (id, ticket, negocio_id, guardado_at, venta_id, impreso) "
                                      "VALUES (?, ?, ?, ?, ?, 0) "
                                      "ON CONFLICT(id) DO UPDATE SET ticket = excluded.ticket, "
                                      "guardado_at = excluded.guardado_at, venta_id = excluded.venta_id, impreso = 0"),
                       datos::parametros(negocioId, texto, negocioId, ahoraIso, ventaId));
}

std::optional<UltimoTicket> leerUltimoTicket(datos::BdLocal &bd, const QString &negocioId)
{
    const auto fila = bd.fila(QStringLiteral("SELECT ticket, venta_id, impreso FROM ultimo_ticket WHERE id = ?"),
                              {negocioId});
    // A failed query and a missing row both give nothing.
    if (!fila || !fila.valor())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(fila.valor()->value(QStringLiteral("ticket")).toString().toUtf8());
    // Stored text that isn't a JSON object gives nothing, not a partial ticket.
    if (!doc.isObject())
        return std::nullopt;
    auto ticket = ticketDesdeJson(doc.object());
    // An object that ticketDesdeJson rejects also gives nothing.
    if (!ticket)
        return std::nullopt;
    // A ticket kept before the sale was recorded with it counts as printed: it prints as a copy.
    const QString ventaId = fila.valor()->value(QStringLiteral("venta_id")).toString();
    return UltimoTicket{ticket.valor(), ventaId,
                        ventaId.isEmpty() || bandera(fila.valor()->value(QStringLiteral("impreso")))};
}

Resultado<void> marcarTicketImpreso(datos::BdLocal &bd, const QString &negocioId, const QString &ventaId)
{
    // The venta_id condition makes a late mark for an older sale change no row once a newer sale
    // has replaced it, so the newer ticket's first print stays pending.
    return bd.ejecutar(QStringLiteral("UPDATE ultimo_ticket SET impreso = 1 WHERE id = ? AND venta_id = ?"),
                       {negocioId, ventaId});
}

} // namespace murendal::salida
