#include "servicios_cobro.h"
#include "servicios_venta.h"

#include "caja/servicios_caja.h"
#include "data/almacen_local.h"
#include "data/bd_local.h"
#include "data/pendientes.h"
#include "data/identidad.h"
#include "data/configuracion.h"
#include "data/nube_falsa.h"
#include "data/prueba_qt.h"
#include "data/servicios_datos.h"
#include "output/escpos.h"
#include "output/prueba_escpos.h"
#include "output/reporte_guardado.h"
#include "output/servicios_salida.h"
#include "rules/carrito.h"
#include "rules/formato.h"
#include "rules/numeros.h"
#include "rules/zona_horaria_prueba.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

namespace {

// One run of the core over a profile folder: data, cash, cart, receipts (with a printer
// that keeps what it is sent, or fails) and the charge, signed in as Ana of business n1.
struct Programa {
    NubeFalsa nube;
    Puente puente;
    std::unique_ptr<ServiciosDatos> datos;
    std::unique_ptr<caja::ServiciosCaja> caja;
    std::unique_ptr<pos::ServiciosVenta> venta;
    std::unique_ptr<salida::ServiciosSalida> salida;
    std::unique_ptr<pos::ServiciosCobro> cobro;
    QList<QByteArray> salidas;
    QList<QByteArray> impreso;
    bool impresoraFalla = false;
    int conexion = 0;
    int id = 1;

    explicit Programa(const QString &carpeta)
    {
        app();
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        datos = std::make_unique<ServiciosDatos>(puente, AjustesDatos{carpeta, QUrl("http://127.0.0.1:1"), "clave"},
                                                 static_cast<TransporteHttp *>(&nube));
        EXPECT_TRUE(datos->errorApertura().isEmpty());
        QObject::connect(&puente, &Puente::salida, &puente, [this](int, const QByteArray &m) { salidas.append(m); });
        conexion = puente.abrirConexion("main");
        EXPECT_TRUE(datos->almacen()->guardar(kClaveNegocioActivo, "n1"));
        EXPECT_TRUE(pedir("entrarConClave", {{"email", "ana@x.cl"}, {"clave", "secreta"}}).value("ok").toBool());
        EXPECT_TRUE(datos->bd()->ejecutar("INSERT OR REPLACE INTO perfiles (id, nombre, rol) VALUES ('u1', 'Ana', 'dueno')"));
        EXPECT_TRUE(datos->configuracion()->guardarConfig({{"pais", "chile"}, {"moneda", "CLP"}, {"nombre", "Almacén Rosa"}}));
        caja.reset(caja::crearServiciosCaja(puente, *datos, nullptr));
        venta = std::make_unique<pos::ServiciosVenta>(puente, *datos);
        salida::FuentesSalida f;
        f.imprimir = [this](const QString &, const QByteArray &bytes, salida::AlTerminar fin) {
            if (impresoraFalla)
                return fin(Fallo{"sin papel"});
            impreso.append(bytes);
            fin({});
        };
        f.config = [this] { return datos->configuracion()->leerConfigNegocio(); };
        f.negocioActivo = [] { return QStringLiteral("n1"); };
        salida = std::make_unique<salida::ServiciosSalida>(puente, *datos->bd(), *datos->almacen(), std::move(f));
        cobro = std::make_unique<pos::ServiciosCobro>(puente, *datos, *venta, *caja, salida.get());
    }
    QJsonObject pedir(const QString &cmd, const QJsonObject &args = {})
    {
        return pedirPorPuente(puente, conexion, id++, salidas, cmd, args);
    }
    QJsonObject valor(const QString &cmd, const QJsonObject &args = {})
    {
        const QJsonObject r = pedir(cmd, args);
        EXPECT_TRUE(r.value("ok").toBool()) << cmd.toStdString() << ": " << r.value("error").toString().toStdString();
        return r.value("valor").toObject();
    }
    QString error(const QString &cmd, const QJsonObject &args = {}) { return pedir(cmd, args).value("error").toString(); }
    QList<QJsonObject> eventos(const QString &nombre)
    {
        QList<QJsonObject> l;
        for (const QByteArray &s : salidas) {
            const QJsonObject o = QJsonDocument::fromJson(s).object();
            if (o.value("evento").toString() == nombre)
                l.append(o.value("datos").toObject());
        }
        return l;
    }
    void producto(const QString &id, const QString &nombre, const QString &precio, const QString &codigo, double stock,
                  const QString &vence = {})
    {
        ASSERT_TRUE(datos->bd()->ejecutar("INSERT INTO productos (id, nombre, precio_venta, codigo_barras, activo, "
                                          "es_servicio, por_peso) VALUES (?, ?, ?, ?, 1, 0, 0)",
                                          {id, nombre, precio, codigo}));
        ASSERT_TRUE(datos->bd()->ejecutar("INSERT INTO lotes (id, producto_id, cantidad, fecha_vencimiento, created_at) "
                                          "VALUES (?, ?, ?, ?, '2026-01-01')",
                                          {"l-" + id, id, QString::number(stock), vence}));
        venta->recargar();
    }
    void abrirCaja() { EXPECT_TRUE(pedir("abrirCaja", {{"fondo", "10000"}}).value("ok").toBool()); }
    void escanear(const QString &codigo) { valor("escanearCodigo", {{"texto", codigo}}); }
    qint64 contar(const QString &sql) { return datos->bd()->fila(sql).valor()->begin()->toInteger(); }
    QJsonObject formulario(const QString &metodo, const QString &recibido = {}, const QString &voucher = {})
    {
        return {{"modo", "simple"}, {"metodo", metodo}, {"recibido", recibido}, {"voucher", voucher}};
    }
    // Opens the checkout and charges with the form; answers the whole reply.
    QJsonObject cobrarCon(const QJsonObject &f)
    {
        const QJsonObject abierto = valor("abrirCobro");
        EXPECT_EQ(abierto.value("abrir").toString(), "cobro") << QJsonDocument(abierto).toJson().toStdString();
        return pedir("cobrar", {{"version", abierto.value("version")}, {"formulario", f}});
    }
    double stock(const QString &lote)
    {
        return datos->bd()->fila("SELECT cantidad FROM lotes WHERE id = ?", {lote}).valor()->value("cantidad").toString().toDouble();
    }
};

} // namespace

