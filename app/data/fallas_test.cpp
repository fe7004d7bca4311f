// The promise under faults: two devices of one business sell and queue records while the
// network is cut, requests stall past their limit, the backend commits and loses its
// answer, stays down for a while, and a device dies mid-upload and starts again from its
// files. Afterwards the backend holds every sale exactly once, the lots agree, and every
// queue is empty. MURENDAL_FALLAS_N sets the number of operations (400 by default).
#include "entorno_prueba.h"
#include "sincronizacion.h"

#include <random>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

namespace {

// One device. Its folder outlives restarts; e and sync are rebuilt over it by arrancar.
struct Dispositivo {
    QString carpeta;
    QString email;
    std::unique_ptr<Entorno> e;
    std::unique_ptr<Sincronizacion> sync;

    void arrancar(NubeFalsa &nube)
    {
        // sync was built from e's members, so it goes before e is replaced.
        sync.reset();
        // A new environment over the same folder opens the files the previous process left.
        e = std::make_unique<Entorno>(nube, carpeta);
        sync = std::make_unique<Sincronizacion>(*e->bd, *e->almacen, *e->cliente, *e->identidad, *e->config,
                                                *e->colaVentas, *e->pendientes, e->reloj);
    }
    // The current session's token, by which the fake backend tells which held requests belong to
    // this device.
    QByteArray bearer() const { return "Bearer " + e->cliente->sesion()->accessToken.toUtf8(); }
    // A process that dies takes its memory with it; its files stay.
    void morir()
    {
        // release gives up ownership without destroying, so the next arrancar's reset has nothing
        // to delete.
        sync.release(); // frames still suspended on held answers keep pointing here; they never resume
        e.release();
    }
};

} // namespace

