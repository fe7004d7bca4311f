/*
 * Writes SQLite result rows as compact JSON text appended to a QByteArray, and captures column
 * values that rows can be keyed and ordered by. An EscritorFilas is built once per statement: it
 * stores each column's quoted name with its leading '{' or ',', and finds the key column and the
 * order columns by name. fila() is then called for each stepped row, appending names and values
 * and optionally recording where the key's value lies. Each value goes through valor(), which uses
 * numero() for reals and texto() for text and blobs; texto() escapes and repairs UTF-8 in one
 * pass, and reservar() grows the output geometrically. ValorSql holds one column's value, so
 * orden() can build a row's sort key and comparar() can rank two keys.
 */
#include "filas_json.h"

#include <sqlite3.h>

#include <QCborValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace murendal::datos {

ValorSql ValorSql::de(sqlite3_stmt *stmt, int columna)
{
    ValorSql r;
    // SQLITE_TEXT reaches the default branch and is kept as raw bytes, like a blob but with blob
    // left false, so comparar() can rank text before blobs.
    switch (sqlite3_column_type(stmt, columna)) {
    case SQLITE_INTEGER:
        r.v = qint64(sqlite3_column_int64(stmt, columna));
        break;
    case SQLITE_FLOAT:
        r.v = sqlite3_column_double(stmt, columna);
        break;
    case SQLITE_NULL:
        break;
    case SQLITE_BLOB:
        r.blob = true;
        [[fallthrough]];
    default:
        // The pointer is fetched before the byte count, the order SQLite needs for the count to
        // match the returned bytes.
        r.v = QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, columna)),
                         sqlite3_column_bytes(stmt, columna));
    }
    return r;
}

