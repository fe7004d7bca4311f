/*
 * Tests drive ServiciosShell through a Puente connection named "main". Each request goes in as a
 * JSON message with id, cmd and args, and the first message the bridge emits back is read as the
 * answer, whose "ok", "valor" or "error" fields the checks inspect. The fixtures swap the shell's
 * sources (user, sync, Google URL and code exchange, session, clock) for lambdas that return test
 * values and record what they were given. BloqueoTest builds new shells on the same settings
 * store, witness store and clock to play restarts of one device. The helpers esperaTrasFallos,
 * textoDuracion and AlmacenAjustes are also checked directly.
 */
#include "servicios_shell.h"

#include "almacen_ajustes.h"
#include "data/almacen_local.h"
#include "pkce.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::shell;

// Fixture with one shell on an in-memory store. Its fields hold what the fake sources return and
// what they were called with, so each test sets or reads them around a request.
struct ServiciosShellTest : ::testing::Test {
    Puente puente;
    AlmacenMemoria almacen;
    // Every message the bridge emitted, parsed as a JSON object; pedir clears it before each
    // request.
    QList<QJsonObject> salidas;
    int conexion = 0;
    int salidasNube = 0;
    DatosUsuario usuario;
    // Counts calls to the sync source, so alCambiarSesion tests read it as the number of passes
    // started.
    int pases = 0;
    // What the Google sources last received: the redirect and PKCE challenge from urlGoogle, and
    // the verifier from canjearCodigo. An empty verificadorCanjeado means the exchange source was
    // never reached.
    QString redireccion, desafio, verificadorCanjeado;
    // Chooses whether the fake exchange finishes with success or with an invalid_grant failure.
    bool canjeOk = true;
    bool haySesion = true; // a signed-in user, so the shell's own commands answer
    // Declared after the fields its sources capture, so it is destroyed before them.
    std::unique_ptr<ServiciosShell> servicios;

    void SetUp() override
    {
        // Connected before the connection opens, so no output is missed; a message that does not
        // parse as a JSON object is kept as an empty object.
        QObject::connect(&puente, &Puente::salida, &puente, [this](int, const QByteArray &m) {
            salidas.append(QJsonDocument::fromJson(m).object());
        });
        conexion = puente.abrirConexion("main");
        FuentesShell fuentes;
        fuentes.usuario = [this] { return usuario; };
        fuentes.sincronizar = [this] { ++pases; };
        fuentes.urlGoogle = [this](const QString &r, const QString &d) {
            redireccion = r;
            desafio = d;
            // A fixed URL that never holds the verifier, so the Google test can check both its
            // prefix and that the verifier is absent from it.
            return QUrl(QStringLiteral("http://127.0.0.1:9/auth/v1/authorize?provider=google"));
        };
        // Calls fin before it returns, so the reply to canjearGoogle is already emitted when pedir
        // returns.
        fuentes.canjearCodigo = [this](const QString &, const QString &v, std::function<void(Resultado<void>)> fin) {
            verificadorCanjeado = v;
            fin(canjeOk ? Resultado<void>() : Resultado<void>(Fallo{QStringLiteral("invalid_grant")}));
        };
        fuentes.haySesion = [this] { return haySesion; };
        servicios = std::make_unique<ServiciosShell>(puente, almacen, fuentes, CostePin::minimo());
    }

    // Sends one command with id 1 and returns the first emitted message, or an empty object if
    // nothing came out. Each reply is read before the next request is sent.
    QJsonObject pedir(const char *cmd, const QJsonObject &args = {})
    {
        salidas.clear();
        const QJsonObject m{{"id", 1}, {"cmd", cmd}, {"args", args}};
        puente.recibir(conexion, QJsonDocument(m).toJson(QJsonDocument::Compact));
        // Only the first message is returned; a test that looks for an event emitted beside a
        // reply walks salidas instead.
        return salidas.isEmpty() ? QJsonObject() : salidas.first();
    }
};

