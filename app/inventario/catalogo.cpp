#include "catalogo.h"

#include "rules/numeros.h"

namespace murendal::inventario {

using datos::Filas;

QJsonObject ResumenInventario::json() const
{
    return {{"productos", productos}, {"valorCosto", valorCosto}, {"stockBajo", stockBajo}, {"agotados", agotados}};
}

static const char kSqlProductos[] =
    "SELECT p.id, p.nombre, p.codigo_barras, p.categoria_id, p.precio_venta, p.precio_ref_usd, p.stock_minimo, "
    "p.es_servicio, p.por_peso, (SELECT c.nombre FROM categorias c WHERE c.id = p.categoria_id) AS categoria "
    "FROM productos p WHERE p.activo = 1 ORDER BY p.nombre";
// With max(), SQLite takes the bare column from the row holding the maximum: the newest lot's cost.
static const char kSqlLotes[] =
    "SELECT producto_id, sum(CAST(cantidad AS REAL)) AS stock, costo_unit, max(created_at) AS ultimo "
    "FROM lotes GROUP BY producto_id";

Resultado<Catalogo> Catalogo::leer(datos::BdLocal &bd, const QHash<QString, double> &porSubir)
{
    const auto productos = bd.filas(QString::fromLatin1(kSqlProductos));
    if (!productos)
        return Fallo{productos.error()};
    const auto lotes = bd.filas(QString::fromLatin1(kSqlLotes));
    if (!lotes)
        return Fallo{lotes.error()};
    return derivar(productos.valor(), lotes.valor(), porSubir);
}

void Catalogo::cambiarPorSubir(const QHash<QString, double> &porSubir)
{
    m_porSubir = porSubir;
    for (FilaInventario &f : m_filas)
        f.porSubir = m_porSubir.value(f.id, 0);
}

static bool verdadero(const QJsonValue &v)
{
    return v.isBool() ? v.toBool() : leerNumero(v) == 1;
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
        f.codigoBarras = p.value("codigo_barras");
        f.categoriaId = p.value("categoria_id");
        f.categoria = p.value("categoria");
        f.precioVenta = p.value("precio_venta");
        f.precioRefUsd = p.value("precio_ref_usd");
        f.minimo = numeroO0(p.value("stock_minimo"));
        f.servicio = verdadero(p.value("es_servicio"));
        f.porPeso = verdadero(p.value("por_peso"));
        f.precio = numeroO0(f.precioVenta);
        f.porSubir = c.m_porSubir.value(f.id, 0);
        f.nombreMinusculas = f.nombre.toLower();
        f.buscable = (f.nombreMinusculas + u'\n' + f.codigoBarras.toString().toLower() + u'\n' +
                      f.categoria.toString().toLower())
                         .toStdString();
        c.m_indice.insert(f.id, qsizetype(c.m_filas.size()));
        c.m_filas.push_back(std::move(f));
    }
    c.aplicarLotes(lotes);
    return c;
}

void Catalogo::aplicarLotes(const Filas &lotes)
{
    QHash<QString, double> costos;
    m_stockLotes.clear();
    m_stockLotes.reserve(lotes.size());
    costos.reserve(lotes.size());
    for (const QJsonObject &l : lotes) {
        const QString id = l.value("producto_id").toString();
        m_stockLotes.insert(id, numeroO0(l.value("stock")));
        costos.insert(id, numeroO0(l.value("costo_unit")));
    }
    m_resumen = {};
    m_json.assign(m_filas.size(), QJsonObject());
    for (FilaInventario &f : m_filas) {
        f.stock = m_stockLotes.value(f.id, 0);
        f.costo = costos.value(f.id, 0);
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
    const auto lotes = bd.filas(QString::fromLatin1(kSqlLotes));
    if (!lotes)
        return Fallo{lotes.error()};
    aplicarLotes(lotes.valor());
    return {};
}

const FilaInventario *Catalogo::porId(const QString &id) const
{
    const auto it = m_indice.constFind(id);
    return it == m_indice.cend() ? nullptr : &m_filas[size_t(*it)];
}

double Catalogo::stockActual(const QString &id) const
{
    return redondear(m_stockLotes.value(id, 0) + m_porSubir.value(id, 0));
}

QJsonObject filaJson(const FilaInventario &f)
{
    return {{"id", f.id},
            {"nombre", f.nombre},
            {"codigo_barras", f.codigoBarras},
            {"categoria", f.categoria},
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
    for (const FilaInventario &f : m_filas) {
        if (!f.nombreMinusculas.contains(minus) && !f.codigoBarras.toString().contains(minus))
            continue;
        r.append(entradaSelector(f));
        if (r.size() >= limite)
            break;
    }
    return r;
}

QJsonObject Catalogo::entradaSelector(const FilaInventario &f) const
{
    return {{"id", f.id}, {"nombre", f.nombre}, {"codigo_barras", f.codigoBarras}, {"stock", stockActual(f.id)},
            {"porPeso", f.porPeso}};
}

QJsonArray Catalogo::elegido(const QString &id) const
{
    const FilaInventario *f = porId(id);
    return f ? QJsonArray{entradaSelector(*f)} : QJsonArray();
}

} // namespace murendal::inventario
