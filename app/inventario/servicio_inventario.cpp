#include "servicio_inventario.h"

#include "informes.h"

#include "data/configuracion.h"
#include "data/consultas_vivas.h"
#include "data/memoria.h"
#include "data/pendientes.h"
#include "data/servicios_datos.h"
#include "data/sincronizacion.h"
#include "data/tiempo.h"
#include "rules/busqueda.h"
#include "rules/existencias.h"
#include "rules/lectura_json.h"
#include "rules/negocio.h"
#include "rules/numeros.h"
#include "rules/tecleado.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace murendal::inventario {

using datos::Filas;

static const QString kNoSeGuardo = QStringLiteral("No se pudo guardar.");

const QStringList &motivosAjuste()
{
    static const QStringList m = {"conteo", "merma", "correccion", "robo", "vencido", "otros"};
    return m;
}

static bool verdadero(const QJsonValue &v)
{
    return v.isBool() ? v.toBool() : leerNumero(v) == 1;
}

// A record id made by the page, or a new one: only the UUID form is taken.
static QString idRegistro(const QJsonValue &v)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    const QString t = v.toString().toLower();
    return uuid.match(t).hasMatch() ? t : datos::nuevoUuid();
}

ServicioInventario::ServicioInventario(Puente &puente, datos::BdLocal &bd, datos::Pendientes &pendientes,
                                       datos::ConsultasVivas &consultas, FuentesInventario fuentes, QObject *parent)
    : QObject(parent), m_bd(bd), m_pendientes(pendientes), m_fuentes(std::move(fuentes)), m_vistas(puente, bd, this)
{
    if (!m_fuentes.ahoraMs)
        m_fuentes.ahoraMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!m_fuentes.config)
        m_fuentes.config = [] { return ConfigNegocio{}; };
    anotarAplicados();
    connect(&bd, &datos::BdLocal::filasCambiadas, this, [this](const datos::CambiosFilas &c) { m_lotes.anotar(c); });
    connect(&bd, &datos::BdLocal::tablasCambiadas, this, [this](const QSet<QString> &tablas) {
        static const QSet<QString> catalogo = {"productos", "categorias"};
        // Products change seldom and are read again whole; a sale moves a few lots (their
        // products are read again), a lots download the lots, an upload only the outbox.
        if (tablas.intersects(catalogo))
            m_catalogo.reset();
        m_porSubirSucio |= tablas.contains("pendientes");
    });
    // The margin report reads the IVA of the configuration, which is kept outside the tables.
    if (m_fuentes.almacen)
        connect(m_fuentes.almacen, &datos::AlmacenLocal::cambiado, this, [this](const QString &clave) {
            if (clave == QLatin1String(datos::kClaveConfig))
                m_vistas.invalidar({clave});
        });
    registrarComandos(puente);
    definirVistas();
    definirConsultas(consultas);
}

// At start no download has come yet in this run: what went up before is taken as held by the
// lots this device has, the best guess until the first lots download says exactly.
void ServicioInventario::anotarAplicados()
{
    const auto f = m_bd.filas(QStringLiteral("SELECT id FROM pendientes WHERE subida = 1 AND tipo IN ('ajuste', 'compra')"));
    if (!f)
        return; // none is taken as held: at worst an adjustment starts from a count too high until the first download
    QSet<QString> ids;
    for (const QJsonObject &p : f.valor())
        ids.insert(p.value("id").toString());
    anotarAplicados(ids);
}

void ServicioInventario::anotarAplicados(const QSet<QString> &subidosAlPedir)
{
    m_aplicados = subidosAlPedir;
    m_porSubirSucio = true;
}

Resultado<const Catalogo *> ServicioInventario::catalogo()
{
    if (!m_catalogo) {
        const auto porSubir = m_pendientes.stockEnEspera(m_aplicados);
        if (!porSubir)
            return Fallo{porSubir.error()};
        auto c = Catalogo::leer(m_bd, porSubir.valor());
        if (!c)
            return Fallo{c.error()};
        m_catalogo = std::move(c.valor());
        datos::devolverMemoriaLibre(); // what the reading built and dropped, and a former catalogue
        m_porSubirSucio = false;
        m_lotes.olvidar();
        return &*m_catalogo;
    }
    if (m_lotes.todas() || m_lotes.hayFilas()) {
        const bool todas = m_lotes.todas();
        const auto r = todas ? m_catalogo->releerLotes(m_bd) : m_catalogo->releerLotesDe(m_bd, m_lotes.filasJson());
        if (!r) {
            m_lotes.releerTodo();
            return Fallo{r.error()};
        }
        m_lotes.olvidar();
        // The outbox part follows the lots when one may have gone (a deletion asks for a whole
        // read): an initial stock counts there once its local lot is gone. A sale only moves
        // quantities.
        m_porSubirSucio |= todas;
    }
    if (m_porSubirSucio) {
        const auto porSubir = m_pendientes.stockEnEspera(m_aplicados);
        if (!porSubir)
            return Fallo{porSubir.error()};
        m_catalogo->cambiarPorSubir(porSubir.valor());
        m_porSubirSucio = false;
    }
    return &*m_catalogo;
}

