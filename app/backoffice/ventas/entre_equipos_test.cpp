// Money between two devices of one business on the stand-in backend, started as a child
// process: two counters paying one debt at once, one sale line refunded at both, a cash
// movement and a sale into a session the other device closed. Each device is the whole core
// (data layer, cash register, back office) signed in over the real network, as a shop runs it.
#include "servicio_ventas.h"

#include "caja/dispositivo_nube.h"
#include "data/pendientes.h"
#include "data/rechazos_en_cola.h"
#include "rules/numeros.h"

#include <QJsonArray>
#include <QSysInfo>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;
using namespace murendal::caja::prueba;

namespace {

// A device with the back office too.
struct Dispositivo : caja::prueba::DispositivoNube {
    std::unique_ptr<backoffice::ServicioVentasBackoffice> ventas;

    Dispositivo(const NubeProceso &nube, const Cuenta &cuenta) : DispositivoNube(nube, cuenta)
    {
        ventas.reset(backoffice::crearServicioVentasBackoffice(puente, *datos, nullptr));
        sincronizar();
    }
    QString motivoEstado()
    {
        return datos->sincronizacion()->estadoJson().value("motivo").toString();
    }
    // This device as the owner's notices name it.
    QString equipo()
    {
        const auto f = datos->bd()->fila("SELECT nombre FROM perfiles WHERE id = ?", {datos->nube()->usuarioId()});
        return QSysInfo::machineHostName() + " (" + (f && f.valor() ? f.valor()->value("nombre").toString() : QString()) + ")";
    }
};

// A customer's balance as the rows hold it (charges less everything else), unrounded.
double saldo(const QJsonArray &movimientos)
{
    double s = 0;
    for (const QJsonValue &m : movimientos)
        s += (m["tipo"].toString() == "cargo" ? 1 : -1) * leerNumero(m["monto"]);
    return s;
}

struct EntreEquipos : ConNubeProceso {};

} // namespace

// The owner and the administrator each take the whole of one debt at the same moment, and a
// payment above the debt is tried: the balance goes negative nowhere, and the refused payment
// is told to the owner and on the device's status.
TEST_F(EntreEquipos, DosAbonosDeUnaDeudaYUnoDeMasNoDejanSaldoNegativo)
{
    Dispositivo a(nube, nube.cuenta("Farmacia", "dueno"));
    Dispositivo b(nube, nube.cuenta("Farmacia", "admin"));
    // A debt of 8.990 made on the web.
    const QString cliente = a.nube(Consulta(QStringLiteral("clientes"))).at(0)["id"].toString();
    ASSERT_FALSE(cliente.isEmpty());
    ASSERT_TRUE(terminar(a.datos->nube()->upsert("cuenta_movimientos",
                                                 {{"id", nuevoUuid()}, {"cliente_id", cliente}, {"tipo", "cargo"},
                                                  {"monto", 8990}, {"nota", "Fiado"}},
                                                 Resolucion::Ignorar))
                    .ok());
    a.sincronizar();
    b.sincronizar();
    const auto abonar = [&](Dispositivo &d, const char *monto) {
        const auto r = d.ventas->registrarAbono({{"cliente_id", cliente}, {"monto", monto}, {"metodo", "transferencia"}});
        return r ? QString() : r.error();
    };

    EXPECT_EQ(abonar(a, "26.970"), "El saldo de este cliente es $8.990.");
    // Neither has seen the other's payment: both are taken on the device and sent at once.
    ASSERT_EQ(abonar(a, "8.990"), "");
    ASSERT_EQ(abonar(b, "8.990"), "");
    for (int i = 0; i < 2; ++i) {
        a.sincronizar();
        b.sincronizar();
    }

    Consulta c(QStringLiteral("cuenta_movimientos"));
    c.eq(QStringLiteral("cliente_id"), cliente);
    const QJsonArray enNube = a.nube(c);
    EXPECT_EQ(enNube.size(), 2) << "the debt and one payment";
    EXPECT_EQ(saldo(enNube), 0);
    for (Dispositivo *d : {&a, &b}) {
        Filas filas = d->datos->bd()->filas("SELECT tipo, monto FROM cuenta_movimientos WHERE cliente_id = ?", {cliente}).valor();
        QJsonArray locales;
        for (const QJsonObject &f : filas)
            locales.append(f);
        EXPECT_EQ(saldo(locales), 0);
        EXPECT_EQ(abonar(*d, "1"), "El saldo de este cliente es $0.");
    }

    // The device whose payment came second holds it refused, says so, and the owner is told.
    Dispositivo &rechazado = a.contar("SELECT count(*) FROM pendientes WHERE tipo = 'abono' AND error IS NOT NULL") ? a : b;
    EXPECT_EQ(rechazado.contar("SELECT count(*) FROM pendientes WHERE tipo = 'abono' AND error IS NOT NULL"), 1);
    EXPECT_TRUE(esperar([&] {
        return rechazado.motivoEstado() == "Hay 1 abono sin poder subir: rechazado por la nube. Mira abajo cómo corregirlo.";
    })) << rechazado.motivoEstado().toStdString();
    const QStringList dichos = avisos(a, "Abono de $8.990 rechazado");
    ASSERT_EQ(dichos.size(), 1) << dichos.join('\n').toStdString();
    EXPECT_TRUE(dichos.first().startsWith("Abono de $8.990 rechazado: el abono supera el saldo del cliente | Abono "))
        << dichos.first().toStdString();
    EXPECT_TRUE(dichos.first().contains("en el equipo " + rechazado.equipo() + "."));
}

