// What the core the program really builds hands each user, and what it does with the ids a page
// names: for each role, which fields of the cash figures and the dashboard reach the page (a
// blind count's cashier gets nothing the drawer should hold, an administrator no money figure
// of the owner's); for the commands that take an id, that one the device does not hold (or
// another business's) is refused and changes nothing; and that a live query ends with the user
// who opened it.
#include "nucleo.h"
#include "nucleo_prueba.h"

#include "data/almacen_local.h"
#include "data/bd_local.h"
#include "data/cliente_nube.h"
#include "data/configuracion.h"
#include "data/identidad.h"
#include "data/nube_proceso.h"
#include "data/prueba_qt.h"
#include "data/servicios_datos.h"
#include "shell/almacen_ajustes.h"
#include "shell/portero.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace murendal;

namespace {

class AccesoNucleo : public host::prueba::NucleoPorPuente
{
protected:
    void SetUp() override
    {
        construirActivado();
        ASSERT_TRUE(m_datos->almacen()->guardar(datos::kClaveNegocioActivo, "n1"));
        // Its session, kept from the last time it was online (the backend is out of reach).
        ASSERT_TRUE(m_datos->almacen()->guardar(
            datos::kClaveSesion,
            R"({"access_token":"t","refresh_token":"r","expires_at":4102444800,"user":{"id":"u1","email":"ana@x.cl"}})"));
    }

    QJsonValue valor(const QString &cmd, const QJsonObject &args = {})
    {
        const QJsonObject r = pedir(cmd, args);
        EXPECT_TRUE(r.value("ok").toBool()) << cmd.toStdString() << ": " << r.value("error").toString().toStdString();
        return r.value("valor");
    }
    // A live query's first answer: its rows, or a computed value's figures.
    QJsonArray filas(const QString &consulta)
    {
        return valor("suscribir", {{"consulta", consulta}, {"params", QJsonObject{}}}).toObject().value("filas").toArray();
    }
    QJsonObject figuras(const QString &consulta)
    {
        return valor("suscribir", {{"consulta", consulta}, {"params", QJsonObject{}}}).toObject().value("valor").toObject();
    }
    // The business's one product, Paracetamol (p1), with ten units in stock when `conStock`.
    void paracetamol(bool conStock = true)
    {
        datos::BdLocal &bd = *m_datos->bd();
        ASSERT_TRUE(bd.ejecutar("INSERT INTO productos (id, nombre, precio_venta, activo, es_servicio, negocio_id) VALUES "
                                "('p1', 'Paracetamol', '1990', 1, 0, 'n1')"));
        if (conStock) {
            ASSERT_TRUE(bd.ejecutar("INSERT INTO lotes (id, producto_id, cantidad, fecha_vencimiento, negocio_id) VALUES "
                                    "('l1', 'p1', '10', '2099-12-31', 'n1')"));
        }
    }
};

} // namespace

