// The expected cash of a multi-currency shift as this device computes it and as the stand-in
// backend computes it from the uploaded rows, for the shifts where the two used to disagree:
// one device of the minimarket, its shifts closed exactly, one after the other.
#include "dispositivo_nube.h"

#include "data/cola_ventas.h"
#include "data/nube_proceso.h"
#include "data/pendientes.h"
#include "rules/numeros.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

namespace {

using Dispositivo = caja::prueba::DispositivoNube;

// A sale as the multi-currency checkout queues it; `salida` is the cash-out it writes for
// change handed out beyond the cash it took.
struct Venta {
    double total;
    QJsonArray pagos;
    QJsonObject detalle;
    double salida = 0;
};

QJsonObject pago(const char *metodo, const char *moneda, double monto)
{
    return {{"metodo", metodo}, {"moneda", moneda}, {"monto", monto}};
}

} // namespace

TEST(CajaContraNube, ElEsperadoDelEquipoEsElDeLaNube)
{
    NubeProceso nube;
    app();
    ASSERT_TRUE(nube.iniciar());
    Dispositivo d(nube, nube.cuenta("Minimarket", "dueno"));
    d.valor("sincronizarTodo", {{"forzar", true}});
    // The minimarket's rates: 4,100 pesos a dollar (3,900 for a $1 bill), 112.33 pesos a bolívar.
    struct Caso {
        const char *nombre;
        QList<Venta> ventas;
        double salida; // a cash-out of the shift
        double esperado;
    };
    const QJsonArray efectivo{QJsonObject{{"metodo", "efectivo"}, {"monto", 4500}}};
    const Caso casos[] = {
        {"dólares en billetes de $1 con vuelto en pesos, y una salida",
         {{4500, efectivo, {{"pago", pago("efectivo", "USD", 2)}, {"vuelto", QJsonObject{{"moneda", "COP"}, {"monto", 3300}}}}}},
         2000, 10000 + 4500 - 2000},
        {"dólares que cubren dentro de la tolerancia",
         {{20520, {QJsonObject{{"metodo", "efectivo"}, {"monto", 20520}}}, {{"pago", pago("efectivo", "USD", 5)}}}},
         0, 10000 + 20520},
        {"pago electrónico de más, vuelto en pesos",
         {{4500, {QJsonObject{{"metodo", "pago_movil"}, {"monto", 4500}, {"voucher", "1234"}}},
           {{"pagos", QJsonArray{pago("pago_movil", "VES", 50)}}, {"vuelto", QJsonObject{{"moneda", "COP"}, {"monto", 1117}}}},
           1117}},
         0, 10000 - 1117},
        {"una salida mayor que los pesos del turno",
         {{3000, {QJsonObject{{"metodo", "efectivo"}, {"monto", 3000}}}, {{"pago", pago("efectivo", "COP", 3000)}}},
          {41000, {QJsonObject{{"metodo", "efectivo"}, {"monto", 41000}}}, {{"pago", pago("efectivo", "USD", 10)}}}},
         5000, 10000 + 44000 - 5000},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const QString cajaId = d.valor("abrirCaja", {{"fondo", "10000"}}).toObject().value("id").toString();
        ASSERT_FALSE(cajaId.isEmpty());
        for (const Venta &v : c.ventas) {
            const QString clienteId = nuevoUuid();
            const QJsonObject payload{
                {"p_items", QJsonArray{QJsonObject{{"producto_id", QJsonValue()}, {"nombre", "Varios"}, {"cantidad", 1},
                                                   {"precio", v.total}}}},
                {"p_pagos", v.pagos}, {"p_caja_sesion_id", cajaId}, {"p_cliente_id", QJsonValue()},
                {"pago_detalle", v.detalle}};
            ASSERT_TRUE(d.datos->colaVentas()->encolarVenta(payload, v.total, clienteId));
            if (v.salida > 0) {
                ASSERT_TRUE(d.datos->pendientes()->registrarMovimientoCaja(cajaId, "salida", v.salida,
                                                                           "Vuelto de pago electrónico", clienteId));
            }
        }
        if (c.salida > 0)
            d.valor("movimientoCaja", {{"cajaId", cajaId}, {"tipo", "salida"}, {"monto", QString::number(c.salida)},
                                       {"motivo", "Proveedor"}});

        // The device: the expected cash, and the screen's rows adding up to it.
        const QJsonObject r = caja::resumenAJson(d.caja->resumen().valor());
        EXPECT_EQ(r.value("esperado").toDouble(), c.esperado);
        EXPECT_EQ(r.value("fondo").toDouble() + r.value("efectivoVentas").toDouble() + r.value("entradas").toDouble() -
                      r.value("salidas").toDouble(),
                  c.esperado);
        // Each currency counted as its row expects, the fund with the pesos: an exact drawer.
        QJsonObject conteos;
        for (const QJsonValue &f : r.value("efectivoCajon").toArray()) {
            EXPECT_GE(f["nativo"].toDouble(), 0) << f["moneda"].toString().toStdString();
            conteos.insert(f["moneda"].toString(), QString::number(f["nativo"].toDouble(), 'f', f["moneda"].toString() == "USD" ? 2 : 0));
        }
        // The electronic takings declared as the bank shows them.
        QJsonObject declarados;
        for (const QJsonValue &f : d.valor("evaluarCierreCaja", {{"conteos", conteos}}).toObject()
                                       .value("electronicoFilas").toArray())
            declarados.insert(f["clave"].toString(), QString::number(f["esperado"].toDouble(), 'f', 2));
        const QJsonObject ev = d.valor("evaluarCierreCaja", {{"conteos", conteos}, {"declarados", declarados}}).toObject();
        EXPECT_FALSE(ev.value("hayDiferencia").toBool());
        EXPECT_EQ(ev.value("diferencia").toDouble(), 0);
        d.valor("cerrarCaja", {{"cajaId", cajaId}, {"conteos", conteos}, {"declarados", declarados}, {"motivo", ""}});

        // The backend, from the rows it holds: the same expected cash, no difference.
        QJsonObject s;
        ASSERT_TRUE(esperar([&] {
            d.pedir("sincronizarTodo", {{"forzar", true}});
            s = d.sesion(cajaId);
            return s.value("estado").toString() == "cerrada";
        }, 60000));
        EXPECT_EQ(leerNumero(s.value("monto_esperado")), c.esperado);
        EXPECT_EQ(leerNumero(s.value("diferencia")), 0);
        Consulta avisos(QStringLiteral("notificaciones"));
        avisos.eq(QStringLiteral("id"), cajaId);
        const RespuestaNube n = terminar(d.datos->nube()->leer(avisos));
        ASSERT_TRUE(n.ok());
        ASSERT_EQ(n.datos.toArray().size(), 1);
        EXPECT_EQ(n.datos.toArray().at(0).toObject().value("titulo").toString(), "Cierre de caja: cuadró");
    }
}