// One sale line refunded in cash at two counters of the same shift (the owner's box, signed in
// on both, since a cash refund comes out of the user's own box): the backend takes the first
// refund and refuses the second, whose cash had already left its drawer. The owner is told
// which, where and why, once; the refused cash stays counted as a cash-out on both sides, so
// both devices and the backend expect the same cash, and the close has no difference.
TEST_F(EntreEquipos, UnaDevolucionRechazadaSeAvisaYLasCajasCuadranConLaNube)
{
    Dispositivo a(nube, nube.cuenta("Farmacia", "dueno"));
    Dispositivo b(nube, nube.cuenta("Farmacia", "dueno"));
    const QString sesion = a.abrirCaja("10000");
    const auto productos =
        a.datos->bd()->filas("SELECT p.id FROM productos p JOIN lotes l ON l.producto_id = p.id WHERE "
                             "CAST(l.cantidad AS REAL) >= 2 AND COALESCE(p.es_servicio, 0) = 0 GROUP BY p.id LIMIT 2").valor();
    ASSERT_EQ(productos.size(), 2);
    // 2 × 2.490 (the line both refund) and 1 × 10.000, paid in cash.
    const QJsonObject payload{
        {"p_items", QJsonArray{item(productos[0].value("id").toString(), 2, 2490), item(productos[1].value("id").toString(), 1, 10000)}},
        {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 14980}}}},
        {"p_caja_sesion_id", sesion}, {"p_cliente_id", QJsonValue()}, {"pago_detalle", QJsonValue()}};
    const QString clienteVenta = nuevoUuid();
    ASSERT_TRUE(a.datos->colaVentas()->encolarVenta(payload, 14980, clienteVenta).ok());
    a.sincronizar();
    b.sincronizar();
    const auto venta = b.datos->bd()->fila("SELECT id FROM ventas WHERE cliente_venta_id = ?", {clienteVenta}).valor();
    ASSERT_TRUE(venta.has_value()) << "the sale reached the second device";
    const QString ventaId = venta->value("id").toString();
    const QString linea = b.datos->bd()
                              ->fila("SELECT id FROM venta_items WHERE venta_id = ? AND producto_id = ?",
                                     {ventaId, productos[0].value("id")})
                              .valor()
                              ->value("id")
                              .toString();
    const auto devolver = [&](Dispositivo &d) {
        const auto r = d.ventas->registrarDevolucion(
            {{"venta_id", ventaId}, {"cantidades", QJsonObject{{linea, "2"}}}, {"metodo", "efectivo"}, {"motivo", "Vencido"}});
        return r ? QString() : r.error();
    };
    // The first device's refund goes up; the second, which has not heard of it, pays out too.
    ASSERT_EQ(devolver(a), "");
    ASSERT_TRUE(esperar([&] { return a.contar("SELECT count(*) FROM pendientes WHERE tipo = 'devolucion' AND subida = 1") == 1; }, 30000));
    ASSERT_EQ(devolver(b), "");
    for (int i = 0; i < 2; ++i) {
        b.sincronizar();
        a.sincronizar();
    }

    const QStringList dichos = avisos(a, "Devolución de $4.980 rechazada");
    ASSERT_EQ(dichos.size(), 1) << dichos.join('\n').toStdString();
    EXPECT_TRUE(dichos.first().startsWith("Devolución de $4.980 rechazada: esa línea ya se devolvió en otro equipo | "
                                          "Devolución venta #"))
        << dichos.first().toStdString();
    EXPECT_TRUE(dichos.first().contains("en el equipo " + b.equipo() + ". El efectivo ya salió del cajón: quedó anotado como "
                                        "una salida de caja de ese turno, así que el cierre lo cuenta."))
        << dichos.first().toStdString();
    EXPECT_TRUE(esperar([&] {
        return b.motivoEstado() == "Hay 1 devolución sin poder subir: rechazada por la nube. Mira abajo cómo corregirlo.";
    })) << b.motivoEstado().toStdString();

    // Both drawers paid 4.980 out: 10.000 + 14.980 − 2 × 4.980, on each device.
    EXPECT_EQ(a.resumen().value("esperado").toDouble(), 15020);
    EXPECT_EQ(b.resumen().value("esperado").toDouble(), 15020);
    // Settled in cash, it is not sent again (its cash would leave twice); the passes leave it
    // alone, and it is told once.
    const QString refusal =
        b.datos->bd()->fila("SELECT id FROM pendientes WHERE tipo = 'devolucion' AND error IS NOT NULL").valor()->value("id").toString();
    EXPECT_EQ(b.datos->rechazos()->reintentar(refusal).error(),
              "Esta devolución ya quedó anotada como salida de caja: enviarla otra vez contaría dos veces el efectivo. "
              "Descártala.");
    EXPECT_EQ(b.valor("reintentarAhora").toInt(), 0);
    b.sincronizar();
    EXPECT_EQ(avisos(a, "Devolución de $4.980 rechazada").size(), 1);
    EXPECT_EQ(b.resumen().value("esperado").toDouble(), 15020);

    // The backend's own expected cash, from the rows it holds, at the close of the drawer as counted.
    const QJsonObject cerrada = cerrarEnLaNube(a, sesion, "5020");
    EXPECT_EQ(leerNumero(cerrada.value("monto_esperado")), 15020);
    EXPECT_EQ(leerNumero(cerrada.value("diferencia")), 0);
}

