/*
 * Checks the drawer and closing rules through gtest cases, each case traced to hand-worked
 * figures. Payment details are built from JSON text and passed to the functions under test. The
 * `Caja` tests cover a sale's money: expected cash, cash-outs, per-currency buckets, electronic
 * references, products sold, the day start in the shop's zone and the effective bolívar rate. The
 * `Cierre` tests build one closing input with `cierreEjemplo`, summarise it with `resumenCierre`
 * and turn that summary into the notice from `avisoCierre`. Together they check that the cash rows
 * add up to what the drawer should hold.
 */
#include "rules/caja.h"

#include "rules/rules_json.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace murendal;

// Text that is not a JSON object yields an empty QJsonObject, so a bad literal here gives an empty
// detail rather than a failure.
static PagoDetalle detalle(const char *json)
{
    return pagoDetalleDesdeJson(QJsonDocument::fromJson(json).object());
}

// Only two rates are set, 4000 pesos per dollar and 20 per bolívar; every other rate keeps its
// default.
static TasasConversion tasasCierre()
{
    TasasConversion t;
    t.copPorUsd = 4000;
    t.copPorBs = 20;
    return t;
}

TEST(Caja, EfectivoEsperado)
{
    // The expected 175000 is 50000 + 120000 + 10000 − 5000: the first three arguments add and the
    // last one subtracts.
    EXPECT_EQ(efectivoEsperado(50000, 120000, 10000, 5000), 175000);
}

// A cash-out fits in the cash the drawer should hold; beyond it, the refusal names that cash
// (save in a blind count).
TEST(Caja, SalidaNoExcedeElCajon)
{
    // An empty `error` means the cash-out is accepted, because the test compares an absent refusal
    // as an empty QString.
    struct Caso {
        const char *nombre;
        double monto, enCajon;
        CifraCajon cifra;
        const char *error; // empty: taken
    };
    // The limit is inclusive: 17930 against 17930 passes and 17931 is refused. A negative drawer
    // is named as $0 in the refusal. In a blind count the refusal leaves the figure out, even
    // though the case asks for 20000.
    const Caso casos[] = {
        {"un dedo de más", 999999999, 17930, CifraCajon::Mostrar, "No hay tanto efectivo: en el cajón debería haber $17.930."},
        {"todo el cajón", 17930, 17930, CifraCajon::Mostrar, ""},
        {"un peso de más", 17931, 17930, CifraCajon::Mostrar, "No hay tanto efectivo: en el cajón debería haber $17.930."},
        {"cajón en negativo", 1, -500, CifraCajon::Mostrar, "No hay tanto efectivo: en el cajón debería haber $0."},
        {"conteo ciego", 20000, 17930, CifraCajon::Ocultar, "No hay tanto efectivo en el cajón para esa salida."},
        {"conteo ciego, cabe", 500, 17930, CifraCajon::Ocultar, ""},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(salidaExcedeCajon(c.monto, c.enCajon, "CLP", c.cifra).value_or(QString()), QString::fromUtf8(c.error));
    }
}

TEST(Caja, BolsasElectronicoYFlujo)
{
    // The first detail gives a pesos bucket of 5000 cash in minus 20000 change, hence −15000. The
    // two pago_movil parts add to 100.40 + 50.30 = 150.7 Bs. The EUR, the "abc" and the empty
    // detail add nothing.
    const QList<PagoDetalle> detalles{
        detalle(R"({"pago":{"metodo":"efectivo","moneda":"USD","monto":50},"vuelto":{"moneda":"COP","monto":20000}})"),
        detalle(R"({"pagos":[{"metodo":"pago_movil","moneda":"VES","monto":100.40},{"metodo":"pago_movil","moneda":"VES","monto":50.30},
                   {"metodo":"efectivo","moneda":"COP","monto":5000}]})"),
        detalle(R"({"pago":{"metodo":"efectivo","moneda":"EUR","monto":10}})"),     // unknown currency: left out
        detalle(R"({"pago":{"metodo":"zelle","moneda":"USD","monto":"abc"}})"),     // not a number: 0, left out
        PagoDetalle{},
    };
    // Bolívares keep their céntimos, as they were paid.
    EXPECT_EQ(bolsasDeVentas(detalles), (QList<Bolsa>{{"COP", "efectivo", -15000}, {"USD", "efectivo", 50},
                                                     {"VES", "electronico", 150.7}}));
    // The zelle part has an amount that is not a number, so only the pago_movil total remains.
    EXPECT_EQ(electronicoPorMetodo(detalles), (QList<TotalElectronico>{{"VES", "pago_movil", 150.7}}));
    // The expected pesos flow is 5000 in, with the 20000 change as the third value. VES is checked
    // field by field with EXPECT_DOUBLE_EQ, because 100.40 + 50.30 need not equal 150.7 exactly in
    // floating point.
    const QList<FlujoMoneda> flujo = flujoPorMoneda(detalles);
    ASSERT_EQ(flujo.size(), 3);
    EXPECT_EQ(flujo[0], (FlujoMoneda{"COP", 5000, 20000}));
    EXPECT_EQ(flujo[1], (FlujoMoneda{"USD", 50, 0}));
    EXPECT_EQ(flujo[2].moneda, QStringLiteral("VES"));
    EXPECT_DOUBLE_EQ(flujo[2].entro, 150.7);
}

