// Rounding, reading and writing numbers with the web's semantics, so that amounts computed here
// match the figures the screens show and the figures stored by earlier versions.
#include "numeros.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace murendal {

// The result of every failed parse, as the web's Number() gives NaN.
static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double redondear(double x) noexcept
{
    if (!std::isfinite(x))
        return x;
    double r = std::floor(x);
    // Halves round up toward positive infinity: 2.5 becomes 3, and -2.5 has floor -3 with a
    // distance of 0.5, so it becomes -2.
    if (x - r >= 0.5)
        r += 1;
    // floor(-0.0) is -0, which compares equal to 0 and is replaced by +0.
    return r == 0 ? 0.0 : r; // never -0
}

double redondearA(double x, int decimales) noexcept
{
    const double escala = std::pow(10.0, decimales);
    // Scales before rounding: 1.2345 at 2 decimals is 123.45, which rounds to 123 and divides back
    // to 1.23.
    return redondear(x * escala) / escala;
}

double redondearCentavos(double x) noexcept
{
    return redondear(x * 100) / 100;
}

double pisoCentavos(double x) noexcept
{
    // The floor goes toward negative infinity, so -1.234 becomes -1.24; a zero result loses its
    // sign.
    return sinCeroNegativo(std::floor(x * 100) / 100);
}

double sinCeroNegativo(double x) noexcept
{
    return x == 0 ? 0.0 : x;
}

// The characters the web's trim() removes: ASCII blanks, line terminators and Unicode spaces.
static bool esBlancoWeb(char16_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        // Besides the listed code points, the range U+2000 to U+200A (the typographic spaces)
        // counts as blank.
        return c >= 0x2000 && c <= 0x200A;
    }
}

static QStringView recortarWeb(QStringView s)
{
    qsizetype i = 0, j = s.size();
    while (i < j && esBlancoWeb(s[i].unicode()))
        ++i;
    while (j > i && esBlancoWeb(s[j - 1].unicode()))
        --j;
    return s.mid(i, j - i);
}

static bool esDigito(char c) { return c >= '0' && c <= '9'; }

// "0x1F", "0o17", "0b101": unsigned integers only, as the web reads them.
static double leerEnteroConBase(const std::string &s)
{
    // OR-ing 0x20 lower-cases the prefix letter; the caller guarantees at least two characters.
    const char p = char(s[1] | 0x20);
    const int base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
    // A bare "0x" has no digits and reads NaN.
    if (s.size() < 3)
        return kNaN;
    double valor = 0;
    for (size_t i = 2; i < s.size(); ++i) {
        const char c = char(s[i] | 0x20);
        int d = -1;
        if (esDigito(s[i]))
            d = s[i] - '0';
        else if (c >= 'a' && c <= 'f')
            d = 10 + c - 'a';
        // A digit at or above the base ("0o8", "0b2") or any other character makes the whole text
        // NaN.
        if (d < 0 || d >= base)
            return kNaN;
        // The value accumulates in a double, so very long hex texts lose precision instead of
        // wrapping.
        valor = valor * base + d;
    }
    return valor;
}