// {role, value} → the figures present. The expected cash and every difference stay out of what a
// blind count's cashier receives, in every value; the dashboard's money figures out of what an
// administrator receives. The other roles get them.
TEST_F(AccesoNucleo, EachRoleReceivesOnlyTheFiguresItMaySee)
{
    struct Caso {
        const char *rol, *rubro, *pais;
        bool ciego;            // the cashier of a multi-currency business counts blind
        const char *panel;     // "figuras", "sinFinanzas" or "sinAcceso"
    } casos[] = {
        {"cajero", "minimarket", "venezuela", true, "sinAcceso"},
        {"cajero", "farmacia", "chile", false, "sinAcceso"},
        {"admin", "minimarket", "venezuela", false, "sinFinanzas"},
        {"dueno", "minimarket", "venezuela", false, "figuras"},
    };
    // What tells, alone or with the fund and the movements, the cash the drawer should hold.
    const QStringList delCajon = {"bolsas",  "devoluciones", "efectivoCajon", "efectivoTurno", "efectivoVentas",
                                  "electronico", "esperado",  "flujo",         "porMetodo"};
    const QStringList delPanel = {"dias", "efectivoHoy", "ticket", "top", "totalHoy", "totalSemana"};
    for (const Caso &c : casos) {
        SCOPED_TRACE(std::string(c.rol) + " " + c.rubro);
        ser(c.rol, c.rubro, c.pais);
        const QString caja = valor("abrirCaja", {{"fondo", "20000"}}).toObject().value("id").toString();
        ASSERT_FALSE(caja.isEmpty());
        ASSERT_TRUE(pedir("movimientoCaja", {{"cajaId", caja}, {"tipo", "entrada"}, {"monto", "1000"}, {"motivo", "Sencillo"}})
                        .value("ok")
                        .toBool());

        // The cash summary.
        const QJsonObject resumen = filas("resumenCaja").at(0).toObject();
        ASSERT_EQ(resumen.value("ciego").toBool(), c.ciego);
        EXPECT_EQ(resumen.value("fondo").toDouble(), 20000);
        EXPECT_EQ(resumen.value("entradas").toDouble(), 1000);
        for (const QString &campo : delCajon)
            EXPECT_EQ(resumen.contains(campo), !c.ciego) << campo.toStdString();

        // The close's evaluation and its answer.
        const QJsonObject conteo{{"cajaId", caja}, {"conteo", "21000"}, {"conteos", QJsonObject{{"COP", "20500"}}},
                                 {"declarados", QJsonObject{}}};
        const QJsonObject ev = valor("evaluarCierreCaja", conteo).toObject();
        for (const char *campo : {"esperado", "diferencia", "cierreMonedas", "hayDiferencia", "efectivoVentas"})
            EXPECT_EQ(ev.contains(QLatin1String(campo)), !c.ciego) << campo;
        for (const QJsonValue &f : ev.value("efectivo").toArray()) {
            EXPECT_EQ(f.toObject().contains("esperado"), !c.ciego);
            EXPECT_EQ(f.toObject().contains("dif"), !c.ciego);
        }
        QJsonObject cierre = conteo;
        cierre.insert("motivo", "");
        const QJsonObject resultado = valor("cerrarCaja", cierre).toObject().value("resultado").toObject();
        EXPECT_EQ(resultado.value("esperado").isNull(), c.ciego);
        EXPECT_EQ(resultado.value("diferencia").isNull(), c.ciego);
        EXPECT_EQ(resultado.value("porMoneda").isNull(), c.ciego || QLatin1String(c.pais) == "chile");

        // The device's boxes carry no close's figures, whoever asks.
        bool vista = false;
        for (const QJsonValue &f : filas("cajasLocales")) {
            const QJsonObject b = f.toObject();
            EXPECT_FALSE(b.contains("monto_esperado"));
            EXPECT_FALSE(b.contains("cierre_monedas"));
            vista = vista || b.value("id").toString() == caja;
        }
        EXPECT_TRUE(vista);

        // The dashboard.
        const QJsonObject p = pedir("suscribir", {{"consulta", "panel"}, {"params", QJsonObject{}}});
        if (QLatin1String(c.panel) == "sinAcceso") {
            EXPECT_EQ(p.value("error").toString(), shell::kSinAcceso);
            continue;
        }
        ASSERT_TRUE(p.value("ok").toBool());
        const QJsonObject panel = p.value("valor").toObject().value("valor").toObject();
        for (const char *campo : {"numHoy", "enStock", "bajo", "agotados", "act"})
            EXPECT_TRUE(panel.contains(QLatin1String(campo))) << campo;
        for (const QString &campo : delPanel)
            EXPECT_EQ(panel.contains(campo), QLatin1String(c.panel) == "figuras") << campo.toStdString();
    }
}