TEST(Caja, ReferenciasYDeliveries)
{
    // The late sale has folio F2 and a reference map in which the cash entry "1" is not expected
    // to appear. The early sale has no folio, and its single `pago` sits beside a `pagos` list.
    VentaConReferencias tarde{QStringLiteral("F2"), "2026-12-14T15:00:00.000Z",
                              detalle(R"({"pago":{"metodo":"tarjeta","moneda":"VES","monto":10.005}})"),
                              {{"efectivo", "1"}, {"tarjeta", " 8888 "}}};
    VentaConReferencias temprano{std::nullopt, "2026-12-14T09:00:00.000Z",
                                 detalle(R"({"pagos":[{"metodo":"zelle","moneda":"USD","monto":5,"referencia":" 77 "},
                                                      {"metodo":"efectivo","moneda":"USD","monto":5}],
                                            "pago":{"metodo":"binance","moneda":"USD","monto":9}})"),
                                 {}};
    // The early sale's zelle part comes first even though it is passed second, so the expected
    // order follows the sale time. References are expected trimmed: " 77 " becomes "77" and " 8888
    // " becomes "8888".
    const QList<ReferenciaElectronica> refs = referenciasElectronicas({tarde, temprano});
    ASSERT_EQ(refs.size(), 2); // the list of parts wins over the single payment
    EXPECT_EQ(refs[0].metodo, QStringLiteral("zelle"));
    EXPECT_EQ(refs[0].referencia, QStringLiteral("77"));
    EXPECT_EQ(refs[0].folio, std::nullopt);
    EXPECT_EQ(refs[1].referencia, QStringLiteral("8888"));
    EXPECT_EQ(refs[1].monto, 10.01); // to the céntimo, halves up
    EXPECT_EQ(refs[1].folio, QStringLiteral("F2"));

    // Two of the four are expected to count. The third has domicilio false and 0 pesos, and the
    // fourth's delivery is not an object.
    const QList<PagoDetalle> deliveries{detalle(R"({"delivery":{"domicilio":true}})"), detalle(R"({"delivery":{"cop":"3000"}})"),
                                        detalle(R"({"delivery":{"domicilio":false,"cop":0}})"), detalle(R"({"delivery":"sí"})")};
    EXPECT_EQ(totalesDelivery(deliveries).conteo, 2);
}