// With no PIN set, verificarPin accepts any PIN, "9" here. A PIN can be set from an empty current
// one. After that only 2468 verifies, and removing the PIN means sending the right current PIN
// with an empty new one.
TEST_F(ServiciosShellTest, ThePinRoundTripThroughTheBridge)
{
    EXPECT_EQ(pedir("hayPin").value("valor"), QJsonValue(false));
    EXPECT_EQ(pedir("verificarPin", {{"pin", "9"}}).value("valor"), QJsonValue(true));

    EXPECT_TRUE(pedir("guardarPin", {{"actual", ""}, {"nuevo", "2468"}}).value("ok").toBool());
    EXPECT_EQ(pedir("hayPin").value("valor"), QJsonValue(true));
    EXPECT_EQ(pedir("verificarPin", {{"pin", "2468"}}).value("valor"), QJsonValue(true));
    EXPECT_EQ(pedir("verificarPin", {{"pin", "2469"}}).value("valor"), QJsonValue(false));

    // A wrong current PIN is refused with its message and leaves the PIN stored.
    const QJsonObject rechazo = pedir("guardarPin", {{"actual", "1"}, {"nuevo", ""}});
    EXPECT_FALSE(rechazo.value("ok").toBool());
    EXPECT_EQ(rechazo.value("error").toString(), QStringLiteral("La clave actual no es correcta."));
    EXPECT_EQ(pedir("hayPin").value("valor"), QJsonValue(true));

    EXPECT_TRUE(pedir("guardarPin", {{"actual", "2468"}, {"nuevo", ""}}).value("ok").toBool());
    EXPECT_EQ(pedir("hayPin").value("valor"), QJsonValue(false));
}

// A default DatosUsuario gives a null role, an unknown profile and no config section. Once the
// user is ("u1", true, "dueno"), config appears and the menu has 5 entries.
TEST_F(ServiciosShellTest, AccessFollowsWhatTheDeviceKnowsOfTheUser)
{
    QJsonObject a = pedir("accesoShell").value("valor").toObject();
    EXPECT_TRUE(a.value("rol").isNull());
    EXPECT_FALSE(a.value("perfilConocido").toBool());
    EXPECT_FALSE(a.value("secciones").toArray().contains("config"));

    usuario = {QStringLiteral("u1"), true, QStringLiteral("dueno")};
    a = pedir("accesoShell").value("valor").toObject();
    EXPECT_EQ(a.value("rol"), QJsonValue("dueno"));
    EXPECT_TRUE(a.value("secciones").toArray().contains("config"));
    EXPECT_EQ(a.value("menu").toArray().size(), 5);
}

// No source in this fixture handles signing out, so the SIGNED_OUT event and the cleared device
// flag both come from the shell itself.
TEST_F(ServiciosShellTest, SignOutForgetsTheDeviceFlagAtOnceEvenWithoutTheBackend)
{
    marcarActivado(almacen);
    EXPECT_EQ(pedir("equipoActivado").value("valor"), QJsonValue(true));
    pedir("cerrarSesion");
    bool evento = false;
    // The event may come before or after the reply, so every emitted message is checked.
    for (const QJsonObject &s : salidas)
        evento = evento || (s.value("evento") == "sesion" && s.value("datos").toObject().value("evento") == "SIGNED_OUT");
    EXPECT_TRUE(evento);
    EXPECT_FALSE(equipoActivado(almacen));
    EXPECT_EQ(pedir("equipoActivado").value("valor"), QJsonValue(false));
}

