// A sale charged on the device and stored by the stand-in backend, started as a child process:
// a weighed line's total is the one the cashier charged, on the device and on the backend
// (the sale's total, its lines' subtotals and its payments), in one currency and in several.
#include "servicios_cobro.h"
#include "servicios_venta.h"

#include "caja/servicios_caja.h"
#include "data/bd_local.h"
#include "data/nube_proceso.h"
#include "rules/numeros.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

namespace {

// One device: the cash box, the cart and the charge on its page, signed in and synced.
struct Caja : PaginaEquipo {
    std::unique_ptr<caja::ServiciosCaja> caja;
    std::unique_ptr<pos::ServiciosVenta> venta;
    std::unique_ptr<pos::ServiciosCobro> cobro;

    Caja(const NubeProceso &nube, const Cuenta &cuenta) : PaginaEquipo(nube)
    {
        caja.reset(caja::crearServiciosCaja(puente, *datos, nullptr));
        venta.reset(pos::crearServiciosVenta(puente, *datos, nullptr));
        cobro = std::make_unique<pos::ServiciosCobro>(puente, *datos, *venta, *caja, nullptr);
        entrar(cuenta);
        valor("sincronizarTodo", {{"forzar", true}});
        venta->recargar();
    }
    QString productoId(const QString &nombre)
    {
        return datos->bd()->fila("SELECT id FROM productos WHERE nombre = ?", {nombre}).valor()->value("id").toString();
    }
};

double suma(const QJsonArray &filas, const char *columna)
{
    double s = 0;
    for (const QJsonValue &f : filas)
        s += leerNumero(f.toObject().value(QLatin1String(columna)));
    return s;
}

} // namespace

TEST(CobroContraNube, UnaLineaPesadaTieneUnSoloTotal)
{
    struct Caso {
        const char *negocio;
        const char *producto;
        const char *peso;
        double total; // price x weight to the whole peso, as the device charges it
        QJsonObject formulario;
    };
    const Caso casos[] = {
        // 0,111 kg at 14.990 is 1.663,89: 1.664 charged, printed and queued.
        {"Heladería", "Helado por kilo", "0,111", 1664,
         {{"modo", "simple"}, {"metodo", "efectivo"}, {"recibido", "2.000"}}},
        // 0,111 kg at 28.000 paid with a dollar (4.100 pesos) and the change in pesos.
        {"Minimarket", "Queso blanco (kg)", "0,111", 3108,
         {{"modo", "multi"}, {"metodo", "combinado"},
          {"combinado", QJsonObject{{"USD", QJsonObject{{"monto", "1"}, {"metodo", "efectivo"}}}}}}},
    };
    NubeProceso nube;
    app();
    ASSERT_TRUE(nube.iniciar());
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.negocio);
        Caja d(nube, nube.cuenta(QString::fromUtf8(c.negocio), "dueno"));
        d.valor("abrirCaja", {{"fondo", "10.000"}});
        d.valor("confirmarPeso", {{"productoId", d.productoId(QString::fromUtf8(c.producto))}, {"texto", c.peso}});
        const QJsonObject abierto = d.valor("abrirCobro").toObject();
        EXPECT_EQ(d.valor("carritoActual").toObject().value("total").toDouble(), c.total);
        const QJsonObject cobrado = d.valor("cobrar", {{"version", abierto.value("version")}, {"formulario", c.formulario}}).toObject();
        ASSERT_FALSE(cobrado.isEmpty());
        const auto cola = d.datos->bd()->fila("SELECT id, total FROM ventas_pendientes").valor();
        ASSERT_TRUE(cola);
        EXPECT_EQ(leerNumero(cola->value("total")), c.total);

        // Up to the backend: the sale, its lines (one per lot) and its payments say the same.
        QJsonArray ventas;
        ASSERT_TRUE(esperar([&] {
            d.pedir("sincronizarTodo", {{"forzar", false}}); // a pass already running: the next round
            ventas = d.enLaNube("ventas", "cliente_venta_id", cola->value("id").toString());
            return !ventas.isEmpty();
        }, 60000));
        const QString ventaId = ventas.at(0).toObject().value("id").toString();
        EXPECT_EQ(leerNumero(ventas.at(0).toObject().value("total")), c.total);
        EXPECT_EQ(suma(d.enLaNube("venta_items", "venta_id", ventaId), "subtotal"), c.total);
        EXPECT_EQ(suma(d.enLaNube("pagos", "venta_id", ventaId), "monto"), c.total);
    }
}
