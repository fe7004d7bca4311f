// The ticket and the close report byte for byte. Each case is a hex fixture plus its
// reading (prueba_escpos.h) beside it: the hex holds the bytes, the .txt shows them as the
// printer lays them out, so a reviewer checks the layout and a failure shows the line.
// MURENDAL_REGENERAR_FIXTURAS=1 rewrites both files from the code (review the diff).
#include "escpos.h"
#include "prueba_escpos.h"

#include "rules/formato.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using namespace murendal;
using namespace murendal::salida;
using prueba::leerEscpos;

// Dates on tickets are local time; the fixtures are written in Bogotá's (UTC-5, no DST).
static const bool kZona = [] {
    qputenv("TZ", "America/Bogota");
    tzset();
    return true;
}();

namespace {

void compararConFixtura(const QString &nombre, const QByteArray &bytes)
{
    prueba::compararConFixtura(QStringLiteral(FIXTURAS_SALIDA "/") + nombre, bytes);
}

// A tiny logo command: 2 bytes a row, 2 rows.
const QByteArray kLogo = QByteArray::fromHex("1b61011d7630000200020080ff01000a1b6100");

TicketVenta ticketCompleto()
{
    TicketVenta t;
    t.negocio = QStringLiteral("Almacén Rosa");
    t.fecha = QStringLiteral("2025-11-05T18:07:09.000Z"); // 13:07:09 in Bogotá
    t.numero = QStringLiteral("130709");
    t.folio = 42;
    t.comprobante = QStringLiteral("Boleta");
    t.rut = QStringLiteral("76.123.456-7");
    t.direccion = QStringLiteral("Av. Siempre Viva 742, Santiago Centro");
    t.moneda = QStringLiteral("CLP");
    t.cliente = QStringLiteral("Juan Pérez");
    t.lineas = {
        {QStringLiteral("Queso mantecoso (por kilo)"), 0.375, 9990},
        {QStringLiteral("Bebida 1.5L"), 2, 1500},
        {QStringLiteral("Galletas de chocolate rellenas con crema"), 1, 1290},
    };
    t.total = 8036;
    t.formaPago = QStringLiteral("Efectivo");
    t.pagoCon = 10000;
    t.cambio = 1964;
    t.voucher = QStringLiteral("A-000123");
    t.logoUrl = QStringLiteral("https://ejemplo.cl/logo.png");
    return t;
}

} // namespace

TEST(Ticket, SaleWithLogoWeighedLineCustomerCashAndVoucher)
{
    compararConFixtura(QStringLiteral("ticket_venta"), bytesTicket(ticketCompleto(), kLogo));
}

TEST(Ticket, CopyWithoutFolioInPesosWithDeliveryAndMultiCurrencyDetail)
{
    TicketVenta t = ticketCompleto();
    t.copia = true;
    t.folio.reset();
    t.moneda = QStringLiteral("COP");
    t.comprobante = QStringLiteral("Nota");
    t.rut.clear();
    t.direccion.clear();
    t.cliente.clear();
    t.domicilio = true;
    t.refUsd = QStringLiteral("Ref: $2.01 · Bs 73,45");
    t.formaPago = QStringLiteral("Combinado");
    t.pagoCon.reset();
    t.cambio = 0;
    t.detallePago = QStringLiteral("Pagó $2 USD + $100 COP");
    t.voucher.clear();
    t.mensaje = QStringLiteral("Vuelva pronto\nwww.rosa.co");
    compararConFixtura(QStringLiteral("ticket_copia"), bytesTicket(t));
}

