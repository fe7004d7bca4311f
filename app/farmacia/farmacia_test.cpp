// The registers', users' and notices' live queries over a real local database, the legal
// links, and the settings' save: the rule's cases, then the command over the data layer
// with the fake backend (what is stored, what is sent, and a name that outlives refreshes).
#include "servicios_farmacia.h"

#include "data/entorno_prueba.h"
#include "data/sincronizacion.h"
#include "rules/tecleado.h"

#include <QJsonDocument>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;
using namespace murendal::farmacia;

namespace {

// Runs the live queries over a real local database built by Entorno, with the fake backend behind
// it. definirConsultas gates each query by section name through a predicate, and the predicate
// asks permitidas at the moment of the read.
struct RegistrosTest : ::testing::Test {
    NubeFalsa nube;
    std::unique_ptr<Entorno> e;
    std::unique_ptr<ConsultasVivas> consultas;
    // The section names the signed-in user may open. A test may narrow the list after SetUp,
    // because the predicate reads this field on every call rather than copying it.
    QStringList permitidas = {"controlados", "magistrales", "recetas", "usuarios", "notificaciones"};
    void SetUp() override
    {
        e = std::make_unique<Entorno>(nube);
        consultas = std::make_unique<ConsultasVivas>(*e->bd);
        // The lambda captures this and not a copy of the list, so a later change to permitidas
        // reaches every query registered here.
        definirConsultas(*consultas, [this](const QString &s) { return permitidas.contains(s); });
    }
    void sql(const QString &s, const QJsonArray &p = {}) { ASSERT_TRUE(e->bd->ejecutar(s, p)) << s.toStdString(); }
    // On a failed read this records a failure that carries the query's error text, then returns an
    // empty array. The test goes on and its own checks fail, rather than stopping at a crash.
    QJsonArray leer(const char *consulta)
    {
        const auto r = consultas->leer(QLatin1String(consulta), {});
        EXPECT_TRUE(r) << (r ? "" : r.error().toStdString());
        return r ? r.valor() : QJsonArray();
    }
    // A linear search for the row by its id. A missing row adds a failure and returns an empty
    // object, so every field check on that case fails too and names it.
    QJsonObject porId(const QJsonArray &filas, const QString &id)
    {
        for (const QJsonValue &f : filas)
            if (f.toObject().value("id").toString() == id)
                return f.toObject();
        ADD_FAILURE() << "sin fila " << id.toStdString();
        return {};
    }
};

TEST_F(RegistrosTest, ControlledMedicinesWithTheirStock)
{
    // Each barcode is "780" followed by the id, so each case can check that it got its own row's
    // barcode back.
    const auto producto = [&](const char *id, const char *nombre, QJsonValue controlado, QJsonValue activo,
                              QJsonValue saldo) {
        sql("INSERT INTO productos (id, nombre, codigo_barras, controlado, activo, control_saldo) VALUES (?, ?, ?, ?, ?, ?)",
            {id, nombre, QString("780%1").arg(id), controlado, activo, saldo});
    };
    // The three flags are controlado, activo and control_saldo. An empty QJsonValue stores NULL,
    // which is how fraccion tests a missing control_saldo.
    producto("sin-lotes", "Alprazolam", 1, 1, 1);
    producto("fraccion", "Clonazepam", 1, 1, QJsonValue());
    producto("sin-saldo", "Diazepam", 1, 1, 0);
    producto("medio-neg", "Fentanilo", 1, 1, 1);
    producto("inactivo", "Morfina", 1, 0, 1);
    producto("comun", "Paracetamol", 0, 1, 1);
    e->lote("l1", "fraccion", "1.5", "2030-01-01");
    e->lote("l2", "fraccion", "1.1", "2020-01-01"); // expired lots count
    e->lote("l3", "sin-saldo", "2.5", "2030-01-01");
    e->lote("l4", "medio-neg", "-2.5", "2030-01-01");
    e->lote("l5", "inactivo", "9", "2030-01-01");

    // Morfina is inactive and Paracetamol is not controlled, so neither appears. The four left are
    // ordered by name.
    const QJsonArray filas = leer(kControlados);
    QStringList nombres;
    for (const QJsonValue &f : filas)
        nombres << f.toObject().value("nombre").toString();
    EXPECT_EQ(nombres, (QStringList{"Alprazolam", "Clonazepam", "Diazepam", "Fentanilo"}))
        << "only active controlled products, by name";

    // stock is the sum of a product's lots, and stock_entero is that sum rounded with halves going
    // up. For fraccion, 1.5 + 1.1 = 2.6 rounds to 3. For sin-saldo, 2.5 goes to 3, and for
    // medio-neg, -2.5 goes to -2. A product with no lots shows 0.
    struct Caso {
        const char *id;
        int conSaldo;
        double stock;
        qint64 entero;
    } casos[] = {
        {"sin-lotes", 1, 0, 0},
        {"fraccion", 1, 2.6, 3}, // a missing flag reads "Con saldo"
        {"sin-saldo", 0, 2.5, 3},
        {"medio-neg", 1, -2.5, -2}, // halves go up
    };
    for (const Caso &c : casos) {
        // SCOPED_TRACE puts the case id into every failure that follows in this iteration.
        SCOPED_TRACE(c.id);
        const QJsonObject f = porId(filas, c.id);
        EXPECT_EQ(f.value("con_saldo").toInt(), c.conSaldo);
        EXPECT_DOUBLE_EQ(f.value("stock").toDouble(), c.stock);
        EXPECT_EQ(f.value("stock_entero").toInteger(), c.entero);
        EXPECT_EQ(f.value("codigo_barras").toString(), QString("780%1").arg(c.id));
    }
}

TEST_F(RegistrosTest, CompoundedOrdersWithTheirBalance)
{
    // Price and deposit are bound as given: as text, as a number or as NULL. This lets the query's
    // reading of each stored kind be checked.
    const auto pedido = [&](const char *id, QJsonValue folio, QJsonValue precio, QJsonValue abono, const char *creado) {
        sql("INSERT INTO recetas_magistrales (id, folio, descripcion, precio_cliente, abono, estado, created_at) "
            "VALUES (?, ?, 'Crema', ?, ?, 'pendiente', ?)",
            {id, folio, precio, abono, creado});
    };
    // The created_at values fall one day apart, from newest to oldest, so the expected order is
    // the order of insertion.
    pedido("debe", 12, "15000", "5000", "2026-06-03T10:00:00.000Z");
    pedido("sobra", 13, "8000", "9000", "2026-06-02T10:00:00.000Z");
    pedido("sin-folio", QJsonValue(), QJsonValue(), "abc", "2026-06-01T10:00:00.000Z");
    pedido("pagado", 14, "7000", "7000", "2026-05-31T10:00:00.000Z");
    pedido("texto", 15, "12abc", "1,5", "2026-05-30T10:00:00.000Z");
    pedido("numeros", 16, 9000.0, " 1500 ", "2026-05-29T10:00:00.000Z");

    const QJsonArray filas = leer(kPedidosMagistrales);
    ASSERT_EQ(filas.size(), 6);
    EXPECT_EQ(filas.at(0).toObject().value("id").toString(), "debe") << "newest first";
    // In these cases saldo is price minus deposit, never below 0, and debe is 1 only when saldo is
    // above 0. For debe, 15000 - 5000 = 10000. For sobra, 8000 - 9000 gives 0.
    struct Caso {
        const char *id;
        double precio, saldo;
        int debe;
    } casos[] = {
        {"debe", 15000, 10000, 1},
        {"sobra", 8000, 0, 0}, // a deposit above the price: balance 0, green
        {"sin-folio", 0, 0, 0}, // no price and a deposit that is no number count as 0
        {"pagado", 7000, 0, 0},
        {"texto", 0, 0, 0},       // "12abc" and "1,5" are no numbers: 0, not the digits before the letters
        {"numeros", 9000, 7500, 1}, // a number stored as one, a deposit with blanks around it
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.id);
        const QJsonObject f = porId(filas, c.id);
        EXPECT_EQ(f.value("precio").toDouble(), c.precio);
        EXPECT_EQ(f.value("saldo").toDouble(), c.saldo);
        EXPECT_EQ(f.value("debe").toInt(), c.debe);
    }
    // A NULL folio comes back as JSON null, not as 0.
    EXPECT_TRUE(porId(filas, "sin-folio").value("folio").isNull());
}

