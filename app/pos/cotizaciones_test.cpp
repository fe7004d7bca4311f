/*
 * Exercises quotes end to end through a ProgramaPos, calling the bridge commands and reading the
 * cotizacionesAbiertas query and the cart's JSON. Quotes are seeded straight into the cotizaciones
 * table in the shape a download leaves, with items as JSON text and a backend number. lineas
 * flattens cart lines into compact strings, so each test can compare the whole cart at once. The
 * cases cover saving, loading valid and expired quotes, asking before replacing a cart, re-saving,
 * searching, voiding, a failing write, flavours and a repeated product.
 */
#include "cotizaciones.h"
#include "prueba_pos.h"

#include "rules/cotizacion.h"

#include <QTimeZone>

using namespace murendal;
using namespace murendal::pos;
using namespace murendal::pos::prueba;

namespace {

QStringList lineas(const QJsonObject &carrito)
{
    // Each line becomes "name×quantity@unit price", plus " manual" and " libre" when those flags
    // are set. For example, two ibuprofen at a quoted 2500 give "Ibuprofeno×2@2500 manual".
    QStringList l;
    for (const QJsonValue &v : carrito.value("lineas").toArray()) {
        const QJsonObject o = v.toObject();
        l << QString("%1×%2@%3%4%5")
                     .arg(o.value("nombre").toString())
                     .arg(o.value("cantidad").toDouble())
                     .arg(o.value("precioUnitario").toDouble())
                     .arg(o.value("manual").toBool() ? " manual" : "")
                     .arg(o.value("libre").toBool() ? " libre" : "");
    }
    return l;
}

// A quote stored as the download leaves it: a number from the backend and items as JSON text.
void cotizacionBajada(ProgramaPos &p, const QString &id, const QJsonValue &numero, const QString &cliente,
                      const QJsonArray &items, const QDateTime &vence, const QString &creada = "2026-06-01T10:00:00.000Z")
{
    // Total is stored as the text '0', the state is always 'abierta', the business is 'n1', and
    // the expiry is written in UTC with milliseconds.
    p.sql("INSERT INTO cotizaciones (id, numero, cliente_nombre, items, total, estado, vence_at, created_at, negocio_id) "
          "VALUES (?, ?, ?, ?, '0', 'abierta', ?, ?, 'n1')",
          {id, numero, cliente, QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact)),
           vence.toUTC().toString(Qt::ISODateWithMs), creada});
}

QJsonObject item(const QJsonValue &productoId, const QString &nombre, double cantidad, double precio,
                 const QJsonValue &descripcion = QJsonValue::Null)
{
    // ref_usd is always null, so loading never has a dollar reference to carry.
    return {{"producto_id", productoId}, {"nombre", nombre}, {"cantidad", cantidad}, {"precio", precio},
            {"ref_usd", QJsonValue::Null}, {"descripcion", descripcion}};
}

} // namespace

TEST(Cotizaciones, GuardarVaciaElCarritoYLaListaLaMuestraSinNumero)
{
    QTemporaryDir dir;
    ProgramaPos p(dir.path());
    p.negocio("n1");
    p.producto("ibu", "Ibuprofeno", "2990");
    p.valor("agregarProducto", {{"id", "ibu"}});
    p.valor("agregarProducto", {{"id", "ibu"}});
    p.valor("agregarMontoLibre", {{"descripcion", "Envío"}, {"precio", "1500"}});

    // The name has surrounding spaces, so the saved "Cliente: Ana" shows the trim. An empty note
    // leaves no note.
    const QJsonObject r = p.valor("guardarCotizacionActual", {{"nombre", "  Ana  "}, {"telefono", "912345678"}, {"nota", ""}});
    EXPECT_EQ(r.value("mensaje").toString(), "Cotización guardada ✓");
    EXPECT_EQ(r.value("titulo").toString(), "Enviar cotización por WhatsApp");
    EXPECT_EQ(r.value("telefono").toString(), "912345678");
    EXPECT_TRUE(r.value("texto").toString().contains("Cliente: Ana")) << r.value("texto").toString().toStdString();
    // Two ibuprofen at 2990 plus shipping at 1500 give 2×2990+1500 = 7480.
    EXPECT_TRUE(r.value("texto").toString().contains("*TOTAL: $7.480*")) << r.value("texto").toString().toStdString();
    EXPECT_TRUE(p.carrito().value("lineas").toArray().isEmpty());

    const QJsonArray lista = p.consulta("cotizacionesAbiertas");
    ASSERT_EQ(lista.size(), 1);
    const QJsonObject c = lista[0].toObject();
    // The quote exists only in the outbox, so it lists with a null number.
    EXPECT_TRUE(c.value("numero").isNull());
    EXPECT_EQ(c.value("cliente_nombre").toString(), "Ana");
    EXPECT_EQ(c.value("total").toDouble(), 7480);
    // Two ibuprofen plus one shipping line make 3 units.
    EXPECT_EQ(c.value("unidades").toDouble(), 3);
    EXPECT_TRUE(c.value("vigente").toBool());
    const QJsonArray items = c.value("items").toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toObject().value("producto_id").toString(), "ibu");
    EXPECT_TRUE(items[1].toObject().value("producto_id").isNull());
    EXPECT_EQ(items[1].toObject().value("nombre").toString(), "Envío");
    // One local row and its outbox record, written together.
    EXPECT_EQ(p.datos->bd()->filas("SELECT id FROM pendientes WHERE tipo = 'cotizacion'").valor().size(), 1);
}

