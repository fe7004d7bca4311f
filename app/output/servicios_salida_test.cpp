// The receipts' services over a real database and local store, with the printer and the
// network as fakes: the printing fallback, what may reach the printer (the core's own
// records only), the last ticket, the logo cache and the customer display's record, through
// the bridge as the screens call them.
#include "servicios_salida.h"

#include "escpos.h"
#include "logo.h"
#include "logo_guardado.h"
#include "pantalla_cliente.h"
#include "prueba_escpos.h"
#include "reporte_guardado.h"
#include "ultimo_ticket.h"

#include "data/almacen_local.h"
#include "data/bd_local.h"
#include "data/configuracion.h"
#include "data/prueba_qt.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::salida;
using datos::prueba::esperar;

namespace {

struct Trabajo {
    QString impresora;
    QByteArray datos;
};

TicketVenta ticketSimple()
{
    TicketVenta t;
    t.negocio = QStringLiteral("Rosa");
    t.fecha = QStringLiteral("2025-11-05T18:07:09.000Z");
    t.numero = QStringLiteral("130709");
    t.moneda = QStringLiteral("CLP");
    t.lineas = {{QStringLiteral("Pan"), 1, 1000}};
    t.total = 1000;
    t.logoUrl = QStringLiteral("https://ejemplo.cl/logo.png");
    return t;
}

QByteArray png(const QImage &imagen)
{
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    imagen.save(&buf, "PNG");
    return b;
}

} // namespace

struct ServiciosSalidaTest : ::testing::Test {
    QTemporaryDir dir;
    Puente puente;
    std::unique_ptr<datos::BdLocal> bd;
    std::unique_ptr<datos::AlmacenLocal> almacen;
    std::unique_ptr<ServiciosSalida> servicios;
    QList<QJsonObject> salidas;
    int conexion = 0;

    QList<Trabajo> trabajos;
    QSet<QString> fallan;              // printers that refuse ("" is the default)
    QList<QUrl> descargas;
    QHash<QString, QByteArray> archivos; // what each address serves
    QHash<QString, TicketVenta> ventas;  // past sales this device holds, by id
    QString negocio = QStringLiteral("n1");
    ConfigNegocio config;
    qint64 ahora = 1762366029000;      // 2025-11-05T18:07:09Z

    void SetUp() override
    {
        datos::prueba::app();
        bd = std::move(datos::BdLocal::abrir(dir.filePath("bd.db")).valor());
        almacen = std::move(datos::AlmacenLocal::abrir(dir.filePath("almacen.db")).valor());
        QObject::connect(&puente, &Puente::salida, &puente, [this](int, const QByteArray &m) {
            salidas.append(QJsonDocument::fromJson(m).object());
        });
        conexion = puente.abrirConexion("main");
        FuentesSalida f;
        f.imprimir = [this](const QString &impresora, const QByteArray &datos, AlTerminar fin) {
            trabajos.append({impresora, datos});
            // Answers later, as the host does from the other thread.
            const bool falla = fallan.contains(impresora);
            QMetaObject::invokeMethod(&puente, [falla, fin] {
                fin(falla ? Resultado<void>(Fallo{QStringLiteral("No se pudo imprimir: cola detenida")})
                          : Resultado<void>());
            }, Qt::QueuedConnection);
        };
        f.descargar = [this](const QUrl &url, qint64, std::function<void(Resultado<QByteArray>)> fin) {
            descargas.append(url);
            const QByteArray archivo = archivos.value(url.toString());
            fin(archivo.isEmpty() ? Resultado<QByteArray>(Fallo{QStringLiteral("404")}) : Resultado<QByteArray>(archivo));
        };
        f.config = [this] { return config; };
        f.negocioActivo = [this] { return negocio; };
        f.ahoraMs = [this] { return ahora; };
        f.ticketDeVenta = [this](const QString &id) -> Resultado<TicketVenta> {
            if (!ventas.contains(id))
                return Fallo{QStringLiteral("Esa venta ya no está en este equipo.")};
            return ventas.value(id);
        };
        f.backend = QUrl(QStringLiteral("http://127.0.0.1:54321"));
        servicios = std::make_unique<ServiciosSalida>(puente, *bd, *almacen, f);
    }

