// The cash commands through the bridge, over the whole data layer and the fake backend:
// opening once, refusing bad amounts and rates, movements that are all or nothing, the
// close saved on the device with its notice, and the live summary following it all.
#include "servicios_caja.h"

#include "data/bd_local.h"
#include "data/cola_ventas.h"
#include "data/configuracion.h"
#include "data/nube_falsa.h"
#include "data/prueba_qt.h"
#include "data/servicios_datos.h"
#include "output/reporte_guardado.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

namespace {

struct CajaTest : ::testing::Test {
    QTemporaryDir dir;
    NubeFalsa nube;
    Puente puente;
    std::unique_ptr<ServiciosDatos> datos;
    std::unique_ptr<caja::ServiciosCaja> servicio;
    QList<QByteArray> salidas;
    int conexion = 0;
    int id = 1;

    void SetUp() override
    {
        app();
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        datos = std::make_unique<ServiciosDatos>(puente, AjustesDatos{dir.path(), QUrl("http://127.0.0.1:1"), "clave"},
                                                 static_cast<TransporteHttp *>(&nube));
        servicio.reset(caja::crearServiciosCaja(puente, *datos, nullptr));
        QObject::connect(&puente, &Puente::salida, &puente, [this](int, const QByteArray &m) { salidas.append(m); });
        conexion = puente.abrirConexion("main");
        ASSERT_TRUE(pedir("almacenGuardar", {{"clave", "murendal-local:negocio-activo"}, {"valor", "n1"}}).value("ok").toBool());
        ASSERT_TRUE(pedir("entrarConClave", {{"email", "ana@x.cl"}, {"clave", "secreta"}}).value("ok").toBool());
        ASSERT_TRUE(datos->bd()->ejecutar("INSERT INTO perfiles (id, nombre, rol) VALUES ('u1', 'Ana', 'dueno')"));
        ASSERT_TRUE(datos->configuracion()->guardarConfig({{"pais", "chile"}, {"moneda", "CLP"}}));
    }
    QJsonObject pedir(const QString &cmd, const QJsonObject &args = {})
    {
        return pedirPorPuente(puente, conexion, id++, salidas, cmd, args);
    }
    QString error(const QString &cmd, const QJsonObject &args) { return pedir(cmd, args).value("error").toString(); }
    QJsonObject resumen() { return resumenAJson(servicio->resumen().valor()); }
    QString abrir(const QString &fondo = "10000", const QJsonObject &tasas = {})
    {
        const QJsonObject r = pedir("abrirCaja", {{"fondo", fondo}, {"tasas", tasas}});
        EXPECT_TRUE(r.value("ok").toBool()) << r.value("error").toString().toStdString();
        return r.value("valor").toObject().value("id").toString();
    }
    qint64 contar(const QString &sql)
    {
        return datos->bd()->fila(sql).valor()->begin()->toInteger();
    }
};

// Two quick submits (the inline form and the modal) open one box.
TEST_F(CajaTest, OpensOneBoxWithItsFund)
{
    EXPECT_EQ(abrir("1.501").isEmpty(), false);
    EXPECT_EQ(error("abrirCaja", {{"fondo", "0"}}), "Ya hay una caja abierta en este equipo.");
    EXPECT_EQ(contar("SELECT count(*) FROM cajas_locales"), 1);
    EXPECT_EQ(resumen().value("fondo").toDouble(), 1501);
    EXPECT_TRUE(resumen().value("esMia").toBool());
}

TEST_F(CajaTest, RefusesAFundThatIsNotAnAmount)
{
    EXPECT_EQ(error("abrirCaja", {{"fondo", "-5"}}), "Fondo de apertura: No puede ser negativo.");
    EXPECT_EQ(error("abrirCaja", {{"fondo", "diez"}}), "Fondo de apertura: Escribe un número.");
    // The fund is what the preview showed: never "4.150,5" opened as 4.151, nor a slipped key.
    EXPECT_EQ(error("abrirCaja", {{"fondo", "4.150,5"}}), "Fondo de apertura: Escribe el monto sin decimales.");
    EXPECT_EQ(error("abrirCaja", {{"fondo", "0,001"}}), "Fondo de apertura: Escribe el monto sin decimales.");
    EXPECT_EQ(error("abrirCaja", {{"fondo", "999.999.999.999"}}), "Fondo de apertura: Monto demasiado grande.");
    EXPECT_EQ(contar("SELECT count(*) FROM cajas_locales"), 0);
}

// A mistyped rate is refused and nothing is set; an empty one keeps the stored rate.
TEST_F(CajaTest, MistypedRatesAreFieldErrorsAndNoRateIsSentEmpty)
{
    ASSERT_TRUE(datos->configuracion()->guardarConfig({{"pais", "venezuela"}, {"moneda", "COP"}, {"cop_por_usd", 4000}, {"tasa_bcv", 40}}));
    const struct {
        QJsonObject tasas;
        const char *error;
    } malas[] = {
        {{{"cop_por_usd", "3.2OO"}}, "Pesos por dólar: Escribe un número."},
        {{{"cop_por_usd", "0"}}, "Pesos por dólar: Escribe una tasa mayor que 0."},
        {{{"cop_por_usd", "4,000"}}, "Pesos por dólar: ¿4.000 o 4? Escribe 4.000 para cuatro mil."},
        {{{"cop_por_usd", "4"}}, "Pesos por dólar: La tasa 4 es muy distinta de la actual (4.000); revísala."},
        {{{"tasa_bcv", "2.500"}}, "Bolívares por dólar (BCV): ¿2.500 o 2,5? Escribe 2500 para dos mil quinientos."},
    };
    for (const auto &m : malas) {
        EXPECT_EQ(error("abrirCaja", {{"fondo", "0"}, {"tasas", m.tasas}}), QString::fromUtf8(m.error));
        EXPECT_EQ(contar("SELECT count(*) FROM cajas_locales"), 0);
        EXPECT_EQ(datos->configuracion()->leerConfig().value("cop_por_usd").toDouble(), 4000);
        EXPECT_EQ(datos->configuracion()->leerConfig().value("tasa_bcv").toDouble(), 40);
    }

    // Read as the shop writes it: "." groups thousands of pesos, "," marks the decimals.
    const QJsonObject r = pedir("abrirCaja", {{"fondo", "1.500"}, {"tasas", QJsonObject{{"cop_por_usd", "4.150,5"}, {"tasa_bcv", ""}}}});
    ASSERT_TRUE(r.value("ok").toBool()) << r.value("error").toString().toStdString();
    EXPECT_EQ(resumen().value("fondo").toDouble(), 1500);
    const QJsonObject config = r.value("valor").toObject().value("config").toObject();
    EXPECT_EQ(config.value("cop_por_usd").toDouble(), 4150.5);
    EXPECT_EQ(config.value("tasa_bcv").toDouble(), 40);
    ASSERT_TRUE(esperar([&] { return !nube.llamadas("fijar_tasas_dia").isEmpty(); }));
    EXPECT_EQ(nube.llamadas("fijar_tasas_dia").last().value("p_tasa_bcv").toDouble(), 40);
}

TEST_F(CajaTest, MovementsAreCheckedAndAllOrNothing)
{
    const QString c = abrir();
    EXPECT_EQ(error("movimientoCaja", {{"cajaId", c}, {"tipo", "salida"}, {"monto", "0"}}), "Monto inválido.");
    EXPECT_EQ(error("movimientoCaja", {{"cajaId", c}, {"tipo", "salida"}, {"monto", ""}}), "Monto inválido.");
    EXPECT_EQ(error("movimientoCaja", {{"cajaId", c}, {"tipo", "salida"}, {"monto", "10.5"}}),
              "Escribe el monto sin decimales.");
    EXPECT_EQ(error("movimientoCaja", {{"cajaId", "otra"}, {"tipo", "salida"}, {"monto", "10"}}), "No hay caja abierta.");
    ASSERT_TRUE(pedir("movimientoCaja", {{"cajaId", c}, {"tipo", "salida"}, {"monto", "3000"}, {"motivo", " Hielo "}})
                    .value("ok").toBool());
    EXPECT_EQ(resumen().value("salidas").toDouble(), 3000);
    EXPECT_EQ(resumen().value("movs").toArray().at(0).toObject().value("motivo").toString(), "Hielo");

    // The outbox refuses: the local row goes too, and the dialog's sentence comes back.
    ASSERT_TRUE(datos->bd()->ejecutar("CREATE TEMP TRIGGER sin_cola BEFORE INSERT ON pendientes BEGIN "
                                      "SELECT RAISE(ABORT, 'disco lleno'); END"));
    EXPECT_EQ(error("movimientoCaja", {{"cajaId", c}, {"tipo", "entrada"}, {"monto", "500"}}), "No se pudo registrar.");
    EXPECT_EQ(contar("SELECT count(*) FROM caja_movimientos"), 1);
    EXPECT_EQ(resumen().value("esperado").toDouble(), 7000);
}

// The movement's one door: typed text read as the dialog shows it, only into the user's own
// open box; another cashier's shift can still be closed ("Cerrar su turno").
TEST_F(CajaTest, AMovementGoesOnlyIntoTheUsersOwnOpenBox)
{
    const QString c = abrir("10000");
    ASSERT_TRUE(pedir("movimientoCaja", {{"cajaId", c}, {"tipo", "entrada"}, {"monto", "1.500"}}).value("ok").toBool());
    EXPECT_EQ(resumen().value("entradas").toDouble(), 1500);
    EXPECT_EQ(error("movimientoCaja", {{"cajaId", "inventada"}, {"tipo", "entrada"}, {"monto", "500"}}),
              "No hay caja abierta.");
    // A cash entry has the bound every money field has.
    EXPECT_EQ(error("movimientoCaja", {{"cajaId", c}, {"tipo", "entrada"}, {"monto", "999.999.999.999"}}),
              "Monto demasiado grande.");
    EXPECT_EQ(resumen().value("entradas").toDouble(), 1500);

    // The box passes to another cashier's name: no movement goes into it from this user.
    ASSERT_TRUE(datos->bd()->ejecutar("INSERT INTO perfiles (id, nombre, rol) VALUES ('u2', 'Beto', 'cajero')"));
    ASSERT_TRUE(datos->bd()->ejecutar("UPDATE cajas_locales SET cajero_id = 'u2'"));
    EXPECT_FALSE(resumen().value("esMia").toBool());
    EXPECT_EQ(error("movimientoCaja", {{"cajaId", c}, {"tipo", "salida"}, {"monto", "500"}}),
              "La caja está abierta por Beto. Cierra su turno para registrar entradas o salidas.");
    EXPECT_EQ(contar("SELECT count(*) FROM caja_movimientos"), 1);
    EXPECT_EQ(contar("SELECT count(*) FROM pendientes WHERE tipo = 'movimiento'"), 1);

    const QJsonObject cierre = pedir("cerrarCaja", {{"cajaId", c}, {"conteo", "1500"}});
    ASSERT_TRUE(cierre.value("ok").toBool()) << cierre.value("error").toString().toStdString();
    EXPECT_EQ(cierre.value("valor").toObject().value("resultado").toObject().value("esperado").toDouble(), 11500);
}

TEST_F(CajaTest, AShortCloseIsSavedAtOnceWithItsNotice)
{
    const QString c = abrir("10000");
    const QJsonObject venta{{"p_caja_sesion_id", c},
                            {"p_items", QJsonArray{QJsonObject{{"producto_id", QJsonValue()}, {"nombre", "Varios"},
                                                               {"cantidad", 1}, {"precio", 5000}}}},
                            {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 5000}}}}};
    ASSERT_TRUE(datos->colaVentas()->encolarVenta(venta, 5000, "v1"));
    ASSERT_TRUE(pedir("movimientoCaja", {{"cajaId", c}, {"tipo", "salida"}, {"monto", "2000"}}).value("ok").toBool());
    const QJsonObject ev = pedir("evaluarCierreCaja", {{"conteo", "2000"}}).value("valor").toObject();
    EXPECT_EQ(ev.value("esperado").toDouble(), 13000);
    EXPECT_EQ(ev.value("diferencia").toDouble(), -1000);
    EXPECT_EQ(ev.value("turno").toObject().value("items").toArray().at(0).toObject().value("nombre").toString(), "Varios");

    EXPECT_EQ(error("cerrarCaja", {{"cajaId", c}, {"conteo", "20.5"}}), "Efectivo contado: Escribe el monto sin decimales.");
    const QJsonObject r = pedir("cerrarCaja", {{"cajaId", c}, {"conteo", "2000"}, {"motivo", "no sé"}});
    ASSERT_TRUE(r.value("ok").toBool()) << r.value("error").toString().toStdString();
    const QJsonObject resultado = r.value("valor").toObject().value("resultado").toObject();
    EXPECT_EQ(resultado.value("esperado").toDouble(), 13000);
    EXPECT_EQ(resultado.value("contado").toDouble(), 12000);
    // The report is kept with the close, for "Imprimir corte"; the page gets none to hand back.
    EXPECT_FALSE(r.value("valor").toObject().contains("reporte"));
    const auto reporte = salida::leerReporteCierre(*datos->bd(), c, "n1");
    ASSERT_TRUE(reporte);
    EXPECT_EQ(reporte->cajero, "Ana");
    EXPECT_EQ(reporte->numVentas, 1);
    EXPECT_EQ(reporte->salidas, 2000);
    EXPECT_EQ(reporte->motivo, "no sé");
    EXPECT_FALSE(salida::leerReporteCierre(*datos->bd(), c, "otro-negocio"));

    const auto local = datos->bd()->fila("SELECT estado, monto_contado, monto_esperado, motivo FROM cajas_locales").valor();
    EXPECT_EQ(local->value("estado").toString(), "cerrada");
    EXPECT_EQ(local->value("monto_contado").toString(), "12000");
    EXPECT_EQ(local->value("monto_esperado").toString(), "13000");
    EXPECT_EQ(local->value("motivo").toString(), "no sé");
    const auto aviso = datos->bd()->fila("SELECT payload FROM pendientes WHERE tipo = 'notificacion'").valor();
    ASSERT_TRUE(aviso);
    const QJsonObject n = QJsonDocument::fromJson(aviso->value("payload").toString().toUtf8()).object();
    EXPECT_EQ(n.value("titulo").toString(), "Cierre de caja con diferencia: FALTA $1.000");
    EXPECT_EQ(n.value("para").toString(), "jefe");
    EXPECT_EQ(n.value("href").toString(), "/auditoria");
    // Named after the session: a close of it made on another device is the same notice.
    EXPECT_EQ(n.value("id").toString(), c);
    EXPECT_TRUE(resumen().value("caja").isNull());
    EXPECT_EQ(resumen().value("porSubir").toArray().size(), 1);
    EXPECT_EQ(error("cerrarCaja", {{"cajaId", c}, {"conteo", "2000"}}), "Esta caja ya no está abierta.");
}

