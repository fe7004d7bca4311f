// One table of the states an upload leaves a sale, a stock adjustment and a credit payment in,
// each reached against the fake backend as the sync reaches it (no answer, accepted, refused,
// refused and discarded, refused and sent again by a person), against what counts on the device
// (the unsent count, the stock the adjustment and count screens start from, the customer's
// balance, the drawer's expected cash, the refused list, the status) and what a later pass sends,
// hours on, with a backend that would take everything.
#include "backoffice/ventas/servicio_ventas.h"
#include "caja/resumen_caja.h"

#include "data/consultas_vivas.h"
#include "data/entorno_prueba.h"
#include "data/regla_cola.h"
#include "data/sincronizacion.h"
#include "data/tiempo.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

namespace {

enum class Estado {
    EnCola,         // the backend did not answer: it waits, as queued
    Subido,         // the backend took it
    Rechazado,      // the backend answered no
    Descartado,     // refused, then a person discarded it
    Reenviado,      // refused, then a person sent it again and the backend took it
};

struct Caso {
    const char *nombre;
    Estado estado;
    // What counts on the device.
    int porSubir;        // the unsent count ("Por subir")
    double stock;        // what the adjustment adds to p1's stock on the screens that start from it
    double saldo;        // the customer's balance
    double esperado;     // the drawer's expected cash
    int rechazados;      // listed as refused, waiting for a person
    int sinSubir;        // what the status says cannot go up
    // What a later pass sends of the three.
    int enviadosDespues;
};

constexpr double kFondo = 10000, kVenta = 3800, kDeuda = 5000, kAbono = 2000;

const Caso kCasos[] = {
    {"en cola, sin respuesta", Estado::EnCola, 3, -3, kDeuda - kAbono, kFondo + kVenta, 0, 0, 3},
    {"subido", Estado::Subido, 0, -3, kDeuda - kAbono, kFondo + kVenta, 0, 0, 0},
    {"rechazado", Estado::Rechazado, 0, 0, kDeuda, kFondo, 3, 3, 0},
    {"rechazado y descartado", Estado::Descartado, 0, 0, kDeuda, kFondo, 0, 0, 0},
    {"rechazado y reenviado por una persona", Estado::Reenviado, 0, -3, kDeuda - kAbono, kFondo + kVenta, 0, 0, 0},
};

struct EstadosCola : ::testing::TestWithParam<Caso> {
    NubeFalsa nube;
    Entorno e{nube};
    Puente puente;
    ConsultasVivas consultas{*e.bd};
    std::unique_ptr<backoffice::ServicioVentasBackoffice> ventas;
    std::unique_ptr<Sincronizacion> sync;
    QString idVenta, idAjuste, idAbono; // the records' own ids, as the backend gets them

