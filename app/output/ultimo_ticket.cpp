#include "ultimo_ticket.h"

#include <QJsonDocument>

namespace murendal::salida {

Resultado<void> guardarUltimoTicket(datos::BdLocal &bd, const TicketVenta &ticket, const QString &negocioId,
                                    const QString &ahoraIso)
{
    return guardarUltimoTicket(bd, textoTicket(ticket), negocioId, ahoraIso);
}

Resultado<void> guardarUltimoTicket(datos::BdLocal &bd, const QJsonObject &ticketJson, const QString &negocioId,
                                    const QString &ahoraIso)
{
    return guardarUltimoTicket(bd, QJsonDocument(ticketJson).toJson(QJsonDocument::Compact), negocioId, ahoraIso);
}

Resultado<void> guardarUltimoTicket(datos::BdLocal &bd, const QByteArray &texto, const QString &negocioId,
                                    const QString &ahoraIso)
{
    const QString json = QString::fromUtf8(texto);
    return bd.ejecutar(QStringLiteral("INSERT INTO ultimo_ticket (id, ticket, negocio_id, guardado_at) VALUES (?, ?, ?, ?) "
                                      "ON CONFLICT(id) DO UPDATE SET ticket = excluded.ticket, "
                                      "guardado_at = excluded.guardado_at"),
                       {negocioId, json, negocioId, ahoraIso});
}

std::optional<TicketVenta> leerUltimoTicket(datos::BdLocal &bd, const QString &negocioId)
{
    const auto fila = bd.fila(QStringLiteral("SELECT ticket FROM ultimo_ticket WHERE id = ?"), {negocioId});
    if (!fila || !fila.valor())
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(fila.valor()->value(QStringLiteral("ticket")).toString().toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    auto ticket = ticketDesdeJson(doc.object());
    if (!ticket)
        return std::nullopt;
    return ticket.valor();
}

} // namespace murendal::salida
