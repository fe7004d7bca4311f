/*
 * Tests for the multi-currency checkout. Each test runs a form through evaluarCobroMulti (the
 * dialog's JSON view) and through cobroMulti (the stored payment), and checks that the two agree:
 * a confirm button shown enabled goes with a charge that succeeds, and a disabled one goes with a
 * refusal. Shared helpers build a 100,000-peso context with fixed rates, and build combined or
 * single cash forms. Other helpers flatten the results into short strings: the payment rows, their
 * sum, and the confirm button's state and label. The table-driven tests loop over named cases
 * under SCOPED_TRACE, so a failure names its case.
 */
#include "cobro_multi.h"

#include "rules/rules_json.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::pos;

namespace {

// 100,000 pesos; 4,000 pesos a dollar, 20 pesos a bolívar (a cross rate).
ContextoCobroMulti ejemplo(double total = 100000)
{
    // The expected figures below follow from these rates: 4,000 pesos a dollar makes the 100,000
    // total $25.00, and the cross rate of 20 makes it Bs 5,000.
    ContextoCobroMulti c;
    c.total = total;
    c.tasas.copPorUsd = 4000;
    c.tasas.crossRate = 20;
    c.tasas.bcv = 200;
    return c;
}

// Builds a combined form with the three rows' amounts as typed. Each row keeps its default cash
// method and empty reference, so cases change those afterwards for electronic rows.
FormularioMulti combinado(QString cop, QString usd, QString ves)
{
    FormularioMulti f;
    f.metodo = QStringLiteral("combinado");
    f.cop.monto = cop;
    f.usd.monto = usd;
    f.ves.monto = ves;
    return f;
}

// Builds a single payment with the form's default method, cash, in the given currency. It sets the
// amount received and the change currency, which defaults to pesos just as the form does.
FormularioMulti efectivo(QString moneda, QString recibido, QString vuelto = QStringLiteral("COP"))
{
    FormularioMulti f;
    f.monedaPago = moneda;
    f.recibido = recibido;
    f.monedaVuelto = vuelto;
    return f;
}

// Gives compact JSON text of an array, or of toObject() for anything else, so expected payloads
// compare as one string in QJsonObject's sorted key order.
QString json(const QJsonValue &v)
{
    return QString::fromUtf8(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                         : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

// Flattens payment rows to "method amount" with two decimals, plus " #reference" when the row has
// a voucher, e.g. "pago_movil 20000.00 #4521". Rows are joined by ", " in their order, so the
// order is checked too.
QString filas(const QList<PagoVenta> &pagos)
{
    QStringList s;
    for (const PagoVenta &p : pagos)
        s.append(QStringLiteral("%1 %2%3").arg(p.metodo).arg(p.monto, 0, 'f', 2).arg(p.voucher ? QStringLiteral(" #") + *p.voucher : QString()));
    return s.join(QStringLiteral(", "));
}

// Sums the rows in pesos, to be compared against the context's total with EXPECT_DOUBLE_EQ.
double suma(const QList<PagoVenta> &pagos)
{
    double s = 0;
    for (const PagoVenta &p : pagos)
        s += p.monto;
    return s;
}

// Renders the confirm button as one string: "+" when enabled, "-" when not, then its label, e.g.
// "+Cobrar (Enter)" or "-Falta por cubrir".
QString confirmar(const QJsonObject &v)
{
    const QJsonObject c = v.value(u"confirmar").toObject();
    return (c.value(u"habilitado").toBool() ? QStringLiteral("+") : QStringLiteral("-")) + c.value(u"etiqueta").toString();
}

} // namespace

// The combined payments: every one that covers is stored as rows adding up to the total, with
// the change in pesos; one that does not is refused with what the confirm button says.
TEST(CobroMulti, PagosCombinados)
{
    // Each case holds the form, the expected confirm button and stored rows, the sale's method and
    // change in pesos when charged, and the view's covered total and change text.
    struct Caso {
        const char *nombre;
        FormularioMulti f;
        const char *confirmar;
        const char *filas;      // empty when refused
        const char *metodo;
        double vuelto;
        const char *cubierto;
        const char *vueltoVista;
    };
    // 60,000 pesos + $10 (40,000 at 4,000) + Bs 1,000 (20,000 at 20) = 120,000 against 100,000,
    // leaving 20,000 pesos of change. The reference is padded with spaces and expected stored
    // trimmed as "4521".
    FormularioMulti ejemploParte = combinado("60000", "10", "1000");
    ejemploParte.ves.metodo = QStringLiteral("pago_movil");
    ejemploParte.ves.referencia = QStringLiteral(" 4521 ");
    // Same amounts with a reference containing letters, which is refused with "Escribe la
    // referencia".
    FormularioMulti sinRef = ejemploParte;
    sinRef.ves.referencia = QStringLiteral("ab12");
    // $30 by Zelle is 120,000 pesos, over the total with no cash to give change from.
    FormularioMulti todoElectronico = combinado("", "30", "");
    todoElectronico.usd.metodo = QStringLiteral("zelle");

    // In "ejemplo" the stored rows are the electronic part first, then the dollars' 40,000, then
    // the pesos net of change (60,000 − 20,000 = 40,000), summing to 100,000. "un centavo" covers
    // 24.99 × 4,000 = 99,960, 40 short. "un bolívar" covers 30,000 + 3,499 × 20 = 99,980, 20
    // short. "miles y centavos" reads "90.000" as 90,000 pesos and "2,50" as $2.5, so 90,000 +
    // 10,000 is exact. An unreadable row adds nothing to "cubierto", so "negativo" still shows
    // 120,000 covered and 20,000 of change, yet refuses.
    const Caso casos[] = {
            // The example: 1,000 Bs by pago móvil, $10 cash and 60,000 pesos cover 120,000.
            {"ejemplo", ejemploParte, "+Cobrar (Enter)", "pago_movil 20000.00 #4521, efectivo 40000.00, efectivo 40000.00",
             "pago_movil", 20000, "$120.000", "$20.000"},
            // $24.99 is one cent short and 3,499 Bs one bolívar short: short is not charged.
            {"un centavo", combinado("", "24.99", ""), "-Falta por cubrir", "", "", 0, "$99.960", "$40"},
            {"un bolívar", combinado("30000", "", "3499"), "-Falta por cubrir", "", "", 0, "$99.980", "$20"},
            {"el total en dólares", combinado("", "25", ""), "+Cobrar (Enter)", "efectivo 100000.00", "efectivo", 0,
             "$100.000", "$0"},
            {"solo pesos", combinado("100000", "", ""), "+Cobrar (Enter)", "efectivo 100000.00", "efectivo", 0, "$100.000", "$0"},
            // All electronic and over the total: a slipped key, never change out of the drawer.
            {"todo electrónico", todoElectronico, "-Revisa el monto", "", "", 0, "$120.000", "$0"},
            {"falta", combinado("50000", "", ""), "-Falta por cubrir", "", "", 0, "$50.000", "$50.000"},
            {"nada", combinado("", "", ""), "-Falta por cubrir", "", "", 0, "$0", "—"},
            // A row that can't be read counts nothing and stops the charge until it is fixed.
            {"negativo", combinado("120000", "-10", ""), "-Revisa el monto", "", "", 0, "$120.000", "$20.000"},
            {"dedo resbalado", combinado("", "1e300", ""), "-Revisa el monto", "", "", 0, "$0", "—"},
            {"dos lecturas", combinado("", "2.500", ""), "-Revisa el monto", "", "", 0, "$0", "—"},
            // No part holds a fraction of a peso, nor of a cent.
            {"medio peso", combinado("100000,5", "", ""), "-Revisa el monto", "", "", 0, "$0", "—"},
            {"medio centavo", combinado("", "25.005", ""), "-Revisa el monto", "", "", 0, "$0", "—"},
            // Each row is read as its currency is written: "30.000" pesos, "2,50" dollars.
            {"miles y centavos", combinado("90.000", "2,50", ""), "+Cobrar (Enter)", "efectivo 10000.00, efectivo 90000.00",
             "efectivo", 0, "$100.000", "$0"},
            {"referencia inválida", sinRef, "-Escribe la referencia", "", "", 0, "$120.000", "$20.000"},
    };
    // What the refused rows say, under their field and as the charge's refusal.
    const QJsonArray filasVista = evaluarCobroMulti(combinado("120000", "-10", ""), ejemplo())
                                      .value(u"combinado").toObject().value(u"filas").toArray();
    // The view puts each row's reading error under that row: the pesos row reads fine, so its
    // error is null, while the negative dollar row carries the message.
    EXPECT_TRUE(filasVista.at(0).toObject().value(u"error").isNull());
    EXPECT_EQ(filasVista.at(1).toObject().value(u"error").toString(), QStringLiteral("No puede ser negativo."));
    // An ambiguous dollar amount and a fractional peso amount, whether combined or single, refuse
    // the charge with a sentence saying how to write it.
    EXPECT_EQ(cobroMulti(combinado("", "2.500", ""), ejemplo()).error(),
              QStringLiteral("¿2.500 o 2,5? Escribe 2500 para dos mil quinientos."));
    EXPECT_EQ(cobroMulti(combinado("100000,5", "", ""), ejemplo()).error(), QStringLiteral("Escribe el monto sin decimales."));
    EXPECT_EQ(cobroMulti(efectivo("COP", "10499.6"), ejemplo(10000)).error(), QStringLiteral("Escribe el monto sin decimales."));
    // For every case the view and the charge use the same form and context. A refused case only
    // checks that the charge fails. A charged case checks rows, their sum, method, change and the
    // drawer.
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const ContextoCobroMulti c = ejemplo();
        const QJsonObject v = evaluarCobroMulti(caso.f, c);
        EXPECT_EQ(confirmar(v), QString::fromUtf8(caso.confirmar));
        const QJsonObject comb = v.value(u"combinado").toObject();
        EXPECT_EQ(comb.value(u"cubierto").toString(), QString::fromUtf8(caso.cubierto));
        EXPECT_EQ(comb.value(u"vuelto").toObject().value(u"texto").toString(), QString::fromUtf8(caso.vueltoVista));
        const auto r = cobroMulti(caso.f, c);
        // An empty expected-rows string marks a case whose charge must be refused.
        if (!*caso.filas) {
            EXPECT_FALSE(r.ok());
            continue;
        }
        ASSERT_TRUE(r.ok()) << qPrintable(r.error());
        EXPECT_EQ(filas(r.valor().pagos), QString::fromUtf8(caso.filas));
        // The stored rows add up to the sale's total even when over-paid: in "ejemplo" the 20,000
        // change comes off the pesos row.
        EXPECT_DOUBLE_EQ(suma(r.valor().pagos), c.total);
        EXPECT_EQ(r.valor().metodo, QString::fromUtf8(caso.metodo));
        // A missing change compares as 0, so charged cases without change expect 0.
        EXPECT_EQ(r.valor().vuelto ? r.valor().vuelto->monto : 0, caso.vuelto);
        // Every charged case in this table includes cash, so each one opens the drawer.
        EXPECT_TRUE(r.valor().abreCajon);
    }
}

// The change of a combined payment comes only out of the cash it took: an electronic part
// above the whole total is a slipped key, refused on its row; what paying the amount shown
// leaves over (less than a cent of its currency) is kept, not handed back from the drawer.
TEST(CobroMulti, ElVueltoSoloSaleDelEfectivoRecibido)
{
    // The one refusal sentence every over-paying electronic case must give, both as the charge's
    // error and under the offending row.
    const QString exceso = QStringLiteral("El pago electrónico supera el total de la venta: revisa el monto.");
    FormularioMulti todoElectronico = combinado("", "30", "");
    todoElectronico.usd.metodo = QStringLiteral("zelle");
    // $1 cash (4,000) plus Bs 6,000 by pago móvil (120,000 pesos): the electronic part alone
    // exceeds 100,000, and the dollar of cash does not change that.
    FormularioMulti electronicoYUnDolar = combinado("", "1", "6000");
    electronicoYUnDolar.ves.metodo = QStringLiteral("pago_movil");
    electronicoYUnDolar.ves.referencia = QStringLiteral("1234");
    FormularioMulti ejemploParte = combinado("60000", "10", "1000");
    ejemploParte.ves.metodo = QStringLiteral("pago_movil");
    ejemploParte.ves.referencia = QStringLiteral("4521");
    // 99.999 pesos are $24.99975: the dollars shown are $25.00, one peso over.
    FormularioMulti justoEnDolares = combinado("", "25", "");
    // Being electronic, the one peso over can't come back as change; the case expects it charged
    // with none.
    justoEnDolares.usd.metodo = QStringLiteral("zelle");
    // Bs 100.000 by pago móvil for a 4.500 ticket: one zero too many.
    FormularioMulti unCeroDeMas = combinado("", "", "100000");
    // At 20 pesos a bolívar this is 2,000,000 pesos against 4,500, refused on the bolívar row.
    unCeroDeMas.ves.metodo = QStringLiteral("pago_movil");
    unCeroDeMas.ves.referencia = QStringLiteral("9876");
    // "x" in error only marks a refused case; the sentence checked is always exceso.
    const struct {
        const char *nombre;
        FormularioMulti f;
        double total;
        const char *error; // empty: charged
        double vuelto;
    } casos[] = {
        {"todo electrónico, 20.000 de más", todoElectronico, 100000, "x", 0},
        {"electrónico de más y un dólar", electronicoYUnDolar, 100000, "x", 0},
        {"un cero de más en bolívares", unCeroDeMas, 4500, "x", 0},
        {"el efectivo cubre el vuelto", ejemploParte, 100000, "", 20000},
        {"solo efectivo", combinado("120000", "", ""), 100000, "", 20000},
        {"lo que se mostró en dólares", justoEnDolares, 99999, "", 0},
    };
    // Each case builds its context from its own total, once for the charge and once for the view,
    // with equal contents.
    for (const auto &c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto r = cobroMulti(c.f, ejemplo(c.total));
        const QJsonObject vista = evaluarCobroMulti(c.f, ejemplo(c.total));
        if (*c.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), exceso);
            EXPECT_EQ(confirmar(vista), QStringLiteral("-Revisa el monto"));
            // Collects "currency message" for each row whose error is a string; rows without an
            // error hold a non-string value and are skipped.
            QStringList errores;
            for (const QJsonValue &f : vista.value(u"combinado").toObject().value(u"filas").toArray())
                if (f.toObject().value(u"error").isString())
                    errores << f.toObject().value(u"moneda").toString() + u' ' + f.toObject().value(u"error").toString();
            ASSERT_EQ(errores.size(), 1); // said under the electronic row, not the cash one
            // The message follows the currency code, so endsWith compares just the sentence.
            EXPECT_TRUE(errores.first().endsWith(exceso));
            continue;
        }
        ASSERT_TRUE(r.ok()) << qPrintable(r.error());
        // "el efectivo cubre el vuelto" keeps the example's 20,000 pesos of change, and "solo
        // efectivo" gives 120,000 − 100,000 = 20,000.
        EXPECT_EQ(r.valor().vuelto ? r.valor().vuelto->monto : 0, c.vuelto);
        EXPECT_DOUBLE_EQ(suma(r.valor().pagos), c.total);
    }
}