TEST(Caja, ProductosVendidos)
{
    auto linea = [](std::optional<QString> id, double cantidad, double subtotal, std::optional<double> mayoreo,
                    const char *nombre = "Paleta", bool tieneProducto = true) {
        // `LineaVendida` is built field by field so each case sets only the id, quantity,
        // subtotal, wholesale price, name and whether a product record exists.
        LineaVendida l;
        l.producto_id = id;
        l.cantidad = cantidad;
        l.subtotal = subtotal;
        l.tieneProducto = tieneProducto;
        l.productoNombre = QString::fromUtf8(nombre);
        l.productoPrecioMayoreo = mayoreo;
        return l;
    };
    // In the expected order Paleta (13) comes before Chicle (12), Helado (3) and Varios (1).
    // Helado is second in the input but third in the output, so the order follows the units sold,
    // largest first.
    const ItemsVendidos r = productosVendidos({
        linea(QStringLiteral("p1"), 12, 12000, 800),           // 10 or more: wholesale
        linea(QStringLiteral("p2"), 3, 2400, 800, "Helado"),   // at the wholesale price
        linea(QStringLiteral("p3"), 12, 6000, 0, "Chicle"),    // a "0" wholesale price is none
        linea(std::nullopt, 1, 500, std::nullopt, "", false),  // no product, no description
        linea(QStringLiteral("p1"), 1, 1000, 800),             // merges with the first
    });
    ASSERT_EQ(r.items.size(), 4);
    EXPECT_EQ(r.items[0].nombre, QStringLiteral("Paleta"));
    EXPECT_EQ(r.items[0].cantidad, 13);
    EXPECT_TRUE(r.items[0].mayoreo);
    EXPECT_EQ(r.items[1].nombre, QStringLiteral("Chicle"));
    EXPECT_FALSE(r.items[1].mayoreo);
    EXPECT_TRUE(r.items[2].mayoreo);
    EXPECT_EQ(r.items[3].nombre, QStringLiteral("Varios"));
    // 21900 is every subtotal summed: 12000 + 2400 + 6000 + 500 + 1000. `mayoreoTotal` 14400
    // equals the first two lines' subtotals, 12000 + 2400.
    EXPECT_EQ(r.ventaProductos, 21900);
    EXPECT_EQ(r.mayoreoTotal, 14400);
}

TEST(Caja, InicioDelDia)
{
    struct Caso {
        const char *nombre;
        const char *zona;
        const char *ahora;
        const char *inicio;
    };
    // Each expected start is the UTC instant, in ISO form with milliseconds, at which the shop's
    // local day begins. The second case shows that 02:00Z on the 15th still belongs to Caracas'
    // 14th. The Santiago cases expect either 04:00Z or 03:00Z depending on the offset in force
    // that day.
    const Caso casos[] = {
        {"afternoon in Caracas", "America/Caracas", "2026-12-14T15:00:00.000Z", "2026-12-14T04:00:00.000Z"},
        {"UTC's next day is Caracas' evening", "America/Caracas", "2026-12-15T02:00:00.000Z", "2026-12-14T04:00:00.000Z"},
        // Chile moves its clocks from 24:00 to 01:00 on the first Sunday of September 2026.
        {"the day before the change", "America/Santiago", "2026-09-06T15:00:00.000Z", "2026-09-06T04:00:00.000Z"},
        {"a day without midnight", "America/Santiago", "2026-09-07T15:00:00.000Z", "2026-09-07T03:00:00.000Z"},
        {"the shop's zone, not the process's", "America/Santiago", "2026-12-14T15:00:00.000Z", "2026-12-14T03:00:00.000Z"},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        EXPECT_EQ(inicioDelDia(QDateTime::fromString(caso.ahora, Qt::ISODateWithMs), QTimeZone(caso.zona)),
                  QString::fromLatin1(caso.inicio));
    }
}

TEST(Caja, TasaBsEfectivaYPesosPorUnidad)
{
    // The expected 20 matches the first two sales alone. The first gives 10000 pesos for 600 − 100
    // = 500 Bs. The second gives 18000 pesos plus the 2000 handed back, for 1000 Bs, so 30000 /
    // 1500 = 20. Counting the third sale's 5000 for 1000 Bs would lower that figure.
    const QList<VentaBs> ventas{
        {detalle(R"({"pago":{"metodo":"efectivo","moneda":"VES","monto":600},"vuelto":{"moneda":"VES","monto":100}})"), 10000},
        {detalle(R"({"pago":{"metodo":"efectivo","moneda":"VES","monto":1000},"vuelto":{"moneda":"COP","monto":2000}})"), 18000},
        {detalle(R"({"pagos":[{"metodo":"efectivo","moneda":"VES","monto":1000}]})"), 5000},
    };
    EXPECT_EQ(tasaBsEfectiva(ventas, 4000), 20);
    EXPECT_EQ(tasaBsEfectiva({}, 4000), 0);
    // The order of precedence for VES is shown step by step. With only dollar and BCV rates, 4000
    // / 40 gives 100. A cross rate of 110 replaces that, and a direct pesos-per-bolívar rate of 20
    // replaces both. Pesos always convert at 1.
    TasasConversion t;
    t.copPorUsd = 4000;
    t.bcv = 40;
    EXPECT_EQ(copPorUnidad("VES", t), 100);
    t.crossRate = 110;
    EXPECT_EQ(copPorUnidad("VES", t), 110);
    t.copPorBs = 20;
    EXPECT_EQ(copPorUnidad("VES", t), 20);
    EXPECT_EQ(copPorUnidad("COP", t), 1);
}

