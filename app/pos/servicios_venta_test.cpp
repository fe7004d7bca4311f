#include "servicios_venta.h"
#include "prueba_pos.h"

#include "data/almacen_local.h"
#include "data/bd_local.h"
#include "data/configuracion.h"
#include "data/identidad.h"
#include "data/nube_falsa.h"
#include "data/prueba_qt.h"
#include "data/servicios_datos.h"
#include "data/turno_lotes_prueba.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <cstdio>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

namespace {

// One run of the core over a profile folder: the data layer, the sale services and a page.
struct Programa {
    NubeFalsa nube;
    Puente puente;
    std::unique_ptr<ServiciosDatos> datos;
    std::unique_ptr<pos::ServiciosVenta> venta;
    QList<QByteArray> salidas;
    int conexion = 0;
    int id = 1;

    explicit Programa(const QString &carpeta)
    {
        app();
        datos = std::make_unique<ServiciosDatos>(puente, AjustesDatos{carpeta, QUrl("http://127.0.0.1:1"), "clave"},
                                                 static_cast<TransporteHttp *>(&nube));
        EXPECT_TRUE(datos->errorApertura().isEmpty());
        venta = std::make_unique<pos::ServiciosVenta>(puente, *datos);
        QObject::connect(&puente, &Puente::salida, &puente, [this](int, const QByteArray &m) { salidas.append(m); });
        conexion = puente.abrirConexion("main");
    }
    QJsonObject pedir(const QString &cmd, const QJsonObject &args = {})
    {
        const int mio = id++;
        puente.recibir(conexion, QJsonDocument(QJsonObject{{"id", mio}, {"cmd", cmd}, {"args", args}}).toJson());
        for (const QByteArray &s : salidas) {
            const QJsonObject o = QJsonDocument::fromJson(s).object();
            if (o.value("id").toInt() == mio)
                return o;
        }
        ADD_FAILURE() << "sin respuesta a " << cmd.toStdString();
        return {};
    }
    QJsonObject carrito() { return pedir("carritoActual").value("valor").toObject(); }
    QJsonObject ultimoEvento()
    {
        for (auto it = salidas.crbegin(); it != salidas.crend(); ++it) {
            const QJsonObject o = QJsonDocument::fromJson(*it).object();
            if (o.value("evento").toString() == "carrito")
                return o.value("datos").toObject();
        }
        return {};
    }
    void negocio(const QString &n) { ASSERT_TRUE(datos->almacen()->guardar(kClaveNegocioActivo, n)); }
    void producto(const QString &id, const QString &nombre, const QString &precio, const QString &codigo, double stock)
    {
        ASSERT_TRUE(datos->bd()->ejecutar("INSERT INTO productos (id, nombre, precio_venta, codigo_barras, activo, "
                                          "es_servicio, por_peso) VALUES (?, ?, ?, ?, 1, 0, 0)",
                                          {id, nombre, precio, codigo}));
        ASSERT_TRUE(datos->bd()->ejecutar("INSERT INTO lotes (id, producto_id, cantidad) VALUES (?, ?, ?)",
                                          {"l-" + id, id, QString::number(stock)}));
        venta->recargar();
    }
};

QStringList nombres(const QJsonObject &carrito)
{
    QStringList l;
    for (const QJsonValue &v : carrito.value("lineas").toArray())
        l << QString("%1×%2").arg(v.toObject().value("nombre").toString()).arg(v.toObject().value("cantidad").toDouble());
    return l;
}

} // namespace

TEST(ServiciosVenta, ElCarritoSobreviveAlReinicioPorNegocio)
{
    QTemporaryDir dir;
    {
        Programa p(dir.path());
        p.negocio("n1");
        p.producto("ibu", "Ibuprofeno", "2990", "780", 10);
        p.producto("pan", "Pan", "150", "781", 10);
        EXPECT_TRUE(p.pedir("escanearCodigo", {{"texto", "780"}}).value("valor").toObject().value("cambio").toBool());
        p.pedir("escanearCodigo", {{"texto", "780"}});
        p.pedir("aplicarDescuento", {{"lineaId", "ibu"}, {"texto", "2500"}});
        EXPECT_EQ(p.carrito().value("total").toDouble(), 5000);
        EXPECT_EQ(p.ultimoEvento().value("total").toDouble(), 5000); // every window hears of it

        p.negocio("n2"); // another business has its own cart
        EXPECT_TRUE(p.carrito().value("lineas").toArray().isEmpty());
        p.pedir("escanearCodigo", {{"texto", "781"}});
        EXPECT_EQ(nombres(p.carrito()), QStringList{"Pan×1"});
        p.negocio("n1");
    }
    Programa otra(dir.path());
    otra.negocio("n1");
    EXPECT_EQ(nombres(otra.carrito()), QStringList{"Ibuprofeno×2"});
    EXPECT_EQ(otra.carrito().value("total").toDouble(), 5000);
    otra.negocio("n2");
    EXPECT_EQ(nombres(otra.carrito()), QStringList{"Pan×1"});
    // An emptied cart leaves nothing behind.
    otra.pedir("vaciarCarrito");
    EXPECT_EQ(otra.datos->bd()->filas("SELECT id FROM carritos").valor().size(), 1);
}

