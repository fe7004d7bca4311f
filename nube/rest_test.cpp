// The table interface of murendal-nube: filters, exactly-one answers, upserts, the cash-session
// insert and the business scoping, against an in-process demo server.
#include "cliente_prueba.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

using namespace nube::prueba;

namespace {

// Google Test builds a new fixture for every TEST_F, so each test gets its own srv, cli and
// tokens; tokenA and tokenB must belong to different businesses for the scoping checks to mean
// anything.
class Rest : public ::testing::Test {
protected:
    // The members are initialised in the order they are declared, so srv must stay above cli and
    // both tokens: all three are built from it.
    ServidorPrueba srv;
    Cliente cli = srv.cliente();
    // tokenA is a cashier of "farmacia" and tokenB a cashier of "minimarket"; the expected counts
    // and names below come from each business's demo rows.
    QString tokenA = srv.token(QStringLiteral("farmacia"), QStringLiteral("cajero"));
    QString tokenB = srv.token(QStringLiteral("minimarket"), QStringLiteral("cajero"));

    // Asks for a single JSON object through the Accept header and expects 200. This is an EXPECT,
    // not an ASSERT, so a failure still returns whatever object the body parses to and the test
    // carries on.
    QJsonObject uno(const QString &ruta, const QString &token)
    {
        const RespuestaHttp r = cli.get(ruta, token, {{"Accept", "application/vnd.pgrst.object+json"}});
        EXPECT_EQ(r.estado, 200) << r.cuerpo.constData();
        return r.objeto();
    }
    // Relies on the negocios table showing the caller exactly one row, its own business;
    // CadaNegocioVeSoloLoSuyo checks that this list has size 1.
    QString negocio(const QString &token)
    {
        return cli.filas(QStringLiteral("negocios?select=id"), token).at(0).toObject().value("id").toString();
    }
    // Logs in again as that business and role and takes user.id from the answer. It is compared
    // with columns the server fills in from the caller, such as usuario_id, creada_por and
    // cajero_id.
    QString uid(const QString &negocio, const QString &rol)
    {
        return srv.entrar(negocio, rol).value("user").toObject().value("id").toString();
    }
    // Every write goes to on_conflict=id. For example, "ignore-duplicates" sends Prefer
    // "resolution=ignore-duplicates,return=minimal". An empty resolution sends no Prefer header,
    // so a repeated id becomes a plain key conflict (409 23505 in EscriturasRechazadas).
    RespuestaHttp upsert(const QString &tabla, const QJsonObject &fila, const QByteArray &resolucion, const QString &token)
    {
        QList<QPair<QByteArray, QByteArray>> h;
        if (!resolucion.isEmpty())
            h << qMakePair(QByteArray("Prefer"), "resolution=" + resolucion + ",return=minimal");
        return cli.post(QStringLiteral("/rest/v1/%1?on_conflict=id").arg(tabla), fila, token, h);
    }
};

// Table-driven: each case gives a query string, the expected row count and, optionally, the name
// of the first row, all checked against farmacia's seven demo products.
TEST_F(Rest, FiltrosOrdenYLimite)
{
    struct Caso {
        const char *nombre;
        const char *ruta;
        int filas;
        const char *primerNombre; // expected "nombre" of the first row, or nullptr
    };
    // Several edge cases must read as empty results rather than errors: "in.()" with an empty
    // list, and an offset past the last row. The "in" case mixes a bare and a quoted barcode, and
    // both must match.
    const Caso casos[] = {
        {"sin filtro", "productos?select=id,nombre", 7, nullptr},
        {"eq con espacios", "productos?select=nombre&nombre=eq.Toma%20de%20presi%C3%B3n", 1, "Toma de presión"},
        {"gte numérico", "productos?select=nombre&precio_venta=gte.5990&order=precio_venta.asc", 3,
         "Amoxicilina 500 mg x 21 cápsulas"},
        {"in con comillas", "productos?select=nombre&codigo_barras=in.(7800000000011,%227800000000028%22)", 2, nullptr},
        {"in vacío", "productos?select=nombre&codigo_barras=in.()", 0, nullptr},
        {"booleano", "productos?select=nombre&es_servicio=eq.true", 1, "Toma de presión"},
        {"orden desc y límite", "productos?select=nombre&order=precio_venta.desc&limit=1", 1, "Protector solar FPS 50"},
        {"offset más allá", "productos?select=nombre&offset=500&limit=500", 0, nullptr},
    };
    // SCOPED_TRACE tags every failure with the case name, so a failing case shows which row of the
    // table it came from.
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const QJsonArray filas = cli.filas(QString::fromUtf8(c.ruta), tokenA);
        EXPECT_EQ(filas.size(), c.filas);
        // The first name is checked only when the case gives one and rows came back; an empty
        // answer is reported by the count expectation alone.
        if (c.primerNombre && !filas.isEmpty()) {
            EXPECT_EQ(filas.at(0).toObject().value("nombre").toString(), QString::fromUtf8(c.primerNombre));
        }
    }
}

