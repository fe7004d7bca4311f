#include "servicio_inventario.h"

#include "data/consultas_vivas.h"
#include "data/copia_consulta.h"
#include "data/entorno_prueba.h"
#include "data/turno_lotes_prueba.h"

#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>

#include <cstdio>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;
using namespace murendal::inventario;

namespace {

struct InventarioTest : ::testing::Test {
    NubeFalsa nube;
    std::unique_ptr<Entorno> e;
    Puente puente;
    std::unique_ptr<ConsultasVivas> consultas;
    std::unique_ptr<ServicioInventario> s;

    void SetUp() override { abrir(); }
    void abrir(const QString &carpeta = {})
    {
        e = std::make_unique<Entorno>(nube, carpeta);
        ASSERT_TRUE(e->almacen->guardar(kClaveNegocioActivo, "n1"));
        consultas = std::make_unique<ConsultasVivas>(*e->bd);
        FuentesInventario f;
        f.ahoraMs = [this] { return e->ahora; };
        f.config = [this] { return e->config->leerConfigNegocio(); };
        f.almacen = e->almacen.get();
        f.negocio = [this] { return e->identidad->leerNegocioActivo(); };
        s = std::make_unique<ServicioInventario>(puente, *e->bd, *e->pendientes, *consultas, f);
    }
    Filas pendientes(const QString &tipo)
    {
        return e->bd->filas("SELECT payload, descripcion FROM pendientes WHERE tipo = ? ORDER BY creada_at, rowid", {tipo})
            .valor();
    }
    static QJsonObject carga(const QJsonObject &fila)
    {
        return QJsonDocument::fromJson(fila.value("payload").toString().toUtf8()).object();
    }
    QString error(const Resultado<QJsonObject> &r) { return r ? QString() : r.error(); }
    // A live query's first answer as the page gets it (the page's connection `conexion`).
    QJsonObject suscribir(int conexion, const QString &consulta, const QJsonObject &params = {})
    {
        const auto r = consultas->suscribir(conexion, consulta, params);
        EXPECT_TRUE(r) << (r ? "" : r.error().toStdString());
        return r ? QJsonDocument::fromJson(r.valor()).object() : QJsonObject();
    }
    // The pushed changes of one subscription, as the page gets them.
    static QList<QJsonObject> empujesDe(const QSignalSpy &empujes, const QString &sub)
    {
        QList<QJsonObject> r;
        for (const QList<QVariant> &e : empujes)
            if (e.at(1).toString() == sub)
                r.append(QJsonDocument::fromJson(e.at(2).toByteArray()).object());
        return r;
    }
    void stock(const QString &producto, const QString &cantidad, const QString &costo = "100")
    {
        ASSERT_TRUE(e->bd->ejecutar("INSERT INTO lotes (id, producto_id, cantidad, costo_unit, fecha_vencimiento, "
                                    "created_at) VALUES (?, ?, ?, ?, '2099-12-31', '2026-01-01T00:00:00.000Z')",
                                    {nuevoUuid(), producto, cantidad, costo}));
    }
};

QJsonObject valores(const QString &nombre, const QString &precio, const QJsonObject &mas = {})
{
    QJsonObject v{{"nombre", nombre}, {"precio_venta", precio}, {"es_servicio", false}, {"activo", true}};
    for (auto it = mas.begin(); it != mas.end(); ++it)
        v.insert(it.key(), it.value());
    return v;
}

} // namespace