TEST_F(RegistrosTest, PrescriptionsWithTheirSaleWhenItIsHeld)
{
    // Only v1 is held locally, so only the prescription that points to v1 can show a folio.
    sql("INSERT INTO ventas (id, folio, created_at) VALUES ('v1', 1042, '2026-06-10T12:00:00.000Z')");
    sql("INSERT INTO recetas (id, venta_id, medico, retenida, created_at) VALUES "
        "('con-venta', 'v1', 'Dra. Paz', 0, '2026-06-10T12:00:00.000Z'), "
        "('venta-antigua', 'v-que-no-esta', 'Dr. Ruiz', 1, '2026-04-01T12:00:00.000Z'), "
        "('sin-marca', NULL, NULL, NULL, '2026-06-11T12:00:00.000Z')");
    const QJsonArray filas = leer(kRecetas);
    // sin-marca has the latest created_at, 06-11, so it leads, even though its other columns are
    // all NULL.
    ASSERT_EQ(filas.size(), 3);
    EXPECT_EQ(filas.at(0).toObject().value("id").toString(), "sin-marca");
    EXPECT_EQ(porId(filas, "con-venta").value("folio").toInteger(), 1042);
    EXPECT_EQ(porId(filas, "con-venta").value("retenida").toInt(), 0);
    EXPECT_TRUE(porId(filas, "venta-antigua").value("folio").isNull()) << "a sale outside the local window: no folio";
    EXPECT_EQ(porId(filas, "sin-marca").value("retenida").toInt(), 1) << "a missing flag reads retained";
}