// Row by row of the gate: empty cart, no session, another cashier's session, own session.
TEST(ServiciosCobro, LaPuertaDiceQuePasaAntesDeCobrar)
{
    QTemporaryDir dir;
    Programa p(dir.path());
    p.producto("ibu", "Ibuprofeno", "2990", "780", 10);
    EXPECT_TRUE(p.valor("abrirCobro").value("vacio").toBool());

    p.escanear("780");
    const QJsonObject sinCaja = p.valor("abrirCobro");
    EXPECT_EQ(sinCaja.value("mensaje").toString(), "Abre la caja para poder vender.");
    EXPECT_TRUE(sinCaja.value("abrirCaja").toBool());

    // Another cashier's shift, downloaded: their name and no checkout.
    ASSERT_TRUE(p.datos->bd()->ejecutar("INSERT INTO perfiles (id, nombre, rol) VALUES ('u2', 'Beto', 'cajero')"));
    ASSERT_TRUE(p.datos->bd()->ejecutar("INSERT INTO caja_sesiones (id, cajero_id, apertura_monto, apertura_at, estado) "
                                        "VALUES ('s2', 'u2', '0', '2026-01-01T08:00:00.000Z', 'abierta')"));
    const QJsonObject ajena = p.valor("abrirCobro");
    EXPECT_EQ(ajena.value("mensaje").toString(), "La caja está abierta por Beto. Cierra su turno para vender.");
    EXPECT_EQ(ajena.value("ms").toInt(), 3500);
    EXPECT_FALSE(ajena.contains("abrirCaja"));
    // The refusal holds inside the charge too, whatever version the screen hands in.
    EXPECT_EQ(p.error("cobrar", {{"version", p.venta->estado().version}, {"formulario", p.formulario("efectivo", "5000")}}),
              "La caja está abierta por Beto. Cierra su turno para vender.");

    ASSERT_TRUE(p.datos->bd()->ejecutar("DELETE FROM caja_sesiones"));
    p.abrirCaja();
    const QJsonObject abierto = p.valor("abrirCobro");
    EXPECT_EQ(abierto.value("abrir").toString(), "cobro");
    EXPECT_EQ(abierto.value("total").toDouble(), 2990);
    EXPECT_EQ(abierto.value("version").toDouble(), double(p.venta->estado().version));
    EXPECT_FALSE(abierto.value("multiMoneda").toBool());
    EXPECT_EQ(p.contar("SELECT count(*) FROM ventas_pendientes"), 0); // opening writes nothing
}

// A whole classic charge: one sale with its lots, the cart gone in the same commit, the last
// ticket kept, the thank-you with the change, the ticket printed, and a second answer ignored.
TEST(ServiciosCobro, CobraUnaVezYDejaTodoEnSuLugar)
{
    QTemporaryDir dir;
    Programa p(dir.path());
    p.producto("ibu", "Ibuprofeno", "2990", "780", 10);
    p.producto("pan", "Pan", "150", "781", 10);
    p.abrirCaja();
    p.escanear("780");
    p.escanear("780");
    p.escanear("781");
    // The display follows the cart right after each answer.
    ASSERT_TRUE(esperar([&] { return p.valor("pantallaClienteActual").value("estado").toString() == "venta"; }));
    EXPECT_EQ(p.valor("pantallaClienteActual").value("lineas").toArray().size(), 2);

    const QJsonObject abierto = p.valor("abrirCobro");
    const QJsonObject vista = p.valor("evaluarCobro", {{"formulario", p.formulario("efectivo", "10000")}});
    EXPECT_EQ(vista.value("cambio").toDouble(), 3870);
    const QJsonObject r = p.valor("cobrar", {{"version", abierto.value("version")}, {"formulario", p.formulario("efectivo", "10000")}});
    EXPECT_EQ(r.value("mensaje").toString(), "Venta cobrada · Efectivo ✓");
    EXPECT_FALSE(r.value("postVenta").toBool());
    const QString id = r.value("ventaId").toString();
    ASSERT_FALSE(id.isEmpty());

    const auto fila = p.datos->bd()->fila("SELECT payload, total FROM ventas_pendientes").valor();
    ASSERT_TRUE(fila);
    EXPECT_EQ(fila->value("total").toString(), "6130");
    const QJsonObject payload = QJsonDocument::fromJson(fila->value("payload").toString().toUtf8()).object();
    EXPECT_EQ(payload.value("p_pagos").toArray(), (QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 6130}}}));
    EXPECT_FALSE(payload.value("p_caja_sesion_id").toString().isEmpty());
    EXPECT_EQ(p.stock("l-ibu"), 8);
    EXPECT_EQ(p.stock("l-pan"), 9);
    EXPECT_EQ(p.contar("SELECT count(*) FROM carritos"), 0);
    EXPECT_TRUE(p.venta->estado().lineas.isEmpty());
    EXPECT_EQ(p.valor("ultimoTicket").value("total").toDouble(), 6130);

    ASSERT_TRUE(esperar([&] { return p.valor("pantallaClienteActual").value("estado").toString() == "gracias"; }));
    const QJsonObject pantalla = p.valor("pantallaClienteActual");
    EXPECT_FALSE(pantalla.value("vuelto").toString().isEmpty());

    ASSERT_TRUE(esperar([&] { return !p.eventos(pos::kEventoImpresionVenta).isEmpty(); }));
    EXPECT_TRUE(p.eventos(pos::kEventoImpresionVenta).last().value("impreso").toBool());
    ASSERT_EQ(p.impreso.size(), 1);
    EXPECT_TRUE(p.impreso[0].contains("Ibuprofeno"));
    // That was the original, and the kept ticket knows it: the same sale prints again as a copy.
    EXPECT_FALSE(p.impreso[0].contains("COPIA"));
    EXPECT_EQ(p.contar("SELECT count(*) FROM ultimo_ticket WHERE impreso = 1 AND venta_id = '" + id + "'"), 1);
    ASSERT_TRUE(p.pedir("imprimirTicket", {{"ventaId", id}}).value("ok").toBool());
    ASSERT_EQ(p.impreso.size(), 2);
    EXPECT_TRUE(p.impreso[1].contains("COPIA"));
    p.impreso.removeLast();

    // The same answer handed back again (a double Enter) charges nothing.
    const QJsonObject otra = p.valor("cobrar", {{"version", abierto.value("version")}, {"formulario", p.formulario("efectivo", "10000")}});
    EXPECT_TRUE(otra.value("ignorado").toBool());
    EXPECT_EQ(p.contar("SELECT count(*) FROM ventas_pendientes"), 1);
}

// After a restart the cart comes back and the display still shows it; emptying the cart, or
// taking its last line out, turns the display to waiting, as it does without a restart.
TEST(ServiciosCobro, TheDisplayFollowsARestoredCartDownToEmpty)
{
    for (const char *como : {"vaciarCarrito", "quitarLinea"}) {
        SCOPED_TRACE(como);
        QTemporaryDir dir;
        {
            Programa p(dir.path());
            p.producto("cosa", "Cosa B", "900", "790", 10);
            p.escanear("790");
            ASSERT_TRUE(esperar([&] { return p.valor("pantallaClienteActual").value("estado").toString() == "venta"; }));
        }
        Programa p(dir.path());
        ASSERT_EQ(p.venta->estado().lineas.size(), 1);
        const QJsonObject antes = p.valor("pantallaClienteActual");
        EXPECT_EQ(antes.value("estado").toString(), "venta");
        EXPECT_EQ(antes.value("lineas").toArray().first().toObject().value("nombre").toString(), "Cosa B");
        if (QLatin1String(como) == QLatin1String("quitarLinea"))
            p.valor("quitarLinea", {{"lineaId", "cosa"}});
        else
            p.valor("vaciarCarrito");
        ASSERT_TRUE(p.venta->estado().lineas.isEmpty());
        ASSERT_TRUE(esperar([&] { return p.valor("pantallaClienteActual").value("estado").toString() == "espera"; }));
        EXPECT_TRUE(p.valor("pantallaClienteActual").value("lineas").toArray().isEmpty());
    }
}

