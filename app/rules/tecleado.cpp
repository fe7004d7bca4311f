// The one reader of typed amounts, rates and quantities. A text is first stripped of blanks,
// of one leading sign and of one currency mark; what remains must be digits with "." and ","
// between them. Which of the two marks groups thousands and which marks decimals depends on
// the kind of value:
//
//   pesos, units   "." followed by groups of exactly three digits groups thousands ("1.234.567");
//                  any other single "." is a decimal point ("1499.6"); "," marks decimals
//                  ("1.500,5"). "4,000" could be four thousand written the other way, so it is
//                  refused with both readings.
//   cents          either mark may be the decimal one; with both, the last one is, and the
//                  other must group thousands ("1.234,56", "1,234.56"). A single mark before
//                  exactly three digits ("2.500") is refused with both readings.
//   quantities     as cents, but a single mark is always the decimal one ("0,750", "1.500").
#include "tecleado.h"

#include "formato.h"
#include "numeros.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace murendal {

static const QString kIlegible = QStringLiteral("Escribe un número.");
static const QString kNegativo = QStringLiteral("No puede ser negativo.");

// The digits before and after the decimal mark, the marks taken out.
struct Partes {
    QString enteros;
    QString fraccion;
};

// Thousands grouped with `marca`: one to three digits (not starting with 0), then groups of three.
static bool agrupado(const QString &s, QChar marca)
{
    if (!s.contains(marca))
        return false;
    const QStringList grupos = s.split(marca);
    const QString &primero = grupos.first();
    if (primero.isEmpty() || primero.size() > 3 || primero.front() == u'0')
        return false;
    for (qsizetype i = 1; i < grupos.size(); ++i)
        if (grupos.at(i).size() != 3)
            return false;
    return true;
}

// "4,000": one to three digits, a mark and exactly three digits, which read as thousands too.
static bool podriaSerMiles(const QString &enteros, const QString &fraccion)
{
    return !enteros.isEmpty() && enteros.size() <= 3 && enteros.front() != u'0' && fraccion.size() == 3;
}

static double valorDe(const Partes &p)
{
    std::string literal = (p.enteros.isEmpty() ? QStringLiteral("0") : p.enteros).toStdString();
    if (!p.fraccion.isEmpty())
        literal += "." + p.fraccion.toStdString();
    double x = 0;
    const auto r = std::from_chars(literal.data(), literal.data() + literal.size(), x);
    if (r.ec == std::errc::result_out_of_range)
        return std::numeric_limits<double>::infinity(); // only digits: too many of them
    return x;
}

static QString ambiguo(const Partes &p, ClaseNumero clase)
{
    const double miles = valorDe({p.enteros + p.fraccion, {}});
    const double decimal = valorDe(p);
    const QString escrito = clase == ClaseNumero::Centavos ? numeroATexto(miles) : fmt(miles);
    return QStringLiteral("¿%1 o %2? Escribe %3 para %4.")
            .arg(fmt(miles), fmt(decimal), escrito, numeroEnPalabras(qint64(miles)));
}

// Pesos and units: "." groups thousands when it can, "," is the decimal mark.
static Resultado<Partes> partesPesos(const QString &s, ClaseNumero clase)
{
    const qsizetype comas = s.count(u',');
    if (comas > 1) {
        if (!s.contains(u'.') && agrupado(s, u','))
            return Fallo{QStringLiteral("Escribe los miles con punto: %1.").arg(fmt(valorDe({QString(s).remove(u','), {}})))};
        return Fallo{kIlegible};
    }
    if (comas == 1) {
        Partes p{s.section(u',', 0, 0), s.section(u',', 1)};
        if (p.fraccion.contains(u'.') || (p.enteros.isEmpty() && p.fraccion.isEmpty()))
            return Fallo{kIlegible};
        if (p.enteros.contains(u'.')) {
            if (!agrupado(p.enteros, u'.'))
                return Fallo{kIlegible};
            p.enteros.remove(u'.');
        } else if (podriaSerMiles(p.enteros, p.fraccion)) {
            return Fallo{ambiguo(p, clase)};
        }
        return p;
    }
    const qsizetype puntos = s.count(u'.');
    if (puntos == 0)
        return Partes{s, {}};
    if (agrupado(s, u'.'))
        return Partes{QString(s).remove(u'.'), {}};
    if (puntos > 1)
        return Fallo{kIlegible};
    Partes p{s.section(u'.', 0, 0), s.section(u'.', 1)};
    // Three digits after the only "." make it a thousands mark, and "1234.567" or "0.500"
    // group badly: neither reading can be trusted.
    if (p.fraccion.size() == 3 || (p.enteros.isEmpty() && p.fraccion.isEmpty()))
        return Fallo{kIlegible};
    return p;
}

