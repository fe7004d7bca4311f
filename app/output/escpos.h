// The receipt printer's byte streams: the sale ticket and the cash-close report, 32
// columns, ESC/POS commands.
//
// One byte per character and no code-page command: the printers in the shops are set to
// the code table that shows Latin-1 letters ("ó" is F3), and the tickets rely on it. Text
// that comes from data (names, remarks, the customer, the address, the message) never
// reaches the printer as a command: characters below U+0020, U+007F and those above U+00FF
// print as "?" (one per character, so an emoji is one "?"). Only the builder below writes
// command bytes and line feeds.
#pragma once

#include "registros.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace murendal::salida {

inline constexpr int anchoTicket = 32;
inline constexpr int anchoLogo = 360;

// The text as the printer will show it, one Latin-1 character per character of the input.
QString textoImprimible(const QString &texto);
// Its bytes (textoImprimible, then each character's code).
QByteArray bytesTexto(const QString &texto);

// The left text, blanks, the right text, 32 columns wide. When the two don't fit, the left
// text is cut so that one blank is left and the right text stays on its line.
QString lineaDosColumnas(const QString &izquierda, const QString &derecha);

// Date and time as the ticket writes them: "05-11-2025, 16:07:09" for CLP (es-CL),
// "5/11/2025, 16:07:09" otherwise (es-CO); local time, 24-hour clock. An unreadable
// instant is written as it came.
QString fechaTicket(const QString &iso, const QString &moneda);
// Two-digit day, month, hour and minute in es-CO: "05/11, 16:07".
QString horaCierre(const QString &iso);
// es-CO date and time of an instant: "5/11/2025, 16:07:09".
QString fechaHoraEsCO(const QDateTime &instante);

// "Comprobante · Orden #153012" while there is no folio, else "Boleta #000042".
QString numeroComprobante(const TicketVenta &ticket);

QByteArray bytesTicket(const TicketVenta &ticket, const QByteArray &logo = {});

// How the close report writes amounts and names methods; the cash dialog's choice is
// formatosCierre().
struct FormatosCierre {
    std::function<QString(double)> base;
    std::function<QString(double, const QString &moneda)> moneda;
    std::function<QString(const QString &metodo)> metodo;
};
// formatoDinero in COP for base amounts, formatoDinero per currency, "Punto / Tarjeta" for
// `tarjeta` and the method's label for the others.
FormatosCierre formatosCierre();

// The report's text lines; those that begin with "**" are headings.
QStringList lineasCierre(const ReporteCierre &reporte, const FormatosCierre &formatos);
// `impreso` is the moment printed at the foot.
QByteArray bytesCierre(const QStringList &lineas, const ReporteCierre &reporte, const QByteArray &logo,
                       const QDateTime &impreso);

} // namespace murendal::salida