TEST(Cotizaciones, CargarLaPrecioCotizadoVencidaYProductoQueYaNoEsta)
{
    const QDateTime ahora = QDateTime::currentDateTimeUtc();
    struct Caso {
        const char *nombre;
        QDateTime vence;
        QStringList esperado;
        QString mensaje;
    } casos[] = {
        // Valid: a quoted price equal to today's gets no manual price; a different one does.
        {"vigente", ahora.addDays(3),
         {"Ibuprofeno×2@2500 manual", "Pan×3@150", "Paracetamol×1@990 libre", "Envío×1@1500 libre"}, ""},
        // Expired: catalogue items at today's prices, free items (and the inactive product) at the quoted ones.
        {"vencida", ahora.addDays(-1),
         {"Ibuprofeno×2@2990", "Pan×3@150", "Paracetamol×1@990 libre", "Envío×1@1500 libre"},
         "Cotización vencida: se cobra con los precios de hoy."},
    };
    for (const Caso &caso : casos) {
        SCOPED_TRACE(caso.nombre);
        QTemporaryDir dir;
        ProgramaPos p(dir.path());
        p.negocio("n1");
        p.producto("ibu", "Ibuprofeno", "2990");
        p.producto("pan", "Pan", "150");
        p.producto("para", "Paracetamol", "1200", 10, false);
        // Paracetamol is priced at 1200 in the catalogue but quoted at 990, and it comes back as a
        // free line in both cases. The shipping line has no product id at all.
        cotizacionBajada(p, "q1", 7, "Ana",
                         {item("ibu", "Ibuprofeno", 2, 2500), item("pan", "Pan", 3, 150), item("para", "Paracetamol", 1, 990),
                          item(QJsonValue::Null, "Envío", 1, 1500)},
                         caso.vence);
        // The cart is empty, so no reemplazar flag is needed.
        const QJsonObject r = p.valor("cargarCotizacion", {{"id", "q1"}});
        EXPECT_EQ(r.value("mensaje").toString(), caso.mensaje);
        const QJsonObject carrito = p.carrito();
        EXPECT_EQ(lineas(carrito), caso.esperado);
        const QJsonObject enlazada = carrito.value("cotizacion").toObject();
        EXPECT_EQ(enlazada.value("id").toString(), "q1");
        // The number was stored as the integer 7 and comes back as the text "7".
        EXPECT_EQ(enlazada.value("numero").toString(), "7");
        // The expiry message appears only for the expired case, and vigente tracks it.
        EXPECT_EQ(enlazada.value("vigente").toBool(), caso.mensaje.isEmpty());
        // The product no longer sold is sent without a product id.
        EXPECT_TRUE(carrito.value("lineas").toArray()[2].toObject().value("productoId").isNull());
    }
}

TEST(Cotizaciones, UnCarritoConLineasNoSeReemplazaSinPreguntar)
{
    QTemporaryDir dir;
    ProgramaPos p(dir.path());
    p.negocio("n1");
    p.producto("pan", "Pan", "150");
    cotizacionBajada(p, "q1", 1, "Ana", {item("pan", "Pan", 5, 150)}, QDateTime::currentDateTimeUtc().addDays(2));
    p.valor("agregarMontoLibre", {{"descripcion", "Varios"}, {"precio", "700"}});
    // A cart with a line refuses the load and stays exactly as it was.
    EXPECT_EQ(p.error("cargarCotizacion", {{"id", "q1"}}), "Hay una venta en curso. ¿Reemplazarla por la cotización?");
    EXPECT_EQ(lineas(p.carrito()), QStringList{"Varios×1@700 libre"});
    // With reemplazar set, the open sale is discarded for the quote's single line.
    p.valor("cargarCotizacion", {{"id", "q1"}, {"reemplazar", true}});
    EXPECT_EQ(lineas(p.carrito()), QStringList{"Pan×5@150"});
}

