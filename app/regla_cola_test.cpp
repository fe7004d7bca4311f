// One table of the states the sync leaves a queued record in, run against every screen that
// counts what this device queued: the cash summary, the day's sales, the dashboard, the sales
// list and the inventory. Each must count a record once while it counts, and not at all once
// it no longer does (regla_cola.h).
#include "backoffice/servicios_inicio.h"
#include "backoffice/ventas/servicio_ventas.h"
#include "caja/resumen_caja.h"
#include "pos/ventas_del_dia.h"

#include "data/consultas_vivas.h"
#include "data/entorno_prueba.h"
#include "data/esquema_local.h"
#include "data/regla_cola.h"
#include "data/tiempo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <sqlite3.h>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

namespace {

constexpr qint64 kHora = 3600 * 1000;

// Where the sync may have left one queued record.
enum class Copia {
    Ninguna,  // nothing came down yet
    Cabecera, // its server copy's header came down, its lines not yet
    Completa, // its server copy came down whole
};

struct Caso {
    const char *nombre;
    int subida;          // the queue row: 0 unsent, 1 uploaded, 2 refused and discarded
    qint64 edad;         // how long ago it was queued
    const char *negocio; // the business it was queued for; the active one is n1
    Copia copia;
    bool cuenta;         // whether it still counts, through the queue or through its copy
    const char *error = ""; // the backend's refusal, waiting for a person
};

const Caso kCasos[] = {
    {"solo en la cola", 0, kHora, "n1", Copia::Ninguna, true},
    {"sin negocio (antes de entrar)", 0, kHora, "", Copia::Ninguna, true},
    {"subida, sin copia aún", 1, kHora, "n1", Copia::Ninguna, true},
    {"subida, cabecera sin líneas", 1, kHora, "n1", Copia::Cabecera, true},
    {"subida y bajada", 1, kHora, "n1", Copia::Completa, true},
    // The upload went through, its answer was lost, and a download brought the copy.
    {"sin marcar subida pero ya bajada", 0, kHora, "n1", Copia::Completa, true},
    {"sin subir, de hace tres días", 0, 72 * kHora, "n1", Copia::Ninguna, true},
    {"subida hace tres días, sin copia", 1, 72 * kHora, "n1", Copia::Ninguna, false},
    {"subida hace tres días y bajada", 1, 72 * kHora, "n1", Copia::Completa, true},
    {"de otro negocio", 0, kHora, "n2", Copia::Ninguna, false},
    {"de otro negocio, subida", 1, kHora, "n2", Copia::Ninguna, false},
    // The backend said no: it waits for a person and counts nowhere, not even as late.
    {"rechazada por la nube", 0, kHora, "n1", Copia::Ninguna, false, "La caja está cerrada"},
    {"rechazada de hace tres días", 0, 72 * kHora, "n1", Copia::Ninguna, false, "La caja está cerrada"},
    {"rechazada y descartada", 2, kHora, "n1", Copia::Ninguna, false, "La caja está cerrada"},
};

// The case's name as a test name: letters and digits, accents dropped.
std::string nombreCaso(const Caso &c)
{
    QString n = QString::fromUtf8(c.nombre).normalized(QString::NormalizationForm_D);
    n.remove(QRegularExpression("[^A-Za-z0-9 ]"));
    return n.simplified().replace(' ', '_').toStdString();
}

struct ReglaCola : ::testing::TestWithParam<Caso> {
    NubeFalsa nube;
    Entorno e{nube};
    Puente puente;
    ConsultasVivas consultas{*e.bd};
    const QTimeZone utc = QTimeZone::utc();
    std::unique_ptr<backoffice::ServicioInicio> inicio;
    std::unique_ptr<backoffice::ServicioVentasBackoffice> ventas;

