/*
 * Tests the shell services through the same JSON message path the page uses. Each request goes
 * into Puente as an id/cmd/args document, and its answer is picked out of the captured outgoing
 * messages by that id. The fixture seeds two backend users, three profile rows over two businesses
 * and the first business's configuration, then builds the data services and the shell over a
 * temporary folder. arrancar can run again to start the program anew over the same folder,
 * settings store and backend. The tests cover access before and after the first pass brings the
 * profiles, sign-out with the backend failing, and which requests the PIN lock refuses.
 */
#include "enlace_datos.h"

#include "data/bd_local.h"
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
    AlmacenMemoria ajustes; // the shell's own settings, kept across starts
    // Lets a test read the settings the shell was built over, as the sign-out test does with
    // equipoActivado.
    AlmacenMemoria *almacen = &ajustes;
    std::unique_ptr<Puente> puente;
    std::unique_ptr<ServiciosDatos> datos;
    ServiciosShell *shell = nullptr;
    // Every outgoing message of the current start, parsed as JSON; arrancar clears it.
    QList<QJsonObject> salidas;
    int conexion = 0;
    // Kept across restarts; each request takes the next value, so pedir can tell its own answer
    // from every other message.
    int id = 1;

    // The backend is seeded before arrancar so that the first start already sees the users,
    // profiles and configuration.
    void SetUp() override
    {
        app();
        nube.agregarUsuario("caja@x.cl", "secreta", "u-cajero", "n1");
        nube.agregarUsuario("otro@x.cl", "secreta", "u-otro", "n2");
        nube.agregarFila("perfiles", {{"id", "u-cajero"}, {"rol", "cajero"}, {"nombre", "Caja"}, {"negocio_id", "n1"}});
        nube.agregarFila("perfiles", {{"id", "u-dueno"}, {"rol", "dueno"}, {"nombre", "Dueña"}, {"negocio_id", "n1"}});
        nube.agregarFila("perfiles", {{"id", "u-otro"}, {"rol", "dueno"}, {"nombre", "Otro"}, {"negocio_id", "n2"}});
        nube.configuracion("n1") = {{"negocio_id", "n1"}, {"nombre", "Almacén"}, {"moneda", "CLP"}, {"pais", "chile"},
                                    {"rubro", "general"}};
        arrancar();
    }

    // A start of the program over the same folder, settings and backend.
    void arrancar()
    {
        // The old data services are dropped before new ones open the same folder. The shell is
        // parented to the Puente, so replacing the Puente on the next line also ends the previous
        // shell.
        datos.reset();
        puente = std::make_unique<Puente>();
        salidas.clear();
        datos = std::make_unique<ServiciosDatos>(
            *puente, AjustesDatos{dir.path(), QUrl("http://127.0.0.1:1"), "clave"}, static_cast<TransporteHttp *>(&nube));
        // An ASSERT inside a void helper returns only from arrancar; the test continues unless it
        // checks for the fatal failure.
        ASSERT_TRUE(datos->errorApertura().isEmpty());
        shell = crearServiciosShell(*puente, *datos, std::make_unique<AlmacenSobre<AlmacenMemoria>>(ajustes), puente.get());
        // The connection number is ignored: every message is kept, and pedir filters by id.
        QObject::connect(puente.get(), &Puente::salida, puente.get(), [this](int, const QByteArray &m) {
            salidas.append(QJsonDocument::fromJson(m).object());
        });
        conexion = puente->abrirConexion("main");
    }

    // Sends one command and waits until a message carrying the same id turns up in salidas. If the
    // wait fails, the failure names the command and an empty object comes back, so later checks
    // fail instead of crashing.
    QJsonObject pedir(const QString &cmd, const QJsonObject &args = {})
    {
        const int mio = id++;
        puente->recibir(conexion, QJsonDocument(QJsonObject{{"id", mio}, {"cmd", cmd}, {"args", args}}).toJson());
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
    // For tests that only need a signed-in user; the email is named if the sign-in is refused.
    void entrar(const char *email)
    {
        ASSERT_TRUE(pedir("entrarConClave", {{"email", email}, {"clave", "secreta"}}).value("ok").toBool()) << email;
    }
};