// The pesos row should be 50000 fund + 100000 sold − 20000 out = 130000. The dollars convert to 25
// × 4000 = 100000 and the bolívars to 1500 × 20 = 30000.
static EntradaCierre cierreEjemplo(const char *cop, const char *usd, const char *ves)
{
    // 100,000 pesos, 25 dollars taken for 100,000 pesos and 1,500 bolívares for 30,000.
    const QList<EfectivoVenta> ventas{
        {detalle(R"({"pago":{"metodo":"efectivo","moneda":"COP","monto":100000}})"), 100000},
        {detalle(R"({"pago":{"metodo":"efectivo","moneda":"USD","monto":25}})"), 100000},
        {detalle(R"({"pago":{"metodo":"efectivo","moneda":"VES","monto":1500}})"), 30000},
    };
    EntradaCierre e;
    e.fondo = 50000;
    e.t = tasasCierre();
    e.efectivo = efectivoPorMoneda(ventas, e.fondo, -20000, e.t);
    e.contado = {{"COP", cop}, {"USD", usd}, {"VES", ves}};
    // A single declared transfer total of 30 dollars; `filasElectronico` is expected to give four
    // rows for it and three for no totals.
    const QList<TotalElectronico> totales{{"USD", "transferencia", 30}};
    e.filasElec = filasElectronico(totales);
    e.electronicoEsperado = electronicoEsperadoPorClave(totales);
    return e;
}

TEST(Cierre, FilasDeEfectivoYResumen)
{
    EntradaCierre e = cierreEjemplo("130000", "25", "1450");
    // The pesos row holds the fund: the cashier counts every peso bill in the drawer.
    EXPECT_EQ(e.efectivo, (QList<FilaEfectivo>{{"COP", 130000, 130000}, {"USD", 25, 100000}, {"VES", 1500, 30000}}));
    EXPECT_EQ(e.filasElec.size(), 4);
    e.declarado = {{"USD:transferencia", "30"}};
    const ConteoCierre r = resumenCierre(e);
    // 259000 = 130000 pesos + 25 × 4000 + 1450 × 20. The bolívar row differs by 1450 − 1500 = −50.
    EXPECT_EQ(r.contadoTotal, 259000);
    EXPECT_EQ(r.cierre.efectivo[2].dif, -50);
    ASSERT_EQ(r.cierre.electronico.size(), 1); // rows at 0 on both sides are left out
    EXPECT_EQ(r.cierre.electronico[0].metodo, QStringLiteral("transferencia"));
    EXPECT_EQ(filasElectronico({}).size(), 3);
}