// A cash entry recorded while the device could not reach the backend, into a session the other
// device closed meanwhile: refused, and told with where its cash is.
TEST_F(EntreEquipos, UnMovimientoEnUnaCajaCerradaEnOtroEquipoSeRechazaYSeAvisa)
{
    Dispositivo a(nube, nube.cuenta("Farmacia", "dueno"));
    Dispositivo b(nube, nube.cuenta("Farmacia", "cajero"));
    const QString sesion = cajaDelCajero(b, a);

    // Movements do not reach the backend for a while.
    nube.fallo({{"tipo", "estado"}, {"estado", 503}, {"ruta", "/rest/v1/caja_movimientos"}, {"veces", 1000}});
    ASSERT_TRUE(b.caja->movimiento({{"cajaId", sesion}, {"tipo", "entrada"}, {"monto", "2000"}, {"motivo", "Sencillo"}}));
    b.sincronizar();
    ASSERT_EQ(b.contar("SELECT count(*) FROM pendientes WHERE tipo = 'movimiento' AND subida = 0 AND error IS NULL"), 1);
    // The owner closes the cashier's shift from the other counter.
    cerrarEnLaNube(a, sesion, "0");
    nube.sanar();
    for (int i = 0; i < 2; ++i)
        b.sincronizar();

    Consulta m(QStringLiteral("caja_movimientos"));
    m.eq(QStringLiteral("caja_sesion_id"), sesion);
    EXPECT_TRUE(a.nube(m).isEmpty());
    EXPECT_EQ(leerNumero(a.sesion(sesion).value("monto_esperado")), 0);
    const QStringList dichos = avisos(a, "Entrada de caja de $2.000 rechazada");
    ASSERT_EQ(dichos.size(), 1) << dichos.join('\n').toStdString();
    EXPECT_EQ(dichos.first(), "Entrada de caja de $2.000 rechazada: la caja del movimiento está cerrada | Entrada de caja "
                              "2.000, en el equipo " + b.equipo() + ". Ese efectivo entró al cajón y la caja no lo cuenta: "
                              "el cajón tiene $2.000 más de lo que su cierre espera. Espera en ese equipo a que alguien la "
                              "reintente o la descarte.");
    EXPECT_TRUE(esperar([&] {
        return b.motivoEstado() ==
               "Hay 1 movimiento de caja sin poder subir: rechazado por la nube. Mira abajo cómo corregirlo.";
    })) << b.motivoEstado().toStdString();
}