// Commands × ids the device does not hold, or that are another business's: each is refused in
// Spanish and nothing is written (no outbox row, no box, product, category or cart changed).
TEST_F(AccesoNucleo, CommandsRefuseIdsTheDeviceDoesNotHoldAndChangeNothing)
{
    ser("dueno", "farmacia", "chile");
    datos::BdLocal &bd = *m_datos->bd();
    paracetamol();
    // A close of this device held back with an error, another business's, and the open box.
    ASSERT_TRUE(bd.ejecutar("INSERT INTO cajas_locales (id, cajero_id, apertura_monto, apertura_at, estado, apertura_subida, "
                            "cierre_subido, error, negocio_id) VALUES "
                            "('detenida', 'u1', '0', '2026-06-14T12:00:00.000Z', 'cerrada', 1, 0, 'Ventas rechazadas', 'n1'), "
                            "('ajena', 'u9', '0', '2026-06-14T12:00:00.000Z', 'cerrada', 1, 0, 'Ventas rechazadas', 'n2')"));
    const QString abierta = valor("abrirCaja", {{"fondo", "10000"}}).toObject().value("id").toString();
    ASSERT_FALSE(abierta.isEmpty());

    const auto huella = [&] {
        QJsonObject h;
        for (const char *sql : {"SELECT id, tipo, payload FROM pendientes ORDER BY id", "SELECT id, payload FROM ventas_pendientes",
                                "SELECT id, estado, cierre_forzado FROM cajas_locales ORDER BY id",
                                "SELECT id, nombre, categoria_id FROM productos ORDER BY id", "SELECT id FROM categorias",
                                "SELECT id, guardado FROM carritos"}) {
            const auto f = bd.filas(QLatin1String(sql));
            EXPECT_TRUE(f);
            QJsonArray filas;
            for (const QJsonObject &o : f ? f.valor() : datos::Filas())
                filas.append(o);
            h.insert(QLatin1String(sql), filas);
        }
        return h;
    };
    const QJsonObject antes = huella();

    const QJsonObject ficha{{"nombre", "Ibuprofeno"}, {"precio_venta", "2500"}, {"stock_minimo", ""}, {"stock_inicial", ""}};
    QJsonObject otraFicha = ficha;
    otraFicha.insert("nombre", "Otro nombre");
    QJsonObject conCategoria = ficha;
    conCategoria.insert("categoria_id", "cat-inventada");
    struct Caso {
        const char *nombre;
        const char *cmd;
        QJsonObject args;
    } casos[] = {
        {"forzar el cierre de una caja abierta", "forzarCierre", {{"id", abierta}}},
        {"forzar el cierre de otro negocio", "forzarCierre", {{"id", "ajena"}}},
        {"forzar el cierre de una caja inventada", "forzarCierre", {{"id", "no-existe"}}},
        {"un movimiento a una caja inventada", "movimientoCaja",
         {{"cajaId", "no-existe"}, {"tipo", "entrada"}, {"monto", "1000"}, {"motivo", ""}}},
        {"cerrar una caja inventada", "cerrarCaja",
         {{"cajaId", "no-existe"}, {"conteo", "0"}, {"conteos", QJsonObject{}}, {"declarados", QJsonObject{}}, {"motivo", ""}}},
        {"devolver una venta inventada", "registrarDevolucion",
         {{"venta_id", "no-existe"}, {"cantidades", QJsonObject{{"x", "1"}}}, {"motivo", ""}, {"metodo", "efectivo"}, {"pId", ""}}},
        {"abonar a un cliente inventado", "abonarCredito",
         {{"cliente_id", "no-existe"}, {"monto", "1000"}, {"metodo", "efectivo"}, {"nota", ""}}},
        {"comprar un producto inventado", "registrarCompra",
         {{"proveedor_id", QJsonValue::Null}, {"numero_factura", ""}, {"nota", ""}, {"pId", ""},
          {"lineas", QJsonArray{QJsonObject{{"producto_id", "no-existe"}, {"cantidad", "5"}, {"costo", "100"}}}}}},
        {"comprar a un proveedor inventado", "registrarCompra",
         {{"proveedor_id", "no-existe"}, {"numero_factura", ""}, {"nota", ""}, {"pId", ""},
          {"lineas", QJsonArray{QJsonObject{{"producto_id", "p1"}, {"cantidad", "5"}, {"costo", "100"}}}}}},
        {"ajustar un producto inventado", "ajustarStock",
         {{"producto_id", "no-existe"}, {"nuevo", "3"}, {"motivo", ""}, {"nota", ""}, {"pId", ""}}},
        {"editar un producto inventado", "guardarFichaProducto",
         {{"id", "no-existe"}, {"inicial", ficha}, {"valores", otraFicha}, {"nueva_categoria", ""}}},
        {"un producto nuevo en una categoría inventada", "guardarFichaProducto",
         {{"id", QJsonValue::Null}, {"inicial", ficha}, {"valores", conCategoria}, {"nueva_categoria", ""}}},
        {"vender un producto inventado", "agregarProducto", {{"id", "no-existe"}}},
        {"elegir un cliente inventado", "elegirCliente", {{"id", "no-existe"}}},
        {"cargar una cotización inventada", "cargarCotizacion", {{"id", "no-existe"}, {"reemplazar", true}}},
        {"anular una cotización inventada", "anularCotizacion", {{"id", "no-existe"}}},
        {"cambiar el método de una venta inventada", "cambiarMetodoVenta",
         {{"key", "no-existe"}, {"metodo", "tarjeta"}, {"referencia", "1234"}, {"pId", ""}}},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const QJsonObject r = pedir(QLatin1String(c.cmd), c.args);
        // Refused with a reason in Spanish; the sale screen's answers carry it as a message.
        const QString motivo = r.value("ok").toBool() ? r.value("valor").toObject().value("mensaje").toString()
                                                      : r.value("error").toString();
        EXPECT_FALSE(motivo.isEmpty()) << QJsonDocument(r).toJson().toStdString();
        EXPECT_NE(motivo, shell::kSinAcceso);
        EXPECT_EQ(huella(), antes);
    }

    // The close the status box offers it for goes up past what waits.
    ASSERT_TRUE(pedir("forzarCierre", {{"id", "detenida"}}).value("ok").toBool());
    const auto forzada = bd.fila("SELECT cierre_forzado FROM cajas_locales WHERE id = 'detenida'");
    ASSERT_TRUE(forzada && forzada.valor());
    EXPECT_EQ(forzada.valor()->value("cierre_forzado").toInt(), 1);
    EXPECT_FALSE(pedir("forzarCierre", {{"id", "detenida"}}).value("ok").toBool()) << "only once";
}