    void SetUp() override
    {
        ASSERT_TRUE(e.almacen->guardar(kClaveNegocioActivo, "n1"));
        sql("INSERT INTO caja_sesiones (id, cajero_id, apertura_monto, apertura_at, estado, negocio_id) VALUES ('s1', "
            "'u1', '0', ?, 'abierta', 'n1')",
            {isoUtc(e.ahora - 100 * kHora)});
        const auto negocio = [] { return std::optional<QString>("n1"); };
        backoffice::FuentesInicio fi;
        fi.ahoraMs = [this] { return e.ahora; };
        fi.zona = utc;
        fi.negocio = negocio;
        inicio = std::make_unique<backoffice::ServicioInicio>(puente, *e.bd, consultas, fi);
        backoffice::FuentesVentas fv;
        fv.ahoraMs = [this] { return e.ahora; };
        fv.negocio = negocio;
        ventas = std::make_unique<backoffice::ServicioVentasBackoffice>(puente, *e.bd, *e.pendientes, consultas, fv);
    }
    void sql(const QString &q, const QJsonArray &p = {}) { ASSERT_TRUE(e.bd->ejecutar(q, p)) << qPrintable(q); }
    static QJsonValue texto(const char *t) { return *t ? QJsonValue(QString::fromUtf8(t)) : QJsonValue(); }
    const Caso &caso() const { return GetParam(); }
    qint64 cuando() const { return e.ahora - caso().edad; }
    LectorVivo lector()
    {
        return [this](const QString &q, const QJsonArray &p) { return e.bd->filas(q, p); };
    }
    QJsonObject resumen()
    {
        auto r = caja::leerResumenCaja(lector(), caja::ContextoResumen{QString("n1"), QString("u1"), {}, e.ahora});
        EXPECT_TRUE(r) << qPrintable(r ? QString() : r.error());
        return r ? caja::resumenAJson(r.valor()) : QJsonObject();
    }
    QJsonObject consulta(const char *nombre, const QJsonObject &params = {})
    {
        auto r = consultas.leer(QString::fromLatin1(nombre), params);
        EXPECT_TRUE(r) << qPrintable(r ? QString() : r.error());
        return r && !r.valor().isEmpty() ? r.valor().first().toObject() : QJsonObject();
    }
    QJsonArray filas(const char *nombre, const QJsonObject &params = {})
    {
        auto r = consultas.leer(QString::fromLatin1(nombre), params);
        EXPECT_TRUE(r) << qPrintable(r ? QString() : r.error());
        return r ? r.valor() : QJsonArray();
    }
    void registro(const char *tipo, const QString &id, const QJsonObject &payload)
    {
        sql("INSERT INTO pendientes (id, tipo, payload, descripcion, creada_at, subida, negocio_id, error) VALUES (?, ?, "
            "?, '', ?, ?, ?, ?)",
            {id, tipo, QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)), isoUtc(cuando()),
             caso().subida, texto(caso().negocio), texto(caso().error)});
    }
};