// A sale charged while the other counter closed its box: the first sync that meets the closed
// box tells the sale screen the sale needs a new box, and moving it there sends it up.
TEST_F(EntreEquipos, UnaVentaEnUnaCajaCerradaEnOtroEquipoPasaALaCajaNueva)
{
    Dispositivo a(nube, nube.cuenta("Farmacia", "dueno"));
    Dispositivo b(nube, nube.cuenta("Farmacia", "cajero"));
    const QString sesion = cajaDelCajero(b, a);
    nube.fallo({{"tipo", "estado"}, {"estado", 503}, {"ruta", "/rest/v1/rpc/crear_venta"}, {"veces", 1000}});
    const auto producto = b.datos->bd()->fila("SELECT p.id FROM productos p JOIN lotes l ON l.producto_id = p.id WHERE "
                                              "CAST(l.cantidad AS REAL) >= 1 AND COALESCE(p.es_servicio, 0) = 0 LIMIT 1")
                              .valor();
    ASSERT_TRUE(producto.has_value());
    const QJsonObject payload{{"p_items", QJsonArray{item(producto->value("id").toString(), 1, 3490)}},
                              {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 3490}}}},
                              {"p_caja_sesion_id", sesion}, {"p_cliente_id", QJsonValue()}, {"pago_detalle", QJsonValue()}};
    const QString clienteVenta = nuevoUuid();
    ASSERT_TRUE(b.datos->colaVentas()->encolarVenta(payload, 3490, clienteVenta).ok());
    cerrarEnLaNube(a, sesion, "0");
    nube.sanar();

    const auto cerradas = [&] {
        const auto r = b.datos->consultas()->leer("ventasCajaCerrada", {});
        EXPECT_TRUE(r);
        return r ? r.valor().at(0).toObject() : QJsonObject();
    };
    EXPECT_EQ(cerradas().value("n").toInt(), 0);
    b.sincronizar();
    EXPECT_EQ(cerradas().value("n").toInt(), 1);
    EXPECT_EQ(cerradas().value("total").toDouble(), 3490);
    EXPECT_TRUE(b.resumen().value("caja").isNull()) << "the closed box is no longer the device's";
    b.sincronizar();
    const QStringList dichos = avisos(a, "Venta de $3.490 rechazada");
    ASSERT_EQ(dichos.size(), 1) << dichos.join('\n').toStdString();
    EXPECT_TRUE(dichos.first().startsWith("Venta de $3.490 rechazada: la caja de la venta está cerrada | Venta cobrada el "))
        << dichos.first().toStdString();
    EXPECT_TRUE(dichos.first().contains("en el equipo " + b.equipo() + "."));

    // A new box, and the sale moved into it as the sale screen offers.
    const QString nueva = b.abrirCaja("0");
    b.valor("reasignarVentasRechazadas", {{"cajaId", nueva}});
    Consulta v(QStringLiteral("ventas"));
    v.eq(QStringLiteral("cliente_venta_id"), clienteVenta);
    ASSERT_TRUE(esperar([&] {
        b.sincronizar();
        return !a.nube(v).isEmpty();
    }, 60000));
    EXPECT_EQ(a.nube(v).at(0)["caja_sesion_id"].toString(), nueva);
    EXPECT_EQ(cerradas().value("n").toInt(), 0);
    EXPECT_EQ(b.resumen().value("nVentas").toInt(), 1);
}