// Commands × the texts they store: longer than the screen's field takes is refused in Spanish,
// with the field's name, and nothing is written; as long as it takes, stored.
TEST_F(AccesoNucleo, TextsLongerThanTheirFieldAreRefusedAndNothingIsStored)
{
    ser("dueno", "farmacia", "chile");
    datos::BdLocal &bd = *m_datos->bd();
    paracetamol();
    const QString caja = valor("abrirCaja", {{"fondo", "10000"}}).toObject().value("id").toString();
    ASSERT_FALSE(caja.isEmpty());
    const auto texto = [](int n) { return QString(n, QLatin1Char('x')); };
    const auto huella = [&] {
        QJsonObject h;
        for (const char *sql : {"SELECT id, tipo, payload FROM pendientes ORDER BY id", "SELECT id, estado FROM cajas_locales",
                                "SELECT id, nombre FROM productos ORDER BY id", "SELECT id, guardado FROM carritos"}) {
            const auto leidas = bd.filas(QLatin1String(sql));
            EXPECT_TRUE(leidas);
            QJsonArray filas;
            for (const QJsonObject &o : leidas ? leidas.valor() : datos::Filas())
                filas.append(o);
            h.insert(QLatin1String(sql), filas);
        }
        h.insert("impresora", m_datos->almacen()->leer("murendal:impresora").value_or(QString()));
        h.insert("nombre", m_datos->configuracion()->leerConfigNegocio().nombre);
        return h;
    };
    const QJsonObject antes = huella();

    const QJsonObject ficha{{"nombre", "Ibuprofeno"}, {"precio_venta", "2500"}, {"stock_minimo", ""}, {"stock_inicial", ""}};
    const auto conCampo = [](QJsonObject o, const char *campo, const QJsonValue &v) {
        o.insert(QLatin1String(campo), v);
        return o;
    };
    const QJsonArray linea{QJsonObject{{"producto_id", "p1"}, {"nombre", "Paracetamol"}, {"cantidad", "5"}, {"costo", "100"}}};
    struct Caso {
        const char *cmd;
        QJsonObject args;
        const char *error;
    } casos[] = {
        {"guardarFichaProducto",
         {{"id", QJsonValue::Null}, {"inicial", ficha}, {"valores", conCampo(ficha, "nombre", texto(121))}, {"nueva_categoria", ""}},
         "Nombre: máximo 120 caracteres."},
        {"guardarFichaProducto",
         {{"id", QJsonValue::Null}, {"inicial", ficha}, {"valores", conCampo(ficha, "codigo_barras", texto(61))}, {"nueva_categoria", ""}},
         "Código de barras: máximo 60 caracteres."},
        {"guardarFichaProducto", {{"id", QJsonValue::Null}, {"inicial", ficha}, {"valores", ficha}, {"nueva_categoria", texto(121)}},
         "Categoría nueva: máximo 120 caracteres."},
        {"altaProveedor", {{"nombre", "Droguería"}, {"rut", ""}, {"telefono", ""}, {"email", texto(255)}}, "Email: máximo 254 caracteres."},
        {"altaCliente", {{"nombre", "Ana"}, {"rut", texto(61)}, {"telefono", ""}, {"email", ""}}, "RUT / Doc.: máximo 60 caracteres."},
        {"movimientoCaja", {{"cajaId", caja}, {"tipo", "entrada"}, {"monto", "1000"}, {"motivo", texto(501)}},
         "Motivo: máximo 500 caracteres."},
        {"cerrarCaja",
         {{"cajaId", caja}, {"conteo", "10000"}, {"conteos", QJsonObject{}}, {"declarados", QJsonObject{}}, {"motivo", texto(501)}},
         "Observaciones: máximo 500 caracteres."},
        {"registrarCompra", {{"proveedor_id", QJsonValue::Null}, {"numero_factura", texto(61)}, {"nota", ""}, {"pId", ""}, {"lineas", linea}},
         "N° de factura: máximo 60 caracteres."},
        {"registrarCompra", {{"proveedor_id", QJsonValue::Null}, {"numero_factura", ""}, {"nota", texto(501)}, {"pId", ""}, {"lineas", linea}},
         "Nota: máximo 500 caracteres."},
        {"registrarCompra",
         {{"proveedor_id", QJsonValue::Null}, {"numero_factura", ""}, {"nota", ""}, {"pId", ""},
          {"lineas", QJsonArray{conCampo(linea.at(0).toObject(), "lote", texto(61))}}},
         "Lote de Paracetamol: máximo 60 caracteres."},
        {"ajustarStock", {{"producto_id", "p1"}, {"nuevo", "3"}, {"motivo", ""}, {"nota", texto(501)}, {"pId", ""}},
         "Nota: máximo 500 caracteres."},
        {"registrarGasto", {{"id", ""}, {"categoria", ""}, {"descripcion", texto(501)}, {"monto", "1000"}, {"periodo", "2026-06"}},
         "Descripción: máximo 500 caracteres."},
        {"registrarDevolucion",
         {{"venta_id", "v1"}, {"cantidades", QJsonObject{}}, {"motivo", texto(501)}, {"metodo", "efectivo"}, {"pId", ""}},
         "Motivo: máximo 500 caracteres."},
        {"abonarCredito", {{"cliente_id", "c1"}, {"monto", "1000"}, {"metodo", "efectivo"}, {"nota", texto(501)}},
         "Nota: máximo 500 caracteres."},
        {"cambiarMetodoVenta", {{"key", "v1"}, {"metodo", "tarjeta"}, {"referencia", texto(61)}, {"pId", ""}},
         "Referencia: máximo 60 caracteres."},
        {"guardarCotizacionActual", {{"nombre", "Ana"}, {"telefono", ""}, {"nota", texto(501)}}, "Nota: máximo 500 caracteres."},
        {"almacenGuardar", {{"clave", "murendal:impresora"}, {"valor", texto(257)}}, "Valor: máximo 256 caracteres."},
        {"guardarAjustes", {{"nombre", texto(121)}, {"tasaBcv", ""}, {"copPorUsd", ""}}, "Nombre del negocio: máximo 120 caracteres."},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.cmd);
        EXPECT_EQ(pedir(QLatin1String(c.cmd), c.args).value("error").toString(), QString::fromUtf8(c.error));
        EXPECT_EQ(huella(), antes);
    }

    // The sale screen tells it where it was typed: a free amount's description, a card's voucher.
    const QJsonObject libre = valor("agregarMontoLibre", {{"descripcion", texto(121)}, {"precio", "1000"}}).toObject();
    EXPECT_EQ(libre.value("mensaje").toString(), "Descripción: máximo 120 caracteres.");
    // The sale's catalogue follows the product table on its own turn.
    ASSERT_TRUE(datos::prueba::esperar([&] {
        return !valor("buscarProductos", {{"texto", "Paracetamol"}}).toArray().isEmpty();
    }));
    const QJsonObject agregado = valor("agregarProducto", {{"id", "p1"}}).toObject();
    ASSERT_FALSE(agregado.contains("mensaje")) << QJsonDocument(agregado).toJson().toStdString();
    const QJsonObject cobro = valor("abrirCobro").toObject();
    const QJsonObject tarjeta{{"modo", "simple"}, {"metodo", "tarjeta"}, {"recibido", ""}, {"efectivoMixto", ""}, {"voucher", texto(61)}};
    const QJsonObject cobrado = pedir("cobrar", {{"version", cobro.value("version")}, {"formulario", tarjeta}});
    const QString motivo = cobrado.value("ok").toBool() ? cobrado.value("valor").toObject().value("error").toString()
                                                        : cobrado.value("error").toString();
    EXPECT_EQ(motivo, "N° de voucher: máximo 60 caracteres.") << QJsonDocument(cobrado).toJson().toStdString();
    EXPECT_TRUE(bd.filas("SELECT id FROM ventas_pendientes").valor().isEmpty());

    // As long as the field takes, it is stored.
    ASSERT_TRUE(pedir("guardarFichaProducto", {{"id", QJsonValue::Null}, {"inicial", ficha},
                                               {"valores", conCampo(ficha, "nombre", texto(120))}, {"nueva_categoria", ""}})
                    .value("ok")
                    .toBool());
    EXPECT_EQ(bd.filas("SELECT id FROM productos WHERE nombre = ?", {texto(120)}).valor().size(), 1);
}