TEST(Ticket, ToggledLinesAsATable)
{
    struct Caso {
        const char *nombre;
        std::function<void(TicketVenta &)> cambiar;
        const char *contiene;   // in the reading, or nullptr
        const char *noContiene; // in the reading, or nullptr
    };
    const Caso casos[] = {
        {"folio 1234567 stays whole", [](TicketVenta &t) { t.folio = 1234567; }, "Boleta #1234567\n", nullptr},
        {"folio with an empty word", [](TicketVenta &t) { t.comprobante.clear(); }, "Boleta #000042\n", nullptr},
        {"Nota", [](TicketVenta &t) { t.comprobante = "Nota"; }, "Nota #000042\n", nullptr},
        {"no folio", [](TicketVenta &t) { t.folio.reset(); }, "Comprobante \xc2\xb7 Orden #130709\n", "#000042"},
        {"empty business", [](TicketVenta &t) { t.negocio.clear(); }, "[ESC E 1]Murendal\n", nullptr},
        {"empty message", [](TicketVenta &t) { t.mensaje.clear(); }, "Gracias por su compra\n", nullptr},
        {"change 0", [](TicketVenta &t) { t.cambio = 0; }, nullptr, "Vuelto"},
        {"cash 0", [](TicketVenta &t) { t.pagoCon = 0; }, "Pag\xc3\xb3 con                      $0\n", nullptr},
        {"no drawer when false", [](TicketVenta &t) { t.abrirCajon = false; }, nullptr, "[CAJON"},
        {"no drawer on a copy", [](TicketVenta &t) { t.copia = true; }, "*** COPIA ***", "[CAJON"},
        {"drawer by default", [](TicketVenta &) {}, "[CAJON 0 25 250][CORTE 0]", "COPIA"},
        {"es-CO date outside CLP", [](TicketVenta &t) { t.moneda = "COP"; }, "\n5/11/2025, 13:07:09\n", nullptr},
    };
    for (const Caso &c : casos) {
        TicketVenta t = ticketCompleto();
        c.cambiar(t);
        const std::string leido = leerEscpos(bytesTicket(t)).toStdString();
        if (c.contiene) {
            EXPECT_NE(leido.find(c.contiene), std::string::npos) << c.nombre << "\n" << leido;
        }
        if (c.noContiene) {
            EXPECT_EQ(leido.find(c.noContiene), std::string::npos) << c.nombre << "\n" << leido;
        }
    }
}

TEST(Ticket, TwoColumnLines)
{
    struct Caso {
        QString izquierda, derecha, esperado;
    };
    const Caso casos[] = {
        {"TOTAL", "$4.000", "TOTAL                     $4.000"},
        {QString(25, 'a'), "$1.000", QString(25, 'a') + " $1.000"},                  // 31 together
        {QString(26, 'a'), "$1.000", QString(25, 'a') + " $1.000"},                  // cut, right kept
        {"  0.375 x $1.234.567.890", "$462.962.959", "  0.375 x $1.234.56 $462.962.959"},
        {"", QString(40, '9'), QString(31, '9').prepend(' ')},
        {"Pagó con", "$0", "Pag\u00f3 con                      $0"},
    };
    for (const Caso &c : casos) {
        const QString l = lineaDosColumnas(c.izquierda, c.derecha);
        EXPECT_EQ(l.toStdString(), c.esperado.toStdString());
        EXPECT_LE(l.size(), anchoTicket);
    }
}

// No text from data can make the printer run a command: whatever the fields hold, the only
// bytes below 0x20 (and 0x7F) are the builder's own commands and line feeds.
TEST(Ticket, HostileTextNeverBecomesACommand)
{
    const QString hostiles[] = {
        QStringLiteral("\u011b"),                    // ě: low byte 1B (ESC)
        QStringLiteral("\u011dV\u0001"),             // ĝ: 1D (GS), then "cut"
        QStringLiteral("a\x1b" "p\x00\x19\xfa"),     // a drawer kick typed in
        QStringLiteral("\x1d" "V\x00"),
        QStringLiteral("\u2010\u2014\u0a0a\u007f"),  // DLE, 14, LF by their low bytes; DEL
        QString(40, QLatin1Char('N')),
        QStringLiteral("Caf\u00e9 \U0001F600 listo"), // an emoji: one "?"
        QStringLiteral("l\u00ednea\r\nrota"),
    };
    // The stream of the same ticket with plain text in every field: commands sit where
    // they sit there, so the hostile ticket's control bytes must be exactly those.
    const auto controles = [](const QByteArray &b) {
        QByteArray c;
        for (char x : b)
            if (quint8(x) < 0x20 || quint8(x) == 0x7F)
                c.append(x);
        return c;
    };
    for (const QString &h : hostiles) {
        TicketVenta t = ticketCompleto();
        t.negocio = t.rut = t.direccion = t.cliente = t.formaPago = t.voucher = t.refUsd = t.detallePago = h;
        t.mensaje = QString(h).remove(QLatin1Char('\n'));
        t.lineas = {{h, 1, 100}};
        TicketVenta plano = t;
        plano.negocio = plano.rut = plano.direccion = plano.cliente = plano.formaPago = plano.voucher = plano.refUsd =
            plano.detallePago = plano.mensaje = QStringLiteral("x");
        plano.lineas = {{QStringLiteral("x"), 1, 100}};
        const QByteArray bytes = bytesTicket(t);
        EXPECT_EQ(controles(bytes).toHex().toStdString(), controles(bytesTicket(plano)).toHex().toStdString())
            << h.toStdString() << "\n" << leerEscpos(bytes).toStdString();
    }
    EXPECT_EQ(textoImprimible(QStringLiteral("Caf\u00e9 \U0001F600 \u011b\u00b7")), QStringLiteral("Caf\u00e9 ? ?\u00b7"));
    EXPECT_EQ(bytesTexto(QStringLiteral("ó·")).toHex(), "f3b7");
    // A surrogate without its pair is one unprintable character, at the end as in the middle.
    const QString suelto = QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b") + QChar(0xDE00);
    EXPECT_EQ(textoImprimible(suelto), QStringLiteral("a?b?"));
    EXPECT_EQ(bytesTexto(suelto + QStringLiteral("😀")), QByteArray("a?b??"));
}