TEST(Cotizaciones, GuardarDeNuevoConservaIdNumeroYCreacion)
{
    QTemporaryDir dir;
    ProgramaPos p(dir.path());
    p.negocio("n1");
    p.producto("pan", "Pan", "150");
    // The quote expired two days ago and has a fixed creation time, so the re-save must restore
    // validity while keeping that time.
    cotizacionBajada(p, "q1", 112, "Ana", {item("pan", "Pan", 5, 150)}, QDateTime::currentDateTimeUtc().addDays(-2),
                     "2026-01-02T03:04:05.000Z");
    p.valor("cargarCotizacion", {{"id", "q1"}});
    // Five loaded plus one added make the 6 units checked below.
    p.valor("agregarProducto", {{"id", "pan"}});
    // An empty name and phone still leave the linked quote's id, number and creation untouched.
    p.valor("guardarCotizacionActual", {{"nombre", ""}, {"telefono", ""}, {"nota", "retira el sábado"}});

    const QJsonArray lista = p.consulta("cotizacionesAbiertas");
    ASSERT_EQ(lista.size(), 1); // the unsent change shows in place of the row, with the backend's number
    const QJsonObject c = lista[0].toObject();
    EXPECT_EQ(c.value("id").toString(), "q1");
    EXPECT_EQ(c.value("numero").toString(), "112");
    EXPECT_EQ(c.value("created_at").toString(), "2026-01-02T03:04:05.000Z");
    EXPECT_EQ(c.value("nota").toString(), "retira el sábado");
    EXPECT_EQ(c.value("unidades").toDouble(), 6);
    EXPECT_TRUE(c.value("vigente").toBool()); // seven days from now again
    const QDateTime vence = QDateTime::fromString(c.value("vence_at").toString(), Qt::ISODateWithMs);
    EXPECT_GT(vence, QDateTime::currentDateTimeUtc().addDays(6));
}

TEST(Cotizaciones, BusquedaPorClienteONumero)
{
    QTemporaryDir dir;
    ProgramaPos p(dir.path());
    p.negocio("n1");
    const QDateTime vence = QDateTime::currentDateTimeUtc().addDays(1);
    // Creation dates order the open quotes b, c, a. Quote d is the newest but is marked charged
    // below, so it never lists.
    cotizacionBajada(p, "a", 112, "Ana", {}, vence, "2026-06-01T10:00:00.000Z");
    cotizacionBajada(p, "b", 7, "Local 12 Sur", {}, vence, "2026-06-03T10:00:00.000Z");
    cotizacionBajada(p, "c", 30, "Berta", {}, vence, "2026-06-02T10:00:00.000Z");
    cotizacionBajada(p, "d", QJsonValue::Null, "bodega 12", {}, vence, "2026-06-04T10:00:00.000Z");
    p.sql("UPDATE cotizaciones SET estado = 'cobrada' WHERE id = 'd'");
    const auto ids = [&](const QString &busqueda) {
        QStringList l;
        for (const QJsonValue &v : p.consulta("cotizacionesAbiertas", {{"busqueda", busqueda}}))
            l << v.toObject().value("id").toString();
        return l;
    };
    EXPECT_EQ(ids(""), (QStringList{"b", "c", "a"})); // newest first, only open ones
    // " 12 " matches b by name and a by number 112. "bodega 12" would also match but is not open.
    EXPECT_EQ(ids(" 12 "), (QStringList{"b", "a"}));
    // Uppercase search text still matches "Berta".
    EXPECT_EQ(ids("BERTA"), QStringList{"c"});
}

TEST(Cotizaciones, AnularLaSacaDeLaLista)
{
    QTemporaryDir dir;
    ProgramaPos p(dir.path());
    p.negocio("n1");
    cotizacionBajada(p, "q1", 4, "Ana", {item(QJsonValue::Null, "Varios", 1, 100)}, QDateTime::currentDateTimeUtc().addDays(1));
    EXPECT_EQ(p.consulta("cotizacionesAbiertas").size(), 1);
    // The call is made for its effect; the list is then checked.
    p.pedir("anularCotizacion", {{"id", "q1"}});
    EXPECT_TRUE(p.consulta("cotizacionesAbiertas").isEmpty());
    // The table row itself now reads anulada and keeps its number 4.
    const auto fila = p.datos->bd()->fila("SELECT estado, numero FROM cotizaciones WHERE id = 'q1'").valor();
    EXPECT_EQ(fila->value("estado").toString(), "anulada");
    EXPECT_EQ(fila->value("numero").toInteger(), 4);
}

