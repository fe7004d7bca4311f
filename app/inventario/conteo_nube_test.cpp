// A count between two devices of one business on the stand-in backend (a child process): each
// device is the data layer and the inventory signed in over the real network, driven through
// the bridge as its count screen drives it. The backend ends at the counted figure.
#include "servicio_inventario.h"

#include "data/cola_ventas.h"
#include "data/nube_proceso.h"
#include "data/pendientes.h"
#include "rules/numeros.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

namespace {

struct EquipoConteo : PaginaEquipo {
    std::unique_ptr<inventario::ServicioInventario> inventario;

    EquipoConteo(const NubeProceso &nube, const Cuenta &cuenta) : PaginaEquipo(nube)
    {
        inventario.reset(inventario::crearServicioInventario(puente, *datos, nullptr));
        entrar(cuenta);
        valor("sincronizarTodo", {{"forzar", true}});
    }
    // Until every record and sale of this device went up.
    bool subido()
    {
        return esperar([&] {
            const auto f = datos->bd()->fila("SELECT (SELECT count(*) FROM pendientes WHERE subida = 0) + (SELECT count(*) "
                                             "FROM ventas_pendientes WHERE subida = 0) AS n");
            return f && f.valor() && f.valor()->value("n").toInteger() == 0;
        }, 60000);
    }
    // "Sistema" of a count line as the screen shows it once the product is added.
    double base(const QString &producto)
    {
        return valor("baseConteo", {{"productos", QJsonArray{producto}}}).toArray().at(0).toObject().value("stock").toDouble();
    }
    QJsonObject contar(const QString &producto, double sistema, double contado)
    {
        return pedir("registrarConteo",
                     {{"lineas", QJsonArray{QJsonObject{{"producto_id", producto}, {"actual", sistema},
                                                        {"contado", QString::number(contado)}, {"pId", nuevoUuid()}}}}});
    }
    // The product's stock as the backend holds it: the sum of its lots.
    double enLaNube(const QString &producto)
    {
        double s = 0;
        for (const QJsonValue &l : PaginaEquipo::enLaNube("lotes", "producto_id", producto))
            s += leerNumero(l["cantidad"]);
        return s;
    }
};

} // namespace

TEST(ConteoContraNube, ElConteoQuedaComoSeContoEntreDosEquipos)
{
    NubeProceso nube;
    app();
    ASSERT_TRUE(nube.iniciar());
    EquipoConteo a(nube, nube.cuenta("Minimarket", "dueno"));
    EquipoConteo b(nube, nube.cuenta("Minimarket", "cajero"));
    const auto producto = a.datos->bd()->fila("SELECT id, nombre FROM productos WHERE activo = 1 AND es_servicio = 0 AND "
                                              "COALESCE(por_peso, 0) = 0 ORDER BY nombre LIMIT 1");
    ASSERT_TRUE(producto && producto.valor());
    const QString p = producto.valor()->value("id").toString();
    const QString nombre = producto.valor()->value("nombre").toString();

    struct Caso {
        const char *nombre;
        bool otroCuenta; // the other device counts the same shelf first
        bool otroVende;  // the other device sells one unit after this one added the line
        double contado;  // what is on the shelf when this device counts
    };
    const Caso casos[] = {
        {"dos equipos cuentan el mismo estante", true, false, 70},
        {"un conteo después de una venta del otro equipo", false, true, 71},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        // The shelf holds 72 on the backend, as both devices see it.
        a.valor("ajustarStock", {{"producto_id", p}, {"nuevo", "72"}, {"motivo", "correccion"}, {"nota", ""},
                                 {"pId", nuevoUuid()}});
        ASSERT_TRUE(a.subido());
        ASSERT_EQ(a.enLaNube(p), 72);
        ASSERT_EQ(a.base(p), 72);
        ASSERT_EQ(b.base(p), 72);

        if (c.otroCuenta) {
            ASSERT_TRUE(b.contar(p, 72, 70).value("ok").toBool());
            ASSERT_TRUE(b.subido());
        }
        if (c.otroVende) {
            const QJsonObject venta{
                {"p_items", QJsonArray{QJsonObject{{"producto_id", p}, {"cantidad", 1}, {"precio", 1000}}}},
                {"p_pagos", QJsonArray{QJsonObject{{"metodo", "efectivo"}, {"monto", 1000}}}},
                {"p_caja_sesion_id", QJsonValue()}, {"p_cliente_id", QJsonValue()}};
            ASSERT_TRUE(b.datos->colaVentas()->encolarVenta(venta, 1000, nuevoUuid()));
            ASSERT_TRUE(b.subido());
        }
        // This device counts against the "Sistema" it showed (72): the base moved, it is told
        // so, and counted again against the new one nothing is left to queue.
        const QJsonObject r = a.contar(p, 72, c.contado);
        EXPECT_FALSE(r.value("ok").toBool());
        EXPECT_EQ(r.value("error").toString(),
                  QStringLiteral("El stock cambió mientras contabas: %1 (ahora %2). Cuenta de nuevo ese producto y guarda.")
                      .arg(nombre, numeroATexto(c.contado)));
        const double nueva = a.base(p);
        EXPECT_EQ(nueva, c.contado);
        EXPECT_EQ(a.contar(p, nueva, c.contado).value("error").toString(), "No hay diferencias para guardar.");
        ASSERT_TRUE(a.subido());
        EXPECT_EQ(a.enLaNube(p), c.contado);
        // A count of what is really there after all this goes up as counted.
        ASSERT_TRUE(a.contar(p, nueva, 65).value("ok").toBool());
        ASSERT_TRUE(a.subido());
        EXPECT_EQ(a.enLaNube(p), 65);
    }
}