// Events that report no session leave the device unmarked and start no pass. Each reported session
// marks it and starts one pass, so pases reads 1 after SIGNED_IN and 2 after TOKEN_REFRESHED.
TEST_F(ServiciosShellTest, AReportedSessionMarksTheDeviceAndStartsAPass)
{
    struct Caso {
        const char *evento;
        bool presente;
        bool activado;
        int pases;
    };
    const Caso casos[] = {
        {"INITIAL_SESSION", false, false, 0},
        {"SIGNED_OUT", false, false, 0},
        {"SIGNED_IN", true, true, 1},
        {"TOKEN_REFRESHED", true, true, 2},
    };
    // The cases run in order on one shell, so the mark and the pass count carry over from case to
    // case.
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.evento);
        servicios->alCambiarSesion(QString::fromLatin1(c.evento), c.presente);
        EXPECT_EQ(equipoActivado(almacen), c.activado);
        EXPECT_EQ(pases, c.pases);
    }
}

// The page only ever gets a URL built from the challenge. The exchange receives a verifier whose
// PKCE challenge matches the one handed to urlGoogle. A second exchange of the same code fails, so
// the verifier serves once.
TEST_F(ServiciosShellTest, GoogleSignInKeepsTheVerifierInTheCoreAndUsesItOnce)
{
    const QJsonObject url = pedir("urlGoogle", {{"puerto", 8123}});
    ASSERT_TRUE(url.value("ok").toBool());
    EXPECT_TRUE(url.value("valor").toString().startsWith("http://127.0.0.1:9/auth/v1/authorize"));
    EXPECT_EQ(redireccion, QStringLiteral("http://localhost:8123"));

    EXPECT_TRUE(pedir("canjearGoogle", {{"codigo", "abc"}}).value("ok").toBool());
    ASSERT_FALSE(verificadorCanjeado.isEmpty());
    EXPECT_EQ(desafioPkce(verificadorCanjeado), desafio);
    EXPECT_FALSE(url.value("valor").toString().contains(verificadorCanjeado));

    const QJsonObject segunda = pedir("canjearGoogle", {{"codigo", "abc"}});
    EXPECT_FALSE(segunda.value("ok").toBool());
    EXPECT_EQ(segunda.value("error").toString(), QStringLiteral("No se pudo completar el inicio con Google."));
}

// Port 0 fails building the URL. After cancelarGoogle the exchange fails without reaching its
// source. A failing exchange source answers with the generic completion text.
TEST_F(ServiciosShellTest, GoogleFailuresAnswerTheirOwnTexts)
{
    EXPECT_EQ(pedir("urlGoogle", {{"puerto", 0}}).value("error").toString(),
              QStringLiteral("No se pudo iniciar con Google."));

    ASSERT_TRUE(pedir("urlGoogle", {{"puerto", 8123}}).value("ok").toBool());
    pedir("cancelarGoogle");
    EXPECT_FALSE(pedir("canjearGoogle", {{"codigo", "abc"}}).value("ok").toBool());
    // Empty because the cancelled exchange never called the source, and no earlier step in this
    // test exchanged a code.
    EXPECT_TRUE(verificadorCanjeado.isEmpty());

    // A new URL is requested first, because the cancel left no pending sign-in.
    canjeOk = false;
    ASSERT_TRUE(pedir("urlGoogle", {{"puerto", 8123}}).value("ok").toBool());
    EXPECT_EQ(pedir("canjearGoogle", {{"codigo", "abc"}}).value("error").toString(),
              QStringLiteral("No se pudo completar el inicio con Google."));
}

// A store that says what was wrong with its file when it was opened.
struct AlmacenConProblema : AlmacenMemoria {
    // Empty means no problem; the cases set it to play a damaged file.
    QString texto;
    QString problema() const override { return texto; }
};