TEST(ServiciosVenta, UnaDescargaDeLotesLlegaAlCarritoSinPedirla)
{
    QTemporaryDir dir;
    Programa p(dir.path());
    p.negocio("n1");
    p.producto("ibu", "Ibuprofeno", "2990", "780", 1);
    p.pedir("escanearCodigo", {{"texto", "780"}});
    const QJsonObject r = p.pedir("escanearCodigo", {{"texto", "780"}}).value("valor").toObject();
    EXPECT_EQ(r.value("mensaje").toString(), QStringLiteral("Solo hay 1 unidad(es) de \"Ibuprofeno\"."));
    // Lots come down: the line's stock follows without the screen asking, and the next "+" may pass.
    ASSERT_TRUE(p.datos->bd()->ejecutar("INSERT INTO lotes (id, producto_id, cantidad) VALUES ('l2', 'ibu', '4')"));
    const auto stock = [&] { return p.ultimoEvento().value("lineas").toArray()[0].toObject().value("stock").toDouble(); };
    EXPECT_TRUE(esperar([&] { return stock() == 5; }));
    EXPECT_TRUE(p.pedir("sumarCantidad", {{"lineaId", "ibu"}, {"delta", 1}}).value("valor").toObject().value("cambio").toBool());
}

// The record is kept between changes; whatever it is made from must make it again.
TEST(ServiciosVenta, ElRegistroSigueAlCarritoAlCatalogoYALaConfiguracion)
{
    QTemporaryDir dir;
    Programa p(dir.path());
    p.negocio("n1");
    p.producto("ibu", "Ibuprofeno", "2990", "780", 10);
    p.pedir("escanearCodigo", {{"texto", "780"}});
    const auto total = [&] { return p.venta->registro().value("total").toDouble(); };
    EXPECT_EQ(total(), 2990);
    EXPECT_EQ(p.venta->registro(), p.venta->registro());

    p.pedir("sumarCantidad", {{"lineaId", "ibu"}, {"delta", 1}});
    EXPECT_EQ(total(), 5980);

    // A line keeps the price it was added at; its stock comes from the catalogue.
    const auto stock = [&] { return p.venta->registro().value("lineas").toArray()[0].toObject().value("stock").toDouble(); };
    EXPECT_EQ(stock(), 10);
    ASSERT_TRUE(p.datos->bd()->ejecutar("INSERT INTO lotes (id, producto_id, cantidad) VALUES ('l2', 'ibu', '4')"));
    p.venta->recargar();
    EXPECT_EQ(stock(), 14);

    // The IVA row of a Chilean shop follows its configured percent.
    ASSERT_TRUE(p.datos->configuracion()->guardarConfig({{"pais", "chile"}, {"moneda", "CLP"}}));
    const QString iva = p.venta->registro().value("ivaTexto").toString();
    EXPECT_EQ(iva, "IVA incluido (19%)");
    ASSERT_TRUE(p.datos->configuracion()->guardarConfig({{"iva_pct", 10}}));
    EXPECT_NE(p.venta->registro().value("ivaTexto").toString(), iva);
    EXPECT_EQ(p.venta->registro().value("ivaTexto").toString(), "IVA incluido (10%)");
}

TEST(ServiciosVenta, BuscaEnMemoriaConLimite)
{
    QTemporaryDir dir;
    Programa p(dir.path());
    p.negocio("n1");
    for (int i = 0; i < 70; ++i)
        p.producto(QString("p%1").arg(i), QString("Ácido %1").arg(i, 2, 10, QChar('0')), "100", QString::number(9000 + i), 1);
    const QJsonArray hallados = p.pedir("buscarProductos", {{"texto", "acido"}, {"limite", 500}}).value("valor").toArray();
    EXPECT_EQ(hallados.size(), 60);
    EXPECT_EQ(hallados[0].toObject().value("nombre").toString(), QStringLiteral("Ácido 00"));
    EXPECT_EQ(hallados[0].toObject().value("stock").toDouble(), 1);
}