TEST_F(CajaTest, TheSummaryIsALiveQueryThatFollowsWrites)
{
    const QJsonObject sub = pedir("suscribir", {{"consulta", "resumenCaja"}, {"params", QJsonObject()}});
    ASSERT_TRUE(sub.value("ok").toBool()) << sub.value("error").toString().toStdString();
    EXPECT_TRUE(sub.value("valor").toObject().value("filas").toArray().at(0).toObject().value("caja").isNull());
    const auto empujado = [&](double fondo) {
        return esperar([&] {
            for (const QByteArray &s : salidas) {
                const QJsonObject o = QJsonDocument::fromJson(s).object();
                if (o.value("evento").toString() != "consulta")
                    continue;
                // The whole result, or only the row that changed.
                const QJsonObject d = o.value("datos").toObject();
                const QJsonObject fila = d.contains("filas") ? d.value("filas").toArray().at(0).toObject()
                                                             : d.value("poner").toArray().at(0).toObject().value("fila").toObject();
                if (fila.value("fondo").toDouble() == fondo)
                    return true;
            }
            return false;
        });
    };
    abrir("5000");
    ASSERT_TRUE(empujado(5000));
    // Every table it reads counts, not only the last one read.
    ASSERT_TRUE(datos->bd()->ejecutar("UPDATE cajas_locales SET apertura_monto = '7000'"));
    EXPECT_TRUE(empujado(7000));
}

