// ServicioInventario: the product editor, reading one product and saving its typed fields.
#include "servicio_inventario.h"
#include "servicio_inventario_comun.h"

#include "data/pendientes.h"
#include "rules/busqueda.h"
#include "rules/largos.h"
#include "rules/lectura_json.h"
#include "rules/negocio.h"
#include "rules/numeros.h"

#include <QJsonDocument>
#include <QUrl>

namespace murendal::inventario {

// ---------------------------------------------------------------- product editor

static const char *const kCamposBase[] = {"nombre", "codigo_barras", "categoria_id", "precio_venta",
                                          "precio_ref_usd", "stock_minimo", "es_servicio", "activo"};
// Fields that an edit sends only when the user changed them: guardarProducto strips each one left
// alone from the record. kCamposBase is used only for its size, which is reported as the change
// count of a new product (8).
static const char *const kCamposExtra[] = {"precio_mayoreo", "precio_ref_usd_mayoreo", "opciones_precio",
                                           "sabores_requeridos", "por_peso", "codigo_caja", "principio_activo",
                                           "foto_url"};

// Reads one product row by id and returns it in the shape the editor shows and that normalizar
// reads back. A database error passes through as is. A missing row gives a message instead. Stored
// numbers become typed text.
Resultado<QJsonObject> ServicioInventario::producto(const QString &id)
{
    const auto f = m_bd.fila(QStringLiteral("SELECT id, nombre, codigo_barras, categoria_id, precio_venta, precio_ref_usd, "
                                            "stock_minimo, es_servicio, activo, precio_mayoreo, precio_ref_usd_mayoreo, "
                                            "opciones_precio, sabores_requeridos, por_peso, codigo_caja, "
                                            "principio_activo, foto_url FROM productos WHERE id = ?"),
                             {id});
    // The lookup is a result holding an optional row: a failed query and an absent row are
    // different cases.
    if (!f)
        return Fallo{f.error()};
    if (!f.valor())
        return Fallo{QStringLiteral("Ese producto ya no está en este equipo.")};
    const QJsonObject p = *f.valor();
    // Stored numbers shown as the editor reads them back: "1500.00" as 1500, null as empty.
    const auto numeroTexto = [](const QJsonValue &v) {
        // A null or missing value gives empty text, so an unset optional price opens as a blank
        // field.
        const auto n = numeroSiHay(v);
        if (!n)
            return QString();
        // A non-finite number is shown as its raw text rather than in the typed form.
        return std::isfinite(*n) ? textoTecleable(*n) : textoDe(v);
    };
    QJsonArray opciones;
    const QJsonValue crudas = p.value("opciones_precio");
    // opciones_precio may be stored either as JSON text or as an array. Text that does not parse
    // as a JSON array yields an empty list, so the editor opens with no options.
    const QJsonArray lista = crudas.isString() ? QJsonDocument::fromJson(crudas.toString().toUtf8()).array()
                                               : crudas.toArray();
    // Each option keeps only its name and its price as typed text. Other keys in the stored option
    // are dropped.
    for (const QJsonValue &o : lista)
        opciones.append(QJsonObject{{"nombre", o.toObject().value("nombre").toString()},
                                    {"precio", numeroTexto(o.toObject().value("precio"))}});
    // The id echoes the argument, and categoria_id is passed through unconverted, so a null
    // category stays null.
    return QJsonObject{{"id", id},
                       {"nombre", p.value("nombre").toString()},
                       {"codigo_barras", p.value("codigo_barras").toString()},
                       {"categoria_id", p.value("categoria_id")},
                       {"precio_venta", numeroTexto(p.value("precio_venta"))},
                       {"precio_ref_usd", numeroTexto(p.value("precio_ref_usd"))},
                       {"stock_minimo", numeroTexto(p.value("stock_minimo"))},
                       {"es_servicio", bandera(p.value("es_servicio"))},
                       {"activo", bandera(p.value("activo"))},
                       {"precio_mayoreo", numeroTexto(p.value("precio_mayoreo"))},
                       {"precio_ref_usd_mayoreo", numeroTexto(p.value("precio_ref_usd_mayoreo"))},
                       {"opciones_precio", opciones},
                       {"sabores_requeridos", numeroTexto(p.value("sabores_requeridos"))},
                       {"por_peso", bandera(p.value("por_peso"))},
                       {"codigo_caja", p.value("codigo_caja").toString()},
                       {"principio_activo", p.value("principio_activo").toString()},
                       {"foto_url", p.value("foto_url").toString()}};
}

namespace {

// The editor's typed values as the writer takes them, or the text that says what is wrong.
struct ProductoNormal {
    // Holds only the normalised writable fields. It has no id, which guardarProducto adds for
    // edits.
    QJsonObject campos;   // kCamposBase and kCamposExtra, normalised
    // Nonzero only for a new product that is not a service (see the end of normalizar).
    double stockInicial = 0;
};

// A typed field of the editor as its kind of number is written, empty as nothing; a text that
// can't be read names its field. Prices stop at the unit-price bound.
Resultado<std::optional<double>> numeroCampo(const QJsonValue &v, ClaseNumero clase, const QString &etiqueta,
                                             double maximo)
{
    // An empty text reads as no value rather than an error. A negative number gets one shared
    // message with no field label. Any other error is prefixed by the label, e.g. "Stock mínimo:
    // …".
    const auto x = leerTecleado(textoDe(v), clase);
    if (!x)
        return Fallo{x.error() == QLatin1String("No puede ser negativo.")
                         ? QStringLiteral("Los precios y los stocks no pueden ser negativos.")
                         : etiqueta + QStringLiteral(": ") + x.error()};
    // The bound is checked only when a value was typed; an empty field always passes.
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

// Checks run in a fixed order: name, text lengths, numbers, sale price, whole units, price
// options, photo. The first failure is returned. Used on the submitted values, on the form's
// initial values, and on the stored row, so all three compare in one normalised form.
Resultado<ProductoNormal> normalizar(const QJsonObject &v, bool nuevo, const QString &moneda)
{
    ProductoNormal n;
    QJsonObject &c = n.campos;
    const QString nombre = textoDe(v.value("nombre")).trimmed();
    if (nombre.isEmpty())
        return Fallo{QStringLiteral("El nombre es obligatorio.")};
    if (const auto largo = primerTextoMuyLargo({
            {nombre, Largo::Nombre, QStringLiteral("Nombre")},
            {textoDe(v.value("codigo_barras")), Largo::Referencia, QStringLiteral("Código de barras")},
            {textoDe(v.value("codigo_caja")), Largo::Referencia, QStringLiteral("Código de caja")},
            {textoDe(v.value("principio_activo")), Largo::Nombre, QStringLiteral("Principio activo")},
            {textoDe(v.value("foto_url")), Largo::Texto, QStringLiteral("Foto")},
        }))
        return Fallo{*largo};
    // Read before the number loop because it exempts the sale price from parsing.
    const bool servicio = bandera(v.value("es_servicio"));
    // Local prices take their number class from the store's currency. The USD reference prices
    // always use Centavos.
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
    // A skipped field never enters the hash, so the lookups below give an empty optional for it.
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
    // Only stock_minimo and sabores_requeridos must be whole. For example, 2.5 as the minimum
    // fails here, while 2.5 as the initial stock is accepted.
    for (const auto &entero : {minimo, sabores})
        fraccion |= entero && *entero != std::floor(*entero);
    // A non-service needs a price above 0. An empty field, 0, or a skipped field all fail, and the
    // negated comparison also rejects NaN.
    if (!servicio && !(precio.value_or(0) > 0))
        return Fallo{QStringLiteral("Pon un precio de venta.")};
    if (fraccion)
        return Fallo{QStringLiteral("El stock mínimo y los sabores van en unidades enteras.")};
    QJsonArray opciones;
    // Option rows with both name and price blank are skipped. Any other row must have a name
    // within length, a parseable price under the bound, and a price above 0.
    for (const QJsonValue &o : v.value("opciones_precio").toArray()) {
        const QString on = textoDe(o.toObject().value("nombre")).trimmed();
        const QString pt = textoDe(o.toObject().value("precio")).trimmed();
        if (on.isEmpty() && pt.isEmpty())
            continue;
        if (const auto largo = textoMuyLargo(on, Largo::Nombre, QStringLiteral("Nombre de la opción")))
            return Fallo{*largo};
        const auto op = numeroCampo(pt, precios, QStringLiteral("Precio de %1").arg(on.isEmpty() ? QStringLiteral("la opción") : on),
                                    kMaxPrecio);
        if (!op)
            return Fallo{op.error()};
        if (on.isEmpty() || !(op.valor().value_or(0) > 0))
            return Fallo{QStringLiteral("Cada opción de precio necesita un nombre y un precio mayor que 0.")};
        // Dereferencing is safe: the check above rejected an empty price.
        opciones.append(QJsonObject{{"nombre", on}, {"precio", *op.valor()}});
    }
    const QString foto = textoDe(v.value("foto_url")).trimmed();
    if (!foto.isEmpty() && !direccionWeb(foto))
        return Fallo{QStringLiteral("La foto va como dirección web (https://…).")};
    c.insert("nombre", nombre);
    c.insert("codigo_barras", textoONulo(v.value("codigo_barras")));
    c.insert("categoria_id", textoONulo(v.value("categoria_id")));
    // A service skipped the price read, so its sale price is stored as 0. An empty minimum stock
    // also becomes 0, while the optional prices become null.
    c.insert("precio_venta", precio.value_or(0));
    c.insert("precio_ref_usd", ref ? QJsonValue(*ref) : nulo());
    c.insert("stock_minimo", minimo.value_or(0));
    c.insert("es_servicio", servicio);
    // A new product is always created active, whatever the form sent.
    c.insert("activo", nuevo ? true : bandera(v.value("activo")));
    c.insert("precio_mayoreo", mayoreo ? QJsonValue(*mayoreo) : nulo());
    c.insert("precio_ref_usd_mayoreo", refMayoreo ? QJsonValue(*refMayoreo) : nulo());
    // No valid options are stored as null, not as an empty array.
    c.insert("opciones_precio", opciones.isEmpty() ? nulo() : QJsonValue(opciones));
    c.insert("sabores_requeridos", sabores ? QJsonValue(*sabores) : nulo());
    c.insert("por_peso", bandera(v.value("por_peso")));
    c.insert("codigo_caja", textoONulo(v.value("codigo_caja")));
    c.insert("principio_activo", textoONulo(v.value("principio_activo")));
    c.insert("foto_url", textoONulo(v.value("foto_url")));
    n.stockInicial = nuevo && !servicio ? inicial.value_or(0) : 0;
    return n;
}

} // namespace

// An empty id means a new product. The flow: validate the values, then for an edit work out which
// fields changed. Next check a picked category, then inside one transaction resolve or create a
// typed category and hand the record to m_pendientes. Returns the saved id and a change count.
Resultado<QJsonObject> ServicioInventario::guardarProducto(const QJsonObject &a)
{
    const QString id = a.value("id").toString();
    const bool nuevo = id.isEmpty();
    const QString moneda = m_fuentes.config().moneda;
    // A validation failure returns its own message, before anything is read or written.
    const auto valores = normalizar(a.value("valores").toObject(), nuevo, moneda);
    if (!valores)
        return Fallo{valores.error()};
    QJsonObject campos = valores.valor().campos;
    const QString nuevaCategoria = textoDe(a.value("nueva_categoria")).trimmed();
    if (const auto largo = textoMuyLargo(nuevaCategoria, Largo::Nombre, QStringLiteral("Categoría nueva")))
        return Fallo{*largo};

    QStringList cambiados;
    if (!nuevo) {
        // What the user changed against what the form opened with; a field they left alone
        // is never sent, even when this device holds an older value of it.
        const auto antes = normalizar(a.value("inicial").toObject(), false, moneda);
        const QJsonObject previo = antes ? antes.valor().campos : QJsonObject();
        // Fields compare as normalised JSON values, so "1500.00" before and "1500" now are equal
        // and not listed.
        for (auto it = campos.begin(); it != campos.end(); ++it)
            if (previo.value(it.key()) != it.value())
                cambiados << it.key();
        // A typed new category always counts as a category change, even if the picked id is
        // unchanged.
        if (!nuevaCategoria.isEmpty() && !cambiados.contains("categoria_id"))
            cambiados << "categoria_id";
        // Nothing changed: nothing is written, and the result reports 0 changes.
        if (cambiados.isEmpty())
            return QJsonObject{{"id", id}, {"cambios", 0}};
    }

    // A category the page picks is one this device holds (a typed new one is made below).
    const QString categoria = campos.value("categoria_id").toString();
    // Only a picked category that is new or changed is checked. A database error gives the generic
    // failure, and a vanished category gives its own message.
    if ((nuevo || cambiados.contains("categoria_id")) && !categoria.isEmpty() && nuevaCategoria.isEmpty()) {
        const auto existe = m_bd.fila(QStringLiteral("SELECT id FROM categorias WHERE id = ?"), {categoria});
        if (!existe)
            return Fallo{kNoSeGuardo};
        if (!existe.valor())
            return Fallo{QStringLiteral("Esa categoría ya no está en este equipo: elige otra.")};
    }

    QString guardado;
    // Any failure returned by this lambda reaches r and is reported only as kNoSeGuardo.
    const auto r = m_bd.transaccion([&]() -> Resultado<void> {
        if (!nuevaCategoria.isEmpty()) {
            // A typed name that is already a category files the product there.
            const auto cats = m_bd.filas(QStringLiteral("SELECT id, nombre FROM categorias ORDER BY nombre"));
            if (!cats)
                return Fallo{cats.error()};
            // Names compare after plegarTexto and trimming. The loop does not stop at a match, so
            // with duplicate folded names the last one in name order wins.
            const QString buscado = plegarTexto(nuevaCategoria);
            QString categoria;
            for (const QJsonObject &cat : cats.valor())
                if (plegarTexto(cat.value("nombre").toString().trimmed()) == buscado)
                    categoria = cat.value("id").toString();
            if (categoria.isEmpty()) {
                // A category is created only when no existing name matched.
                const auto creada = m_pendientes.crearCategoria(nuevaCategoria);
                if (!creada)
                    return Fallo{creada.error()};
                categoria = creada.valor();
            }
            // The resolved category overrides whatever id the page picked.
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
        // For an edit stockInicial is 0, since normalizar zeroes it when nuevo is false.
        const auto g = m_pendientes.guardarProducto(registro, valores.valor().stockInicial);
        if (!g)
            return Fallo{g.error()};
        guardado = g.valor();
        return {};
    });
    if (!r)
        return Fallo{kNoSeGuardo};
    // A new product reports 8 changes (the base field count). An edit reports how many fields it
    // changed.
    return QJsonObject{{"id", guardado}, {"cambios", nuevo ? int(std::size(kCamposBase)) : int(cambiados.size())}};
}

} // namespace murendal::inventario