double leerNumero(const QString &texto) noexcept
{
    const QStringView v = recortarWeb(texto);
    // An empty or all-blank text is 0, as the web reads "".
    if (v.isEmpty())
        return 0;
    std::string s;
    s.reserve(size_t(v.size()));
    for (QChar c : v) {
        // Any non-ASCII character left after trimming makes the text NaN.
        if (c.unicode() > 0x7F)
            return kNaN;
        s.push_back(char(c.unicode()));
    }
    // Only an unsigned prefix reaches the base reader; "-0x1" stops at the 'x' below and reads
    // NaN.
    if (s.size() >= 2 && s[0] == '0' && std::string("xXoObB").find(s[1]) != std::string::npos)
        return leerEnteroConBase(s);

    size_t i = 0;
    bool negativo = false;
    if (s[i] == '+' || s[i] == '-') {
        negativo = s[i] == '-';
        ++i;
    }
    // Only the exact, case-sensitive "Infinity" is accepted; "inf" falls through and reads NaN.
    if (s.compare(i, std::string::npos, "Infinity") == 0)
        return negativo ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    // Decimal literal: digits [. digits] | . digits, then an optional exponent.
    const size_t inicio = i;
    size_t enteros = 0, fraccion = 0;
    while (i < s.size() && esDigito(s[i]))
        ++i, ++enteros;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && esDigito(s[i]))
            ++i, ++fraccion;
    }
    // A sign or point with no digits ("+", ".") reads NaN.
    if (enteros + fraccion == 0)
        return kNaN;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t exponente = 0;
        while (i < s.size() && esDigito(s[i]))
            ++i, ++exponente;
        // An exponent marker needs digits: "1e" and "1e+" read NaN.
        if (exponente == 0)
            return kNaN;
    }
    // Trailing characters such as "12abc" make the whole text NaN.
    if (i != s.size())
        return kNaN;

    // from_chars wants no sign and at least one digit before a point ("5." and ".5" both occur).
    std::string literal = s.substr(inicio);
    if (literal[0] == '.')
        literal.insert(literal.begin(), '0');
    double valor = 0;
    const auto r = std::from_chars(literal.data(), literal.data() + literal.size(), valor);
    if (r.ec == std::errc::result_out_of_range) {
        // Overflow gives infinity and underflow zero, as on the web.
        const bool grande = literal.find_first_of("123456789") != std::string::npos
                && (literal.find_first_of("eE") == std::string::npos
                    || literal[literal.find_first_of("eE") + 1] != '-');
        valor = grande ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc() || r.ptr != literal.data() + literal.size()) {
        return kNaN;
    }
    // The sign is applied last, so "-0" gives -0.0, as the web reads it.
    return negativo ? -valor : valor;
}

double leerNumero(const QJsonValue &valor) noexcept
{
    switch (valor.type()) {
    case QJsonValue::Double:
        return valor.toDouble();
    case QJsonValue::String:
        return leerNumero(valor.toString());
    case QJsonValue::Bool:
        return valor.toBool() ? 1 : 0;
    case QJsonValue::Null:
        // Null reads 0 and a boolean 1 or 0; undefined, arrays and objects fall to NaN.
        return 0;
    default:
        return kNaN;
    }
}

double numeroO0(double x) noexcept
{
    return std::isfinite(x) ? x : 0;
}

double numeroO0(const QJsonValue &valor) noexcept
{
    return numeroO0(leerNumero(valor));
}

double numeroO0(const QString &texto) noexcept
{
    return numeroO0(leerNumero(texto));
}

QString numeroATexto(double x) noexcept
{
    if (std::isnan(x))
        return QStringLiteral("NaN");
    if (std::isinf(x))
        return x > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (x == 0)
        return QStringLiteral("0");

    // Shortest round-trip digits d1.d2...dk and exponent e, so the value is 0.d1...dk × 10^n.
    std::array<char, 40> buf{};
    // Scientific output gives the shortest round-trip digits: 1234.5 is "1.2345e+03", so the
    // digits are "12345" with k = 5 and n = 4.
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(x), std::chars_format::scientific);
    const std::string sci(buf.data(), r.ptr);
    const size_t posE = sci.find('e');
    std::string digitos;
    for (size_t i = 0; i < posE; ++i)
        if (esDigito(sci[i]))
            digitos.push_back(sci[i]);
    const int k = int(digitos.size());
    const int n = std::stoi(sci.substr(posE + 1)) + 1;

    std::string salida = x < 0 ? "-" : "";
    // Integers up to 21 digits are written in full: 1500 has digits "15" with k = 2 and n = 4, so
    // two zeros are added for "1500".
    if (k <= n && n <= 21) {
        salida += digitos + std::string(size_t(n - k), '0');
    } else if (0 < n && n <= 21) {
        salida += digitos.substr(0, size_t(n)) + "." + digitos.substr(size_t(n));
    } else if (-6 < n && n <= 0) {
        salida += "0." + std::string(size_t(-n), '0') + digitos;
    } else {
        // Anything else uses an exponent: 1e21 gives "1e+21" and 1e-7 gives "1e-7".
        const int e = n - 1;
        salida += digitos.substr(0, 1);
        if (k > 1)
            salida += "." + digitos.substr(1);
        salida += e < 0 ? "e-" : "e+";
        salida += std::to_string(std::abs(e));
    }
    return QString::fromLatin1(salida.data(), qsizetype(salida.size()));
}

