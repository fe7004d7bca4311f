/*
 * Reads flags and numbers out of a writer's JSON input, and checks the amounts and quantities of
 * outbox records against fixed bounds. leerBandera and leerNumero turn an absent or null field
 * into a default, accept the native JSON form or its text form, and refuse anything else with a
 * message that names the field. enLimites checks one value against a floor and a ceiling on its
 * size. revisar and revisarLista apply a table of Regla to a record's fields, or to each element
 * of one of its lists, and collect the names of the fields that fail. registroFueraDeLimites picks
 * the rules by record type and joins the failures into one message.
 */
#include "campos.h"

#include "rules/lectura_json.h"
#include "rules/numeros.h"
#include "rules/tecleado.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace murendal::datos {

Resultado<bool> leerBandera(const QJsonObject &o, const char *campo, bool siFalta)
{
    const QJsonValue v = o.value(QLatin1String(campo));
    if (v.isUndefined() || v.isNull())
        return siFalta;
    if (const auto b = banderaSiEs(v))
        return *b;
    return Fallo{QStringLiteral("El dato «%1» no es válido: se esperaba sí o no.").arg(QLatin1String(campo))};
}

Resultado<std::optional<double>> leerNumero(const QJsonObject &o, const char *campo)
{
    const QJsonValue v = o.value(QLatin1String(campo));
    if (v.isUndefined() || v.isNull())
        return std::optional<double>();
    // A non-finite double is refused here rather than passed on as a number.
    if (v.isDouble() && std::isfinite(v.toDouble()))
        return std::optional<double>(v.toDouble());
    if (v.isString()) {
        const QString t = v.toString().trimmed();
        if (t.isEmpty())
            return std::optional<double>();
        bool ok = false;
        const double d = t.toDouble(&ok); // the tables' own form: "." as the decimal mark
        if (ok && std::isfinite(d))
            return std::optional<double>(d);
    }
    return Fallo{QStringLiteral("El dato «%1» no es un número válido.").arg(QLatin1String(campo))};
}

bool enLimites(const QJsonValue &v, Piso piso, double maximo, bool nulo)
{
    if (v.isNull() || v.isUndefined())
        return nulo;
    // Bools, arrays and objects fail before any numeric reading is tried.
    if (!v.isDouble() && !v.isString())
        return false;
    const double x = murendal::leerNumero(v);
    // With maximo 1000, -1001 and 1001 fail on size alone; -999 then passes only under
    // Piso::Libre.
    if (!std::isfinite(x) || std::fabs(x) > maximo)
        return false;
    switch (piso) {
    case Piso::Cero:
        return x >= 0;
    case Piso::SobreCero:
        return x > 0;
    case Piso::Libre:
        return true;
    }
    return false;
}

// A quantity kept to the gram: one that rounds to nothing is no quantity.
static bool cantidadValida(const QJsonValue &v, Piso piso)
{
    if (!enLimites(v, piso, kMaxCantidad))
        return false;
    // Under Piso::Cero a zero is allowed, so no rounding check is made. Otherwise, a positive
    // quantity that redondearA to three places turns into 0 is refused even though it is above 0.
    return piso == Piso::Cero || redondearA(murendal::leerNumero(v), 3) != 0;
}

namespace {

struct Regla {
    const char *campo;
    Piso piso;
    // revisar compares this value with kMaxCantidad to pick the quantity check, so every field
    // bounded by kMaxCantidad gets the rounding test. For example, an ajuste whose p_delta is 0 is
    // refused under its Libre floor.
    double maximo;    // kMaxCantidad for a quantity, which must also not round to nothing
    bool nulo = false; // null allowed
};

// Each field present in `o` against its rule; an absent field is not this check's business.
void revisar(const QJsonObject &o, std::initializer_list<Regla> reglas, QStringList &fuera)
{
    for (const Regla &r : reglas) {
        const QJsonValue v = o.value(QLatin1String(r.campo));
        // A null in a field whose rule does not allow null still goes on to enLimites, where the
        // default nulo = false refuses it.
        if (v.isUndefined() || (v.isNull() && r.nulo))
            continue;
        const bool bien = r.maximo == kMaxCantidad ? cantidadValida(v, r.piso) : enLimites(v, r.piso, r.maximo);
        if (!bien)
            fuera << QLatin1String(r.campo);
    }
}

void revisarLista(const QJsonObject &o, const char *lista, std::initializer_list<Regla> reglas, QStringList &fuera)
{
    QJsonValue v = o.value(QLatin1String(lista));
    // Text that does not parse as an array gives an empty array, as does any other non-array
    // value, and then nothing in it is checked.
    if (v.isString()) // a product's price options may come as the table keeps them
        v = QJsonDocument::fromJson(v.toString().toUtf8()).array();
    // An element that is not an object reads as an empty object: all its fields are absent, so
    // none is flagged.
    for (const QJsonValue &x : v.toArray())
        revisar(x.toObject(), reglas, fuera);
}

} // namespace

std::optional<QString> registroFueraDeLimites(const QString &tipo, const QJsonObject &r)
{
    QStringList fuera;
    if (tipo == u"compra") {
        revisarLista(r, "p_items", {{"cantidad", Piso::SobreCero, kMaxCantidad}, {"costo_unit", Piso::Cero, kMaxPrecio, true}},
                     fuera);
        revisar(r, {{"p_total_factura", Piso::Cero, kMaxMonto, true}}, fuera);
    } else if (tipo == u"venta") {
        revisarLista(r, "p_items", {{"cantidad", Piso::SobreCero, kMaxCantidad}, {"precio", Piso::Cero, kMaxPrecio}}, fuera);
        revisarLista(r, "p_pagos", {{"monto", Piso::Libre, kMaxMonto}}, fuera);
    } else if (tipo == u"devolucion") {
        revisarLista(r, "p_items", {{"cantidad", Piso::SobreCero, kMaxCantidad}}, fuera);
    } else if (tipo == u"ajuste") {
        revisar(r, {{"p_delta", Piso::Libre, kMaxCantidad}}, fuera);
    } else if (tipo == u"gasto" || tipo == u"movimiento" || tipo == u"abono") {
        revisar(r, {{"monto", Piso::SobreCero, kMaxMonto}}, fuera);
    } else if (tipo == u"producto") {
        revisar(r,
                {{"precio_venta", Piso::Cero, kMaxPrecio, true},
                 {"precio_ref_usd", Piso::Cero, kMaxPrecio, true},
                 {"precio_mayoreo", Piso::Cero, kMaxPrecio, true},
                 {"precio_ref_usd_mayoreo", Piso::Cero, kMaxPrecio, true},
                 {"stock_minimo", Piso::Cero, kMaxCantidad, true},
                 {"sabores_requeridos", Piso::Cero, kMaxCantidad, true}},
                fuera);
        revisarLista(r, "opciones_precio", {{"precio", Piso::Cero, kMaxPrecio}}, fuera);
    } else if (tipo == u"cotizacion") {
        revisar(r, {{"total", Piso::Cero, kMaxMonto, true}, {"ref_usd", Piso::Cero, kMaxMonto, true}}, fuera);
    }
    // A type with no rules here, or a record with no fields out of bounds, passes.
    if (fuera.isEmpty())
        return std::nullopt;
    // Each failing field is named once. For example, a venta with items {cantidad 0, precio -1}
    // and {cantidad 0} gives "Monto o cantidad fuera de rango: cantidad, precio."
    fuera.removeDuplicates();
    return QStringLiteral("Monto o cantidad fuera de rango: %1.").arg(fuera.join(QStringLiteral(", ")));
}

} // namespace murendal::datos