TEST_F(RegistrosTest, OnlyTheNewestRowsAreListed)
{
    // Inserts n rows in one transaction and returns the first failing insert's error, which fails
    // the ASSERT. Ids are zero-padded to four digits and created_at steps one minute per row, so
    // id order and time order agree.
    const auto muchos = [&](const char *tabla, int n) {
        ASSERT_TRUE(e->bd->transaccion([&]() -> Resultado<void> {
            for (int i = 0; i < n; ++i)
                if (auto r = e->bd->ejecutar(QString("INSERT INTO %1 (id, created_at) VALUES (?, ?)").arg(tabla),
                                             {QString("%1").arg(i, 4, 10, QChar('0')),
                                              QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc())
                                                  .addSecs(i * 60).toString(Qt::ISODateWithMs)});
                    !r)
                    return r;
            return {};
        }));
    };
    // Each table gets one row more than its cap: 301 against 300, and 501 against 500. Only the
    // single oldest row, "0000", should fall out of the list.
    struct Caso {
        const char *tabla, *consulta;
        int filas, tope;
    } casos[] = {
        {"notificaciones", kNotificaciones, 301, 300},
        {"recetas_magistrales", kPedidosMagistrales, 301, 300},
        {"recetas", kRecetas, 501, 500},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.tabla);
        muchos(c.tabla, c.filas);
        const QJsonArray filas = leer(c.consulta);
        ASSERT_EQ(filas.size(), c.tope);
        // The first id is the newest: for 301 rows, "0300", built from c.filas - 1 with the same
        // padding.
        EXPECT_EQ(filas.first().toObject().value("id").toString(), QString("%1").arg(c.filas - 1, 4, 10, QChar('0')));
        EXPECT_EQ(filas.last().toObject().value("id").toString(), "0001") << "the oldest one is left out";
    }
}