int ValorSql::comparar(const ValorSql &otro) const
{
    // Ranks the storage class: 0 NULL, 1 any number, 2 text, 3 blob; different classes decide the
    // result without looking at the values.
    const auto clase = [](const ValorSql &x) {
        if (std::holds_alternative<std::monostate>(x.v))
            return 0;
        if (!std::holds_alternative<QByteArray>(x.v))
            return 1;
        return x.blob ? 3 : 2;
    };
    const int a = clase(*this), b = clase(otro);
    if (a != b)
        return a < b ? -1 : 1;
    if (a == 0)
        return 0;
    if (a == 1) {
        // Two integers are compared exactly, because converting both to double would merge values
        // above 2^53 that differ.
        if (std::holds_alternative<qint64>(v) && std::holds_alternative<qint64>(otro.v)) {
            const qint64 x = std::get<qint64>(v), y = std::get<qint64>(otro.v);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        const double x = std::holds_alternative<qint64>(v) ? double(std::get<qint64>(v)) : std::get<double>(v);
        const double y = std::holds_alternative<qint64>(otro.v) ? double(std::get<qint64>(otro.v)) : std::get<double>(otro.v);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const QByteArray &x = std::get<QByteArray>(v), &y = std::get<QByteArray>(otro.v);
    // Compares the common prefix bytewise; when that is equal the shorter value comes first, so
    // "ab" sorts before "abc".
    const int c = std::memcmp(x.constData(), y.constData(), size_t(std::min(x.size(), y.size())));
    if (c != 0)
        return c < 0 ? -1 : 1;
    return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
}

void EscritorFilas::numero(double d, QByteArray &salida)
{
    if (!std::isfinite(d)) {
        salida += "null";
        return;
    }
    // Whole numbers, most of what a shop stores, are written here as Qt writes them (the
    // shorter of plain digits and 1e+05, plain on a tie) without its general conversion.
    if (d == std::floor(d) && std::fabs(d) < 9.0e15) {
        const qint64 entero = qint64(std::fabs(d));
        char cifras[20];
        int n = 0;
        // The n == 0 test writes one digit for zero; the digits come out least significant first.
        for (qint64 v = entero; n == 0 || v > 0; v /= 10)
            cifras[n++] = char('0' + v % 10); // reversed
        int ceros = 0;
        while (ceros < n - 1 && cifras[ceros] == '0')
            ++ceros;
        const int significativas = n - ceros, exponente = n - 1;
        // "e+" and two digits: under 9e15 the exponent is at most 15.
        const int largoExponente = (significativas > 1 ? significativas + 1 : 1) + 4;
        // Negative zero has entero 0 and is written without a sign, as "0".
        if (d < 0 && entero != 0)
            salida += '-';
        if (largoExponente < n) {
            salida += cifras[n - 1];
            if (significativas > 1) {
                salida += '.';
                for (int i = n - 2; i >= ceros; --i)
                    salida += cifras[i];
            }
            salida += "e+";
            salida += char('0' + exponente / 10);
            salida += char('0' + exponente % 10);
        } else {
            for (int i = n - 1; i >= 0; --i)
                salida += cifras[i];
        }
        return;
    }
    // Fractions and magnitudes of 9e15 and above take Qt's shortest round-trip form.
    salida += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
}

void EscritorFilas::texto(const QString &t, QByteArray &salida)
{
    const QByteArray u = t.toUtf8();
    texto(u.constData(), u.size(), salida);
}

void EscritorFilas::json(const QJsonValue &valor, QByteArray &salida)
{
    switch (valor.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        salida += "null";
        return;
    case QJsonValue::Bool:
        salida += valor.toBool() ? "true" : "false";
        return;
    case QJsonValue::Double: {
        // A whole number read or made as one is kept as an integer, as Qt writes it.
        const QCborValue cbor = QCborValue::fromJsonValue(valor);
        if (cbor.isInteger())
            salida += QByteArray::number(cbor.toInteger());
        else
            numero(valor.toDouble(), salida);
        return;
    }
    case QJsonValue::String:
        texto(valor.toString(), salida);
        return;
    case QJsonValue::Array: {
        const QJsonArray lista = valor.toArray();
        salida += '[';
        bool primero = true;
        for (const QJsonValue &v : lista) {
            if (!primero)
                salida += ',';
            primero = false;
            json(v, salida);
        }
        salida += ']';
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject objeto = valor.toObject();
        salida += '{';
        // Keys come out in QJsonObject's iteration order, which is sorted by key.
        for (auto it = objeto.begin(); it != objeto.end(); ++it) {
            if (it != objeto.begin())
                salida += ',';
            texto(it.key(), salida);
            salida += ':';
            json(it.value(), salida);
        }
        salida += '}';
        return;
    }
    }
}

QByteArray ValorSql::json() const
{
    QByteArray r;
    if (std::holds_alternative<std::monostate>(v))
        r = "null";
    else if (std::holds_alternative<qint64>(v))
        r = QByteArray::number(std::get<qint64>(v));
    else if (std::holds_alternative<double>(v))
        EscritorFilas::numero(std::get<double>(v), r);
    else
        EscritorFilas::texto(std::get<QByteArray>(v).constData(), std::get<QByteArray>(v).size(), r);
    return r;
}

// Length of the valid UTF-8 sequence at p (at most `resto` bytes), or 0 when it is not one.
static int secuenciaUtf8(const unsigned char *p, qsizetype resto)
{
    const unsigned char c = p[0];
    int n;
    unsigned minimo;
    unsigned cp;
    // Lead bytes C0 and C1 are excluded because they can only start overlong two-byte forms.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, minimo = 0x80, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, minimo = 0x800, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, minimo = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (resto < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms (cp below the minimum for its length), values past U+10FFFF and
    // surrogates: ED A0 80 decodes to D800 and gives 0.
    if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

void EscritorFilas::reservar(QByteArray &salida, qsizetype n)
{
    // QByteArray::reserve keeps exactly what it is asked for, and an append past the capacity
    // copies the whole text into a new block: tens of megabytes copied, and their pages touched
    // afresh, several times over for one first answer. Doubling through reserve grows the
    // block in place (realloc) instead.
    if (salida.capacity() - salida.size() < n)
        salida.reserve(std::max(salida.size() + n, 2 * salida.capacity()));
}

void EscritorFilas::texto(const char *datos, qsizetype n, QByteArray &salida)
{
    static const char hex[] = "0123456789abcdef";
    const auto *p = reinterpret_cast<const unsigned char *>(datos);
    // Only the unescaped size plus the quotes is reserved; escapes that lengthen the text grow the
    // buffer through the appends.
    reservar(salida, n + 2);
    salida += '"';
    qsizetype limpio = 0; // start of the run of bytes copied as they are
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            // A valid multi-byte sequence stays in the run copied as it is; an invalid lead byte
            // falls through and is replaced on its own, so 0xC3 followed by 'A' becomes U+FFFD
            // then 'A'.
            if (const int largo = secuenciaUtf8(p + i, n - i)) {
                i += largo;
                continue;
            }
        }
        // Flushes the clean run before the escape so bytes stay in order.
        salida.append(datos + limpio, i - limpio);
        switch (c) {
        case '"':
            salida += "\\\"";
            break;
        case '\\':
            salida += "\\\\";
            break;
        case '\n':
            salida += "\\n";
            break;
        case '\r':
            salida += "\\r";
            break;
        case '\t':
            salida += "\\t";
            break;
        default:
            if (c < 0x20) {
                const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                salida.append(escape, 6);
            } else {
                salida += "\xEF\xBF\xBD"; // a byte that is not UTF-8 reads as U+FFFD, as Qt would
            }
        }
        // The next clean run starts after the byte just escaped.
        limpio = ++i;
    }
    salida.append(datos + limpio, n - limpio);
    salida += '"';
}

void EscritorFilas::valor(sqlite3_stmt *stmt, int columna, QByteArray &salida)
{
    switch (sqlite3_column_type(stmt, columna)) {
    case SQLITE_INTEGER:
        salida += QByteArray::number(qint64(sqlite3_column_int64(stmt, columna)));
        break;
    case SQLITE_FLOAT:
        EscritorFilas::numero(sqlite3_column_double(stmt, columna), salida);
        break;
    case SQLITE_NULL:
        salida += "null";
        break;
    default: {
        // Text and blobs are both read as text; a null pointer, as for an empty value, is written
        // as "".
        const char *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, columna));
        texto(t ? t : "", sqlite3_column_bytes(stmt, columna), salida);
    }
    }
}

