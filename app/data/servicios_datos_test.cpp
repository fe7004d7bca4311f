#include "consultas_vivas.h"
#include "nube_falsa.h"
#include "prueba_qt.h"
#include "servicios_datos.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

struct ServiciosTest : ::testing::Test {
    QTemporaryDir dir;
    NubeFalsa nube;
    Puente puente;
    std::unique_ptr<ServiciosDatos> servicios;
    QList<QByteArray> salidas;
    int conexion = 0;
    int id = 1;

    void SetUp() override
    {
        app();
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        servicios = std::make_unique<ServiciosDatos>(
            puente, AjustesDatos{dir.path(), QUrl("http://127.0.0.1:1"), "clave-publica"}, static_cast<TransporteHttp *>(&nube));
        ASSERT_TRUE(servicios->errorApertura().isEmpty());
        QObject::connect(&puente, &Puente::salida, &puente, [this](int, const QByteArray &m) { salidas.append(m); });
        conexion = puente.abrirConexion("main");
    }
    // Sends a command and waits for its answer.
    QJsonObject pedir(const QString &cmd, const QJsonObject &args = {})
    {
        const int mio = id++;
        puente.recibir(conexion, QJsonDocument(QJsonObject{{"id", mio}, {"cmd", cmd}, {"args", args}}).toJson());
        QJsonObject respuesta;
        EXPECT_TRUE(esperar([&] {
            for (const QByteArray &s : salidas) {
                const QJsonObject o = QJsonDocument::fromJson(s).object();
                if (o.value("id").toInt() == mio) {
                    respuesta = o;
                    return true;
                }
            }
            return false;
        })) << cmd.toStdString();
        return respuesta;
    }
    QList<QJsonObject> eventos(const QString &nombre)
    {
        QList<QJsonObject> lista;
        for (const QByteArray &s : salidas) {
            const QJsonObject o = QJsonDocument::fromJson(s).object();
            if (o.value("evento").toString() == nombre)
                lista.append(o.value("datos").toObject());
        }
        return lista;
    }
};

TEST_F(ServiciosTest, EveryDataCommandIsRegistered)
{
    const char *nombres[] = {
        "suscribir", "desuscribir", "almacenLeer", "almacenGuardar", "almacenBorrar", "almacenTodo", "sesion",
        "entrarConClave", "recuperarClave", "usuarioActual",
        "leerNegocioActivo", "negocioLocal", "leerConfig", "guardarConfig", "fijarTasas", "leerTasa", "sincronizarTodo",
        "refrescoLigero", "refrescarLotes", "suscribirVivo", "cancelarVivo", "iniciarCadencia", "detenerCadencia",
        "leerUltimaSync", "errorSync", "encolarVenta", "encolarRegistro", "crearCliente", "crearProveedor",
        "crearCategoria", "guardarProducto", "registrarMovimientoCaja", "registrarAbono", "guardarCotizacion",
        "reintentarAhora", "reasignarVentasRechazadas", "abrirCajaLocal", "cerrarCajaLocal", "forzarCierre",
        "resolverCajaAbierta",
    };
    for (const char *n : nombres)
        EXPECT_TRUE(puente.tiene(n)) << n;
}

TEST_F(ServiciosTest, LiveQueriesFollowWritesAndDieWithTheirPage)
{
    const QJsonObject sub = pedir("suscribir", {{"consulta", "productosActivos"}, {"params", QJsonObject()}});
    ASSERT_TRUE(sub.value("ok").toBool()) << sub.value("error").toString().toStdString();
    const QString subId = sub.value("valor").toObject().value("sub").toString();
    EXPECT_TRUE(sub.value("valor").toObject().value("filas").toArray().isEmpty());
    EXPECT_FALSE(pedir("suscribir", {{"consulta", "DELETE FROM productos"}}).value("ok").toBool());

    ASSERT_TRUE(pedir("almacenGuardar", {{"clave", "murendal-local:negocio-activo"}, {"valor", "n1"}}).value("ok").toBool());
    EXPECT_EQ(eventos("almacen").last().value("clave").toString(), "murendal-local:negocio-activo");
    const QJsonObject creado = pedir("guardarProducto", {{"producto", QJsonObject{{"nombre", "Pan"}, {"activo", true}}}});
    ASSERT_TRUE(creado.value("ok").toBool()) << creado.value("error").toString().toStdString();
    ASSERT_TRUE(esperar([&] { return !eventos("consulta").isEmpty(); }));
    const QJsonObject push = eventos("consulta").last();
    EXPECT_EQ(push.value("sub").toString(), subId);
    EXPECT_EQ(push.value("filas").toArray().at(0).toObject().value("nombre").toString(), "Pan");

    puente.cerrarConexion(conexion);
    EXPECT_EQ(servicios->consultas()->suscripciones(), 0);
}