// A cash sale of 1,000 in the open session, queued as q1 and, once down, held as v1.
TEST_P(ReglaCola, UnaVentaCuentaUnaVezEnCadaPantalla)
{
    const Caso &c = caso();
    const QJsonObject payload{{"p_caja_sesion_id", "s1"},
                              {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 1000}}}},
                              {"p_items", QJsonArray{QJsonObject{{"producto_id", "p1"}, {"cantidad", 1}}}}};
    sql("INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, negocio_id, error) VALUES ('q1', ?, "
        "'1000', ?, ?, ?, ?)",
        {QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)), isoUtc(cuando()), c.subida,
         texto(c.negocio), texto(c.error)});
    if (c.copia != Copia::Ninguna)
        sql("INSERT INTO ventas (id, folio, caja_sesion_id, total, estado, created_at, negocio_id, cliente_venta_id) "
            "VALUES ('v1', 7, 's1', '1000', 'completada', ?, ?, 'q1')",
            {isoUtc(cuando() + 1000), texto(c.negocio)});
    if (c.copia == Copia::Completa) {
        sql("INSERT INTO pagos (id, venta_id, metodo, monto) VALUES ('pg1', 'v1', 'efectivo', '1000')");
        sql("INSERT INTO venta_items (id, venta_id, producto_id, cantidad, subtotal) VALUES ('i1', 'v1', 'p1', 1, '1000')");
    }
    const int n = c.cuenta ? 1 : 0;
    const double total = 1000.0 * n;
    // Until its payments come down with its lines, a copy counts as a sale without money.
    const double efectivo = c.copia == Copia::Cabecera ? 0 : total;

    const QJsonObject r = resumen();
    EXPECT_EQ(r.value("nVentas").toInt(), n) << "resumen de caja";
    EXPECT_EQ(r.value("porMetodo").toObject().value("efectivo").toDouble(), efectivo) << "resumen de caja";

    pos::ContextoVentasDia dia;
    dia.dia = QDateTime::fromMSecsSinceEpoch(cuando(), utc).date();
    dia.hoy = QDateTime::fromMSecsSinceEpoch(e.ahora, utc).date();
    dia.cajaAbiertaId = QString("s1");
    dia.negocio = QString("n1");
    dia.ahoraMs = e.ahora;
    dia.zona = utc;
    const auto delDia = pos::leerVentasDelDia(lector(), dia);
    ASSERT_TRUE(delDia) << qPrintable(delDia.error());
    EXPECT_EQ(delDia.valor().value("cantidad").toInt(), n) << "ventas del día";
    EXPECT_EQ(delDia.valor().value("neto").toDouble(), total) << "ventas del día";

    const auto panel = inicio->panel();
    ASSERT_TRUE(panel) << qPrintable(panel.error());
    EXPECT_EQ(panel.valor().value("totalSemana").toDouble(), total) << "panel";

    const QJsonObject lista = consulta("resumenVentas");
    EXPECT_EQ(lista.value("n").toInt(), n) << "lista de ventas";
    EXPECT_EQ(lista.value("total").toDouble(), total) << "lista de ventas";
    EXPECT_EQ(lista.value("por_subir").toInt(), c.cuenta && c.subida == 0 && c.copia == Copia::Ninguna ? 1 : 0)
        << "lista de ventas";
    // A refusal waiting for a person is listed with it, apart from every figure.
    const bool esperando = c.subida == 0 && *c.error && c.negocio == QLatin1String("n1");
    EXPECT_EQ(lista.value("rechazadas").toInt(), esperando ? 1 : 0) << "lista de ventas";
    int marcadas = 0;
    for (const QJsonValue &f : filas("listaVentas"))
        marcadas += f.toObject().value("insignia").toString() == QLatin1String("rechazada");
    EXPECT_EQ(marcadas, esperando ? 1 : 0) << "lista de ventas";
}

// A cash entry of 500 and a cash refund of 300 recorded in the open session; their copies are
// the movement m1 and the return d1 (header, then its line).
TEST_P(ReglaCola, MovimientosYDevolucionesCuentanUnaVez)
{
    const Caso &c = caso();
    registro("movimiento", "r-m1",
             {{"id", "m1"}, {"caja_sesion_id", "s1"}, {"tipo", "entrada"}, {"monto", 500}, {"created_at", isoUtc(cuando())}});
    // The sale returned from: two units of one line, downloaded long ago.
    sql("INSERT INTO ventas (id, folio, caja_sesion_id, total, estado, created_at, negocio_id) VALUES ('v9', 9, 's0', "
        "'600', 'completada', ?, 'n1')",
        {isoUtc(e.ahora - 200 * kHora)});
    sql("INSERT INTO venta_items (id, venta_id, producto_id, cantidad, precio_unit, subtotal) VALUES ('vi9', 'v9', 'p1', "
        "2, '300', '600')");
    registro("devolucion", "r-d1",
             {{"p_id", "d1"},
              {"p_venta_id", "v9"},
              {"p_caja_sesion_id", "s1"},
              {"p_metodo", "tarjeta"},
              {"_total", 300},
              {"p_items", QJsonArray{QJsonObject{{"venta_item_id", "vi9"}, {"cantidad", 1}}}}});
    if (c.copia != Copia::Ninguna) {
        sql("INSERT INTO caja_movimientos (id, caja_sesion_id, tipo, monto, created_at, negocio_id) VALUES ('m1', 's1', "
            "'entrada', '500', ?, ?)",
            {isoUtc(cuando()), texto(c.negocio)});
        sql("INSERT INTO devoluciones (id, venta_id, caja_sesion_id, metodo, total, created_at, negocio_id) VALUES "
            "('d1', 'v9', 's1', 'tarjeta', '300', ?, ?)",
            {isoUtc(cuando()), texto(c.negocio)});
    }
    if (c.copia == Copia::Completa)
        sql("INSERT INTO devolucion_items (id, devolucion_id, venta_item_id, producto_id, cantidad) VALUES ('di1', 'd1', "
            "'vi9', 'p1', 1)");
    const int n = c.cuenta ? 1 : 0;

    const QJsonObject r = resumen();
    EXPECT_EQ(r.value("entradas").toDouble(), 500.0 * n) << "resumen de caja";
    EXPECT_EQ(r.value("movs").toArray().size(), n) << "resumen de caja";
    EXPECT_EQ(r.value("devoluciones").toDouble(), 300.0 * n) << "resumen de caja";

    const QJsonArray lineas = filas("lineasDevolucion", {{"venta_id", "v9"}});
    ASSERT_EQ(lineas.size(), 1);
    EXPECT_EQ(lineas.first().toObject().value("disponible").toDouble(), 2 - n) << "lo que queda por devolver";
}