// Without an order parameter the rows must come in id order. Only then does reading in pages of 3
// rebuild the full list; with, say, 7 lots the offsets 0, 3 and 6 give 3 + 3 + 1 rows.
TEST_F(Rest, PaginasSinOrdenSonEstablesPorId)
{
    const QJsonArray todas = cli.filas(QStringLiteral("lotes?select=id"), tokenA);
    // More than 4 rows guarantees at least two pages, so the offset is actually exercised.
    ASSERT_GT(todas.size(), 4);
    QJsonArray paginado;
    for (int desde = 0; desde < todas.size(); desde += 3)
        for (const QJsonValue &v : cli.filas(QStringLiteral("lotes?select=id&offset=%1&limit=3").arg(desde), tokenA))
            paginado.append(v);
    EXPECT_EQ(paginado, todas);
    // Compares the ids as QStrings, that is by text, which is the order each page must follow.
    for (int i = 1; i < todas.size(); ++i)
        EXPECT_LT(todas.at(i - 1).toObject().value("id").toString(), todas.at(i).toObject().value("id").toString());
}

// Checks that each column keeps its JSON type: text, an array, a number with a fraction, a
// boolean, and so on, rather than coming back as a string.
TEST_F(Rest, TiposDeLasColumnasEnJson)
{
    // Reads minimarket's configuration through the exactly-one answer, picking the row with the
    // filter id=eq.true. Its demo currency is COP and its rate is 36.5.
    const QJsonObject config = uno(QStringLiteral("/rest/v1/configuracion?select=moneda,iva_pct,pagos_ocultos,tasa_bcv&id=eq.true"), tokenB);
    EXPECT_EQ(config.value("moneda").toString(), "COP");
    // pagos_ocultos is a JSON column and must arrive as an array, not as the text of one.
    EXPECT_TRUE(config.value("pagos_ocultos").isArray());
    EXPECT_DOUBLE_EQ(config.value("tasa_bcv").toDouble(), 36.5);
    const QJsonObject producto = cli.filas(QStringLiteral("productos?select=activo,por_peso,opciones_precio,stock_minimo&nombre=eq.Refresco%20de%20cola%202%20L"), tokenB).at(0).toObject();
    EXPECT_TRUE(producto.value("activo").isBool());
    EXPECT_TRUE(producto.value("opciones_precio").isArray());
    EXPECT_TRUE(producto.value("stock_minimo").isDouble());
}

// The exactly-one answer needs exactly one row: none and several both give 406, with code PGRST116
// for the empty case.
TEST_F(Rest, ExactamenteUnaFila)
{
    const RespuestaHttp ninguna = cli.get(QStringLiteral("/rest/v1/perfiles?select=negocio_id&id=eq.nadie"), tokenA,
                                          {{"Accept", "application/vnd.pgrst.object+json"}});
    EXPECT_EQ(ninguna.estado, 406);
    EXPECT_EQ(ninguna.objeto().value("code").toString(), "PGRST116");
    // With no filter, farmacia's profiles are several rows (5, per CadaNegocioVeSoloLoSuyo), so
    // the single-object request must be refused.
    const RespuestaHttp varias = cli.get(QStringLiteral("/rest/v1/perfiles?select=id"), tokenA,
                                         {{"Accept", "application/vnd.pgrst.object+json"}});
    EXPECT_EQ(varias.estado, 406);
    // The caller's own profile is the one row, and its negocio_id must match the business seen
    // through the negocios table.
    const QString yo = srv.entrar("farmacia", "cajero").value("user").toObject().value("id").toString();
    EXPECT_EQ(uno(QStringLiteral("/rest/v1/perfiles?select=negocio_id&id=eq.") + yo, tokenA).value("negocio_id").toString(),
              negocio(tokenA));
}

