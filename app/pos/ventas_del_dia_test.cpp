/*
 * Tests for the day's sales screen, run through the bridge the way the sale screen uses it. Each
 * test builds a fresh program in a temporary folder with a fixed clock, business "n1" and one open
 * cash session. It fills the tables with queued and downloaded sales by SQL, then runs the live
 * query ventasDelDia and the commands ticketDeVenta and cambiarMetodoVenta. It checks the rows,
 * the local tables, the outbox and the calls recorded by the fake backend `nube`. Failures armed
 * on `nube` stand for a backend that never answers, or one that applies a change but answers too
 * late.
 */
#include "prueba_pos.h"
#include "ventas_del_dia.h"

#include "data/caja_local.h"
#include "data/tiempo.h"

using namespace murendal;
using namespace murendal::pos;
using namespace murendal::pos::prueba;

namespace {

// Id of the open cash session that every fixture creates. Sales default to it, so they belong to
// the open shift; a case that passes "otra" makes a sale from another shift, which may not be
// changed.
const QString kSesion = "S";

// Every case reads one fixed clock and zone: noon of a day in Chile. What counts as today
// never depends on when, or where, the test runs.
const QDate kHoy(2026, 6, 15);

// The clock every program in these tests runs on: now is noon of kHoy in the America/Santiago
// zone. Both the zone and the instant are fixed, so the day bounds that ventasDelDia computes are
// the same on any host.
Reloj relojFijo()
{
    Reloj r;
    r.zonaFija = QTimeZone("America/Santiago");
    // Computed once and captured by value, so every call to `ahoraMs` returns the same instant.
    const qint64 ahora = QDateTime(kHoy, QTime(12, 0), *r.zonaFija).toMSecsSinceEpoch();
    r.ahoraMs = [ahora] { return ahora; };
    return r;
}

// ISO UTC text for `minutos` minutes before the fixed noon. For example, hace(5) is 11:55 local,
// which the ticket test reads back as the number "115500".
QString hace(int minutos)
{
    return isoUtc(relojFijo().ahora() - qint64(minutos) * 60000);
}

// One payment part as pago_detalle stores it: the method, the currency, and the amount in that
// currency.
QJsonObject pago(const QString &metodo, const QString &moneda, double monto)
{
    return {{"metodo", metodo}, {"moneda", moneda}, {"monto", monto}};
}

// A queued sale's payload as ventas_pendientes holds it: one free line "Varios" of 2 units at 5000
// (hence a row's unidades of 2), the given p_pagos, the session and no client. `detalle` becomes
// pago_detalle as given, so Null means a sale without detail.
QJsonObject payload(const QJsonValue &detalle, const QJsonArray &pagos, const QString &sesion = kSesion)
{
    return {{"p_items", QJsonArray{QJsonObject{{"producto_id", QJsonValue::Null}, {"nombre", "Varios"}, {"cantidad", 2}, {"precio", 5000}}}},
            {"p_pagos", pagos},
            {"p_caja_sesion_id", sesion},
            {"p_cliente_id", QJsonValue::Null},
            {"pago_detalle", detalle}};
}

// Test program for one day: the constructor selects business n1 and opens session S 300 minutes
// before noon, not yet uploaded.
struct Dia : ProgramaPos {
    explicit Dia(const QString &carpeta) : ProgramaPos(carpeta, relojFijo())
    {
        negocio("n1");
        sql("INSERT INTO cajas_locales (id, estado, apertura_at, apertura_monto, apertura_subida, negocio_id) "
            "VALUES (?, 'abierta', ?, '0', 0, 'n1')",
            {kSesion, hace(300)});
    }
    // Queues a sale with a total of 10000. `subida` 0 means the sale was not sent yet; 1 means it
    // went up but its downloaded copy has not arrived.
    void enCola(const QString &id, const QJsonObject &p, const QString &creada, int subida = 0)
    {
        sql("INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, negocio_id) VALUES (?, ?, '10000', ?, ?, 'n1')",
            {id, QString::fromUtf8(QJsonDocument(p).toJson(QJsonDocument::Compact)), creada, subida});
    }
    // Inserts a downloaded sale with one pagos row of 10000 per method. The detail is stored as
    // compact JSON text only when it is an object, otherwise as NULL. A non-empty clienteVentaId
    // links the sale to the queued row with that id, which is how the merge by client id is set
    // up.
    void bajada(const QString &id, int folio, const QString &creada, const QJsonValue &detalle, const QStringList &metodos,
                const QString &clienteVentaId = {}, const QString &sesion = kSesion)
    {
        sql("INSERT INTO ventas (id, folio, caja_sesion_id, total, estado, created_at, negocio_id, pago_detalle, "
            "cliente_venta_id) VALUES (?, ?, ?, '10000', 'completada', ?, 'n1', ?, ?)",
            {id, folio, sesion, creada,
             detalle.isObject() ? QJsonValue(QString::fromUtf8(QJsonDocument(detalle.toObject()).toJson(QJsonDocument::Compact)))
                                : QJsonValue(),
             clienteVentaId.isEmpty() ? QJsonValue() : QJsonValue(clienteVentaId)});
        for (const QString &m : metodos)
            sql("INSERT INTO pagos (id, venta_id, metodo, monto) VALUES (?, ?, ?, '10000')", {nuevoUuid(), id, m});
    }
    // Today's result of the live query: the first value returned for fecha kHoy.
    QJsonObject hoy() { return consulta("ventasDelDia", {{"fecha", kHoy.toString(Qt::ISODate)}})[0].toObject(); }
    // The method change applied by the backend, its answer held past the time limit: the reply.
    QJsonObject cambioSinRespuesta(const QJsonObject &args)
    {
        // Arms one held-commit failure on cambiar_metodo_venta, so the backend applies the change
        // but keeps its answer. The helper waits until that call is held, releases it, and returns
        // the reply that finally arrives.
        nube.armar(Falla(1, Falla::Tipo::CommitColgada, 0, false, "cambiar_metodo_venta"));
        // A fresh request id, so the reply to this command can be picked out from all the bridge
        // output.
        const int mio = id++;
        puente.recibir(conexion, QJsonDocument(QJsonObject{{"id", mio}, {"cmd", "cambiarMetodoVenta"}, {"args", args}}).toJson());
        EXPECT_TRUE(esperar([&] { return nube.colgadas() == 1; }));
        nube.soltarColgadas();
        QJsonObject respuesta;
        EXPECT_TRUE(esperar([&] {
            // Scans every output on each poll; the last message with this id wins.
            for (const QByteArray &s : salidas)
                if (QJsonDocument::fromJson(s).object().value("id").toInt() == mio)
                    respuesta = QJsonDocument::fromJson(s).object();
            return !respuesta.isEmpty();
        }));
        return respuesta;
    }
    // The row with `key` from today's query. A missing row fails the test and returns an empty
    // object, so later checks fail instead of crashing.
    QJsonObject fila(const QString &key)
    {
        for (const QJsonValue &f : hoy().value("filas").toArray())
            if (f.toObject().value("key").toString() == key)
                return f.toObject();
        ADD_FAILURE() << "sin fila " << key.toStdString();
        return {};
    }
};

// The method keys of a row's `cambio` options, in the order given.
QStringList metodos(const QJsonObject &cambio)
{
    QStringList l;
    for (const QJsonValue &o : cambio.value("opciones").toArray())
        l << o.toObject().value("metodo").toString();
    return l;
}

} // namespace