TEST_F(RegistrosTest, UsersByRoleRankThenName)
{
    // a2 has a NULL activo and d has a NULL name, and both are still placed by their role rank.
    // Owner comes before admin, so d leads even without a name.
    sql("INSERT INTO perfiles (id, nombre, rol, activo, created_at) VALUES "
        "('c', 'Camila', 'cajero', 1, '2026-01-01T00:00:00.000Z'), "
        "('x', 'Xavier', 'contador', 1, NULL), "
        "('f', 'Javiera', 'farmaceutico', 0, NULL), "
        "('a2', 'Zoe', 'admin', NULL, NULL), "
        "('a1', 'Andrés', 'admin', 1, NULL), "
        "('d', NULL, 'dueno', 1, NULL)");
    const QJsonArray filas = leer(kUsuariosEquipo);
    QStringList ids;
    for (const QJsonValue &f : filas)
        ids << f.toObject().value("id").toString();
    // Unknown roles rank with the other staff, after the pharmacists, by name.
    EXPECT_EQ(ids, (QStringList{"d", "a1", "a2", "f", "c", "x"}));
    EXPECT_EQ(porId(filas, "a2").value("activo").toInt(), 1) << "a missing flag reads active";
    EXPECT_EQ(porId(filas, "f").value("activo").toInt(), 0);
    EXPECT_EQ(porId(filas, "x").value("rol").toString(), "contador");
}

TEST_F(RegistrosTest, NoticesNewestFirstWithTheUnreadMarked)
{
    // leida and para are left NULL on sin-marca to check how a missing flag reads. sin-marca is
    // also the oldest row, so it comes last.
    sql("INSERT INTO notificaciones (id, tipo, titulo, leida, para, created_at) VALUES "
        "('leida', 'caja', 'Cierre', 1, 'dueno', '2026-06-01T10:00:00.000Z'), "
        "('nueva', 'caja', 'Cierre con diferencia', 0, 'dueno y admin', '2026-06-02T10:00:00.000Z'), "
        "('sin-marca', 'precio', 'Precio', NULL, NULL, '2026-05-01T10:00:00.000Z')");
    const QJsonArray filas = leer(kNotificaciones);
    ASSERT_EQ(filas.size(), 3);
    EXPECT_EQ(filas.at(0).toObject().value("id").toString(), "nueva");
    EXPECT_EQ(porId(filas, "nueva").value("leida").toInt(), 0);
    // A NULL leida reads as read, so a notice with no flag is not counted as unread.
    EXPECT_EQ(porId(filas, "sin-marca").value("leida").toInt(), 1);
    EXPECT_EQ(porId(filas, "nueva").value("para").toString(), "dueno y admin");
}