// An intact store with a session, or a device never signed in, needs no password. A damaged store,
// or a lost flag while a session is kept, needs one. A new shell on the same store still needs it,
// TOKEN_REFRESHED does not lift it, and only SIGNED_IN does.
TEST(RequiereClaveTest, LostKeysWaitForASignInWithThePassword)
{
    struct Caso {
        const char *nombre;
        QString problema;
        bool activado, haySesion, requiere;
    } casos[] = {
        {"an intact store", {}, true, true, false},
        {"a damaged store", "Los ajustes estaban dañados.", false, false, true},
        {"the flag lost while a session is kept", {}, false, true, true},
        {"never signed in", {}, false, false, false},
    };
    for (const Caso &c : casos) {
        Puente puente;
        AlmacenConProblema almacen;
        almacen.texto = c.problema;
        if (c.activado)
            marcarActivado(almacen);
        // Default sources: these checks use only the store and the session flag given to
        // revisarAlEmpezar.
        ServiciosShell s(puente, almacen, FuentesShell{}, CostePin::minimo());
        s.revisarAlEmpezar(c.haySesion);
        EXPECT_EQ(s.requiereClave(), c.requiere) << c.nombre;
        if (!c.requiere)
            continue;
        // It survives a restart, and a refresh proves nothing.
        ServiciosShell otra(puente, almacen, FuentesShell{}, CostePin::minimo());
        // This shell never runs revisarAlEmpezar, so the requirement must come from what the store
        // kept.
        EXPECT_TRUE(otra.requiereClave()) << c.nombre;
        otra.alCambiarSesion("TOKEN_REFRESHED", true);
        EXPECT_TRUE(otra.requiereClave()) << c.nombre;
        otra.alCambiarSesion("SIGNED_IN", true);
        EXPECT_FALSE(otra.requiereClave()) << c.nombre;
    }
}

// With the fixture's empty in-memory store, no device problem is listed and no password is
// required.
TEST_F(ServiciosShellTest, TheDamagedFilesOfBothLayersAreToldTogether)
{
    EXPECT_TRUE(pedir("problemasEquipo").value("valor").toArray().isEmpty());
    EXPECT_EQ(pedir("equipoRequiereClave").value("valor"), QJsonValue(false));
}

// A missing file, or one that was written to and then had its only key removed, reports no
// problem. An emptied file and a file of garbage bytes are both reported with the file's name and
// the lost-PIN text, hold no PIN, and are moved aside under a ".danado-" suffix.
TEST(AlmacenAjustesTest, ADamagedOrEmptiedFileIsSetAsideAndTold)
{
    QTemporaryDir dir;
    const QString ruta = dir.filePath("murendal-local-ajustes.ini");
    {
        AlmacenAjustes nuevo(ruta);
        EXPECT_TRUE(nuevo.problema().isEmpty()) << "no file yet is no problem";
        ASSERT_TRUE(nuevo.guardar(kClaveActivada, "1"));
        ASSERT_TRUE(nuevo.borrar(kClaveActivada)); // signed out, no PIN: still a sound file
    }
    EXPECT_TRUE(AlmacenAjustes(ruta).problema().isEmpty());

    // The explicit length of 17 keeps the embedded zero byte in the garbage case.
    const QByteArray casos[] = {QByteArray(), QByteArray("\x00\x01\xff garbage\n[[[\n\x7f", 17)};
    for (const QByteArray &contenido : casos) {
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contenido);
        f.close();
        AlmacenAjustes danado(ruta);
        EXPECT_TRUE(danado.problema().contains("murendal-local-ajustes.ini")) << danado.problema().toStdString();
        EXPECT_TRUE(danado.problema().contains("Se perdió la clave de entrada"));
        EXPECT_FALSE(danado.leer(kClavePin).has_value());
        const QStringList apartados = QDir(dir.path()).entryList({"murendal-local-ajustes.ini.danado-*"});
        EXPECT_FALSE(apartados.isEmpty());
        // The set-aside copies are removed, so the next case has to produce its own.
        for (const QString &a : apartados)
            QFile::remove(dir.filePath(a));
    }
}

// The PIN lock as the core keeps it: one device's stores and clock across restarts.
struct BloqueoTest : ::testing::Test {
    // Both stores outlive every shell the fixture builds, which is how state carries across
    // restarts; testigo is shared with each shell through FuentesShell.
    AlmacenMemoria ajustes;
    std::shared_ptr<AlmacenMemoria> testigo = std::make_shared<AlmacenMemoria>();
    // The clock each shell reads through ahoraMs, in ms since the epoch; tests move it to let
    // waits pass or to set the clock back.
    qint64 ahora = 1'700'000'000'000;
    Puente puente;
    QList<QJsonObject> salidas;
    int conexion = 0;
    std::unique_ptr<ServiciosShell> servicios;

