// murendal-nube as a program: the start-up line, the key and account files, restarts,
// a kill -9 in the middle of a stream of sales, injected faults and the public storage.
#include "cliente_prueba.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace nube::prueba;

namespace {

// The real executable, started on a free port in a given data folder.
class Proceso {
public:
    // Kills a server still running when a test ends early, so no process outlives its test.
    ~Proceso()
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(5000);
        }
    }
    bool iniciar(const QString &datos, const QStringList &extra)
    {
        m_salida.clear();
        m_p.setProgram(QStringLiteral(MURENDAL_NUBE_EJECUTABLE));
        // Port 0 lets the system pick a free port; the real address is read from the announcement
        // line.
        m_p.setArguments(QStringList{QStringLiteral("--datos"), datos, QStringLiteral("--puerto"), QStringLiteral("0")} + extra);
        m_p.start();
        if (!m_p.waitForStarted(-1))
            return false;
        static const QRegularExpression listo(QStringLiteral("^murendal-nube escuchando en (http://127\\.0\\.0\\.1:\\d+)$"));
        // No budget of its own: a demo seeded on a loaded machine is slow, not broken; the
        // loop ends with the announcement or with the process, and hangs meet the test's timeout.
        while (m_p.waitForReadyRead(-1) || m_p.canReadLine()) {
            while (m_p.canReadLine()) {
                // Every line is kept so a failed start can print what the server said.
                const QString linea = QString::fromUtf8(m_p.readLine()).trimmed();
                m_salida << linea;
                const auto m = listo.match(linea);
                if (m.hasMatch()) {
                    m_base = m.captured(1);
                    return true;
                }
            }
        }
        // Reached when the process ends without announcing itself.
        return false;
    }
    void matar()
    {
        m_p.kill(); // SIGKILL: no chance to flush or close anything
        m_p.waitForFinished(5000);
    }
    void terminar()
    {
        // Asks the process to stop, and falls back to kill after five seconds.
        m_p.terminate();
        if (!m_p.waitForFinished(5000))
            matar();
    }
    const QString &base() const { return m_base; }
    const QStringList &salida() const { return m_salida; }
    quint16 puerto() const { return quint16(m_base.section(QLatin1Char(':'), -1).toUInt()); }
    // Resident memory of the server, in KiB (0 when unknown).
    qint64 memoriaKiB() const
    {
        // Reads the Linux process status file; it returns 0 where that file cannot be opened.
        QFile f(QStringLiteral("/proc/%1/status").arg(m_p.processId()));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        static const QRegularExpression rss(QStringLiteral("VmRSS:\\s+(\\d+) kB"));
        // A missing VmRSS line captures an empty string, which converts to 0.
        return rss.match(QString::fromLatin1(f.readAll())).captured(1).toLongLong();
    }

private:
    QProcess m_p;
    QString m_base;
    QStringList m_salida;
};

QString leer(const QString &ruta)
{
    QFile f(ruta);
    // An unreadable or missing file reads as an empty string.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

QString claveDe(const QString &datos) { return leer(QDir(datos).filePath(QStringLiteral("clave-publicable"))); }

// Account lines have four " · " fields: the third is matched against the e-mail, the fourth is
// taken as the password; no match gives an empty Cuenta.
Cuenta cuentaDe(const QString &datos, const QString &email)
{
    for (const QString &linea : leer(QDir(datos).filePath(QStringLiteral("cuentas-demo.txt"))).split('\n')) {
        const QStringList partes = linea.split(QStringLiteral(" · "));
        if (partes.size() == 4 && partes[2] == email)
            return {email, partes[3]};
    }
    return {};
}

QString entrar(const Cliente &cli, const Cuenta &c)
{
    // Returns an empty token when the login fails and the answer has no access_token.
    return cli.post(QStringLiteral("/auth/v1/token?grant_type=password"), {{"email", c.email}, {"password", c.clave}})
        .objeto().value("access_token").toString();
}

QJsonObject venta(const QString &pId)
{
    // One free-amount item of 1000 paid with 1000 in cash; p_id comes back as the sale's
    // cliente_venta_id.
    return {{"p_items", QJsonArray{QJsonObject{{"producto_id", QJsonValue::Null}, {"nombre", "Monto libre"}, {"cantidad", 1}, {"precio", 1000}}}},
            {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 1000}}}},
            {"p_id", pId}};
}