TEST_F(RegistrosTest, ASectionTheUserMayNotOpenIsNotRead)
{
    // The stored row makes the refusal matter: without the permission check, the read would return
    // a row.
    sql("INSERT INTO recetas (id, rut_paciente, created_at) VALUES ('r', '11.111.111-1', '2026-06-01')");
    // Narrowed after SetUp; the registered predicate sees this at the next read.
    permitidas = {"magistrales"};
    const auto r = consultas->leer(QLatin1String(kRecetas), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No tienes acceso a esta sección.");
    // Only the refused section fails. The other queries registered with the same predicate still
    // read.
    EXPECT_TRUE(consultas->leer(QLatin1String(kPedidosMagistrales), {}));
}

TEST(Documentos, FourGroupsOfHttpsLinks)
{
    // Empty braces take SitiosLegales' default host names.
    const QJsonArray grupos = documentosLegales({});
    ASSERT_EQ(grupos.size(), 4);
    const QStringList titulos = {"Funcionamiento de farmacias", "Medicamentos controlados",
                                 "Boleta y obligaciones tributarias", "Consumidor y datos"};
    // The expected link count of each group, in table order.
    const int cuantos[] = {2, 3, 1, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(grupos.at(i).toObject().value("titulo").toString(), titulos.at(i));
        EXPECT_EQ(grupos.at(i).toObject().value("enlaces").toArray().size(), cuantos[i]);
    }
    const QJsonObject ley = grupos.at(1).toObject().value("enlaces").toArray().at(0).toObject();
    EXPECT_EQ(ley.value("texto").toString(), "Ley N° 20.000 — Sustancias estupefacientes y psicotrópicas");
    EXPECT_EQ(ley.value("url").toString(), "https://www.bcn.cl/leychile/navegar?idNorma=235507");
    EXPECT_EQ(grupos.at(2).toObject().value("enlaces").toArray().at(0).toObject().value("url").toString(),
              "https://www.sii.cl/servicios_online/1039-.html");

    // The hosts are settings; one that is not a host name gives no link.
    const QJsonArray otros = documentosLegales({"leyes.example", "bad host/x"});
    // Index 1 of the first group is its second law link, now built on the replaced host.
    EXPECT_EQ(otros.at(0).toObject().value("enlaces").toArray().at(1).toObject().value("url").toString(),
              "https://leyes.example/leychile/navegar?idNorma=5595");
    // The tax group's only link is dropped, but the group is still listed with an empty array.
    EXPECT_TRUE(otros.at(2).toObject().value("enlaces").toArray().isEmpty());
}

TEST(Ajustes, PesosPerDollarReadWithThousandsMarks)
{
    struct Caso {
        const char *texto;
        std::optional<double> esperado;
    } casos[] = {
        {"4.000", 4000}, {"4000", 4000}, {" 4.100,5 ", 4100.5}, {"1.234.567", 1234567},
        {"4000,25", 4000.25}, {"4.5", 4.5}, {"4.00", 4}, {"0", std::nullopt}, {"-1", std::nullopt},
        {"4.0000", 4}, {"abc", std::nullopt}, {"", std::nullopt},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.texto);
        // A reading error and an accepted reading with no value both compare as nullopt, so the
        // table only tells a number apart from no number. In this table a dot followed by exactly
        // three digits groups thousands ("4.000" is 4000). "4.5", "4.00" and "4.0000" read as
        // decimals.
        const auto t = leerTasa(QString::fromUtf8(c.texto), claseTasa("cop_por_usd"));
        EXPECT_EQ(t.ok() ? t.valor() : std::nullopt, c.esperado);
    }
}