// Before sign-in no profile is known, so config is hidden and the device is not yet activated.
// After sign-in the role arrives only once the pass has copied the profiles, hence the wait. The
// final list is the cashier's five sections of a general shop in Chile.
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

// The backend is armed to fail before sign-out, yet the answer is still ok. The session becomes
// null, the activation flag is cleared from the settings, and a SIGNED_OUT session event goes out.
TEST_F(EnlaceDatosTest, SignOutEndsTheDeviceSessionAtOnceEvenWithoutTheBackend)
{
    ASSERT_TRUE(pedir("entrarConClave", {{"email", "caja@x.cl"}, {"clave", "secreta"}}).value("ok").toBool());
    ASSERT_FALSE(pedir("sesion").value("valor").isNull());
    nube.armar(Falla(1, Falla::Tipo::SinRespuesta, 0, true));
    // Cleared so that only messages caused by the sign-out are searched for the event.
    salidas.clear();
    EXPECT_TRUE(pedir("cerrarSesion").value("ok").toBool());
    EXPECT_TRUE(pedir("sesion").value("valor").isNull());
    EXPECT_FALSE(equipoActivado(*almacen));
    bool salio = false;
    for (const QJsonObject &s : salidas)
        salio = salio || (s.value("evento") == "sesion" && s.value("datos").toObject().value("evento") == "SIGNED_OUT");
    EXPECT_TRUE(salio);
}

// The lock stands in front of the device's user: no other account's sign-in, no Google code and
// no pass gets past it, and the session and the copied tables stay as they were. Only the PIN.
TEST_F(EnlaceDatosTest, AtTheLockOnlyThePinAnswers)
{
    entrar("caja@x.cl");
    ASSERT_TRUE(esperar([&] {
        return pedir("accesoShell").value("valor").toObject().value("rol").toString() == QLatin1String("cajero");
    }));
    ASSERT_TRUE(pedir("guardarPin", {{"actual", ""}, {"nuevo", "2468"}}).value("ok").toBool());
    // The sign-in's pass (it brought the profile) ends before this run does.
    ASSERT_TRUE(esperar([&] { return !pedir("estadoSync").value("valor").toObject().value("sincronizando").toBool(); }));
    // The PIN is stored during this start; only the restart puts the lock in front.
    arrancar(); // the PIN locks from the next start
    ASSERT_TRUE(pedir("bloqueoEntrada").value("valor").toObject().value("activo").toBool());
    // A snapshot of the local profile table, compared after the refused requests to show that
    // nothing was copied in.
    const auto perfiles = [&] { return datos->bd()->filas("SELECT id, rol FROM perfiles ORDER BY id").valor(); };
    const auto antes = perfiles();
    // Cleared so that only the requests made while locked are checked below.
    nube.limpiarPeticiones();

    struct Caso {
        const char *cmd;
        QJsonObject args;
    } casos[] = {
        {"entrarConClave", {{"email", "otro@x.cl"}, {"clave", "secreta"}}},
        {"canjearGoogle", {{"codigo", "codigo-de-otro"}}},
        {"urlGoogle", {{"puerto", 8123}}},
        {"refrescoLigero", {}},
        {"recuperarClave", {{"email", "otro@x.cl"}}},
    };
    // Each of these is refused with the lock's error, whether it would sign in, exchange a code,
    // build a URL, sync or ask for a password reset.
    for (const Caso &c : casos)
        EXPECT_EQ(pedir(c.cmd, c.args).value("error").toString(), kConBloqueo) << c.cmd;
    // None of them reached the backend as a password grant, a PKCE exchange or a recovery request.
    for (const PeticionHttp &p : nube.peticiones()) {
        const QString url = p.url.toString();
        EXPECT_FALSE(url.contains("grant_type=password") || url.contains("grant_type=pkce") || url.contains("/recover"))
            << url.toStdString();
    }
    EXPECT_EQ(pedir("sesion").value("valor").toObject().value("usuario").toObject().value("id").toString(), "u-cajero");
    EXPECT_EQ(perfiles(), antes);

    // The right PIN, and the same requests answer again.
    ASSERT_EQ(pedir("verificarPin", {{"pin", "2468"}}).value("valor"), QJsonValue(true));
    EXPECT_TRUE(pedir("refrescoLigero").value("ok").toBool());
}