// A minimarket in pesos paid in three currencies at once: the payment rows stored with the
// sale add up to its total, the detail keeps each currency, the change is in pesos.
TEST(ServiciosCobro, CobraUnPagoCombinadoEnTresMonedas)
{
    QTemporaryDir dir;
    Programa p(dir.path());
    // 4,000 pesos a dollar, 20 pesos a bolívar.
    ASSERT_TRUE(p.datos->configuracion()->guardarConfig(
            {{"pais", "venezuela"}, {"moneda", "COP"}, {"nombre", "La Esquina"}, {"cop_por_usd", 4000}, {"tasa_cambio", 20}}));
    p.producto("cafe", "Café", "60000", "790", 5);
    p.producto("queso", "Queso", "40000", "791", 5);
    p.abrirCaja();
    p.escanear("790");
    p.escanear("791");

    const QJsonObject abierto = p.valor("abrirCobro");
    ASSERT_TRUE(abierto.value("multiMoneda").toBool());
    const QJsonObject f{{"modo", "multi"},
                        {"metodo", "combinado"},
                        {"combinado", QJsonObject{{"COP", QJsonObject{{"monto", "60000"}, {"metodo", "efectivo"}}},
                                                  {"USD", QJsonObject{{"monto", "10"}, {"metodo", "efectivo"}}},
                                                  {"VES", QJsonObject{{"monto", "1000"}, {"metodo", "pago_movil"}}}}}};
    EXPECT_EQ(p.valor("evaluarCobro", {{"formulario", f}}).value("confirmar").toObject().value("etiqueta").toString(),
              "Escribe la referencia");
    EXPECT_EQ(p.error("cobrar", {{"version", abierto.value("version")}, {"formulario", f}}),
              "Escribe la referencia del pago: los últimos 4 dígitos o más.");
    EXPECT_EQ(p.contar("SELECT count(*) FROM ventas_pendientes"), 0);

    QJsonObject conRef = f;
    conRef["combinado"] = QJsonObject{{"COP", QJsonObject{{"monto", "60000"}, {"metodo", "efectivo"}}},
                                      {"USD", QJsonObject{{"monto", "10"}, {"metodo", "efectivo"}}},
                                      {"VES", QJsonObject{{"monto", "1000"}, {"metodo", "pago_movil"}, {"referencia", "4521"}}}};
    const QJsonObject r = p.valor("cobrar", {{"version", abierto.value("version")}, {"formulario", conRef}});
    EXPECT_EQ(r.value("mensaje").toString(), "Venta cobrada · Pago móvil ✓");
    EXPECT_EQ(r.value("vuelto").toString(), "$20.000");

    const auto fila = p.datos->bd()->fila("SELECT payload, total FROM ventas_pendientes").valor();
    ASSERT_TRUE(fila);
    EXPECT_EQ(fila->value("total").toString(), "100000");
    const QJsonObject payload = QJsonDocument::fromJson(fila->value("payload").toString().toUtf8()).object();
    const QJsonArray pagos = payload.value("p_pagos").toArray();
    EXPECT_EQ(pagos, (QJsonArray{QJsonObject{{"metodo", "pago_movil"}, {"monto", 20000}, {"voucher", "4521"}},
                                 QJsonObject{{"metodo", "efectivo"}, {"monto", 40000}},
                                 QJsonObject{{"metodo", "efectivo"}, {"monto", 40000}}}));
    double suma = 0;
    for (const QJsonValue &v : pagos)
        suma += v.toObject().value("monto").toDouble();
    EXPECT_EQ(suma, 100000);
    const QJsonObject detalle = payload.value("pago_detalle").toObject();
    EXPECT_EQ(detalle.value("pagos").toArray().size(), 3);
    EXPECT_EQ(detalle.value("vuelto").toObject(), (QJsonObject{{"moneda", "COP"}, {"monto", 20000}}));

    const QJsonObject ticket = p.valor("ultimoTicket");
    EXPECT_EQ(ticket.value("detallePago").toString(), "Pagó Bs 1.000,00 (Pago móvil) + $10.00 + $60.000 · Vuelto $20.000");
    EXPECT_TRUE(ticket.value("abrirCajon").toBool());
}