// Queued and downloaded sales merged by client id: one row per sale, "por subir" until its copy arrives.
TEST(VentasDelDia, UnaFilaPorVentaPorSubirHastaQueBaja)
{
    // Each test gets its own temporary folder, so its database starts empty.
    QTemporaryDir dir;
    Dia d(dir.path());
    const QJsonObject efectivo{{"pago", pago("efectivo", "COP", 10000)}};
    // Three queued sales. "sin-subir" is unsent, "subida" is sent but not downloaded, and "bajo"
    // is sent and downloaded as v-bajo with cliente_venta_id "bajo", so it must show once, as #12.
    d.enCola("sin-subir", payload(efectivo, {QJsonObject{{"metodo", "efectivo"}, {"monto", 10000}}}), hace(5));
    d.enCola("subida", payload(efectivo, {QJsonObject{{"metodo", "efectivo"}, {"monto", 10000}}}), hace(10), 1);
    d.enCola("bajo", payload(efectivo, {QJsonObject{{"metodo", "efectivo"}, {"monto", 10000}}}), hace(20), 1);
    d.bajada("v-bajo", 12, hace(20), efectivo, {"efectivo"}, "bajo");
    // Created one hour before the local midnight that starts kHoy, that is 23:00 of the day
    // before, so today's list leaves it out.
    d.bajada("v-ayer", 3, isoUtc(medianocheLocal(kHoy, *relojFijo().zonaFija) - 3600000), efectivo, {"efectivo"});
    // A 4000 return of v-bajo, made today.
    d.sql("INSERT INTO devoluciones (id, venta_id, total, created_at) VALUES ('d1', 'v-bajo', '4000', ?)", {hace(1)});

    const QJsonObject hoy = d.hoy();
    QStringList filas;
    for (const QJsonValue &v : hoy.value("filas").toArray()) {
        const QJsonObject f = v.toObject();
        filas << QString("%1 %2 %3").arg(f.value("key").toString(), f.value("porSubir").toBool() ? "por subir" : "#" + QString::number(f.value("folio").toInt()))
                         .arg(f.value("devuelto").toDouble());
    }
    // Newest first: 5, 10 and 20 minutes ago. Rows still in the queue show "por subir", the merged
    // sale shows its folio, and only v-bajo carries the return.
    EXPECT_EQ(filas, (QStringList{"sin-subir por subir 0", "subida por subir 0", "v-bajo #12 4000"}));
    EXPECT_EQ(hoy.value("cantidad").toInt(), 3);
    // neto = 3 × 10000 − 4000 = 26000.
    EXPECT_EQ(hoy.value("neto").toDouble(), 26000);
    EXPECT_EQ(hoy.value("devuelto").toDouble(), 4000);
    EXPECT_TRUE(hoy.value("esHoy").toBool());
    EXPECT_EQ(d.fila("sin-subir").value("unidades").toDouble(), 2);
    // Built from pago_detalle: the COP amount with no decimals and a dot for thousands.
    EXPECT_EQ(d.fila("sin-subir").value("pago").toString(), "Efectivo · $10.000");

    // A past day, with a return of its sale made today; a day after today is today.
    d.sql("INSERT INTO devoluciones (id, venta_id, total, created_at) VALUES ('d2', 'v-ayer', '1000', ?)", {hace(1)});
    const auto dia = [&](const QDate &f) { return d.consulta("ventasDelDia", {{"fecha", f.toString(Qt::ISODate)}})[0].toObject(); };
    const QJsonObject ayer = dia(kHoy.addDays(-1));
    EXPECT_FALSE(ayer.value("esHoy").toBool());
    ASSERT_EQ(ayer.value("filas").toArray().size(), 1);
    // The return counts on its sale's day, so yesterday shows devuelto 1000 and neto 10000 − 1000
    // = 9000.
    EXPECT_EQ(ayer.value("filas")[0].toObject().value("devuelto").toDouble(), 1000);
    EXPECT_EQ(ayer.value("neto").toDouble(), 9000);
    // A date after today is reported as today.
    EXPECT_TRUE(dia(kHoy.addDays(1)).value("esHoy").toBool());
}