// An adjustment of +4 for p1; the lots download that holds it is its copy.
TEST_P(ReglaCola, ElInventarioSumaLoQueFaltaEnLosLotes)
{
    const Caso &c = caso();
    registro("ajuste", "r-a1", {{"p_id", "a1"}, {"p_producto_id", "p1"}, {"p_delta", 4}, {"p_motivo", "conteo"}});
    QSet<QString> enLotes;
    // The lots carry no record's id: the inventory knows which uploads a lots download holds
    // (those uploaded when it was asked for), so an unsent record counts until it is marked
    // sent, and a download holds the whole adjustment or none of it.
    if (c.copia == Copia::Completa && c.subida == 1)
        enLotes.insert("r-a1");
    const bool cuenta = c.cuenta && !enLotes.contains("r-a1");
    const auto porSubir = e.pendientes->stockEnEspera(enLotes);
    ASSERT_TRUE(porSubir) << qPrintable(porSubir.error());
    EXPECT_EQ(porSubir.valor().value("p1", 0), cuenta ? 4.0 : 0.0) << "inventario";
}

INSTANTIATE_TEST_SUITE_P(Estados, ReglaCola, ::testing::ValuesIn(kCasos),
                         [](const auto &info) { return nombreCaso(info.param); });

// Every statement any connection of this process starts while `anotando`, with its values
// written in (the services keep their connection to themselves).
struct Traza {
    static inline bool anotando = false;
    static inline QStringList sentencias;
    static int anotar(unsigned, void *, void *stmt, void *)
    {
        if (!anotando)
            return 0;
        char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(stmt));
        if (sql)
            sentencias << QString::fromUtf8(sql);
        sqlite3_free(sql);
        return 0;
    }
    static int alAbrir(sqlite3 *db, char **, const sqlite3_api_routines *)
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &Traza::anotar, nullptr);
        return SQLITE_OK;
    }
};