TEST(CobroMulti, DetalleDelEjemploCombinado)
{
    FormularioMulti f = combinado("60000", "10", "1000");
    f.ves.metodo = QStringLiteral("pago_movil");
    f.ves.referencia = QStringLiteral("4521");
    f.usd.referencia = QStringLiteral("no va: es efectivo"); // a cash row shows no reference field
    f.usd.metodo = QStringLiteral("efectivo");
    // The detail keeps each part in its own currency (Bs 1,000, $10, 60,000 pesos), with the
    // 20,000 change in pesos, and drops the reference typed on the cash dollar row.
    const auto r = cobroMulti(f, ejemplo());
    ASSERT_TRUE(r.ok());
    // Parts in their currencies, electronic first, a cash part without a reference, and the
    // change in pesos.
    EXPECT_EQ(json(pagoDetalleAJson(r.valor().detalle)),
              QStringLiteral("{\"pagos\":[{\"metodo\":\"pago_movil\",\"moneda\":\"VES\",\"monto\":1000,\"referencia\":\"4521\"},"
                             "{\"metodo\":\"efectivo\",\"moneda\":\"USD\",\"monto\":10},"
                             "{\"metodo\":\"efectivo\",\"moneda\":\"COP\",\"monto\":60000}],"
                             "\"vuelto\":{\"moneda\":\"COP\",\"monto\":20000}}"));
    // textoDetallePago reads it back as the ticket prints it.
    const PagoDetalle leido = pagoDetalleDesdeJson(pagoDetalleAJson(r.valor().detalle));
    // textoDetallePago takes a pointer and returns an optional; an empty result becomes an empty
    // string and fails the comparison.
    EXPECT_EQ(textoDetallePago(&leido).value_or(QString()),
              QStringLiteral("Pagó Bs 1.000,00 (Pago móvil) + $10.00 + $60.000 · Vuelto $20.000"));
}