    // Marks the device as activated, sets PIN 2468 and starts again, so each test begins on a
    // locked shell.
    void SetUp() override
    {
        QObject::connect(&puente, &Puente::salida, &puente, [this](int, const QByteArray &m) {
            salidas.append(QJsonDocument::fromJson(m).object());
        });
        conexion = puente.abrirConexion("main");
        marcarActivado(ajustes);
        arrancar();
        ASSERT_TRUE(pedir("guardarPin", {{"actual", ""}, {"nuevo", "2468"}}).value("ok").toBool());
        arrancar(); // the PIN locks from the next start
    }

    // A start of the program on the same device.
    void arrancar(bool haySesion = false)
    {
        // The old shell is destroyed before the new one is built on the same bridge and stores.
        servicios.reset();
        FuentesShell f;
        // The session source always says no; the haySesion argument only reaches revisarAlEmpezar.
        f.haySesion = [] { return false; };
        f.testigo = testigo;
        f.ahoraMs = [this] { return ahora; };
        servicios = std::make_unique<ServiciosShell>(puente, ajustes, f, CostePin::minimo());
        servicios->revisarAlEmpezar(haySesion);
    }

    QJsonObject pedir(const char *cmd, const QJsonObject &args = {})
    {
        salidas.clear();
        puente.recibir(conexion, QJsonDocument(QJsonObject{{"id", 1}, {"cmd", cmd}, {"args", args}}).toJson());
        return salidas.isEmpty() ? QJsonObject() : salidas.first();
    }
    QJsonObject verificar(const char *pin) { return pedir("verificarPin", {{"pin", pin}}); }
};

// While the lock is on, other commands answer kConBloqueo, equipoActivado still answers, and of
// the two events only sesion is delivered. A wrong PIN keeps the lock; the right one lifts it.
TEST_F(BloqueoTest, WhileTheLockIsOnOnlyItsOwnCommandsAnswer)
{
    EXPECT_EQ(pedir("bloqueoEntrada").value("valor").toObject().value("activo"), QJsonValue(true));
    EXPECT_EQ(pedir("accesoShell").value("error").toString(), kConBloqueo);
    EXPECT_EQ(pedir("guardarPin", {{"actual", "2468"}, {"nuevo", ""}}).value("error").toString(), kConBloqueo);
    EXPECT_EQ(pedir("equipoActivado").value("valor"), QJsonValue(true)) << "the gate still reads the device";
    salidas.clear();
    puente.emitirEvento("almacen", QJsonObject{{"clave", "murendal:impresora"}});
    puente.emitirEvento("sesion", QJsonObject{{"evento", "TOKEN_REFRESHED"}});
    ASSERT_EQ(salidas.size(), 1) << "only the gate's event reaches a locked page";
    EXPECT_EQ(salidas[0].value("evento").toString(), "sesion");

    EXPECT_EQ(verificar("1111").value("valor"), QJsonValue(false));
    EXPECT_EQ(pedir("accesoShell").value("error").toString(), kConBloqueo);
    EXPECT_EQ(verificar("2468").value("valor"), QJsonValue(true));
    EXPECT_EQ(pedir("bloqueoEntrada").value("valor").toObject().value("activo"), QJsonValue(false));
    EXPECT_TRUE(pedir("accesoShell").value("ok").toBool());
}