    // Sends one command and waits for its answer.
    QJsonObject pedir(const char *cmd, const QJsonObject &args = {}, int desde = 0)
    {
        static int id = 0;
        const int mio = ++id;
        puente.recibir(desde ? desde : conexion, QJsonDocument(QJsonObject{{"id", mio}, {"cmd", cmd}, {"args", args}})
                                                     .toJson(QJsonDocument::Compact));
        QJsonObject respuesta;
        esperar([&] {
            for (const QJsonObject &s : salidas)
                if (s.value("id").toInt() == mio)
                    return respuesta = s, true;
            return false;
        });
        return respuesta;
    }

    // The sale `id` charged now: its ticket kept as the last one, not printed yet.
    void vender(const QString &id, const TicketVenta &ticket)
    {
        ASSERT_TRUE(guardarUltimoTicket(*bd, ticket, negocio, id, "2025-11-05T18:07:09.000Z").ok());
    }
};

TEST_F(ServiciosSalidaTest, PrintingFallsBackOnceToTheDefaultPrinterAndTellsAFailure)
{
    struct Caso {
        const char *nombre;
        const char *elegida; // nullptr: no choice stored
        QSet<QString> fallan;
        QStringList intentos;
        bool ok;
    };
    const Caso casos[] = {
        {"default printer", nullptr, {}, {""}, true},
        {"chosen printer", "Caja", {}, {"Caja"}, true},
        {"chosen fails, default prints", "Caja", {"Caja"}, {"Caja", ""}, true},
        {"both fail", "Caja", {"Caja", ""}, {"Caja", ""}, false},
        {"default fails: no retry", nullptr, {""}, {""}, false},
        {"an empty choice is the default", "", {""}, {""}, false},
        {"a blank choice is the default", "  ", {}, {""}, true},
    };
    vender("v1", ticketSimple());
    TicketVenta copia = ticketSimple();
    copia.copia = true;
    for (const Caso &c : casos) {
        trabajos.clear();
        fallan = c.fallan;
        if (c.elegida)
            ASSERT_TRUE(almacen->guardar(kClaveImpresora, c.elegida).ok());
        else
            ASSERT_TRUE(almacen->borrar(kClaveImpresora).ok());
        const QJsonObject r = pedir("reimprimirTicket");
        EXPECT_EQ(r.value("ok").toBool(), c.ok) << c.nombre;
        if (c.ok) {
            EXPECT_EQ(r.value("valor"), QJsonValue(QJsonValue::Null)) << c.nombre;
        } else {
            EXPECT_EQ(r.value("error").toString(), QString::fromUtf8(kErrorImprimirTicket)) << c.nombre;
        }
        QStringList intentos;
        for (const Trabajo &t : trabajos) {
            intentos << t.impresora;
            EXPECT_EQ(t.datos, bytesTicket(copia)) << c.nombre; // the same bytes each time
        }
        EXPECT_EQ(intentos, c.intentos) << c.nombre;
    }
}