// A single payment in a currency: the rates, the change in the currency the cashier chooses,
// and what a missing rate says.
TEST(CobroMulti, PagoSimple)
{
    // Each case sets its own total and dollar rate. The header joins "titulo | monto" and the
    // change joins "etiqueta texto", as the view gives them.
    struct Caso {
        const char *nombre;
        double total;
        double copPorUsd;
        FormularioMulti f;
        const char *cabecera;   // titulo | monto
        const char *vuelto;     // etiqueta texto
        const char *confirmar;
        const char *detalle;    // stored pago_detalle, empty when refused
    };
    // 10,000 pesos at 4,000 are $2.50, so $5 leaves $2.50, or 10,000 pesos when the change is in
    // pesos. Exact change reads "$0.00" in dollars but "$0" in pesos. An unreadable or fractional
    // amount counts nothing: "dos" shows the whole $2.50 missing and "10499.6" the whole 10,000,
    // and both refuse with "Revisa el monto" instead of "Falta efectivo".
    const Caso casos[] = {
            {"dólares, vuelto en dólares", 10000, 4000, efectivo("USD", "5", "USD"), "Total a cobrar · en Dólares | $2.50",
             "Vuelto $2.50", "+Cobrar (Enter)",
             R"({"pago":{"metodo":"efectivo","moneda":"USD","monto":5},"vuelto":{"moneda":"USD","monto":2.5}})"},
            {"dólares, vuelto en pesos", 10000, 4000, efectivo("USD", "5"), "Total a cobrar · en Dólares | $2.50",
             "Vuelto $10.000", "+Cobrar (Enter)",
             R"({"pago":{"metodo":"efectivo","moneda":"USD","monto":5},"vuelto":{"moneda":"COP","monto":10000}})"},
            // 3.125 dollars are due, $3.13 rounded up to the cent: paying that is exact, and the
            // half cent over is kept, never handed out as 16 pesos of change.
            {"redondeo", 10000, 3200, efectivo("USD", "3.13"), "Total a cobrar · en Dólares | $3.13", "Vuelto $0",
             "+Cobrar (Enter)", R"({"pago":{"metodo":"efectivo","moneda":"USD","monto":3.13},"vuelto":null})"},
            // 3.800 pesos at 4.100 are $0.9268…: "Exacto" is $0.93 and no change.
            {"exacto de un centavo", 3800, 4100, efectivo("USD", "0.93"), "Total a cobrar · en Dólares | $0.93", "Vuelto $0",
             "+Cobrar (Enter)", R"({"pago":{"metodo":"efectivo","moneda":"USD","monto":0.93},"vuelto":null})"},
            {"dólares con coma", 10000, 4000, efectivo("USD", "2,50", "USD"), "Total a cobrar · en Dólares | $2.50",
             "Vuelto $0.00", "+Cobrar (Enter)", R"({"pago":{"metodo":"efectivo","moneda":"USD","monto":2.5},"vuelto":null})"},
            {"ilegible", 10000, 4000, efectivo("USD", "dos"), "Total a cobrar · en Dólares | $2.50", "Falta $2.50",
             "-Revisa el monto", ""},
            {"exacto", 10000, 4000, efectivo("USD", "2.5", "USD"), "Total a cobrar · en Dólares | $2.50", "Vuelto $0.00",
             "+Cobrar (Enter)", R"({"pago":{"metodo":"efectivo","moneda":"USD","monto":2.5},"vuelto":null})"},
            {"falta", 10000, 4000, efectivo("USD", "2"), "Total a cobrar · en Dólares | $2.50", "Falta $0.50",
             "-Falta efectivo", ""},
            {"vacío", 10000, 4000, efectivo("COP", ""), "Total a cobrar | 10.000", "Vuelto —", "-Falta efectivo", ""},
            {"pesos", 10000, 4000, efectivo("COP", "20000"), "Total a cobrar | 10.000", "Vuelto $10.000", "+Cobrar (Enter)",
             R"({"pago":{"metodo":"efectivo","moneda":"COP","monto":20000},"vuelto":{"moneda":"COP","monto":10000}})"},
            // Pesos received are whole: a fraction is refused, never turned into change.
            {"pesos con fracción", 10000, 4000, efectivo("COP", "10499.6"), "Total a cobrar | 10.000", "Falta $10.000",
             "-Revisa el monto", ""},
            {"sin tasa", 10000, 0, efectivo("USD", "5"), "Total a cobrar · en Dólares | Falta la tasa del día", "Falta —",
             "-Configura las tasas", ""},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        ContextoCobroMulti c = ejemplo(caso.total);
        // Only the dollar rate is overridden, so "sin tasa" removes that rate alone while the
        // cross rate stays.
        c.tasas.copPorUsd = caso.copPorUsd;
        const QJsonObject v = evaluarCobroMulti(caso.f, c);
        const QJsonObject cab = v.value(u"cabecera").toObject();
        EXPECT_EQ(cab.value(u"titulo").toString() + QStringLiteral(" | ") + cab.value(u"monto").toString(), QString::fromUtf8(caso.cabecera));
        const QJsonObject vuelto = v.value(u"simple").toObject().value(u"efectivo").toObject().value(u"vuelto").toObject();
        EXPECT_EQ(vuelto.value(u"etiqueta").toString() + u' ' + vuelto.value(u"texto").toString(), QString::fromUtf8(caso.vuelto));
        EXPECT_EQ(confirmar(v), QString::fromUtf8(caso.confirmar));
        const auto r = cobroMulti(caso.f, c);
        if (!*caso.detalle) {
            EXPECT_FALSE(r.ok());
            continue;
        }
        ASSERT_TRUE(r.ok()) << qPrintable(r.error());
        EXPECT_EQ(json(pagoDetalleAJson(r.valor().detalle)), QString::fromUtf8(caso.detalle));
        // A single cash payment in any currency is stored as one "efectivo" row of the whole total
        // in pesos, e.g. "efectivo 10000.00", whatever the change.
        EXPECT_EQ(filas(r.valor().pagos), QStringLiteral("efectivo %1").arg(caso.total, 0, 'f', 2));
        EXPECT_TRUE(r.valor().abreCajon);
    }
}