// After kFallosSinEspera - 1 plain refusals, the next wrong PIN starts a 30 s wait, and during it
// even the right PIN gets the wait text. The wait carries across restarts, is not stretched by a
// clock set back, grows to 1 minute on the next failure, and ends with the right PIN, which clears
// both counters in testigo.
TEST_F(BloqueoTest, WrongPinsWaitLongerEachTimeAndTheWaitSurvivesARestart)
{
    for (int i = 1; i < kFallosSinEspera; ++i)
        EXPECT_EQ(verificar("1111").value("valor"), QJsonValue(false)) << i;
    EXPECT_EQ(verificar("1111").value("error").toString(),
              "Clave incorrecta. Demasiados intentos. Espera 30 segundos antes de volver a intentar.");
    // The right PIN is not even looked at while the wait runs.
    EXPECT_EQ(verificar("2468").value("error").toString(),
              "Demasiados intentos. Espera 30 segundos antes de volver a intentar.");
    // The wait is counted against a stored end time, so after 10 s and a restart 20 s are left.
    ahora += 10'000;
    arrancar();
    EXPECT_EQ(pedir("bloqueoEntrada").value("valor").toObject().value("espera").toString(),
              "Demasiados intentos. Espera 20 segundos antes de volver a intentar.");
    EXPECT_EQ(verificar("2468").value("error").toString(),
              "Demasiados intentos. Espera 20 segundos antes de volver a intentar.");
    // A clock set back a day does not lengthen the wait.
    ahora -= 86'400'000;
    // With the clock a day behind, the wait shows as 30 s, the full length for this count, not a
    // day and 20 s.
    EXPECT_EQ(verificar("2468").value("error").toString(),
              "Demasiados intentos. Espera 30 segundos antes de volver a intentar.");
    // Undoes the day and adds the 20 s still left, so the wait is over and the next wrong PIN
    // moves on to the next length.
    ahora += 86'400'000 + 20'000;
    EXPECT_EQ(verificar("1111").value("error").toString(),
              "Clave incorrecta. Demasiados intentos. Espera 1 minuto antes de volver a intentar.");
    ahora += 60'000;
    EXPECT_EQ(verificar("2468").value("valor"), QJsonValue(true));
    EXPECT_FALSE(testigo->leer(kClavePinFallos).has_value()) << "the right PIN starts the count again";
    EXPECT_FALSE(testigo->leer(kClavePinEsperaHasta).has_value());
}

// After unlocking, wrong current PINs in guardarPin count as failures too: kFallosSinEspera - 1
// get the plain message, the next starts a wait, and the PIN stays stored.
TEST_F(BloqueoTest, ChangingThePinCountsWrongCurrentPinsToo)
{
    ASSERT_EQ(verificar("2468").value("valor"), QJsonValue(true));
    for (int i = 1; i < kFallosSinEspera; ++i)
        EXPECT_EQ(pedir("guardarPin", {{"actual", "1"}, {"nuevo", ""}}).value("error").toString(),
                  "La clave actual no es correcta.");
    EXPECT_TRUE(pedir("guardarPin", {{"actual", "1"}, {"nuevo", ""}}).value("error").toString().startsWith(
        "Clave incorrecta. Demasiados intentos."));
    EXPECT_TRUE(leerPin(ajustes).has_value());
}

// With the PIN line gone and a session kept, the shell asks for the password instead of locking,
// accesoShell answers kSinUsuario, and exactly one problem is listed. Deleting kClaveRequiereClave
// as well still asks. Only SIGNED_IN clears the requirement and the problem.
TEST_F(BloqueoTest, ASettingsFileThatLostItsPinLineAsksForThePassword)
{
    // Only the PIN's line goes; the device flag and everything else stay.
    ASSERT_TRUE(ajustes.borrar(kClavePin));
    arrancar(true);
    EXPECT_TRUE(servicios->requiereClave());
    EXPECT_FALSE(servicios->bloqueado()) << "there is no PIN to ask for: the password is";
    EXPECT_EQ(pedir("accesoShell").value("error").toString(), kSinUsuario);
    const QJsonArray problemas = pedir("problemasEquipo").value("valor").toArray();
    ASSERT_EQ(problemas.size(), 1);
    EXPECT_TRUE(problemas[0].toObject().value("texto").toString().contains("perdieron la clave de entrada"));

    // Dropping the line that asks for the password as well does not open it either.
    ASSERT_TRUE(ajustes.borrar(kClaveRequiereClave));
    arrancar(true);
    EXPECT_TRUE(servicios->requiereClave());

    // A sign-in with the password vouches for the user; the next start opens as usual.
    servicios->alCambiarSesion("SIGNED_IN", true);
    EXPECT_FALSE(servicios->requiereClave());
    arrancar(true);
    EXPECT_FALSE(servicios->requiereClave());
    EXPECT_TRUE(pedir("problemasEquipo").value("valor").toArray().isEmpty());
}