TEST_F(ServiciosSalidaTest, ASaleTicketPrintsAsTheOriginalOnceThenAsCopies)
{
    TicketVenta t = ticketSimple();
    t.abrirCajon = true; // paid in cash
    vender("v1", t);
    TicketVenta copia = t;
    copia.copia = true;

    // The first print fails: trying again is still the original, drawer pulse included.
    fallan = {QString()};
    EXPECT_EQ(pedir("imprimirTicket", {{"ventaId", "v1"}}).value("error").toString(), QString::fromUtf8(kErrorImprimirTicket));
    fallan.clear();
    ASSERT_TRUE(pedir("imprimirTicket", {{"ventaId", "v1"}}).value("ok").toBool());
    ASSERT_EQ(trabajos.size(), 2);
    EXPECT_EQ(trabajos[1].datos, bytesTicket(t));
    EXPECT_TRUE(prueba::leerEscpos(trabajos[1].datos).contains(QStringLiteral("[CAJON 0 25 250]")));

    // Once it went out, the same request prints a copy: no drawer, "*** COPIA ***".
    TicketVenta falso;
    falso.negocio = "Otro";
    falso.abrirCajon = true;
    struct Caso {
        const char *nombre;
        const char *cmd;
        QJsonObject args;
    } casos[] = {
        {"the sale again", "imprimirTicket", {{"ventaId", "v1"}}},
        {"the sale as a copy", "imprimirTicket", {{"ventaId", "v1"}, {"copia", true}}},
        {"the last ticket", "reimprimirTicket", {}},
        // What the page adds to its request is not read: the core prints its own record.
        {"a forged ticket and drawer", "imprimirTicket",
         {{"ventaId", "v1"}, {"copia", false}, {"ticket", ticketAJson(falso)}}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        trabajos.clear();
        const QJsonObject r = pedir(c.cmd, c.args);
        ASSERT_TRUE(r.value("ok").toBool()) << r.value("error").toString().toStdString();
        ASSERT_EQ(trabajos.size(), 1);
        EXPECT_EQ(trabajos[0].datos, bytesTicket(copia));
        EXPECT_FALSE(trabajos[0].datos.contains(QByteArray("\x1b\x70", 2)));
    }

    // A new sale's original asked as a copy from the day's sales stays unprinted for its
    // own first print.
    vender("v2", t);
    trabajos.clear();
    ASSERT_TRUE(pedir("imprimirTicket", {{"ventaId", "v2"}, {"copia", true}}).value("ok").toBool());
    ASSERT_TRUE(pedir("imprimirTicket", {{"ventaId", "v2"}}).value("ok").toBool());
    ASSERT_EQ(trabajos.size(), 2);
    EXPECT_EQ(trabajos[0].datos, bytesTicket(copia));
    EXPECT_EQ(trabajos[1].datos, bytesTicket(t));

    // An older sale prints a copy built from its records; one this device doesn't hold prints
    // nothing and says so.
    TicketVenta vieja = ticketSimple();
    vieja.numero = QStringLiteral("090000");
    ventas.insert("v0", vieja);
    trabajos.clear();
    ASSERT_TRUE(pedir("imprimirTicket", {{"ventaId", "v0"}}).value("ok").toBool());
    vieja.copia = true;
    ASSERT_EQ(trabajos.size(), 1);
    EXPECT_EQ(trabajos[0].datos, bytesTicket(vieja));
    const QJsonObject r = pedir("imprimirTicket", {{"ventaId", "nada"}});
    EXPECT_EQ(r.value("valor").toObject().value("mensaje").toString(), QStringLiteral("Esa venta ya no está en este equipo."));
    EXPECT_EQ(trabajos.size(), 1);
}

TEST_F(ServiciosSalidaTest, APageCannotHandWhatIsPrinted)
{
    vender("v1", ticketSimple());
    ReporteCierre reporte;
    reporte.cajero = QStringLiteral("Ana");
    struct Caso {
        const char *nombre;
        const char *cmd;
        QJsonObject args;
        const char *error;   // nullptr: answers {mensaje}
        const char *mensaje;
        bool navegador = false;
    } casos[] = {
        {"a ticket without its sale", "imprimirTicket", {{"ticket", ticketAJson(ticketSimple())}},
         "Falta la venta que se imprime.", nullptr},
        {"a report without its session", "imprimirCierre", {{"reporte", reporteAJson(reporte)}}, nullptr, kSinReporteCierre},
        {"a session that kept no report", "imprimirCierre", {{"cajaId", "c9"}}, nullptr, kSinReporteCierre},
        {"the last ticket into the store", "guardarUltimoTicket", {{"ticket", ticketAJson(ticketSimple())}},
         "Comando desconocido: guardarUltimoTicket", nullptr},
        {"a sale from a browser", "imprimirTicket", {{"ventaId", "v1"}}, kImprimirEnNavegador, nullptr, true},
        {"a reprint from a browser", "reimprimirTicket", {}, kImprimirEnNavegador, nullptr, true},
        {"a report from a browser", "imprimirCierre", {{"cajaId", "c1"}}, kImprimirEnNavegador, nullptr, true},
    };
    const int navegador = puente.abrirConexion("navegador");
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const QJsonObject r = pedir(c.cmd, c.args, c.navegador ? navegador : 0);
        if (c.error) {
            EXPECT_EQ(r.value("error").toString(), QString::fromUtf8(c.error));
        } else {
            ASSERT_TRUE(r.value("ok").toBool());
            EXPECT_EQ(r.value("valor").toObject().value("mensaje").toString(), QString::fromUtf8(c.mensaje));
        }
    }
    EXPECT_TRUE(trabajos.isEmpty());
}