TEST(Programa, AnunciaElPuertoLaClaveYLasCuentas)
{
    asegurarAplicacion();
    QTemporaryDir dir;
    Proceso p;
    ASSERT_TRUE(p.iniciar(dir.path(), {QStringLiteral("--demo")})) << p.salida().join('\n').toStdString();
    const QString clave = claveDe(dir.path());
    // 46 is the length every generated publishable key has.
    EXPECT_EQ(clave.size(), 46);
    EXPECT_TRUE(p.salida().join('\n').contains(clave));
    const QStringList cuentas = leer(QDir(dir.path()).filePath(QStringLiteral("cuentas-demo.txt"))).split('\n').filter(QStringLiteral("@"));
    // Counts lines containing '@'; the loop below checks ten of them, five roles in two
    // businesses.
    EXPECT_EQ(cuentas.size(), 12);
    for (const char *rol : {"dueno", "admin", "farmaceutico", "auxiliar", "cajero"})
        for (const char *negocio : {"farmacia", "minimarket"}) {
            SCOPED_TRACE(std::string(rol) + "@" + negocio);
            const Cuenta c = cuentaDe(dir.path(), QStringLiteral("%1@%2.murendal.test").arg(QLatin1String(rol), QLatin1String(negocio)));
            EXPECT_FALSE(c.clave.isEmpty());
            EXPECT_TRUE(p.salida().join('\n').contains(c.clave));
        }
    for (const char *archivo : {"clave-publicable", "secreto-jwt", "cuentas-demo.txt", "murendal-nube.db"}) {
        SCOPED_TRACE(archivo);
        // 0x0077 covers the group and other read, write and execute bits of QFile::Permissions, so
        // any of them set fails.
        EXPECT_EQ(QFile::permissions(QDir(dir.path()).filePath(QString::fromLatin1(archivo))) & 0x0077, 0)
            << "readable by others";
    }
    // Without --pruebas there is no fault control.
    Cliente cli(p.base(), clave);
    // Without --pruebas the /pruebas/ path gets the 404 for unknown routes.
    EXPECT_EQ(cli.post(QStringLiteral("/pruebas/fallos"), {{"tipo", "estado"}}).estado, 404);
    // The demo's account picker is there, behind the key.
    const QString elegir = QStringLiteral("/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2Flocalhost%3A1"
                                          "&code_challenge=abc&code_challenge_method=plain&apikey=") + clave;
    EXPECT_EQ(cli.get(elegir).estado, 200);

    // The demo carries yesterday's closed shift with its sales and today's, counted 1,500 short,
    // in both businesses; and today's return, purchase and expenses, and a customer's debt.
    for (const char *negocio : {"farmacia", "minimarket"}) {
        SCOPED_TRACE(negocio);
        const QString token = entrar(cli, cuentaDe(dir.path(), QStringLiteral("cajero@%1.murendal.test").arg(QLatin1String(negocio))));
        const QJsonArray sesiones = cli.filas(QStringLiteral("caja_sesiones?select=*&order=apertura_at"), token);
        ASSERT_EQ(sesiones.size(), 2);
        const QJsonObject ayer = sesiones.at(0).toObject(), hoy = sesiones.at(1).toObject();
        for (const QJsonObject &s : {ayer, hoy}) {
            EXPECT_EQ(s.value("estado").toString(), "cerrada");
            EXPECT_GT(s.value("monto_esperado").toDouble(), 20000);
            // Counted equals expected plus difference, so a shortfall of 1500 shows as -1500.
            EXPECT_DOUBLE_EQ(s.value("monto_contado").toDouble(),
                             s.value("monto_esperado").toDouble() + s.value("diferencia").toDouble());
        }
        EXPECT_DOUBLE_EQ(ayer.value("diferencia").toDouble(), 0);
        EXPECT_DOUBLE_EQ(hoy.value("diferencia").toDouble(), -1500);
        // ISO-8601 timestamps sort as text, so string comparison orders them by time.
        EXPECT_LT(ayer.value("cierre_at").toString(), QDate::currentDate().toString(Qt::ISODate));
        EXPECT_LT(ayer.value("cierre_at").toString(), hoy.value("apertura_at").toString());
        EXPECT_LT(hoy.value("apertura_at").toString(), hoy.value("cierre_at").toString());
        const QJsonArray ventas = cli.filas(QStringLiteral("ventas?select=*&order=folio"), token);
        ASSERT_GE(ventas.size(), 5);
        // Folios start at 1 and the first sale belongs to yesterday's session.
        EXPECT_EQ(ventas.at(0).toObject().value("folio").toInt(), 1);
        EXPECT_EQ(ventas.at(0).toObject().value("caja_sesion_id"), ayer.value("id"));
        EXPECT_EQ(ventas.at(ventas.size() - 1).toObject().value("caja_sesion_id"), hoy.value("id"));
        for (const QJsonValue &v : ventas)
            EXPECT_TRUE(v.toObject().value("caja_sesion_id") == ayer.value("id") || v.toObject().value("caja_sesion_id") == hoy.value("id"));
        EXPECT_FALSE(cli.filas(QStringLiteral("venta_items?select=id&venta_id=eq.") + ventas.at(0).toObject().value("id").toString(), token).isEmpty());
        const QJsonArray devoluciones = cli.filas(QStringLiteral("devoluciones?select=*"), token);
        ASSERT_EQ(devoluciones.size(), 1);
        EXPECT_EQ(devoluciones.at(0).toObject().value("venta_id"), ventas.at(0).toObject().value("id"));
        EXPECT_GT(devoluciones.at(0).toObject().value("total").toDouble(), 0);
        EXPECT_EQ(cli.filas(QStringLiteral("compras?select=id"), token).size(), 1);
        EXPECT_EQ(cli.filas(QStringLiteral("gastos_fijos?select=id"), token).size(), 2);
        EXPECT_EQ(cli.filas(QStringLiteral("cuenta_movimientos?select=id&tipo=eq.cargo"), token).size(), 1);
    }
}