// A multi-currency shift closed through the cash dialog's own commands: a fund, a dollar sale
// with its change in pesos, a cash-out. The printed report says what the close screen said:
// the fund once, where it is (with the pesos), and each currency's expected and counted cash.
TEST(ServiciosCobro, ElCortePapelDiceLoQueLaPantalla)
{
    const murendal::prueba::ZonaHoraria bogota("America/Bogota"); // the fixture's times
    QTemporaryDir dir;
    Programa p(dir.path());
    ASSERT_TRUE(p.datos->configuracion()->guardarConfig({{"pais", "venezuela"}, {"moneda", "COP"}, {"nombre", "La Esquina"},
                                                         {"cop_por_usd", 4000}, {"tasa_bcv", 40}, {"tasa_cambio", 100}}));
    p.producto("cafe", "Café molido 500 g", "12000", "790", 5);
    ASSERT_TRUE(p.pedir("abrirCaja", {{"fondo", "50.000"}}).value("ok").toBool());
    p.escanear("790");
    // $5 for 12,000 pesos at 4,000: 8,000 pesos of change out of the drawer.
    const QJsonObject cobro = p.cobrarCon({{"modo", "multi"}, {"metodo", "efectivo"}, {"monedaPago", "USD"},
                                           {"recibido", "5"}, {"monedaVuelto", "COP"}});
    ASSERT_TRUE(cobro.value("ok").toBool()) << cobro.value("error").toString().toStdString();
    EXPECT_EQ(cobro.value("valor").toObject().value("vuelto").toString(), "$8.000");
    const QString caja = caja::resumenAJson(p.caja->resumen().valor()).value("caja").toObject().value("id").toString();
    ASSERT_TRUE(p.pedir("movimientoCaja", {{"cajaId", caja}, {"tipo", "salida"}, {"monto", "3.000"}, {"motivo", "Hielo"}})
                    .value("ok").toBool());

    // The close tab, counted exactly: pesos with the fund, the dollars taken.
    const QJsonObject conteos{{"COP", "39.000"}, {"USD", "5"}, {"VES", ""}};
    const QJsonObject ev = p.valor("evaluarCierreCaja", {{"conteos", conteos}});
    QMap<QString, double> pantalla;
    for (const QJsonValue &f : ev.value("efectivo").toArray())
        pantalla.insert(f["moneda"].toString(), f["esperado"].toDouble());
    EXPECT_EQ(pantalla, (QMap<QString, double>{{"COP", 39000}, {"USD", 5}, {"VES", 0}}));
    EXPECT_FALSE(ev.value("hayDiferencia").toBool());
    ASSERT_TRUE(p.pedir("cerrarCaja", {{"cajaId", caja}, {"conteos", conteos}, {"motivo", ""}}).value("ok").toBool());

    // The report kept with the close, on paper.
    auto reporte = salida::leerReporteCierre(*p.datos->bd(), caja, "n1");
    ASSERT_TRUE(reporte);
    const QStringList lineas = salida::lineasCierre(*reporte, salida::formatosCierre());
    const auto renglon = [&](const QString &izquierda, double monto, const QString &moneda) {
        return lineas.contains(salida::lineaDosColumnas(izquierda, salida::formatosCierre().moneda(monto, moneda)));
    };
    EXPECT_TRUE(lineas.contains(salida::lineaDosColumnas("Fondo (en los pesos)", "$50.000")));
    EXPECT_FALSE(lineas.join('\n').contains("aparte"));
    EXPECT_TRUE(lineas.contains("**Pesos (con el fondo)"));
    for (auto it = pantalla.cbegin(); it != pantalla.cend(); ++it)
        EXPECT_TRUE(renglon(" Esperado", it.value(), it.key())) << it.key().toStdString();
    EXPECT_TRUE(renglon(" Contado", 39000, "COP"));
    EXPECT_TRUE(lineas.contains(salida::lineaDosColumnas("Salidas", "-$3.000")));
    // The whole report, its instants fixed: the fixture a reviewer reads.
    reporte->apertura = "2025-11-05T13:00:00.000Z";
    reporte->cierre = "2025-11-05T23:30:00.000Z";
    const QDateTime impreso = QDateTime::fromString("2025-11-05T23:31:02.000Z", Qt::ISODateWithMs);
    salida::prueba::compararConFixtura(
            QStringLiteral(FIXTURAS_SALIDA "/cierre_turno_multimoneda"),
            salida::bytesCierre(salida::lineasCierre(*reporte, salida::formatosCierre()), *reporte, {}, impreso));
}

// One dollar figure for Café at the minimarket (16.000 pesos at 4.100 a dollar, 112,33 pesos a
// bolívar, BCV 36,5): the cart, the customer display, the checkout and the ticket say what the
// checkout charges, "$3.91" (3,902 up to the cent), and paying it covers the sale, alone or in a
// combined payment; the bolívar figure is the checkout's too.
TEST(ServiciosCobro, ElMismoDolarEnCarritoPantallaCobroYTicket)
{
    QTemporaryDir dir;
    Programa p(dir.path());
    ASSERT_TRUE(p.datos->configuracion()->guardarConfig(
            {{"pais", "venezuela"}, {"moneda", "COP"}, {"nombre", "Minimarket"}, {"cop_por_usd", 4100},
             {"tasa_bcv", 36.5}, {"tasa_bcv_ref", 36.5}, {"tasa_cambio", 112.33}}));
    p.producto("cafe", "Café molido 500 g", "16000", "790", 5);
    p.abrirCaja();
    p.escanear("790");
    const QString ref = p.valor("carritoActual").value("refTexto").toString();
    ASSERT_EQ(ref, "$3.91 · Bs 142,35") << ref.toStdString();
    ASSERT_TRUE(esperar([&] { return p.valor("pantallaClienteActual").value("ref").toString() == ref; }));

    const QJsonObject enDolares{{"modo", "multi"}, {"metodo", "efectivo"}, {"monedaPago", "USD"}, {"recibido", "3.91"},
                                {"monedaVuelto", "COP"}};
    const QJsonObject vista = p.valor("evaluarCobro", {{"formulario", enDolares}});
    EXPECT_EQ(vista.value("cabecera").toObject().value("monto").toString(), "$3.91");
    EXPECT_EQ(vista.value("confirmar").toObject().value("etiqueta").toString(), "Cobrar (Enter)");
    const QJsonObject enBolivares{{"modo", "multi"}, {"metodo", "pago_movil"}, {"monedaPago", "VES"}};
    EXPECT_EQ(p.valor("evaluarCobro", {{"formulario", enBolivares}}).value("cabecera").toObject().value("monto").toString(),
              "Bs 142,35");
    QJsonObject combinado{{"modo", "multi"}, {"metodo", "combinado"},
                          {"combinado", QJsonObject{{"USD", QJsonObject{{"monto", "3,91"}, {"metodo", "zelle"}}}}}};
    const QJsonObject vistaCombinada = p.valor("evaluarCobro", {{"formulario", combinado}});
    EXPECT_EQ(vistaCombinada.value("combinado").toObject().value("esteTicket").toString(), "$16.000 · " + ref);
    EXPECT_EQ(vistaCombinada.value("confirmar").toObject().value("etiqueta").toString(), "Cobrar (Enter)");

    const QJsonObject r = p.cobrarCon(enDolares);
    ASSERT_TRUE(r.value("ok").toBool()) << r.value("error").toString().toStdString();
    EXPECT_TRUE(r.value("valor").toObject().value("vuelto").isNull());
    const QJsonObject ticket = p.valor("ultimoTicket");
    EXPECT_EQ(ticket.value("refUsd").toString(), ref);
    EXPECT_TRUE(ticket.value("detallePago").toString().contains("$3.91")) << ticket.value("detallePago").toString().toStdString();
}

