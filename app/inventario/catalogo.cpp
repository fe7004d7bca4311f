#include "catalogo.h"
#include "servicio_inventario_comun.h"

#include "data/celdas.h"
#include "rules/lectura_json.h"
#include "rules/numeros.h"

#include <QJsonDocument>

#include <sqlite3.h>

namespace murendal::inventario {

using datos::Filas;

QJsonObject ResumenInventario::json() const
{
    return {{"productos", productos}, {"valorCosto", valorCosto}, {"stockBajo", stockBajo}, {"agotados", agotados}};
}

static const char kSqlProductos[] =
    "SELECT p.id, p.nombre, p.codigo_barras, p.precio_venta, p.stock_minimo, p.es_servicio, p.por_peso, "
    "(SELECT c.nombre FROM categorias c WHERE c.id = p.categoria_id) AS categoria "
    "FROM productos p WHERE p.activo = 1 ORDER BY p.nombre";
// With max(), SQLite takes the bare column from the row holding the maximum: the newest lot's cost.
#define SQL_LOTES "SELECT producto_id, sum(CAST(cantidad AS REAL)) AS stock, costo_unit, max(created_at) AS ultimo FROM lotes "
static const char kSqlLotes[] = SQL_LOTES "GROUP BY producto_id";
// The same for the products of some lots (by rowid): those a sale took from.
static const char kSqlLotesDe[] = SQL_LOTES "WHERE producto_id IN (SELECT producto_id FROM lotes WHERE rowid IN "
                                            "(SELECT value FROM json_each(?))) GROUP BY producto_id";
#undef SQL_LOTES
// A text column, a null string for NULL.
static QString textoONuloCelda(sqlite3_stmt *s, int c)
{
    return sqlite3_column_type(s, c) == SQLITE_NULL ? QString() : datos::textoCelda(s, c);
}

// Every column is read straight from the statements into the rows: the first read of the
// screen and every lots refresh read the whole catalogue.
Resultado<Catalogo> Catalogo::leer(datos::BdLocal &bd, const QHash<QString, double> &porSubir)
{
    Catalogo c;
    c.m_porSubir = porSubir;
    // Room for every row at once: growing by doubling would leave the smaller blocks behind.
    if (const auto n = bd.fila(QStringLiteral("SELECT count(*) AS n FROM productos WHERE activo = 1")); n && n.valor()) {
        c.m_filas.reserve(size_t(n.valor()->value("n").toInteger()));
        c.m_indice.reserve(n.valor()->value("n").toInteger());
    }
    const auto productos = bd.recorrerSoloLectura(QString::fromLatin1(kSqlProductos), {}, nullptr, [&c](sqlite3_stmt *s) {
        FilaInventario f;
        f.id = datos::textoCelda(s, 0);
        f.nombre = datos::textoCelda(s, 1);
        f.codigoBarras = textoONuloCelda(s, 2);
        f.precio = datos::numeroCelda(s, 3);
        f.minimo = datos::numeroCelda(s, 4);
        f.servicio = datos::numeroCelda(s, 5) == 1;
        f.porPeso = datos::numeroCelda(s, 6) == 1;
        f.categoria = textoONuloCelda(s, 7);
        c.agregar(std::move(f));
    });
    if (!productos)
        return Fallo{productos.error()};
    if (auto r = c.releerLotes(bd); !r)
        return Fallo{r.error()};
    return c;
}

void Catalogo::cambiarPorSubir(const QHash<QString, double> &porSubir)
{
    m_porSubir = porSubir;
    for (FilaInventario &f : m_filas)
        f.porSubir = m_porSubir.value(f.id, 0);
}

// A value of a row as text: a null string for null or absent.
std::string_view FilaInventario::linea(int n) const
{
    std::string_view v = buscable;
    for (; n > 0; --n) {
        const size_t fin = v.find('\n');
        v = fin == std::string_view::npos ? std::string_view() : v.substr(fin + 1);
    }
    return v.substr(0, v.find('\n'));
}

void Catalogo::agregar(FilaInventario f)
{
    f.porSubir = m_porSubir.value(f.id, 0);
    // One copy of each category's name, shared by its products.
    if (!f.categoria.isNull())
        f.categoria = *m_categorias.insert(f.categoria, f.categoria);
    // One line per field: a line break inside a field would end its line early.
    const auto linea = [](const QString &t) { return t.toLower().replace(u'\n', u' '); };
    f.buscable = (linea(f.nombre) + u'\n' + linea(f.codigoBarras) + u'\n' + linea(f.categoria)).toStdString();
    m_indice.insert(f.id, qsizetype(m_filas.size()));
    m_filas.push_back(std::move(f));
}

Catalogo Catalogo::derivar(const Filas &productos, const Filas &lotes, const QHash<QString, double> &porSubir)
{
    Catalogo c;
    c.m_porSubir = porSubir;
    c.m_filas.reserve(productos.size());
    c.m_indice.reserve(productos.size());
    for (const QJsonObject &p : productos) {
        FilaInventario f;
        f.id = p.value("id").toString();
        f.nombre = p.value("nombre").toString();
        f.codigoBarras = textoDe(p.value("codigo_barras"));
        f.categoria = textoDe(p.value("categoria"));
        f.minimo = numeroO0(p.value("stock_minimo"));
        f.servicio = bandera(p.value("es_servicio"));
        f.porPeso = bandera(p.value("por_peso"));
        f.precio = numeroO0(p.value("precio_venta"));
        c.agregar(std::move(f));
    }
    c.vaciarLotes();
    for (const QJsonObject &l : lotes)
        c.ponerLotes(l.value("producto_id").toString(), numeroO0(l.value("stock")), numeroO0(l.value("costo_unit")));
    c.terminarLotes();
    c.sumarResumen();
    return c;
}

// A whole read of the lots: rows it does not name end with no stock and no cost.
void Catalogo::vaciarLotes()
{
    m_stockInactivos.clear();
    m_vistos.assign(m_filas.size(), false);
    if (m_json.size() != m_filas.size())
        m_json.assign(m_filas.size(), QJsonObject());
}

void Catalogo::ponerLotes(const QString &id, double stock, double costo)
{
    const auto i = m_indice.constFind(id);
    if (i == m_indice.cend()) {
        m_stockInactivos.insert(id, stock); // counts only for an adjustment
        return;
    }
    fijarLotes(size_t(*i), stock, costo);
}

void Catalogo::fijarLotes(size_t i, double stock, double costo)
{
    if (i < m_vistos.size())
        m_vistos[i] = true;
    FilaInventario &f = m_filas[i];
    if (f.stock == stock && f.costo == costo)
        return;
    f.stock = stock;
    f.costo = costo;
    m_json[i] = QJsonObject(); // written again at its next page
}

void Catalogo::terminarLotes()
{
    for (size_t i = 0; i < m_vistos.size(); ++i)
        if (!m_vistos[i])
            fijarLotes(i, 0, 0);
    m_vistos.clear();
}

// Each row's margin and state, and the four figures, in the rows' order: the same sums
// whether every product or a few changed.
void Catalogo::sumarResumen()
{
    m_resumen = {};
    for (FilaInventario &f : m_filas) {
        f.margen = margenSobrePrecio(f.precio, f.costo);
        f.estado = clasificarStock(f.stock, f.minimo);
        m_resumen.productos += 1;
        m_resumen.valorCosto += f.stock * f.costo;
        m_resumen.stockBajo += f.estado == EstadoStock::StockBajo;
        m_resumen.agotados += f.estado == EstadoStock::Agotado;
    }
}

Resultado<void> Catalogo::releerLotes(datos::BdLocal &bd)
{
    vaciarLotes();
    const auto r = bd.recorrerSoloLectura(QString::fromLatin1(kSqlLotes), {}, nullptr, [this](sqlite3_stmt *s) {
        ponerLotes(datos::textoCelda(s, 0), sqlite3_column_double(s, 1), datos::numeroCelda(s, 2));
    });
    terminarLotes();
    sumarResumen();
    return r;
}

Resultado<void> Catalogo::releerLotesDe(datos::BdLocal &bd, const QString &rowids)
{
    const auto r = bd.recorrerSoloLectura(QString::fromLatin1(kSqlLotesDe), {rowids}, nullptr, [this](sqlite3_stmt *s) {
        ponerLotes(datos::textoCelda(s, 0), sqlite3_column_double(s, 1), datos::numeroCelda(s, 2));
    });
    sumarResumen();
    return r;
}

const FilaInventario *Catalogo::porId(const QString &id) const
{
    const auto it = m_indice.constFind(id);
    return it == m_indice.cend() ? nullptr : &m_filas[size_t(*it)];
}

double Catalogo::stockActual(const QString &id) const
{
    const FilaInventario *f = porId(id);
    return redondear((f ? f->stock : m_stockInactivos.value(id, 0)) + m_porSubir.value(id, 0));
}

QJsonObject filaJson(const FilaInventario &f)
{
    return {{"id", f.id},
            {"nombre", f.nombre},
            {"codigo_barras", textoONulo(f.codigoBarras)},
            {"categoria", textoONulo(f.categoria)},
            {"stock", redondear(f.stock)},
            {"costo", f.costo},
            {"precio", f.precio},
            {"margen", f.margen},
            {"estado", textoEstadoStock(f.estado)}};
}

QJsonObject Catalogo::pagina(const QString &texto, const QString &estado, int limite) const
{
    const QString t = texto.trimmed().toLower().remove(u'\n');
    const bool todos = estado.isEmpty() || estado == QLatin1String("Todos");
    std::optional<EstadoStock> quiere;
    if (!todos)
        for (EstadoStock e : {EstadoStock::EnStock, EstadoStock::StockBajo, EstadoStock::Agotado})
            if (textoEstadoStock(e) == estado)
                quiere = e;
    QJsonArray filas;
    int hay = 0;
    // A plain UTF-8 substring scan (memchr and memcmp): a keystroke looks at every product.
    const std::string aguja = t.toStdString();
    for (const FilaInventario &f : m_filas) {
        if (!todos && (!quiere || f.estado != *quiere))
            continue;
        if (!aguja.empty() && f.buscable.find(aguja) == std::string::npos)
            continue;
        if (hay++ < limite) {
            // Each row is written once per change of the lots and shared by every page after.
            QJsonObject &json = m_json[size_t(&f - m_filas.data())];
            if (json.isEmpty())
                json = filaJson(f);
            filas.append(json);
        }
    }
    return {{"resumen", m_resumen.json()}, {"filas", filas}, {"hay", hay}};
}

QJsonArray Catalogo::buscar(const QString &texto, int limite) const
{
    const QString t = texto.trimmed();
    QJsonArray r;
    if (t.isEmpty())
        return r;
    const QString minus = t.toLower();
    const std::string aguja = minus.toStdString();
    for (const FilaInventario &f : m_filas) {
        if (!f.nombreContiene(aguja) && !f.codigoBarras.contains(minus))
            continue;
        r.append(entradaSelector(f));
        if (r.size() >= limite)
            break;
    }
    return r;
}

QJsonObject Catalogo::entradaSelector(const FilaInventario &f) const
{
    // Both stocks, so a screen can say why its figure is not the inventory list's.
    return {{"id", f.id},
            {"nombre", f.nombre},
            {"codigo_barras", textoONulo(f.codigoBarras)},
            {"stock", stockActual(f.id)},
            {"inventario", redondear(f.stock)},
            {"porPeso", f.porPeso}};
}

QJsonArray Catalogo::elegido(const QString &id) const
{
    const FilaInventario *f = porId(id);
    return f ? QJsonArray{entradaSelector(*f)} : QJsonArray();
}

} // namespace murendal::inventario