TEST(Programa, ReiniciarConservaClavesSesionesYDatos)
{
    asegurarAplicacion();
    QTemporaryDir dir;
    QString token, clave;
    {
        Proceso p;
        ASSERT_TRUE(p.iniciar(dir.path(), {QStringLiteral("--demo"), QStringLiteral("--pruebas")}));
        clave = claveDe(dir.path());
        Cliente cli(p.base(), clave);
        token = entrar(cli, cuentaDe(dir.path(), QStringLiteral("cajero@farmacia.murendal.test")));
        ASSERT_EQ(cli.rpc(QStringLiteral("crear_venta"), venta(QStringLiteral("antes")), token).estado, 200);
        // A graceful stop, unlike the kill in the next test.
        p.terminar();
    }
    Proceso p;
    // No flags: the server reuses the data folder as it is.
    ASSERT_TRUE(p.iniciar(dir.path(), {}));
    EXPECT_EQ(claveDe(dir.path()), clave);
    Cliente cli(p.base(), clave);
    // Without --demo or --pruebas there is no account picker, key or not.
    const RespuestaHttp selector = cli.get(QStringLiteral("/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2Flocalhost%3A1"
                                                          "&code_challenge=abc&code_challenge_method=plain&apikey=") + clave);
    EXPECT_EQ(selector.estado, 404);
    EXPECT_FALSE(selector.cuerpo.contains("murendal.test"));
    // The JWT secret is the same: a token from before the restart still works.
    const RespuestaHttp ventas = cli.get(QStringLiteral("/rest/v1/ventas?select=cliente_venta_id,folio"), token);
    ASSERT_EQ(ventas.estado, 200);
    ASSERT_EQ(ventas.lista().size(), 1);
    EXPECT_EQ(ventas.lista().at(0).toObject().value("cliente_venta_id").toString(), "antes");
    EXPECT_EQ(cli.filas(QStringLiteral("productos?select=id"), token).size(), 7); // not seeded twice
    ASSERT_EQ(cli.rpc(QStringLiteral("crear_venta"), venta(QStringLiteral("despues")), token).estado, 200);
    // The folio counter continues from the stored sale, so the second sale is folio 2.
    EXPECT_EQ(cli.filas(QStringLiteral("ventas?select=folio&cliente_venta_id=eq.despues"), token).at(0).toObject().value("folio").toInt(), 2);
}

