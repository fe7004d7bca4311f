// A sale's ticket from the core's command to a CUPS raw queue: a queue that stopped taking
// jobs gives the cashier's failure, trying again once it runs prints the sale's ticket with
// its exact bytes, and printing it again gives a copy.
#include "impresion_nucleo.h"

#include "comandos/cups_prueba.h"
#include "output/escpos.h"
#include "output/ultimo_ticket.h"

#include "data/almacen_local.h"
#include "data/bd_local.h"

#include <QJsonDocument>

using namespace murendal;
using namespace murendal::host;
using prueba::DispositivoPrueba;

// On top of the CUPS fixture it builds a bridge with one connection, a database and a store in a
// temporary folder, and output services that print through imprimirPorElHost. The bridge is the
// context, so answers return to its thread.
class ImpresionNucleo : public prueba::CupsPrueba
{
protected:
    void SetUp() override
    {
        CupsPrueba::SetUp();
        // Nothing more is built once the base fixture has skipped or failed.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_datos.isValid());
        m_bd = std::move(datos::BdLocal::abrir(m_datos.filePath("bd.db")).valor());
        m_almacen = std::move(datos::AlmacenLocal::abrir(m_datos.filePath("almacen.db")).valor());
        // Every message the bridge sends out is kept, so imprimir can find its answer by id.
        QObject::connect(&m_puente, &Puente::salida, &m_puente,
                         [this](int, const QByteArray &m) { m_salidas.append(QJsonDocument::fromJson(m).object()); });
        m_conexion = m_puente.abrirConexion(QStringLiteral("main"));
        salida::FuentesSalida f;
        f.imprimir = imprimirPorElHost(&m_puente);
        f.negocioActivo = [] { return QStringLiteral("n1"); };
        m_servicios = std::make_unique<salida::ServiciosSalida>(m_puente, *m_bd, *m_almacen, f);
    }

    // Sends imprimirTicket as a page would, with a fresh id, and waits up to 60 s for the output
    // that carries that id. On a timeout it returns an empty object, whose ok reads false.
    QJsonObject imprimir(const QString &ventaId)
    {
        const int id = ++m_id;
        m_puente.recibir(m_conexion, QJsonDocument(QJsonObject{{"id", id},
                                                               {"cmd", "imprimirTicket"},
                                                               {"args", QJsonObject{{"ventaId", ventaId}}}})
                                         .toJson(QJsonDocument::Compact));
        QJsonObject respuesta;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (const QJsonObject &s : m_salidas)
                if (s.value("id").toInt() == id)
                    return respuesta = s, true;
            return false;
        }, 60000));
        return respuesta;
    }

    QTemporaryDir m_datos;
    std::unique_ptr<datos::BdLocal> m_bd;
    std::unique_ptr<datos::AlmacenLocal> m_almacen;
    Puente m_puente;
    QList<QJsonObject> m_salidas;
    int m_conexion = 0;
    int m_id = 0;
    std::unique_ptr<salida::ServiciosSalida> m_servicios;
};

TEST_F(ImpresionNucleo, TicketReachesTheQueueAndAStoppedQueueCanBeRetried)
{
    DispositivoPrueba caja;
    // A test device behind a raw queue named Caja, which the store then names as the printer.
    crearCola(QStringLiteral("Caja"), caja.puerto());
    ASSERT_TRUE(m_almacen->guardar(salida::kClaveImpresora, QStringLiteral("Caja")).ok());

    salida::TicketVenta t;
    t.negocio = QStringLiteral("Almacén Rosa");
    t.fecha = QStringLiteral("2025-11-05T18:07:09.000Z");
    t.numero = QStringLiteral("130709");
    t.moneda = QStringLiteral("CLP");
    t.lineas = {{QStringLiteral("Pan amasado"), 0.5, 2000}, {QStringLiteral("Jugo \u011bnergético"), 1, 990}};
    t.total = 1990;
    t.pagoCon = 2000;
    t.cambio = 10;
    // Stored as sale v1 of business n1, the business negocioActivo reports, so imprimirTicket for
    // v1 finds this ticket.
    ASSERT_TRUE(salida::guardarUltimoTicket(*m_bd, t, "n1", "v1", t.fecha).ok());

    // The queue stops taking jobs: the cashier is told, the sale is not touched.
    administrar(QStringLiteral("cupsreject"), {QStringLiteral("Caja")});
    QJsonObject r = imprimir("v1");
    EXPECT_FALSE(r.value("ok").toBool());
    EXPECT_EQ(r.value("error").toString(), QString::fromUtf8(salida::kErrorImprimirTicket));

    // Once it runs again, the retry prints the sale's ticket, drawer pulse included.
    administrar(QStringLiteral("cupsaccept"), {QStringLiteral("Caja")});
    r = imprimir("v1");
    ASSERT_TRUE(r.value("ok").toBool()) << r.value("error").toString().toStdString() << registro().toStdString();
    // An ok answer only means the queue took the job, so the device's receipt is waited for
    // separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return caja.trabajos().size() == 1; }, 30000)) << registro().toStdString();
    // Compared as hex so that a mismatch shows readable bytes.
    EXPECT_EQ(caja.trabajos().first().toHex().toStdString(), salida::bytesTicket(t).toHex().toStdString());

    // Asked again, it is a copy.
    r = imprimir("v1");
    ASSERT_TRUE(r.value("ok").toBool()) << r.value("error").toString().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return caja.trabajos().size() == 2; }, 30000)) << registro().toStdString();
    // The second print of the same sale must equal the ticket with copia set.
    t.copia = true;
    EXPECT_EQ(caja.trabajos().last(), salida::bytesTicket(t));
}
