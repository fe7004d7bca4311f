// The expected cash of a multi-currency shift as this device computes it and as the stand-in
// backend computes it from the uploaded rows, for the shifts where the two used to disagree:
// one device of the minimarket, its shifts closed exactly, one after the other.
#include "dispositivo_nube.h"

#include "data/cola_ventas.h"
#include "data/nube_proceso.h"
#include "data/pendientes.h"
#include "rules/numeros.h"

#include <QJsonArray>
#include <QJsonDocument>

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

struct CajaContraNube : caja::prueba::ConNubeProceso {};

} // namespace

TEST_F(CajaContraNube, ElEsperadoDelEquipoEsElDeLaNube)
{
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

// Two counters on one box. This device opens it and sells, then hears nothing while the other
// device sells into the same box: many sales, some charged offline ten minutes back and
// uploaded late, or both. Its normal light pass, once, and then it reads "al día": its summary
// counts what the backend holds, and its close of the drawer matches the backend's to the peso.
TEST_F(CajaContraNube, UnEquipoQueNoMiroVeElTurnoEnteroAlEstarAlDia)
{
    Dispositivo a(nube, nube.cuenta("Minimarket", "dueno"));
    Dispositivo b(nube, nube.cuenta("Minimarket", "cajero"));
    a.valor("sincronizarTodo", {{"forzar", true}});
    b.valor("sincronizarTodo", {{"forzar", true}});
    struct Caso {
        const char *nombre;
        int seguidas;   // charged on the other device while this one did not look
        int atrasadas;  // charged offline ten minutes back, uploaded after those
    };
    const Caso casos[] = {
        {"600 desde la última venta de este equipo", 600, 0},
        {"una subida tardía con hora de hace diez minutos", 0, 3},
        {"las dos cosas", 600, 3},
    };
    // A cash sale of a free amount, as the multi-currency checkout queues it.
    const auto venta = [](const QString &caja, double total) {
        return QJsonObject{
            {"p_items", QJsonArray{QJsonObject{{"producto_id", QJsonValue()}, {"nombre", "Varios"}, {"cantidad", 1},
                                               {"precio", total}}}},
            {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", total}}}},
            {"p_caja_sesion_id", caja},
            {"p_cliente_id", QJsonValue()},
            {"pago_detalle", QJsonObject{{"pago", pago("efectivo", "COP", total)}}}};
    };
    const auto sinSubir = [](Dispositivo &d) {
        const auto f = d.datos->bd()->fila("SELECT count(*) AS n FROM ventas_pendientes WHERE subida = 0");
        return f && f.valor() ? f.valor()->value("n").toInteger() : -1;
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const QString cajaId = a.valor("abrirCaja", {{"fondo", "10000"}}).toObject().value("id").toString();
        ASSERT_FALSE(cajaId.isEmpty());
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(a.datos->colaVentas()->encolarVenta(venta(cajaId, 5000), 5000, nuevoUuid()));
        ASSERT_TRUE(esperar([&] { return sinSubir(a) == 0; }, 60000));
        a.valor("refrescoLigero");
        ASSERT_EQ(caja::resumenAJson(a.caja->resumen().valor()).value("nVentas").toInt(), 2);

        // This device looks away; the other sells into its box.
        double vendido = 10000 + 2 * 5000; // the fund and this device's own sales
        for (int i = 0; i < c.seguidas; ++i) {
            const double total = 1000 + 10 * (i % 7);
            ASSERT_TRUE(b.datos->colaVentas()->encolarVenta(venta(cajaId, total), total, nuevoUuid()));
            vendido += total;
        }
        ASSERT_TRUE(esperar([&] { return sinSubir(b) == 0; }, 120000));
        const QString hace = isoUtc(QDateTime::currentMSecsSinceEpoch() - 600000);
        for (int i = 0; i < c.atrasadas; ++i) {
            const QJsonObject v = venta(cajaId, 3000);
            ASSERT_TRUE(b.datos->bd()->ejecutar("INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, "
                                                "negocio_id) VALUES (?, ?, '3000', ?, 0, ?)",
                                                {nuevoUuid(), QString::fromUtf8(QJsonDocument(v).toJson(QJsonDocument::Compact)),
                                                 hace, b.datos->identidad()->leerNegocioActivo().value_or(QString())}));
            vendido += 3000;
        }
        b.datos->colaVentas()->lanzarSubidaVentas();
        ASSERT_TRUE(esperar([&] { return sinSubir(b) == 0; }, 60000));

        // Back: its normal light pass, once.
        const QJsonObject pase = a.valor("refrescoLigero").toObject();
        ASSERT_EQ(pase.value("estado").toString(), "hecho") << pase.value("motivo").toString().toStdString();
        ASSERT_EQ(a.valor("estadoSync").toObject().value("estado").toString(), "alDia");
        const QJsonObject r = caja::resumenAJson(a.caja->resumen().valor());
        const int enLaNube = int(a.enLaNube("ventas", "caja_sesion_id", cajaId).size());
        EXPECT_EQ(enLaNube, 2 + c.seguidas + c.atrasadas);
        EXPECT_EQ(r.value("nVentas").toInt(), enLaNube);
        EXPECT_EQ(r.value("esperado").toDouble(), vendido);

        // Its close of the drawer, counted as it expects: no difference on the backend either.
        QJsonObject conteos;
        for (const QJsonValue &f : r.value("efectivoCajon").toArray())
            conteos.insert(f["moneda"].toString(), QString::number(f["nativo"].toDouble(), 'f', f["moneda"].toString() == "USD" ? 2 : 0));
        QJsonObject declarados;
        for (const QJsonValue &f : a.valor("evaluarCierreCaja", {{"conteos", conteos}}).toObject()
                                       .value("electronicoFilas").toArray())
            declarados.insert(f["clave"].toString(), QString::number(f["esperado"].toDouble(), 'f', 2));
        a.valor("cerrarCaja", {{"cajaId", cajaId}, {"conteos", conteos}, {"declarados", declarados}, {"motivo", ""}});
        QJsonObject s;
        ASSERT_TRUE(esperar([&] {
            a.pedir("sincronizarTodo", {{"forzar", true}});
            s = a.sesion(cajaId);
            return s.value("estado").toString() == "cerrada";
        }, 60000));
        EXPECT_EQ(leerNumero(s.value("monto_esperado")), vendido);
        EXPECT_EQ(leerNumero(s.value("diferencia")), 0);
    }
}