// A date typed for an expiry is a day of the calendar; one that is not is refused where it was
// typed and nothing is queued for the backend to refuse later with the whole purchase.
TEST_F(AccesoNucleo, AnExpiryIsADayOfTheCalendar)
{
    ser("dueno", "farmacia", "chile");
    datos::BdLocal &bd = *m_datos->bd();
    paracetamol(false);
    const auto comprar = [&](const char *vence) {
        return pedir("registrarCompra",
                     {{"proveedor_id", QJsonValue::Null}, {"numero_factura", ""}, {"nota", ""}, {"pId", ""},
                      {"lineas", QJsonArray{QJsonObject{{"producto_id", "p1"}, {"nombre", "Paracetamol"}, {"cantidad", "5"},
                                                        {"costo", "100"}, {"vence", vence}}}}});
    };
    for (const char *vence : {"2026-13-45", "2026-02-30", "2025-02-29", "2026-6-1", "mañana"}) {
        EXPECT_EQ(comprar(vence).value("error").toString(), "Revisa la fecha de vencimiento de Paracetamol.") << vence;
        EXPECT_TRUE(bd.filas("SELECT id FROM pendientes").valor().isEmpty()) << vence;
    }
    ASSERT_TRUE(comprar("2028-02-29").value("ok").toBool());
    EXPECT_EQ(bd.filas("SELECT id FROM pendientes WHERE tipo = 'compra'").valor().size(), 1);
}