// The testigo's PIN mark is removed while the PIN stays in the settings. A start then writes the
// mark back as "1" without asking for the password. Removing the PIN through guardarPin clears the
// mark, so the next start neither asks nor locks.
TEST_F(BloqueoTest, APinSetBeforeTheWitnessIsRecordedAtStart)
{
    ASSERT_TRUE(testigo->borrar(kClavePinPuesto));
    arrancar();
    EXPECT_FALSE(servicios->requiereClave());
    EXPECT_EQ(testigo->leer(kClavePinPuesto), QStringLiteral("1"));
    // And removing the PIN the proper way clears it: no false alarm at the next start.
    ASSERT_EQ(verificar("2468").value("valor"), QJsonValue(true));
    ASSERT_TRUE(pedir("guardarPin", {{"actual", "2468"}, {"nuevo", ""}}).value("ok").toBool());
    EXPECT_FALSE(testigo->leer(kClavePinPuesto).has_value());
    arrancar(true);
    EXPECT_FALSE(servicios->requiereClave());
    EXPECT_FALSE(servicios->bloqueado());
}

// With the shell destroyed, the bridge answers kSinAcceso and forwards no events.
TEST_F(BloqueoTest, WithoutTheShellTheDoorRefusesEverything)
{
    servicios.reset();
    EXPECT_EQ(pedir("equipoActivado").value("error").toString(), kSinAcceso);
    salidas.clear();
    puente.emitirEvento("sesion", QJsonObject{{"evento", "SIGNED_OUT"}});
    EXPECT_TRUE(salidas.isEmpty());
}

// Up to 4 failures there is no wait. At 5 the wait is 30 s, and it doubles with each further
// failure: 11 gives 30 000 × 2^6 = 1 920 000 ms. From 12 on it stays at 3 600 000 ms, since 30 000
// × 2^7 = 3 840 000 would pass the hour.
TEST(EsperaPin, LengthsAndTheirWords)
{
    const std::pair<int, qint64> esperas[] = {{0, 0}, {4, 0}, {5, 30'000}, {6, 60'000}, {7, 120'000},
                                             {11, 1'920'000}, {12, 3'600'000}, {40, 3'600'000}};
    for (const auto &[fallos, ms] : esperas)
        EXPECT_EQ(esperaTrasFallos(fallos), ms) << fallos;
    // Rounds up to whole units: 1 ms reads as 1 segundo, 59 001 ms as 1 minuto, and 61 000 ms as 2
    // minutos.
    const std::pair<qint64, const char *> textos[] = {
        {1, "1 segundo"},        {1'000, "1 segundo"},   {30'000, "30 segundos"}, {59'001, "1 minuto"},
        {60'000, "1 minuto"},    {61'000, "2 minutos"},  {1'920'000, "32 minutos"}, {3'600'000, "1 hora"},
    };
    for (const auto &[ms, texto] : textos)
        EXPECT_EQ(textoDuracion(ms), QString::fromUtf8(texto)) << ms;
}

TEST(AlmacenAjustesTest, TheWitnessKeysAreTheCoresOwn)
{
    for (const char *clave : {kClavePinPuesto, kClavePinFallos, kClavePinEsperaHasta})
        EXPECT_TRUE(QString::fromLatin1(clave).startsWith(QLatin1String(datos::kPrefijoNucleo))) << clave;
}