// Cents and quantities: the last of two different marks is the decimal one; a mark repeated
// alone groups thousands.
static Resultado<Partes> partesDecimales(const QString &s, ClaseNumero clase)
{
    const qsizetype comas = s.count(u','), puntos = s.count(u'.');
    if (comas == 0 && puntos == 0)
        return Partes{s, {}};
    if (comas > 0 && puntos > 0) {
        const qsizetype ultima = std::max(s.lastIndexOf(u','), s.lastIndexOf(u'.'));
        const QChar decimal = s.at(ultima), miles = decimal == u',' ? u'.' : u',';
        Partes p{s.left(ultima), s.mid(ultima + 1)};
        if (p.enteros.contains(decimal) || !agrupado(p.enteros, miles))
            return Fallo{kIlegible};
        p.enteros.remove(miles);
        return p;
    }
    const QChar marca = comas > 0 ? u',' : u'.';
    if (comas + puntos > 1) {
        if (!agrupado(s, marca))
            return Fallo{kIlegible};
        return Partes{QString(s).remove(marca), {}};
    }
    Partes p{s.section(marca, 0, 0), s.section(marca, 1)};
    if (p.enteros.isEmpty() && p.fraccion.isEmpty())
        return Fallo{kIlegible};
    if (clase == ClaseNumero::Centavos && podriaSerMiles(p.enteros, p.fraccion))
        return Fallo{ambiguo(p, clase)};
    return p;
}

// Strips one leading sign and one currency mark, in either order; tells whether the sign was a minus.
static std::optional<QString> sinSignos(QString s, bool &negativo)
{
    static const QRegularExpression moneda(QStringLiteral("^(US\\$|\\$|Bs\\.?)"),
                                           QRegularExpression::CaseInsensitiveOption);
    bool signo = false, marca = false;
    for (;;) {
        s = s.trimmed();
        if (s.startsWith(u'+') || s.startsWith(u'-') || s.startsWith(QChar(0x2212))) {
            if (signo)
                return std::nullopt;
            signo = true;
            negativo = !s.startsWith(u'+');
            s.remove(0, 1);
            continue;
        }
        const auto m = moneda.match(s);
        if (m.hasMatch()) {
            if (marca)
                return std::nullopt;
            marca = true;
            s.remove(0, m.capturedLength());
            continue;
        }
        return s;
    }
}

Resultado<std::optional<double>> leerTecleado(const QString &texto, ClaseNumero clase)
{
    if (texto.trimmed().isEmpty())
        return std::optional<double>();
    bool negativo = false;
    const auto s = sinSignos(texto, negativo);
    static const QRegularExpression cifras(QStringLiteral("^[0-9.,]+$"));
    if (!s || !cifras.match(*s).hasMatch())
        return Fallo{kIlegible};
    const bool miles = clase == ClaseNumero::Pesos || clase == ClaseNumero::Unidades;
    const auto partes = miles ? partesPesos(*s, clase) : partesDecimales(*s, clase);
    if (!partes)
        return Fallo{partes.error()};
    double x = valorDe(partes.valor());
    if (clase == ClaseNumero::Cantidad)
        x = redondearA(x, 3);
    if (negativo && x != 0)
        return Fallo{kNegativo};
    const bool cantidad = clase == ClaseNumero::Cantidad || clase == ClaseNumero::Unidades;
    if (!(x <= (cantidad ? kMaxCantidad : kMaxMonto)))
        return Fallo{cantidad ? QStringLiteral("Cantidad demasiado grande.") : QStringLiteral("Monto demasiado grande.")};
    return std::optional<double>(sinCeroNegativo(x));
}

QString mensajeTecleado(const QString &error, const QString &delCampo)
{
    return error == kIlegible ? delCampo : error;
}

QString textoTecleable(double x)
{
    if (!std::isfinite(x))
        return {};
    QString t = numeroATexto(x);
    const qsizetype punto = t.indexOf(u'.');
    if (punto >= 0 && !t.contains(u'e') && t.size() - punto - 1 == 3)
        t.append(u'0');
    return t;
}

ClaseNumero claseMonto(const QString &moneda) noexcept
{
    return moneda == u"USD" || moneda == u"VES" ? ClaseNumero::Centavos : ClaseNumero::Pesos;
}

