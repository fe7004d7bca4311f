// A charge on the classic sale screen prints through the host: three products scanned, paid
// in cash with change, and the ticket's exact bytes reach a CUPS raw queue.
#include "impresion_nucleo.h"

#include "comandos/cups_prueba.h"

#include "caja/servicios_caja.h"
#include "data/almacen_local.h"
#include "data/bd_local.h"
#include "data/configuracion.h"
#include "data/identidad.h"
#include "data/nube_falsa.h"
#include "data/servicios_datos.h"
#include "output/escpos.h"
#include "output/servicios_salida.h"
#include "pos/servicios_cobro.h"
#include "pos/servicios_venta.h"

#include <QJsonDocument>

using namespace murendal;
using namespace murendal::host;
using prueba::DispositivoPrueba;

// Drives the host only through Puente: requests go in as compact JSON on one connection, and
// answers and events are gathered from its salida signal.
class CobroImpreso : public prueba::CupsPrueba
{
protected:
    // Sends one command with a fresh id and waits up to 30 seconds for the outgoing message with
    // that id; on timeout the expectation fails and an empty object comes back, so the caller's ok
    // check fails too.
    QJsonObject pedir(const QString &cmd, const QJsonObject &args = {})
    {
        const int id = ++m_id;
        m_puente.recibir(m_conexion, QJsonDocument(QJsonObject{{"id", id}, {"cmd", cmd}, {"args", args}})
                                             .toJson(QJsonDocument::Compact));
        QJsonObject respuesta;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (const QJsonObject &s : m_salidas)
                if (s.value("id").toInt() == id)
                    return respuesta = s, true;
            return false;
        }, 30000)) << cmd.toStdString();
        return respuesta;
    }

    // Profile folder for the data services, removed with the fixture.
    QTemporaryDir m_carpeta;
    datos::prueba::NubeFalsa m_nube;
    Puente m_puente;
    // Every message the bridge sent, parsed as JSON, in arrival order.
    QList<QJsonObject> m_salidas;
    // Set by abrirConexion in the test; requests sent before that carry connection 0.
    int m_conexion = 0;
    // Incremented before use, so the first request carries id 1.
    int m_id = 0;
};

TEST_F(CobroImpreso, ElTicketDeUnaVentaLlegaExactoALaCola)
{
    DispositivoPrueba impresora;
    // A queue named Caja aimed at the device's port; the device's captured jobs are checked at the
    // end.
    crearCola(QStringLiteral("Caja"), impresora.puerto());

    m_nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
    ServiciosDatos datos(m_puente, AjustesDatos{m_carpeta.path(), QUrl("http://127.0.0.1:1"), "clave"},
                         static_cast<datos::TransporteHttp *>(&m_nube));
    ASSERT_TRUE(datos.errorApertura().isEmpty());
    // Connected before the connection opens and before any request, so every later message lands
    // in m_salidas.
    QObject::connect(&m_puente, &Puente::salida, &m_puente,
                     [this](int, const QByteArray &m) { m_salidas.append(QJsonDocument::fromJson(m).object()); });
    m_conexion = m_puente.abrirConexion(QStringLiteral("main"));
    ASSERT_TRUE(datos.almacen()->guardar(datos::kClaveNegocioActivo, "n1"));
    // The printer key names the queue created above, which is how the sale's ticket is routed to
    // it.
    ASSERT_TRUE(datos.almacen()->guardar(salida::kClaveImpresora, QStringLiteral("Caja")));
    ASSERT_TRUE(pedir("entrarConClave", {{"email", "ana@x.cl"}, {"clave", "secreta"}}).value("ok").toBool());
    ASSERT_TRUE(datos.bd()->ejecutar("INSERT INTO perfiles (id, nombre, rol) VALUES ('u1', 'Ana', 'dueno')"));
    ASSERT_TRUE(datos.configuracion()->guardarConfig({{"pais", "chile"}, {"moneda", "CLP"}, {"nombre", "Almacén Rosa"}}));
    // Three products with stock 10 each; the barcodes are the ones scanned below, and one name has
    // a non-ASCII letter, so the ticket bytes include its encoding.
    for (const auto &[id, nombre, precio, codigo] :
         {std::tuple{"pan", "Pan amasado", "1500", "781"}, std::tuple{"jugo", "Jugo ěnergético", "990", "782"},
          std::tuple{"leche", "Leche 1 L", "1190", "783"}}) {
        ASSERT_TRUE(datos.bd()->ejecutar("INSERT INTO productos (id, nombre, precio_venta, codigo_barras, activo, "
                                         "es_servicio, por_peso) VALUES (?, ?, ?, ?, 1, 0, 0)",
                                         {id, QString::fromUtf8(nombre), precio, codigo}));
        ASSERT_TRUE(datos.bd()->ejecutar("INSERT INTO lotes (id, producto_id, cantidad) VALUES (?, ?, '10')",
                                         {QStringLiteral("l-") + id, id}));
    }

    std::unique_ptr<caja::ServiciosCaja> caja(caja::crearServiciosCaja(m_puente, datos, nullptr));
    pos::ServiciosVenta venta(m_puente, datos);
    salida::FuentesSalida f;
    // Printing goes through the host over the bridge, the path whose output this test checks byte
    // by byte.
    f.imprimir = imprimirPorElHost(&m_puente);
    f.config = [&datos] { return datos.configuracion()->leerConfigNegocio(); };
    f.negocioActivo = [] { return QStringLiteral("n1"); };
    salida::ServiciosSalida salidaServicios(m_puente, *datos.bd(), *datos.almacen(), std::move(f));
    pos::ServiciosCobro cobro(m_puente, datos, venta, *caja, &salidaServicios);

    ASSERT_TRUE(pedir("abrirCaja", {{"fondo", "10000"}}).value("ok").toBool());
    for (const char *codigo : {"781", "782", "783"})
        ASSERT_TRUE(pedir("escanearCodigo", {{"texto", codigo}}).value("ok").toBool());
    const QJsonObject abierto = pedir("abrirCobro").value("valor").toObject();
    // 1500 + 990 + 1190 = 3680.
    ASSERT_EQ(abierto.value("total").toDouble(), 3680);
    // The version returned by abrirCobro is sent back with the charge.
    const QJsonObject r = pedir("cobrar", {{"version", abierto.value("version")},
                                           {"formulario", QJsonObject{{"modo", "simple"}, {"metodo", "efectivo"}, {"recibido", "5000"}}}});
    ASSERT_TRUE(r.value("ok").toBool()) << r.value("error").toString().toStdString();
    const auto ticket = salida::ticketDesdeJson(r.value("valor").toObject().value("ticket").toObject());
    ASSERT_TRUE(ticket);
    // 5000 received minus 3680 total gives 1320 change.
    EXPECT_EQ(ticket.valor().cambio.value_or(0), 1320);

    ASSERT_TRUE(QTest::qWaitFor([&] { return impresora.trabajos().size() == 1; }, 30000)) << registro().toStdString();
    // Compared as hex strings so a mismatch shows readable bytes; the queue must deliver exactly
    // what bytesTicket builds.
    EXPECT_EQ(impresora.trabajos().first().toHex().toStdString(), salida::bytesTicket(ticket.valor()).toHex().toStdString());
    // The cashier hears that it printed.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const QJsonObject &s : m_salidas)
            if (s.value("evento").toString() == QLatin1String(pos::kEventoImpresionVenta))
                return s.value("datos").toObject().value("impreso").toBool();
        return false;
    }, 30000));
}