TEST(Programa, UnKillNueveNoPierdeNingunaEscrituraConfirmada)
{
    asegurarAplicacion();
    QTemporaryDir dir;
    auto p = std::make_unique<Proceso>();
    ASSERT_TRUE(p->iniciar(dir.path(), {QStringLiteral("--demo"), QStringLiteral("--pruebas")}));
    const QString clave = claveDe(dir.path());
    const QString token = entrar(Cliente(p->base(), clave), cuentaDe(dir.path(), QStringLiteral("cajero@minimarket.murendal.test")));
    ASSERT_FALSE(token.isEmpty());

    // Sales stream in over several connections; the server dies while some are in flight.
    QNetworkAccessManager red;
    QSet<QString> confirmadas;
    int enviadas = 0;
    bool muerto = false;
    // Each finished reply sends the next sale, so six requests stay in flight until muerto is set.
    std::function<void()> enviar = [&] {
        const QString pId = QStringLiteral("carga-%1").arg(++enviadas);
        QNetworkRequest pedido(QUrl(p->base() + QStringLiteral("/rest/v1/rpc/crear_venta")));
        pedido.setRawHeader("apikey", clave.toUtf8());
        pedido.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        pedido.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QNetworkReply *r = red.post(pedido, QJsonDocument(venta(pId)).toJson(QJsonDocument::Compact));
        // The reply is the connection's context, so the handler goes away with it; only status 200
        // counts as confirmed.
        QObject::connect(r, &QNetworkReply::finished, r, [&, r, pId] {
            if (r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
                confirmadas.insert(pId);
            r->deleteLater();
            if (!muerto)
                enviar();
        });
    };
    for (int i = 0; i < 6; ++i)
        enviar();
    // The kill waits until at least 60 sales are confirmed, allowing up to 60 seconds.
    ASSERT_TRUE(esperarHasta([&] { return confirmadas.size() >= 60; }, 60'000));
    muerto = true;
    p->matar();
    esperarHasta([] { return false; }, 200); // let the aborted replies finish
    // Taken after the aborted replies finished, so no late 200 is missed.
    const QSet<QString> antesDeMorir = confirmadas;

    Proceso otro;
    ASSERT_TRUE(otro.iniciar(dir.path(), {}));
    Cliente cli(otro.base(), clave);
    QSet<QString> guardadas;
    for (const QJsonValue &v : cli.filas(QStringLiteral("ventas?select=cliente_venta_id"), token))
        guardadas.insert(v.toObject().value("cliente_venta_id").toString());
    // Every sale answered with 200 before the kill must be stored; sales still in flight may or
    // may not be.
    for (const QString &pId : antesDeMorir)
        EXPECT_TRUE(guardadas.contains(pId)) << pId.toStdString();
    // Folios stay unique after the crash.
    QSet<int> folios;
    for (const QJsonValue &v : cli.filas(QStringLiteral("ventas?select=folio"), token)) {
        const int folio = v.toObject().value("folio").toInt();
        EXPECT_FALSE(folios.contains(folio)) << folio;
        folios.insert(folio);
    }
    // Distinct folios equal stored sales only when no folio is repeated.
    EXPECT_EQ(folios.size(), guardadas.size());
}

TEST(Programa, FallosInyectados)
{
    ServidorPrueba srv;
    Cliente cli = srv.cliente();
    const QString token = srv.token(QStringLiteral("farmacia"), QStringLiteral("cajero"));
    // 204 only comes back from /pruebas/fallos when the server runs in test mode.
    const auto fallo = [&](const QJsonObject &f) {
        ASSERT_EQ(cli.post(QStringLiteral("/pruebas/fallos"), f).estado, 204);
    };

    fallo({{"tipo", "estado"}, {"estado", 503}, {"ruta", "/rest/v1/rpc/crear_venta"}});
    const RespuestaHttp caida = cli.rpc(QStringLiteral("crear_venta"), venta(QStringLiteral("f-1")), token);
    // The injected status is sent without running the procedure, so no sale exists afterwards.
    EXPECT_EQ(caida.estado, 503);
    EXPECT_TRUE(cli.filas(QStringLiteral("ventas?select=id"), token).isEmpty()); // nothing was done
    // The fault had one use, so the same p_id now succeeds.
    EXPECT_EQ(cli.rpc(QStringLiteral("crear_venta"), venta(QStringLiteral("f-1")), token).estado, 200);

    // Commit, then hang up: the client sees no answer (Qt's client re-sends once on a dropped
    // keep-alive connection, so every attempt is cut); its retry is the same sale.
    fallo({{"tipo", "corte"}, {"ruta", "/rest/v1/rpc/"}, {"veces", 5}});
    // Status 0 means no HTTP answer arrived at all.
    EXPECT_EQ(cli.rpc(QStringLiteral("crear_venta"), venta(QStringLiteral("f-2")), token).estado, 0);
    // Removes the cut uses left over, so the checks below get real answers.
    EXPECT_EQ(cli.enviar("DELETE", QStringLiteral("/pruebas/fallos")).estado, 204);
    EXPECT_EQ(cli.filas(QStringLiteral("ventas?select=id&cliente_venta_id=eq.f-2"), token).size(), 1);
    // Retrying the committed p_id answers 200, yet the count stays at one sale.
    EXPECT_EQ(cli.rpc(QStringLiteral("crear_venta"), venta(QStringLiteral("f-2")), token).estado, 200);
    EXPECT_EQ(cli.filas(QStringLiteral("ventas?select=id&cliente_venta_id=eq.f-2"), token).size(), 1);

    // A delayed answer still comes, and the write is done.
    fallo({{"tipo", "demora"}, {"ms", 50}, {"veces", 1}});
    EXPECT_EQ(cli.rpc(QStringLiteral("crear_venta"), venta(QStringLiteral("f-3")), token).estado, 200);
    // Three sales: f-1, f-2 and f-3.
    EXPECT_EQ(cli.filas(QStringLiteral("ventas?select=id"), token).size(), 3);

    // Clearing removes faults not yet used.
    fallo({{"tipo", "estado"}, {"estado", 500}, {"veces", 2}});
    EXPECT_EQ(cli.enviar("DELETE", QStringLiteral("/pruebas/fallos")).estado, 204);
    EXPECT_EQ(cli.get(QStringLiteral("/rest/v1/ventas?select=id"), token).estado, 200);
}

TEST(Programa, UnCuerpoEnormeSeRechazaSinOcuparMemoria)
{
    asegurarAplicacion();
    QTemporaryDir dir;
    Proceso p;
    ASSERT_TRUE(p.iniciar(dir.path(), {QStringLiteral("--demo"), QStringLiteral("--pruebas")}));
    Cliente cli(p.base(), claveDe(dir.path()));
    // A first request before memory is sampled.
    ASSERT_EQ(cli.get(QStringLiteral("/storage/v1/object/public/descargas/latest.json")).estado, 200);
    const qint64 antes = p.memoriaKiB();
    ASSERT_GT(antes, 0);

    // Four clients announce 1 GB each, without a key, and start sending it.
    std::vector<std::unique_ptr<ClienteCrudo>> clientes;
    // 1 MiB of filler sent eight times per client: 8 MiB each, 32 MiB in all.
    const QByteArray relleno(1024 * 1024, 'x');
    for (int i = 0; i < 4; ++i) {
        auto c = std::make_unique<ClienteCrudo>(p.puerto());
        // Declares 1073741824 bytes (1 GiB) and sends no apikey header.
        c->enviar("POST /rest/v1/clientes HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  "Content-Length: 1073741824\r\n\r\n");
        for (int mb = 0; mb < 8; ++mb)
            c->enviar(relleno);
        clientes.push_back(std::move(c));
    }
    for (auto &c : clientes) {
        // Each client must get 413 and see its connection closed.
        EXPECT_TRUE(c->esperarRespuesta().startsWith("HTTP/1.1 413")) << c->recibido().left(200).constData();
        EXPECT_TRUE(c->esperarCierre());
    }
    // Growth must stay under 8 MiB, a quarter of what the four clients sent.
    EXPECT_LT(p.memoriaKiB() - antes, 8 * 1024) << "the server kept the bodies";
    // The server still answers after the rejected uploads.
    EXPECT_EQ(cli.get(QStringLiteral("/storage/v1/object/public/descargas/latest.json")).estado, 200);
}

TEST(Programa, AlmacenPublico)
{
    ServidorPrueba srv;
    // An empty key: public storage must be reachable without one.
    Cliente sinClave(srv.servidor().baseUrl(), QString());
    const RespuestaHttp manifiesto = sinClave.get(QStringLiteral("/storage/v1/object/public/descargas/latest.json"));
    EXPECT_EQ(manifiesto.estado, 200);
    EXPECT_EQ(manifiesto.objeto().value("version").toString(), "0.1.64");
    EXPECT_EQ(sinClave.get(QStringLiteral("/storage/v1/object/public/logos/farmacia.svg")).cabeceras.value("content-type"), "image/svg+xml");

    QFile fuera(QDir(srv.carpeta()).filePath(QStringLiteral("secreto-jwt")));
    ASSERT_TRUE(fuera.exists());
    // Plain and encoded parent segments, an encoded slash, a doubled slash, buckets with no path
    // and a missing file: each must give 404.
    const char *rutas[] = {
        "/storage/v1/object/public/descargas/../secreto-jwt",
        "/storage/v1/object/public/descargas/%2e%2e/secreto-jwt",
        "/storage/v1/object/public/descargas/..%2fsecreto-jwt",
        "/storage/v1/object/public/descargas//etc/passwd",
        "/storage/v1/object/public/descargas",
        "/storage/v1/object/public/descargas/no-existe.json",
        "/storage/v1/object/public/logos",
    };
    for (const char *ruta : rutas) {
        SCOPED_TRACE(ruta);
        const RespuestaHttp r = sinClave.get(QString::fromLatin1(ruta));
        EXPECT_EQ(r.estado, 404);
        // No answer body may contain the secret file's content.
        EXPECT_FALSE(r.cuerpo.contains(leer(fuera.fileName()).toUtf8()));
    }
}

} // namespace