TEST(CobroMulti, SinTasaLoDicenLaCajaYElBoton)
{
    ContextoCobroMulti c = ejemplo(10000);
    // Value-initializes every rate, unlike PagoSimple's "sin tasa", which zeroed only the dollar
    // rate.
    c.tasas = {};
    FormularioMulti f;
    f.metodo = QStringLiteral("zelle");
    // Without rates Zelle's total has no figure, so the box reads "falta tasa", the text and
    // banner give the peso total, and the button stays disabled.
    const QJsonObject v = evaluarCobroMulti(f, c);
    EXPECT_EQ(v.value(u"simple").toObject().value(u"totalTexto").toString(), QStringLiteral("falta tasa"));
    EXPECT_EQ(v.value(u"simple").toObject().value(u"otro").toObject().value(u"texto").toString(),
              QStringLiteral("El cliente paga 10.000 con Zelle."));
    EXPECT_EQ(v.value(u"banner").toObject().value(u"texto").toString(), QStringLiteral("Cobrar 10.000 por ZELLE"));
    EXPECT_EQ(confirmar(v), QStringLiteral("-Configura las tasas"));
    // Without a rate a combined payment's total in that currency is unknown, not zero.
    EXPECT_EQ(evaluarCobroMulti(combinado("", "", ""), c).value(u"combinado").toObject().value(u"esteTicket").toString(),
              QStringLiteral("$10.000 · — · —"));
}