// A cash-out fits in the drawer: one larger than the cash it should hold is refused, naming that
// cash, and nothing is written; the close stays as the shift left it.
TEST_F(CajaTest, ACashOutNeverExceedsTheDrawer)
{
    const QString c = abrir("17930");
    const QJsonObject salida{{"cajaId", c}, {"tipo", "salida"}, {"monto", "999.999.999"}, {"motivo", "Proveedor"}};
    EXPECT_EQ(error("movimientoCaja", salida), "No hay tanto efectivo: en el cajón debería haber $17.930.");
    EXPECT_EQ(contar("SELECT count(*) FROM caja_movimientos"), 0);
    EXPECT_EQ(contar("SELECT count(*) FROM pendientes"), 0);
    EXPECT_EQ(resumen().value("esperado").toDouble(), 17930);
    // Cash that came in can go out again, up to the last peso.
    ASSERT_TRUE(pedir("movimientoCaja", {{"cajaId", c}, {"tipo", "entrada"}, {"monto", "2070"}}).value("ok").toBool());
    ASSERT_TRUE(pedir("movimientoCaja", {{"cajaId", c}, {"tipo", "salida"}, {"monto", "20.000"}}).value("ok").toBool());
    EXPECT_EQ(error("movimientoCaja", {{"cajaId", c}, {"tipo", "salida"}, {"monto", "1"}}),
              "No hay tanto efectivo: en el cajón debería haber $0.");
    EXPECT_EQ(resumen().value("esperado").toDouble(), 0);
}

