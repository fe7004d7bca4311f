#include "busqueda.h"

#include "numeros.h"

#include <QRegularExpression>

#include <cmath>

namespace murendal {

QString plegarTexto(const QString &texto) noexcept
{
    const QString descompuesto = texto.toLower().normalized(QString::NormalizationForm_D);
    QString salida;
    salida.reserve(descompuesto.size());
    for (QChar c : descompuesto) {
        if (c.unicode() < 0x0300 || c.unicode() > 0x036F)
            salida.append(c);
    }
    return salida;
}

QString normalizarCodigo(const std::optional<QString> &codigo) noexcept
{
    const QString c = codigo.value_or(QString()).trimmed().toUpper();
    if (c.isEmpty())
        return c;
    qsizetype i = 0;
    while (i < c.size() && c[i] == u'0')
        ++i;
    return i == c.size() ? QStringLiteral("0") : c.mid(i);
}

bool mismoCodigo(const std::optional<QString> &a, const std::optional<QString> &b) noexcept
{
    const QString na = normalizarCodigo(a);
    return !na.isEmpty() && na == normalizarCodigo(b);
}

IndiceBusqueda::IndiceBusqueda(const QList<ProductoBusqueda> &productos)
{
    m_entradas.reserve(productos.size());
    for (const ProductoBusqueda &p : productos) {
        m_entradas.append({plegarTexto(p.nombre) + u' ' + plegarTexto(p.principio_activo.value_or(QString())),
                           p.codigo_barras.value_or(QString()), p.codigo_caja.value_or(QString()),
                           normalizarCodigo(p.codigo_barras), normalizarCodigo(p.codigo_caja)});
    }
}

static bool soloDigitos(const QString &s)
{
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return !s.isEmpty();
}

QList<qsizetype> IndiceBusqueda::buscar(const QString &consulta, qsizetype limite) const noexcept
{
    const QString q = consulta.trimmed();
    QList<qsizetype> salida;
    if (q.isEmpty() || limite <= 0)
        return salida;
    const bool numerica = soloDigitos(q);
    const QString normalizada = numerica ? normalizarCodigo(q) : QString();
    static const QRegularExpression blancos(QStringLiteral("\\s+"));
    const QStringList palabras = plegarTexto(q).split(blancos, Qt::SkipEmptyParts);

    for (qsizetype i = 0; i < m_entradas.size(); ++i) {
        const Entrada &e = m_entradas.at(i);
        bool coincide = !palabras.isEmpty();
        for (const QString &palabra : palabras) {
            if (!e.plegado.contains(palabra)) {
                coincide = false;
                break;
            }
        }
        coincide = coincide || e.codigoBarras.contains(q) || e.codigoCaja.contains(q)
                || (numerica && !normalizada.isEmpty()
                    && (normalizada == e.barrasNormalizado || normalizada == e.cajaNormalizado));
        if (coincide) {
            salida.append(i);
            if (salida.size() >= limite)
                break;
        }
    }
    return salida;
}

std::optional<qsizetype> IndiceBusqueda::porCodigo(const QString &codigo) const noexcept
{
    const QString normalizado = normalizarCodigo(codigo);
    if (normalizado.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < m_entradas.size(); ++i) {
        const Entrada &e = m_entradas.at(i);
        if (normalizado == e.barrasNormalizado || normalizado == e.cajaNormalizado)
            return i;
    }
    return std::nullopt;
}

QList<qsizetype> buscarProductos(const QList<ProductoBusqueda> &productos, const QString &consulta,
                                 qsizetype limite) noexcept
{
    if (consulta.trimmed().isEmpty())
        return {};
    return IndiceBusqueda(productos).buscar(consulta, limite);
}

std::optional<qsizetype> productoPorCodigo(const QList<ProductoBusqueda> &productos, const QString &codigo) noexcept
{
    const QString normalizado = normalizarCodigo(codigo);
    if (normalizado.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < productos.size(); ++i) {
        if (mismoCodigo(codigo, productos.at(i).codigo_barras) || mismoCodigo(codigo, productos.at(i).codigo_caja))
            return i;
    }
    return std::nullopt;
}

// Sums of decimal weights are not exact in binary (0.1 + 0.2 > 0.3); a fit within a billionth
// of a unit is an exact fit.
static constexpr double kHolgura = 1e-9;

std::optional<QString> avisoStock(const EntradaAvisoStock &e) noexcept
{
    if (e.esServicio || e.enCarrito + e.agregar <= e.stock + kHolgura)
        return std::nullopt;
    const QString nombre = u'"' + e.nombre + u'"';
    if (e.stock <= 0)
        return nombre + QStringLiteral(" no tiene stock.");
    return QStringLiteral("Solo hay %1 %2 de %3.")
            .arg(numeroATexto(e.stock), e.porPeso ? QStringLiteral("kg") : QStringLiteral("unidad(es)"), nombre);
}

double stockParaAviso(double sumaLotes, bool porPeso) noexcept
{
    if (!std::isfinite(sumaLotes))
        return 0;
    return porPeso ? sinCeroNegativo(redondearA(sumaLotes, 3)) : redondear(sumaLotes);
}

std::optional<double> leerCantidad(const QString &texto) noexcept
{
    QString t = texto;
    const qsizetype coma = t.indexOf(u',');
    if (coma >= 0)
        t[coma] = u'.';
    const double x = redondear(leerNumero(t) * 1000) / 1000;
    if (!std::isfinite(x) || !(x > 0))
        return std::nullopt;
    return x;
}

QString normalizarRut(const QString &texto) noexcept
{
    QString salida;
    for (QChar c : texto) {
        if (c != u'.' && c != u'-' && !c.isSpace())
            salida.append(c);
    }
    return salida.toUpper();
}

} // namespace murendal
