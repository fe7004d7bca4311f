/*
 * Finds products by name and by barcode or box code. It keeps a catalogue of slots in name order
 * and, for each slot, posting lists that record which products hold which short runs of characters
 * and which normalized codes. The constructor and poner give each slot a sparse rank that follows
 * antesEnCatalogo, and m_orden and every posting list stay sorted by that rank, so buscar can
 * merge lists and return hits in catalogue order, stopping at the limit. quitar and poner edit the
 * lists in place and reuse freed slots, while renumerar respaces ranks without reordering them.
 * The free functions fold text, normalize codes and RUTs, read typed quantities and word stock
 * warnings.
 */
#include "busqueda.h"

#include "tecleado.h"

#include "numeros.h"

#include <QRegularExpression>

#include <algorithm>

#include <cmath>
#include <limits>

namespace murendal {

// Lowercases, splits accented letters into base plus combining mark (NFD) and drops marks in
// U+0300–U+036F, so "Ácido" folds to "acido" and matches text typed without accents.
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

// Trims, uppercases and strips leading zeros, so "0077" and "77" both give "77". A code of only
// zeros gives "0" rather than empty, and an absent or blank code stays empty.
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

// Empty codes never match, not even each other.
bool mismoCodigo(const std::optional<QString> &a, const std::optional<QString> &b) noexcept
{
    const QString na = normalizarCodigo(a);
    return !na.isEmpty() && na == normalizarCodigo(b);
}

namespace {

// A run of one to three UTF-16 units, packed with its length so runs of different lengths
// never share a key.
quint64 gramaEn(const QString &texto, qsizetype desde, qsizetype largo)
{
    // The length sits in the top 16 bits and each unit takes 16 bits from the bottom, so three
    // units fill bits 0–47 and cannot reach the length.
    quint64 clave = quint64(largo) << 48;
    for (qsizetype i = 0; i < largo; ++i)
        clave |= quint64(texto.at(desde + i).unicode()) << (16 * i);
    return clave;
}

template <typename F>
void porGrama(const QString &texto, qsizetype minimo, qsizetype maximo, F &&f)
{
    for (qsizetype largo = minimo; largo <= maximo; ++largo)
        for (qsizetype i = 0; i + largo <= texto.size(); ++i)
            f(gramaEn(texto, i, largo));
}

// Only ASCII digits count, and empty text is not a number.
bool soloDigitos(const QString &s)
{
    for (QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return !s.isEmpty();
}

// Code-point order of UTF-16 text: units of surrogate pairs sort after every other unit.
int compararCodigos(const QString &a, const QString &b) noexcept
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        if (x == y)
            continue;
        // Raw order is already code-point order unless both units are at or above D800. Example:
        // x=E000 and y=D800 become D800 and F800, so the private-use unit sorts first.
        if (x >= 0xD800 && y >= 0xD800) {
            // Surrogates (D800–DFFF) stand for code points above every unit of E000–FFFF.
            x = x >= 0xE000 ? x - 0x800 : x + 0x2000;
            y = y >= 0xE000 ? y - 0x800 : y + 0x2000;
        }
        return x < y ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter one comes first.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Ranks start this far apart, so about twenty products can go between two neighbours before
// the ranks are spread again (which touches the ranks only, never a list).
constexpr qint64 kPasoRango = qint64(1) << 20;

} // namespace

bool antesEnCatalogo(const QString &nombreA, const QString &idA, const QString &nombreB, const QString &idB) noexcept
{
    const int c = compararCodigos(nombreA, nombreB);
    // The id breaks ties, so two products with one name still have a strict order.
    return c != 0 ? c < 0 : compararCodigos(idA, idB) < 0;
}

IndiceBusqueda::Entrada IndiceBusqueda::entrada(const ProductoBusqueda &p)
{
    // Name and active ingredient are folded into one text, joined by a space so a word cannot run
    // across both. Codes are kept as typed, for substring search, and normalized, for exact
    // lookup.
    return Entrada{plegarTexto(p.nombre) + u' ' + plegarTexto(p.principio_activo.value_or(QString())),
                   p.codigo_barras.value_or(QString()),
                   p.codigo_caja.value_or(QString()),
                   normalizarCodigo(p.codigo_barras),
                   normalizarCodigo(p.codigo_caja),
                   p.nombre,
                   p.id,
                   true};
}

// Adds or removes one slot in every posting list its entry feeds, located by the slot's current
// rank. That rank must not change between adding and removing, or lower_bound misses the slot.
void IndiceBusqueda::anotarEntrada(qint32 ranura, bool agregar)
{
    const Entrada &e = m_entradas.at(ranura);
    const qint64 rango = m_rango.at(ranura);
    const auto porRango = [this](qint32 a, qint64 r) { return m_rango.at(a) < r; };
    const auto anotar = [&](Posiciones &lista) {
        // A slot added last in rank order (the whole catalogue being built) needs no search.
        if (agregar && (lista.isEmpty() || m_rango.at(lista.constLast()) < rango)) {
            lista.append(ranura);
            return;
        }
        // A run that occurs twice in one entry finds the slot already listed and adds nothing, so
        // each list holds a slot at most once and a second removal does nothing.
        const auto it = std::lower_bound(lista.begin(), lista.end(), rango, porRango);
        const bool esta = it != lista.end() && *it == ranura;
        if (agregar && !esta)
            lista.insert(it, ranura);
        else if (!agregar && esta)
            lista.erase(it);
    };
    // Adding creates a list on first use, and removing erases any list left empty, so the hashes
    // keep no dead keys.
    const auto enGramas = [&](QHash<quint64, Posiciones> &gramas, quint64 g) {
        if (agregar) {
            anotar(gramas[g]);
        } else if (const auto it = gramas.find(g); it != gramas.end()) {
            anotar(*it);
            if (it->isEmpty())
                gramas.erase(it);
        }
    };
    // Name runs are two or three units long, while code runs start at one, so a single typed digit
    // still has a list.
    porGrama(e.plegado, 2, 3, [&](quint64 g) { enGramas(m_gramasTexto, g); });
    for (const QString *codigo : {&e.codigoBarras, &e.codigoCaja})
        porGrama(*codigo, 1, 3, [&](quint64 g) { enGramas(m_gramasCodigo, g); });
    for (const QString *normalizado : {&e.barrasNormalizado, &e.cajaNormalizado}) {
        if (normalizado->isEmpty())
            continue;
        if (agregar) {
            anotar(m_codigos[*normalizado]);
        } else if (const auto it = m_codigos.find(*normalizado); it != m_codigos.end()) {
            anotar(*it);
            if (it->isEmpty())
                m_codigos.erase(it);
        }
    }
}

// Slots and ranks follow input order, so a slot number equals the product's index in productos,
// and poner's binary search over m_orden relies on that order already following antesEnCatalogo. A
// repeated id leaves the last slot in m_porId, and an empty id is never mapped.
IndiceBusqueda::IndiceBusqueda(const QList<ProductoBusqueda> &productos)
{
    m_entradas.reserve(productos.size());
    m_rango.reserve(productos.size());
    m_orden.reserve(productos.size());
    for (const ProductoBusqueda &p : productos) {
        const auto ranura = qint32(m_entradas.size());
        m_entradas.append(entrada(p));
        m_rango.append(ranura * kPasoRango);
        m_orden.append(ranura);
        if (!p.id.isEmpty())
            m_porId.insert(p.id, ranura);
        anotarEntrada(ranura, true);
    }
}

std::optional<qsizetype> IndiceBusqueda::ranura(const QString &id) const
{
    const auto it = m_porId.constFind(id);
    return it == m_porId.cend() ? std::nullopt : std::optional<qsizetype>(*it);
}

// Ranks become 0, kPasoRango, 2·kPasoRango… in m_orden's order, so the relative order, and with it
// every posting list's order, stays the same.
void IndiceBusqueda::renumerar()
{
    for (qsizetype i = 0; i < m_orden.size(); ++i)
        m_rango[m_orden.at(i)] = i * kPasoRango;
}

bool IndiceBusqueda::quitar(const QString &id)
{
    const auto it = m_porId.constFind(id);
    if (id.isEmpty() || it == m_porId.cend())
        return false;
    const qint32 ranura = *it;
    m_porId.erase(it);
    // The slot leaves the posting lists before its entry is cleared, because anotarEntrada reads
    // the entry's texts.
    anotarEntrada(ranura, false);
    const qint64 rango = m_rango.at(ranura);
    const auto lugar = std::lower_bound(m_orden.begin(), m_orden.end(), rango,
                                        [this](qint32 a, qint64 r) { return m_rango.at(a) < r; });
    if (lugar != m_orden.end() && *lugar == ranura)
        m_orden.erase(lugar);
    // The slot's old rank stays in m_rango until poner overwrites it on reuse.
    m_entradas[ranura] = Entrada{};
    m_libres.append(ranura);
    return true;
}

qsizetype IndiceBusqueda::poner(const ProductoBusqueda &producto)
{
    // Any product with this id is removed first, so poner both adds and replaces, and the freed
    // slot may be taken again right below.
    quitar(producto.id);
    qint32 ranura;
    if (!m_libres.isEmpty()) {
        ranura = m_libres.takeLast();
        m_entradas[ranura] = entrada(producto);
    } else {
        ranura = qint32(m_entradas.size());
        m_entradas.append(entrada(producto));
        m_rango.append(0);
    }
    const Entrada &e = m_entradas.at(ranura);
    // k is the first position whose product sorts after the new one.
    const auto lugar = std::upper_bound(m_orden.cbegin(), m_orden.cend(), ranura, [this, &e](qint32, qint32 b) {
        const Entrada &o = m_entradas.at(b);
        return antesEnCatalogo(e.nombre, e.id, o.nombre, o.id);
    });
    const qsizetype k = lugar - m_orden.cbegin();
    // Takes the midpoint between the neighbours' ranks, using a virtual neighbour two steps out at
    // either end, so appending gives last+kPasoRango. Example: neighbours at 0 and 1048576 give
    // 524288.
    const auto rangoEntre = [&]() -> std::optional<qint64> {
        if (m_orden.isEmpty())
            return 0;
        const qint64 despues = k < m_orden.size() ? m_rango.at(m_orden.at(k)) : m_rango.at(m_orden.constLast()) + 2 * kPasoRango;
        const qint64 antes = k > 0 ? m_rango.at(m_orden.at(k - 1)) : despues - 2 * kPasoRango;
        if (despues - antes < 2)
            return std::nullopt;
        return antes + (despues - antes) / 2;
    };
    std::optional<qint64> rango = rangoEntre();
    // When no integer is left between the neighbours, everything is respaced; every gap is then
    // kPasoRango, so the second try cannot fail.
    if (!rango) {
        renumerar();
        rango = rangoEntre();
    }
    // The rank is set before anotarEntrada, which places the slot in each list by rank.
    m_rango[ranura] = *rango;
    m_orden.insert(k, ranura);
    if (!producto.id.isEmpty())
        m_porId.insert(producto.id, ranura);
    anotarEntrada(ranura, true);
    return ranura;
}

// Matches when every folded word is in the folded text, or a raw code contains the trimmed query
// as typed, or an all-digit query normalizes to one of the normalized codes.
bool IndiceBusqueda::coincide(const Entrada &e, const QStringList &palabras, const QString &q,
                              const QString &normalizada) const noexcept
{
    bool todas = !palabras.isEmpty();
    for (const QString &palabra : palabras) {
        if (!e.plegado.contains(palabra)) {
            todas = false;
            break;
        }
    }
    return todas || e.codigoBarras.contains(q) || e.codigoCaja.contains(q)
            || (!normalizada.isEmpty() && (normalizada == e.barrasNormalizado || normalizada == e.cajaNormalizado));
}

// Returns slot numbers in catalogue order, at most limite of them.
QList<qsizetype> IndiceBusqueda::buscar(const QString &consulta, qsizetype limite) const noexcept
{
    const QString q = consulta.trimmed();
    QList<qsizetype> salida;
    if (q.isEmpty() || limite <= 0)
        return salida;
    const QString normalizada = soloDigitos(q) ? normalizarCodigo(q) : QString();
    static const QRegularExpression blancos(QStringLiteral("\\s+"));
    const QStringList palabras = plegarTexto(q).split(blancos, Qt::SkipEmptyParts);

    // The products a name match can come from: those holding every run of two or three
    // characters of the words typed. The rarest run gives the candidates and the next rarest
    // ones thin them out. Only when every word is a single character is there no run at all.
    static const Posiciones ninguna;
    QList<const Posiciones *> listas;
    bool nombreSinFiltro = !palabras.isEmpty();
    for (const QString &palabra : palabras) {
        if (palabra.size() < 2)
            continue;
        nombreSinFiltro = false;
        // A two-character word yields only its pair, and longer words yield only their triples. A
        // run missing from the index points at an empty list, which empties the intersection.
        porGrama(palabra, std::min<qsizetype>(palabra.size(), 3), 3, [&](quint64 g) {
            const auto it = m_gramasTexto.constFind(g);
            listas.append(it == m_gramasTexto.cend() ? &ninguna : &*it);
        });
    }
    if (nombreSinFiltro) {
        // Every product may match: walk them in order, which a common letter ends early.
        for (qsizetype i = 0; i < m_orden.size() && salida.size() < limite; ++i)
            if (coincide(m_entradas.at(m_orden.at(i)), palabras, q, normalizada))
                salida.append(m_orden.at(i));
        return salida;
    }
    const qint64 *rango = m_rango.constData();
    // The smallest list drives the walk and up to three next-smallest ones filter it. coincide
    // checks the remaining runs and rejects products that hold every run but not the word itself.
    std::sort(listas.begin(), listas.end(), [](const Posiciones *a, const Posiciones *b) { return a->size() < b->size(); });
    constexpr qsizetype kListasQueFiltran = 4;
    const qsizetype usadas = std::min(listas.size(), kListasQueFiltran);
    const Posiciones &base = listas.isEmpty() ? ninguna : *listas.first();
    QList<const qint32 *> cursores;
    for (qsizetype k = 1; k < usadas; ++k)
        cursores.append(listas[k]->constData());
    // Moves `a` to the next product of the base list that the other lists hold too; lazily, so
    // a query with many hits stops at the limit instead of intersecting everything.
    qsizetype a = 0;
    const auto siguienteNombre = [&] {
        for (; a < base.size(); ++a) {
            const qint32 p = base.at(a);
            const qint64 rp = rango[p];
            bool enTodas = true;
            for (qsizetype k = 1; k < usadas && enTodas; ++k) {
                const qint32 *fin = listas[k]->constData() + listas[k]->size();
                const qint32 *&cursor = cursores[k - 1];
                // Cursors only move forward because base is walked in rank order, so each
                // filtering list is passed over once per query.
                cursor = std::lower_bound(cursor, fin, rp, [rango](qint32 x, qint64 r) { return rango[x] < r; });
                enTodas = cursor != fin && *cursor == p;
            }
            if (enTodas)
                return;
        }
    };
    // Likewise for a code that contains the text as typed.
    const Posiciones *porCodigo = nullptr;
    // Any code containing q holds each of q's runs, so the smallest run list covers every code
    // match.
    porGrama(q, std::min<qsizetype>(q.size(), 3), 3, [&](quint64 g) {
        const auto it = m_gramasCodigo.constFind(g);
        const Posiciones *lista = it == m_gramasCodigo.cend() ? &ninguna : &*it;
        if (!porCodigo || lista->size() < porCodigo->size())
            porCodigo = lista;
    });
    if (!porCodigo)
        porCodigo = &ninguna;
    const Posiciones &iguales = normalizada.isEmpty() ? ninguna : *[&] {
        const auto it = m_codigos.constFind(normalizada);
        return it == m_codigos.cend() ? &ninguna : &*it;
    }();

    // The three candidate lists are in rank order: merge them, checking each product once.
    qsizetype b = 0, c = 0;
    const qsizetype nb = porCodigo->size(), nc = iguales.size();
    siguienteNombre();
    // Takes the lowest-ranked head of the three lists and advances every list whose head is that
    // slot. A product found by both name and code is therefore checked once, and results stay in
    // rank order.
    while (salida.size() < limite && (a < base.size() || b < nb || c < nc)) {
        qint32 siguiente = -1;
        qint64 menor = std::numeric_limits<qint64>::max();
        for (const qint32 candidato : {a < base.size() ? base.at(a) : -1, b < nb ? porCodigo->at(b) : -1,
                                       c < nc ? iguales.at(c) : -1})
            if (candidato >= 0 && rango[candidato] < menor) {
                menor = rango[candidato];
                siguiente = candidato;
            }
        if (a < base.size() && base.at(a) == siguiente) {
            ++a;
            siguienteNombre();
        }
        if (b < nb && porCodigo->at(b) == siguiente)
            ++b;
        if (c < nc && iguales.at(c) == siguiente)
            ++c;
        if (coincide(m_entradas.at(siguiente), palabras, q, normalizada))
            salida.append(siguiente);
    }
    return salida;
}

// Returns the first product in catalogue order that has this normalized code.
std::optional<qsizetype> IndiceBusqueda::porCodigo(const QString &codigo) const noexcept
{
    const QString normalizado = normalizarCodigo(codigo);
    if (normalizado.isEmpty())
        return std::nullopt;
    const auto it = m_codigos.constFind(normalizado);
    if (it == m_codigos.cend() || it->isEmpty())
        return std::nullopt;
    return it->constFirst();
}

QList<qsizetype> buscarProductos(const QList<ProductoBusqueda> &productos, const QString &consulta,
                                 qsizetype limite) noexcept
{
    if (consulta.trimmed().isEmpty())
        return {};
    // Builds a fresh index on each call; since slots follow input positions, the returned numbers
    // index productos.
    return IndiceBusqueda(productos).buscar(consulta, limite);
}

std::optional<qsizetype> productoPorCodigo(const QList<ProductoBusqueda> &productos, const QString &codigo) noexcept
{
    const QString normalizado = normalizarCodigo(codigo);
    if (normalizado.isEmpty())
        return std::nullopt;
    // Returns the first product in input order whose barcode or box code normalizes to the same
    // text.
    for (qsizetype i = 0; i < productos.size(); ++i) {
        if (mismoCodigo(codigo, productos.at(i).codigo_barras) || mismoCodigo(codigo, productos.at(i).codigo_caja))
            return i;
    }
    return std::nullopt;
}

// Sums of decimal weights are not exact in binary (0.1 + 0.2 > 0.3); a fit within a billionth
// of a unit is an exact fit.
static constexpr double kHolgura = 1e-9;

// Services never warn. Example: stock 2 with two in the cart and one more added makes 3 > 2, which
// gives the "Solo hay" sentence, while stock at or below zero gets the "no tiene stock" one.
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
    // NaN or infinity show as 0; goods sold by weight are rounded to three places, the rest by
    // redondear.
    if (!std::isfinite(sumaLotes))
        return 0;
    return porPeso ? sinCeroNegativo(redondearA(sumaLotes, 3)) : redondear(sumaLotes);
}

std::optional<double> leerCantidad(const QString &texto) noexcept
{
    const auto x = leerTecleado(texto, ClaseNumero::Cantidad);
    // Rejects a failed read, a read with no value, and any value not above zero; !(x > 0) also
    // rejects NaN.
    if (!x || !x.valor() || !(*x.valor() > 0))
        return std::nullopt;
    return *x.valor();
}

// Drops dots, hyphens and whitespace and uppercases the rest, so "12.345.678-k" becomes
// "12345678K".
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