// Electronic methods: the reference they need, what they store, and the hidden methods.
TEST(CobroMulti, MetodosElectronicosYReferencias)
{
    // Each case holds the method and typed reference, the expected button, and the stored row and
    // detail when charged.
    struct Caso {
        const char *metodo;
        const char *referencia;
        const char *confirmar;
        const char *pagos;
        const char *detalle;
    };
    // 100,000 pesos are Bs 5,000 at 20, stored for pago móvil, and $25 at 4,000, stored for Zelle
    // and transferencia. References are stored trimmed (" 998877 " becomes "998877"). Zelle's
    // blank reference is charged and stored with no reference at all, while "ab12" for pago móvil
    // and an empty one for tarjeta are refused.
    const Caso casos[] = {
            {"pago_movil", "12-34", "+Cobrar (Enter)", "pago_movil 100000.00 #12-34",
             R"({"pago":{"metodo":"pago_movil","moneda":"VES","monto":5000,"referencia":"12-34"},"vuelto":null})"},
            {"pago_movil", "ab12", "-Escribe la referencia", "", ""},
            {"tarjeta", "", "-Escribe la referencia", "", ""},
            {"zelle", "  ", "+Cobrar (Enter)", "zelle 100000.00", R"({"pago":{"metodo":"zelle","moneda":"USD","monto":25},"vuelto":null})"},
            {"transferencia", " 998877 ", "+Cobrar (Enter)", "transferencia 100000.00 #998877",
             R"({"pago":{"metodo":"transferencia","moneda":"USD","monto":25,"referencia":"998877"},"vuelto":null})"},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.metodo);
        FormularioMulti f;
        f.metodo = QString::fromUtf8(caso.metodo);
        f.referencia = QString::fromUtf8(caso.referencia);
        const QJsonObject v = evaluarCobroMulti(f, ejemplo());
        EXPECT_EQ(confirmar(v), QString::fromUtf8(caso.confirmar));
        const auto r = cobroMulti(f, ejemplo());
        if (!*caso.pagos) {
            EXPECT_FALSE(r.ok());
            continue;
        }
        ASSERT_TRUE(r.ok()) << qPrintable(r.error());
        EXPECT_EQ(filas(r.valor().pagos), QString::fromUtf8(caso.pagos));
        EXPECT_EQ(json(pagoDetalleAJson(r.valor().detalle)), QString::fromUtf8(caso.detalle));
        // No cash moves in these single electronic payments, so the drawer stays shut.
        EXPECT_FALSE(r.valor().abreCajon);
    }

    // A card's reference is mandatory: with none typed it is flagged invalid. The banner and text
    // give the card's amount in bolívares, Bs 5,000 at the cross rate.
    FormularioMulti tarjeta;
    tarjeta.metodo = QStringLiteral("tarjeta");
    const QJsonObject v = evaluarCobroMulti(tarjeta, ejemplo());
    const QJsonObject ref = v.value(u"simple").toObject().value(u"otro").toObject().value(u"referencia").toObject();
    EXPECT_EQ(ref.value(u"etiqueta").toString(), QStringLiteral("Referencia de Punto (obligatoria · mira el comprobante)"));
    EXPECT_EQ(ref.value(u"placeholder").toString(), QStringLiteral("Últimos 4 dígitos o más"));
    EXPECT_TRUE(ref.value(u"invalida").toBool());
    EXPECT_EQ(v.value(u"banner").toObject().value(u"texto").toString(), QStringLiteral("Cobrar Bs 5.000,00 por PUNTO"));
    EXPECT_EQ(v.value(u"simple").toObject().value(u"otro").toObject().value(u"texto").toString(),
              QStringLiteral("El cliente paga Bs 5.000,00 con Punto / Tarjeta."));

    // A combined row paid by pago móvil needs its reference too.
    FormularioMulti comb = combinado("", "", "5000");
    // A combined row's reference is checked like a single payment's: empty blocks the charge, and
    // "0412-555" lets it through.
    comb.ves.metodo = QStringLiteral("pago_movil");
    EXPECT_EQ(confirmar(evaluarCobroMulti(comb, ejemplo())), QStringLiteral("-Escribe la referencia"));
    comb.ves.referencia = QStringLiteral("0412-555");
    EXPECT_EQ(confirmar(evaluarCobroMulti(comb, ejemplo())), QStringLiteral("+Cobrar (Enter)"));
}