// Each case checks the HTTP status and the error code; every error body must also carry message,
// details and hint keys.
TEST_F(Rest, ErroresDeLectura)
{
    struct Caso {
        const char *nombre;
        const char *ruta;
        bool conToken;
        int estado;
        const char *codigo;
    };
    // The "nombre;drop" filter must be refused as an unknown column (42703), and a table kept for
    // internal use answers like one that does not exist (404 PGRST205).
    const Caso casos[] = {
        {"tabla desconocida", "/rest/v1/usuarios?select=*", true, 404, "PGRST205"},
        {"tabla interna", "/rest/v1/cambios_metodo?select=*", true, 404, "PGRST205"},
        {"columna desconocida en select", "/rest/v1/productos?select=hash", true, 400, "42703"},
        {"columna desconocida en filtro", "/rest/v1/productos?select=id&nombre;drop=eq.x", true, 400, "42703"},
        {"operador no admitido", "/rest/v1/productos?select=id&nombre=like.x", true, 400, "PGRST100"},
        {"orden mal escrito", "/rest/v1/productos?select=id&order=nombre.sideways", true, 400, "PGRST100"},
        {"sin sesión", "/rest/v1/productos?select=id", false, 401, "42501"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        // An empty QString stands for a request sent with no token, which gives the 401 case.
        const RespuestaHttp r = cli.get(QString::fromUtf8(c.ruta), c.conToken ? tokenA : QString());
        EXPECT_EQ(r.estado, c.estado) << r.cuerpo.constData();
        EXPECT_EQ(r.objeto().value("code").toString(), QString::fromLatin1(c.codigo));
        EXPECT_TRUE(r.objeto().contains("message") && r.objeto().contains("details") && r.objeto().contains("hint"));
    }
    // A client built with another key is refused with 401 even when it sends the valid tokenA.
    Cliente sinClave(cli.base(), QStringLiteral("otra-clave"));
    EXPECT_EQ(sinClave.get(QStringLiteral("/rest/v1/productos"), tokenA).estado, 401);
}

// The second send repeats the id with another name. It still answers 201, but the first row is
// kept as it was. The server fills in negocio_id and created_at.
TEST_F(Rest, UpsertQueIgnoraDuplicados)
{
    const QJsonObject cliente{{"id", "cli-1"}, {"nombre", "Ana"}, {"rut", "1-9"}, {"telefono", QJsonValue::Null},
                              {"email", QJsonValue::Null}, {"puntos", 0}, {"activo", true}};
    // The client row sets telefono and email to explicit JSON nulls.
    EXPECT_EQ(upsert("clientes", cliente, "ignore-duplicates", tokenA).estado, 201);
    QJsonObject otra = cliente;
    otra["nombre"] = "Otra";
    EXPECT_EQ(upsert("clientes", otra, "ignore-duplicates", tokenA).estado, 201);
    const QJsonArray filas = cli.filas(QStringLiteral("clientes?select=*&id=eq.cli-1"), tokenA);
    ASSERT_EQ(filas.size(), 1);
    const QJsonObject fila = filas.at(0).toObject();
    EXPECT_EQ(fila.value("nombre").toString(), "Ana");
    EXPECT_EQ(fila.value("negocio_id").toString(), negocio(tokenA));
    EXPECT_FALSE(fila.value("created_at").toString().isEmpty());

    // A credit payment comes without negocio_id nor usuario_id: both are the caller's.
    ASSERT_EQ(upsert("cuenta_movimientos", {{"id", "cargo-1"}, {"cliente_id", "cli-1"}, {"tipo", "cargo"}, {"monto", 1500}},
                     "ignore-duplicates", tokenA).estado,
              201);
    // The payment equals the charge, so it brings the balance to exactly zero and is accepted.
    EXPECT_EQ(upsert("cuenta_movimientos", {{"id", "ab-1"}, {"cliente_id", "cli-1"}, {"tipo", "abono"}, {"monto", 1500}, {"nota", "Abono efectivo"}},
                     "ignore-duplicates", tokenA).estado,
              201);
    const QJsonObject abono = cli.filas(QStringLiteral("cuenta_movimientos?select=*&id=eq.ab-1"), tokenA).at(0).toObject();
    // usuario_id is the logged-in cashier's id even though the row never sent it.
    EXPECT_EQ(abono.value("usuario_id").toString(), uid("farmacia", "cajero"));
    EXPECT_EQ(abono.value("negocio_id").toString(), negocio(tokenA));

    // An expense comes unpaid unless it says otherwise.
    EXPECT_EQ(upsert("gastos_fijos", {{"id", "g-1"}, {"categoria", "Luz"}, {"monto", 30000}, {"periodo", "2026-12"}},
                     "ignore-duplicates", tokenA).estado,
              201);
    // toBool(true) makes a missing or non-boolean value count as true, so only a stored false
    // passes.
    EXPECT_FALSE(cli.filas(QStringLiteral("gastos_fijos?select=pagado&id=eq.g-1"), tokenA).at(0).toObject().value("pagado").toBool(true));
}

// Merge changes only the columns that are sent. The second write carries just id and a price sent
// as the text "2790". That text must be stored as the number 2790, and nombre must stay "Jarabe".
TEST_F(Rest, UpsertQueMezclaSoloLasColumnasEnviadas)
{
    const QJsonObject producto{{"id", "p-nuevo"}, {"nombre", "Jarabe"}, {"codigo_barras", "123"}, {"categoria_id", QJsonValue::Null},
                               {"precio_venta", 2500}, {"precio_ref_usd", QJsonValue::Null}, {"stock_minimo", 2},
                               {"es_servicio", false}, {"activo", true}};
    ASSERT_EQ(upsert("productos", producto, "merge-duplicates", tokenA).estado, 201);
    ASSERT_EQ(upsert("productos", {{"id", "p-nuevo"}, {"precio_venta", "2790"}}, "merge-duplicates", tokenA).estado, 201);
    const QJsonObject fila = cli.filas(QStringLiteral("productos?select=*&id=eq.p-nuevo"), tokenA).at(0).toObject();
    EXPECT_EQ(fila.value("nombre").toString(), "Jarabe");
    EXPECT_DOUBLE_EQ(fila.value("precio_venta").toDouble(), 2790);
    EXPECT_EQ(fila.value("negocio_id").toString(), negocio(tokenA));
    // por_peso was never sent, so its default of false must hold after both writes.
    EXPECT_FALSE(fila.value("por_peso").toBool());

    // Quotes: the backend numbers them on insert and keeps the number on every merge.
    const QJsonObject cot{{"id", "cot-1"}, {"cliente_nombre", "Ana"}, {"items", QJsonArray{}}, {"total", 1000},
                          {"estado", "abierta"}, {"negocio_id", negocio(tokenA)}};
    // The explicit negocio_id equals the caller's, so it is accepted.
    ASSERT_EQ(upsert("cotizaciones", cot, "merge-duplicates", tokenA).estado, 201);
    QJsonObject cot2 = cot;
    cot2["id"] = "cot-2";
    // cot-1 and cot-2 get numbers 1 and 2 in the order they were inserted.
    ASSERT_EQ(upsert("cotizaciones", cot2, "merge-duplicates", tokenA).estado, 201);
    QJsonObject cobrada = cot;
    cobrada["estado"] = "cobrada";
    cobrada["numero"] = 99;
    // The merge on cot-1 changes estado to "cobrada", but the numero 99 it sends is ignored: cot-1
    // keeps number 1, which the order=numero read confirms.
    ASSERT_EQ(upsert("cotizaciones", cobrada, "merge-duplicates", tokenA).estado, 201);
    const QJsonArray cots = cli.filas(QStringLiteral("cotizaciones?select=id,numero,estado,creada_por&order=numero"), tokenA);
    ASSERT_EQ(cots.size(), 2);
    EXPECT_EQ(cots.at(0).toObject().value("numero").toInt(), 1);
    EXPECT_EQ(cots.at(0).toObject().value("estado").toString(), "cobrada");
    EXPECT_EQ(cots.at(1).toObject().value("numero").toInt(), 2);
    // creada_por is filled with the caller's id, not taken from the row.
    EXPECT_EQ(cots.at(0).toObject().value("creada_por").toString(), uid("farmacia", "cajero"));

    // Which sale charged a quote is the backend's to say, on insert and on merge alike.
    QJsonObject conVenta = cot;
    // venta_id is sent twice: once on a merge into the existing cot-1 and once as the new cot-3.
    // Every quote must still read back with a null venta_id.
    conVenta["venta_id"] = "venta-ajena";
    ASSERT_EQ(upsert("cotizaciones", conVenta, "merge-duplicates", tokenA).estado, 201);
    conVenta["id"] = "cot-3";
    ASSERT_EQ(upsert("cotizaciones", conVenta, "merge-duplicates", tokenA).estado, 201);
    for (const QJsonValue &c : cli.filas(QStringLiteral("cotizaciones?select=id,venta_id"), tokenA))
        EXPECT_TRUE(c.toObject().value("venta_id").isNull()) << c.toObject().value("id").toString().toStdString();
}

TEST_F(Rest, EscriturasRechazadas)
{
    // cat-x is seeded first so that the "mezcla no admitida" and "duplicado sin resolución" cases
    // hit an existing row.
    ASSERT_EQ(upsert("categorias", {{"id", "cat-x"}, {"nombre", "X"}}, "ignore-duplicates", tokenA).estado, 201);
    struct Caso {
        const char *nombre;
        const char *tabla;
        QJsonObject fila;
        QByteArray resolucion;
        int estado;
        const char *codigo;
    };
    // Covers a foreign negocio_id (403), an unknown column (PGRST204), a table not open to writes
    // (403), a merge on a table that only allows ignore (403), a plain duplicate (409 23505) and
    // type and date errors (22P02, 22007).
    const Caso casos[] = {
        {"negocio ajeno", "categorias", {{"id", "cat-y"}, {"nombre", "Y"}, {"negocio_id", "otro"}}, "ignore-duplicates", 403, "42501"},
        {"columna desconocida", "categorias", {{"id", "cat-z"}, {"nombre", "Z"}, {"color", "rojo"}}, "ignore-duplicates", 400, "PGRST204"},
        {"tabla sin escritura", "ventas", {{"id", "v"}, {"total", 1}}, "ignore-duplicates", 403, "42501"},
        {"mezcla no admitida", "categorias", {{"id", "cat-x"}, {"nombre", "W"}}, "merge-duplicates", 403, "42501"},
        {"duplicado sin resolución", "categorias", {{"id", "cat-x"}, {"nombre", "W"}}, "", 409, "23505"},
        {"tipo inválido", "clientes", {{"id", "c-9"}, {"nombre", "Z"}, {"puntos", "muchos"}}, "ignore-duplicates", 400, "22P02"},
        {"fecha inválida", "clientes", {{"id", "c-9"}, {"nombre", "Z"}, {"created_at", "ayer"}}, "ignore-duplicates", 400, "22007"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const RespuestaHttp r = upsert(QString::fromLatin1(c.tabla), c.fila, c.resolucion, tokenA);
        EXPECT_EQ(r.estado, c.estado) << r.cuerpo.constData();
        EXPECT_EQ(r.objeto().value("code").toString(), QString::fromLatin1(c.codigo));
    }
    // cat-x still reads "X", so neither the refused merge nor the refused duplicate changed it.
    EXPECT_EQ(cli.filas(QStringLiteral("categorias?select=nombre&id=eq.cat-x"), tokenA).at(0).toObject().value("nombre").toString(), "X");
    // A write with no token is refused with 401.
    EXPECT_EQ(upsert("categorias", {{"id", "cat-s"}, {"nombre", "S"}}, "ignore-duplicates", QString()).estado, 401);
}

// Every money and quantity column a device writes is bounded: each value out of range is
// refused with the table's check (or the column's type error) and the row is not stored.
TEST_F(Rest, MontosFueraDeRangoNoSeGuardan)
{
    // Takes any existing client of minimarket so that the payment rows below refer to a real
    // client.
    const QString cliente = cli.filas(QStringLiteral("clientes?select=id&limit=1"), tokenB).at(0).toObject().value("id").toString();
    // Opens session caja-r first so that the cash-movement cases reference an open session; only
    // the amount under test can be the reason for a refusal.
    ASSERT_EQ(cli.post(QStringLiteral("/rest/v1/caja_sesiones"),
                       {{"id", "caja-r"}, {"cajero_id", uid(QStringLiteral("minimarket"), QStringLiteral("cajero"))}, {"apertura_monto", 0}},
                       tokenB).estado,
              201);
    struct Caso {
        const char *tabla;
        QJsonObject fila; // without the column under test
        const char *columna;
        QByteArray resolucion;
    };
    // Each row lacks both id and the column under test; the loop adds them, so each value is tried
    // on an otherwise valid row.
    const Caso casos[] = {
        {"gastos_fijos", {{"categoria", "luz"}, {"periodo", "2026-12"}, {"pagado", false}}, "monto", "ignore-duplicates"},
        {"caja_movimientos", {{"caja_sesion_id", "caja-r"}, {"tipo", "salida"}}, "monto", "ignore-duplicates"},
        {"cuenta_movimientos", {{"cliente_id", cliente}, {"tipo", "abono"}}, "monto", "ignore-duplicates"},
        {"productos", {{"nombre", "Sal"}}, "precio_venta", "merge-duplicates"},
        {"productos", {{"nombre", "Sal"}, {"precio_venta", 900}}, "precio_ref_usd", "merge-duplicates"},
        {"productos", {{"nombre", "Sal"}, {"precio_venta", 900}}, "precio_mayoreo", "merge-duplicates"},
        {"productos", {{"nombre", "Sal"}, {"precio_venta", 900}}, "stock_minimo", "merge-duplicates"},
        {"productos", {{"nombre", "Sal"}, {"precio_venta", 900}}, "unidades_por_caja", "merge-duplicates"},
        {"cotizaciones", {{"estado", "abierta"}, {"items", QJsonArray{}}}, "total", "merge-duplicates"},
    };
    // A positive amount also refuses 0; every column refuses a negative, a huge and a "NaN" value.
    const QList<std::pair<QJsonValue, const char *>> valores{
        {1e30, "23514"}, {-1, "23514"}, {QStringLiteral("NaN"), "22P02"}};
    // n runs across all cases and the odd rows below, giving ids fuera-1, fuera-2, …, rara-…, so
    // no attempt collides with an earlier id.
    int n = 0;
    for (const Caso &c : casos) {
        // Works out the values for each column. For unidades_por_caja: the base [1e30→23514,
        // -1→23514, "NaN"→22P02], plus 0→23514; then index 0 (still 1e30) becomes 22P02; then
        // -5→23514 is added, five values in all. monto gets four values, and stock_minimo gets
        // three with 1e30 as 22P02.
        QList<std::pair<QJsonValue, const char *>> todos = valores;
        if (QByteArray(c.columna) == "monto" || QByteArray(c.columna) == "unidades_por_caja")
            todos.append({0, "23514"});
        if (QByteArray(c.columna) == "stock_minimo" || QByteArray(c.columna) == "unidades_por_caja")
            todos[0].second = "22P02"; // an integer column: 1e30 is no integer
        if (QByteArray(c.columna) == "unidades_por_caja")
            todos.append({-5, "23514"});
        // Each value is sent as a new row; it must give 400 with its code, and a read by id must
        // find nothing.
        for (const auto &[valor, codigo] : todos) {
            const QString id = QStringLiteral("fuera-%1").arg(++n);
            QJsonObject fila = c.fila;
            fila.insert("id", id);
            fila.insert(QLatin1String(c.columna), valor);
            // The value is wrapped in a one-element array because QJsonDocument only serialises an
            // array or an object, not a bare number or string.
            SCOPED_TRACE(QStringLiteral("%1.%2 = %3").arg(QLatin1String(c.tabla), QLatin1String(c.columna),
                                                           QString::fromUtf8(QJsonDocument(QJsonArray{valor}).toJson(QJsonDocument::Compact)))
                             .toStdString());
            const RespuestaHttp r = upsert(QString::fromLatin1(c.tabla), fila, c.resolucion, tokenB);
            EXPECT_EQ(r.estado, 400) << r.cuerpo.constData();
            EXPECT_EQ(r.objeto().value("code").toString(), QString::fromLatin1(codigo)) << r.cuerpo.constData();
            EXPECT_TRUE(cli.filas(QStringLiteral("%1?select=id&id=eq.%2").arg(QLatin1String(c.tabla), id), tokenB).isEmpty());
        }
    }
    // What no device writes: a cash movement that is neither in nor out, a price option whose
    // price, written as text, reads out of bounds.
    const auto opciones = [](const QJsonValue &precio) { return QJsonArray{QJsonObject{{"nombre", "Paca"}, {"precio", precio}}}; };
    // Each of these rows must fail the table's check (23514): a movement type other than in or
    // out, and a price option that reads as 1e30 or -5, whether sent as text or as a number.
    const struct {
        const char *tabla;
        QJsonObject fila;
        QByteArray resolucion;
    } raras[] = {
        {"caja_movimientos", {{"caja_sesion_id", "caja-r"}, {"tipo", "robo"}, {"monto", 100}}, "ignore-duplicates"},
        {"caja_movimientos", {{"caja_sesion_id", "caja-r"}, {"tipo", "regalo"}, {"monto", 100}}, "ignore-duplicates"},
        {"productos", {{"nombre", "Sal"}, {"precio_venta", 900}, {"opciones_precio", opciones("1e30")}}, "merge-duplicates"},
        {"productos", {{"nombre", "Sal"}, {"precio_venta", 900}, {"opciones_precio", opciones("-5")}}, "merge-duplicates"},
        {"productos", {{"nombre", "Sal"}, {"precio_venta", 900}, {"opciones_precio", opciones(-5)}}, "merge-duplicates"},
    };
    for (const auto &c : raras) {
        const QString id = QStringLiteral("rara-%1").arg(++n);
        QJsonObject fila = c.fila;
        fila.insert("id", id);
        SCOPED_TRACE(QJsonDocument(fila).toJson(QJsonDocument::Compact).toStdString());
        const RespuestaHttp r = upsert(QString::fromLatin1(c.tabla), fila, c.resolucion, tokenB);
        EXPECT_EQ(r.estado, 400) << r.cuerpo.constData();
        EXPECT_EQ(r.objeto().value("code").toString(), "23514") << r.cuerpo.constData();
        EXPECT_TRUE(cli.filas(QStringLiteral("%1?select=id&id=eq.%2").arg(QLatin1String(c.tabla), id), tokenB).isEmpty());
    }
    // A price option written as the text "1200" is within bounds and is stored, so text itself is
    // not the reason for the refusals above.
    EXPECT_EQ(upsert("productos", {{"id", "p-opciones"}, {"nombre", "Sal"}, {"precio_venta", 900}, {"opciones_precio", opciones("1200")},
                                   {"unidades_por_caja", 12}},
                     "merge-duplicates", tokenB).estado,
              201);

    // An opening fund beyond any drawer opens no session.
    EXPECT_EQ(cli.post(QStringLiteral("/rest/v1/caja_sesiones"), {{"id", "caja-enorme"}, {"apertura_monto", 1e30}}, tokenA).estado, 400);
    // The refused opening must leave no session row behind.
    EXPECT_TRUE(cli.filas(QStringLiteral("caja_sesiones?select=id&id=eq.caja-enorme"), tokenA).isEmpty());
    // Within the bounds the same rows are stored.
    EXPECT_EQ(upsert("gastos_fijos", {{"id", "g-bien"}, {"categoria", "luz"}, {"periodo", "2026-12"}, {"monto", 25000}}, "ignore-duplicates", tokenB).estado, 201);
    // A fractional reference price of 0.25 is within bounds and is accepted.
    EXPECT_EQ(upsert("productos", {{"id", "p-bien"}, {"nombre", "Sal"}, {"precio_venta", 900}, {"precio_ref_usd", 0.25}}, "merge-duplicates", tokenB).estado, 201);
}

// A payment on credit never takes a balance below zero, and a movement never goes into a closed
// session; a row already stored answers a re-send as before.
TEST_F(Rest, AbonosYMovimientosQueLaNubeNoAcepta)
{
    // A charge of 8990 sets the client's balance that the payments below are checked against.
    const QJsonObject deuda{{"id", "deuda-1"}, {"cliente_id", "cli-d"}, {"tipo", "cargo"}, {"monto", 8990}};
    ASSERT_EQ(upsert("cuenta_movimientos", deuda, "ignore-duplicates", tokenA).estado, 201);
    const auto abono = [&](const char *id, double monto) {
        return upsert("cuenta_movimientos", {{"id", id}, {"cliente_id", "cli-d"}, {"tipo", "abono"}, {"monto", monto}},
                      "ignore-duplicates", tokenA);
    };
    // A refusal here is 400 with code P0001, and the server's message text is compared word for
    // word.
    const auto refusal = [](const RespuestaHttp &r, const char *texto) {
        EXPECT_EQ(r.estado, 400) << r.cuerpo.constData();
        EXPECT_EQ(r.objeto().value("code").toString(), "P0001");
        EXPECT_EQ(r.objeto().value("message").toString(), QString::fromUtf8(texto));
    };
    // 26970 is three times the 8990 balance, so the payment is refused.
    refusal(abono("ab-mas", 26970), "El abono supera el saldo del cliente");
    // Paying exactly 8990 brings the balance to zero.
    EXPECT_EQ(abono("ab-todo", 8990).estado, 201);
    // The same debt paid from another device at the same time: the second payment is refused.
    refusal(abono("ab-otro", 8990), "El abono supera el saldo del cliente");
    EXPECT_EQ(abono("ab-todo", 8990).estado, 201); // re-sent after the balance reached zero
    const QJsonArray movimientos = cli.filas(QStringLiteral("cuenta_movimientos?select=id&cliente_id=eq.cli-d"), tokenA);
    EXPECT_EQ(movimientos.size(), 2);

    const QString cajero = uid("farmacia", "cajero");
    // Session caja-m opens with 0, so after one entry of 2000 the counted amount of 2000 balances
    // it.
    ASSERT_EQ(cli.post(QStringLiteral("/rest/v1/caja_sesiones"), {{"id", "caja-m"}, {"cajero_id", cajero}, {"apertura_monto", 0}},
                       tokenA).estado,
              201);
    const auto movimiento = [&](const char *id) {
        return upsert("caja_movimientos", {{"id", id}, {"caja_sesion_id", "caja-m"}, {"tipo", "entrada"}, {"monto", 2000}},
                      "ignore-duplicates", tokenA);
    };
    EXPECT_EQ(movimiento("mov-antes").estado, 201);
    // After cerrar_caja the session is closed, and new movements on it are refused.
    ASSERT_EQ(cli.rpc("cerrar_caja", {{"p_sesion_id", "caja-m"}, {"p_monto_contado", 2000}}, tokenA).estado, 200);
    refusal(movimiento("mov-despues"), "La caja del movimiento está cerrada");
    // Sending the movement stored before the close again still answers 201, like any ignored
    // duplicate.
    EXPECT_EQ(movimiento("mov-antes").estado, 201);
    EXPECT_TRUE(cli.filas(QStringLiteral("caja_movimientos?select=id&id=eq.mov-despues"), tokenA).isEmpty());
}

// Checks the caja_sesiones insert, which goes through a plain POST with no Prefer header, so a
// repeated id is a conflict.
TEST_F(Rest, AperturaDeCaja)
{
    const QString cajero = uid("farmacia", "cajero");
    const QJsonObject apertura{{"id", "caja-1"}, {"cajero_id", cajero}, {"apertura_monto", 1501},
                               {"apertura_at", "2026-12-16T12:00:00.000Z"}};
    const auto insertar = [&](const QJsonObject &fila, const QString &token) {
        return cli.post(QStringLiteral("/rest/v1/caja_sesiones"), fila, token);
    };
    // An opening is always an open session, whatever else the row says.
    QJsonObject conCierre = apertura;
    conCierre["estado"] = "cerrada";
    conCierre["monto_contado"] = 99;
    ASSERT_EQ(insertar(conCierre, tokenA).estado, 201);
    const QJsonObject fila = cli.filas(QStringLiteral("caja_sesiones?select=*&id=eq.caja-1"), tokenA).at(0).toObject();
    EXPECT_EQ(fila.value("estado").toString(), "abierta");
    EXPECT_EQ(fila.value("negocio_id").toString(), negocio(tokenA));
    EXPECT_TRUE(fila.value("monto_contado").isNull());

    // Re-sending the still-open opening is a duplicate key, not "another open session".
    const RespuestaHttp repetida = insertar(apertura, tokenA);
    EXPECT_EQ(repetida.estado, 409);
    EXPECT_EQ(repetida.objeto().value("code").toString(), "23505");
    EXPECT_TRUE(repetida.objeto().value("message").toString().contains("caja_sesiones_pkey"));

    QJsonObject otra = apertura;
    otra["id"] = "caja-2";
    // A different id while caja-1 is open is also 23505, but its message speaks of an open session
    // and names no primary key.
    const RespuestaHttp segunda = insertar(otra, tokenA);
    EXPECT_EQ(segunda.estado, 409);
    EXPECT_EQ(segunda.objeto().value("code").toString(), "23505");
    EXPECT_TRUE(segunda.objeto().value("message").toString().contains("abierta"));
    EXPECT_FALSE(segunda.objeto().value("message").toString().contains("caja_sesiones_pkey"));

    // A cashier of another business cannot own a session here.
    QJsonObject ajena = apertura;
    ajena["id"] = "caja-3";
    ajena["cajero_id"] = cajero;
    EXPECT_EQ(insertar(ajena, tokenB).estado, 403);

    // Once caja-1 is closed, the same caja-2 row that was refused before is accepted.
    ASSERT_EQ(cli.rpc("cerrar_caja", {{"p_sesion_id", "caja-1"}, {"p_monto_contado", 1501}}, tokenA).estado, 200);
    EXPECT_EQ(insertar(otra, tokenA).estado, 201);
}

TEST_F(Rest, CadaNegocioVeSoloLoSuyo)
{
    // Every product row each token sees must carry that token's own negocio_id.
    const QJsonArray productosA = cli.filas(QStringLiteral("productos?select=id,negocio_id"), tokenA);
    const QJsonArray productosB = cli.filas(QStringLiteral("productos?select=id,negocio_id"), tokenB);
    ASSERT_FALSE(productosA.isEmpty());
    ASSERT_FALSE(productosB.isEmpty());
    for (const QJsonValue &v : productosA)
        EXPECT_EQ(v.toObject().value("negocio_id").toString(), negocio(tokenA));
    for (const QJsonValue &v : productosB)
        EXPECT_EQ(v.toObject().value("negocio_id").toString(), negocio(tokenB));
    EXPECT_EQ(cli.filas(QStringLiteral("negocios?select=id"), tokenA).size(), 1);
    // farmacia's demo data has 5 profiles, all visible to one of its cashiers.
    EXPECT_EQ(cli.filas(QStringLiteral("perfiles?select=id"), tokenA).size(), 5);

    // A sale of A: its lines and payments are invisible to B, even by id.
    const QString idProductoA = productosA.at(0).toObject().value("id").toString();
    // Creates a sale for A through crear_venta. The p_id "venta-a" is later found as
    // cliente_venta_id, while the server's own sale id is read back at 467.
    ASSERT_EQ(cli.rpc("crear_venta", {{"p_items", QJsonArray{QJsonObject{{"producto_id", idProductoA}, {"cantidad", 1}, {"precio", 100}}}},
                                      {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 100}}}},
                                      {"p_id", "venta-a"}},
                      tokenA).estado,
              200);
    const QString venta = cli.filas(QStringLiteral("ventas?select=id"), tokenA).at(0).toObject().value("id").toString();
    EXPECT_TRUE(cli.filas(QStringLiteral("ventas?select=id"), tokenB).isEmpty());
    EXPECT_TRUE(cli.filas(QStringLiteral("venta_items?select=id&venta_id=eq.") + venta, tokenB).isEmpty());
    // A list filter gives B nothing for A's sale, while the same query with A's token finds its
    // one payment.
    EXPECT_TRUE(cli.filas(QStringLiteral("pagos?select=id&venta_id=in.(") + venta + ")", tokenB).isEmpty());
    EXPECT_EQ(cli.filas(QStringLiteral("pagos?select=id&venta_id=in.(") + venta + ")", tokenA).size(), 1);
    // The device's lookups by a list of ids (a sale's server copy, its lines) stay the business's.
    for (const QString &lista : {QStringLiteral("ventas?select=id&cliente_venta_id=in.(venta-a)"),
                                 QStringLiteral("venta_items?select=id&venta_id=in.(") + venta + ")"}) {
        EXPECT_FALSE(cli.filas(lista, tokenA).isEmpty()) << qPrintable(lista);
        EXPECT_TRUE(cli.filas(lista, tokenB).isEmpty()) << qPrintable(lista);
    }

    // B cannot overwrite A's product, and an ignored duplicate leaves it as it was.
    EXPECT_EQ(upsert("productos", {{"id", idProductoA}, {"nombre", "Robado"}}, "merge-duplicates", tokenB).estado, 403);
    // B's ignore-duplicates write answers 201 but leaves A's product unchanged, and B still cannot
    // read it by id.
    EXPECT_EQ(upsert("productos", {{"id", idProductoA}, {"nombre", "Robado"}}, "ignore-duplicates", tokenB).estado, 201);
    EXPECT_NE(cli.filas(QStringLiteral("productos?select=nombre&id=eq.") + idProductoA, tokenA).at(0).toObject().value("nombre").toString(),
              "Robado");
    EXPECT_TRUE(cli.filas(QStringLiteral("productos?select=id&id=eq.") + idProductoA, tokenB).isEmpty());
}

} // namespace