TEST_F(InventarioTest, EditorRefusesWhatCannotBeSaved)
{
    struct Caso { QJsonObject valores; const char *error; };
    const Caso casos[] = {
        {valores("   ", "1000"), "El nombre es obligatorio."},
        {valores("Pan", ""), "Pon un precio de venta."},
        {valores("Pan", "0"), "Pon un precio de venta."},
        {valores("Pan", "-5"), "Los precios y los stocks no pueden ser negativos."},
        {valores("Pan", "100", QJsonObject{{"stock_minimo", "1.5"}}), "El stock mínimo y los sabores van en unidades enteras."},
        {valores("Pan", "100", QJsonObject{{"opciones_precio", QJsonArray{QJsonObject{{"nombre", "Caja"}, {"precio", ""}}}}}),
         "Cada opción de precio necesita un nombre y un precio mayor que 0."},
        // Each field read as the shop writes it, and named when it can't be read.
        {valores("Pan", "1,500"), "Precio de venta: ¿1.500 o 1,5? Escribe 1.500 para mil quinientos."},
        {valores("Pan", "1e30"), "Precio de venta: Escribe un número."},
        {valores("Pan", "2.000.000.000.000"), "Precio de venta: Monto demasiado grande."},
        {valores("Pan", "100", QJsonObject{{"precio_ref_usd", "2.500"}}),
         "Precio ref. USD: ¿2.500 o 2,5? Escribe 2500 para dos mil quinientos."},
        {valores("Pan", "100", QJsonObject{{"stock_inicial", "1.000.001"}}), "Stock inicial: Cantidad demasiado grande."},
        {valores("Pan", "100", QJsonObject{{"opciones_precio", QJsonArray{QJsonObject{{"nombre", "Caja"}, {"precio", "1,200"}}}}}),
         "Precio de Caja: ¿1.200 o 1,2? Escribe 1.200 para mil doscientos."},
        {valores("Pan", "100", QJsonObject{{"foto_url", "mi foto"}}), "La foto va como dirección web (https://…)."},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(error(s->guardarProducto({{"valores", c.valores}})), c.error);
    EXPECT_EQ(e->contar("SELECT count(*) FROM productos"), 0);
    EXPECT_EQ(e->contar("SELECT count(*) FROM pendientes"), 0);
    // A service needs no price.
    EXPECT_TRUE(s->guardarProducto({{"valores", valores("Corte", "", QJsonObject{{"es_servicio", true}, {"stock_inicial", "5"}})}}));
    EXPECT_EQ(e->contar("SELECT count(*) FROM lotes"), 0);
}

// "1.500" is fifteen hundred pesos, and fifteen hundred units unless sold by weight.
TEST_F(InventarioTest, ThousandsAsShopsWriteThem)
{
    const auto r = s->guardarProducto({{"valores", valores("Vino", "12.990", QJsonObject{{"precio_ref_usd", "3,25"},
                                                                                     {"stock_inicial", "1.200"}})}});
    ASSERT_TRUE(r) << r.error().toStdString();
    const auto fila = e->bd->fila("SELECT precio_venta, precio_ref_usd FROM productos WHERE id = ?",
                                  {r.valor().value("id").toString()}).valor().value();
    EXPECT_EQ(fila.value("precio_venta").toString(), "12990");
    EXPECT_EQ(fila.value("precio_ref_usd").toString(), "3.25");
    EXPECT_EQ(carga(pendientes("ajuste").at(0)).value("p_delta").toDouble(), 1200);
}

// A purchase line that can't be read, or a negative one, is named and stops the purchase; left
// out, its goods would never enter the stock and the purchase would save with a wrong total.
TEST_F(InventarioTest, APurchaseLineThatCantBeReadIsNamedNeverDropped)
{
    e->producto("a", "Arroz");
    e->producto("q", "Queso");
    ASSERT_TRUE(e->bd->ejecutar("UPDATE productos SET por_peso = 1 WHERE id = 'q'"));
    const auto linea = [](const char *id, const char *nombre, const char *cantidad, const char *costo) {
        return QJsonObject{{"producto_id", id}, {"nombre", nombre}, {"cantidad", cantidad}, {"costo", costo}, {"vence", ""}, {"lote", ""}};
    };
    struct Caso { QJsonObject linea; const char *error; };
    const Caso casos[] = {
        {linea("a", "Arroz", "-5", "100"), "Cantidad de Arroz: No puede ser negativo."},
        {linea("a", "Arroz", "cinco", "100"), "Cantidad de Arroz: Escribe un número."},
        {linea("a", "Arroz", "4,000", "100"), "Cantidad de Arroz: ¿4.000 o 4? Escribe 4.000 para cuatro mil."},
        {linea("a", "Arroz", "1.000.001", "100"), "Cantidad de Arroz: Cantidad demasiado grande."},
        {linea("a", "Arroz", "5", "-1"), "Costo de Arroz: No puede ser negativo."},
        {linea("a", "Arroz", "5", "2.000.000.000.000"), "Costo de Arroz: Monto demasiado grande."},
        // Every money field and every unit quantity reads one way: never rounded in silence.
        {linea("a", "Arroz", "4.150,5", "100"), "Cantidad de Arroz: Escribe la cantidad sin decimales."},
        {linea("a", "Arroz", "0,001", "100"), "Cantidad de Arroz: Escribe la cantidad sin decimales."},
        {linea("a", "Arroz", "1e3", "100"), "Cantidad de Arroz: Escribe un número."},
        {linea("a", "Arroz", "5", "4.150,5"), "Costo de Arroz: Escribe el monto sin decimales."},
        {linea("a", "Arroz", "5", "0,001"), "Costo de Arroz: Escribe el monto sin decimales."},
        {linea("a", "Arroz", "5", "1e3"), "Costo de Arroz: Escribe un número."},
        {linea("a", "Arroz", "5", "999.999.999.999"), "Costo de Arroz: Monto demasiado grande."},
        // Lots come in whole units, kilograms too.
        {linea("q", "Queso", "1.500", "5000"), "Cantidad de Queso: Escribe la cantidad sin decimales."},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(error(s->comprar({{"lineas", QJsonArray{linea("q", "Queso", "2", "5000"), c.linea}}})), c.error);
        EXPECT_EQ(s->resumenCompra(QJsonArray{c.linea}).value("total").toDouble(), 0);
    }
    EXPECT_TRUE(pendientes("compra").isEmpty());
    // Units group thousands with "."; kilograms take it as the decimal mark ("2.000" is two kilos).
    ASSERT_TRUE(s->comprar({{"lineas", QJsonArray{linea("a", "Arroz", "1.500", "1.200"), linea("q", "Queso", "2.000", "5.000")}}}));
    const QJsonArray items = carga(pendientes("compra").at(0)).value("p_items").toArray();
    EXPECT_EQ(items[0].toObject().value("cantidad").toDouble(), 1500);
    EXPECT_EQ(items[0].toObject().value("costo_unit").toDouble(), 1200);
    EXPECT_EQ(items[1].toObject().value("cantidad").toDouble(), 2);
    EXPECT_EQ(items[1].toObject().value("costo_unit").toDouble(), 5000);
    // An empty line counts nothing, in the summary as in the purchase.
    const QJsonObject vacia = s->resumenCompra(QJsonArray{linea("a", "Arroz", "", "")});
    EXPECT_EQ(vacia.value("total").toDouble(), 0);
    EXPECT_TRUE(vacia.value("lineas")[0].toObject().value("error").isNull());
}

TEST_F(InventarioTest, NewProductWithOptionsAndInitialStock)
{
    const QJsonArray opciones{QJsonObject{{"nombre", "Caja x12"}, {"precio", "11000"}}};
    const auto r = s->guardarProducto(
        {{"valores", valores(" Helado ", "1500", QJsonObject{{"stock_inicial", "3.6"}, {"codigo_barras", " 7801 "},
                                                 {"precio_ref_usd", ""}, {"opciones_precio", opciones},
                                                 {"por_peso", true}, {"principio_activo", ""}})}});
    ASSERT_TRUE(r) << r.error().toStdString();
    const QString id = r.valor().value("id").toString();
    const auto fila = e->bd->fila("SELECT * FROM productos WHERE id = ?", {id}).valor().value();
    EXPECT_EQ(fila.value("nombre").toString(), "Helado");
    EXPECT_EQ(fila.value("codigo_barras").toString(), "7801");
    EXPECT_EQ(fila.value("precio_venta").toString(), "1500");
    EXPECT_EQ(fila.value("por_peso").toInteger(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(fila.value("opciones_precio").toString().toUtf8()).array()[0].toObject().value("precio").toDouble(),
              11000);
    const Filas productos = pendientes("producto");
    ASSERT_EQ(productos.size(), 1);
    const QJsonObject p = carga(productos[0]);
    EXPECT_EQ(p.value("precio_ref_usd"), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(p.value("opciones_precio").toArray()[0].toObject().value("nombre").toString(), "Caja x12");
    EXPECT_EQ(p.value("principio_activo"), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(productos[0].value("descripcion").toString(), "Nuevo producto: Helado");
    // The initial stock, rounded: one lot of "4" without expiry and cost 0, one adjustment of +4.
    const auto lote = e->bd->fila("SELECT cantidad, costo_unit, fecha_vencimiento FROM lotes WHERE producto_id = ?", {id})
                          .valor()
                          .value();
    EXPECT_EQ(lote.value("cantidad").toString(), "4");
    EXPECT_EQ(lote.value("costo_unit").toString(), "0");
    EXPECT_EQ(lote.value("fecha_vencimiento").toString(), "2099-12-31");
    const Filas ajustes = pendientes("ajuste");
    ASSERT_EQ(ajustes.size(), 1);
    EXPECT_EQ(carga(ajustes[0]).value("p_delta").toDouble(), 4);
    EXPECT_EQ(ajustes[0].value("descripcion").toString(), "Stock inicial Helado: +4");
    // The adjustment screen starts from 4, not 8: the initial lot is the queued adjustment.
    EXPECT_EQ(s->catalogo().valor()->stockActual(id), 4);

    for (const char *inicial : {"0", ""}) {
        ASSERT_TRUE(s->guardarProducto({{"valores", valores("Otro", "10", QJsonObject{{"stock_inicial", inicial}})}}));
    }
    EXPECT_EQ(e->contar("SELECT count(*) FROM lotes"), 1);
    EXPECT_EQ(pendientes("ajuste").size(), 1);

    // A lots download from a backend that has not applied it yet takes the local lot away;
    // the queued adjustment still counts, whatever downloads come before it goes up.
    ASSERT_TRUE(e->bd->ejecutar("DELETE FROM lotes WHERE producto_id = ?", {id}));
    s->anotarAplicados({});
    EXPECT_EQ(s->catalogo().valor()->stockActual(id), 4);
    EXPECT_EQ(error(s->ajustar({{"producto_id", id}, {"nuevo", "4"}, {"motivo", "conteo"}})),
              "El stock nuevo es igual al actual.");
}

TEST_F(InventarioTest, NewCategoryAndProductAreOneSave)
{
    ASSERT_TRUE(e->bd->ejecutar("INSERT INTO categorias (id, nombre) VALUES ('lac', 'Lácteos')"));
    // A typed name that matches, whatever its capitals and accents, reuses the category.
    auto r = s->guardarProducto({{"valores", valores("Leche", "900", QJsonObject{{"categoria_id", "otra"}})},
                                 {"nueva_categoria", "  LACTEOS "}});
    ASSERT_TRUE(r);
    EXPECT_EQ(e->contar("SELECT count(*) FROM categorias"), 1);
    EXPECT_EQ(e->contar("SELECT count(*) FROM productos WHERE categoria_id = 'lac'"), 1);

    // The product fails after its new category was written: neither stays, and the retry
    // makes one category.
    ASSERT_TRUE(e->bd->ejecutar("CREATE TRIGGER falla BEFORE INSERT ON productos BEGIN SELECT RAISE(ABORT, 'lleno'); END"));
    r = s->guardarProducto({{"valores", valores("Queso", "900")}, {"nueva_categoria", "Quesos"}});
    EXPECT_EQ(error(r), "No se pudo guardar.");
    EXPECT_EQ(e->contar("SELECT count(*) FROM categorias"), 1);
    EXPECT_EQ(e->contar("SELECT count(*) FROM pendientes WHERE tipo = 'categoria'"), 0);
    ASSERT_TRUE(e->bd->ejecutar("DROP TRIGGER falla"));
    ASSERT_TRUE(s->guardarProducto({{"valores", valores("Queso", "900")}, {"nueva_categoria", "Quesos"}}));
    EXPECT_EQ(e->contar("SELECT count(*) FROM categorias WHERE nombre = 'Quesos'"), 1);
    EXPECT_EQ(pendientes("categoria").size(), 1);
}

TEST_F(InventarioTest, AnEditSendsOnlyWhatChanged)
{
    const auto r = s->guardarProducto({{"valores", valores("Pan", "1000", QJsonObject{{"stock_minimo", "3"}})}});
    ASSERT_TRUE(r);
    const QString id = r.valor().value("id").toString();
    const QJsonObject inicial = s->producto(id).valor();
    // Meanwhile a download brought a newer name from another device.
    ASSERT_TRUE(e->bd->ejecutar("UPDATE productos SET nombre = 'Pan amasado' WHERE id = ?", {id}));
    QJsonObject cambiado = inicial;
    cambiado.insert("precio_venta", "1200");
    ASSERT_TRUE(s->guardarProducto({{"id", id}, {"inicial", inicial}, {"valores", cambiado}}));
    const Filas productos = pendientes("producto");
    ASSERT_EQ(productos.size(), 2);
    const QJsonObject enviado = carga(productos[1]);
    EXPECT_EQ(enviado.keys(), (QStringList{"id", "precio_venta"}));
    EXPECT_EQ(enviado.value("precio_venta").toDouble(), 1200);
    const auto fila = e->bd->fila("SELECT nombre, precio_venta, stock_minimo FROM productos WHERE id = ?", {id}).valor().value();
    EXPECT_EQ(fila.value("nombre").toString(), "Pan amasado");
    EXPECT_EQ(fila.value("precio_venta").toString(), "1200");
    EXPECT_EQ(fila.value("stock_minimo").toInteger(), 3);
    // Nothing changed: nothing queued; an edit never offers an initial stock.
    cambiado.insert("stock_inicial", "9");
    const auto igual = s->guardarProducto({{"id", id}, {"inicial", cambiado}, {"valores", cambiado}});
    ASSERT_TRUE(igual);
    EXPECT_EQ(igual.valor().value("cambios").toInt(), 0);
    EXPECT_EQ(pendientes("producto").size(), 2);
    EXPECT_EQ(e->contar("SELECT count(*) FROM lotes"), 0);
}

TEST_F(InventarioTest, PurchasePayloadWritesNoStock)
{
    e->producto("a", "Arroz");
    e->producto("b", "Azúcar");
    e->producto("c", "Café");
    const QString pId = "0b8f1a8e-2c4f-4d7e-9a51-3f7c2d1e0a99";
    const QJsonArray lineas{
        QJsonObject{{"producto_id", "a"}, {"cantidad", 3}, {"costo", 1234}, {"vence", ""}, {"lote", " "}},
        QJsonObject{{"producto_id", "b"}, {"cantidad", 0}, {"costo", 10}, {"vence", ""}, {"lote", ""}},
        QJsonObject{{"producto_id", "c"}, {"cantidad", "5"}, {"costo", "300"}, {"vence", "2027-05-01"}, {"lote", "L-9"}},
    };
    const QJsonObject resumen = s->resumenCompra(lineas);
    EXPECT_EQ(resumen.value("lineas")[0].toObject().value("cantidad").toDouble(), 3); // the form shows what is sent
    EXPECT_EQ(resumen.value("total").toDouble(), 3 * 1234 + 1500);

    EXPECT_EQ(error(s->comprar({{"lineas", QJsonArray{lineas[1]}}})), "Agrega al menos un producto con cantidad.");
    const QJsonObject compra{{"lineas", lineas}, {"numero_factura", "F-77"}, {"nota", ""}, {"pId", pId}};
    ASSERT_TRUE(s->comprar(compra));
    ASSERT_TRUE(s->comprar(compra)); // a second press of the same form
    const Filas compras = pendientes("compra");
    ASSERT_EQ(compras.size(), 1);
    const QJsonObject p = carga(compras[0]);
    EXPECT_EQ(p.keys(), (QStringList{"p_id", "p_items", "p_nota", "p_numero_factura", "p_proveedor_id", "p_total_factura"}));
    EXPECT_EQ(p.value("p_id").toString(), pId);
    EXPECT_TRUE(p.value("p_proveedor_id").isNull());
    EXPECT_TRUE(p.value("p_total_factura").isNull());
    EXPECT_TRUE(p.value("p_nota").isNull());
    const QJsonArray items = p.value("p_items").toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toObject(), (QJsonObject{{"producto_id", "a"}, {"cantidad", 3}, {"costo_unit", 1234},
                                                {"fecha_vencimiento", "2099-12-31"}, {"numero_lote", QJsonValue()}}));
    EXPECT_EQ(items[1].toObject().value("numero_lote").toString(), "L-9");
    EXPECT_EQ(compras[0].value("descripcion").toString(), "2 producto(s) · Sin proveedor · Factura F-77");
    EXPECT_EQ(e->contar("SELECT count(*) FROM lotes"), 0);
    EXPECT_EQ(e->contar("SELECT count(*) FROM movimientos_stock"), 0);
    // Listed among the recent purchases until the backend's copy comes down.
    const auto recientes = consultas->leer("comprasRecientes", {}).valor();
    ASSERT_EQ(recientes.size(), 1);
    EXPECT_TRUE(recientes[0].toObject().value("folio").isNull());
    EXPECT_EQ(recientes[0].toObject().value("numero_factura").toString(), "F-77");
    // "por subir" while the record waits, and no longer once it went up (the folio still to come).
    EXPECT_EQ(recientes[0].toObject().value("por_subir").toInteger(), 1);
    ASSERT_TRUE(e->bd->ejecutar("UPDATE pendientes SET subida = 1 WHERE tipo = 'compra'"));
    const auto subida = consultas->leer("comprasRecientes", {}).valor();
    ASSERT_EQ(subida.size(), 1);
    EXPECT_EQ(subida[0].toObject().value("por_subir").toInteger(), 0);
    EXPECT_TRUE(subida[0].toObject().value("folio").isNull());
    ASSERT_TRUE(e->bd->ejecutar("UPDATE pendientes SET subida = 0 WHERE tipo = 'compra'"));
    // The adjustment screen counts the queued purchase.
    EXPECT_EQ(s->catalogo().valor()->stockActual("a"), 3);
}

TEST_F(InventarioTest, WhatWaitsToGoUpIsTheActiveBusinesss)
{
    e->producto("a", "Arroz");
    ASSERT_TRUE(s->comprar({{"lineas", QJsonArray{QJsonObject{{"producto_id", "a"}, {"cantidad", "2"}, {"costo", "100"}}}}}));
    ASSERT_TRUE(s->ajustar({{"producto_id", "a"}, {"nuevo", "5"}, {"motivo", "conteo"}}));
    const auto filas = [this](const char *consulta) { return consultas->leer(consulta, {}).valor().size(); };
    const auto porSubir = [this] {
        const auto r = consultas->leer("comprasRecientes", {}).valor();
        return r.size() == 1 && r[0].toObject().value("por_subir").toInteger() == 1;
    };
    EXPECT_EQ(filas("comprasPorSubir"), 1);
    EXPECT_EQ(filas("ajustesPorSubir"), 1);
    EXPECT_TRUE(porSubir());
    // Another business signed in on this device: the first one's records still wait, unlisted.
    ASSERT_TRUE(e->almacen->guardar(kClaveNegocioActivo, "n2"));
    EXPECT_EQ(filas("comprasPorSubir"), 0);
    EXPECT_EQ(filas("ajustesPorSubir"), 0);
    EXPECT_EQ(filas("comprasRecientes"), 0);
    EXPECT_EQ(e->contar("SELECT count(*) FROM pendientes WHERE subida = 0"), 2);
    ASSERT_TRUE(e->almacen->guardar(kClaveNegocioActivo, "n1"));
    EXPECT_EQ(filas("comprasPorSubir"), 1);
    EXPECT_TRUE(porSubir());
}

TEST_F(InventarioTest, AdjustmentsBeforeASyncNeverReapply)
{
    e->producto("p", "Pan");
    stock("p", "12");
    struct Caso { const char *nuevo; const char *motivo; const char *error; double delta; const char *descripcion; };
    const Caso casos[] = {
        {"12", "conteo", "El stock nuevo es igual al actual.", 0, nullptr},
        {"", "conteo", "Pon el stock nuevo.", 0, nullptr},
        {"abc", "conteo", "Pon el stock nuevo.", 0, nullptr},
        {"9.6", "conteo", nullptr, -2, "Pan: 12→10 (conteo)"},
        {"10", "merma", "El stock nuevo es igual al actual.", 0, nullptr}, // the first is not applied again
        {"8", "merma", nullptr, -2, "Pan: 10→8 (merma)"},
        // A real stock is what is on the shelf: never below 0.
        {"-3", "robo", "No puede ser negativo.", 0, nullptr},
        {"1,000", "conteo", "¿1.000 o 1? Escribe 1.000 para mil.", 0, nullptr},
        {"0", "robo", nullptr, -8, "Pan: 8→0 (robo)"},
        {"5", "regalo", "Elige un motivo de la lista.", 0, nullptr},
    };
    int queued = 0;
    for (const Caso &c : casos) {
        const auto r = s->ajustar({{"producto_id", "p"}, {"nuevo", c.nuevo}, {"motivo", c.motivo}, {"nota", " ok "}});
        if (c.error) {
            EXPECT_EQ(error(r), c.error) << c.nuevo;
            continue;
        }
        ASSERT_TRUE(r) << c.nuevo;
        EXPECT_EQ(r.valor().value("delta").toDouble(), c.delta);
        const Filas a = pendientes("ajuste");
        ASSERT_EQ(a.size(), ++queued);
        EXPECT_EQ(a.last().value("descripcion").toString(), c.descripcion);
        EXPECT_EQ(carga(a.last()).value("p_nota").toString(), "ok");
    }
    // Uploaded but the lots not yet downloaded again: still counted.
    ASSERT_TRUE(e->bd->ejecutar("UPDATE pendientes SET subida = 1"));
    EXPECT_EQ(s->catalogo().valor()->stockActual("p"), 0);
    // A lots download asked for before they went up holds none of them.
    ASSERT_TRUE(e->bd->ejecutar("UPDATE lotes SET cantidad = '12'"));
    s->anotarAplicados({});
    EXPECT_EQ(s->catalogo().valor()->stockActual("p"), 0);
    // Once the lots came down with them, the queue no longer adds them.
    QSet<QString> subidos;
    const Filas filasSubidas = e->bd->filas("SELECT id FROM pendientes WHERE subida = 1").valor();
    for (const QJsonObject &f : filasSubidas)
        subidos.insert(f.value("id").toString());
    ASSERT_TRUE(e->bd->ejecutar("UPDATE lotes SET cantidad = '0'"));
    s->anotarAplicados(subidos);
    EXPECT_EQ(s->catalogo().valor()->stockActual("p"), 0);
}

TEST_F(InventarioTest, CountQueuesAllDifferencesOrNone)
{
    for (const char *id : {"a", "b", "c", "d", "f", "g"}) {
        e->producto(id, QStringLiteral("Prod %1").arg(id));
        stock(id, "10");
    }
    stock("g", "-1");
    const auto linea = [](const char *id, double actual, const char *contado, const char *pId) {
        return QJsonObject{{"producto_id", id}, {"actual", actual}, {"contado", contado}, {"pId", pId}};
    };
    const auto contar = [&](const QJsonArray &l) { return terminar(s->contar({{"lineas", l}})); };
    const QJsonArray lineas{
        linea("a", 10, "7", "00000000-0000-4000-8000-00000000000a"),
        linea("b", 10, "", "00000000-0000-4000-8000-00000000000b"),   // not counted
        linea("c", 10, "10", "00000000-0000-4000-8000-00000000000c"), // no difference
        linea("d", 10, "12.5", "00000000-0000-4000-8000-00000000000d"),
        linea("g", 9, "0", "00000000-0000-4000-8000-00000000000e"),
    };
    EXPECT_EQ(error(contar(QJsonArray{lineas[1], lineas[2]})), "No hay diferencias para guardar.");
    // A count that can't be read stops the save and names its line; nothing is queued.
    QJsonArray conIlegible = lineas;
    conIlegible.append(linea("f", 10, "x", "00000000-0000-4000-8000-00000000000f"));
    EXPECT_EQ(error(contar(conIlegible)), "Contado de Prod f: Escribe un número.");
    EXPECT_EQ(pendientes("ajuste").size(), 0);

    // A failure at the second record leaves nothing queued.
    ASSERT_TRUE(e->bd->ejecutar("CREATE TRIGGER falla BEFORE INSERT ON pendientes WHEN (SELECT count(*) FROM pendientes) "
                                ">= 1 BEGIN SELECT RAISE(ABORT, 'disco lleno'); END"));
    EXPECT_EQ(error(contar(lineas)), "No se pudo guardar.");
    EXPECT_EQ(pendientes("ajuste").size(), 0);
    ASSERT_TRUE(e->bd->ejecutar("DROP TRIGGER falla"));

    const auto r = contar(lineas);
    ASSERT_TRUE(r) << r.error().toStdString();
    EXPECT_EQ(r.valor().value("guardados").toInt(), 3);
    const auto otra = contar(lineas); // pressed again: the same records
    ASSERT_TRUE(otra) << otra.error().toStdString();
    EXPECT_EQ(otra.valor().value("guardados").toInt(), 3);
    const Filas a = pendientes("ajuste");
    ASSERT_EQ(a.size(), 3);
    EXPECT_EQ(a[0].value("descripcion").toString(), "Prod a: 10→7 (conteo)");
    EXPECT_EQ(carga(a[0]).value("p_delta").toDouble(), -3);
    EXPECT_EQ(carga(a[0]).value("p_motivo").toString(), "conteo");
    EXPECT_EQ(carga(a[0]).value("p_nota").toString(), "Conteo diario");
    EXPECT_EQ(a[1].value("descripcion").toString(), "Prod d: 10→13 (conteo)");
    EXPECT_EQ(a[2].value("descripcion").toString(), "Prod g: 9→0 (conteo)");
}

// The count decides from the core's own records what the page only names: a product of the
// active business, and the stock it starts from. A page's "Sistema" that is not the stock the
// core reads is a base that moved (or a forged one): refused, nothing queued, and the message
// names the product and the stock to count against.
TEST_F(InventarioTest, ACountTakesItsBaseFromTheCoreAndOnlyTheBusinessProducts)
{
    e->producto("a", "Arroz");
    stock("a", "72");
    ASSERT_TRUE(e->bd->ejecutar("INSERT INTO productos (id, nombre, activo, negocio_id) VALUES ('ajeno', 'Ajeno', 1, 'n2')"));
    struct Caso {
        const char *nombre;
        QJsonObject linea;
        QString error;
    };
    const Caso casos[] = {
        {"an unknown product", {{"producto_id", "nada"}, {"actual", 0}, {"contado", "5"}},
         "Un producto del conteo no es de este negocio. Búscalo de nuevo."},
        {"another business's product", {{"producto_id", "ajeno"}, {"actual", 0}, {"contado", "5"}},
         "Un producto del conteo no es de este negocio. Búscalo de nuevo."},
        {"a forged Sistema", {{"producto_id", "a"}, {"actual", 1e6}, {"contado", "0"}},
         "El stock cambió mientras contabas: Arroz (ahora 72). Cuenta de nuevo ese producto y guarda."},
        {"a Sistema from before another device's sale",
         {{"producto_id", "a"}, {"actual", 73}, {"contado", "70"}},
         "El stock cambió mientras contabas: Arroz (ahora 72). Cuenta de nuevo ese producto y guarda."},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        QJsonObject l = c.linea;
        l.insert("pId", nuevoUuid());
        EXPECT_EQ(error(terminar(s->contar({{"lineas", QJsonArray{l}}}))), c.error);
        EXPECT_EQ(terminar(s->baseConteo({{"productos", QJsonArray{l.value("producto_id")}}})).ok(), l.value("producto_id") == "a");
    }
    EXPECT_EQ(pendientes("ajuste").size(), 0);
    // Against the stock the core reads: queued from it.
    const auto base = terminar(s->baseConteo({{"productos", QJsonArray{"a"}}}));
    ASSERT_TRUE(base);
    EXPECT_EQ(base.valor().toArray().at(0).toObject().value("stock").toDouble(), 72);
    ASSERT_TRUE(terminar(s->contar(
        {{"lineas", QJsonArray{QJsonObject{{"producto_id", "a"}, {"actual", 72}, {"contado", "70"}, {"pId", nuevoUuid()}}}}})));
    ASSERT_EQ(pendientes("ajuste").size(), 1);
    EXPECT_EQ(carga(pendientes("ajuste")[0]).value("p_delta").toDouble(), -2);
}

TEST_F(InventarioTest, SuppliersAreTrimmedAndListed)
{
    EXPECT_EQ(error(s->crearProveedor({{"nombre", "  "}})), "El nombre es obligatorio.");
    ASSERT_TRUE(s->crearProveedor({{"nombre", " Droguería Sur "}, {"rut", ""}, {"telefono", " 22 "}, {"email", ""}}));
    ASSERT_TRUE(e->bd->ejecutar("INSERT INTO proveedores (id, nombre, activo) VALUES ('x', 'Nulo', NULL), ('y', 'Baja', 0)"));
    const auto p = carga(pendientes("proveedor")[0]);
    EXPECT_EQ(p.value("nombre").toString(), "Droguería Sur");
    EXPECT_TRUE(p.value("rut").isNull());
    EXPECT_EQ(p.value("telefono").toString(), "22");
    const QJsonObject lista = CopiaConsulta(suscribir(1, "proveedores")).valor();
    EXPECT_EQ(lista.value("n").toInt(), 2); // activo null is listed, 0 is not
    EXPECT_EQ(lista.value("filas")[0].toObject().value("nombre").toString(), "Droguería Sur");
}

TEST_F(InventarioTest, LiveViewFollowsTheLotsAndFilters)
{
    e->producto("p", "Pan");
    ASSERT_TRUE(e->bd->ejecutar("UPDATE productos SET stock_minimo = 5"));
    const QJsonObject r = suscribir(7, "inventario", {{"texto", ""}, {"estado", "Todos"}});
    const QString sub = r.value("sub").toString();
    CopiaConsulta copia(r);
    EXPECT_EQ(copia.valor().value("filas")[0].toObject().value("estado").toString(), "Agotado");
    // A filter is a subscription of its own, computed from the kept catalogue.
    const QJsonObject filtrada = suscribir(7, "inventario", {{"texto", "zz"}});
    EXPECT_EQ(CopiaConsulta(filtrada).valor()["filas"].toArray().size(), 0);
    consultas->desuscribir(8, sub); // another page's subscription stays open
    consultas->desuscribir(7, filtrada.value("sub").toString());
    QSignalSpy empujes(consultas.get(), &ConsultasVivas::cambios);
    stock("p", "20");
    ASSERT_TRUE(esperar([&] { return !empujesDe(empujes, sub).isEmpty(); }));
    for (const QJsonObject &c : empujesDe(empujes, sub))
        copia.aplicar(c);
    const QJsonObject nuevo = copia.valor();
    EXPECT_EQ(nuevo.value("filas")[0].toObject().value("estado").toString(), "En stock");
    EXPECT_EQ(nuevo.value("resumen")["agotados"].toInt(), 0);
    // Only the changed row travels, with the figures.
    const QJsonObject ultimo = empujesDe(empujes, sub).last();
    EXPECT_FALSE(ultimo.contains("filas"));
    EXPECT_EQ(ultimo.value("poner").toArray().size(), 1);
}

// The margin report prices over cost with the configuration's IVA: a new IVA (a refresh of
// the configuration) lists the products again without any table changing.
TEST_F(InventarioTest, MarginReportFollowsTheIva)
{
    e->producto("p", "Pan");
    ASSERT_TRUE(e->bd->ejecutar("UPDATE productos SET precio_venta = '1308'"));
    stock("p", "10", "1000");
    ASSERT_TRUE(e->config->guardarConfig({{"iva_pct", 19}}));
    const QJsonObject r = suscribir(3, "preciosMargen");
    CopiaConsulta copia(r);
    // Cost 1000 with IVA 19: the minimum is 1309, so a price of 1308 is listed.
    EXPECT_EQ(copia.valor().value("filas").toArray().size(), 1);
    QSignalSpy empujes(consultas.get(), &ConsultasVivas::cambios);
    ASSERT_TRUE(e->config->guardarConfig({{"iva_pct", 0}}));
    ASSERT_TRUE(esperar([&] { return empujes.size() > 0; }));
    for (const QJsonObject &c : empujesDe(empujes, r.value("sub").toString()))
        copia.aplicar(c);
    // Without IVA the minimum is 1100: the price no longer is under it.
    EXPECT_TRUE(copia.valor().value("filas").toArray().isEmpty());
}

// After a sale the inventory reads again only the products whose lots the sale took from;
// after a download that replaced lots, all of them. Over a random shift (sales, downloads that
// change, add and remove lots or bring nothing, new products with their initial stock) what it
// keeps always equals a whole read: every row's stock, cost, margin and state, the four
// figures, and the page the screen gets.
TEST_F(InventarioTest, LotsKeptUpToDateEqualAWholeRead)
{
    nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
    e->entrar();
    Sincronizacion sync(*e->bd, *e->almacen, *e->cliente, *e->identidad, *e->config, *e->colaVentas, *e->pendientes,
                        e->reloj);
    TurnoLotes turno{nube, *e->bd, *e->colaVentas, *e->pendientes, sync};
    turno.sembrar(40);
    ASSERT_TRUE(s->catalogo());
    for (int i = 0; i < 200; ++i) {
        const QString evento = turno.paso();
        SCOPED_TRACE(QStringLiteral("paso %1: %2").arg(i).arg(evento).toStdString());
        const auto kept = s->catalogo();
        ASSERT_TRUE(kept) << kept.error().toStdString();
        const auto entero = Catalogo::leer(*e->bd);
        ASSERT_TRUE(entero) << entero.error().toStdString();
        const Catalogo &a = *kept.valor(), &b = entero.valor();
        ASSERT_EQ(a.filas().size(), b.filas().size());
        for (size_t f = 0; f < a.filas().size(); ++f) {
            const FilaInventario &x = a.filas()[f], &y = b.filas()[f];
            ASSERT_EQ(x.id, y.id);
            EXPECT_EQ(x.stock, y.stock) << x.id.toStdString();
            EXPECT_EQ(x.costo, y.costo) << x.id.toStdString();
            EXPECT_EQ(x.margen, y.margen) << x.id.toStdString();
            EXPECT_EQ(x.estado, y.estado) << x.id.toStdString();
        }
        EXPECT_EQ(a.resumen().json(), b.resumen().json());
        EXPECT_EQ(a.pagina({}, {}), b.pagina({}, {}));
    }
}

static constexpr char kCarpetaHijo[] = "MURENDAL_CONTEO_CARPETA";

// Runs only inside the child process: counts of 20 lines, one after another, until killed.
TEST(ConteoInterrumpido, Hijo)
{
    const QString carpeta = qEnvironmentVariable(kCarpetaHijo);
    if (carpeta.isEmpty())
        GTEST_SKIP() << "solo como proceso hijo";
    NubeFalsa nube;
    Entorno e(nube, carpeta);
    Puente puente;
    ConsultasVivas consultas(*e.bd);
    ServicioInventario s(puente, *e.bd, *e.pendientes, consultas, {});
    for (int conteo = 0;; ++conteo) {
        QJsonArray lineas;
        for (int i = 0; i < 20; ++i)
            lineas.append(QJsonObject{{"producto_id", QStringLiteral("p%1").arg(i)}, {"actual", conteo},
                                      {"contado", conteo + 1}});
        if (!terminar(s.contar({{"lineas", lineas}})))
            return;
        std::printf("ok %d\n", conteo);
        std::fflush(stdout);
    }
}

TEST(ConteoInterrumpido, AKilledCountLeavesAllOrNone)
{
    QTemporaryDir dir;
    {
        NubeFalsa nube;
        Entorno e(nube, dir.path());
        ASSERT_TRUE(e.almacen->guardar(kClaveNegocioActivo, "n1"));
        for (int i = 0; i < 20; ++i)
            e.producto(QStringLiteral("p%1").arg(i), QStringLiteral("P%1").arg(i));
    }
    QProcess hijo;
    QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(kCarpetaHijo, dir.path());
    hijo.setProcessEnvironment(entorno);
    hijo.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ConteoInterrumpido.Hijo"});
    ASSERT_TRUE(hijo.waitForStarted());
    int hechos = 0;
    ASSERT_TRUE(esperar([&] {
        hechos += int(hijo.readAllStandardOutput().count("ok "));
        return hechos >= 15;
    }, 60000));
    hijo.kill(); // SIGKILL, most likely in the middle of a count
    hijo.waitForFinished();

    NubeFalsa nube;
    Entorno e(nube, dir.path());
    const qint64 registros = e.contar("SELECT count(*) FROM pendientes WHERE tipo = 'ajuste'");
    EXPECT_EQ(registros % 20, 0) << registros; // whole counts only
    EXPECT_GE(registros, qint64(hechos) * 20);
    const auto porProducto =
        e.bd->filas("SELECT json_extract(payload, '$.p_producto_id') AS p, count(*) AS n FROM pendientes GROUP BY p").valor();
    for (const QJsonObject &f : porProducto)
        EXPECT_EQ(f.value("n").toInteger(), registros / 20);
    std::printf("conteo: %d conteos informados, %lld registros en disco\n", hechos, registros);
}