TEST(CobroMulti, MetodosOcultos)
{
    // Lists the method buttons as "number:key" for a default form under the given hidden methods.
    // Numbers follow the buttons' order and are reassigned when a method is hidden.
    const auto botones = [](const QStringList &ocultos) {
        ContextoCobroMulti c = ejemplo();
        c.ocultos = ocultos;
        QStringList s;
        for (const QJsonValue &m : evaluarCobroMulti({}, c).value(u"metodos").toArray())
            s.append(QStringLiteral("%1:%2").arg(m[u"numero"].toInt()).arg(m[u"clave"].toString()));
        return s.join(u' ');
    };
    // "combinado" closes the list in every check here. Hiding "pago_movil" by bare key removes its
    // button, and each button after it moves up one number.
    EXPECT_EQ(botones({}), QStringLiteral("1:efectivo 2:pago_movil 3:tarjeta 4:paypal 5:zelle 6:transferencia 7:binance 8:combinado"));
    EXPECT_EQ(botones({QStringLiteral("pago_movil")}),
              QStringLiteral("1:efectivo 2:tarjeta 3:paypal 4:zelle 5:transferencia 6:binance 7:combinado"));
    // Hidden in its only currency, a method has no button either.
    EXPECT_EQ(botones({QStringLiteral("zelle:USD"), QStringLiteral("binance")}),
              QStringLiteral("1:efectivo 2:pago_movil 3:tarjeta 4:paypal 5:transferencia 6:combinado"));

    ContextoCobroMulti c = ejemplo();
    // "transferencia:USD" hides only that method's dollars, leaving its bolívares; "pago_movil"
    // hides the whole method.
    c.ocultos = {QStringLiteral("transferencia:USD"), QStringLiteral("pago_movil")};
    FormularioMulti f;
    f.metodo = QStringLiteral("transferencia");
    f.monedaPago = QStringLiteral("USD"); // shown before the currency was hidden
    // The view drops the hidden currency and shows VES. The charge reads the form's USD and
    // refuses, so view and charge differ until the currency is chosen again.
    const QJsonObject v = evaluarCobroMulti(f, c);
    EXPECT_EQ(json(v.value(u"simple").toObject().value(u"monedas")), QStringLiteral(R"([{"clave":"VES","etiqueta":"Bolívares"}])"));
    EXPECT_EQ(v.value(u"simple").toObject().value(u"moneda").toString(), QStringLiteral("VES"));
    EXPECT_EQ(cobroMulti(f, c).error(), QStringLiteral("Ese método de pago ya no se ofrece en este negocio; elige otro."));
    f.monedaPago.clear(); // a fresh choice of the method takes its first currency
    ASSERT_TRUE(cobroMulti(f, c).ok());
    EXPECT_EQ(cobroMulti(f, c).valor().detalle.pago->moneda, QStringLiteral("VES"));
    f.metodo = QStringLiteral("pago_movil");
    // A hidden method is shown as the first offered one, efectivo, yet the charge still refuses
    // the form that names it.
    EXPECT_EQ(evaluarCobroMulti(f, c).value(u"metodo").toString(), QStringLiteral("efectivo"));
    EXPECT_FALSE(cobroMulti(f, c).ok());

    // In a combined payment the bolívar row offers what is left; a hidden row method moves on.
    FormularioMulti comb = combinado("", "", "5000");
    comb.ves.metodo = QStringLiteral("pago_movil");
    // Index 2 is the bolívar row, after pesos and dollars. Its list leaves out pago móvil and
    // keeps transferencia, whose bolívares are still offered.
    const QJsonObject fila = evaluarCobroMulti(comb, c).value(u"combinado").toObject().value(u"filas").toArray().at(2).toObject();
    EXPECT_EQ(json(fila.value(u"metodos")), QStringLiteral(R"([{"clave":"efectivo","etiqueta":"Efectivo"},)"
                                                           R"({"clave":"tarjeta","etiqueta":"Punto / Tarjeta"},)"
                                                           R"({"clave":"transferencia","etiqueta":"Transferencia"}])"));
    EXPECT_EQ(fila.value(u"metodo").toString(), QStringLiteral("efectivo"));
    EXPECT_FALSE(cobroMulti(comb, c).ok());
}