MontoLeido leerMonto(const QString &texto, const QString &moneda)
{
    MontoLeido m;
    const bool centavos = claseMonto(moneda) == ClaseNumero::Centavos;
    const auto x = leerTecleado(texto, claseMonto(moneda));
    m.vacio = x && !x.valor();
    if (!x) {
        m.error = x.error();
        return m;
    }
    if (m.vacio)
        return m;
    const double valor = *x.valor();
    const double escala = centavos ? 100 : 1;
    if (std::fabs(valor * escala - std::round(valor * escala)) > 1e-6)
        m.error = centavos ? QStringLiteral("Máximo dos decimales.") : QStringLiteral("Escribe el monto sin decimales.");
    else if (valor > kMaxMontoTecleado)
        m.error = QStringLiteral("Monto demasiado grande.");
    else
        m.valor = valor;
    return m;
}

ClaseNumero claseTasa(const QString &clave) noexcept
{
    return clave.startsWith(u"cop_por_usd") ? ClaseNumero::Pesos : ClaseNumero::Centavos;
}

ClaseNumero claseCantidad(bool porPeso) noexcept
{
    return porPeso ? ClaseNumero::Cantidad : ClaseNumero::Unidades;
}

Resultado<std::optional<double>> leerCantidadProducto(const QString &texto, bool porPeso)
{
    const auto x = leerTecleado(texto, claseCantidad(porPeso));
    if (!x || !x.valor() || porPeso)
        return x;
    if (*x.valor() != std::floor(*x.valor()))
        return Fallo{QString::fromUtf8(kCantidadSinDecimales)};
    return x;
}

Resultado<std::optional<double>> leerTasa(const QString &texto, ClaseNumero clase)
{
    const auto t = leerTecleado(texto, clase);
    if (t && t.valor() && !(*t.valor() > 0))
        return Fallo{QStringLiteral("Escribe una tasa mayor que 0.")};
    return t;
}

std::optional<QString> saltoDeTasa(double nueva, double actual)
{
    if (!std::isfinite(actual) || !(actual > 0) || !(nueva > 0))
        return std::nullopt;
    // Ten times exactly is the commonest slip of all, a decimal dropped or added ("365" for
    // "36,5"); the margin keeps a product that comes out a hair off ten in binary on that side.
    constexpr double kMargen = 1e-9;
    if (nueva < actual * 10 * (1 - kMargen) && nueva > actual / 10 * (1 + kMargen))
        return std::nullopt;
    return QStringLiteral("La tasa %1 es muy distinta de la actual (%2); revísala.").arg(fmt(nueva), fmt(actual));
}

static QString hastaMil(int n)
{
    static const char *const unidades[] = {"",        "uno",        "dos",        "tres",       "cuatro",
                                           "cinco",   "seis",       "siete",      "ocho",       "nueve",
                                           "diez",    "once",       "doce",       "trece",      "catorce",
                                           "quince",  "dieciséis",  "diecisiete", "dieciocho",  "diecinueve",
                                           "veinte",  "veintiuno",  "veintidós",  "veintitrés", "veinticuatro",
                                           "veinticinco", "veintiséis", "veintisiete", "veintiocho", "veintinueve"};
    static const char *const decenas[] = {"", "", "", "treinta", "cuarenta", "cincuenta", "sesenta", "setenta",
                                          "ochenta", "noventa"};
    static const char *const centenas[] = {"", "ciento", "doscientos", "trescientos", "cuatrocientos", "quinientos",
                                           "seiscientos", "setecientos", "ochocientos", "novecientos"};
    if (n == 100)
        return QStringLiteral("cien");
    QStringList partes;
    if (n >= 100)
        partes << QString::fromUtf8(centenas[n / 100]);
    const int resto = n % 100;
    if (resto >= 30)
        partes << QString::fromUtf8(decenas[resto / 10]) +
                      (resto % 10 ? QStringLiteral(" y ") + QString::fromUtf8(unidades[resto % 10]) : QString());
    else if (resto > 0)
        partes << QString::fromUtf8(unidades[resto]);
    return partes.join(u' ');
}

QString numeroEnPalabras(qint64 n)
{
    if (n <= 0 || n >= 1000000)
        return numeroATexto(double(n));
    const int miles = int(n / 1000), resto = int(n % 1000);
    QString salida;
    if (miles == 1) {
        salida = QStringLiteral("mil");
    } else if (miles > 1) {
        // "uno" shortens before "mil": veintiún mil, treinta y un mil, ciento un mil.
        QString m = hastaMil(miles);
        if (m.endsWith(QStringLiteral("veintiuno")))
            m.replace(m.size() - 9, 9, QStringLiteral("veintiún"));
        else if (m.endsWith(QStringLiteral("uno")))
            m.chop(1);
        salida = m + QStringLiteral(" mil");
    }
    if (resto > 0)
        salida += (salida.isEmpty() ? QString() : QStringLiteral(" ")) + hastaMil(resto);
    return salida;
}

} // namespace murendal