// A search row and a cart row show the stock of a product that has lots, even an empty sum,
// and nothing (the screen shows the barcode) for one that has none.
TEST(ServiciosVenta, ElStockSeMuestraCuandoElProductoTieneLotes)
{
    QTemporaryDir dir;
    Programa p(dir.path());
    p.negocio("n1");
    p.producto("agotado", "Yogur agotado", "900", "781", 0);
    p.producto("negativo", "Yogur vendido de más", "900", "782", -2);
    ASSERT_TRUE(p.datos->bd()->ejecutar("INSERT INTO productos (id, nombre, precio_venta, codigo_barras, activo, "
                                        "es_servicio, por_peso) VALUES ('servicio', 'Yogur a domicilio', '500', '783', 1, 1, 0)"));
    p.venta->recargar();
    struct Caso {
        const char *id;
        QJsonValue stock;
    } casos[] = {{"agotado", 0}, {"negativo", -2}, {"servicio", QJsonValue()}};
    const QJsonArray hallados = p.pedir("buscarProductos", {{"texto", "yogur"}}).value("valor").toArray();
    ASSERT_EQ(hallados.size(), 3);
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.id);
        QJsonObject fila;
        for (const QJsonValue &h : hallados)
            if (h.toObject().value("id").toString() == c.id)
                fila = h.toObject();
        EXPECT_EQ(fila.value("stock"), c.stock);
    }
    // The service has no lots and is never refused for stock: in the cart it shows no stock either.
    p.pedir("escanearCodigo", {{"texto", "783"}});
    const QJsonArray lineas = p.carrito().value("lineas").toArray();
    ASSERT_EQ(lineas.size(), 1);
    EXPECT_TRUE(lineas[0].toObject().value("stock").isNull());
}

// A cashier's cart survives the program being killed: a child process scans as fast as it can,
// alternating two businesses, and says after each answer how many units that cart holds; the
// test kills it without warning and restarts on the same folder.
static constexpr char kCarpetaHijo[] = "MURENDAL_CARRITO_CARPETA";

TEST(ServiciosVenta, Hijo)
{
    const QString carpeta = qEnvironmentVariable(kCarpetaHijo);
    if (carpeta.isEmpty())
        GTEST_SKIP() << "solo como proceso hijo";
    Programa p(carpeta);
    for (int i = 1;; ++i) {
        for (const char *n : {"n1", "n2"}) {
            p.negocio(n);
            const QJsonObject r = p.pedir("escanearCodigo", {{"texto", "780"}}).value("valor").toObject();
            if (!r.value("cambio").toBool())
                return;
            std::printf("ok %s %d\n", n, i);
            std::fflush(stdout);
        }
    }
}

TEST(ServiciosVenta, UnCierreAbruptoNoPierdeElCarrito)
{
    QTemporaryDir dir;
    {
        Programa p(dir.path());
        p.producto("ibu", "Ibuprofeno", "2990", "780", 1e9);
    }
    QProcess hijo;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(kCarpetaHijo, dir.path());
    hijo.setProcessEnvironment(entorno);
    hijo.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ServiciosVenta.Hijo"});
    ASSERT_TRUE(hijo.waitForStarted());
    QHash<QString, int> informado;
    QByteArray pendiente;
    const auto leerInformes = [&] {
        pendiente += hijo.readAllStandardOutput();
        qsizetype fin;
        while ((fin = pendiente.indexOf('\n')) >= 0) {
            const QList<QByteArray> partes = pendiente.left(fin).split(' ');
            pendiente.remove(0, fin + 1);
            if (partes.size() == 3 && partes[0] == "ok")
                informado[QString::fromUtf8(partes[1])] = partes[2].toInt();
        }
    };
    ASSERT_TRUE(esperar([&] {
        leerInformes();
        return informado.value("n2") >= 40;
    }, 60000));
    hijo.kill(); // SIGKILL: no destructor runs
    hijo.waitForFinished();
    // The child kept saving until the kill: what it answered in the meantime is still in the pipe.
    leerInformes();

    Programa despues(dir.path());
    for (const QString n : {"n1", "n2"}) {
        despues.negocio(n);
        const QJsonArray lineas = despues.carrito().value("lineas").toArray();
        ASSERT_EQ(lineas.size(), 1) << n.toStdString();
        const double unidades = lineas[0].toObject().value("cantidad").toDouble();
        EXPECT_GE(unidades, informado.value(n)) << n.toStdString();
        EXPECT_LE(unidades, informado.value(n) + 1) << n.toStdString(); // at most the answer it never sent
    }
}