TEST(CobroMulti, CompletarUnaMoneda)
{
    // 60,000 pesos given: the dollars complete with $10.00, the bolívares with 2,000.
    const QJsonObject v = evaluarCobroMulti(combinado("60000", "", ""), ejemplo());
    // Each row's "falta" is null or holds the shortfall text and "valor", what that row would hold
    // to cover the total. With 40,000 pesos short, the pesos row gets 100,000 (60,000 + 40,000),
    // the dollar row $10 and the bolívar row Bs 2,000.
    const QJsonArray filasVista = v.value(u"combinado").toObject().value(u"filas").toArray();
    QStringList s;
    for (const QJsonValue &f : filasVista)
        s.append(f[u"falta"].isNull() ? QStringLiteral("-")
                                      : f[u"falta"][u"texto"].toString() + u'=' + f[u"falta"][u"valor"].toString());
    EXPECT_EQ(s.join(QStringLiteral(" | ")), QStringLiteral("Falta $40.000 · completar=100000 | Falta $10.00 · completar=10 | "
                                             "Falta Bs 2.000,00 · completar=2000"));
    // esteTicket is the total in each currency: 100,000 pesos, $25 and Bs 5,000 at the example's
    // rates.
    EXPECT_EQ(v.value(u"combinado").toObject().value(u"esteTicket").toString(), QStringLiteral("$100.000 · $25.00 · Bs 5.000,00"));
    // Completing one currency always covers.
    const auto r = cobroMulti(combinado("60000", "", "2000"), ejemplo());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(filas(r.valor().pagos), QStringLiteral("efectivo 40000.00, efectivo 60000.00"));
}

