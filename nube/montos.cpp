/*
 * Checks incoming amounts, quantities, rates and table rows against the bounds declared in
 * montos.h, before anything is written. The scalar checks combine std::isfinite with a maximum
 * and, for quantities, rounding to three decimals. The JSON checks walk objects and arrays
 * recursively. fueraDeRango checks a row in three steps: the movement's tipo, then the kRangos
 * table, then the price options inside the product's JSON list. Every failure comes back as the
 * same 23514 ErrorApi a check constraint would give. The only shared state is the constant tables.
 */
#include "montos.h"

#include "valores.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace nube::montos {

// A negative quantity also fails here, because its rounded value is not above 0. Per the header,
// something like 0.0004 rounds to nothing and is refused.
bool cantidadValida(double cantidad)
{
    return std::isfinite(cantidad) && cantidad <= maxCantidad && redondear(cantidad, decimalesCantidad) > 0;
}

bool precioValido(double precio)
{
    // Zero is allowed, so a product can be priced at nothing.
    return std::isfinite(precio) && precio >= 0 && precio <= maxPrecio;
}

bool montoValido(double monto)
{
    // The check uses the absolute value, so signed amounts pass anywhere within ±maxTotal.
    return std::isfinite(monto) && std::fabs(monto) <= maxTotal;
}

bool montoPositivo(double monto)
{
    return montoValido(monto) && monto > 0;
}

bool montoNoNegativo(double monto)
{
    return montoValido(monto) && monto >= 0;
}

bool deltaValido(double delta)
{
    // A delta may be negative, but one that rounds to zero at three decimals is refused.
    return std::isfinite(delta) && std::fabs(delta) <= maxCantidad && redondear(delta, decimalesCantidad) != 0;
}

bool numerosValidos(const QJsonValue &v)
{
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        return std::all_of(o.begin(), o.end(), [](const QJsonValue &x) { return numerosValidos(x); });
    }
    if (v.isArray()) {
        const QJsonArray a = v.toArray();
        return std::all_of(a.begin(), a.end(), [](const QJsonValue &x) { return numerosValidos(x); });
    }
    // Only doubles are bounded; strings, booleans and null pass whatever they hold.
    return !v.isDouble() || montoValido(v.toDouble());
}

// A number, or text that reads as one (as a device would read it back); nothing otherwise.
static std::optional<double> numeroOTexto(const QJsonValue &v)
{
    if (v.isDouble())
        return v.toDouble();
    if (!v.isString())
        return std::nullopt;
    bool ok = false;
    const double x = v.toString().trimmed().toDouble(&ok);
    return ok ? std::optional<double>(x) : std::nullopt;
}

bool conteoMonedasValido(const QJsonValue &v)
{
    // Under these keys, null passes, while text that does not read as a number, or any value below
    // 0, fails. Under any other key the value recurses, so {"nota":"abc"} passes, {"fondo":"abc"}
    // fails and {"contado":-1} fails.
    static const QStringList contados{QStringLiteral("fondo"), QStringLiteral("contado"), QStringLiteral("declarado")};
    if (v.isArray()) {
        const QJsonArray a = v.toArray();
        return std::all_of(a.begin(), a.end(), [](const QJsonValue &x) { return conteoMonedasValido(x); });
    }
    if (!v.isObject()) {
        const auto x = numeroOTexto(v);
        return !x || montoValido(*x);
    }
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (contados.contains(it.key())) {
            const auto x = numeroOTexto(it.value());
            if (!it.value().isNull() && (!x || !montoNoNegativo(*x)))
                return false;
        } else if (!conteoMonedasValido(it.value())) {
            return false;
        }
    }
    return true;
}

// Traced: 4150.5 becomes "4150.500", then "4150.5" after trimming zeros; the integer part becomes
// "4.150", giving "4.150,5". 1234567 loses ".000" and the bare point, then gets points at 4 and 1:
// "1.234.567".
static QString numeroLegible(double x)
{
    // Grouped as the shops write it: 4.100, 4.150,5.
    QString s = QString::number(x, 'f', 3);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    const qsizetype punto = s.indexOf(QLatin1Char('.'));
    QString enteros = punto < 0 ? s : s.left(punto);
    const QString decimales = punto < 0 ? QString() : s.mid(punto + 1);
    for (qsizetype i = enteros.size() - 3; i > 0; i -= 3)
        enteros.insert(i, QLatin1Char('.'));
    return decimales.isEmpty() ? enteros : enteros + QLatin1Char(',') + decimales;
}

std::optional<QString> saltoDeTasa(double nueva, double actual)
{
    // A missing, zero or negative current rate never warns. With a current rate of 4100, new rates
    // from 410 to 41000 pass, while 409 and 41001 get the sentence.
    if (!std::isfinite(actual) || !(actual > 0) || (nueva <= actual * 10 && nueva >= actual / 10))
        return std::nullopt;
    return QStringLiteral("La tasa %1 es muy distinta de la actual (%2); revísala.")
        .arg(numeroLegible(nueva), numeroLegible(actual));
}

