#include "servicios_shell.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::shell;

struct ServiciosShellTest : ::testing::Test {
    Puente puente;
    AlmacenMemoria almacen;
    QList<QJsonObject> salidas;
    int conexion = 0;
    int salidasNube = 0;
    DatosUsuario usuario;
    std::unique_ptr<ServiciosShell> servicios;

    void SetUp() override
    {
        QObject::connect(&puente, &Puente::salida, &puente, [this](int, const QByteArray &m) {
            salidas.append(QJsonDocument::fromJson(m).object());
        });
        conexion = puente.abrirConexion("main");
        FuentesShell fuentes;
        fuentes.usuario = [this] { return usuario; };
        servicios = std::make_unique<ServiciosShell>(puente, almacen, fuentes, CostePin::minimo());
    }

    QJsonObject pedir(const char *cmd, const QJsonObject &args = {})
    {
        salidas.clear();
        const QJsonObject m{{"id", 1}, {"cmd", cmd}, {"args", args}};
        puente.recibir(conexion, QJsonDocument(m).toJson(QJsonDocument::Compact));
        return salidas.isEmpty() ? QJsonObject() : salidas.first();
    }
};

TEST_F(ServiciosShellTest, ThePinRoundTripThroughTheBridge)
{
    EXPECT_EQ(pedir("pin.hay").value("valor"), QJsonValue(false));
    EXPECT_EQ(pedir("pin.verificar", {{"pin", "9"}}).value("valor"), QJsonValue(true));

    EXPECT_TRUE(pedir("pin.guardar", {{"actual", ""}, {"nuevo", "2468"}}).value("ok").toBool());
    EXPECT_EQ(pedir("pin.hay").value("valor"), QJsonValue(true));
    EXPECT_EQ(pedir("pin.verificar", {{"pin", "2468"}}).value("valor"), QJsonValue(true));
    EXPECT_EQ(pedir("pin.verificar", {{"pin", "2469"}}).value("valor"), QJsonValue(false));

    const QJsonObject rechazo = pedir("pin.guardar", {{"actual", "1"}, {"nuevo", ""}});
    EXPECT_FALSE(rechazo.value("ok").toBool());
    EXPECT_EQ(rechazo.value("error").toString(), QStringLiteral("La clave actual no es correcta."));
    EXPECT_EQ(pedir("pin.hay").value("valor"), QJsonValue(true));

    EXPECT_TRUE(pedir("pin.guardar", {{"actual", "2468"}, {"nuevo", ""}}).value("ok").toBool());
    EXPECT_EQ(pedir("pin.hay").value("valor"), QJsonValue(false));
}

TEST_F(ServiciosShellTest, AccessFollowsWhatTheDeviceKnowsOfTheUser)
{
    QJsonObject a = pedir("shell.acceso").value("valor").toObject();
    EXPECT_TRUE(a.value("rol").isNull());
    EXPECT_FALSE(a.value("perfilConocido").toBool());
    EXPECT_FALSE(a.value("secciones").toArray().contains("config"));
    EXPECT_EQ(pedir("shell.seccion", {{"actual", "config"}}).value("valor"), QJsonValue("inicio"));

    usuario = {QStringLiteral("u1"), true, QStringLiteral("dueno")};
    a = pedir("shell.acceso").value("valor").toObject();
    EXPECT_EQ(a.value("rol"), QJsonValue("dueno"));
    EXPECT_TRUE(a.value("secciones").toArray().contains("config"));
    EXPECT_EQ(pedir("shell.seccion", {{"actual", "config"}}).value("valor"), QJsonValue("config"));
    EXPECT_EQ(a.value("menu").toArray().size(), 5);
}

TEST_F(ServiciosShellTest, SignOutForgetsTheDeviceFlagAtOnceEvenWithoutTheBackend)
{
    marcarActivado(almacen);
    EXPECT_EQ(pedir("equipo.activado").value("valor"), QJsonValue(true));
    pedir("sesion.cerrar");
    bool evento = false;
    for (const QJsonObject &s : salidas)
        evento = evento || (s.value("evento") == "sesion" && s.value("datos").toObject().value("evento") == "SIGNED_OUT");
    EXPECT_TRUE(evento);
    EXPECT_FALSE(equipoActivado(almacen));
    EXPECT_EQ(pedir("equipo.activado").value("valor"), QJsonValue(false));
}
