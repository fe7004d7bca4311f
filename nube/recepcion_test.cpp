// The HTTP front of murendal-nube against clients that misbehave: oversized bodies, a missing
// key with a body behind it, silent, slow and half-sent requests, idle keep-alive connections
// and more connections than allowed. Short limits keep the test quick; the defaults are the
// same code with larger numbers.
#include "cliente_prueba.h"

#include <gtest/gtest.h>

using namespace nube;
using namespace nube::prueba;

namespace {

Limites limitesCortos()
{
    Limites l;
    l.bytesCuerpo = 64 * 1024;
    l.msCabeceras = 400;
    l.msCuerpo = 400;
    l.msInactiva = 400;
    l.maxConexiones = 6;
    return l;
}

const QByteArray manifiesto = "GET /storage/v1/object/public/descargas/latest.json HTTP/1.1\r\nHost: x\r\n\r\n";

TEST(Recepcion, RechazaPorLasCabecerasAntesDeLeerElCuerpo)
{
    ServidorPrueba srv(true, 3600, limitesCortos());
    const quint16 puerto = srv.servidor().puerto();
    const QByteArray clave = srv.servidor().clavePublicable().toLatin1();
    struct Caso {
        const char *nombre;
        QByteArray cabeceras;
        QByteArray estado;
    } casos[] = {
        {"body over the limit, even with the key", "POST /rest/v1/clientes HTTP/1.1\r\nHost: x\r\napikey: " + clave
                                                     + "\r\nContent-Length: 1073741824\r\n\r\n", "HTTP/1.1 413"},
        {"body over the limit, no key", "POST /rest/v1/clientes HTTP/1.1\r\nHost: x\r\nContent-Length: 65537\r\n\r\n",
         "HTTP/1.1 413"},
        {"no key, body within the limit", "POST /rest/v1/clientes HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n",
         "HTTP/1.1 401"},
        {"wrong key", "POST /auth/v1/token?grant_type=password HTTP/1.1\r\nHost: x\r\napikey: nope\r\nContent-Length: 100\r\n\r\n",
         "HTTP/1.1 401"},
        {"chunked body", "POST /rest/v1/clientes HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 411"},
        {"two lengths", "POST /rest/v1/clientes HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 9\r\n\r\n",
         "HTTP/1.1 400"},
        {"signed length", "POST /rest/v1/clientes HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n", "HTTP/1.1 400"},
        {"headers too large", "GET /rest/v1/ventas HTTP/1.1\r\nX: " + QByteArray(20'000, 'a'), "HTTP/1.1 431"},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        ClienteCrudo c(puerto);
        c.enviar(caso.cabeceras); // the body is never sent: the answer must not wait for it
        EXPECT_TRUE(c.esperarRespuesta(3000).startsWith(caso.estado)) << c.recibido().left(200).constData();
        EXPECT_TRUE(c.esperarCierre(3000));
    }
    // The server is still there for everybody else.
    EXPECT_EQ(srv.cliente().get(QStringLiteral("/rest/v1/ventas?select=id"),
                                srv.token(QStringLiteral("farmacia"), QStringLiteral("cajero"))).estado, 200);
}

TEST(Recepcion, CierraLoQueNoTerminaATiempo)
{
    ServidorPrueba srv(true, 3600, limitesCortos());
    const quint16 puerto = srv.servidor().puerto();

    ClienteCrudo mudo(puerto);
    ClienteCrudo mediaCabecera(puerto);
    mediaCabecera.enviar("GET /rest/v1/ventas HTTP/1.1\r\nHost: x\r\n");
    ClienteCrudo medioCuerpo(puerto);
    medioCuerpo.enviar("POST /pruebas/fallos HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"tipo\":");
    ClienteCrudo ociosa(puerto);
    ociosa.enviar(manifiesto);
    EXPECT_TRUE(ociosa.esperarRespuesta().startsWith("HTTP/1.1 200"));
    EXPECT_FALSE(ociosa.cerrado()); // kept alive, for now

    // A client dribbling its headers a byte at a time is held to one deadline, not one per byte.
    ClienteCrudo goteo(puerto);
    const QByteArray lento = "GET /rest/v1/ventas HTTP/1.1\r\nHost: x\r\nX-Relleno: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    for (int i = 0; i < lento.size() && !goteo.cerrado(); ++i) {
        goteo.enviar(lento.mid(i, 1));
        esperarHasta([] { return false; }, 50);
    }

    // Meanwhile an honest request is served.
    EXPECT_EQ(srv.cliente().get(QStringLiteral("/storage/v1/object/public/descargas/latest.json")).estado, 200);

    for (ClienteCrudo *c : {&mudo, &mediaCabecera, &medioCuerpo, &ociosa, &goteo})
        EXPECT_TRUE(c->esperarCierre(3000));
    EXPECT_TRUE(mudo.recibido().isEmpty());
    EXPECT_TRUE(mediaCabecera.recibido().startsWith("HTTP/1.1 408"));
    EXPECT_TRUE(medioCuerpo.recibido().startsWith("HTTP/1.1 408"));
    EXPECT_TRUE(goteo.recibido().startsWith("HTTP/1.1 408"));
}

TEST(Recepcion, LimitaLasConexionesAbiertas)
{
    // No deadline runs out while the test runs, however slowly: what turns a connection away
    // can only be the cap, and what frees a place only a client that leaves.
    Limites l = limitesCortos();
    l.msCabeceras = 3'600'000;
    ServidorPrueba srv(true, 3600, l);
    const quint16 puerto = srv.servidor().puerto();
    ASSERT_TRUE(esperarHasta([&] { return srv.servidor().conexionesAbiertas() == 0; }));
    std::vector<std::unique_ptr<ClienteCrudo>> llenas;
    for (int i = 0; i < l.maxConexiones; ++i)
        llenas.push_back(std::make_unique<ClienteCrudo>(puerto));
    ASSERT_TRUE(esperarHasta([&] { return srv.servidor().conexionesAbiertas() == l.maxConexiones; }));

    // One too many is turned away unanswered, while the others stay open.
    ClienteCrudo sobra(puerto);
    EXPECT_TRUE(sobra.esperarCierre());
    EXPECT_TRUE(sobra.recibido().isEmpty());
    EXPECT_EQ(srv.servidor().conexionesAbiertas(), l.maxConexiones);
    for (auto &c : llenas)
        EXPECT_FALSE(c->cerrado());

    // Once one of them leaves, requests are served again.
    llenas.pop_back();
    ASSERT_TRUE(esperarHasta([&] { return srv.servidor().conexionesAbiertas() == l.maxConexiones - 1; }));
    ClienteCrudo despues(puerto);
    despues.enviar(manifiesto);
    EXPECT_TRUE(despues.esperarRespuesta().startsWith("HTTP/1.1 200"));
}

TEST(Recepcion, AtiendePeticionesSeguidasEnLaMismaConexion)
{
    ServidorPrueba srv(true, 3600, limitesCortos());
    ClienteCrudo c(srv.servidor().puerto());
    // Two requests in one write, then a third on the same connection.
    c.enviar(manifiesto + manifiesto);
    ASSERT_TRUE(esperarHasta([&] { return c.recibido().count("HTTP/1.1 200") == 2; }));
    c.enviar("GET /storage/v1/object/public/descargas/no.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(c.esperarCierre());
    EXPECT_TRUE(c.recibido().contains("HTTP/1.1 404"));
}

} // namespace