// A three-currency shift at the minimarket's rates, every sale through the real checkout: a
// dollar payment with its change in pesos, a combined payment with Bs 54,34 in cash, Bs 40,15 by
// pago móvil and bolívar cash with its change in pesos. Counting each currency exactly what the
// close expects (to the céntimo) closes at 0 in every row and in total, and the owner reads
// "cuadró"; the expected bolívares are the ones taken, never rounded to the bolívar.
TEST(ServiciosCobro, UnTurnoEnTresMonedasContadoJustoCierraEnCero)
{
    QTemporaryDir dir;
    Programa p(dir.path());
    ASSERT_TRUE(p.datos->configuracion()->guardarConfig(
            {{"pais", "venezuela"}, {"moneda", "COP"}, {"nombre", "Minimarket"}, {"cop_por_usd", 4100},
             {"tasa_bcv", 36.5}, {"tasa_bcv_ref", 36.5}, {"tasa_cambio", 112.33}}));
    p.producto("cafe", "Café molido 500 g", "16000", "790", 20);
    p.producto("arroz", "Arroz 1 kg", "4500", "791", 20);
    p.producto("harina", "Harina de maíz 1 kg", "3800", "792", 20);
    p.producto("galletas", "Galletas surtidas", "4510", "793", 20);
    ASSERT_TRUE(p.pedir("abrirCaja", {{"fondo", "50.000"}}).value("ok").toBool());
    const auto cobrar = [&](const QStringList &codigos, const QJsonObject &f) {
        for (const QString &c : codigos)
            p.escanear(c);
        const QJsonObject r = p.cobrarCon(f);
        EXPECT_TRUE(r.value("ok").toBool()) << r.value("error").toString().toStdString();
    };
    const auto fila = [](const char *monto, const char *metodo, const char *referencia = "") {
        return QJsonObject{{"monto", monto}, {"metodo", metodo}, {"referencia", referencia}};
    };
    // $5 cash for 16.000, the change in pesos.
    cobrar({"790"}, {{"modo", "multi"}, {"metodo", "efectivo"}, {"monedaPago", "USD"}, {"recibido", "5"},
                     {"monedaVuelto", "COP"}});
    // 8.300 paid with 2.300 pesos and Bs 54,34 in cash.
    cobrar({"791", "792"}, {{"modo", "multi"}, {"metodo", "combinado"},
                            {"combinado", QJsonObject{{"COP", fila("2.300", "efectivo")}, {"VES", fila("54,34", "efectivo")}}}});
    // 4.510 by pago móvil: Bs 40,15 at 112,33 pesos a bolívar.
    cobrar({"793"}, {{"modo", "multi"}, {"metodo", "pago_movil"}, {"monedaPago", "VES"}, {"referencia", "4521"}});
    // Bs 100 in cash for 3.800, the change in pesos.
    cobrar({"792"}, {{"modo", "multi"}, {"metodo", "efectivo"}, {"monedaPago", "VES"}, {"recibido", "100"},
                     {"monedaVuelto", "COP"}});

    const QString caja = caja::resumenAJson(p.caja->resumen().valor()).value("caja").toObject().value("id").toString();
    const QJsonObject vacia = p.valor("evaluarCierreCaja", {{"conteos", QJsonObject{}}});
    // What the close expects, typed back as a cashier counts it: "54,34", never "54".
    const auto tecleado = [](double x, const QString &moneda) {
        return moneda == u"COP" ? QString::number(x, 'f', 0) : QString::number(x, 'f', 2).replace(u'.', u',');
    };
    QJsonObject conteos, declarados;
    QMap<QString, double> esperados;
    for (const QJsonValue &f : vacia.value("efectivo").toArray()) {
        esperados.insert(f["moneda"].toString(), f["esperado"].toDouble());
        conteos.insert(f["moneda"].toString(), tecleado(f["esperado"].toDouble(), f["moneda"].toString()));
    }
    for (const QJsonValue &f : vacia.value("electronicoFilas").toArray())
        if (f["esperado"].toDouble() != 0)
            declarados.insert(f["clave"].toString(), tecleado(f["esperado"].toDouble(), f["moneda"].toString()));
    EXPECT_DOUBLE_EQ(esperados.value("USD"), 5);
    EXPECT_DOUBLE_EQ(esperados.value("VES"), 154.34); // 54,34 + 100, to the céntimo
    EXPECT_EQ(declarados, (QJsonObject{{"VES:pago_movil", "40,15"}}));

    const QJsonObject ev = p.valor("evaluarCierreCaja", {{"conteos", conteos}, {"declarados", declarados}});
    for (const QJsonValue &f : ev.value("efectivo").toArray())
        EXPECT_EQ(f["dif"].toDouble(), 0) << f["moneda"].toString().toStdString();
    for (const QJsonValue &f : ev.value("electronicoFilas").toArray())
        EXPECT_EQ(f["dif"].toDouble(), 0) << f["clave"].toString().toStdString();
    EXPECT_FALSE(ev.value("hayDiferencia").toBool());
    EXPECT_EQ(ev.value("diferencia").toDouble(), 0);
    EXPECT_EQ(ev.value("contadoTotal").toDouble(), ev.value("esperado").toDouble());

    ASSERT_TRUE(p.pedir("cerrarCaja", {{"cajaId", caja}, {"conteos", conteos}, {"declarados", declarados}, {"motivo", ""}})
                    .value("ok").toBool());
    const auto cerrada = p.datos->bd()->fila("SELECT monto_contado, monto_esperado FROM cajas_locales WHERE id = ?", {caja}).valor();
    ASSERT_TRUE(cerrada);
    EXPECT_EQ(numeroO0(cerrada->value("monto_contado")), numeroO0(cerrada->value("monto_esperado")));
    const auto aviso = p.datos->bd()->fila("SELECT payload FROM pendientes WHERE tipo = 'notificacion'").valor();
    ASSERT_TRUE(aviso);
    const QJsonObject notificacion = QJsonDocument::fromJson(aviso->value("payload").toString().toUtf8()).object();
    EXPECT_EQ(notificacion.value("titulo").toString(), "Cierre de caja: cuadró");
    EXPECT_TRUE(notificacion.value("detalle").toString().contains("Bolívares Bs 154,34")) << notificacion.value("detalle").toString().toStdString();
    EXPECT_TRUE(notificacion.value("detalle").toString().contains("Pago móvil Bs 40,15")) << notificacion.value("detalle").toString().toStdString();

    // The printed report expects what was taken, to the céntimo.
    auto reporte = salida::leerReporteCierre(*p.datos->bd(), caja, "n1");
    ASSERT_TRUE(reporte);
    const QStringList lineas = salida::lineasCierre(*reporte, salida::formatosCierre());
    EXPECT_TRUE(lineas.contains(salida::lineaDosColumnas(" Esperado", salida::formatosCierre().moneda(154.34, "VES"))))
            << lineas.join('\n').toStdString();
}

