// What the backend refuses, between two devices of one business on the stand-in backend started
// as a child process, each the whole core signed in over the real network as a shop runs it: a
// refusal waits for a person and is never applied later on a state that moved; it counts
// nowhere; a cash refund into a closed box is refused like a cash movement; a refusal already
// settled in cash holds no close; a sale counts in one shift only; and refused sales move only
// into the user's own open box of the active business.
#include "backoffice/ventas/servicio_ventas.h"
#include "caja/dispositivo_nube.h"
#include "inventario/servicio_inventario.h"

#include "data/pendientes.h"
#include "data/rechazos_en_cola.h"
#include "rules/numeros.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;
using namespace murendal::caja::prueba;

namespace {

struct Dispositivo : caja::prueba::DispositivoNube {
    std::unique_ptr<backoffice::ServicioVentasBackoffice> ventas;
    std::unique_ptr<inventario::ServicioInventario> inventario;

    Dispositivo(const NubeProceso &nube, const Cuenta &cuenta) : DispositivoNube(nube, cuenta)
    {
        ventas.reset(backoffice::crearServicioVentasBackoffice(puente, *datos, nullptr));
        inventario.reset(inventario::crearServicioInventario(puente, *datos, nullptr));
        sincronizar();
    }
    QJsonObject fila(const QString &sql, const QJsonArray &p = {})
    {
        const auto f = datos->bd()->fila(sql, p);
        return f && f.valor() ? *f.valor() : QJsonObject();
    }
    // A product with stock on the backend and this device, not a service.
    QString productoConStock()
    {
        return fila("SELECT p.id FROM productos p JOIN lotes l ON l.producto_id = p.id WHERE COALESCE(p.es_servicio, 0) = 0 "
                    "GROUP BY p.id HAVING total(CAST(l.cantidad AS REAL)) >= 3 ORDER BY p.id LIMIT 1")
            .value("id")
            .toString();
    }
    // A cash sale of `precio` in `caja`, queued as the checkout queues it; answers its client id.
    QString vender(const QString &producto, double cantidad, double precio, const QString &caja)
    {
        const QJsonObject payload{{"p_items", QJsonArray{item(producto, cantidad, precio)}},
                                  {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", cantidad * precio}}}},
                                  {"p_caja_sesion_id", caja},
                                  {"p_cliente_id", QJsonValue()},
                                  {"pago_detalle", QJsonValue()}};
        const QString id = nuevoUuid();
        EXPECT_TRUE(datos->colaVentas()->encolarVenta(payload, cantidad * precio, id).ok());
        return id;
    }
    QString devolver(const QString &venta, const QString &linea, const char *cantidad, const char *metodo)
    {
        const auto r = ventas->registrarDevolucion(
            {{"venta_id", venta}, {"cantidades", QJsonObject{{linea, cantidad}}}, {"metodo", metodo}, {"motivo", "Vencido"}});
        return r ? QString() : r.error();
    }
};

// A product's real stock on the backend: all its lots.
double stockEnLaNube(Dispositivo &d, const QString &producto)
{
    double s = 0;
    for (const QJsonValue &l : d.enLaNube(QStringLiteral("lotes"), QStringLiteral("producto_id"), producto))
        s += leerNumero(l["cantidad"]);
    return s;
}

// The sale with this client id as the device downloaded it, and the line of `producto`.
std::pair<QString, QString> ventaYLinea(Dispositivo &d, const QString &clienteVenta, const QString &producto)
{
    const QString venta = d.fila("SELECT id FROM ventas WHERE cliente_venta_id = ?", {clienteVenta}).value("id").toString();
    const QString linea =
            d.fila("SELECT id FROM venta_items WHERE venta_id = ? AND producto_id = ?", {venta, producto}).value("id").toString();
    return {venta, linea};
}

struct RechazosEntreEquipos : ConNubeProceso {};

} // namespace

// Both counters write off the same shelf; the second is refused (the stock would go below zero).
// A purchase then brings 10: long past any retry wait, the refused write-off is never applied,
// and the refused device starts its adjustments and counts from the backend's stock.
TEST_F(RechazosEntreEquipos, UnAjusteRechazadoNoSeAplicaDespuesDeUnaCompra)
{
    Dispositivo a(nube, nube.cuenta("Farmacia", "dueno"));
    Dispositivo b(nube, nube.cuenta("Farmacia", "admin"));
    const QString producto = a.productoConStock();
    ASSERT_FALSE(producto.isEmpty());
    b.sincronizar();
    for (Dispositivo *d : {&a, &b})
        ASSERT_TRUE(d->inventario->ajustar({{"producto_id", producto}, {"nuevo", "0"}, {"motivo", "merma"}}));
    a.sincronizar();
    b.sincronizar();
    ASSERT_EQ(stockEnLaNube(a, producto), 0);
    // Whichever reached the backend second was refused.
    const QString refusal = "SELECT count(*) FROM pendientes WHERE tipo = 'ajuste' AND error IS NOT NULL";
    Dispositivo &rechazado = a.contar(refusal) ? a : b;
    Dispositivo &otro = &rechazado == &a ? b : a;
    ASSERT_EQ(rechazado.contar(refusal), 1);
    ASSERT_EQ(otro.contar(refusal), 0);

    ASSERT_TRUE(otro.inventario->comprar(
        {{"lineas", QJsonArray{QJsonObject{{"producto_id", producto}, {"cantidad", "10"}, {"costo", "100"}, {"nombre", "X"}}}}}));
    otro.sincronizar();
    ASSERT_EQ(stockEnLaNube(a, producto), 10);
    // The refusal as an older version left it, with a retry time long gone: still nobody's but a person's.
    ASSERT_TRUE(rechazado.datos->bd()->ejecutar("UPDATE pendientes SET proximo_intento = '2000-01-01T00:00:00.000Z' WHERE "
                                                "tipo = 'ajuste' AND error IS NOT NULL"));
    for (int i = 0; i < 3; ++i)
        rechazado.sincronizar();
    EXPECT_EQ(stockEnLaNube(a, producto), 10);
    EXPECT_EQ(rechazado.contar("SELECT intentos FROM pendientes WHERE tipo = 'ajuste' AND error IS NOT NULL"), 1);

    // The stock the adjustment and count screens start from is the backend's, on both devices.
    for (Dispositivo *d : {&a, &b}) {
        const auto r = d->datos->consultas()->leer("selector", {{"id", producto}});
        ASSERT_TRUE(r);
        ASSERT_EQ(r.valor().size(), 1);
        EXPECT_EQ(r.valor().first().toObject().value("stock").toDouble(), 10);
    }
    const QStringList dichos = avisos(a, "Ajuste de stock rechazado");
    ASSERT_EQ(dichos.size(), 1) << dichos.join('\n').toStdString();
    EXPECT_TRUE(dichos.first().startsWith("Ajuste de stock rechazado: el ajuste deja el stock en negativo | "))
        << dichos.first().toStdString();
    EXPECT_TRUE(dichos.first().contains("El stock del sistema no cambió. Espera en ese equipo a que alguien lo reintente o "
                                        "lo descarte."))
        << dichos.first().toStdString();
}

// A cash refund recorded while the device could not reach the backend, into a box the other
// counter closed meanwhile: refused as a cash movement is, nothing booked into the closed box,
// and the owner told that the drawer paid it out.
TEST_F(RechazosEntreEquipos, UnaDevolucionEnEfectivoEnUnaCajaCerradaSeRechaza)
{
    Dispositivo dueno(nube, nube.cuenta("Farmacia", "dueno"));
    Dispositivo cajero(nube, nube.cuenta("Farmacia", "cajero"));
    const QString sesion = cajaDelCajero(cajero, dueno);
    const QString producto = cajero.productoConStock();
    const QString clienteVenta = cajero.vender(producto, 1, 5990, sesion);
    cajero.sincronizar();
    const auto [venta, linea] = ventaYLinea(cajero, clienteVenta, producto);
    ASSERT_FALSE(linea.isEmpty());

    nube.fallo({{"tipo", "estado"}, {"estado", 503}, {"ruta", "/rest/v1/rpc/crear_devolucion"}, {"veces", 1000}});
    ASSERT_EQ(cajero.devolver(venta, linea, "1", "efectivo"), "");
    cajero.sincronizar();
    // The owner counts the drawer the refund emptied.
    const QJsonObject cerrada = cerrarEnLaNube(dueno, sesion, "0");
    nube.sanar();
    for (int i = 0; i < 2; ++i)
        cajero.sincronizar();

    EXPECT_TRUE(dueno.enLaNube("devoluciones", "venta_id", venta).isEmpty());
    EXPECT_TRUE(dueno.enLaNube("caja_movimientos", "caja_sesion_id", sesion).isEmpty());
    EXPECT_EQ(leerNumero(dueno.sesion(sesion).value("monto_esperado")), 5990);
    EXPECT_EQ(leerNumero(cerrada.value("diferencia")), -5990);
    EXPECT_EQ(cajero.fila("SELECT error FROM pendientes WHERE tipo = 'devolucion'").value("error").toString(),
              "La caja de la devolución está cerrada");
    EXPECT_EQ(cajero.contar("SELECT count(*) FROM pendientes WHERE tipo = 'movimiento'"), 0) << "no cash-out into a closed box";
    const QStringList dichos = avisos(dueno, "Devolución de $5.990 rechazada");
    ASSERT_EQ(dichos.size(), 1) << dichos.join('\n').toStdString();
    EXPECT_TRUE(dichos.first().startsWith("Devolución de $5.990 rechazada: la caja de la devolución está cerrada | "))
        << dichos.first().toStdString();
    EXPECT_TRUE(dichos.first().contains("Ese efectivo salió del cajón y la caja no lo cuenta: el cajón tiene $5.990 menos de "
                                        "lo que su cierre espera."))
        << dichos.first().toStdString();
}

// A cash refund refused because the other counter refunded the line first: its cash-out is booked
// and goes up, so the refusal is settled in cash and the box's close is not held by it.
TEST_F(RechazosEntreEquipos, UnRechazoYaSaldadoEnEfectivoNoDetieneElCierre)
{
    Dispositivo a(nube, nube.cuenta("Farmacia", "dueno"));
    Dispositivo b(nube, nube.cuenta("Farmacia", "admin"));
    const QString sesion = b.abrirCaja("10000");
    const QString producto = b.productoConStock();
    const QString clienteVenta = b.vender(producto, 2, 2490, sesion);
    b.sincronizar();
    a.sincronizar();
    const auto [venta, linea] = ventaYLinea(a, clienteVenta, producto);
    ASSERT_FALSE(linea.isEmpty());
    ASSERT_EQ(a.devolver(venta, linea, "2", "transferencia"), "");
    a.sincronizar();
    ASSERT_EQ(b.devolver(venta, linea, "2", "efectivo"), "");
    b.sincronizar();
    ASSERT_EQ(b.contar("SELECT count(*) FROM pendientes WHERE tipo = 'devolucion' AND error IS NOT NULL"), 1);
    EXPECT_EQ(b.resumen().value("esperado").toDouble(), 10000);

    // The drawer holds its fund: the sale's cash went back out.
    const QJsonObject cerrada = cerrarEnLaNube(b, sesion, "0");
    EXPECT_EQ(leerNumero(cerrada.value("monto_esperado")), 10000);
    EXPECT_EQ(leerNumero(cerrada.value("diferencia")), 0);
    EXPECT_TRUE(b.fila("SELECT error FROM cajas_locales WHERE id = ?", {sesion}).value("error").isNull());
}

// A sale charged while the other counter closed its box: the owner counted its cash in that
// close (the backend says it was over by it), the refused sale counts in no shift on the device,
// and moved to the cashier's new box it counts there alone, on the device and on the backend.
TEST_F(RechazosEntreEquipos, UnaVentaCuentaEnUnSoloTurno)
{
    Dispositivo dueno(nube, nube.cuenta("Farmacia", "dueno"));
    Dispositivo cajero(nube, nube.cuenta("Farmacia", "cajero"));
    const QString vieja = cajaDelCajero(cajero, dueno);
    nube.fallo({{"tipo", "estado"}, {"estado", 503}, {"ruta", "/rest/v1/rpc/crear_venta"}, {"veces", 1000}});
    const QString clienteVenta = cajero.vender(cajero.productoConStock(), 1, 3800, vieja);
    EXPECT_EQ(cajero.resumen().value("esperado").toDouble(), 3800);
    const QJsonObject cerrada = cerrarEnLaNube(dueno, vieja, "3800");
    EXPECT_EQ(leerNumero(cerrada.value("monto_esperado")), 0);
    EXPECT_EQ(leerNumero(cerrada.value("diferencia")), 3800);
    nube.sanar();
    cajero.sincronizar();
    ASSERT_EQ(cajero.contar("SELECT count(*) FROM ventas_pendientes WHERE error LIKE '%cerrada%'"), 1);

    // Its own new box does not count it until it is moved there.
    const QString nueva = cajero.abrirCaja("0");
    EXPECT_EQ(cajero.resumen().value("esperado").toDouble(), 0);
    cajero.valor("reasignarVentasRechazadas", {{"cajaId", nueva}});
    EXPECT_EQ(cajero.resumen().value("esperado").toDouble(), 3800);
    Consulta v(QStringLiteral("ventas"));
    v.eq(QStringLiteral("cliente_venta_id"), clienteVenta);
    ASSERT_TRUE(esperar([&] {
        cajero.sincronizar();
        return !dueno.nube(v).isEmpty();
    }, 60000));
    EXPECT_EQ(dueno.nube(v).at(0)["caja_sesion_id"].toString(), nueva);
    EXPECT_EQ(cajero.resumen().value("esperado").toDouble(), 3800);
    // The surplus of the old drawer passed to the new one, as the move asks: both close square
    // against the backend, which counted the sale in the new shift only.
    EXPECT_EQ(leerNumero(dueno.sesion(vieja).value("monto_esperado")), 0);
    EXPECT_EQ(leerNumero(cajero.fila("SELECT monto_esperado FROM caja_sesiones WHERE id = ?", {vieja}).value("monto_esperado")),
              0)
        << "the device's copy of the old shift";
    const QJsonObject nuevaCerrada = cerrarEnLaNube(cajero, nueva, "3800");
    EXPECT_EQ(leerNumero(nuevaCerrada.value("monto_esperado")), 3800);
    EXPECT_EQ(leerNumero(nuevaCerrada.value("diferencia")), 0);
    const QStringList dichos = avisos(dueno, "Venta de $3.800 rechazada");
    ASSERT_EQ(dichos.size(), 1) << dichos.join('\n').toStdString();
    EXPECT_TRUE(dichos.first().contains("lo cobrado en efectivo quedó en el cajón del turno en que se cobró"))
        << dichos.first().toStdString();
}

// The core chooses the box refused sales move to: the user's own open box of the active
// business. A page that names the owner's box, an invented one, or (on a device shared with
// another business) that business's box, changes nothing of the refused sale.
TEST_F(RechazosEntreEquipos, LasVentasRechazadasSoloPasanALaCajaPropia)
{
    Dispositivo dueno(nube, nube.cuenta("Farmacia", "dueno"));
    Dispositivo cajero(nube, nube.cuenta("Farmacia", "cajero"));
    const QString vieja = cajaDelCajero(cajero, dueno);
    nube.fallo({{"tipo", "estado"}, {"estado", 503}, {"ruta", "/rest/v1/rpc/crear_venta"}, {"veces", 1000}});
    const QString clienteVenta = cajero.vender(cajero.productoConStock(), 1, 3800, vieja);
    cerrarEnLaNube(dueno, vieja, "3800");
    nube.sanar();
    cajero.sincronizar();
    const auto guardada = [&] {
        const QJsonObject f = cajero.fila("SELECT payload, error FROM ventas_pendientes WHERE id = ?", {clienteVenta});
        return VentaEnCola::desdeTexto(f.value("payload").toString()).value_or(VentaEnCola()).caja() + " | " +
               f.value("error").toString();
    };
    const QString antes = guardada();
    ASSERT_TRUE(antes.startsWith(vieja + " | ")) << antes.toStdString();

    // The owner's box is open on the backend; the cashier has none of her own.
    const QString delDueno = dueno.abrirCaja("0");
    dueno.sincronizar();
    cajero.sincronizar();
    for (const QString &id : {delDueno, QStringLiteral("00000000-0000-4000-8000-000000000000")}) {
        const QJsonObject r = cajero.pedir("reasignarVentasRechazadas", {{"cajaId", id}});
        EXPECT_FALSE(r.value("ok").toBool());
        EXPECT_EQ(r.value("error").toString(), "No tienes una caja abierta en este equipo: ábrela para pasar las ventas a ella.");
        EXPECT_EQ(guardada(), antes);
    }
    // With her own box open, another id still moves nothing.
    cajero.abrirCaja("0");
    const QJsonObject r = cajero.pedir("reasignarVentasRechazadas", {{"cajaId", delDueno}});
    EXPECT_EQ(r.value("error").toString(),
              "Las ventas solo se pasan a tu caja abierta. Vuelve a intentarlo desde la caja abierta de este equipo.");
    EXPECT_EQ(guardada(), antes);

    // The same device, signed in to the minimarket: its own box takes nothing of the pharmacy's.
    cajero.entrar(nube.cuenta("Minimarket", "dueno"));
    cajero.sincronizar();
    const QString delMinimarket = cajero.abrirCaja("0");
    cajero.valor("reasignarVentasRechazadas", {{"cajaId", delMinimarket}});
    EXPECT_EQ(guardada(), antes);
}