bool ServicioInventario::yaEncolado(const QString &tipo, const QString &pId)
{
    return m_pendientes.yaEncolado(tipo, QStringLiteral("p_id"), pId);
}

// ---------------------------------------------------------------- product editor

static const char *const kCamposBase[] = {"nombre", "codigo_barras", "categoria_id", "precio_venta",
                                          "precio_ref_usd", "stock_minimo", "es_servicio", "activo"};
static const char *const kCamposExtra[] = {"precio_mayoreo", "precio_ref_usd_mayoreo", "opciones_precio",
                                           "sabores_requeridos", "por_peso", "codigo_caja", "principio_activo",
                                           "foto_url"};

Resultado<QJsonObject> ServicioInventario::producto(const QString &id)
{
    const auto f = m_bd.fila(QStringLiteral("SELECT id, nombre, codigo_barras, categoria_id, precio_venta, precio_ref_usd, "
                                            "stock_minimo, es_servicio, activo, precio_mayoreo, precio_ref_usd_mayoreo, "
                                            "opciones_precio, sabores_requeridos, por_peso, codigo_caja, "
                                            "principio_activo, foto_url FROM productos WHERE id = ?"),
                             {id});
    if (!f)
        return Fallo{f.error()};
    if (!f.valor())
        return Fallo{QStringLiteral("Ese producto ya no está en este equipo.")};
    const QJsonObject p = *f.valor();
    // Stored numbers shown as the editor reads them back: "1500.00" as 1500, null as empty.
    const auto numeroTexto = [](const QJsonValue &v) {
        const auto n = numeroSiHay(v);
        if (!n)
            return QString();
        return std::isfinite(*n) ? textoTecleable(*n) : textoDe(v);
    };
    QJsonArray opciones;
    const QJsonValue crudas = p.value("opciones_precio");
    const QJsonArray lista = crudas.isString() ? QJsonDocument::fromJson(crudas.toString().toUtf8()).array()
                                               : crudas.toArray();
    for (const QJsonValue &o : lista)
        opciones.append(QJsonObject{{"nombre", o.toObject().value("nombre").toString()},
                                    {"precio", numeroTexto(o.toObject().value("precio"))}});
    return QJsonObject{{"id", id},
                       {"nombre", p.value("nombre").toString()},
                       {"codigo_barras", p.value("codigo_barras").toString()},
                       {"categoria_id", p.value("categoria_id")},
                       {"precio_venta", numeroTexto(p.value("precio_venta"))},
                       {"precio_ref_usd", numeroTexto(p.value("precio_ref_usd"))},
                       {"stock_minimo", numeroTexto(p.value("stock_minimo"))},
                       {"es_servicio", verdadero(p.value("es_servicio"))},
                       {"activo", verdadero(p.value("activo"))},
                       {"precio_mayoreo", numeroTexto(p.value("precio_mayoreo"))},
                       {"precio_ref_usd_mayoreo", numeroTexto(p.value("precio_ref_usd_mayoreo"))},
                       {"opciones_precio", opciones},
                       {"sabores_requeridos", numeroTexto(p.value("sabores_requeridos"))},
                       {"por_peso", verdadero(p.value("por_peso"))},
                       {"codigo_caja", p.value("codigo_caja").toString()},
                       {"principio_activo", p.value("principio_activo").toString()},
                       {"foto_url", p.value("foto_url").toString()}};
}