// All electronic and over the total, as a shop slipped (Bs 100.000 for a 16.000 sale): refused in
// the checkout, nothing saved, no change out of the drawer; the drawer keeps its fund.
TEST(ServiciosCobro, UnPagoElectronicoDeMasNoSacaVueltoDelCajon)
{
    QTemporaryDir dir;
    Programa p(dir.path());
    ASSERT_TRUE(p.datos->configuracion()->guardarConfig(
            {{"pais", "venezuela"}, {"moneda", "COP"}, {"nombre", "La Esquina"}, {"cop_por_usd", 4000}, {"tasa_cambio", 20}}));
    p.producto("cafe", "Café", "16000", "790", 5);
    p.abrirCaja();
    p.escanear("790");
    const QJsonObject f{{"modo", "multi"},
                        {"metodo", "combinado"},
                        {"combinado", QJsonObject{{"VES", QJsonObject{{"monto", "100000"}, {"metodo", "pago_movil"},
                                                                      {"referencia", "4521"}}}}}};
    const QJsonObject r = p.cobrarCon(f);
    ASSERT_FALSE(r.value("ok").toBool());
    EXPECT_EQ(r.value("error").toString(), "El pago electrónico supera el total de la venta: revisa el monto.");
    EXPECT_EQ(p.contar("SELECT count(*) FROM ventas_pendientes"), 0);
    EXPECT_EQ(p.contar("SELECT count(*) FROM caja_movimientos"), 0);
    EXPECT_EQ(p.contar("SELECT count(*) FROM pendientes WHERE tipo = 'movimiento'"), 0);
    const QJsonObject resumen = p.valor("suscribir", {{"consulta", "resumenCaja"}, {"params", QJsonObject{}}})
                                    .value("filas").toArray().at(0).toObject();
    EXPECT_EQ(resumen.value("esperado").toDouble(), resumen.value("fondo").toDouble());
    EXPECT_GE(resumen.value("esperado").toDouble(), 0);
}

// A cart that moved under an open checkout is refused;
// so is a session closed meanwhile. The cart stays for the next attempt.
TEST(ServiciosCobro, RechazaUnCarritoOUnaCajaQueCambiaronConElCobroAbierto)
{
    QTemporaryDir dir;
    Programa p(dir.path());
    p.producto("ibu", "Ibuprofeno", "2990", "780", 10);
    p.abrirCaja();
    p.escanear("780");

    QJsonObject abierto = p.valor("abrirCobro");
    p.escanear("780");
    EXPECT_EQ(p.error("cobrar", {{"version", abierto.value("version")}, {"formulario", p.formulario("efectivo", "2990")}}),
              "El ticket cambió; vuelve a cobrar.");

    abierto = p.valor("abrirCobro");
    ASSERT_TRUE(p.datos->bd()->ejecutar("UPDATE cajas_locales SET estado = 'cerrada'"));
    EXPECT_EQ(p.error("cobrar", {{"version", abierto.value("version")}, {"formulario", p.formulario("efectivo", "5980")}}),
              "Abre la caja para poder vender.");

    EXPECT_EQ(p.contar("SELECT count(*) FROM ventas_pendientes"), 0);
    EXPECT_EQ(p.venta->estado().lineas.size(), 1);
    EXPECT_EQ(p.venta->estado().lineas[0].cantidad, 2);
}

// Stock: an expired-only lot is refused when the checkout opens, before any money changes
// hands; a save refused for stock keeps the cart and its client id, and the retry saves once.
TEST(ServiciosCobro, ElStockSeRevisaAlAbrirYUnFalloGuardaElMismoId)
{
    QTemporaryDir dir;
    Programa p(dir.path());
    p.producto("viejo", "Jarabe", "1000", "790", 5, "2000-01-01");
    p.producto("ibu", "Ibuprofeno", "2990", "780", 1);
    p.abrirCaja();
    p.escanear("790");
    EXPECT_EQ(p.valor("abrirCobro").value("mensaje").toString(), "Stock insuficiente para Jarabe");
    p.valor("vaciarCarrito");

    p.escanear("780");
    const QJsonObject abierto = p.valor("abrirCobro");
    ASSERT_TRUE(p.datos->bd()->ejecutar("UPDATE lotes SET cantidad = '0' WHERE id = 'l-ibu'")); // sold elsewhere meanwhile
    EXPECT_EQ(p.error("cobrar", {{"version", abierto.value("version")}, {"formulario", p.formulario("efectivo", "2990")}}),
              "Stock insuficiente para Ibuprofeno");
    const QString id = p.venta->estado().ventaPendienteId.value_or("");
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(p.contar("SELECT count(*) FROM ventas_pendientes"), 0);
    EXPECT_EQ(p.valor("ultimoTicket").isEmpty(), true);

    ASSERT_TRUE(p.datos->bd()->ejecutar("UPDATE lotes SET cantidad = '1' WHERE id = 'l-ibu'"));
    const QJsonObject r = p.valor("cobrar", {{"version", abierto.value("version")}, {"formulario", p.formulario("efectivo", "2990")}});
    EXPECT_EQ(r.value("ventaId").toString(), id);
    EXPECT_EQ(p.contar("SELECT count(*) FROM ventas_pendientes"), 1);
}

// A loaded quote is marked cobrada with the sale, in its transaction; a failing printer is
// told (the sale stands), and the visual look asks instead of printing.
TEST(ServiciosCobro, MarcaLaCotizacionYDiceSiNoImprimio)
{
    QTemporaryDir dir;
    Programa p(dir.path());
    p.producto("ibu", "Ibuprofeno", "2990", "780", 10);
    p.abrirCaja();
    const QJsonObject cotizacion{{"id", "c1"}, {"cliente_nombre", "Rosa"}, {"items", QJsonArray{}}, {"total", 2990},
                                 {"estado", "abierta"}, {"vence_at", "2099-01-01T00:00:00.000Z"}};
    ASSERT_TRUE(p.datos->pendientes()->guardarCotizacion(cotizacion));
    const QJsonObject guardado{{"carrito", QJsonArray{QJsonObject{{"producto", p.venta->catalogo().producto("ibu") ? *p.venta->catalogo().producto("ibu") : QJsonObject{}}, {"cantidad", 1}}}},
                               {"ofertas", QJsonObject{}},
                               {"cotizacion", cotizacion}};
    ASSERT_TRUE(p.datos->bd()->ejecutar("INSERT OR REPLACE INTO carritos (id, guardado) VALUES ('n1', ?)",
                                        {QString::fromUtf8(QJsonDocument(guardado).toJson(QJsonDocument::Compact))}));
    ASSERT_TRUE(p.datos->almacen()->guardar(kClaveNegocioActivo, "n2"));
    ASSERT_TRUE(p.datos->almacen()->guardar(kClaveNegocioActivo, "n1")); // reloads the saved cart
    ASSERT_TRUE(p.venta->estado().cotizacion);

    p.impresoraFalla = true;
    const QJsonObject r = p.cobrarCon(p.formulario("tarjeta", "", "4512"));
    ASSERT_TRUE(r.value("ok").toBool()) << r.value("error").toString().toStdString();
    EXPECT_EQ(p.datos->bd()->fila("SELECT estado FROM cotizaciones WHERE id = 'c1'").valor()->value("estado").toString(),
              "cobrada");
    EXPECT_EQ(p.contar("SELECT count(*) FROM pendientes WHERE tipo = 'cotizacion'"), 2);
    ASSERT_TRUE(esperar([&] { return !p.eventos(pos::kEventoImpresionVenta).isEmpty(); }));
    const QJsonObject impresion = p.eventos(pos::kEventoImpresionVenta).last();
    EXPECT_FALSE(impresion.value("impreso").toBool());
    EXPECT_EQ(impresion.value("error").toString(), "No se pudo imprimir el ticket");
    EXPECT_EQ(p.contar("SELECT count(*) FROM ventas_pendientes"), 1);
    // A card sale without cash does not pulse the drawer.
    EXPECT_FALSE(p.valor("ultimoTicket").value("abrirCajon").toBool(true));

    // The visual look: nothing printed, the post-sale dialog asks.
    ASSERT_TRUE(p.datos->configuracion()->guardarConfig({{"pais", "chile"}, {"moneda", "CLP"}, {"rubro", "heladeria"}}));
    p.escanear("780");
    const auto antes = p.eventos(pos::kEventoImpresionVenta).size();
    const QJsonObject visual = p.cobrarCon(p.formulario("efectivo", "2990")).value("valor").toObject();
    EXPECT_TRUE(visual.value("postVenta").toBool());
    QCoreApplication::processEvents();
    EXPECT_EQ(p.eventos(pos::kEventoImpresionVenta).size(), antes);
    EXPECT_EQ(p.impreso.size(), 0);
}

