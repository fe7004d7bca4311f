/*
 * Checks the search rules through their public functions: folding and code normalisation, fixed
 * search and code cases run on both the index and the one-shot list forms, the stock warning, and
 * the reading of weights and RUTs. Two randomised tests then hold the index to a reference: one
 * compares it with a plain walk over every product, the other compares an index updated product by
 * product with one built afresh. Both draw from fixed seeds (7 and 11), so every run sees the same
 * products and queries.
 */
#include "rules/busqueda.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

using namespace murendal;

// The arguments come as barras, caja, principio, but the braces fill the struct in field order
// (nombre, principio_activo, codigo_barras, codigo_caja, id). The id is left empty, so these
// fixtures rely only on list position: product i of the list is slot i of the index built from it.
static ProductoBusqueda producto(const char *nombre, std::optional<QString> barras = {}, std::optional<QString> caja = {},
                                 std::optional<QString> principio = {})
{
    return {QString::fromUtf8(nombre), principio, barras, caja, QString()};
}

// "000" normalises to "0" rather than to nothing, and two empty codes are not the same code, so
// products that lack a code do not match each other.
TEST(Plegado, AcentosYCodigos)
{
    EXPECT_EQ(plegarTexto(QStringLiteral("Ñandú ÁCIDO")), QStringLiteral("nandu acido"));
    EXPECT_EQ(normalizarCodigo(QStringLiteral(" 00123 ")), QStringLiteral("123"));
    EXPECT_EQ(normalizarCodigo(QStringLiteral("000")), QStringLiteral("0"));
    EXPECT_EQ(normalizarCodigo(std::nullopt), QString());
    EXPECT_TRUE(mismoCodigo(QStringLiteral("abc"), QStringLiteral("ABC")));
    EXPECT_TRUE(mismoCodigo(QStringLiteral("000"), QStringLiteral("0")));
    EXPECT_FALSE(mismoCodigo(QStringLiteral(""), QStringLiteral("")));
}

// Each case runs through the index and through buscarProductos with a limit of 60, above the eight
// products, so the limit never cuts an answer here.
TEST(Busqueda, Casos)
{
    const QList<ProductoBusqueda> productos{
        producto("Ácido fólico"),                                             // 0
        producto("Ibuprofeno 400 mg"),                                        // 1
        producto("Tapsin noche", std::nullopt, std::nullopt, QStringLiteral("Paracetamol")), // 2
        producto("Jabón", QStringLiteral("123")),                             // 3
        producto("Pila", QStringLiteral("9900123")),                          // 4
        producto("Cable", QStringLiteral("AB12")),                            // 5
        producto("Vela", std::nullopt, QStringLiteral("00")),                 // 6
        producto("Cero", QStringLiteral("0")),                                // 7
    };
    struct Caso {
        const char *nombre;
        const char16_t *consulta;
        QList<qsizetype> esperado;
    };
    // "0123" is all digits, so it normalises to "123" and equals Jabón's barcode, while Pila
    // matches because "9900123" contains "0123" as stored. "ab12" is not numeric, and the
    // substring test on stored codes keeps case, so Cable's "AB12" is missed. "000" normalises to
    // "0", which equals Vela's box code "00" and Cero's "0" once each is normalised.
    const Caso casos[] = {
        {"blancos no encuentran nada", u"   ", {}},
        {"sin acentos", u"acido", {0}},
        {"palabras en otro orden", u"folico acido", {0}},
        {"parte de palabra y número", u"ibu 400", {1}},
        {"principio activo", u"paracetamol", {2}},
        {"ceros a la izquierda y subcadena", u"0123", {3, 4}},
        {"subcadena respeta mayúsculas", u"ab12", {}},
        {"subcadena exacta", u"AB12", {5}},
        {"solo ceros", u"000", {6, 7}},
    };
    const IndiceBusqueda indice(productos);
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const QString q = QString::fromUtf16(c.consulta);
        EXPECT_EQ(indice.buscar(q, 60), c.esperado);
        EXPECT_EQ(buscarProductos(productos, q, 60), c.esperado);
    }
    // With a limit of 1, only slot 3 is kept out of the two matches {3, 4}, because it is the
    // first in catalogue order.
    EXPECT_EQ(indice.buscar(QStringLiteral("0123"), 1), (QList<qsizetype>{3}));
}