EscritorFilas::EscritorFilas(sqlite3_stmt *stmt, const QString &clave, const QStringList &orden)
{
    const int n = sqlite3_column_count(stmt);
    QStringList nombres;
    for (int i = 0; i < n; ++i) {
        const char *nombre = sqlite3_column_name(stmt, i);
        nombres << QString::fromUtf8(nombre);
        // Putting the separator in the stored prefix lets fila() write each column with one append
        // and no first-column test.
        QByteArray prefijo(i == 0 ? "{" : ",");
        texto(nombre, qsizetype(std::strlen(nombre)), prefijo);
        prefijo += ':';
        m_nombres << prefijo;
    }
    // indexOf gives -1 for a missing name and the first match when names repeat.
    m_clave = int(nombres.indexOf(clave));
    for (const QString &c : orden) {
        const int i = int(nombres.indexOf(c));
        m_ordenCompleto &= i >= 0;
        m_orden << i;
    }
}

void EscritorFilas::fila(sqlite3_stmt *stmt, QByteArray &salida, std::pair<qsizetype, qsizetype> *clave) const
{
    // A statement with no columns would otherwise leave the object unopened.
    if (m_nombres.isEmpty()) {
        salida += "{}";
        return;
    }
    reservar(salida, 4096);
    for (int i = 0; i < m_nombres.size(); ++i) {
        salida += m_nombres[i];
        // The span covers only the value, after the "name": prefix; with m_clave at -1 the pair is
        // never written.
        if (clave && i == m_clave)
            clave->first = salida.size();
        valor(stmt, i, salida);
        if (clave && i == m_clave)
            clave->second = salida.size();
    }
    salida += '}';
}

QList<ValorSql> EscritorFilas::orden(sqlite3_stmt *stmt) const
{
    QList<ValorSql> r;
    r.reserve(m_orden.size());
    for (int i : m_orden)
        r << (i >= 0 ? ValorSql::de(stmt, i) : ValorSql{});
    return r;
}

} // namespace murendal::datos