TEST(VentasDelDia, QuienPuedeCambiarDeMetodo)
{
    // Per case: `ofrece` says whether the row carries a `cambio` object; `incluye` and `excluye`
    // list the methods its options must and must not hold. Cash in pesos still gets a `cambio`
    // object, but with no options. A sale with change given back, a combined payment, no detail,
    // or another shift gets no object at all.
    struct Caso {
        const char *nombre;
        QJsonValue detalle;
        QJsonArray pagos;
        QString sesion;
        bool ofrece;
        QStringList incluye, excluye;
        QString pago;
    } casos[] = {
        {"efectivo en dólares sin vuelto", QJsonObject{{"pago", pago("efectivo", "USD", 5)}},
         {QJsonObject{{"metodo", "efectivo"}, {"monto", 10000}}}, kSesion, true, {"zelle"}, {"pago_movil", "tarjeta", "efectivo", "fiado"},
         "Efectivo · $5.00"},
        {"punto en bolívares", QJsonObject{{"pago", pago("tarjeta", "VES", 100)}},
         {QJsonObject{{"metodo", "tarjeta"}, {"monto", 10000}}}, kSesion, true, {"pago_movil"}, {"tarjeta", "zelle"},
         "Punto / Tarjeta · Bs 100,00"},
        {"efectivo en pesos: nada que ofrecer", QJsonObject{{"pago", pago("efectivo", "COP", 10000)}},
         {QJsonObject{{"metodo", "efectivo"}, {"monto", 10000}}}, kSesion, true, {}, {"efectivo", "zelle", "pago_movil"},
         "Efectivo · $10.000"},
        {"con vuelto", QJsonObject{{"pago", pago("efectivo", "USD", 5)}, {"vuelto", QJsonObject{{"moneda", "COP"}, {"monto", 1000}}}},
         {QJsonObject{{"metodo", "efectivo"}, {"monto", 10000}}}, kSesion, false, {}, {}, "Efectivo · $5.00"},
        {"combinado", QJsonObject{{"pagos", QJsonArray{pago("efectivo", "COP", 5000), pago("pago_movil", "VES", 50)}}},
         {QJsonObject{{"metodo", "efectivo"}, {"monto", 5000}}, QJsonObject{{"metodo", "pago_movil"}, {"monto", 5000}}},
         kSesion, false, {}, {}, "Combinado: $5.000 + Bs 50,00 (Pago móvil)"},
        {"sin detalle (una moneda)", QJsonValue::Null, {QJsonObject{{"metodo", "tarjeta"}, {"monto", 10000}}}, kSesion, false,
         {}, {}, "Punto / Tarjeta"},
        {"de otro turno", QJsonObject{{"pago", pago("efectivo", "USD", 5)}},
         {QJsonObject{{"metodo", "efectivo"}, {"monto", 10000}}}, "otra", false, {}, {}, "Efectivo · $5.00"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        // Every case runs both as a queued and as a downloaded sale, each in a fresh folder, so
        // the two paths must agree on the text and the options.
        for (const bool descargada : {false, true}) {
            SCOPED_TRACE(descargada ? "descargada" : "en cola");
            QTemporaryDir dir;
            Dia d(dir.path());
            QStringList metodosPago;
            for (const QJsonValue &p : c.pagos)
                metodosPago << p.toObject().value("metodo").toString();
            // The downloaded variant gets folio 9 and one pagos row per method in `c.pagos`.
            if (descargada)
                d.bajada("v", 9, hace(5), c.detalle, metodosPago, {}, c.sesion);
            else
                d.enCola("v", payload(c.detalle, c.pagos, c.sesion), hace(5));
            const QJsonObject f = d.fila("v");
            EXPECT_EQ(f.value("pago").toString(), c.pago);
            // ASSERT, so an iteration whose row lacks the expected object stops before the option
            // checks.
            ASSERT_EQ(f.value("cambio").isObject(), c.ofrece);
            if (!c.ofrece)
                continue;
            const QJsonObject cambio = f.value("cambio").toObject();
            // A downloaded sale's dialog title starts with its folio; a queued one has no folio
            // yet and is named by its time.
            EXPECT_EQ(cambio.value("titulo").toString().startsWith(descargada ? "venta #9" : "venta de las "), true);
            for (const QString &m : c.incluye)
                EXPECT_TRUE(metodos(cambio).contains(m)) << m.toStdString();
            for (const QString &m : c.excluye)
                EXPECT_FALSE(metodos(cambio).contains(m)) << m.toStdString();
            // An empty `incluye` means the options must be empty too, as in the pesos cash case.
            if (c.incluye.isEmpty()) {
                EXPECT_TRUE(metodos(cambio).isEmpty());
            }
        }
    }
}

// A queued sale changes on the device and through the outbox, held until the sale is up.
TEST(VentasDelDia, CambioDeUnaVentaEnCola)
{
    // Runs once for a sale not yet sent (0) and once for a sale sent but not downloaded (1).
    for (const int subida : {0, 1}) {
        SCOPED_TRACE(subida ? "subida sin bajar" : "sin subir");
        QTemporaryDir dir;
        Dia d(dir.path());
        // A card sale in bolívares with voucher 1111, where only pago_movil is offered.
        const QJsonObject p = payload(QJsonObject{{"pago", pago("tarjeta", "VES", 100)}},
                                      {QJsonObject{{"metodo", "tarjeta"}, {"monto", 10000}, {"voucher", "1111"}}});
        d.enCola("q", p, hace(5), subida);
        // A two-digit reference is refused with the message asking for at least four digits.
        EXPECT_EQ(d.error("cambiarMetodoVenta", {{"key", "q"}, {"metodo", "pago_movil"}, {"referencia", "12"}}),
                  "Escribe la referencia (últimos 4 dígitos o más).");
        // Zelle is not among this sale's options, so choosing it is refused.
        EXPECT_EQ(d.error("cambiarMetodoVenta", {{"key", "q"}, {"metodo", "zelle"}, {"referencia", "1234"}}),
                  "Ese método no se puede elegir para esa venta.");
        // The dialog's change id, which must reach the outbox record as p_id.
        const QString pid = nuevoUuid();
        const QJsonObject r =
                d.valor("cambiarMetodoVenta", {{"key", "q"}, {"metodo", "pago_movil"}, {"referencia", " 98-76 "}, {"pId", pid}});
        EXPECT_TRUE(r.value("mensaje").toString().startsWith("Listo: la venta de las "));
        EXPECT_TRUE(r.value("mensaje").toString().endsWith(" ahora figura como Pago móvil. Le llegó un aviso al dueño."));

        const QJsonObject guardado = QJsonDocument::fromJson(
                d.datos->bd()->fila("SELECT payload FROM ventas_pendientes WHERE id = 'q'").valor()->value("payload").toString().toUtf8())
                                             .object();
        // Only an unsent row is rewritten; once up, the record alone carries the change.
        EXPECT_EQ(guardado.value("p_pagos")[0].toObject().value("metodo").toString(), subida ? "tarjeta" : "pago_movil");
        EXPECT_EQ(guardado.value("pago_detalle")["pago"].toObject().value("referencia").toString(), subida ? "" : "98-76");

        // Exactly one outbox record of type cambio_metodo, whether the sale was rewritten or not.
        const auto registros = d.datos->bd()->filas("SELECT payload, descripcion FROM pendientes WHERE tipo = 'cambio_metodo'").valor();
        ASSERT_EQ(registros.size(), 1);
        const QJsonObject reg = QJsonDocument::fromJson(registros[0].value("payload").toString().toUtf8()).object();
        // The backend id of the sale is not known on the device, so the record names the sale by
        // its queue key and keeps the method it changes from.
        EXPECT_TRUE(reg.value("p_venta_id").isNull());
        EXPECT_EQ(reg.value("p_cliente_venta_id").toString(), "q");
        EXPECT_EQ(reg.value("p_metodo").toString(), "pago_movil");
        EXPECT_EQ(reg.value("p_referencia").toString(), "98-76");
        EXPECT_EQ(reg.value("p_id").toString(), pid);
        EXPECT_EQ(reg.value("p_de_metodo").toString(), "tarjeta");
        EXPECT_EQ(registros[0].value("descripcion").toString(), "Cambio de método (caja)");

        // While its sale is unsent, the change is one more item of the shift that holds the close back.
        int delTurno = 0;
        // Counts the outbox items of session S. Unsent, the sale and the change make 2; once the
        // sale is sent, only the change is left, making 1.
        for (const ItemTurno &i : d.datos->cajaLocal()->pendientesDeCaja("n1"))
            delTurno += i.caja == kSesion;
        EXPECT_EQ(delTurno, subida ? 1 : 2);
    }
}

// A downloaded sale goes straight to the backend; the device changes only once it accepted.
TEST(VentasDelDia, CambioDirectoDeUnaVentaDescargada)
{
    QTemporaryDir dir;
    Dia d(dir.path());
    d.entrar();
    // Downloaded sale v1, #41, paid cash in dollars, which offers zelle.
    d.bajada("v1", 41, hace(5), QJsonObject{{"pago", pago("efectivo", "USD", 5)}}, {"efectivo"});
    // Reads "payment method, voucher, pago_detalle method". The empty voucher gives the double
    // space in the expected strings.
    const auto local = [&] {
        const auto f = d.datos->bd()->fila("SELECT v.pago_detalle, p.metodo, p.voucher FROM ventas v JOIN pagos p ON "
                                           "p.venta_id = v.id WHERE v.id = 'v1'").valor();
        return QString("%1 %2 %3").arg(f->value("metodo").toString(), f->value("voucher").toString(),
                                       QJsonDocument::fromJson(f->value("pago_detalle").toString().toUtf8())
                                               .object()
                                               .value("pago")
                                               .toObject()
                                               .value("metodo")
                                               .toString());
    };
    const QString pid = nuevoUuid();
    // One dialog's arguments, reused for each try below. The empty reference reaches the backend
    // as a null p_referencia.
    const QJsonObject args{{"key", "v1"}, {"metodo", "zelle"}, {"referencia", ""}, {"pId", pid}};

    // Offline: told so, nothing local changes.
    d.nube.armar(Falla(1, Falla::Tipo::SinRespuesta, 0, false, "cambiar_metodo_venta"));
    EXPECT_EQ(d.error("cambiarMetodoVenta", args), QString::fromUtf8(kSinInternetCambio));
    EXPECT_EQ(local(), "efectivo  efectivo");

    // Applied, but the answer never came within the limit: unknown, and nothing local changes.
    EXPECT_EQ(d.cambioSinRespuesta(args).value("error").toString(), QString::fromUtf8(kCambioSinRespuesta));
    EXPECT_EQ(local(), "efectivo  efectivo");
    ASSERT_EQ(d.nube.llamadas("cambiar_metodo_venta").size(), 1);

    // The retry from the same dialog is the same change: applied once, then the device follows.
    const QJsonObject r = d.valor("cambiarMetodoVenta", args);
    EXPECT_EQ(r.value("mensaje").toString(), "Listo: la venta #41 ahora figura como Zelle. Le llegó un aviso al dueño.");
    const auto llamadas = d.nube.llamadas("cambiar_metodo_venta");
    ASSERT_EQ(llamadas.size(), 1);
    EXPECT_EQ(llamadas[0].value("p_venta_id").toString(), "v1");
    EXPECT_EQ(llamadas[0].value("p_id").toString(), pid);
    EXPECT_TRUE(llamadas[0].value("p_referencia").isNull());
    EXPECT_EQ(local(), "zelle  zelle");
    // A downloaded sale's change goes only to the backend; the outbox stays empty.
    EXPECT_TRUE(d.datos->bd()->filas("SELECT id FROM pendientes").valor().isEmpty()); // never queued
}

// The backend applied a change but its answer came too late; the retry from the same dialog
// finds the device changed meanwhile and says what is known, not that the choice is invalid.
TEST(VentasDelDia, UnReintentoTrasUnaEsperaAgotadaDiceLoQueSeSabe)
{
    // `entretanto` holds SQL statements separated by "; ", applied between the first try and the
    // retry. `ok` chooses whether `respuesta` is the success message or the error.
    struct Caso {
        const char *nombre;
        bool agotada;               // the first try got no answer in time
        const char *entretanto;     // what changed on the device before the retry
        QString respuesta;          // the retry's message, or its error
        bool ok;
    } casos[] = {
        // The download brought the applied change: the sale shows the chosen method.
        {"bajó el cambio", true, "UPDATE pagos SET metodo = 'zelle'; UPDATE ventas SET pago_detalle = "
                                 "'{\"pago\":{\"metodo\":\"zelle\",\"moneda\":\"USD\",\"monto\":5}}'",
         "Listo: la venta #41 ya figura como Zelle.", true},
        // The session closed meanwhile: nothing on the device says whether it was applied.
        {"caja cerrada", true, "UPDATE cajas_locales SET estado = 'cerrada'", QString::fromUtf8(kCambioSinSaber), false},
        // Without a time-out before, a closed session is a plain refusal.
        {"sin espera agotada", false, "UPDATE cajas_locales SET estado = 'cerrada'",
         "Esa venta ya no admite cambiar el método de pago.", false},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        QTemporaryDir dir;
        Dia d(dir.path());
        d.entrar();
        d.bajada("v1", 41, hace(5), QJsonObject{{"pago", pago("efectivo", "USD", 5)}}, {"efectivo"});
        const QJsonObject args{{"key", "v1"}, {"metodo", "zelle"}, {"referencia", ""}, {"pId", nuevoUuid()}};
        // Only the timed-out cases make the first try first, with the same args and so the same
        // pId as the retry.
        if (caso.agotada) {
            EXPECT_EQ(d.cambioSinRespuesta(args).value("error").toString(), QString::fromUtf8(kCambioSinRespuesta));
        }
        // The first case updates both pagos and pago_detalle, so the sale looks as it would after
        // downloading the applied change.
        for (const QString &sentencia : QString(caso.entretanto).split("; "))
            d.sql(sentencia);
        // The call count before the retry; the retry must not add to it.
        const int llamadas = d.nube.llamadas("cambiar_metodo_venta").size();
        if (caso.ok)
            EXPECT_EQ(d.valor("cambiarMetodoVenta", args).value("mensaje").toString(), caso.respuesta);
        else
            EXPECT_EQ(d.error("cambiarMetodoVenta", args), caso.respuesta);
        EXPECT_EQ(d.nube.llamadas("cambiar_metodo_venta").size(), llamadas) << "the retry sends nothing";
    }
}

TEST(VentasDelDia, UnRechazoDelServidorSeDiceConSusPalabras)
{
    QTemporaryDir dir;
    Dia d(dir.path());
    d.entrar();
    d.bajada("v1", 41, hace(5), QJsonObject{{"pago", pago("efectivo", "USD", 5)}}, {"efectivo"});
    // The backend refuses with status 400 and its own text: that text is the command's error word
    // for word, and the local payment stays as it was.
    d.nube.rechazarRpc("cambiar_metodo_venta", 400, "La caja ya está cerrada");
    EXPECT_EQ(d.error("cambiarMetodoVenta", {{"key", "v1"}, {"metodo", "zelle"}}), "La caja ya está cerrada");
    EXPECT_EQ(d.datos->bd()->fila("SELECT metodo FROM pagos WHERE venta_id = 'v1'").valor()->value("metodo").toString(),
              "efectivo");
}

TEST(VentasDelDia, TicketDeUnaVentaComoCopia)
{
    QTemporaryDir dir;
    Dia d(dir.path());
    // Product "pan" at 150, so its line takes the catalog name.
    d.producto("pan", "Pan", "150");
    QJsonObject p = payload(QJsonValue::Null, {QJsonObject{{"metodo", "tarjeta"}, {"monto", 10000}, {"voucher", "4455"}}});
    // A catalog line with a description, shown as "Pan (integral)", and a free line named "Bolsa".
    p.insert("p_items", QJsonArray{QJsonObject{{"producto_id", "pan"}, {"cantidad", 2}, {"precio", 150}, {"descripcion", "integral"}},
                                   QJsonObject{{"producto_id", QJsonValue::Null}, {"nombre", "Bolsa"}, {"cantidad", 1}, {"precio", 50}}});
    d.enCola("q", p, hace(5));
    const QJsonObject t = d.valor("ticketDeVenta", {{"key", "q"}});
    // A reprint is always marked as a copy. A queued sale has no folio yet; its voucher comes from
    // p_pagos.
    EXPECT_TRUE(t.value("copia").toBool());
    EXPECT_TRUE(t.value("folio").isNull());
    EXPECT_EQ(t.value("voucher").toString(), "4455");
    EXPECT_EQ(t.value("numero").toString(), "115500"); // five minutes before noon, the shop's time
    const QJsonArray lineas = t.value("lineas").toArray();
    ASSERT_EQ(lineas.size(), 2);
    EXPECT_EQ(lineas[0].toObject().value("nombre").toString(), "Pan (integral)");
    EXPECT_EQ(lineas[1].toObject().value("nombre").toString(), "Bolsa");

    // A downloaded sale whose lines have not come down yet.
    d.bajada("v", 5, hace(3), QJsonValue::Null, {"efectivo"});
    EXPECT_EQ(d.error("ticketDeVenta", {{"key", "v"}}), QString::fromUtf8(kDetalleSinBajar));
    // Once its line comes down, the ticket is built from the downloaded data: its folio, its
    // payments row as the form of payment, and the product's name.
    d.sql("INSERT INTO venta_items (id, venta_id, producto_id, cantidad, precio_unit) VALUES ('i1', 'v', 'pan', 3, '150')");
    const QJsonObject tv = d.valor("ticketDeVenta", {{"key", "v"}});
    EXPECT_EQ(tv.value("folio").toInt(), 5);
    EXPECT_EQ(tv.value("formaPago").toString(), "Efectivo");
    EXPECT_EQ(tv.value("lineas")[0].toObject().value("nombre").toString(), "Pan");
}
