// Numbers, the ticket's message and the link, as tables.
#include "whatsapp.h"

#include "rules/zona_horaria_prueba.h"

#include <gtest/gtest.h>

using namespace murendal::salida;

// Each case runs text and country through telefonoWhatsapp; a null expectation means the number
// must be refused.
TEST(WhatsApp, NumbersAsATable)
{
    struct Caso {
        const char *texto;
        const char *pais;
        const char *esperado; // nullptr: refused
    };
    // The table walks the rules in order: Chilean local and international forms with punctuation,
    // Venezuelan with and without the 0, Colombian ten digits, "+" in any country, the 11-digit
    // catch-all and the 15-digit cap.
    const Caso casos[] = {
        {"9 1234 5678", "CL", "56912345678"},
        {"+56 9 1234 5678", "CL", "56912345678"},
        {" +56 9 1234 5678 ", "VE", "56912345678"},        // "+" rule in any country
        {"56912345678", "CL", "56912345678"},
        {"(9) 1234-5678", "CL", "56912345678"},
        {"9 1234 5678", "VE", nullptr},                     // nine digits outside Chile
        {"0412 123 4567", "VE", "584121234567"},
        {"0412 123 4567", "CL", "584121234567"},            // a Venezuelan number typed in Chile
        {"412 123 4567", "VE", "584121234567"},
        {"0412.123.4567", "CL", "584121234567"},
        {"310 123 4567", "VE", "573101234567"},
        {"310 123 4567", "CL", "573101234567"},
        {"584121234567", "VE", "584121234567"},              // twelve digits pass unchanged
        {"573101234567", "CL", "573101234567"},
        {"12345678901", "VE", "12345678901"},                // 11 digits or more
        {"+12345", "CL", nullptr},                           // "+" with too few digits
        {"+1 234 567 890", "VE", "1234567890"},
        {"", "CL", nullptr},
        {"   ", "VE", nullptr},
        {"sin número", "CL", nullptr},
        {"1234567", "VE", nullptr},
        {"1234567890123456", "VE", nullptr},                 // 16 digits: no number has that many
        {"+1234567890123456", "CL", nullptr},
    };
    for (const Caso &c : casos) {
        const auto n = telefonoWhatsapp(QString::fromUtf8(c.texto), QLatin1String(c.pais));
        if (c.esperado)
            EXPECT_EQ(n.value_or("(nada)"), QLatin1String(c.esperado)) << c.texto << " " << c.pais;
        else
            EXPECT_FALSE(n.has_value()) << c.texto << " " << c.pais << " → " << n->toStdString();
    }
    EXPECT_EQ(errorTelefonoWhatsapp("CL"), QStringLiteral("Escribe el celular (ej. 9 1234 5678)."));
    EXPECT_EQ(errorTelefonoWhatsapp("VE"), QStringLiteral("Escribe el celular (ej. 0412 123 4567)."));
}

// The fixture fills fields the message uses and also fields it must leave out: RUT, address, cash
// given and voucher.
static TicketVenta ticket()
{
    TicketVenta t;
    t.negocio = QStringLiteral("Almacén Rosa");
    t.fecha = QStringLiteral("2025-11-05T18:07:09.000Z");
    t.numero = QStringLiteral("130709");
    t.folio = 42;
    t.comprobante = QStringLiteral("Boleta");
    t.moneda = QStringLiteral("CLP");
    t.cliente = QStringLiteral("Juan Pérez");
    // A weighed line of 0.375 at 9990 and two units at 1500: 3746 + 3000 gives the total of 6746,
    // and 10000 − 6746 gives the change of 3254.
    t.lineas = {{QStringLiteral("Queso (por kilo)"), 0.375, 9990}, {QStringLiteral("Bebida"), 2, 1500}};
    t.total = 6746;
    t.formaPago = QStringLiteral("Efectivo");
    t.pagoCon = 10000;
    t.cambio = 3254;
    t.voucher = QStringLiteral("A-1");
    t.rut = QStringLiteral("76.123.456-7");
    t.direccion = QStringLiteral("Av. Siempre Viva 742");
    return t;
}

TEST(WhatsApp, TicketMessage)
{
    // The date is in UTC. Fixing the zone makes 18:07:09Z show as 13:07:09 on any machine.
    const murendal::prueba::ZonaHoraria bogota("America/Bogota"); // local time is UTC-5
    EXPECT_EQ(textoTicketWhatsapp(ticket()),
              QStringLiteral("*Almacén Rosa*\nBoleta #000042\n05-11-2025, 13:07:09\nCliente: Juan Pérez\n\n"
                             "0.375 x Queso (por kilo) — $3.746\n2 x Bebida — $3.000\n\n*TOTAL: $6.746*\n"
                             "Pago: Efectivo\nVuelto: $3.254\n\nGracias por su compra"));

    TicketVenta t = ticket();
    t.cliente.clear();
    // The change is still present, but zero is not above zero, so "Vuelto" must disappear.
    t.cambio = 0;
    // Without a folio the test expects the order number in its place: "Comprobante · Orden
    // #130709".
    t.folio.reset();
    t.negocio.clear();
    t.domicilio = true;
    t.refUsd = QStringLiteral("Ref: $7.10");
    t.detallePago = QStringLiteral("Pagó $5 USD");
    t.mensaje = QStringLiteral("Vuelva pronto");
    const QString texto = textoTicketWhatsapp(t);
    EXPECT_TRUE(texto.startsWith(QStringLiteral("*Murendal*\nComprobante · Orden #130709\n")));
    EXPECT_FALSE(texto.contains(QStringLiteral("Cliente:")));
    EXPECT_FALSE(texto.contains(QStringLiteral("Vuelto:")));
    // The tail follows the function's order: reference, payment, payment detail, delivery, a blank
    // line, then the message.
    EXPECT_TRUE(texto.endsWith(QStringLiteral("*TOTAL: $6.746*\nRef: $7.10\nPago: Efectivo\nPagó $5 USD\n"
                                              "Pedido a domicilio\n\nVuelva pronto")));

    // A copy's message is the sale's; nothing of the address, RUT, cash or voucher.
    TicketVenta copia = ticket();
    copia.copia = true;
    // The copy flag leaves the message unchanged.
    EXPECT_EQ(textoTicketWhatsapp(copia), textoTicketWhatsapp(ticket()));
    // "10.000" is the cash given, pagoCon, as it would be formatted.
    for (const char *fuera : {"76.123.456-7", "Siempre Viva", "A-1", "10.000", "COPIA"})
        EXPECT_FALSE(textoTicketWhatsapp(ticket()).contains(QLatin1String(fuera))) << fuera;
}

// Each message must come back after the fixed prefix, encoded as a URI component.
TEST(WhatsApp, LinkEncodesTheMessageAsAUriComponent)
{
    const struct {
        const char *mensaje;
        const char *query;
    } casos[] = {
        {"a b", "a%20b"},
        {"l1\nl2", "l1%0Al2"},
        {"#1 & 2=3?", "%231%20%26%202%3D3%3F"},
        {"Pérez · ñ", "P%C3%A9rez%20%C2%B7%20%C3%B1"},
        {"*TOTAL*", "*TOTAL*"},
        {"-_.!~*'()", "-_.!~*'()"},
        {"😀", "%F0%9F%98%80"},
        {"", ""},
    };
    for (const auto &c : casos)
        EXPECT_EQ(enlaceWhatsapp("56912345678", QString::fromUtf8(c.mensaje)),
                  QStringLiteral("https://wa.me/56912345678?text=") + QLatin1String(c.query))
            << c.mensaje;
}