// "AB12" and "ab12" both normalise to "AB12", so the first in order, slot 0, wins. "77" equals
// "0077" once the leading zeros go, and a blank code trims to empty and finds nothing.
TEST(Busqueda, PorCodigo)
{
    const QList<ProductoBusqueda> productos{producto("Cable", QStringLiteral("AB12")), producto("Otro", QStringLiteral("ab12")),
                                            producto("Caja", std::nullopt, QStringLiteral("0077"))};
    const IndiceBusqueda indice(productos);
    EXPECT_EQ(productoPorCodigo(productos, QStringLiteral("ab12")), 0); // the first wins
    EXPECT_EQ(indice.porCodigo(QStringLiteral("ab12")), 0);
    EXPECT_EQ(productoPorCodigo(productos, QStringLiteral("77")), 2);
    EXPECT_EQ(productoPorCodigo(productos, QStringLiteral("  ")), std::nullopt);
    EXPECT_EQ(indice.porCodigo(QString()), std::nullopt);
}

TEST(AvisoStock, Mensajes)
{
    struct Caso {
        const char *nombre;
        EntradaAvisoStock entrada;
        std::optional<QString> esperado;
    };
    // The fields run nombre, stock, enCarrito, agregar, esServicio, porPeso. In "cabe", 2 in the
    // cart plus 1 makes 3, equal to the stock, so it passes; in "no cabe", 2 plus 2 makes 4. In
    // binary 0.1 + 0.2 comes out just above 0.3, yet the case expects no warning. In "unidades
    // enteras", 2.6 units become a stock of 3, and 3 plus 1 exceeds it.
    const Caso casos[] = {
        {"cabe", {"X", 3, 2, 1, false, false}, std::nullopt},
        {"no cabe", {"X", 3, 2, 2, false, false}, QStringLiteral("Solo hay 3 unidad(es) de \"X\".")},
        {"servicio nunca", {"X", 0, 5, 5, true, false}, std::nullopt},
        {"sin stock por peso", {"X", 0, 0, 0.5, false, true}, QStringLiteral("\"X\" no tiene stock.")},
        // Kilograms keep their decimals, and a sum of decimals that fits exactly fits.
        {"kilos con decimales", {"Queso", stockParaAviso(2.4, true), 2.0, 0.3, false, true}, std::nullopt},
        {"kilos de más", {"Queso", stockParaAviso(2.4, true), 2.3, 0.3, false, true},
         QStringLiteral("Solo hay 2.4 kg de \"Queso\".")},
        {"suma binaria exacta", {"Queso", 0.3, 0.1, 0.2, false, true}, std::nullopt},
        {"unidades enteras", {"Pan", stockParaAviso(2.6, false), 3, 1, false, false},
         QStringLiteral("Solo hay 3 unidad(es) de \"Pan\".")},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(avisoStock(c.entrada), c.esperado);
    }
    // Kilograms round to three decimals (2.4004 -> 2.4), and a half unit rounds up (2.5 -> 3).
    EXPECT_EQ(stockParaAviso(2.4004, true), 2.4);
    EXPECT_EQ(stockParaAviso(2.5, false), 3);
}

TEST(Entrada, CantidadYRut)
{
    struct Caso {
        const char *nombre;
        const char16_t *texto;
        std::optional<double> esperado;
    };
    // "1,2345" rounds to three decimals, giving 1.235. "0,0004" rounds to 0 and is refused, while
    // "0,0005" rounds up to 0.001. "1.500" is read with a decimal point, not a thousands
    // separator, so it gives 1.5.
    const Caso casos[] = {
        {"coma decimal", u"0,750", 0.75},
        {"tres decimales", u"1,2345", 1.235},
        {"se redondea a cero", u"0,0004", std::nullopt},
        {"media milésima sube", u"0,0005", 0.001},
        {"punto decimal", u"0.75", 0.75},
        {"tres cifras tras el punto son gramos", u"1.500", 1.5},
        {"exponente no", u"1e2", std::nullopt},
        {"negativo", u"-1", std::nullopt},
        {"vacío", u"", std::nullopt},
        {"letras", u"abc", std::nullopt},
        {"cero", u"0", std::nullopt},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(leerCantidad(QString::fromUtf16(c.texto)), c.esperado);
    }
    EXPECT_EQ(normalizarRut(QStringLiteral("12.345.678-k")), QStringLiteral("12345678K"));
    // Dots, dashes and blanks go, and a trailing k is upper-cased.
    EXPECT_EQ(normalizarRut(QStringLiteral(" 9 876 543-2 ")), QStringLiteral("98765432"));
}