static QString agruparDigitos(const std::string &enteros, QChar miles)
{
    QString salida;
    salida.reserve(qsizetype(enteros.size() + enteros.size() / 3));
    const size_t n = enteros.size();
    for (size_t i = 0; i < n; ++i) {
        // A separator goes before each group of three from the right: "1234567" becomes
        // "1.234.567" when the separator is '.'; a null separator adds none.
        if (i > 0 && (n - i) % 3 == 0 && !miles.isNull())
            salida.append(miles);
        salida.append(QChar(enteros[i]));
    }
    return salida;
}

QString agruparNumero(double x, int decimales, Agrupacion agrupacion, Relleno relleno) noexcept
{
    if (!std::isfinite(x))
        return numeroATexto(x);
    std::string enteros, fraccion;
    // Whole numbers below 9e15 sit under 2^53, so the conversion to qint64 is exact.
    if (std::floor(x) == x && std::fabs(x) < 9.0e15) {
        // A whole number (every peso amount) is its digits and zeros: nothing to round.
        enteros = std::to_string(qint64(std::fabs(x)));
        fraccion.assign(size_t(decimales), '0');
    } else {
        // The exact decimal value of the double: no double has more than 1074 fractional digits,
        // so rounding this text by hand sees true ties only (0.125 is one, 1.005 is not).
        static thread_local std::array<char, 1500> buf;
        // Writing 1080 fixed decimals covers every double's exact expansion, leaving a digit past
        // the kept places.
        const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(x), std::chars_format::fixed, 1080);
        const std::string exacto(buf.data(), r.ptr);
        const size_t punto = exacto.find('.');
        enteros = exacto.substr(0, punto);
        fraccion = exacto.substr(punto + 1, size_t(decimales));
        // The first dropped digit decides: 0.125 at 2 decimals keeps "12", sees '5' and carries to
        // "13"; the sign is added later, so ties go away from zero.
        if (exacto[punto + 1 + size_t(decimales)] >= '5') {
            // Carry one unit of the last kept place, away from zero.
            std::string todo = enteros + fraccion;
            int i = int(todo.size()) - 1;
            // Carries run through nines: 99.996 at 2 decimals turns "9999" into "0000", then a
            // leading '1' makes "10000", split back into "100" and "00".
            while (i >= 0 && todo[size_t(i)] == '9')
                todo[size_t(i--)] = '0';
            if (i < 0)
                todo.insert(todo.begin(), '1');
            else
                ++todo[size_t(i)];
            enteros = todo.substr(0, todo.size() - size_t(decimales));
            fraccion = todo.substr(todo.size() - size_t(decimales));
        }
    }
    if (relleno == Relleno::SinCeros) {
        // Trailing zeros are stripped, so "1.50" becomes "1.5" and "2.00" loses its decimal mark
        // entirely.
        while (!fraccion.empty() && fraccion.back() == '0')
            fraccion.pop_back();
    }
    const bool cero = enteros.find_first_not_of('0') == std::string::npos
            && fraccion.find_first_not_of('0') == std::string::npos;
    // A value that rounds to all zeros, such as -0.001 at 2 decimals, is written without a minus.
    QString salida = (x < 0 && !cero) ? QStringLiteral("-") : QString();
    salida += agruparDigitos(enteros, agrupacion.miles);
    if (!fraccion.empty()) {
        salida.append(agrupacion.decimal);
        salida += QString::fromLatin1(fraccion.data(), qsizetype(fraccion.size()));
    }
    return salida;
}

QString agruparEntero(double entero, Agrupacion agrupacion) noexcept
{
    // Fixed padding with 0 decimals leaves an empty fraction, so no decimal mark is written.
    return agruparNumero(entero, 0, agrupacion, Relleno::Fijo);
}

} // namespace murendal
