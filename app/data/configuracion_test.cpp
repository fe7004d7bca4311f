/*
 * Checks the rate bounds and tenfold jumps, how the BCV reference moves, and the merge of
 * downloaded and pending rates, all without a backend. It then uses a fake backend to check three
 * things: rates set offline are applied and uploaded first at the next refresh, refused sets are
 * neither stored nor sent, and an older upload's acceptance does not clear a newer pending set.
 */
#include "entorno_prueba.h"

#include <QJsonDocument>

#include <limits>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

TEST(Config, RatesOutOfBoundsOrTenfoldAreRefused)
{
    // The previous rates: cop_por_usd 4100 and tasa_bcv 40; tasa_cambio has none, so no jump check
    // applies to it.
    const QJsonObject anterior{{"cop_por_usd", 4100}, {"tasa_bcv", 40}};
    struct Caso {
        const char *nombre;
        QJsonObject conjunto;
        const char *error; // nullptr: applied
    } casos[] = {
        {"a day's change", {{"cop_por_usd", 4150.5}, {"tasa_bcv", 41}}, nullptr},
        {"cleared", {{"cop_por_usd", QJsonValue::Null}}, nullptr},
        {"first rate of a key", {{"tasa_cambio", 110}}, nullptr},
        {"a slipped key", {{"cop_por_usd", 4}}, "La tasa 4 es muy distinta de la actual (4.100); revísala."},
        {"ten times and more", {{"tasa_bcv", 401}}, "La tasa 401 es muy distinta de la actual (40); revísala."},
        {"zero", {{"tasa_cambio", 0}}, "Tasa fuera de rango: tasa_cambio"},
        {"beyond any amount", {{"tasa_cambio", 1e30}}, "Tasa fuera de rango: tasa_cambio"},
    };
    // SCOPED_TRACE names the failing case in each assertion message.
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto r = Configuracion::revisarTasas(c.conjunto, anterior);
        if (c.error)
            EXPECT_EQ(r.value_or(QString()), QString::fromUtf8(c.error));
        else
            EXPECT_FALSE(r.has_value()) << r->toStdString();
    }
}

TEST(Config, ReferenceRateMovesOnlyWithANewCrossRate)
{
    // Previous cross rate 10, BCV 40 and reference 38, shared by the first four cases.
    const QJsonObject previa{{"tasa_cambio", 10}, {"tasa_bcv", 40}, {"tasa_bcv_ref", 38}};
    struct Caso {
        const char *nombre;
        QJsonObject anterior, nuevas;
        QJsonValue esperado;
    } casos[] = {
        {"only the BCV rate changes", previa, {{"tasa_cambio", 10}, {"tasa_bcv", 45}}, 38},
        {"a new cross rate takes the BCV rate", previa, {{"tasa_cambio", 11}, {"tasa_bcv", 45}}, 45},
        {"cleared cross rate keeps the reference", previa, {{"tasa_cambio", QJsonValue()}, {"tasa_bcv", 45}}, 38},
        {"cleared BCV keeps it", previa, {{"tasa_cambio", 12}, {"tasa_bcv", QJsonValue()}}, 38},
        {"no previous reference", {{"tasa_cambio", 10}}, {{"tasa_cambio", 10}, {"tasa_bcv", 41}}, 41},
        {"nothing before, nothing now", {}, {}, QJsonValue()},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(Configuracion::tasaBcvReferencia(c.anterior, c.nuevas), c.esperado);
    }
}

TEST(Config, MergeOfDownloadedAndPendingRates)
{
    const QJsonObject guardada = Configuracion::normalizar(
        {{"nombre", "Mío"}, {"logo_url", "http://x/logo.png"}, {"rubro", "farmacia"}, {"cop_por_usd", 4000}});
    // An empty logo_url and a tasa_bcv given as text check what normalizing does to downloaded
    // values.
    const QJsonObject bajada{{"nombre", "Del servidor"}, {"logo_url", ""}, {"cop_por_usd", 4100}, {"tasa_bcv", "36.5"}};
    const QJsonObject sinPendientes = Configuracion::combinarConfigTasas(guardada, bajada, std::nullopt);
    EXPECT_EQ(sinPendientes.value("nombre").toString(), "Del servidor");
    EXPECT_TRUE(sinPendientes.value("logo_url").isNull()) << "an empty backend field empties the stored one";
    // rubro is absent from the download, so the stored value stays.
    EXPECT_EQ(sinPendientes.value("rubro").toString(), "farmacia");
    EXPECT_EQ(sinPendientes.value("tasa_bcv").toDouble(), 36.5);

    // A null pending tasa_bcv_ref is not applied, while a null pending tasa_bcv still overrides
    // the downloaded 36.5.
    const QJsonObject pendientes{{"cop_por_usd", 4200}, {"tasa_bcv", QJsonValue()}, {"tasa_bcv_ref", QJsonValue()}};
    const QJsonObject con = Configuracion::combinarConfigTasas(guardada, bajada, pendientes);
    EXPECT_EQ(con.value("cop_por_usd").toDouble(), 4200);
    EXPECT_TRUE(con.value("tasa_bcv").isNull()) << "the device's pending empties win too";
}