TEST(Fallas, EverySaleReachesTheBackendExactlyOnce)
{
    // Unset, zero or negative gives 400 operations.
    const int operaciones = qEnvironmentVariableIntValue("MURENDAL_FALLAS_N") > 0
                                ? qEnvironmentVariableIntValue("MURENDAL_FALLAS_N")
                                : 400;
    app();
    NubeFalsa nube;
    nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
    nube.agregarUsuario("bea@x.cl", "secreta", "u3", "n1");
    const int productos = 8;
    // Each product gets one lot of a million units, from which the final check subtracts what was
    // sold.
    const double inicial = 1e6;
    for (int p = 0; p < productos; ++p) {
        nube.agregarFila("productos", {{"id", QString("p%1").arg(p)}, {"nombre", QString("P%1").arg(p)},
                                       {"activo", 1}, {"negocio_id", "n1"}});
        nube.agregarFila("lotes", {{"id", QString("l%1").arg(p)}, {"producto_id", QString("p%1").arg(p)},
                                   {"cantidad", numeroATexto(inicial)}, {"fecha_vencimiento", "2099-12-31"},
                                   {"negocio_id", "n1"}});
    }
    QTemporaryDir raiz;
    Dispositivo dispositivos[2];
    const char *correos[] = {"ana@x.cl", "bea@x.cl"};
    for (int d = 0; d < 2; ++d) {
        dispositivos[d].carpeta = raiz.filePath(QString("disp%1").arg(d));
        dispositivos[d].email = correos[d];
        dispositivos[d].arrancar(nube);
        dispositivos[d].e->entrar(correos[d]);
        // Both devices sign in and finish a full sync before any fault is armed.
        ASSERT_EQ(terminar(dispositivos[d].sync->sincronizarTodo(Forzar::No)).estado, ResultadoPase::Estado::Hecho);
    }

    // A fixed seed, so a failing run repeats the same sequence.
    std::mt19937 azar(20261216);
    std::uniform_int_distribution<int> cien(0, 99);
    QHash<QString, double> vendido; // product → units the saves took
    QSet<QString> ventas, gastos;
    int muertes = 0, cortes = 0, confirmadasSinRespuesta = 0, caidas = 0, colgadas = 0;
    for (int i = 0; i < operaciones; ++i) {
        Dispositivo &d = dispositivos[azar() % 2];
        // 0 to 69 sells, 70 to 84 queues an expense, 85 to 88 cut requests, 89 to 92 commit and
        // lose the answer, 93 and 94 take the backend down, 95 and 96 stall a request, and 97 to
        // 99 kill the device.
        const int dado = cien(azar);
        if (dado < 70) {
            const QString producto = QString("p%1").arg(azar() % productos);
            // One to three units plus 0, 0.25, 0.5 or 0.75; for example, 2 + 3 × 0.25 = 2.75.
            const double cantidad = 1 + azar() % 3 + (azar() % 4) * 0.25;
            const QString id = QString("venta-%1").arg(i);
            // The id given here is the one the final check looks for as cliente_venta_id.
            const auto r = d.e->colaVentas->encolarVenta(venta({item(producto, cantidad)}), cantidad * 1000, id);
            ASSERT_TRUE(r.ok()) << r.error().toStdString();
            ventas.insert(id);
            vendido[producto] += cantidad;
        } else if (dado < 85) {
            const QString id = QString("gasto-%1").arg(i);
            ASSERT_TRUE(d.e->pendientes->encolarRegistro("gasto", {{"id", id}, {"monto", 10}}, id).ok());
            gastos.insert(id);
        } else if (dado < 89) {
            nube.armar(Falla(1 + azar() % 3, Falla::Tipo::SinRespuesta, 0, false));
            ++cortes;
        } else if (dado < 93) {
            nube.armar(Falla(1 + azar() % 3, Falla::Tipo::CommitSinRespuesta, 0, false, "/rest/v1/"));
            ++confirmadasSinRespuesta;
        } else if (dado < 95) {
            // The backend is down for a while, then back.
            nube.armar(Falla(1, Falla::Tipo::Status, 503, true));
            // The condition never holds, so this waits its whole limit while the backend answers
            // 503.
            esperar([] { return false; }, 5);
            nube.desarmar();
            ++caidas;
        } else if (dado < 97) {
            nube.armar(Falla(1, Falla::Tipo::Colgada, 0, false));
            ++colgadas;
        } else {
            // Killed mid-upload: the backend commits the request, the answer never arrives.
            nube.desarmar();
            nube.soltarColgadas();
            // Clears faults and held requests, then waits for the network lock, so the upload that
            // hangs is this sale's.
            esperar([&] { return !d.e->colaVentas->cerrojoRed().ocupado(); }, 2000);
            const QString id = QString("venta-%1").arg(i);
            nube.armar(Falla(1, Falla::Tipo::CommitColgada, 0, true, "crear_venta"));
            const QString producto = QString("p%1").arg(azar() % productos);
            ASSERT_TRUE(d.e->colaVentas->encolarVenta(venta({item(producto, 1)}), 1000, id).ok());
            ventas.insert(id);
            vendido[producto] += 1;
            // The backend now holds the committed request of the sale just queued.
            ASSERT_TRUE(esperar([&] { return nube.colgadas() > 0; }));
            // Taken before death, since the environment holding the session is released.
            const QByteArray bearer = d.bearer();
            d.morir();
            // The held answers of the dead process are dropped, never delivered to its suspended
            // frames.
            nube.olvidarColgadas(bearer);
            nube.desarmar();
            nube.soltarColgadas();
            // Restarted from the same files: the sale is still queued locally though the backend
            // already committed it, and uploading it again must not make a second copy.
            d.arrancar(nube);
            ++muertes;
        }
        // Every seventh operation runs a light refresh; its result is ignored.
        if (i % 7 == 0)
            (void)d.sync->refrescoLigero();
        // Lets queued uploads and answers progress between operations.
        QCoreApplication::processEvents();
        if (i % 50 == 0)
            nube.soltarColgadas();
    }

    // The network heals; every device empties its queues.
    nube.desarmar();
    nube.soltarColgadas();
    // Twenty rounds in which each device waits until idle and uploads both queues, releasing
    // stalled requests after each round.
    for (int ronda = 0; ronda < 20; ++ronda) {
        for (Dispositivo &d : dispositivos) {
            esperar([&] { return !d.e->colaVentas->cerrojoRed().ocupado() && !d.sync->ocupado(); });
            terminar(d.e->colaVentas->subirVentas());
            terminar(d.e->pendientes->subirPendientes());
        }
        nube.soltarColgadas();
    }
    QHash<QString, int> porId;
    // Counted by client id: equal sizes plus a count of one per id catch both lost and duplicated
    // sales.
    for (const QJsonObject &v : nube.filas("ventas"))
        ++porId[v.value("cliente_venta_id").toString()];
    EXPECT_EQ(porId.size(), ventas.size());
    for (const QString &id : ventas)
        EXPECT_EQ(porId.value(id), 1) << id.toStdString();
    QSet<QString> gastosNube;
    for (const QJsonObject &g : nube.filas("gastos_fijos"))
        gastosNube.insert(g.value("id").toString());
    EXPECT_EQ(gastosNube, gastos);
    for (const QJsonObject &l : nube.filas("lotes")) {
        const QString producto = l.value("producto_id").toString();
        // Each lot ends at a million minus what was sold of its product; quarter units make the
        // 1e-6 tolerance enough.
        EXPECT_NEAR(l.value("cantidad").toString().toDouble(), inicial - vendido.value(producto), 1e-6)
            << producto.toStdString();
    }
    for (Dispositivo &d : dispositivos) {
        EXPECT_EQ(d.e->contar("SELECT count(*) FROM ventas_pendientes WHERE subida = 0"), 0);
        EXPECT_EQ(d.e->contar("SELECT count(*) FROM pendientes WHERE subida = 0"), 0);
        // Lots are downloaded again so each device's copy can be compared to the backend's text.
        ASSERT_TRUE(terminar(d.sync->bajarTabla("lotes")).ok());
        for (const QJsonObject &l : nube.filas("lotes"))
            EXPECT_EQ(d.e->cantidadLote(l.value("id").toString()), l.value("cantidad").toString());
    }
    std::printf("fallas: %d operaciones, %lld ventas, %lld gastos; %d cortes, %d confirmadas sin respuesta, "
                "%d caídas, %d colgadas, %d muertes\n",
                operaciones, qsizetype(ventas.size()), qsizetype(gastos.size()), cortes, confirmadasSinRespuesta, caidas,
                colgadas, muertes);
}