TEST(CobroMulti, BilletesDeUnDolarYDomicilio)
{
    // 39,000 pesos are $9.75 at 4,000 but exactly $10.00 at the one-dollar-bill rate of 3,900.
    // With that rate set the view marks billetes, and ticking billeteUno switches the total to it.
    ContextoCobroMulti c = ejemplo(39000);
    c.tasas.copPorUsdUno = 3900;
    FormularioMulti f = efectivo("USD", "10");
    EXPECT_TRUE(evaluarCobroMulti(f, c).value(u"simple").toObject().value(u"billetes").toBool());
    EXPECT_EQ(evaluarCobroMulti(f, c).value(u"simple").toObject().value(u"totalTexto").toString(), QStringLiteral("$9.75"));
    f.billeteUno = true;
    EXPECT_EQ(evaluarCobroMulti(f, c).value(u"simple").toObject().value(u"totalTexto").toString(), QStringLiteral("$10.00"));
    // The delivery box counts only where the business takes delivery orders.
    f.domicilio = true;
    // The ticked delivery box is left out of the detail unless the context takes delivery orders.
    EXPECT_FALSE(cobroMulti(f, c).valor().detalle.delivery.has_value());
    c.conDomicilio = true;
    EXPECT_EQ(json(pagoDetalleAJson(cobroMulti(f, c).valor().detalle)),
              QStringLiteral(R"({"delivery":{"domicilio":true},"pago":{"metodo":"efectivo","moneda":"USD","monto":10},"vuelto":null})"));
    // Quick amounts in dollars: the first is the exact amount.
    const QJsonArray rapidos =
            evaluarCobroMulti(efectivo("USD", ""), ejemplo(29200)).value(u"simple")[u"efectivo"][u"rapidos"].toArray();
    QStringList s;
    for (const QJsonValue &r : rapidos)
        s.append(r[u"etiqueta"].toString() + u'=' + r[u"valor"].toString());
    EXPECT_EQ(s.join(u' '), QStringLiteral("Exacto=7.3 $8.00=8 $10.00=10 $20.00=20"));
}

TEST(CobroMulti, FormularioDesdeJson)
{
    // Reads a form from the dialog's JSON. A number for "recibido" comes back as the text "5", and
    // combined rows are keyed by currency code under "combinado". Absent fields keep the struct's
    // defaults: efectivo for the pesos row and COP for the change.
    const FormularioMulti f = formularioMultiDesdeJson(QJsonObject{
            {"metodo", "combinado"}, {"billeteUno", true}, {"recibido", 5},
            {"combinado", QJsonObject{{"USD", QJsonObject{{"monto", "2.5"}, {"metodo", "zelle"}, {"referencia", "77"}}}}}});
    EXPECT_EQ(f.metodo, QStringLiteral("combinado"));
    EXPECT_EQ(f.recibido, QStringLiteral("5"));
    EXPECT_TRUE(f.billeteUno);
    EXPECT_EQ(f.usd.monto, QStringLiteral("2.5"));
    EXPECT_EQ(f.usd.metodo, QStringLiteral("zelle"));
    EXPECT_EQ(f.cop.metodo, QStringLiteral("efectivo"));
    EXPECT_EQ(f.monedaVuelto, QStringLiteral("COP"));
}