namespace {

// The editor's typed values as the writer takes them, or the text that says what is wrong.
struct ProductoNormal {
    QJsonObject campos;   // kCamposBase and kCamposExtra, normalised
    double stockInicial = 0;
};

// A typed field of the editor as its kind of number is written, empty as nothing; a text that
// can't be read names its field. Prices stop at the unit-price bound.
Resultado<std::optional<double>> numeroCampo(const QJsonValue &v, ClaseNumero clase, const QString &etiqueta,
                                             double maximo)
{
    const auto x = leerTecleado(textoDe(v), clase);
    if (!x)
        return Fallo{x.error() == QLatin1String("No puede ser negativo.")
                         ? QStringLiteral("Los precios y los stocks no pueden ser negativos.")
                         : etiqueta + QStringLiteral(": ") + x.error()};
    if (x.valor() && *x.valor() > maximo)
        return Fallo{etiqueta + QStringLiteral(": Monto demasiado grande.")};
    return x;
}

// A picture's address: a web address, as the field asks for.
bool direccionWeb(const QString &t)
{
    const QUrl url(t, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

Resultado<ProductoNormal> normalizar(const QJsonObject &v, bool nuevo, const QString &moneda)
{
    ProductoNormal n;
    QJsonObject &c = n.campos;
    const QString nombre = textoDe(v.value("nombre")).trimmed();
    if (nombre.isEmpty())
        return Fallo{QStringLiteral("El nombre es obligatorio.")};
    const bool servicio = verdadero(v.value("es_servicio"));
    const ClaseNumero precios = claseMonto(moneda);
    struct Campo {
        const char *clave;
        const char *etiqueta;
        ClaseNumero clase;
        double maximo;
    };
    const Campo campos[] = {
        {"precio_venta", "Precio de venta", precios, kMaxPrecio},
        {"precio_ref_usd", "Precio ref. USD", ClaseNumero::Centavos, kMaxPrecio},
        {"stock_minimo", "Stock mínimo", ClaseNumero::Unidades, kMaxCantidad},
        {"stock_inicial", "Stock inicial", ClaseNumero::Unidades, kMaxCantidad},
        {"precio_mayoreo", "Precio mayoreo", precios, kMaxPrecio},
        {"precio_ref_usd_mayoreo", "Mayoreo ref. USD", ClaseNumero::Centavos, kMaxPrecio},
        {"sabores_requeridos", "Sabores a elegir", ClaseNumero::Unidades, kMaxCantidad},
    };
    QHash<QString, std::optional<double>> leidos;
    for (const Campo &f : campos) {
        // A disabled field is exempt: a service has no price to check, a product edited no initial stock.
        if ((servicio && f.clave == QLatin1String("precio_venta")) || (!nuevo && f.clave == QLatin1String("stock_inicial")))
            continue;
        const auto x = numeroCampo(v.value(QLatin1String(f.clave)), f.clase, QString::fromUtf8(f.etiqueta), f.maximo);
        if (!x)
            return Fallo{x.error()};
        leidos.insert(QLatin1String(f.clave), x.valor());
    }
    const auto precio = leidos.value("precio_venta");
    const auto ref = leidos.value("precio_ref_usd");
    const auto minimo = leidos.value("stock_minimo");
    const auto inicial = leidos.value("stock_inicial");
    const auto mayoreo = leidos.value("precio_mayoreo");
    const auto refMayoreo = leidos.value("precio_ref_usd_mayoreo");
    const auto sabores = leidos.value("sabores_requeridos");
    // The initial stock is rounded by the writer, like every adjustment.
    bool fraccion = false;
    for (const auto &entero : {minimo, sabores})
        fraccion |= entero && *entero != std::floor(*entero);
    if (!servicio && !(precio.value_or(0) > 0))
        return Fallo{QStringLiteral("Pon un precio de venta.")};
    if (fraccion)
        return Fallo{QStringLiteral("El stock mínimo y los sabores van en unidades enteras.")};
    QJsonArray opciones;
    for (const QJsonValue &o : v.value("opciones_precio").toArray()) {
        const QString on = textoDe(o.toObject().value("nombre")).trimmed();
        const QString pt = textoDe(o.toObject().value("precio")).trimmed();
        if (on.isEmpty() && pt.isEmpty())
            continue;
        const auto op = numeroCampo(pt, precios, QStringLiteral("Precio de %1").arg(on.isEmpty() ? QStringLiteral("la opción") : on),
                                    kMaxPrecio);
        if (!op)
            return Fallo{op.error()};
        if (on.isEmpty() || !(op.valor().value_or(0) > 0))
            return Fallo{QStringLiteral("Cada opción de precio necesita un nombre y un precio mayor que 0.")};
        opciones.append(QJsonObject{{"nombre", on}, {"precio", *op.valor()}});
    }
    const QString foto = textoDe(v.value("foto_url")).trimmed();
    if (!foto.isEmpty() && !direccionWeb(foto))
        return Fallo{QStringLiteral("La foto va como dirección web (https://…).")};
    c.insert("nombre", nombre);
    c.insert("codigo_barras", textoONulo(v.value("codigo_barras")));
    c.insert("categoria_id", textoONulo(v.value("categoria_id")));
    c.insert("precio_venta", precio.value_or(0));
    c.insert("precio_ref_usd", ref ? QJsonValue(*ref) : nulo());
    c.insert("stock_minimo", minimo.value_or(0));
    c.insert("es_servicio", servicio);
    c.insert("activo", nuevo ? true : verdadero(v.value("activo")));
    c.insert("precio_mayoreo", mayoreo ? QJsonValue(*mayoreo) : nulo());
    c.insert("precio_ref_usd_mayoreo", refMayoreo ? QJsonValue(*refMayoreo) : nulo());
    c.insert("opciones_precio", opciones.isEmpty() ? nulo() : QJsonValue(opciones));
    c.insert("sabores_requeridos", sabores ? QJsonValue(*sabores) : nulo());
    c.insert("por_peso", verdadero(v.value("por_peso")));
    c.insert("codigo_caja", textoONulo(v.value("codigo_caja")));
    c.insert("principio_activo", textoONulo(v.value("principio_activo")));
    c.insert("foto_url", textoONulo(v.value("foto_url")));
    n.stockInicial = nuevo && !servicio ? inicial.value_or(0) : 0;
    return n;
}

} // namespace

Resultado<QJsonObject> ServicioInventario::guardarProducto(const QJsonObject &a)
{
    const QString id = a.value("id").toString();
    const bool nuevo = id.isEmpty();
    const QString moneda = m_fuentes.config().moneda;
    const auto valores = normalizar(a.value("valores").toObject(), nuevo, moneda);
    if (!valores)
        return Fallo{valores.error()};
    QJsonObject campos = valores.valor().campos;
    const QString nuevaCategoria = textoDe(a.value("nueva_categoria")).trimmed();

    QStringList cambiados;
    if (!nuevo) {
        // What the user changed against what the form opened with; a field they left alone
        // is never sent, even when this device holds an older value of it.
        const auto antes = normalizar(a.value("inicial").toObject(), false, moneda);
        const QJsonObject previo = antes ? antes.valor().campos : QJsonObject();
        for (auto it = campos.begin(); it != campos.end(); ++it)
            if (previo.value(it.key()) != it.value())
                cambiados << it.key();
        if (!nuevaCategoria.isEmpty() && !cambiados.contains("categoria_id"))
            cambiados << "categoria_id";
        if (cambiados.isEmpty())
            return QJsonObject{{"id", id}, {"cambios", 0}};
    }

    QString guardado;
    const auto r = m_bd.transaccion([&]() -> Resultado<void> {
        if (!nuevaCategoria.isEmpty()) {
            // A typed name that is already a category files the product there.
            const auto cats = m_bd.filas(QStringLiteral("SELECT id, nombre FROM categorias ORDER BY nombre"));
            if (!cats)
                return Fallo{cats.error()};
            const QString buscado = plegarTexto(nuevaCategoria);
            QString categoria;
            for (const QJsonObject &cat : cats.valor())
                if (plegarTexto(cat.value("nombre").toString().trimmed()) == buscado)
                    categoria = cat.value("id").toString();
            if (categoria.isEmpty()) {
                const auto creada = m_pendientes.crearCategoria(nuevaCategoria);
                if (!creada)
                    return Fallo{creada.error()};
                categoria = creada.valor();
            }
            campos.insert("categoria_id", categoria);
        }
        QJsonObject registro;
        if (nuevo) {
            registro = campos;
        } else {
            // The local row keeps its own values for what was not changed.
            const auto actual = producto(id);
            if (!actual)
                return Fallo{actual.error()};
            const auto base = normalizar(actual.valor(), false, moneda);
            registro = base ? base.valor().campos : campos;
            for (const QString &k : cambiados)
                registro.insert(k, campos.value(k));
            for (const char *extra : kCamposExtra)
                if (!cambiados.contains(QLatin1String(extra)))
                    registro.remove(QLatin1String(extra));
            registro.insert("id", id);
            registro.insert("campos", QJsonArray::fromStringList(cambiados));
        }
        const auto g = m_pendientes.guardarProducto(registro, valores.valor().stockInicial);
        if (!g)
            return Fallo{g.error()};
        guardado = g.valor();
        return {};
    });
    if (!r)
        return Fallo{kNoSeGuardo};
    return QJsonObject{{"id", guardado}, {"cambios", nuevo ? int(std::size(kCamposBase)) : int(cambiados.size())}};
}

// ---------------------------------------------------------------- typed quantities

// How a product's quantities are typed: kilograms to the gram for one sold by weight ("1.500"
// is a kilo and a half), whole units otherwise ("1.500" is fifteen hundred).
static ClaseNumero claseDeProducto(datos::BdLocal &bd, const QString &id)
{
    const auto f = bd.fila(QStringLiteral("SELECT por_peso FROM productos WHERE id = ?"), {id});
    return claseCantidad(f && f.valor() && verdadero(f.valor()->value("por_peso")));
}

// A line's typed number, named after the field (and the product, when given) when it can't be read.
static Resultado<std::optional<double>> campoDeLinea(const QJsonValue &v, ClaseNumero clase, const QString &campo,
                                                     const QString &producto, double maximo)
{
    const QString nombre = producto.isEmpty() ? campo : QStringLiteral("%1 de %2").arg(campo, producto);
    const auto x = leerTecleado(textoDe(v), clase);
    if (!x)
        return Fallo{nombre + QStringLiteral(": ") + x.error()};
    if (x.valor() && *x.valor() > maximo)
        return Fallo{nombre + QStringLiteral(": Monto demasiado grande.")};
    return x;
}

// ---------------------------------------------------------------- purchases

QJsonObject ServicioInventario::resumenCompra(const QJsonArray &lineas) const
{
    const ClaseNumero costos = claseMonto(m_fuentes.config().moneda);
    QJsonArray salida;
    double total = 0;
    for (const QJsonValue &v : lineas) {
        const QJsonObject l = v.toObject();
        // A text that can't be read counts nothing and says why under its product, as the save will.
        const auto leida = campoDeLinea(l.value("cantidad"), claseDeProducto(m_bd, l.value("producto_id").toString()),
                                        QStringLiteral("Cantidad"), {}, kMaxCantidad);
        const auto costo = campoDeLinea(l.value("costo"), costos, QStringLiteral("Costo"), {}, kMaxPrecio);
        const double cantidad = leida ? redondear(leida.valor().value_or(0)) : 0;
        const double subtotal = cantidad > 0 && costo ? cantidad * costo.valor().value_or(0) : 0;
        total += subtotal;
        const QString error = !leida ? leida.error() : !costo ? costo.error() : QString();
        salida.append(QJsonObject{{"cantidad", leida ? QJsonValue(cantidad) : QJsonValue(QJsonValue::Null)},
                                  {"subtotal", subtotal},
                                  {"error", error.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(error)}});
    }
    return {{"lineas", salida}, {"total", total}};
}

Resultado<QJsonObject> ServicioInventario::comprar(const QJsonObject &a)
{
    static const QRegularExpression fecha(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    QJsonArray items;
    double total = 0;
    const ClaseNumero costos = claseMonto(m_fuentes.config().moneda);
    for (const QJsonValue &v : a.value("lineas").toArray()) {
        const QJsonObject l = v.toObject();
        const QString productoId = l.value("producto_id").toString();
        const QString nombre = l.value("nombre").toString().isEmpty() ? QStringLiteral("la línea") : l.value("nombre").toString();
        // A quantity that can't be read, or a negative one, stops the purchase where it is typed:
        // left out, the goods would never enter the stock.
        const auto leida = campoDeLinea(l.value("cantidad"), claseDeProducto(m_bd, productoId), QStringLiteral("Cantidad"),
                                        nombre, kMaxCantidad);
        if (!leida)
            return Fallo{leida.error()};
        // Rounded first, then filtered: 0.4 is no unit and is not sent as 0.
        const double cantidad = redondear(leida.valor().value_or(0));
        if (!(cantidad > 0))
            continue;
        const auto leido = campoDeLinea(l.value("costo"), costos, QStringLiteral("Costo"), nombre, kMaxPrecio);
        if (!leido)
            return Fallo{leido.error()};
        const double costo = leido.valor().value_or(0);
        const QString vence = textoDe(l.value("vence")).trimmed();
        if (!vence.isEmpty() && !fecha.match(vence).hasMatch())
            return Fallo{QStringLiteral("Revisa la fecha de vencimiento.")};
        items.append(QJsonObject{{"producto_id", productoId},
                                 {"cantidad", cantidad},
                                 {"costo_unit", costo},
                                 {"fecha_vencimiento", vence.isEmpty() ? kSinVencimiento : vence},
                                 {"numero_lote", textoONulo(l.value("lote"))}});
        total += cantidad * costo;
    }
    if (items.isEmpty())
        return Fallo{QStringLiteral("Agrega al menos un producto con cantidad.")};
    const QString pId = idRegistro(a.value("p_id"));
    if (yaEncolado("compra", pId))
        return QJsonObject{{"items", items.size()}, {"repetida", true}};
    const QJsonValue proveedorId = textoONulo(a.value("proveedor_id"));
    QString proveedor = QStringLiteral("Sin proveedor");
    if (!proveedorId.isNull()) {
        const auto f = m_bd.fila(QStringLiteral("SELECT nombre FROM proveedores WHERE id = ?"), {proveedorId});
        if (f && f.valor())
            proveedor = f.valor()->value("nombre").toString();
    }
    const QString factura = textoDe(a.value("numero_factura"));
    const QJsonObject carga{{"p_proveedor_id", proveedorId},
                            {"p_items", items},
                            {"p_nota", textoONulo(a.value("nota"))},
                            {"p_numero_factura", textoONulo(factura)},
                            {"p_total_factura", nulo()},
                            {"p_id", pId}};
    const QString descripcion = QStringLiteral("%1 producto(s) · %2").arg(items.size()).arg(proveedor) +
                                (factura.isEmpty() ? QString() : QStringLiteral(" · Factura ") + factura);
    const auto r = m_bd.transaccion([&]() -> Resultado<void> {
        // The purchase is listed among the recent ones from now until the backend's copy
        // replaces this row at the next download of purchases.
        if (auto w = m_bd.ejecutar(QStringLiteral("INSERT INTO compras (id, folio, proveedor_id, total, nota, created_at, "
                                                  "numero_factura, total_factura, negocio_id) VALUES (?, NULL, ?, ?, ?, ?, "
                                                  "?, NULL, (SELECT negocio_id FROM productos WHERE id = ?))"),
                                   {pId, proveedorId, numeroATexto(total), carga.value("p_nota"),
                                    datos::isoUtc(m_fuentes.ahoraMs()), carga.value("p_numero_factura"),
                                    items.first().toObject().value("producto_id")});
            !w)
            return w;
        const auto q = m_pendientes.encolarRegistro(QStringLiteral("compra"), carga, descripcion);
        if (!q)
            return Fallo{q.error()};
        return {};
    });
    if (!r)
        return Fallo{kNoSeGuardo};
    return QJsonObject{{"items", items.size()}};
}

// ---------------------------------------------------------------- adjustments and counts

Resultado<QJsonObject> ServicioInventario::ajustar(const QJsonObject &a)
{
    const auto cat = catalogo();
    if (!cat)
        return Fallo{kNoSeGuardo};
    const QString productoId = a.value("producto_id").toString();
    const FilaInventario *p = cat.valor()->porId(productoId);
    if (!p)
        return Fallo{QStringLiteral("Elige un producto.")};
    // The real stock as counted: never negative (a count finds what is on the shelf).
    const auto leido = leerTecleado(textoDe(a.value("nuevo")), claseDeProducto(m_bd, productoId));
    if (!leido)
        return Fallo{mensajeTecleado(leido.error(), QStringLiteral("Pon el stock nuevo."))};
    if (!leido.valor())
        return Fallo{QStringLiteral("Pon el stock nuevo.")};
    const QString motivo = a.value("motivo").toString().isEmpty() ? motivosAjuste().first() : a.value("motivo").toString();
    if (!motivosAjuste().contains(motivo))
        return Fallo{QStringLiteral("Elige un motivo de la lista.")};
    const QString pId = idRegistro(a.value("p_id"));
    if (yaEncolado("ajuste", pId))
        return QJsonObject{{"delta", 0}, {"repetido", true}};
    const double nuevo = redondear(*leido.valor());
    // From the downloaded stock plus what this device queued and the backend has not yet
    // applied: a second adjustment before a sync never re-applies the first.
    const double actual = cat.valor()->stockActual(productoId);
    const double delta = nuevo - actual;
    if (delta == 0)
        return Fallo{QStringLiteral("El stock nuevo es igual al actual.")};
    const QJsonObject carga{{"p_producto_id", productoId},
                            {"p_delta", delta},
                            {"p_motivo", motivo},
                            {"p_nota", textoONulo(a.value("nota"))},
                            {"p_id", pId}};
    const QString descripcion =
        QStringLiteral("%1: %2→%3 (%4)").arg(p->nombre, numeroATexto(actual), numeroATexto(nuevo), motivo);
    if (!m_pendientes.encolarRegistro(QStringLiteral("ajuste"), carga, descripcion))
        return Fallo{kNoSeGuardo};
    return QJsonObject{{"delta", delta}};
}

Resultado<QJsonObject> ServicioInventario::contar(const QJsonObject &a)
{
    const auto cat = catalogo();
    if (!cat)
        return Fallo{kNoSeGuardo};
    struct Diferencia { QString producto, nombre, pId; double actual, contado; };
    std::vector<Diferencia> diferencias;
    for (const QJsonValue &v : a.value("lineas").toArray()) {
        const QJsonObject l = v.toObject();
        const QString id = l.value("producto_id").toString();
        const FilaInventario *p = cat.valor()->porId(id);
        const QString nombre = p ? p->nombre : l.value("nombre").toString();
        // An empty line is no count; one that can't be read is said, never skipped unseen.
        const auto leido = campoDeLinea(l.value("contado"), claseDeProducto(m_bd, id), QStringLiteral("Contado"), nombre,
                                        kMaxCantidad);
        if (!leido)
            return Fallo{leido.error()};
        if (!leido.valor())
            continue;
        const double actual = numeroO0(l.value("actual"));
        const double contado = redondear(*leido.valor());
        if (contado == actual)
            continue;
        diferencias.push_back({id, nombre, idRegistro(l.value("p_id")), actual, contado});
    }
    if (diferencias.empty())
        return Fallo{QStringLiteral("No hay diferencias para guardar.")};
    int guardados = 0;
    // Every difference or none: a retry after a failure finds nothing half queued, and a
    // line already queued (same p_id) is not queued again.
    const auto r = m_bd.transaccion([&]() -> Resultado<void> {
        for (const Diferencia &d : diferencias) {
            if (yaEncolado("ajuste", d.pId)) {
                ++guardados;
                continue;
            }
            const QJsonObject carga{{"p_producto_id", d.producto},
                                    {"p_delta", d.contado - d.actual},
                                    {"p_motivo", "conteo"},
                                    {"p_nota", "Conteo diario"},
                                    {"p_id", d.pId}};
            const auto q = m_pendientes.encolarRegistro(
                QStringLiteral("ajuste"), carga,
                QStringLiteral("%1: %2→%3 (conteo)").arg(d.nombre, numeroATexto(d.actual), numeroATexto(d.contado)));
            if (!q)
                return Fallo{q.error()};
            ++guardados;
        }
        return {};
    });
    if (!r)
        return Fallo{kNoSeGuardo};
    return QJsonObject{{"guardados", guardados}};
}

// ---------------------------------------------------------------- suppliers

Resultado<QJsonObject> ServicioInventario::crearProveedor(const QJsonObject &a)
{
    const QString nombre = textoDe(a.value("nombre")).trimmed();
    if (nombre.isEmpty())
        return Fallo{QStringLiteral("El nombre es obligatorio.")};
    const QJsonObject datosProveedor{{"nombre", nombre},
                                     {"rut", textoONulo(a.value("rut"))},
                                     {"telefono", textoONulo(a.value("telefono"))},
                                     {"email", textoONulo(a.value("email"))}};
    const auto r = m_pendientes.crearProveedor(datosProveedor);
    if (!r)
        return Fallo{kNoSeGuardo};
    return QJsonObject{{"id", r.valor()}};
}

// ---------------------------------------------------------------- bridge

void ServicioInventario::registrarComandos(Puente &puente)
{
    const auto comando = [&puente](const char *nombre, std::function<Resultado<QJsonObject>(const QJsonObject &)> f) {
        puente.registrarSincrono(QLatin1String(nombre), [f](const QJsonObject &a, const Llamada &) -> Resultado<QJsonValue> {
            const auto r = f(a);
            if (!r)
                return Fallo{r.error()};
            return QJsonValue(r.valor());
        });
    };
    comando("leerProducto", [this](const QJsonObject &a) { return producto(a.value("id").toString()); });
    comando("guardarFichaProducto", [this](const QJsonObject &a) { return guardarProducto(a); });
    comando("resumenCompra",
            [this](const QJsonObject &a) -> Resultado<QJsonObject> { return resumenCompra(a.value("lineas").toArray()); });
    comando("registrarCompra", [this](const QJsonObject &a) { return comprar(a); });
    comando("ajustarStock", [this](const QJsonObject &a) { return ajustar(a); });
    comando("registrarConteo", [this](const QJsonObject &a) { return contar(a); });
    comando("altaProveedor", [this](const QJsonObject &a) { return crearProveedor(a); });
}

namespace {

class VistaFunciones : public Vista
{
public:
    VistaFunciones(std::function<Resultado<void>()> c, std::function<QJsonValue(const QJsonObject &)> p)
        : m_calcular(std::move(c)), m_presentar(std::move(p))
    {
    }
    Resultado<void> calcular() override { return m_calcular(); }
    QJsonValue presentar(const QJsonObject &params) const override { return m_presentar(params); }

private:
    std::function<Resultado<void>()> m_calcular;
    std::function<QJsonValue(const QJsonObject &)> m_presentar;
};

} // namespace

void ServicioInventario::definirVistas()
{
    // The catalogue is kept while a screen shows a view of it, and let go with the last one:
    // a shop's catalogue takes tens of megabytes that the sale screen does not need.
    static const QSet<QString> vistasDelCatalogo = {"inventario", "selector", "reposicion", "preciosMargen",
                                                    "listaPrecios", "bajaRotacion"};
    connect(&m_vistas, &VistasVivas::cerrada, this, [this] {
        if (!m_catalogo || m_vistas.suscripciones(vistasDelCatalogo) > 0)
            return;
        m_catalogo.reset();
        datos::devolverMemoriaLibre();
    });
    const QStringList delCatalogo = {"productos", "lotes", "categorias", "pendientes"};
    // A view over the catalogue: its result is the shared catalogue, its parameters a filter.
    const auto sobreCatalogo = [this](std::function<QJsonValue(const Catalogo &, const QJsonObject &)> p) {
        return [this, p] {
            return std::make_unique<VistaFunciones>(
                [this]() -> Resultado<void> {
                    const auto c = catalogo();
                    if (!c)
                        return Fallo{c.error()};
                    return {};
                },
                [this, p](const QJsonObject &params) -> QJsonValue {
                    return m_catalogo ? p(*m_catalogo, params) : QJsonValue();
                });
        };
    };
    m_vistas.definir("inventario", delCatalogo, sobreCatalogo([](const Catalogo &c, const QJsonObject &q) {
                         return QJsonValue(c.pagina(q.value("texto").toString(), q.value("estado").toString()));
                     }));
    m_vistas.definir("selector", delCatalogo, sobreCatalogo([](const Catalogo &c, const QJsonObject &q) {
                         if (!q.value("id").toString().isEmpty())
                             return QJsonValue(c.elegido(q.value("id").toString()));
                         return QJsonValue(c.buscar(q.value("texto").toString()));
                     }));
    m_vistas.definir("reposicion", delCatalogo,
                     sobreCatalogo([](const Catalogo &c, const QJsonObject &) { return QJsonValue(reposicion(c)); }));
    m_vistas.definir("preciosMargen", delCatalogo + QStringList{QString::fromLatin1(datos::kClaveConfig)},
                     sobreCatalogo([this](const Catalogo &c, const QJsonObject &) {
                         return QJsonValue(preciosBajoMargen(c, porcentajeIva(m_fuentes.config())));
                     }));
    m_vistas.definir("listaPrecios", delCatalogo, sobreCatalogo([](const Catalogo &c, const QJsonObject &q) {
                         return QJsonValue(listaPrecios(c, q.value("texto").toString()));
                     }));
    // Views with rows of their own.
    const auto conFilas = [this](QString sql, std::function<QJsonValue(const Filas &, const QJsonObject &)> p,
                                 bool conCatalogo = false) {
        return [this, sql, p, conCatalogo] {
            auto filas = std::make_shared<Filas>();
            return std::make_unique<VistaFunciones>(
                [this, sql, filas, conCatalogo]() -> Resultado<void> {
                    if (conCatalogo)
                        if (const auto c = catalogo(); !c)
                            return Fallo{c.error()};
                    auto f = m_bd.filas(sql);
                    if (!f)
                        return Fallo{f.error()};
                    *filas = std::move(f.valor());
                    return {};
                },
                [filas, p](const QJsonObject &params) { return p(*filas, params); });
        };
    };
    m_vistas.definir(
        "bajaRotacion", delCatalogo + QStringList{"movimientos_stock"},
        conFilas(QStringLiteral("SELECT producto_id, sum(-CAST(cantidad AS REAL)) AS vendidas FROM movimientos_stock "
                                "WHERE tipo = 'venta' GROUP BY producto_id"),
                 [this](const Filas &f, const QJsonObject &) -> QJsonValue {
                     QHash<QString, double> vendidas;
                     for (const QJsonObject &v : f)
                         vendidas.insert(v.value("producto_id").toString(), numeroO0(v.value("vendidas")));
                     return m_catalogo ? QJsonValue(bajaRotacion(*m_catalogo, vendidas)) : QJsonValue();
                 },
                 true));
    m_vistas.definir("vencimientos", {"lotes", "productos"},
                     conFilas(QStringLiteral("SELECT l.id, p.nombre, l.numero_lote, l.fecha_vencimiento, l.cantidad FROM "
                                             "lotes l JOIN productos p ON p.id = l.producto_id WHERE l.fecha_vencimiento "
                                             "IS NOT NULL AND CAST(l.cantidad AS REAL) > 0 ORDER BY l.fecha_vencimiento "
                                             "LIMIT 500"),
                              [this](const Filas &f, const QJsonObject &) -> QJsonValue {
                                  return vencimientos(f, m_fuentes.ahoraMs());
                              }));
    m_vistas.definir("proveedores", {"proveedores"},
                     conFilas(QStringLiteral("SELECT id, nombre, rut, telefono, email FROM proveedores WHERE activo = 1 "
                                             "OR activo IS NULL ORDER BY nombre"),
                              [](const Filas &f, const QJsonObject &q) -> QJsonValue {
                                  return proveedores(f, q.value("texto").toString());
                              }));
    m_vistas.definir("movimientos", {"movimientos_stock", "perfiles"}, [this] {
        auto filas = std::make_shared<QHash<QString, Filas>>();
        return std::make_unique<VistaFunciones>(
            [filas]() -> Resultado<void> {
                filas->clear(); // read again per product at the next presentation
                return {};
            },
            [this, filas](const QJsonObject &q) -> QJsonValue {
                const QString producto = q.value("producto_id").toString();
                if (!filas->contains(producto)) {
                    const auto f = m_bd.filas(
                        QStringLiteral("SELECT m.id, m.tipo, m.cantidad, m.motivo, m.created_at, (SELECT nombre FROM "
                                       "perfiles WHERE id = m.usuario_id) AS responsable FROM movimientos_stock m WHERE "
                                       "m.producto_id = ? ORDER BY m.created_at DESC LIMIT 300"),
                        {producto});
                    filas->insert(producto, f ? f.valor() : Filas());
                }
                QJsonArray salida;
                for (const QJsonObject &m : filas->value(producto)) {
                    const double c = numeroO0(m.value("cantidad"));
                    salida.append(QJsonObject{{"id", m.value("id")},
                                              {"fecha", m.value("created_at")},
                                              {"movimiento", etiquetaMovimiento(m.value("tipo").toString())},
                                              {"entra", c > 0 ? QJsonValue(numeroATexto(c)) : QJsonValue()},
                                              {"sale", c < 0 ? QJsonValue(numeroATexto(-c)) : QJsonValue()},
                                              {"motivo", m.value("motivo")},
                                              {"responsable", m.value("responsable")}});
                }
                return salida;
            });
    });
}

void ServicioInventario::definirConsultas(datos::ConsultasVivas &c)
{
    const auto fija = [](const char *sql) {
        return [sql](const QJsonObject &) -> Resultado<datos::SentenciaViva> {
            return datos::SentenciaViva{QString::fromUtf8(sql), {}};
        };
    };
    c.definir("categoriasInventario", fija("SELECT id, nombre FROM categorias ORDER BY nombre"));
    c.definir("proveedoresActivos",
              fija("SELECT id, nombre FROM proveedores WHERE activo = 1 OR activo IS NULL ORDER BY nombre"));
    c.definir("comprasPorSubir", fija("SELECT id, descripcion, creada_at, error FROM pendientes WHERE tipo = "
                                                 "'compra' AND subida = 0 ORDER BY creada_at DESC"));
    c.definir("ajustesPorSubir", fija("SELECT id, descripcion, creada_at, error FROM pendientes WHERE tipo = "
                                                 "'ajuste' AND subida = 0 ORDER BY creada_at DESC"));
    // A purchase written here is "por subir" while its record waits; once the backend took it,
    // the row waits only for its folio, which the next download of purchases brings.
    c.definir("comprasRecientes",
              fija("SELECT c.id, c.folio, c.total, c.created_at, c.numero_factura, (SELECT nombre FROM proveedores p "
                   "WHERE p.id = c.proveedor_id) AS proveedor, EXISTS (SELECT 1 FROM pendientes q WHERE q.tipo = "
                   "'compra' AND q.subida = 0 AND json_valid(q.payload) AND json_extract(q.payload, '$.p_id') = c.id) "
                   "AS por_subir FROM compras c ORDER BY c.created_at DESC LIMIT 100"));
}

ServicioInventario *crearServicioInventario(Puente &puente, ServiciosDatos &datos, QObject *parent)
{
    if (!datos.bd() || !datos.pendientes() || !datos.consultas())
        return nullptr; // the database did not open: the data layer's commands say so
    FuentesInventario f;
    f.config = [&datos] { return datos.configuracion() ? datos.configuracion()->leerConfigNegocio() : ConfigNegocio{}; };
    f.almacen = datos.almacen();
    auto *s = new ServicioInventario(puente, *datos.bd(), *datos.pendientes(), *datos.consultas(), std::move(f), parent);
    if (datos::Sincronizacion *sync = datos.sincronizacion())
        QObject::connect(sync, &datos::Sincronizacion::lotesBajados, s,
                         qOverload<const QSet<QString> &>(&ServicioInventario::anotarAplicados));
    return s;
}

} // namespace murendal::inventario