TEST_F(ServiciosSalidaTest, ReprintIsACopyOfTheLastTicketOfThisBusiness)
{
    QJsonObject r = pedir("reimprimirTicket");
    ASSERT_TRUE(r.value("ok").toBool());
    EXPECT_EQ(r.value("valor").toObject().value("mensaje").toString(), QString::fromUtf8(kSinUltimoTicket));
    EXPECT_EQ(pedir("ultimoTicket").value("valor"), QJsonValue(QJsonValue::Null));

    // The sale writes it inside its own transaction; a rolled-back sale keeps the previous one.
    TicketVenta primero = ticketSimple();
    ASSERT_TRUE(bd->transaccion([&] { return guardarUltimoTicket(*bd, primero, negocio, "v1", "2025-11-05T18:07:09.000Z"); }).ok());
    TicketVenta segundo = ticketSimple();
    segundo.numero = QStringLiteral("140000");
    EXPECT_FALSE(bd->transaccion([&]() -> Resultado<void> {
                       if (auto g = guardarUltimoTicket(*bd, segundo, negocio, "v2", "x"); !g)
                           return g;
                       return Fallo{QStringLiteral("stock insuficiente")};
                   }).ok());

    r = pedir("reimprimirTicket");
    ASSERT_TRUE(r.value("ok").toBool()) << r.value("error").toString().toStdString();
    ASSERT_EQ(trabajos.size(), 1);
    TicketVenta copia = primero;
    copia.copia = true;
    EXPECT_EQ(trabajos.first().datos, bytesTicket(copia));
    const QString leido = prueba::leerEscpos(trabajos.first().datos);
    EXPECT_TRUE(leido.contains(QStringLiteral("*** COPIA ***")));
    EXPECT_TRUE(leido.contains(QStringLiteral("#130709")));
    EXPECT_FALSE(leido.contains(QStringLiteral("[CAJON")));
    EXPECT_EQ(pedir("ultimoTicket").value("valor").toObject().value("numero"), QJsonValue("130709"));

    // Another business has no last ticket yet.
    negocio = QStringLiteral("n2");
    EXPECT_EQ(pedir("reimprimirTicket").value("valor").toObject().value("mensaje").toString(),
              QString::fromUtf8(kSinUltimoTicket));
}

TEST_F(ServiciosSalidaTest, TheCloseReportKeptByTheClosePrintsWithThePrintTime)
{
    ReporteCierre r;
    r.apertura = QStringLiteral("2025-11-05T13:00:00.000Z");
    r.cierre = QStringLiteral("2025-11-05T23:30:00.000Z");
    r.cajero = QStringLiteral("Ana");
    r.efectivo = {{QStringLiteral("COP"), 100, 100, 0}};
    ASSERT_TRUE(guardarReporteCierre(*bd, "c1", reporteAJson(r), negocio, "2025-11-05T23:30:00.000Z").ok());
    const QJsonObject respuesta = pedir("imprimirCierre", {{"cajaId", "c1"}});
    ASSERT_TRUE(respuesta.value("ok").toBool());
    ASSERT_EQ(trabajos.size(), 1);
    EXPECT_EQ(trabajos.first().datos, bytesCierre(lineasCierre(r, formatosCierre()), r, {},
                                                  QDateTime::fromMSecsSinceEpoch(ahora)));
    // Pressed again for another copy.
    ASSERT_TRUE(pedir("imprimirCierre", {{"cajaId", "c1"}}).value("ok").toBool());
    EXPECT_EQ(trabajos.size(), 2);

    fallan = {QString()};
    EXPECT_EQ(pedir("imprimirCierre", {{"cajaId", "c1"}}).value("error").toString(),
              QString::fromUtf8(kErrorImprimirCierre));
    // Another business's device user can't print it.
    negocio = QStringLiteral("n2");
    EXPECT_EQ(pedir("imprimirCierre", {{"cajaId", "c1"}}).value("valor").toObject().value("mensaje").toString(),
              QString::fromUtf8(kSinReporteCierre));
}