TEST(Ajustes, SaveCases)
{
    // cop offers the pesos field and carries all five rates. clp hides the pesos field and has
    // null rates. sinTasas has never had a rate.
    const QJsonObject cop{{"nombre", "La Esquina"}, {"moneda", "COP"}, {"tasa_bcv", 36.5}, {"cop_por_usd", 4100},
                          {"cop_por_usd_uno", 3900}, {"tasa_cambio", 112.33}, {"tasa_bcv_ref", 35}};
    const QJsonObject clp{{"nombre", "Los Aromos"}, {"moneda", "CLP"}, {"tasa_bcv", QJsonValue()},
                          {"cop_por_usd", 950}, {"tasa_cambio", QJsonValue()}, {"tasa_bcv_ref", QJsonValue()}};
    const QJsonObject sinTasas{{"nombre", "Nuevo"}, {"moneda", "CLP"}};
    const QJsonValue nulo;
    // esperado lists only the fields a case checks, and envia says whether any rates are to be
    // sent. errores is in key order, because QJsonObject::keys returns its keys sorted, which is
    // why "letters" expects cop_por_usd before tasa_bcv.
    struct Caso {
        const char *nombre;
        QJsonObject config;
        TextosAjustes textos;
        QJsonObject esperado; // fields of the stored configuration
        QStringList errores;
        bool envia;
    } casos[] = {
        {"empty name", cop, {"  ", "36,5", "4100"}, {{"nombre", "Murendal"}}, {}, true},
        {"trimmed name", cop, {" Mi tienda ", "36.5", "4100"}, {{"nombre", "Mi tienda"}}, {}, true},
        {"decimal comma", cop, {"x", "40,5", "4100"}, {{"tasa_bcv", 40.5}}, {}, true},
        {"grouped pesos", cop, {"x", "36.5", "4.000"}, {{"cop_por_usd", 4000}}, {}, true},
        {"zero", cop, {"x", "0", "4100"}, {{"tasa_bcv", 36.5}}, {"tasa_bcv"}, false},
        {"negative", cop, {"x", "-1", "4100"}, {{"tasa_bcv", 36.5}}, {"tasa_bcv"}, false},
        {"emptied", cop, {"x", "36.5", ""}, {{"cop_por_usd", 4100}}, {"cop_por_usd"}, false},
        {"letters", cop, {"x", "abc", "4.x"}, {{"nombre", "La Esquina"}}, {"cop_por_usd", "tasa_bcv"}, false},
        {"four thousand or four", cop, {"x", "36.5", "4,000"}, {{"cop_por_usd", 4100}}, {"cop_por_usd"}, false},
        {"a slipped key", cop, {"x", "36.5", "4"}, {{"cop_por_usd", 4100}}, {"cop_por_usd"}, false},
        {"bolívares with thousands", cop, {"x", "1.036,5", "4100"}, {{"tasa_bcv", 36.5}}, {"tasa_bcv"}, false},
        {"thousands and decimals", cop, {"x", "36.5", "4.150,5"}, {{"cop_por_usd", 4150.5}}, {}, true},
        {"hidden pesos field kept", clp, {"x", "", "lo que sea"}, {{"cop_por_usd", 950}, {"tasa_bcv", nulo}}, {}, true},
        {"never set stays unset", sinTasas, {"x", "", ""}, {{"tasa_bcv", nulo}, {"nombre", "x"}}, {}, false},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const Ajustes a = prepararAjustes(c.config, c.textos);
        EXPECT_EQ(a.errores.keys(), c.errores);
        for (auto it = c.esperado.begin(); it != c.esperado.end(); ++it)
            EXPECT_EQ(a.config.value(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(!a.tasas.isEmpty(), c.envia);
        // On any error prepararAjustes hands back the input configuration whole, so even the new
        // name is dropped.
        if (!c.errores.isEmpty()) {
            EXPECT_EQ(a.config, c.config) << "nothing changes";
        }
        // A sent rate is either null or positive; a zero or a negative value never goes out.
        for (const QJsonValue &v : a.tasas)
            EXPECT_TRUE(v.isNull() || v.toDouble() > 0);
    }
    // A comma followed by three digits is ambiguous between 4000 and 4, so it is refused with a
    // question and not guessed.
    EXPECT_EQ(prepararAjustes(cop, {"x", "36.5", "4,000"}).errores.value("cop_por_usd").toString(),
              QStringLiteral("¿4.000 o 4? Escribe 4.000 para cuatro mil."));
    // Against the cached 4100, a typed 4 is far enough off for saltoDeTasa to refuse it.
    EXPECT_EQ(prepararAjustes(cop, {"x", "36.5", "4"}).errores.value("cop_por_usd").toString(),
              QStringLiteral("La tasa 4 es muy distinta de la actual (4.100); revísala."));
    EXPECT_EQ(prepararAjustes(cop, {"x", "abc", "4100"}).errores.value("tasa_bcv").toString(),
              QStringLiteral("Escribe una tasa mayor que 0; se mantiene la anterior."));
    // The reference rate and the rates not edited here go as cached.
    const Ajustes a = prepararAjustes(cop, {"x", "40", "4.200"});
    EXPECT_EQ(a.tasas, (QJsonObject{{"cop_por_usd", 4200}, {"cop_por_usd_uno", 3900}, {"tasa_bcv", 40},
                                    {"tasa_cambio", 112.33}, {"tasa_bcv_ref", 35}}));
    // Cached numbers come back as typable text, and muestraCop is true because moneda is COP.
    EXPECT_EQ(textosIniciales(cop), (QJsonObject{{"nombre", "La Esquina"}, {"tasaBcv", "36.5"}, {"copPorUsd", "4100"},
                                                 {"muestraCop", true}}));
    EXPECT_FALSE(textosIniciales(clp).value("muestraCop").toBool());
}

// The command over the data layer and the fake backend.
struct AjustesTest : ::testing::Test {
    NubeFalsa nube;
    std::unique_ptr<Entorno> e;
    Puente puente;
    std::unique_ptr<Sincronizacion> sync;
    std::unique_ptr<ServiciosFarmacia> servicios;
    QStringList permitidas = {"config"};
    int conexion = 0;
    QList<QJsonObject> salidas;
    void SetUp() override
    {
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        // The backend's own name and rates, which the first pass brings into the local
        // configuration.
        nube.configuracion("n1") = {{"nombre", "Minimarket del servidor"}, {"moneda", "COP"}, {"tasa_bcv", 36.5},
                                    {"cop_por_usd", 4100}, {"tasa_bcv_ref", 36.5}};
        e = std::make_unique<Entorno>(nube);
        sync = std::make_unique<Sincronizacion>(*e->bd, *e->almacen, *e->cliente, *e->identidad, *e->config,
                                                *e->colaVentas, *e->pendientes, e->reloj);
        e->entrar();
        // The pass runs before the services exist, so guardarAjustes works on configuration
        // already cached from the backend.
        pase();
        servicios = std::make_unique<ServiciosFarmacia>(puente, e->config.get(),
                                                        [this](const QString &s) { return permitidas.contains(s); });
        QObject::connect(&puente, &Puente::salida, &puente, [this](int, const QByteArray &m) {
            salidas.append(QJsonDocument::fromJson(m).object());
        });
        conexion = puente.abrirConexion("main");
    }
    void pase() { EXPECT_EQ(terminar(sync->sincronizarTodo(Forzar::Si)).estado, ResultadoPase::Estado::Hecho); }
    // Sends one guardarAjustes command with id 1 and waits for the first reply. salidas is cleared
    // first so the reply read belongs to this command; if none arrives, it returns an empty
    // object.
    QJsonObject guardar(const QString &nombre, const QString &bcv, const QString &cop)
    {
        salidas.clear();
        const QJsonObject args{{"nombre", nombre}, {"tasaBcv", bcv}, {"copPorUsd", cop}};
        puente.recibir(conexion, QJsonDocument(QJsonObject{{"id", 1}, {"cmd", "guardarAjustes"}, {"args", args}})
                                     .toJson(QJsonDocument::Compact));
        EXPECT_TRUE(esperar([&] { return !salidas.isEmpty(); }));
        return salidas.value(0);
    }
};

TEST_F(AjustesTest, ABadRateIsRefusedAndNothingIsSent)
{
    const QJsonObject antes = e->config->leerConfig();
    // The BCV field is emptied while a rate of 36.5 is stored, so that field is refused. The
    // command still answers ok and carries the field errors in valor.
    const QJsonObject r = guardar("Otro nombre", "", "4.000");
    ASSERT_TRUE(r.value("ok").toBool());
    EXPECT_EQ(r.value("valor").toObject().value("errores").toObject().keys(), QStringList{"tasa_bcv"});
    // Nothing is kept: not the configuration, not the pending rates key, not the team name key,
    // and no fijar_tasas_dia call.
    EXPECT_EQ(e->config->leerConfig(), antes);
    EXPECT_FALSE(e->almacen->leer(kClaveTasasPendientes).has_value());
    EXPECT_FALSE(e->almacen->leer(kClaveNombreEquipo).has_value());
    EXPECT_TRUE(nube.llamadas("fijar_tasas_dia").isEmpty());
    // Uploads go out one after another in the order they start: once a good save's rates have
    // arrived, anything the refused one had sent would have arrived before them.
    ASSERT_TRUE(guardar("Otro nombre", "40,5", "4.200").value("ok").toBool());
    ASSERT_TRUE(esperar([&] { return !nube.llamadas("fijar_tasas_dia").isEmpty(); }));
    const auto enviadas = nube.llamadas("fijar_tasas_dia");
    // Exactly one call, from the good save, shows that the refused save sent nothing.
    ASSERT_EQ(enviadas.size(), 1);
    EXPECT_EQ(enviadas.first().value("p_tasa_bcv").toDouble(), 40.5);
    EXPECT_EQ(enviadas.first().value("p_cop_por_usd").toDouble(), 4200);
}

TEST_F(AjustesTest, SavedRatesGoUpAndTheSavedNameOutlivesRefreshes)
{
    // The name is trimmed. "40,5" reads as 40.5 and "4.000" as 4000.
    const QJsonObject r = guardar("  Minimarket La Esquina  ", "40,5", "4.000");
    ASSERT_TRUE(r.value("ok").toBool()) << r.value("error").toString().toStdString();
    const QJsonObject config = r.value("valor").toObject().value("config").toObject();
    EXPECT_EQ(config.value("nombre").toString(), "Minimarket La Esquina");
    EXPECT_EQ(config.value("tasa_bcv").toDouble(), 40.5);
    EXPECT_EQ(config.value("cop_por_usd").toDouble(), 4000);
    ASSERT_TRUE(esperar([&] { return nube.llamadas("fijar_tasas_dia").size() == 1; }));
    const QJsonObject enviado = nube.llamadas("fijar_tasas_dia").first();
    EXPECT_EQ(enviado.value("p_tasa_bcv").toDouble(), 40.5);
    EXPECT_EQ(enviado.value("p_cop_por_usd").toDouble(), 4000);
    EXPECT_EQ(enviado.value("p_tasa_bcv_ref").toDouble(), 36.5) << "the reference goes unchanged";

    // The backend keeps its own name; a sync pass brings its rates and never the name back.
    ASSERT_TRUE(esperar([&] { return !e->almacen->leer(kClaveTasasPendientes).has_value(); }));
    nube.configuracion("n1").insert("tasa_bcv", 41);
    pase();
    // The backend still calls itself by its own name, yet the saved local name survives the pass,
    // while the backend's new rate of 41 is taken.
    EXPECT_EQ(e->config->leerConfigNegocio().nombre, "Minimarket La Esquina");
    EXPECT_EQ(e->config->leerConfigNegocio().tasa_bcv, 41);

    // Another business signed in on this device shows its own name.
    nube.agregarUsuario("beto@x.cl", "otra", "u2", "n2");
    nube.configuracion("n2") = {{"nombre", "Farmacia del servidor"}};
    // Signing in as a user of n2 switches the active business, and the pass then brings n2's
    // configuration.
    e->entrar("beto@x.cl", "otra");
    pase();
    EXPECT_EQ(e->almacen->leer(kClaveNegocioActivo).value_or(""), "n2");
    EXPECT_EQ(e->config->leerConfigNegocio().nombre, "Farmacia del servidor");
}

TEST_F(AjustesTest, OnlyTheBossesMaySave)
{
    // With no section allowed, not even config, the command is refused as a whole before anything
    // is read or stored.
    permitidas.clear();
    const QJsonObject r = guardar("x", "40", "4000");
    EXPECT_FALSE(r.value("ok").toBool());
    EXPECT_EQ(r.value("error").toString(), "No tienes acceso a esta sección.");
    // The refused save leaves the cached name as it was.
    EXPECT_NE(e->config->leerConfig().value("nombre").toString(), "x");
}

} // namespace