// One cart, three figures: what the sale screen shows, what is charged and stored, and what the
// ticket prints must be the same total, line by line, for every kind of cart a shop builds.
struct CarritoDeMuestra {
    const char *nombre;
    QJsonObject config;
    // Products: id, name, list price as stored, wholesale price, dollar reference, sold by weight.
    struct Producto {
        const char *id, *nombre, *precio, *mayoreo, *refUsd;
        bool porPeso;
    };
    QList<Producto> productos;
    QList<std::pair<QString, QJsonObject>> intentos; // the cashier's commands, in order
    QJsonObject formulario;                          // the checkout form that pays it
    double total;
    double iva;
};

TEST(ServiciosCobro, ElTotalMostradoEsElCobradoYElImpreso)
{
    const QJsonObject chile{{"pais", "chile"}, {"moneda", "CLP"}, {"nombre", "Almacén Rosa"}};
    QJsonObject chileIva10 = chile;
    chileIva10.insert("iva_pct", 10);
    QJsonObject heladeria = chile;
    heladeria.insert("rubro", "heladeria");
    // Pesos with a dollar reference and the BCV rate: no cross rate, so the cart's own
    // references price the dollars and bolívares.
    const QJsonObject venezuela{{"pais", "venezuela"}, {"moneda", "COP"}, {"nombre", "La Esquina"},
                                {"cop_por_usd", 4000}, {"tasa_bcv", 40}};
    const auto peso = [](const char *id, const char *texto) {
        return std::pair{QStringLiteral("confirmarPeso"), QJsonObject{{"productoId", id}, {"texto", texto}}};
    };
    const auto escanear = [](const char *codigo) {
        return std::pair{QStringLiteral("escanearCodigo"), QJsonObject{{"texto", codigo}}};
    };
    const auto descuento = [](const char *linea, const char *texto) {
        return std::pair{QStringLiteral("aplicarDescuento"), QJsonObject{{"lineaId", linea}, {"texto", texto}}};
    };
    const auto cantidad = [](const char *linea, const char *texto) {
        return std::pair{QStringLiteral("fijarCantidad"), QJsonObject{{"lineaId", linea}, {"texto", texto}}};
    };
    const QJsonObject efectivoExacto{{"modo", "simple"}, {"metodo", "efectivo"}};
    const QJsonObject dolares{{"modo", "multi"}, {"metodo", "efectivo"}, {"monedaPago", "USD"}, {"recibido", "20"},
                              {"monedaVuelto", "COP"}};
    const QJsonObject pagoMovil{{"modo", "multi"}, {"metodo", "pago_movil"}, {"monedaPago", "VES"}, {"referencia", "4521"}};

    const CarritoDeMuestra casos[] = {
        // 0.333 kg at 2,990 shows 996; three rolls at 149.50 show 449 (448.5 up).
        {"pesos chilenos con centavos y peso", chile,
         {{"queso", "Queso", "2990", nullptr, nullptr, true}, {"pan", "Pan", "149.5", nullptr, nullptr, false},
          {"ibu", "Ibuprofeno", "2990", nullptr, nullptr, false}},
         {peso("queso", "0,333"), escanear("pan"), escanear("pan"), escanear("pan"), escanear("ibu")},
         efectivoExacto, 996 + 449 + 2990, 708},
        // Two half kilos at 999 show 500 each: the cart charges 1,000, not the 999 of the rounded sum.
        {"dos medios kilos y un descuento con IVA del 10%", chileIva10,
         {{"uva", "Uva", "999", nullptr, nullptr, true}, {"pera", "Pera", "999", nullptr, nullptr, true},
          {"ibu", "Ibuprofeno", "2990", nullptr, nullptr, false}},
         {peso("uva", "0,5"), peso("pera", "0,5"), escanear("ibu"), descuento("ibu", "2.500")},
         efectivoExacto, 500 + 500 + 2500, 318},
        {"mayoreo automático", heladeria,
         {{"helado", "Helado", "1000", "800", nullptr, false}, {"cono", "Cono", "333.3", nullptr, nullptr, false}},
         {escanear("helado"), cantidad("helado", "12"), escanear("cono"), cantidad("cono", "3")},
         efectivoExacto, 12 * 800 + 1000, 1692},
        {"pesos con referencia en dólares, pagado en dólares", venezuela,
         {{"harina", "Harina", "3500", nullptr, "0.875", false}, {"queso", "Queso", "12000.5", nullptr, "3", true}},
         {escanear("harina"), peso("queso", "0,250")},
         dolares, 3500 + 3000, 0},
        {"pesos con referencia en dólares, pagado en bolívares", venezuela,
         {{"harina", "Harina", "3500", nullptr, "0.875", false}, {"queso", "Queso", "11999.9", nullptr, "3", true}},
         {escanear("harina"), cantidad("harina", "3"), peso("queso", "1,335")},
         pagoMovil, 10500 + 16020, 0},
    };
    for (const CarritoDeMuestra &c : casos) {
        SCOPED_TRACE(c.nombre);
        QTemporaryDir dir;
        Programa p(dir.path());
        ASSERT_TRUE(p.datos->configuracion()->guardarConfig(c.config));
        // A price left out is stored as null.
        const auto precio = [](const char *t) { return t ? QJsonValue(QString::fromUtf8(t)) : QJsonValue(); };
        for (const auto &d : c.productos) {
            ASSERT_TRUE(p.datos->bd()->ejecutar(
                    "INSERT INTO productos (id, nombre, precio_venta, precio_mayoreo, precio_ref_usd, codigo_barras, "
                    "activo, es_servicio, por_peso) VALUES (?, ?, ?, ?, ?, ?, 1, 0, ?)",
                    {d.id, d.nombre, d.precio, precio(d.mayoreo), precio(d.refUsd), d.id, d.porPeso ? 1 : 0}));
            ASSERT_TRUE(p.datos->bd()->ejecutar("INSERT INTO lotes (id, producto_id, cantidad, fecha_vencimiento, created_at) "
                                                "VALUES (?, ?, '100', '2099-12-31', '2026-01-01')",
                                                {QStringLiteral("l-") + d.id, d.id}));
        }
        p.venta->recargar();
        p.abrirCaja();
        for (const auto &[comando, args] : c.intentos)
            p.valor(comando, args);

        // Shown: the lines add up to the total, and the IVA is the one contained in it.
        const QJsonObject mostrado = p.valor("carritoActual");
        EXPECT_EQ(mostrado.value("total").toDouble(), c.total);
        double lineas = 0;
        for (const QJsonValue &l : mostrado.value("lineas").toArray())
            lineas += l.toObject().value("total").toDouble();
        EXPECT_EQ(lineas, c.total);
        EXPECT_EQ(mostrado.value("iva").toDouble(), c.iva);
        EXPECT_EQ(mostrado.value("subtotal").toDouble() - mostrado.value("descuento").toDouble(), c.total);
        const QString moneda = c.config.value("moneda").toString();
        ASSERT_TRUE(esperar([&] {
            return p.valor("pantallaClienteActual").value("total").toString() == dineroTicket(c.total, moneda);
        }));

        // Charged: the checkout's total, the stored sale, its payment rows and its items.
        const QJsonObject abierto = p.valor("abrirCobro");
        EXPECT_EQ(abierto.value("total").toDouble(), c.total);
        EXPECT_EQ(abierto.value("refTexto"), mostrado.value("refTexto"));
        QJsonObject formulario = c.formulario;
        if (formulario.value("metodo") == "efectivo" && formulario.value("modo") == "simple")
            formulario.insert("recibido", numeroATexto(c.total)); // "Exacto"
        const QJsonObject r = p.pedir("cobrar", {{"version", abierto.value("version")}, {"formulario", formulario}});
        ASSERT_TRUE(r.value("ok").toBool()) << r.value("error").toString().toStdString();
        const auto fila = p.datos->bd()->fila("SELECT payload, total FROM ventas_pendientes").valor();
        ASSERT_TRUE(fila);
        EXPECT_EQ(fila->value("total").toString(), numeroATexto(c.total)); // stored as text
        const QJsonObject payload = QJsonDocument::fromJson(fila->value("payload").toString().toUtf8()).object();
        double pagos = 0;
        for (const QJsonValue &v : payload.value("p_pagos").toArray())
            pagos += v.toObject().value("monto").toDouble();
        EXPECT_EQ(pagos, c.total);
        double items = 0;
        for (const QJsonValue &v : payload.value("p_items").toArray())
            items += importeLinea(v.toObject().value("precio").toDouble(), v.toObject().value("cantidad").toDouble());
        EXPECT_EQ(items, c.total);

        // Printed: the ticket's total, its lines as the printer writes them, its reference.
        const QJsonObject ticket = p.valor("ultimoTicket");
        EXPECT_EQ(ticket.value("total").toDouble(), c.total);
        double impreso = 0;
        for (const QJsonValue &v : ticket.value("lineas").toArray())
            impreso += importeLinea(v.toObject().value("precio").toDouble(), v.toObject().value("cantidad").toDouble());
        EXPECT_EQ(impreso, c.total);
        EXPECT_EQ(ticket.value("refUsd").toString(), mostrado.value("refTexto").toString());
        ASSERT_TRUE(esperar([&] {
            const QJsonObject gracias = p.valor("pantallaClienteActual");
            return gracias.value("estado") == "gracias" && gracias.value("total").toString() == dineroTicket(c.total, moneda);
        }));
    }
}