namespace {

// The whole core signed in to the stand-in backend, one page on the bridge.
class SesionesNucleo : public host::prueba::NucleoPorPuente
{
protected:
    void SetUp() override
    {
        datos::prueba::app();
        ASSERT_TRUE(m_nube.iniciar());
        construir(m_nube.url, m_nube.clave);
    }
    // Signs in and waits until the downloaded profile gives the user that role.
    void entrarComo(const QString &rol)
    {
        const datos::prueba::Cuenta c = m_nube.cuenta("Minimarket", rol);
        ASSERT_FALSE(c.email.isEmpty()) << rol.toStdString();
        ASSERT_TRUE(pedir("entrarConClave", {{"email", c.email}, {"clave", c.clave}}).value("ok").toBool());
        ASSERT_TRUE(datos::prueba::esperar([&] {
            return pedir("accesoShell").value("valor").toObject().value("rol").toString() == rol;
        }));
    }
    QString suscribir(const QString &consulta)
    {
        const QJsonObject r = pedir("suscribir", {{"consulta", consulta}, {"params", QJsonObject{}}});
        EXPECT_TRUE(r.value("ok").toBool()) << consulta.toStdString() << ": " << r.value("error").toString().toStdString();
        return r.value("valor").toObject().value("sub").toString();
    }
    // The changes pushed for a subscription so far.
    int cambiosDe(const QString &sub) const
    {
        int n = 0;
        for (const QByteArray &m : m_salidas) {
            const QJsonObject o = QJsonDocument::fromJson(m).object();
            n += o.value("evento") == "consulta" && o.value("datos").toObject().value("sub").toString() == sub;
        }
        return n;
    }