// A save or a void that cannot be written says so, and changes nothing.
TEST(Cotizaciones, UnaEscrituraFallidaLoDiceYNoCambiaNada)
{
    QTemporaryDir dir;
    ProgramaPos p(dir.path());
    p.negocio("n1");
    p.producto("pan", "Pan", "150");
    cotizacionBajada(p, "q1", 4, "Ana", {item("pan", "Pan", 1, 150)}, QDateTime::currentDateTimeUtc().addDays(1));
    p.valor("agregarProducto", {{"id", "pan"}});
    // The trigger aborts every insert into pendientes, so both the save and the void fail at their
    // write.
    p.sql("CREATE TRIGGER lleno BEFORE INSERT ON pendientes BEGIN SELECT RAISE(ABORT, 'disco lleno'); END");

    EXPECT_TRUE(p.error("guardarCotizacionActual", {{"nombre", "Ana"}}).startsWith("No se pudo guardar la cotización"));
    // The failed save leaves the cart with its one line, and the table keeps only the seeded row.
    EXPECT_EQ(lineas(p.carrito()), QStringList{"Pan×1@150"});
    EXPECT_EQ(p.datos->bd()->filas("SELECT id FROM cotizaciones").valor().size(), 1);

    EXPECT_TRUE(p.error("anularCotizacion", {{"id", "q1"}}).startsWith("No se pudo anular la cotización"));
    // The failed void leaves the quote open and listed.
    EXPECT_EQ(p.consulta("cotizacionesAbiertas").size(), 1);
}

TEST(Cotizaciones, LineaConSaboresVuelveConSusSabores)
{
    QTemporaryDir dir;
    ProgramaPos p(dir.path());
    p.negocio("n1");
    p.producto("pal", "Paleta", "1000");
    cotizacionBajada(p, "q1", 1, "Ana", {item("pal", "Paleta", 2, 1000, "Mora, Coco")},
                     QDateTime::currentDateTimeUtc().addDays(1));
    p.valor("cargarCotizacion", {{"id", "q1"}});
    const QJsonObject l = p.carrito().value("lineas").toArray()[0].toObject();
    // The flavoured line gets its own suffixed line id, while productoId stays the product's.
    EXPECT_EQ(l.value("id").toString(), "pal#cot-0");
    EXPECT_EQ(l.value("productoId").toString(), "pal");
    // The description "Mora, Coco" is split back into two flavours.
    EXPECT_EQ(l.value("sabores").toArray(), (QJsonArray{"Mora", "Coco"}));
    // Quoted at the catalogue's 1000, so it is not a manual price.
    EXPECT_FALSE(l.value("manual").toBool());
    // Saved again, the flavours travel as the item's description.
    p.valor("guardarCotizacionActual", {{"nombre", "Ana"}});
    const QJsonObject c = p.consulta("cotizacionesAbiertas")[0].toObject();
    EXPECT_EQ(c.value("items").toArray()[0].toObject().value("descripcion").toString(), "Mora, Coco");
}

// A product quoted twice (a quote made in the web back office) comes back as two lines, each
// with its own id and its own quoted price: one id for both would make "+", the typed
// quantity, the manual price and "Quitar" act on the wrong line.
TEST(Cotizaciones, UnProductoRepetidoVuelveEnDosLineas)
{
    QTemporaryDir dir;
    ProgramaPos p(dir.path());
    p.negocio("n1");
    p.producto("pan", "Pan", "150");
    cotizacionBajada(p, "q1", 2, "Ana", {item("pan", "Pan", 2, 150), item("pan", "Pan", 3, 120)},
                     QDateTime::currentDateTimeUtc().addDays(1));
    p.valor("cargarCotizacion", {{"id", "q1"}});
    // The second copy was quoted at 120, below the catalogue's 150, so only it is manual.
    EXPECT_EQ(lineas(p.carrito()), (QStringList{"Pan×2@150", "Pan×3@120 manual"}));
    const QJsonArray filas = p.carrito().value("lineas").toArray();
    EXPECT_EQ(filas[0].toObject().value("id").toString(), "pan");
    // The first line keeps the plain product id; the second gets the suffix of its item position,
    // 1.
    EXPECT_EQ(filas[1].toObject().value("id").toString(), "pan#cot-1");
    EXPECT_EQ(filas[1].toObject().value("productoId").toString(), "pan");

    // Adding one to the suffixed line and removing "pan" must touch different lines, leaving only
    // "Pan×4@120 manual".
    p.valor("sumarCantidad", {{"lineaId", "pan#cot-1"}, {"delta", 1}});
    p.valor("quitarLinea", {{"lineaId", "pan"}});
    EXPECT_EQ(lineas(p.carrito()), QStringList{"Pan×4@120 manual"});
}