// The index narrows the products it checks by runs of characters; what it answers must be
// exactly what checking every product in order answers. The reference below is that plain
// walk, kept here as the definition of a match.
namespace {

// A product matches when every folded word is a substring of folded name + blank + folded
// ingredient, or when the trimmed query, unfolded and with case kept, is a substring of either
// stored code, or when a numeric query equals a normalised code. Since no word holds whitespace,
// the blank stops a word from joining the end of the name to the start of the ingredient.
QList<qsizetype> buscarRecorriendoTodo(const QList<ProductoBusqueda> &productos, const QString &consulta, qsizetype limite)
{
    const QString q = consulta.trimmed();
    QList<qsizetype> salida;
    if (q.isEmpty() || limite <= 0)
        return salida;
    // Only ASCII digits count, so "-1" or "AB-" is never normalised and can match only as a
    // substring of a code.
    const bool numerica = std::all_of(q.cbegin(), q.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    const QString normalizada = numerica ? normalizarCodigo(q) : QString();
    const QStringList palabras = plegarTexto(q).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    // The walk stops once limite matches are in hand, so with limit 1 the answer is the first
    // match in list order.
    for (qsizetype i = 0; i < productos.size() && salida.size() < limite; ++i) {
        const ProductoBusqueda &p = productos.at(i);
        const QString texto = plegarTexto(p.nombre) + u' ' + plegarTexto(p.principio_activo.value_or(QString()));
        bool todas = !palabras.isEmpty();
        for (const QString &w : palabras)
            todas = todas && texto.contains(w);
        const QString barras = p.codigo_barras.value_or(QString()), caja = p.codigo_caja.value_or(QString());
        if (todas || barras.contains(q) || caja.contains(q)
            || (!normalizada.isEmpty()
                && (normalizada == normalizarCodigo(p.codigo_barras) || normalizada == normalizarCodigo(p.codigo_caja))))
            salida.append(i);
    }
    return salida;
}

} // namespace

TEST(IndiceBusqueda, RespondeLoMismoQueRecorrerTodo)
{
    const char *palabras[] = {"Ácido", "fólico", "Ibuprofeno", "400", "mg", "Jabón", "Niño", "té", "ab-12", "x"};
    QRandomGenerator azar(7);
    QList<ProductoBusqueda> productos;
    // Names are never empty (two words and a blank), so the substring draws below always have a
    // positive bound. Every second product has a barcode, padded to eight digits with zeros when i
    // % 4 == 0 so that leading zeros are exercised; every seventh has a box code "AB-n".
    for (int i = 0; i < 400; ++i) {
        ProductoBusqueda p;
        p.nombre = QStringLiteral("%1 %2").arg(QString::fromUtf8(palabras[azar.bounded(10)]),
                                               QString::fromUtf8(palabras[azar.bounded(10)]));
        if (i % 3 == 0)
            p.principio_activo = QString::fromUtf8(palabras[azar.bounded(10)]);
        if (i % 2 == 0)
            p.codigo_barras = QStringLiteral("%1").arg(azar.bounded(100000), i % 4 == 0 ? 8 : 1, 10, QChar('0'));
        if (i % 7 == 0)
            p.codigo_caja = QStringLiteral("AB-%1").arg(i);
        productos.append(p);
    }
    const IndiceBusqueda indice(productos);
    QStringList consultas = {"a", "ac", "aci", "ÁCIDO FÓL", "nino", "te", "400", "0", "00", "000123", "AB-", "ab-",
                             "zz", "z", "x", "x y", "mg 400", "  ibu  ", "é", "-1", "7", "12"};
    for (int i = 0; i < 300; ++i) {
        const ProductoBusqueda &p = productos.at(azar.bounded(productos.size()));
        // Odd draws take a piece of a name; even draws take a piece of the barcode, or of the name
        // when the product has none.
        const QString fuente = i % 2 ? p.nombre : p.codigo_barras.value_or(p.nombre);
        const int desde = azar.bounded(fuente.size());
        consultas << fuente.mid(desde, 1 + azar.bounded(5));
    }
    for (const QString &q : consultas) {
        // A limit of 1000 is above the 400 products, so the whole answer is compared uncut.
        for (qsizetype limite : {1, 60, 1000}) {
            SCOPED_TRACE(q.toStdString());
            EXPECT_EQ(indice.buscar(q, limite), buscarRecorriendoTodo(productos, q, limite));
        }
        // The expected code answer is the first product in list order whose barcode or box code is
        // mismoCodigo with the query.
        const auto esperado = [&]() -> std::optional<qsizetype> {
            for (qsizetype i = 0; i < productos.size(); ++i)
                if (mismoCodigo(q, productos.at(i).codigo_barras) || mismoCodigo(q, productos.at(i).codigo_caja))
                    return i;
            return std::nullopt;
        }();
        EXPECT_EQ(indice.porCodigo(q), esperado) << q.toStdString();
    }
}

// The index kept up to date product by product answers exactly as one built afresh over the
// same products in catalogue order: new products, renames (which move a product in the
// order), changed codes, products taken out and put back, names that tie, and enough
// products put between the same two neighbours to spread the ranks again.
TEST(IndiceBusqueda, AlDiaProductoAProductoRespondeComoUnoNuevo)
{
    // "𝄞" lies outside the Basic Multilingual Plane and takes two UTF-16 units in a QString, so
    // names and queries also carry characters stored as surrogate pairs.
    const char *palabras[] = {"Ácido", "fólico", "Ibuprofeno", "400", "mg", "Jabón", "Niño", "té", "ab-12", "x", "𝄞"};
    const int n = int(std::size(palabras));
    QRandomGenerator azar(11);
    QHash<QString, ProductoBusqueda> actuales;
    // Barcodes are drawn from only 3000 values, half of them padded to six digits, so equal and
    // zero-padded codes recur across products.
    const auto nuevo = [&](const QString &id) {
        ProductoBusqueda p;
        p.id = id;
        p.nombre = QStringLiteral("%1 %2").arg(QString::fromUtf8(palabras[azar.bounded(n)]),
                                               QString::fromUtf8(palabras[azar.bounded(n)]));
        if (azar.bounded(3) == 0)
            p.principio_activo = QString::fromUtf8(palabras[azar.bounded(n)]);
        if (azar.bounded(2) == 0)
            p.codigo_barras = QStringLiteral("%1").arg(azar.bounded(3000), azar.bounded(2) ? 6 : 1, 10, QChar('0'));
        if (azar.bounded(7) == 0)
            p.codigo_caja = QStringLiteral("AB-%1").arg(azar.bounded(50));
        return p;
    };
    // The sort uses the same order the index keeps, so slot i of an index built from this list is
    // lista[i].
    const auto enOrden = [&] {
        QList<ProductoBusqueda> lista = actuales.values();
        std::sort(lista.begin(), lista.end(), [](const ProductoBusqueda &a, const ProductoBusqueda &b) {
            return antesEnCatalogo(a.nombre, a.id, b.nombre, b.id);
        });
        return lista;
    };
    for (int i = 0; i < 300; ++i)
        actuales.insert(QStringLiteral("p%1").arg(i), nuevo(QStringLiteral("p%1").arg(i)));
    IndiceBusqueda indice(enOrden());

    QStringList consultas = {"a", "ac", "aci", "ÁCIDO FÓL", "nino", "te", "400", "0", "00", "000123", "AB-", "ab-",
                             "zz", "z", "x", "x y", "mg 400", "𝄞", "é", "-1", "7", "12", "Jabón Niño"};
    for (int i = 0; i < 60; ++i)
        consultas << QString::number(azar.bounded(3000));
    // Slots of the updated index and of the fresh one differ, so answers are compared through ids.
    // porRanura maps the updated index's slots by way of ranura(), and the fresh slots map through
    // lista. An ASSERT failing inside this lambda returns only from the lambda.
    const auto comparar = [&](int paso) {
        const QList<ProductoBusqueda> lista = enOrden();
        const IndiceBusqueda fresco(lista);
        ASSERT_EQ(indice.size(), fresco.size());
        QHash<qsizetype, QString> porRanura;
        for (auto it = actuales.cbegin(); it != actuales.cend(); ++it) {
            const auto r = indice.ranura(it.key());
            ASSERT_TRUE(r.has_value()) << it.key().toStdString();
            porRanura.insert(*r, it.key());
        }
        const auto idDe = [&](const IndiceBusqueda &, qsizetype r) { return porRanura.value(r); };
        QStringList ordenIndice, ordenFresco;
        for (qint32 r : indice.orden())
            ordenIndice << porRanura.value(r);
        for (const ProductoBusqueda &p : lista)
            ordenFresco << p.id;
        // Mapped to ids, orden() must list the products exactly as the sorted list does.
        EXPECT_EQ(ordenIndice, ordenFresco) << "paso " << paso;
        const auto ids = [&](const QList<qsizetype> &ranuras, bool delFresco) {
            QStringList salida;
            for (qsizetype r : ranuras)
                salida << (delFresco ? lista.at(r).id : idDe(indice, r));
            return salida;
        };
        for (const QString &q : consultas) {
            SCOPED_TRACE(QStringLiteral("paso %1, «%2»").arg(paso).arg(q).toStdString());
            for (qsizetype limite : {1, 60, 1000})
                EXPECT_EQ(ids(indice.buscar(q, limite), false), ids(fresco.buscar(q, limite), true));
            const auto a = indice.porCodigo(q), b = fresco.porCodigo(q);
            // An absent answer on both sides compares as two empty strings.
            EXPECT_EQ(a ? idDe(indice, *a) : QString(), b ? lista.at(*b).id : QString());
        }
    };
    comparar(0);
    int siguienteId = 300;
    // There are twelve rounds of 25 random changes, each round followed by a full comparison. An
    // edit puts a whole new product under an existing id, which may move it in the order. A
    // removal takes the id out of actuales first, then expects quitar to find it.
    for (int paso = 1; paso <= 12; ++paso) {
        for (int k = 0; k < 25; ++k) {
            const int que = azar.bounded(4);
            const QStringList ids = actuales.keys();
            const QString id = ids.at(azar.bounded(ids.size()));
            if (que == 0) { // a new product
                const QString nuevoId = QStringLiteral("p%1").arg(siguienteId++);
                actuales.insert(nuevoId, nuevo(nuevoId));
                indice.poner(actuales.value(nuevoId));
            } else if (que == 1) { // edited: name, ingredient and codes
                actuales.insert(id, nuevo(id));
                indice.poner(actuales.value(id));
            } else if (que == 2) { // taken out
                actuales.remove(id);
                EXPECT_TRUE(indice.quitar(id));
            } else { // a tie on the name, put in after the product it ties with
                // The copy keeps the name, so it ties, and the order falls to the id: "p12-bis"
                // sorts after "p12". A copy of a copy gets "-bis-bis".
                ProductoBusqueda p = actuales.value(id);
                p.id = QStringLiteral("%1-bis").arg(id);
                actuales.insert(p.id, p);
                indice.poner(p);
            }
        }
        comparar(paso);
    }
    // Thirty products between the same two neighbours: more than the gap between two ranks holds.
    for (int k = 0; k < 30; ++k) {
        ProductoBusqueda p;
        // Padding to two digits makes "m10" sort after "m09" by code point, so each new product
        // lands right after the one put in before it, and all thirty fill the same gap.
        p.id = QStringLiteral("m%1").arg(k, 2, 10, QChar('0'));
        p.nombre = QStringLiteral("Jabón medio");
        actuales.insert(p.id, p);
        indice.poner(p);
    }
    comparar(99);
    // An id that is not in the index answers false.
    EXPECT_FALSE(indice.quitar(QStringLiteral("no-existe")));
}
