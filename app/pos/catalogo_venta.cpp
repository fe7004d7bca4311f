#include "catalogo_venta.h"

#include "rules/numeros.h"

namespace murendal::pos {

bool bandera(const QJsonValue &valor) noexcept
{
    if (valor.isBool())
        return valor.toBool();
    if (valor.isDouble())
        return valor.toDouble() != 0;
    if (valor.isString()) {
        const QString t = valor.toString().trimmed().toLower();
        return t == QLatin1String("1") || t == QLatin1String("true");
    }
    return false;
}

static std::optional<QString> textoOpcional(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return numeroATexto(v.toDouble());
    return std::nullopt;
}

void CatalogoVenta::fijarProductos(QList<QJsonObject> productos)
{
    m_productos = std::move(productos);
    m_posicion.clear();
    m_posicion.reserve(m_productos.size());
    QList<ProductoBusqueda> busqueda;
    busqueda.reserve(m_productos.size());
    QList<ProductoConOpciones> conOpciones;
    for (qsizetype i = 0; i < m_productos.size(); ++i) {
        const QJsonObject &p = m_productos[i];
        const QString id = p.value(QLatin1String("id")).toString();
        m_posicion.insert(id, i);
        busqueda.append({p.value(QLatin1String("nombre")).toString(), textoOpcional(p.value(QLatin1String("principio_activo"))),
                         textoOpcional(p.value(QLatin1String("codigo_barras"))),
                         textoOpcional(p.value(QLatin1String("codigo_caja")))});
        QList<OpcionPrecio> opciones = leerOpcionesPrecio(p);
        if (!opciones.isEmpty())
            conOpciones.append({id, std::move(opciones)});
    }
    m_indice = IndiceBusqueda(busqueda);
    m_grupos = gruposOpciones(conOpciones);
    m_objetivos.clear();
    for (const ProductoConOpciones &p : conOpciones)
        for (const OpcionPrecio &o : p.opciones)
            if (o.producto_id)
                m_objetivos.insert(*o.producto_id);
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
    const auto i = m_posicion.constFind(id);
    return i == m_posicion.cend() ? nullptr : &m_productos[*i];
}

const QJsonObject *CatalogoVenta::cliente(const QString &id) const
{
    const auto i = m_posicionCliente.constFind(id);
    return i == m_posicionCliente.cend() ? nullptr : &m_clientes[*i];
}

double CatalogoVenta::stockParaAviso(const QJsonObject &producto) const
{
    return murendal::stockParaAviso(sumaLotes(producto.value(QLatin1String("id")).toString()),
                                    bandera(producto.value(QLatin1String("por_peso"))));
}

std::optional<QJsonObject> CatalogoVenta::porCodigo(const QString &codigo) const
{
    const auto i = m_indice.porCodigo(codigo);
    if (!i)
        return std::nullopt;
    return m_productos[*i];
}

QList<QJsonObject> CatalogoVenta::buscar(const QString &texto, qsizetype limite) const
{
    QList<QJsonObject> hallados;
    for (qsizetype i : m_indice.buscar(texto, limite))
        hallados.append(m_productos[i]);
    return hallados;
}

} // namespace murendal::pos