// In the multi-currency drawer a cash-out comes from the pesos (the fund with them); a cashier
// counting blind is refused without being told the figure.
TEST_F(CajaTest, AMultiCurrencyCashOutComesFromThePesos)
{
    ASSERT_TRUE(datos->configuracion()->guardarConfig({{"pais", "venezuela"}, {"moneda", "COP"}, {"cop_por_usd", 4000}}));
    const QString c = abrir("50000");
    const QJsonObject venta{{"p_caja_sesion_id", c},
                            {"p_items", QJsonArray{QJsonObject{{"producto_id", QJsonValue()}, {"nombre", "Varios"},
                                                               {"cantidad", 1}, {"precio", 30000}}}},
                            {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 30000}}}},
                            {"pago_detalle", QJsonObject{{"pago", QJsonObject{{"metodo", "efectivo"}, {"moneda", "USD"}, {"monto", 10}}},
                                                         {"vuelto", QJsonObject{{"moneda", "COP"}, {"monto", 10000}}}}}};
    ASSERT_TRUE(datos->colaVentas()->encolarVenta(venta, 30000, "v1"));
    // 50,000 of fund less 10,000 of change: 40,000 pesos; the dollars are not pesos.
    EXPECT_EQ(error("movimientoCaja", {{"cajaId", c}, {"tipo", "salida"}, {"monto", "40001"}}),
              "No hay tanto efectivo: en el cajón debería haber $40.000.");
    ASSERT_TRUE(datos->bd()->ejecutar("UPDATE perfiles SET rol = 'cajero' WHERE id = 'u1'"));
    ASSERT_TRUE(esperar([&] { return resumen().value("ciego").toBool(); }));
    EXPECT_EQ(error("movimientoCaja", {{"cajaId", c}, {"tipo", "salida"}, {"monto", "40001"}}),
              "No hay tanto efectivo en el cajón para esa salida.");
    EXPECT_TRUE(pedir("movimientoCaja", {{"cajaId", c}, {"tipo", "salida"}, {"monto", "40000"}}).value("ok").toBool());
}

} // namespace