// The drawer per currency adds up to fund + cash sales + in − out (what the backend expects
// from the same rows), and pesos handed out never make the pesos row expect a negative count.
TEST(Cierre, FilasDelCajonSumanLoEsperado)
{
    // The $1-bill rate (3900) differs from the general dollar rate (4100), so the first case shows
    // which rate a sale with change in pesos uses. A cross rate of 112.33 prices bolívars.
    TasasConversion t;
    t.copPorUsd = 4100;
    t.copPorUsdUno = 3900;
    t.crossRate = 112.33;
    struct Caso {
        const char *nombre;
        QList<EfectivoVenta> ventas;
        double movimientos;
        QList<FilaEfectivo> filas;
    };
    // The figures in each case are worked from a fund of 10000. For $2 with 3300 in pesos change,
    // dollars count 2 × 3900 = 7800 and pesos count 10000 − 3300 = 6700. A $5 sale recorded at
    // 20520 keeps that figure instead of 5 × 4100 = 20500. In the combined payment, 100 Bs ×
    // 112.33 = 11233 and pesos are 10000 − 233 = 9767.
    const Caso casos[] = {
        {"dólares con vuelto en pesos, a la tasa del billete de $1",
         {{detalle(R"({"pago":{"metodo":"efectivo","moneda":"USD","monto":2},"vuelto":{"moneda":"COP","monto":3300}})"), 4500}},
         0,
         {{"COP", 6700, 6700}, {"USD", 2, 7800}, {"VES", 0, 0}}},
        {"dólares que cubren dentro de la tolerancia",
         {{detalle(R"({"pago":{"metodo":"efectivo","moneda":"USD","monto":5}})"), 20520}},
         -2000,
         {{"COP", 8000, 8000}, {"USD", 5, 20520}, {"VES", 0, 0}}},
        {"pago electrónico de más, vuelto en pesos con su salida",
         {{detalle(R"({"pagos":[{"metodo":"pago_movil","moneda":"VES","monto":213.66}],"vuelto":{"moneda":"COP","monto":4000}})"),
           -4000}},
         0,
         {{"COP", 6000, 6000}, {"USD", 0, 0}, {"VES", 0, 0}}},
        {"una salida mayor que los pesos del turno",
         {{detalle(R"({"pago":{"metodo":"efectivo","moneda":"COP","monto":3000}})"), 3000},
          {detalle(R"({"pago":{"metodo":"efectivo","moneda":"USD","monto":10}})"), 41000}},
         -5000,
         {{"COP", 8000, 8000}, {"USD", 10, 41000}, {"VES", 0, 0}}},
        {"una venta sin detalle",
         {{std::nullopt, 7000}},
         0,
         {{"COP", 17000, 17000}, {"USD", 0, 0}, {"VES", 0, 0}}},
        {"dólares y bolívares en un pago combinado",
         {{detalle(R"({"pagos":[{"metodo":"efectivo","moneda":"USD","monto":1},{"metodo":"efectivo","moneda":"VES","monto":100}],"vuelto":{"moneda":"COP","monto":233}})"),
           15100}},
         0,
         {{"COP", 9767, 9767}, {"USD", 1, 4100}, {"VES", 100, 11233}}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const QList<FilaEfectivo> filas = efectivoPorMoneda(c.ventas, 10000, c.movimientos, t);
        EXPECT_EQ(filas, c.filas);
        // Whatever the split between rows, their peso values must add up to the fund, the
        // movements and every sale's pesos.
        double suma = 0, esperado = 10000 + c.movimientos;
        for (const FilaEfectivo &f : filas)
            suma += f.cop;
        for (const EfectivoVenta &v : c.ventas)
            esperado += v.pesos;
        EXPECT_EQ(suma, esperado);
        // In the case where 5000 goes out against only 3000 taken in pesos, the fund keeps the
        // pesos row at 8000, so the row is not expected to go below zero.
        EXPECT_GE(filas[0].nativo, 0);
        // Counting exactly what each row expects gives the expected cash, the fund included.
        EntradaCierre e;
        e.fondo = 10000;
        e.t = t;
        e.efectivo = filas;
        for (const FilaEfectivo &f : filas)
            e.contado.insert(f.moneda, QString::number(f.nativo, 'f', 2));
        EXPECT_NEAR(resumenCierre(e).contadoTotal, esperado, 1e-6);
    }
}

TEST(Cierre, AvisoMultimoneda)
{
    EntradaCierre e = cierreEjemplo("130000", "25", "1450");
    e.declarado = {{"USD:transferencia", "30"}};
    ConteoCierre r = resumenCierre(e);
    // The expected total passed here is 260000, while 259000 was counted. The title names the one
    // row that differs: bolívars, which are written with a comma for decimals, while dollars use a
    // point.
    auto aviso = avisoCierre({r.cierre, 260000, r.contadoTotal, ""});
    ASSERT_TRUE(aviso);
    EXPECT_EQ(aviso->titulo, QStringLiteral("Cierre con diferencia: Bolívares Bs -50,00"));
    EXPECT_EQ(aviso->detalle,
              QStringLiteral("Esperado $260.000 · Contado $259.000. · Efectivo: Pesos $130.000, Dólares $25.00, "
                             "Bolívares Bs 1.450,00 (Bs -50,00) · Electrónico: Transferencia $30.00 Revísalo en Auditoría."));

    // With every cash row matching and `contadoTotal` passed as both expected and counted, the
    // title says it balanced. The transfer declared at 25 against 30 still shows "($-5.00)" in the
    // detail.
    e = cierreEjemplo("130000", "25", "1500");
    e.declarado = {{"USD:transferencia", "25"}};
    r = resumenCierre(e);
    aviso = avisoCierre({r.cierre, r.contadoTotal, r.contadoTotal, "  "});
    ASSERT_TRUE(aviso);
    EXPECT_EQ(aviso->titulo, QStringLiteral("Cierre de caja: cuadró"));
    EXPECT_TRUE(aviso->detalle.contains(QStringLiteral(" · Electrónico: Transferencia $25.00 ($-5.00) Revísalo")));

    // 25.001 dollars counted matches in the dialog (to the hundredth), so the notice agrees.
    e = cierreEjemplo("130000", "25.001", "1500");
    r = resumenCierre(e);
    aviso = avisoCierre({r.cierre, 260000, 260000, ""});
    ASSERT_TRUE(aviso);
    EXPECT_EQ(aviso->titulo, QStringLiteral("Cierre de caja: cuadró"));
    EXPECT_FALSE(aviso->detalle.contains(QStringLiteral("+$0.00")));
    // The two calls bracket the tolerance: a difference of 0.001 balances, and one just past half
    // a hundredth does not.
    EXPECT_TRUE(filaCuadra(0.001));
    EXPECT_FALSE(filaCuadra(-0.005 - 1e-9));

    e = cierreEjemplo("131000", "25", "1500");
    r = resumenCierre(e);
    aviso = avisoCierre({r.cierre, 260000, 261000, ""});
    // An extra 1000 pesos counted shows in the title as a signed, grouped figure.
    EXPECT_EQ(aviso->titulo, QStringLiteral("Cierre con diferencia: Pesos +$1.000"));
}

TEST(Cierre, AvisoMonedaUnica)
{
    struct Caso {
        const char *nombre;
        double contado;
        const char *motivo;
        std::optional<QString> titulo;
        QString detalle;
    };
    // The reason " vuelto de más " appears trimmed after "Motivo:", and an empty reason adds no
    // such sentence. A 0.4 difference is expected to raise no notice.
    const Caso casos[] = {
        {"falta mil", 174000, " vuelto de más ", QStringLiteral("Cierre de caja con diferencia: FALTA $1.000"),
         QStringLiteral("Esperado $175.000 · Contado $174.000. Motivo: vuelto de más. Revísalo en Auditoría.")},
        {"sobra", 175600, "", QStringLiteral("Cierre de caja con diferencia: SOBRA $600"),
         QStringLiteral("Esperado $175.000 · Contado $175.600. Revísalo en Auditoría.")},
        {"cuadra", 175000, "", std::nullopt, {}},
        // Below one whole unit the dialog asks for no reason, and no notice says "FALTA $0".
        {"diferencia de 0,4", 174999.6, "", std::nullopt, {}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto aviso = avisoCierre({std::nullopt, 175000, c.contado, QString::fromUtf8(c.motivo)});
        EXPECT_EQ(aviso.has_value(), c.titulo.has_value());
        // `cierreSimpleDifiere` must agree with whether a notice exists, so the dialog and the
        // notice use the same threshold.
        EXPECT_EQ(cierreSimpleDifiere(c.contado - 175000), c.titulo.has_value());
        if (aviso && c.titulo) {
            EXPECT_EQ(aviso->titulo, *c.titulo);
            EXPECT_EQ(aviso->detalle, c.detalle);
        }
    }
}

TEST(Cierre, ConteoCiego)
{
    // Only the pairing of an enabled setting with the "cajero" role is expected to give a blind
    // count.
    EXPECT_TRUE(conteoCiego(true, "cajero"));
    EXPECT_FALSE(conteoCiego(true, "admin"));
    EXPECT_FALSE(conteoCiego(true, "dueno"));
    EXPECT_FALSE(conteoCiego(false, "cajero"));
}