namespace {

ReporteCierre reporteBase()
{
    ReporteCierre r;
    r.negocio = QStringLiteral("Almacén Rosa");
    r.rut = QStringLiteral("76.123.456-7");
    r.apertura = QStringLiteral("2025-11-05T13:00:00.000Z");
    r.cierre = QStringLiteral("2025-11-05T23:30:00.000Z");
    r.cajero = QStringLiteral("María José Fernández de la Fuente");
    r.numVentas = 23;
    r.totalVentas = 356780;
    r.items = {{QStringLiteral("Queso mantecoso laminado extra cremoso"), 3.5, 34965, false},
               {QStringLiteral("Bebida 1.5L"), 24, 36000, true}};
    r.mayoreoTotal = 36000;
    r.domicilios = 2;
    r.fondo = 50000;
    r.entradas = 10000;
    r.salidas = 5000;
    return r;
}

const QDateTime kImpreso = QDateTime::fromString(QStringLiteral("2025-11-05T23:31:02.000Z"), Qt::ISODateWithMs);

} // namespace

TEST(Cierre, SingleCurrencyWithItemsMovementsAndARemark)
{
    ReporteCierre r = reporteBase();
    r.efectivo = {{QStringLiteral("COP"), 301780, 301280, -500}};
    r.motivo = QStringLiteral("  ") + QString(70, QLatin1Char('m')) + QStringLiteral("  ");
    compararConFixtura(QStringLiteral("cierre_una_moneda"),
                       bytesCierre(lineasCierre(r, formatosCierre()), r, kLogo, kImpreso));
}

TEST(Cierre, MultiCurrencyWithElectronicAndDeclared)
{
    ReporteCierre r = reporteBase();
    r.rut.clear();
    r.items.clear();
    r.mayoreoTotal = 0;
    r.entradas = r.salidas = 0;
    r.efectivo = {{QStringLiteral("COP"), 120000, 120000, 0},
                  {QStringLiteral("USD"), 40.5, 45.5, 5},
                  {QStringLiteral("VES"), 1200, 1000, -200}};
    r.electronico = {{QStringLiteral("COP"), QStringLiteral("tarjeta"), 80000},
                     {QStringLiteral("COP"), QStringLiteral("transferencia"), 0},
                     {QStringLiteral("VES"), QStringLiteral("pago_movil"), 3500.25}};
    r.declarado = {{QStringLiteral("COP"), QStringLiteral("tarjeta"), 80000, 79000, -1000}};
    r.fondoEnPesos = true; // the multi-currency drawer counts the fund with the pesos
    compararConFixtura(QStringLiteral("cierre_multimoneda"),
                       bytesCierre(lineasCierre(r, formatosCierre()), r, {}, kImpreso));
}

TEST(Cierre, BlindCountShowsCountedAndDeclaredOnly)
{
    ReporteCierre r = reporteBase();
    r.ciego = true;
    r.efectivo = {{QStringLiteral("COP"), 120000, 119000, -1000}};
    r.electronico = {{QStringLiteral("COP"), QStringLiteral("tarjeta"), 80000}};
    r.declarado = {{QStringLiteral("COP"), QStringLiteral("tarjeta"), 80000, 79000, -1000}};
    const QByteArray bytes = bytesCierre(lineasCierre(r, formatosCierre()), r, {}, kImpreso);
    compararConFixtura(QStringLiteral("cierre_ciego"), bytes);
    const QString leido = leerEscpos(bytes);
    EXPECT_FALSE(leido.contains(QStringLiteral(" Esperado")));
    EXPECT_FALSE(leido.contains(QStringLiteral("falta")));
    EXPECT_FALSE(leido.contains(QStringLiteral("$80.000")));
    EXPECT_TRUE(leido.contains(QStringLiteral(" Contado                $119.000\n")));
    EXPECT_TRUE(leido.contains(QStringLiteral("Declarado Punto / Tarjet $79.000\n")));
    EXPECT_FALSE(leido.contains(QStringLiteral("[CAJON")));
}