TEST_F(ServiciosSalidaTest, TheLogoIsRasterisedOncePerAddressAndOnlyFromAllowedPlaces)
{
    QImage negro(720, 100, QImage::Format_RGB32);
    negro.fill(Qt::black);
    const QString https = QStringLiteral("https://ejemplo.cl/logo.png");
    archivos.insert(https, png(negro));

    // The configured address changes: the core fetches and keeps the raster.
    config.logo_url = https;
    ASSERT_TRUE(almacen->guardar(datos::kClaveConfig, "{}").ok());
    ASSERT_TRUE(esperar([&] { return !servicios->logoCacheado(https).isEmpty(); }));
    const QByteArray logo = servicios->logoCacheado(https);
    EXPECT_EQ(logo.left(11).toHex(), "1b61011d763000" "2d00" "3200"); // 45 bytes a row, 50 rows
    servicios->cachearLogo(https);
    EXPECT_EQ(descargas.size(), 1); // same address: not fetched again

    // Printing uses the cached raster of exactly the ticket's address.
    TicketVenta copia = ticketSimple();
    copia.copia = true;
    vender("v1", ticketSimple());
    pedir("reimprimirTicket");
    EXPECT_EQ(trabajos.last().datos, bytesTicket(copia, logo));
    TicketVenta otro = ticketSimple();
    otro.logoUrl = QStringLiteral("https://otro.cl/logo.png");
    EXPECT_TRUE(servicios->logoCacheado(otro.logoUrl).isEmpty());

    // Refused addresses are never fetched; failures keep the previous record.
    for (const char *malo : {"http://ejemplo.cl/logo.png", "file:///etc/passwd", "http://127.0.0.1:54321/rest/v1/x",
                             "https://usuario:clave@ejemplo.cl/logo.png", "https://ejemplo.cl/no-existe.png"})
        servicios->cachearLogo(QString::fromLatin1(malo));
    EXPECT_EQ(descargas.size(), 2); // only the https one that answers 404
    EXPECT_EQ(servicios->logoCacheado(https), logo);

    // The backend's own public storage (plain http in the demo) is allowed.
    const QString almacenamiento = QStringLiteral("http://127.0.0.1:54321/storage/v1/object/public/logos/n1.png");
    archivos.insert(almacenamiento, png(negro.scaled(200, 40)));
    servicios->cachearLogo(almacenamiento);
    EXPECT_EQ(servicios->logoCacheado(almacenamiento).mid(7, 4).toHex(), "19002800"); // 25 bytes a row, 40 rows
}

TEST_F(ServiciosSalidaTest, OnlyAKeptRasterOfItsOwnSizeGoesAheadOfATicket)
{
    const QString url = QStringLiteral("https://ejemplo.cl/logo.png");
    QImage img(16, 2, QImage::Format_RGB32);
    img.fill(Qt::black);
    const QByteArray raster = rasterizarLogo(img); // 2 bytes a row, 2 rows
    ASSERT_TRUE(guardarLogo(*bd, url, raster, "x").ok());
    EXPECT_EQ(logoGuardado(*bd, url), raster);
    EXPECT_TRUE(logoGuardado(*bd, QStringLiteral("https://ejemplo.cl/otro.png")).isEmpty());

    // Bytes that are not exactly one raster are never kept.
    const QByteArray pulso("\x1b\x70\x00\x19\xfa", 5);
    for (const QByteArray &malo : {raster + pulso, raster.left(raster.size() - 1), pulso, QByteArray()})
        EXPECT_FALSE(guardarLogo(*bd, url, malo, "x").ok());
    EXPECT_EQ(logoGuardado(*bd, url), raster);

    // A page writes a "logo" into the local store, under the key an earlier version read: a
    // drawer pulse and a printer set-up command. Nothing reads it.
    const QByteArray falso = QByteArray("\x1b\x61\x01", 3) + pulso + QByteArray("\x1b\x3d\x02", 3);
    ASSERT_TRUE(almacen->guardar("murendal-local:logo-raster",
                                 QString::fromUtf8(QJsonDocument(QJsonObject{{"url", url},
                                                                             {"data", QString::fromLatin1(falso.toBase64())}})
                                                       .toJson()))
                    .ok());
    TicketVenta t = ticketSimple();
    t.logoUrl = url;
    t.abrirCajon = false;
    vender("v1", t);
    TicketVenta copia = t;
    copia.copia = true;
    ASSERT_TRUE(pedir("reimprimirTicket").value("ok").toBool());
    EXPECT_EQ(trabajos.last().datos, bytesTicket(copia, raster));

    // A raster changed where it is kept (its size no longer matching) is left out, never sent.
    for (const char *sql : {"UPDATE logo_raster SET alto = 3", "UPDATE logo_raster SET alto = 2, ancho = 1",
                            "UPDATE logo_raster SET ancho = 2, raster = 'no es base64!'"}) {
        SCOPED_TRACE(sql);
        ASSERT_TRUE(bd->ejecutar(QString::fromLatin1(sql)).ok());
        ASSERT_TRUE(pedir("reimprimirTicket").value("ok").toBool());
        EXPECT_EQ(trabajos.last().datos, bytesTicket(copia));
    }
}

