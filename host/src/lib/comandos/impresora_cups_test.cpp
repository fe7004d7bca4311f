// Raw printing end to end: each test starts its own CUPS scheduler (cups_prueba.h), adds a
// raw queue whose device is a socket the test listens on, prints through the command, and
// compares the bytes that arrive.
#include "impresora.h"
#include "imprimir.h"

#include "cups_prueba.h"

#include <QJsonArray>

#include <cups/cups.h>
#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::host;
using prueba::DispositivoPrueba;

class ImpresoraCups : public prueba::CupsPrueba
{
protected:
    void SetUp() override
    {
        CupsPrueba::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_sistema = crearSistemaImpresion();
    }

    static QJsonObject argumentos(const QByteArray &bytes, const QString &impresora = {})
    {
        QJsonArray data;
        for (char c : bytes)
            data.append(int(quint8(c)));
        QJsonObject a{{QStringLiteral("data"), data}};
        if (!impresora.isEmpty())
            a.insert(QStringLiteral("printer"), impresora);
        return a;
    }

    std::unique_ptr<SistemaImpresion> m_sistema;
};

TEST_F(ImpresoraCups, LosBytesLleganSinCambios)
{
    DispositivoPrueba caja, bodega;
    crearCola(QStringLiteral("Caja"), caja.puerto());
    crearCola(QStringLiteral("Bodega"), bodega.puerto());
    administrar(QStringLiteral("lpadmin"), {QStringLiteral("-d"), QStringLiteral("Bodega")});

    QStringList lista = m_sistema->impresoras();
    lista.sort();
    EXPECT_EQ(lista, (QStringList{QStringLiteral("Bodega"), QStringLiteral("Caja")}));
    EXPECT_EQ(m_sistema->predeterminada(), QStringLiteral("Bodega"));

    // ESC @, text, every byte value (NUL, LF, ESC, GS, 0xFF...), a full cut.
    QByteArray ticket("\x1b@Murendal\n", 11);
    for (int b = 0; b < 256; ++b)
        ticket.append(char(b));
    ticket.append("\x1dV\x00", 3);

    const auto r = imprimirRaw(*m_sistema, argumentos(ticket, QStringLiteral("Caja")), 1797417188123);
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !caja.trabajos().isEmpty(); }, 30000)) << registro().toStdString();
    EXPECT_EQ(caja.trabajos().first(), ticket);
    EXPECT_TRUE(bodega.trabajos().isEmpty());

    // Titled with the time in milliseconds.
    cups_job_t *trabajos = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &trabajos, "Caja", 0, CUPS_WHICHJOBS_ALL);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(trabajos[0].title, "1797417188123");
    cupsFreeJobs(n, trabajos);

    // Without a name: the default printer.
    ASSERT_TRUE(imprimirRaw(*m_sistema, argumentos("\x1b@"), 1).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bodega.trabajos().isEmpty(); }, 30000)) << registro().toStdString();
    EXPECT_EQ(bodega.trabajos().first(), QByteArray("\x1b@"));
}

TEST_F(ImpresoraCups, ColaDetenidaDaError)
{
    DispositivoPrueba caja;
    crearCola(QStringLiteral("Caja"), caja.puerto());
    administrar(QStringLiteral("cupsreject"), {QStringLiteral("Caja")});

    const auto r = imprimirRaw(*m_sistema, argumentos("\x1b@", QStringLiteral("Caja")), 1);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().startsWith(QStringLiteral("No se pudo imprimir: cupsCreateJob falló (")))
        << r.error().toStdString();
}

// A document the scheduler refuses after the job was created is a failure, not a success,
// and the job is not left behind.
TEST_F(ImpresoraCups, DocumentoRechazadoDaError)
{
    DispositivoPrueba caja;
    crearCola(QStringLiteral("Caja"), caja.puerto());
    const QByteArray grande(64 * 1024, '\x20');

    const auto r = imprimirRaw(*m_sistema, argumentos(grande, QStringLiteral("Caja")), 1);
    ASSERT_FALSE(r.ok());
    // Refused at the write or at the end of the document: the job itself had been created.
    EXPECT_TRUE(r.error().startsWith(QStringLiteral("No se pudo imprimir: cupsWriteRequestData falló ("))
                || r.error().startsWith(QStringLiteral("No se pudo imprimir: cupsFinishDocument falló (")))
        << r.error().toStdString();

    cups_job_t *trabajos = nullptr;
    const int activos = cupsGetJobs2(CUPS_HTTP_DEFAULT, &trabajos, "Caja", 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(activos, trabajos);
    EXPECT_EQ(activos, 0);
}

TEST_F(ImpresoraCups, SinImpresoras)
{
    EXPECT_TRUE(m_sistema->impresoras().isEmpty());
    EXPECT_TRUE(m_sistema->predeterminada().isEmpty());
    const auto r = imprimirRaw(*m_sistema, argumentos("\x1b@"), 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), QStringLiteral("No hay impresora disponible"));
}
