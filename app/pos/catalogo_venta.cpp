/*
 * Keeps the sale screen's products as rows in m_porRanura, each at the slot the search index gives
 * it, next to the price options of the products that have any. fijarProductos loads everything at
 * once. conciliarProductos and actualizarProductos move single products through ponerProducto and
 * quitarProducto, which leave the option groups stale, so each of those public paths calls
 * rehacerOpciones once at its end. Every product lookup asks the index for a slot and reads the
 * row there. Customers are kept apart, in a list with an id-to-position map.
 */
#include "catalogo_venta.h"

#include "rules/lectura_json.h"
#include "rules/numeros.h"

namespace murendal::pos {

// The search entry of a row: name, active ingredient, barcode, box code and id, with the middle
// three optional.
static ProductoBusqueda paraBuscar(const QJsonObject &p)
{
    return {p.value(QLatin1String("nombre")).toString(), textoOpcional(p.value(QLatin1String("principio_activo"))),
            textoOpcional(p.value(QLatin1String("codigo_barras"))), textoOpcional(p.value(QLatin1String("codigo_caja"))),
            p.value(QLatin1String("id")).toString()};
}

void CatalogoVenta::fijarProductos(QList<QJsonObject> productos)
{
    // Entries are handed to the index in the same order in which the rows are kept below.
    QList<ProductoBusqueda> busqueda;
    busqueda.reserve(productos.size());
    m_opciones.clear();
    for (const QJsonObject &p : std::as_const(productos)) {
        busqueda.append(paraBuscar(p));
        QList<OpcionPrecio> opciones = leerOpcionesPrecio(p);
        // Products without valid options get no entry, so m_opciones holds only the few that have
        // them.
        if (!opciones.isEmpty())
            m_opciones.insert(p.value(QLatin1String("id")).toString(), std::move(opciones));
    }
    m_indice = IndiceBusqueda(busqueda);
    m_porRanura = std::move(productos);
    // Runs after m_indice is replaced, because it places the options by their new slots.
    rehacerOpciones();
}

void CatalogoVenta::ponerProducto(const QJsonObject &producto)
{
    const QString id = producto.value(QLatin1String("id")).toString();
    // The index returns the product's slot; a slot past the end grows the list with empty rows up
    // to it.
    const qsizetype ranura = m_indice.poner(paraBuscar(producto));
    if (ranura >= m_porRanura.size())
        m_porRanura.resize(ranura + 1);
    m_porRanura[ranura] = producto;
    // A product that lost its options drops its entry; the caller rebuilds the option groups
    // afterwards.
    QList<OpcionPrecio> opciones = leerOpcionesPrecio(producto);
    if (!opciones.isEmpty())
        m_opciones.insert(id, std::move(opciones));
    else
        m_opciones.remove(id);
}

void CatalogoVenta::quitarProducto(const QString &id)
{
    // The slot is read before the index forgets the id. The row is blanked rather than erased, so
    // later slots keep their positions.
    if (const auto ranura = m_indice.ranura(id)) {
        m_porRanura[*ranura] = QJsonObject();
        m_indice.quitar(id);
    }
    m_opciones.remove(id);
}

void CatalogoVenta::conciliarProductos(const QList<QJsonObject> &activos)
{
    QSet<QString> vistos;
    vistos.reserve(activos.size());
    // These are pointers into activos, valid only while this call runs. A row counts as changed
    // when it is new or differs in any field; identical rows are left alone.
    QList<const QJsonObject *> cambiados;
    for (const QJsonObject &p : activos) {
        const QString id = p.value(QLatin1String("id")).toString();
        vistos.insert(id);
        const QJsonObject *actual = producto(id);
        if (!actual || *actual != p)
            cambiados.append(&p);
    }
    QStringList idos;
    for (qint32 r : m_indice.orden()) {
        const QString id = m_porRanura.at(r).value(QLatin1String("id")).toString();
        if (!vistos.contains(id))
            idos.append(id);
    }
    // Once most of the catalogue changed (the first download), building it afresh is cheaper
    // than moving every product one at a time.
    if ((cambiados.size() + idos.size()) * 4 > std::max<qsizetype>(m_indice.size(), 64)) {
        // With 100 products held the limit is 100, so 30 changes (120) rebuild and 20 changes (80)
        // go one by one. Below 64 products the limit stays at 64, so 17 changes already rebuild.
        fijarProductos(activos);
        return;
    }
    // Removals come first, then puts and replacements, and the option groups are rebuilt once at
    // the end, only if anything moved.
    for (const QString &id : std::as_const(idos))
        quitarProducto(id);
    for (const QJsonObject *p : std::as_const(cambiados))
        ponerProducto(*p);
    if (!cambiados.isEmpty() || !idos.isEmpty())
        rehacerOpciones();
}

void CatalogoVenta::actualizarProductos(const QList<QJsonObject> &filas)
{
    // Each row is a copy, so its activo column can be dropped before the row is stored.
    for (QJsonObject fila : filas) {
        const QString id = fila.value(QLatin1String("id")).toString();
        const bool activo = bandera(fila.value(QLatin1String("activo")));
        fila.remove(QLatin1String("activo"));
        if (activo)
            ponerProducto(fila);
        else
            quitarProducto(id);
    }
    // Any row at all triggers the rebuild, even one that changed nothing.
    if (!filas.isEmpty())
        rehacerOpciones();
}

// The option groups and targets over the few products that have options, in catalogue order.
void CatalogoVenta::rehacerOpciones()
{
    QList<std::pair<qsizetype, QString>> enOrden;
    for (auto it = m_opciones.cbegin(); it != m_opciones.cend(); ++it)
        if (const auto r = m_indice.ranura(it.key()))
            enOrden.append({*r, it.key()});
    std::sort(enOrden.begin(), enOrden.end(),
              [this](const auto &a, const auto &b) { return m_indice.antes(a.first, b.first); });
    QList<ProductoConOpciones> conOpciones;
    for (const auto &[ranura, id] : enOrden)
        conOpciones.append({id, m_opciones.value(id)});
    m_grupos = gruposOpciones(conOpciones);
    m_objetivos.clear();
    for (const ProductoConOpciones &p : conOpciones)
        for (const OpcionPrecio &o : p.opciones)
            if (o.producto_id)
                m_objetivos.insert(*o.producto_id);
}

QList<QJsonObject> CatalogoVenta::productos() const
{
    QList<QJsonObject> salida;
    salida.reserve(m_indice.size());
    for (qint32 r : m_indice.orden())
        salida.append(m_porRanura.at(r));
    return salida;
}

void CatalogoVenta::fijarClientes(QList<QJsonObject> clientes)
{
    m_clientes = std::move(clientes);
    m_posicionCliente.clear();
    for (qsizetype i = 0; i < m_clientes.size(); ++i)
        m_posicionCliente.insert(m_clientes[i].value(QLatin1String("id")).toString(), i);
}

const QJsonObject *CatalogoVenta::producto(const QString &id) const
{
    const auto r = m_indice.ranura(id);
    // The pointer lasts until the rows are next replaced or resized.
    return r ? &m_porRanura[*r] : nullptr;
}

const QJsonObject *CatalogoVenta::cliente(const QString &id) const
{
    const auto i = m_posicionCliente.constFind(id);
    return i == m_posicionCliente.cend() ? nullptr : &m_clientes[*i];
}

double CatalogoVenta::stockParaAviso(const QJsonObject &producto) const
{
    // A product with no lots counts as a sum of 0.
    return murendal::stockParaAviso(sumaLotes(producto.value(QLatin1String("id")).toString()),
                                    bandera(producto.value(QLatin1String("por_peso"))));
}

std::optional<QJsonObject> CatalogoVenta::porCodigo(const QString &codigo) const
{
    const auto i = m_indice.porCodigo(codigo);
    if (!i)
        return std::nullopt;
    return m_porRanura[*i];
}

QList<QJsonObject> CatalogoVenta::buscar(const QString &texto, qsizetype limite) const
{
    QList<QJsonObject> hallados;
    for (qsizetype i : m_indice.buscar(texto, limite))
        hallados.append(m_porRanura[i]);
    return hallados;
}

} // namespace murendal::pos