TEST_F(ServiciosSalidaTest, TheCustomerDisplayRecordIsStampedKeptAndPushed)
{
    const QJsonObject estado{{"negocio", "Rosa"},
                             {"lineas", QJsonArray{QJsonObject{{"nombre", "Pan"}, {"cantidad", "2"}, {"total", "$2.000"}}}},
                             {"total", "$2.000"},
                             {"estado", "venta"},
                             {"ref", 5}}; // wrong type: dropped to null
    salidas.clear();
    const Resultado<QJsonObject> r = servicios->publicarPantallaCliente(estado);
    ASSERT_TRUE(r) << r.error().toStdString();
    const QJsonObject publicado = r.valor();
    EXPECT_EQ(publicado.value("ts").toDouble(), double(ahora));
    EXPECT_EQ(publicado.value("ref"), QJsonValue(QJsonValue::Null));
    bool empujado = false;
    for (const QJsonObject &s : salidas)
        empujado |= s.value("evento") == QLatin1String(kEventoPantallaCliente) && s.value("datos") == publicado;
    EXPECT_TRUE(empujado);
    EXPECT_EQ(pedir("pantallaClienteActual").value("valor").toObject(), publicado);

    // A record without its lines is refused; unreadable stored text reads as none.
    EXPECT_FALSE(servicios->publicarPantallaCliente(QJsonObject{{"estado", "venta"}}));
    // A page can't publish a record of its own: the display shows what the core sold.
    EXPECT_FALSE(pedir("publicarPantallaCliente", {{"estado", estado}}).value("ok").toBool());
    ASSERT_TRUE(almacen->guardar(kClavePantallaCliente, "no es json").ok());
    EXPECT_EQ(pedir("pantallaClienteActual").value("valor"), QJsonValue(QJsonValue::Null));
}

TEST_F(ServiciosSalidaTest, WhatsAppLinkFromATicketOrAText)
{
    QJsonObject r = pedir("enlaceWhatsapp", {{"telefono", "9 1234 5678"}, {"pais", "CL"}, {"texto", "Hola #1"}});
    EXPECT_EQ(r.value("valor").toString(), QStringLiteral("https://wa.me/56912345678?text=Hola%20%231"));
    r = pedir("enlaceWhatsapp", {{"telefono", "9 1234 5678"}, {"pais", "VE"}, {"ticket", ticketAJson(ticketSimple())}});
    EXPECT_EQ(r.value("error").toString(), QStringLiteral("Escribe el celular (ej. 0412 123 4567)."));
    r = pedir("enlaceWhatsapp", {{"telefono", "0412 123 4567"}, {"pais", "VE"}, {"ticket", ticketAJson(ticketSimple())}});
    EXPECT_TRUE(r.value("valor").toString().startsWith(QStringLiteral("https://wa.me/584121234567?text=*Rosa*%0A")));
}