    void SetUp() override
    {
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        ASSERT_TRUE(e.almacen->guardar(kClaveNegocioActivo, "n1"));
        e.entrar();
        e.producto("p1", "Queso");
        e.lote("l1", "p1", "10", "2099-12-31");
        sql("INSERT INTO caja_sesiones (id, cajero_id, apertura_monto, apertura_at, estado, negocio_id) VALUES ('s1', "
            "'u1', '10000', ?, 'abierta', 'n1')",
            {isoUtc(e.ahora - 3600000)});
        sql("INSERT INTO clientes (id, nombre, negocio_id) VALUES ('c1', 'Rosa', 'n1')");
        sql("INSERT INTO cuenta_movimientos (id, cliente_id, tipo, monto, created_at, negocio_id) VALUES ('cargo', 'c1', "
            "'cargo', '5000', ?, 'n1')",
            {isoUtc(e.ahora - 3600000)});
        nube.agregarFila("caja_sesiones", {{"id", "s1"}, {"estado", "abierta"}, {"negocio_id", "n1"}});
        ConsultasVivas &c = consultas;
        e.colaVentas->definirConsultas(c);
        e.pendientes->definirConsultas(c);
        e.rechazos->definirConsultas(c);
        backoffice::FuentesVentas fv;
        fv.ahoraMs = [this] { return e.ahora; };
        fv.negocio = [] { return std::optional<QString>("n1"); };
        ventas = std::make_unique<backoffice::ServicioVentasBackoffice>(puente, *e.bd, *e.pendientes, consultas, fv);
        sync = std::make_unique<Sincronizacion>(*e.bd, *e.almacen, *e.cliente, *e.identidad, *e.config, *e.colaVentas,
                                                *e.pendientes, e.reloj);
    }
    void sql(const QString &q, const QJsonArray &p = {}) { ASSERT_TRUE(e.bd->ejecutar(q, p)) << qPrintable(q); }
    void quieto() { ASSERT_TRUE(esperar([&] { return !e.colaVentas->cerrojoRed().ocupado(); })); }
    // An upload of both queues, and one more of the outbox for the notices a refusal queued.
    void subir()
    {
        quieto();
        terminar(e.colaVentas->subirVentas());
        terminar(e.pendientes->subirPendientes());
        terminar(e.pendientes->subirPendientes());
        quieto();
    }
    // The backend refuses each of the three for a reason of its own: the sale's box was closed,
    // the stock would go below zero, the customer owes nothing there.
    void rechazarTodo()
    {
        nube.quitarFila("caja_sesiones", "s1");
        nube.agregarFila("caja_sesiones", {{"id", "s1"}, {"estado", "cerrada"}, {"negocio_id", "n1"}});
        nube.rechazarRpc("ajustar_stock", 400, "El stock quedaría bajo cero");
    }
    // A backend that takes everything: the box open, the stock there, the debt there.
    void aceptarTodo()
    {
        nube.desarmar();
        nube.quitarFila("caja_sesiones", "s1");
        nube.agregarFila("caja_sesiones", {{"id", "s1"}, {"estado", "abierta"}, {"negocio_id", "n1"}});
        nube.rechazarRpc("ajustar_stock", 0, {});
        if (!deudaArriba) {
            nube.agregarFila("cuenta_movimientos", {{"id", "cargo"}, {"cliente_id", "c1"}, {"tipo", "cargo"},
                                                    {"monto", kDeuda}, {"negocio_id", "n1"}});
            deudaArriba = true;
        }
    }
    bool deudaArriba = false;
    int enviados()
    {
        int n = 0;
        for (const PeticionHttp &p : nube.peticiones()) {
            const QString cuerpo = QString::fromUtf8(p.cuerpo);
            for (const QString &id : {idVenta, idAjuste, idAbono})
                n += cuerpo.contains(id) && !p.url.path().contains("notificaciones");
        }
        return n;
    }
    int conteo(const char *consulta)
    {
        const auto r = consultas.leer(QString::fromLatin1(consulta), {});
        EXPECT_TRUE(r);
        return r && !r.valor().isEmpty() ? r.valor().first().toObject().value("n").toInt() : -1;
    }
};

TEST_P(EstadosCola, LoQueCuentaYLoQueSeEnviaDespues)
{
    const Caso &c = GetParam();
    if (c.estado == Estado::EnCola)
        nube.armar(Falla(1, Falla::Tipo::Status, 503, true));
    else if (c.estado == Estado::Subido)
        aceptarTodo();
    else
        rechazarTodo();

    // A cash sale of 3.800 in the open box, a write-off of 3, a payment of 2.000 by transfer.
    const auto v = e.colaVentas->encolarVenta(venta({item("p1", 1, kVenta)}, "s1"), kVenta, nuevoUuid());
    ASSERT_TRUE(v.ok());
    idVenta = v.valor();
    idAjuste = nuevoUuid();
    ASSERT_TRUE(e.pendientes->encolarRegistro(
            "ajuste", {{"p_producto_id", "p1"}, {"p_delta", -3}, {"p_motivo", "merma"}, {"p_id", idAjuste}}, "Queso: 10→7"));
    const auto a = e.pendientes->registrarAbono("c1", kAbono, "transferencia", {}, "Rosa", {});
    ASSERT_TRUE(a.ok());
    idAbono = a.valor();
    subir();

    if (c.estado == Estado::Descartado || c.estado == Estado::Reenviado) {
        const auto filas = e.rechazos->leer([&](const QString &q, const QJsonArray &p) { return e.bd->filas(q, p); });
        ASSERT_TRUE(filas);
        ASSERT_EQ(filas.valor().size(), 3);
        if (c.estado == Estado::Reenviado)
            aceptarTodo();
        for (const RechazosEnCola::Rechazo &r : filas.valor()) {
            if (c.estado == Estado::Descartado)
                ASSERT_TRUE(e.rechazos->descartar(r.id).ok());
            else
                ASSERT_TRUE(e.rechazos->reintentar(r.id).ok());
        }
        subir();
    }

    // What counts on the device.
    EXPECT_EQ(conteo("ventasPendientesConteo") + conteo("pendientesConteo"), c.porSubir) << "por subir";
    const auto stock = e.pendientes->stockEnEspera({});
    ASSERT_TRUE(stock);
    EXPECT_EQ(stock.valor().value("p1", 0), c.stock) << "stock";
    const auto saldos = consultas.leer("saldosCredito", {});
    ASSERT_TRUE(saldos);
    EXPECT_EQ(saldos.valor().isEmpty() ? 0.0 : saldos.valor().first().toObject().value("saldo").toDouble(), c.saldo)
        << "saldo";
    const auto resumen = caja::leerResumenCaja(
            [&](const QString &q, const QJsonArray &p) { return e.bd->filas(q, p); },
            caja::ContextoResumen{QString("n1"), QString("u1"), {}, e.ahora});
    ASSERT_TRUE(resumen);
    EXPECT_EQ(resumen.valor().esperado, c.esperado) << "caja";
    const auto rechazados = consultas.leer("rechazados", {});
    ASSERT_TRUE(rechazados);
    EXPECT_EQ(rechazados.valor().size(), c.rechazados) << "rechazados";
    EXPECT_EQ(sync->estadoJson().value("sinSubir").toInt(), c.sinSubir) << "estado";

    // Hours later, with a backend that would take all three: only what waits as queued goes.
    aceptarTodo();
    nube.limpiarPeticiones();
    for (int i = 0; i < 3; ++i) {
        e.ahora += 3600 * 1000;
        subir();
    }
    EXPECT_EQ(enviados(), c.enviadosDespues) << "enviado después";
}

INSTANTIATE_TEST_SUITE_P(Estados, EstadosCola, ::testing::ValuesIn(kCasos), [](const auto &info) {
    QString n = QString::fromUtf8(info.param.nombre).normalized(QString::NormalizationForm_D);
    n.remove(QRegularExpression("[^A-Za-z0-9 ]"));
    return n.simplified().replace(' ', '_').toStdString();
});

} // namespace