// The catalogue follows each written product row (an edit, a deactivation, a new product, a
// row deleted, a whole-table download) and ends where a catalogue read afresh would be.
TEST(ServiciosVenta, ElCatalogoSigueCadaProductoQueCambia)
{
    QTemporaryDir dir;
    Programa p(dir.path());
    p.negocio("n1");
    p.producto("a", "Aceite", "5000", "100", 5);
    p.producto("b", "Bebida", "1500", "200", 5);
    p.producto("c", "Cereal", "3000", "300", 5);
    const auto buscar = [&](const QString &texto) {
        QStringList ids;
        for (const QJsonValue &v : p.pedir("buscarProductos", {{"texto", texto}}).value("valor").toArray())
            ids << v["id"].toString();
        return ids;
    };
    const auto idsEnOrden = [](const pos::CatalogoVenta &c) {
        QStringList ids;
        for (const QJsonObject &o : c.productos())
            ids << o.value("id").toString();
        return ids;
    };
    const auto ejecutar = [&](const QString &sql) {
        ASSERT_TRUE(p.datos->bd()->ejecutar(sql)) << sql.toStdString();
        p.venta->recargar();
    };
    ejecutar("UPDATE productos SET nombre = 'Zanahoria', codigo_barras = '0999' WHERE id = 'a'");
    EXPECT_EQ(buscar("zanah"), QStringList{"a"});
    EXPECT_TRUE(buscar("aceite").isEmpty());
    EXPECT_EQ(p.pedir("escanearCodigo", {{"texto", "999"}}).value("valor")["cambio"].toBool(), true);
    ejecutar("UPDATE productos SET activo = 0 WHERE id = 'b'");
    EXPECT_TRUE(buscar("bebida").isEmpty());
    ejecutar("INSERT INTO productos (id, nombre, precio_venta, codigo_barras, activo) VALUES ('d', 'Avena', '900', '400', 1)");
    ejecutar("INSERT OR REPLACE INTO productos (id, nombre, precio_venta, codigo_barras, activo) "
             "VALUES ('c', 'Cereal integral', '3200', '300', 1)");
    EXPECT_EQ(buscar("a"), (QStringList{"d", "c", "a"}));
    EXPECT_EQ(p.venta->catalogo().producto("c")->value("precio_venta").toString(), "3200");
    ejecutar("DELETE FROM productos WHERE id = 'd'");
    EXPECT_TRUE(buscar("avena").isEmpty());

    const auto fresco = [&] {
        pos::CatalogoVenta c;
        c.fijarProductos(p.datos->bd()
                                 ->filas("SELECT id, nombre, precio_venta, precio_ref_usd, codigo_barras, es_servicio, "
                                         "foto_url, sabores_requeridos, precio_mayoreo, precio_ref_usd_mayoreo, "
                                         "opciones_precio, principio_activo, codigo_caja, por_peso FROM productos "
                                         "WHERE activo = 1 ORDER BY nombre, id")
                                 .valor());
        return c;
    };
    EXPECT_EQ(idsEnOrden(p.venta->catalogo()), idsEnOrden(fresco()));
    EXPECT_EQ(p.venta->catalogo().productos(), fresco().productos());

    // A whole-table replacement, as the download writes it: compared product by product.
    ejecutar("DELETE FROM productos WHERE id = 'a'");
    ejecutar("INSERT INTO productos (id, nombre, precio_venta, codigo_barras, activo) VALUES ('a', 'Aceite', '5100', '100', 1)");
    EXPECT_EQ(p.venta->catalogo().productos(), fresco().productos());
    EXPECT_EQ(buscar("aceite"), QStringList{"a"});
}

// The stock the sale screen keeps follows each commit: after a sale only the products whose
// lots it took from are summed again, after a download that replaced lots all of them. Over a
// random shift (sales, downloads that change, add and remove lots, downloads that bring
// nothing, new products with their initial stock) it always equals a whole read of the lots.
TEST(ServiciosVenta, ElStockAlDiaIgualaUnaLecturaEntera)
{
    QTemporaryDir dir;
    pos::prueba::ProgramaPos p(dir.path());
    p.entrar();
    p.negocio("n1");
    TurnoLotes turno{p.nube, *p.datos->bd(), *p.datos->colaVentas(), *p.datos->pendientes(), *p.datos->sincronizacion()};
    turno.sembrar(40);
    for (int i = 0; i < 200; ++i) {
        const QString evento = turno.paso();
        p.venta->recargar();
        SCOPED_TRACE(QStringLiteral("paso %1: %2").arg(i).arg(evento).toStdString());
        const auto lotes = p.datos->bd()->filas("SELECT producto_id, sum(CAST(cantidad AS REAL)) AS s FROM lotes "
                                                "GROUP BY producto_id");
        ASSERT_TRUE(lotes);
        QHash<QString, double> entera;
        for (const QJsonObject &f : lotes.valor())
            entera.insert(f.value("producto_id").toString(), f.value("s").toDouble());
        QStringList ids = turno.productos;
        ids << entera.keys();
        for (const QString &id : std::as_const(ids))
            ASSERT_EQ(p.venta->catalogo().sumaLotes(id), entera.value(id, 0)) << id.toStdString();
    }
}