// The queries that run after every write or light pass read by index, not by a whole table,
// on a device holding a long history. The program never gathers statistics (ANALYZE), so the
// plans are the ones SQLite makes without them, as here.
TEST(ReglaColaPlan, LasConsultasPorEscrituraUsanIndices)
{
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Traza::alAbrir));
    NubeFalsa nube;
    Entorno e{nube};
    BdLocal &bd = *e.bd;
    ASSERT_TRUE(bd.transaccion([&]() -> Resultado<void> {
        for (int i = 0; i < 20000; ++i) {
            const QString v = QStringLiteral("v%1").arg(i);
            const QString cuando = isoUtc(e.ahora - qint64(i) * 60000);
            if (auto r = bd.ejecutar("INSERT INTO ventas (id, caja_sesion_id, total, estado, created_at, negocio_id, "
                                     "cliente_venta_id) VALUES (?, ?, '1000', 'completada', ?, 'n1', ?)",
                                     {v, QStringLiteral("s%1").arg(i / 200), cuando, QStringLiteral("q%1").arg(i)});
                !r)
                return r;
            if (auto r = bd.ejecutar("INSERT INTO pagos (id, venta_id, metodo, monto) VALUES (?, ?, 'efectivo', '1000')",
                                     {"p" + v, v});
                !r)
                return r;
            if (auto r = bd.ejecutar("INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, negocio_id) "
                                     "VALUES (?, '{}', '1000', ?, 1, 'n1')",
                                     {QStringLiteral("q%1").arg(i), cuando});
                !r)
                return r;
            if (auto r = bd.ejecutar("INSERT INTO pendientes (id, tipo, payload, creada_at, subida, negocio_id) VALUES "
                                     "(?, 'movimiento', ?, ?, 1, 'n1')",
                                     {"r" + v, QStringLiteral("{\"id\":\"m%1\"}").arg(i), cuando});
                !r)
                return r;
        }
        return {};
    }));

    // Every statement the summary and the day's sales run, as they run it.
    QList<std::pair<QString, QJsonArray>> corridas;
    const LectorVivo leer = [&](const QString &q, const QJsonArray &p) {
        corridas.append({q, p});
        return bd.filas(q, p);
    };
    ASSERT_TRUE(bd.ejecutar("INSERT INTO caja_sesiones (id, estado, apertura_monto, negocio_id) VALUES ('s3', 'abierta', "
                            "'0', 'n1')"));
    ASSERT_TRUE(caja::leerResumenCaja(leer, caja::ContextoResumen{QString("n1"), QString("u1"), {}, e.ahora}));
    pos::ContextoVentasDia dia;
    dia.dia = dia.hoy = QDateTime::fromMSecsSinceEpoch(e.ahora, QTimeZone::utc()).date();
    dia.negocio = QString("n1");
    dia.ahoraMs = e.ahora;
    dia.zona = QTimeZone::utc();
    ASSERT_TRUE(pos::leerVentasDelDia(leer, dia));
    // The light pass's fetch of server copies, built from the same pieces.
    corridas.append({"SELECT id FROM ventas_pendientes q WHERE q.subida = 1 AND " + sqlEnCola(kCopiaVenta) +
                         " ORDER BY creada_at LIMIT 200",
                     {desdeEsperaCopia(e.ahora)}});
    // The other screens' reads of the outbox, as their services run them.
    ASSERT_TRUE(e.almacen->guardar(kClaveNegocioActivo, "n1"));
    Puente puente;
    ConsultasVivas consultas(bd);
    backoffice::FuentesInicio fi;
    fi.ahoraMs = [&] { return e.ahora; };
    fi.negocio = [] { return std::optional<QString>("n1"); };
    backoffice::ServicioInicio inicio(puente, bd, consultas, fi);
    backoffice::FuentesVentas fv;
    fv.ahoraMs = fi.ahoraMs;
    fv.negocio = fi.negocio;
    backoffice::ServicioVentasBackoffice ventas(puente, bd, *e.pendientes, consultas, fv);
    // A few sales and records waiting, for the upload passes below.
    nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
    e.entrar();
    ASSERT_TRUE(terminar(e.identidad->negocioSesion())); // the sign-in's one stamp of older rows
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(bd.ejecutar("INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, negocio_id) VALUES "
                                "(?, '{\"p_items\":[],\"p_pagos\":[]}', '1000', ?, 0, 'n1')",
                                {QStringLiteral("n%1").arg(i), isoUtc(e.ahora + i)}));
        ASSERT_TRUE(bd.ejecutar("INSERT INTO pendientes (id, tipo, payload, creada_at, subida, negocio_id) VALUES (?, "
                                "'cambio_metodo', ?, ?, 0, 'n1')",
                                {QStringLiteral("c%1").arg(i), QStringLiteral("{\"p_cliente_venta_id\":\"n%1\"}").arg(i),
                                 isoUtc(e.ahora + i)}));
    }
    Traza::anotando = true;
    // An upload pass of each queue reads a batch along the queue's index, and the sales pass
    // fetches the copies of what it sent by their ids.
    EXPECT_EQ(terminar(e.colaVentas->subirVentas()), 3);
    EXPECT_EQ(terminar(e.pendientes->subirPendientes()), 3);
    ASSERT_TRUE(inicio.panel());
    for (const char *q : {"listaVentas", "resumenVentas", "listaGastos"})
        ASSERT_TRUE(consultas.leer(QString::fromLatin1(q), {})) << q;
    ASSERT_TRUE(consultas.leer("lineasDevolucion", {{"venta_id", "v1"}}));
    ASSERT_TRUE(e.pendientes->stockEnEspera({}));
    Traza::anotando = false;
    int delOutbox = 0;
    for (const QString &q : std::as_const(Traza::sentencias))
        if (q.contains("pendientes")) {
            corridas.append({q, {}});
            ++delOutbox;
        }
    EXPECT_GE(delOutbox, 6);

    // No table is read whole but the small ones of sessions, boxes and profiles, and the fixed
    // expenses (g), which their list shows all of. The plan names a table by its alias when it
    // has one; a walk along an index (an ordered LIMIT) and the query's own parts may be read.
    static const QRegularExpression barrido("^SCAN (\\w+)$");
    static const QRegularExpression parte("^(?:CO-ROUTINE|MATERIALIZE) (\\w+)$");
    const QStringList pequenas = {"caja_sesiones", "cajas_locales", "perfiles", "g"};
    int vistas = 0;
    bool porSesion = false;
    for (const auto &[q, p] : corridas) {
        const auto plan = bd.filas("EXPLAIN QUERY PLAN " + q, p);
        ASSERT_TRUE(plan) << qPrintable(q);
        QStringList pasos, partes = pequenas;
        QHash<qint64, QString> dePaso; // each step's parent step
        for (const QJsonObject &f : plan.valor()) {
            pasos << f.value("detail").toString();
            dePaso.insert(f.value("id").toInteger(), pasos.last());
            if (const auto m = parte.match(pasos.last()); m.hasMatch())
                partes << m.captured(1);
        }
        for (const QJsonObject &f : plan.valor()) {
            const QString paso = f.value("detail").toString();
            const auto m = barrido.match(paso);
            EXPECT_TRUE(!m.hasMatch() || partes.contains(m.captured(1)))
                << qPrintable(q) << "\n" << qPrintable(pasos.join("\n"));
            porSesion |= paso.contains("ventas_sesion");
            // The server-copy match is a lookup per queued row, never a list of every copy: a
            // list is only of the values bound (the ids of a batch, the boxes not up).
            EXPECT_FALSE(dePaso.value(f.value("parent").toInteger()).startsWith("LIST SUBQUERY")
                         && !paso.startsWith("SCAN json_each"))
                << qPrintable(q) << "\n" << qPrintable(pasos.join("\n"));
        }
        ++vistas;
    }
    EXPECT_GE(vistas, 19);
    EXPECT_TRUE(porSesion) << "the session's sales are read by their index";
    // The copies of what a pass sent are looked up by the queue's id, not by walking the
    // uploaded rows of the shift.
    bool porId = false;
    for (const auto &[q, p] : corridas)
        if (q.startsWith("SELECT q.id FROM json_each(")) {
            const auto plan = bd.filas("EXPLAIN QUERY PLAN " + q, p);
            ASSERT_TRUE(plan) << qPrintable(q);
            for (const QJsonObject &f : plan.valor())
                porId |= f.value("detail").toString().contains("(id=?)");
        }
    EXPECT_TRUE(porId);

    // The shell's count of the sales and the light pass's newest sale are one lookup each,
    // not a walk along a whole index.
    for (const char *q : {"SELECT n FROM conteos WHERE id = 'ventas'", "SELECT max(created_at) AS m FROM ventas"}) {
        const auto plan = bd.filas(QStringLiteral("EXPLAIN QUERY PLAN ") + q);
        ASSERT_TRUE(plan) << q;
        for (const QJsonObject &f : plan.valor())
            EXPECT_FALSE(f.value("detail").toString().startsWith("SCAN")) << q << "\n" << qPrintable(f.value("detail").toString());
    }
    // The history and the three server copies the upload pass fetched.
    EXPECT_EQ(bd.fila("SELECT n FROM conteos WHERE id = 'ventas'").valor()->value("n").toInteger(), 20003);
}

} // namespace