TEST_F(ServiciosTest, TheSessionsTokensNeverCrossTheBridge)
{
    EXPECT_EQ(pedir("entrarConClave", {{"email", "ana@x.cl"}, {"clave", "mala"}}).value("error").toString(),
              "Correo o contraseña incorrectos.");
    const QJsonObject entrada = pedir("entrarConClave", {{"email", "ana@x.cl"}, {"clave", "secreta"}});
    ASSERT_TRUE(entrada.value("ok").toBool());
    EXPECT_EQ(pedir("sesion").value("valor").toObject().value("usuario").toObject().value("id").toString(), "u1");
    EXPECT_FALSE(pedir("almacenLeer", {{"clave", "murendal-local-auth"}}).value("ok").toBool());
    EXPECT_FALSE(pedir("almacenGuardar", {{"clave", "murendal-local-auth"}, {"valor", "{}"}}).value("ok").toBool());
    (void)pedir("almacenTodo");
    EXPECT_EQ(eventos("sesion").last().value("evento").toString(), "SIGNED_IN");
    for (const QByteArray &s : salidas) {
        EXPECT_FALSE(s.contains("acceso-")) << s.constData();
        EXPECT_FALSE(s.contains("refresco-")) << s.constData();
    }
}

TEST_F(ServiciosTest, ASyncPassThroughTheBridgeSellsAndUploads)
{
    nube.agregarFila("productos", {{"id", "p"}, {"nombre", "Queso"}, {"activo", 1}, {"negocio_id", "n1"}});
    nube.agregarFila("lotes", {{"id", "l"}, {"producto_id", "p"}, {"cantidad", "4"}, {"fecha_vencimiento", "2099-12-31"},
                               {"negocio_id", "n1"}});
    ASSERT_TRUE(pedir("entrarConClave", {{"email", "ana@x.cl"}, {"clave", "secreta"}}).value("ok").toBool());
    const QJsonObject pase = pedir("sincronizarTodo", {{"forzar", false}});
    EXPECT_EQ(pase.value("valor").toObject().value("estado").toString(), "hecho");
    const QJsonObject payload{{"p_items", QJsonArray{QJsonObject{{"producto_id", "p"}, {"cantidad", 1}, {"precio", 10}}}},
                              {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 10}}}}};
    const QJsonObject venta = pedir("encolarVenta", {{"payload", payload}, {"total", 10}, {"clienteId", "cv-1"}});
    ASSERT_TRUE(venta.value("ok").toBool()) << venta.value("error").toString().toStdString();
    EXPECT_EQ(venta.value("valor").toObject().value("id").toString(), "cv-1");
    ASSERT_TRUE(esperar([&] { return nube.llamadas("crear_venta").size() == 1; }));
    EXPECT_EQ(pedir("leerUltimaSync").value("valor").isDouble(), true);
}

TEST_F(ServiciosTest, UnsentCountsAndListsBelongToTheActiveBusiness)
{
    ASSERT_TRUE(pedir("almacenGuardar", {{"clave", "murendal-local:negocio-activo"}, {"valor", "n1"}}).value("ok").toBool());
    ASSERT_TRUE(pedir("encolarRegistro", {{"tipo", "gasto"}, {"registro", QJsonObject{{"id", "g1"}}}, {"descripcion", "g1"}})
                    .value("ok").toBool());
    ASSERT_TRUE(servicios->bd()->ejecutar("INSERT INTO pendientes (id, tipo, payload, creada_at, subida, negocio_id, error) "
                                          "VALUES ('viejo', 'gasto', '{}', '2026-01-01', 0, 'otro', 'x'), "
                                          "('viejo2', 'gasto', '{}', '2026-01-02', 0, 'otro', NULL)"));
    const auto leer = [&](const char *consulta, const QJsonObject &params = {}) {
        return pedir("suscribir", {{"consulta", consulta}, {"params", params}}).value("valor").toObject().value("filas").toArray();
    };
    EXPECT_EQ(leer("pendientesConteo").at(0).toObject().value("n").toInt(), 1);
    EXPECT_EQ(leer("colaRegistros").size(), 1);
    EXPECT_EQ(leer("colaRegistros", {{"tipo", "gasto"}}).size(), 1);
    EXPECT_EQ(leer("colaRegistros", {{"tipo", "compra"}}).size(), 0);
    EXPECT_TRUE(leer("rechazados").isEmpty());
    EXPECT_EQ(leer("pendientesOtroNegocio").size(), 2);
    // Another business becomes active: the counts follow it.
    const QJsonObject sub = pedir("suscribir", {{"consulta", "pendientesConteo"}, {"params", QJsonObject()}});
    const QString id = sub.value("valor").toObject().value("sub").toString();
    ASSERT_TRUE(pedir("almacenGuardar", {{"clave", "murendal-local:negocio-activo"}, {"valor", "otro"}}).value("ok").toBool());
    ASSERT_TRUE(esperar([&] {
        for (const QJsonObject &e : eventos("consulta"))
            if (e.value("sub").toString() == id)
                return true;
        return false;
    }));
    EXPECT_EQ(leer("rechazados").size(), 1);
    EXPECT_EQ(leer("pendientesConteo").at(0).toObject().value("n").toInt(), 2);
}