// The process killed on either side of the sale's commit: before it, the cart (with its client
// id) comes back and charging it saves one sale; after it, one sale and no cart.
static constexpr char kCarpetaHijo[] = "MURENDAL_COBRO_CARPETA";
static constexpr char kMomentoHijo[] = "MURENDAL_COBRO_MOMENTO";

TEST(ServiciosCobro, Hijo)
{
    const QString carpeta = qEnvironmentVariable(kCarpetaHijo);
    if (carpeta.isEmpty())
        GTEST_SKIP() << "solo como proceso hijo";
    Programa p(carpeta);
    const bool antes = qEnvironmentVariable(kMomentoHijo) == QLatin1String("antes");
    const auto parar = [] {
        std::printf("listo\n");
        std::fflush(stdout);
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1)); // waits for the kill
    };
    if (antes)
        p.cobro->antesDeConfirmar = parar;
    else
        p.cobro->trasGuardar = parar;
    p.cobrarCon(p.formulario("efectivo", "5000"));
}

class CobroInterrumpido : public ::testing::TestWithParam<const char *>
{
};

TEST_P(CobroInterrumpido, NuncaDosVentasNiUnaPerdida)
{
    const bool antes = QLatin1String(GetParam()) == QLatin1String("antes");
    QTemporaryDir dir;
    {
        Programa p(dir.path());
        p.producto("ibu", "Ibuprofeno", "2990", "780", 10);
        p.abrirCaja();
        p.escanear("780");
    }
    QProcess hijo;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(kCarpetaHijo, dir.path());
    entorno.insert(kMomentoHijo, GetParam());
    hijo.setProcessEnvironment(entorno);
    hijo.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ServiciosCobro.Hijo"});
    ASSERT_TRUE(hijo.waitForStarted());
    QByteArray leido;
    ASSERT_TRUE(esperar([&] {
        leido += hijo.readAllStandardOutput();
        return leido.contains("listo\n");
    }, 60000)) << leido.toStdString();
    hijo.kill(); // SIGKILL: no destructor, no rollback, no commit
    hijo.waitForFinished();

    Programa despues(dir.path());
    if (antes) {
        EXPECT_EQ(despues.contar("SELECT count(*) FROM ventas_pendientes"), 0);
        ASSERT_EQ(despues.venta->estado().lineas.size(), 1);
        const QJsonObject r = despues.cobrarCon(despues.formulario("efectivo", "5000"));
        EXPECT_TRUE(r.value("ok").toBool()) << r.value("error").toString().toStdString();
        EXPECT_EQ(despues.stock("l-ibu"), 9);
    } else {
        EXPECT_TRUE(despues.venta->estado().lineas.isEmpty());
        EXPECT_EQ(despues.contar("SELECT count(*) FROM carritos"), 0);
        EXPECT_TRUE(despues.valor("abrirCobro").value("vacio").toBool());
    }
    EXPECT_EQ(despues.contar("SELECT count(*) FROM ventas_pendientes"), 1);
}

INSTANTIATE_TEST_SUITE_P(Momentos, CobroInterrumpido, ::testing::Values("antes", "despues"));