// A fake backend with one user for business n1, and an environment built on it before each test.
struct ConfigTest : ::testing::Test {
    NubeFalsa nube;
    std::unique_ptr<Entorno> e;
    void SetUp() override
    {
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        e = std::make_unique<Entorno>(nube);
    }
};

TEST_F(ConfigTest, DefaultsAndRatesSetOfflineGoUpFirst)
{
    // With nothing stored, the defaults apply.
    const ConfigNegocio defecto = e->config->leerConfigNegocio();
    EXPECT_EQ(defecto.nombre, "Murendal");
    EXPECT_EQ(defecto.moneda, "COP");

    // Offline: applied at once, kept pending.
    EXPECT_FALSE(terminar(e->config->fijarTasas({{"cop_por_usd", 4100}, {"tasa_cambio", 10}, {"tasa_bcv", 40}})));
    EXPECT_EQ(e->config->leerConfigNegocio().cop_por_usd, 4100);
    EXPECT_EQ(e->config->leerConfigNegocio().tasa_bcv_ref, 40);
    EXPECT_TRUE(e->almacen->leer(kClaveTasasPendientes).has_value());

    e->entrar();
    // The fake record is given 3900 and a name before the refresh; the device's 4100 must still be
    // what the refresh leaves.
    nube.configuracion("n1").insert("cop_por_usd", 3900);
    nube.configuracion("n1").insert("nombre", "Heladería Sur");
    terminar(e->config->refrescarConfig());
    EXPECT_FALSE(e->almacen->leer(kClaveTasasPendientes).has_value());
    // The single fijar_tasas_dia call is the resend made by refrescarConfig.
    EXPECT_EQ(nube.llamadas("fijar_tasas_dia").size(), 1);
    EXPECT_EQ(e->config->leerConfigNegocio().cop_por_usd, 4100);
    EXPECT_EQ(e->config->leerConfigNegocio().nombre, "Heladería Sur");

    // Upload fails again: the downloaded record still shows the device's pending rates.
    nube.armar(Falla(1, Falla::Tipo::SinRespuesta, 0, false, "fijar_tasas_dia"));
    EXPECT_FALSE(terminar(e->config->fijarTasas({{"cop_por_usd", 4300}})));
    nube.armar(Falla(1, Falla::Tipo::Status, 503, false, "fijar_tasas_dia"));
    terminar(e->config->refrescarConfig());
    EXPECT_EQ(e->config->leerConfigNegocio().cop_por_usd, 4300);
    EXPECT_TRUE(e->almacen->leer(kClaveTasasPendientes).has_value());
}

TEST_F(ConfigTest, ASlippedRateIsNeitherAppliedNorSent)
{
    e->entrar();
    // The accepted 4100 is the base: 4 is refused as a jump, infinity as out of range.
    ASSERT_TRUE(terminar(e->config->fijarTasas({{"cop_por_usd", 4100}})));
    EXPECT_FALSE(terminar(e->config->fijarTasas({{"cop_por_usd", 4}})));
    EXPECT_FALSE(terminar(e->config->fijarTasas({{"cop_por_usd", std::numeric_limits<double>::infinity()}})));
    EXPECT_EQ(e->config->leerConfigNegocio().cop_por_usd, 4100);
    EXPECT_FALSE(e->almacen->leer(kClaveTasasPendientes).has_value());
    // Only the first set reached the backend, and refused sets left nothing pending.
    EXPECT_EQ(nube.llamadas("fijar_tasas_dia").size(), 1);
}

TEST_F(ConfigTest, ANewerPendingSetOutlivesTheAcceptanceOfAnOlderOne)
{
    e->entrar();
    // The next upload hangs, so the first set stays in flight.
    nube.armar(Falla(1, Falla::Tipo::Colgada, 0, false, "fijar_tasas_dia"));
    Tarea<bool> primera = e->config->fijarTasas({{"cop_por_usd", 1}});
    EXPECT_FALSE(primera.lista());
    Tarea<bool> segunda = e->config->fijarTasas({{"cop_por_usd", 2}});
    ASSERT_TRUE(esperar([&] { return segunda.lista(); }));
    // The second set was accepted while its own text was still stored, so it cleared the pending
    // record.
    EXPECT_FALSE(e->almacen->leer(kClaveTasasPendientes).has_value());
    // Stored again under the newer set while the first is still in flight.
    nube.armar(Falla(1, Falla::Tipo::Colgada, 0, false, "fijar_tasas_dia"));
    Tarea<bool> tercera = e->config->fijarTasas({{"cop_por_usd", 3}});
    // Both hung uploads are released together; the first one's completion must not clear the set
    // of 3.
    nube.soltarColgadas();
    ASSERT_TRUE(esperar([&] { return primera.lista() && tercera.lista(); }));
    const auto pendiente = e->almacen->leer(kClaveTasasPendientes);
    ASSERT_TRUE(pendiente.has_value());
    EXPECT_EQ(QJsonDocument::fromJson(pendiente->toUtf8()).object().value("cop_por_usd").toDouble(), 3);
}