namespace {

// Whether a column's floor admits 0 itself or only values above it.
enum class Piso { Cero, SobreCero };

struct Rango {
    const char *tabla;
    const char *columna;
    Piso piso;
    double maximo;
};

// Every money and quantity column a device writes over REST. Null stays allowed where the
// column allows it; procedures check their own arguments.
const Rango kRangos[] = {
    {"productos", "precio_venta", Piso::Cero, maxPrecio},
    {"productos", "precio_ref_usd", Piso::Cero, maxPrecio},
    {"productos", "precio_mayoreo", Piso::Cero, maxPrecio},
    {"productos", "precio_ref_usd_mayoreo", Piso::Cero, maxPrecio},
    {"productos", "stock_minimo", Piso::Cero, maxCantidad},
    {"productos", "sabores_requeridos", Piso::Cero, maxCantidad},
    {"productos", "unidades_por_caja", Piso::SobreCero, maxCantidad},
    {"caja_sesiones", "apertura_monto", Piso::Cero, maxTotal},
    {"caja_movimientos", "monto", Piso::SobreCero, maxTotal},
    {"cuenta_movimientos", "monto", Piso::SobreCero, maxTotal},
    {"gastos_fijos", "monto", Piso::SobreCero, maxTotal},
    {"cotizaciones", "total", Piso::Cero, maxTotal},
    {"cotizaciones", "ref_usd", Piso::Cero, maxTotal},
};

bool enRango(const QVariant &v, Piso piso, double maximo)
{
    // A null value is accepted here; whether the column may hold null is left to the table.
    if (v.isNull())
        return true;
    bool ok = false;
    const double x = v.toDouble(&ok);
    // A QVariant holding numeric text converts, while other text fails the conversion and is
    // refused.
    return ok && std::isfinite(x) && x <= maximo && (piso == Piso::Cero ? x >= 0 : x > 0);
}

ErrorApi violacion(const QString &tabla, const QString &columna)
{
    // The message is worded like a PostgreSQL check-constraint failure, for example
    // "productos_precio_venta_check", using that engine's check_violation code.
    return {400, QStringLiteral("23514"),
            QStringLiteral("new row for relation \"%1\" violates check constraint \"%1_%2_check\"").arg(tabla, columna)};
}

} // namespace

// A cash movement is money in or out of the drawer; the close counts nothing else. A credit
// movement is a charge or a payment, named exactly so: every device counts a row that is not a
// charge as a payment, so a "pago" or an "Abono" would pay a debt past the cap that "abono" keeps.
static std::optional<ErrorApi> tipoDesconocido(const QString &tabla, const QMap<QString, QVariant> &valores)
{
    static const QStringList tiposCaja{QStringLiteral("entrada"), QStringLiteral("salida")};
    static const QStringList tiposCuenta{QStringLiteral("cargo"), QStringLiteral("abono")};
    const QString tipo = valores.value(QStringLiteral("tipo")).toString();
    // A cash movement's tipo is checked only when the row carries one.
    if (tabla == QLatin1String("caja_movimientos") && valores.contains(QStringLiteral("tipo")) && !tiposCaja.contains(tipo))
        return violacion(tabla, QStringLiteral("tipo"));
    // A credit movement needs one of the two words exactly: a missing tipo reads as empty and is
    // refused, as is a differently cased "Abono".
    if (tabla == QLatin1String("cuenta_movimientos") && !tiposCuenta.contains(tipo))
        return violacion(tabla, QStringLiteral("tipo"));
    return std::nullopt;
}

std::optional<ErrorApi> fueraDeRango(const QString &tabla, const QMap<QString, QVariant> &valores)
{
    if (const auto tipo = tipoDesconocido(tabla, valores))
        return tipo;
    for (const Rango &r : kRangos) {
        const QString columna = QLatin1String(r.columna);
        // Only columns present in the row are checked, so a partial update leaves untouched
        // columns alone.
        if (tabla == QLatin1String(r.tabla) && valores.contains(columna) && !enRango(valores.value(columna), r.piso, r.maximo))
            return violacion(tabla, columna);
    }
    // Each price option of a product, inside its JSON list.
    if (tabla == QLatin1String("productos") && valores.contains(QStringLiteral("opciones_precio"))) {
        // Text that does not parse as a JSON array yields an empty array, and an entry that is not
        // an object has no fields, so neither is checked. Non-numeric text in either field is
        // skipped.
        const QJsonArray opciones = QJsonDocument::fromJson(valores.value(QStringLiteral("opciones_precio")).toString().toUtf8()).array();
        for (const QJsonValue &o : opciones)
            for (const char *campo : {"precio", "ref"})
                if (const auto precio = numeroOTexto(o.toObject().value(QLatin1String(campo))); precio && !precioValido(*precio))
                    return violacion(tabla, QStringLiteral("opciones_precio"));
    }
    return std::nullopt;
}

} // namespace nube::montos
