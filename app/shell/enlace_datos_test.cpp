#include "enlace_datos.h"

#include "data/nube_falsa.h"
#include "data/prueba_qt.h"
#include "data/servicios_datos.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;
using namespace murendal::shell;

// The shell on top of the real data services, with the backend replaced by the in-memory one.
struct EnlaceDatosTest : ::testing::Test {
    QTemporaryDir dir;
    NubeFalsa nube;
    Puente puente;
    std::unique_ptr<ServiciosDatos> datos;
    AlmacenMemoria *almacen = nullptr;
    QList<QJsonObject> salidas;
    int conexion = 0;
    int id = 1;

    void SetUp() override
    {
        app();
        nube.agregarUsuario("caja@x.cl", "secreta", "u-cajero", "n1");
        nube.agregarFila("perfiles", {{"id", "u-cajero"}, {"rol", "cajero"}, {"nombre", "Caja"}, {"negocio_id", "n1"}});
        nube.agregarFila("perfiles", {{"id", "u-dueno"}, {"rol", "dueno"}, {"nombre", "Dueña"}, {"negocio_id", "n1"}});
        nube.configuracion("n1") = {{"negocio_id", "n1"}, {"nombre", "Almacén"}, {"moneda", "CLP"}, {"pais", "chile"},
                                    {"rubro", "general"}};
        datos = std::make_unique<ServiciosDatos>(
            puente, AjustesDatos{dir.path(), QUrl("http://127.0.0.1:1"), "clave"}, static_cast<TransporteHttp *>(&nube));
        ASSERT_TRUE(datos->errorApertura().isEmpty());
        auto propio = std::make_unique<AlmacenMemoria>();
        almacen = propio.get();
        crearServiciosShell(puente, *datos, std::move(propio), &puente);
        QObject::connect(&puente, &Puente::salida, &puente, [this](int, const QByteArray &m) {
            salidas.append(QJsonDocument::fromJson(m).object());
        });
        conexion = puente.abrirConexion("main");
    }

    QJsonObject pedir(const QString &cmd, const QJsonObject &args = {})
    {
        const int mio = id++;
        puente.recibir(conexion, QJsonDocument(QJsonObject{{"id", mio}, {"cmd", cmd}, {"args", args}}).toJson());
        QJsonObject respuesta;
        EXPECT_TRUE(esperar([&] {
            for (const QJsonObject &s : salidas)
                if (s.value("id").toInt() == mio) {
                    respuesta = s;
                    return true;
                }
            return false;
        })) << cmd.toStdString();
        return respuesta;
    }
};

TEST_F(EnlaceDatosTest, SigningInMarksTheDeviceAndTheMenuFollowsTheDownloadedProfile)
{
    QJsonObject acceso = pedir("accesoShell").value("valor").toObject();
    EXPECT_FALSE(acceso.value("perfilConocido").toBool());
    EXPECT_FALSE(acceso.value("secciones").toArray().contains("config"));
    EXPECT_FALSE(pedir("equipoActivado").value("valor").toBool());

    ASSERT_TRUE(pedir("entrarConClave", {{"email", "caja@x.cl"}, {"clave", "secreta"}}).value("ok").toBool());
    EXPECT_TRUE(pedir("equipoActivado").value("valor").toBool());
    // The sign-in started a pass, which brings the profiles: the user is a cashier.
    ASSERT_TRUE(esperar([&] {
        return pedir("accesoShell").value("valor").toObject().value("rol").toString() == QLatin1String("cajero");
    }));
    acceso = pedir("accesoShell").value("valor").toObject();
    EXPECT_TRUE(acceso.value("perfilConocido").toBool());
    EXPECT_EQ(acceso.value("secciones").toArray(),
              QJsonArray({"inicio", "venta", "conteo", "devoluciones", "inventario"}));
}

TEST_F(EnlaceDatosTest, SignOutEndsTheDeviceSessionAtOnceEvenWithoutTheBackend)
{
    ASSERT_TRUE(pedir("entrarConClave", {{"email", "caja@x.cl"}, {"clave", "secreta"}}).value("ok").toBool());
    ASSERT_FALSE(pedir("sesion").value("valor").isNull());
    nube.armar(Falla(1, Falla::Tipo::SinRespuesta, 0, true));
    salidas.clear();
    EXPECT_TRUE(pedir("cerrarSesion").value("ok").toBool());
    EXPECT_TRUE(pedir("sesion").value("valor").isNull());
    EXPECT_FALSE(equipoActivado(*almacen));
    bool salio = false;
    for (const QJsonObject &s : salidas)
        salio = salio || (s.value("evento") == "sesion" && s.value("datos").toObject().value("evento") == "SIGNED_OUT");
    EXPECT_TRUE(salio);
}