    datos::prueba::NubeProceso m_nube;
};

} // namespace

// A live query ends with its user: after the owner signs out and a cashier signs in on the same
// connection, no update of the owner's queries arrives, whatever the data does; the cashier's
// own subscriptions are asked anew, under a cashier's access.
TEST_F(SesionesNucleo, AfterSignOutAndACashiersSignInNoUpdateOfTheOwnersQueryArrives)
{
    entrarComo("dueno");
    const QString panel = suscribir("panel");
    const QString rentabilidad = suscribir("rentabilidad");
    const QString clientesDueno = suscribir("clientesActivos");
    ASSERT_FALSE(panel.isEmpty());
    ASSERT_FALSE(rentabilidad.isEmpty());

    ASSERT_TRUE(pedir("cerrarSesion").value("ok").toBool());
    const int antes[] = {cambiosDe(panel), cambiosDe(rentabilidad), cambiosDe(clientesDueno)};
    entrarComo("cajero");
    for (const char *consulta : {"panel", "rentabilidad"})
        EXPECT_EQ(pedir("suscribir", {{"consulta", consulta}, {"params", QJsonObject{}}}).value("error").toString(),
                  shell::kSinAcceso)
            << consulta;
    const QString clientesCajero = suscribir("clientesActivos");
    ASSERT_FALSE(clientesCajero.isEmpty());
    ASSERT_NE(clientesCajero, clientesDueno);

    // A sale with its line and a customer, written as a download writes them: the cashier's
    // subscription hears of it, and the owner's, which the same round would have run, do not.
    datos::BdLocal &bd = *m_datos->bd();
    ASSERT_TRUE(bd.transaccion([&]() -> Resultado<void> {
        for (const char *sql : {"INSERT INTO ventas (id, folio, total, estado, created_at) VALUES ('v-nueva', 9999, '5000', "
                                "'completada', strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))",
                                "INSERT INTO venta_items (id, venta_id, cantidad, subtotal, costo_unit) VALUES ('i-nueva', "
                                "'v-nueva', 1, '5000', '3000')",
                                "INSERT INTO clientes (id, nombre, activo) VALUES ('c-nuevo', 'Clienta nueva', 1)"})
            if (auto r = bd.ejecutar(QLatin1String(sql)); !r)
                return r;
        return {};
    }));
    ASSERT_TRUE(datos::prueba::esperar([&] { return cambiosDe(clientesCajero) > 0; }));
    EXPECT_EQ(cambiosDe(panel), antes[0]);
    EXPECT_EQ(cambiosDe(rentabilidad), antes[1]);
    EXPECT_EQ(cambiosDe(clientesDueno), antes[2]);
}
