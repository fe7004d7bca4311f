/*
 * Converts the sale ticket and the cash-close report between their structs and JSON. Reading goes
 * through an anonymous Lector that checks each field's type. It records only the first bad field,
 * in a string it shares with the Lectors it makes for list elements, so reading goes on to the end
 * and fails once with the full path, such as lineas[0].cantidad. The ticket is written by hand as
 * compact text, and its object form is that text parsed back, so both forms agree; the report is
 * built as a QJsonObject.
 */
#include "registros.h"

#include "data/filas_json.h"
#include "rules/lectura_json.h"
#include "rules/numeros.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace murendal::salida {

namespace {

// Reads the fields of one object, keeping the first problem found; a caller checks
// `error` once at the end instead of after every field.
class Lector
{
public:
    // m_o is held by reference, so the object must outlive the Lector; m_error is shared with
    // every sub-Lector, and prefijo goes before each name reported.
    Lector(const QJsonObject &o, QString *error, QString prefijo = {})
        : m_o(o), m_error(error), m_prefijo(std::move(prefijo)) {}

    // Gives the text textoOpcional finds, otherwise "". Absent or null is no error unless
    // requerido, while a number, boolean or container always names the field; a string that
    // textoOpcional yields nothing for returns "" without an error.
    QString texto(const char *campo, bool requerido = false)
    {
        const QJsonValue v = m_o.value(QLatin1String(campo));
        if (const auto t = textoOpcional(v))
            return *t;
        if (!v.isString() && (requerido || !(v.isUndefined() || v.isNull())))
            fallar(campo);
        return {};
    }

    // Non-finite results, including the NAN put in for booleans, lists and objects, name the field
    // and give nothing. When numeroSiHay gives nothing, the field is named only if requerido and
    // the value is not a string, so an absent optional amount stays unset.
    std::optional<double> numeroOpcional(const char *campo, bool requerido = false)
    {
        const QJsonValue v = m_o.value(QLatin1String(campo));
        // true/false, lists and objects are no amount, though Number() reads some of them.
        const auto n = v.isBool() || v.isArray() || v.isObject() ? std::optional<double>(NAN) : numeroSiHay(v);
        if (n && !std::isfinite(*n)) {
            fallar(campo);
            return std::nullopt;
        }
        if (!n && requerido && !v.isString())
            fallar(campo);
        return n;
    }

    double numero(const char *campo, bool requerido = false)
    {
        // A missing value reads as 0, so a required field's absence shows only through the error.
        return numeroOpcional(campo, requerido).value_or(0);
    }

    // Absent or null gives siFalta; anything but a boolean names the field and also gives siFalta,
    // so "si" never counts as true.
    bool logico(const char *campo, bool siFalta)
    {
        const QJsonValue v = m_o.value(QLatin1String(campo));
        if (v.isUndefined() || v.isNull())
            return siFalta;
        if (!v.isBool()) {
            fallar(campo);
            return siFalta;
        }
        return v.toBool();
    }

    // Only an array passes; an absent or null optional list reads as an empty one.
    QJsonArray lista(const char *campo, bool requerido = false)
    {
        const QJsonValue v = m_o.value(QLatin1String(campo));
        if (v.isArray())
            return v.toArray();
        if (requerido || !(v.isUndefined() || v.isNull()))
            fallar(campo);
        return {};
    }

    // Each element of a list must be an object; `leer` reads one with its own Lector.
    template <typename T, typename F>
    QList<T> objetos(const char *campo, F leer, bool requerido = false)
    {
        QList<T> salida;
        const QJsonArray l = lista(campo, requerido);
        for (qsizetype i = 0; i < l.size(); ++i) {
            // The element is named campo[i], and through the sub-Lector's prefix its own fields
            // read as campo[i].field.
            const QString nombre = QStringLiteral("%1[%2]").arg(QLatin1String(campo)).arg(i);
            // A non-object element is named and skipped; the list returned is shorter, but the
            // shared error already fails the record.
            if (!l.at(i).isObject()) {
                fallarNombre(nombre);
                continue;
            }
            Lector sub(l.at(i).toObject(), m_error, m_prefijo + nombre + QLatin1Char('.'));
            salida.append(leer(sub));
        }
        return salida;
    }

private:
    void fallar(const char *campo) { fallarNombre(QLatin1String(campo)); }
    void fallarNombre(const QString &campo)
    {
        if (m_error->isEmpty())
            *m_error = m_prefijo + campo;
    }

    const QJsonObject &m_o;
    QString *m_error;
    QString m_prefijo;
};


} // namespace

// Fields are read in a fixed order, and that order decides which error is reported: fecha before
// numero, numero before folio, and so on.
Resultado<TicketVenta> ticketDesdeJson(const QJsonObject &o)
{
    QString error;
    Lector l(o, &error);
    TicketVenta t;
    t.negocio = l.texto("negocio");
    t.fecha = l.texto("fecha", true);
    t.numero = l.texto("numero", true);
    // folio must be a whole number within ±1e15, which a double holds exactly; 4.5 fails at floor
    // (4 ≠ 4.5) and is reported as folio unless an earlier field already failed.
    if (const auto folio = l.numeroOpcional("folio")) {
        if (std::floor(*folio) != *folio || std::abs(*folio) > 1e15)
            error = error.isEmpty() ? QStringLiteral("folio") : error;
        else
            t.folio = qint64(*folio);
    }
    t.lineas = l.objetos<LineaTicket>("lineas", [](Lector &s) {
        // Each line needs cantidad and precio; nombre may be absent.
        return LineaTicket{s.texto("nombre"), s.numero("cantidad", true), s.numero("precio", true)};
    }, true);
    t.total = l.numero("total", true);
    t.refUsd = l.texto("refUsd");
    t.detallePago = l.texto("detallePago");
    t.direccion = l.texto("direccion");
    t.rut = l.texto("rut");
    t.comprobante = l.texto("comprobante");
    t.domicilio = l.logico("domicilio", false);
    t.moneda = l.texto("moneda", true);
    t.mensaje = l.texto("mensaje");
    t.logoUrl = l.texto("logoUrl");
    t.cliente = l.texto("cliente");
    t.formaPago = l.texto("formaPago");
    t.pagoCon = l.numeroOpcional("pagoCon");
    t.cambio = l.numeroOpcional("cambio");
    t.voucher = l.texto("voucher");
    // abrirCajon defaults to true when absent or null; copia and domicilio default to false.
    t.abrirCajon = l.logico("abrirCajon", true);
    t.copia = l.logico("copia", false);
    if (!error.isEmpty())
        return Fallo{QStringLiteral("El ticket no es válido (campo %1).").arg(error)};
    return t;
}

// Builds the JSON text directly, key by key in a fixed order, with strings and numbers encoded by
// EscritorFilas.
QByteArray textoTicket(const TicketVenta &t)
{
    using datos::EscritorFilas;
    QByteArray o;
    o.reserve(512);
    // The first key opens the object; this depends on o being empty until then, as reserve does
    // not change its size.
    const auto ponerClave = [&](const char *nombre) {
        o += o.isEmpty() ? "{\"" : ",\"";
        o += nombre;
        o += "\":";
    };
    const auto ponerTexto = [&](const char *nombre, const QString &valor) {
        ponerClave(nombre);
        const QByteArray u = valor.toUtf8();
        EscritorFilas::texto(u.constData(), u.size(), o);
    };
    // Empty optional texts become null, which texto() reads back as ""; negocio, fecha, numero,
    // comprobante and moneda are always written as strings, even when empty.
    const auto ponerTextoONulo = [&](const char *nombre, const QString &valor) {
        if (valor.isEmpty()) {
            ponerClave(nombre);
            o += "null";
        } else {
            ponerTexto(nombre, valor);
        }
    };
    // An absent optional number is written as null, so pagoCon 0 stays distinct from no pagoCon.
    const auto ponerNumero = [&](const char *nombre, std::optional<double> valor) {
        ponerClave(nombre);
        if (valor)
            EscritorFilas::numero(*valor, o);
        else
            o += "null";
    };
    const auto ponerLogico = [&](const char *nombre, bool valor) {
        ponerClave(nombre);
        o += valor ? "true" : "false";
    };
    ponerTexto("negocio", t.negocio);
    ponerTexto("fecha", t.fecha);
    ponerTexto("numero", t.numero);
    // folio is written as a number through double, or null when there is none.
    ponerNumero("folio", t.folio ? std::optional<double>(double(*t.folio)) : std::nullopt);
    ponerClave("lineas");
    o += '[';
    for (qsizetype i = 0; i < t.lineas.size(); ++i) {
        const LineaTicket &l = t.lineas[i];
        // Each line is its own object, with a leading comma after the first.
        o += i == 0 ? "{\"nombre\":" : ",{\"nombre\":";
        const QByteArray nombre = l.nombre.toUtf8();
        EscritorFilas::texto(nombre.constData(), nombre.size(), o);
        o += ",\"cantidad\":";
        EscritorFilas::numero(l.cantidad, o);
        o += ",\"precio\":";
        EscritorFilas::numero(l.precio, o);
        o += '}';
    }
    o += ']';
    ponerNumero("total", t.total);
    ponerTextoONulo("refUsd", t.refUsd);
    ponerTextoONulo("detallePago", t.detallePago);
    ponerTextoONulo("direccion", t.direccion);
    ponerTextoONulo("rut", t.rut);
    ponerTexto("comprobante", t.comprobante);
    ponerLogico("domicilio", t.domicilio);
    ponerTexto("moneda", t.moneda);
    ponerTextoONulo("mensaje", t.mensaje);
    ponerTextoONulo("logoUrl", t.logoUrl);
    ponerTextoONulo("cliente", t.cliente);
    ponerTextoONulo("formaPago", t.formaPago);
    ponerNumero("pagoCon", t.pagoCon);
    ponerNumero("cambio", t.cambio);
    ponerTextoONulo("voucher", t.voucher);
    ponerLogico("abrirCajon", t.abrirCajon);
    ponerLogico("copia", t.copia);
    o += '}';
    return o;
}

QJsonObject ticketAJson(const TicketVenta &t)
{
    return QJsonDocument::fromJson(textoTicket(t)).object();
}

// Only apertura and cierre are required at the top, plus moneda in each efectivo entry and metodo
// in each electronico and declarado entry; every number here may be absent and reads as 0.
Resultado<ReporteCierre> reporteDesdeJson(const QJsonObject &o)
{
    QString error;
    Lector l(o, &error);
    ReporteCierre r;
    r.negocio = l.texto("negocio");
    r.rut = l.texto("rut");
    r.logoUrl = l.texto("logoUrl");
    r.apertura = l.texto("apertura", true);
    r.cierre = l.texto("cierre", true);
    r.cajero = l.texto("cajero");
    r.ciego = l.logico("ciego", false);
    // int() truncates toward zero, so 3.9 ventas reads as 3.
    r.numVentas = int(l.numero("numVentas"));
    r.totalVentas = l.numero("totalVentas");
    r.items = l.objetos<ItemCierre>("items", [](Lector &s) {
        return ItemCierre{s.texto("nombre"), s.numero("cantidad"), s.numero("subtotal"), s.logico("mayoreo", false)};
    });
    r.mayoreoTotal = l.numero("mayoreoTotal");
    r.domicilios = int(l.numero("domicilios"));
    r.fondo = l.numero("fondo");
    r.fondoEnPesos = l.logico("fondoEnPesos", false);
    r.entradas = l.numero("entradas");
    r.salidas = l.numero("salidas");
    r.efectivo = l.objetos<EfectivoCierre>("efectivo", [](Lector &s) {
        return EfectivoCierre{s.texto("moneda", true), s.numero("esperado"), s.numero("contado"), s.numero("dif")};
    });
    r.electronico = l.objetos<ElectronicoCierre>("electronico", [](Lector &s) {
        return ElectronicoCierre{s.texto("moneda"), s.texto("metodo", true), s.numero("monto")};
    });
    r.declarado = l.objetos<DeclaradoCierre>("declarado", [](Lector &s) {
        return DeclaradoCierre{s.texto("moneda"), s.texto("metodo", true), s.numero("esperado"),
                               s.numero("declarado"), s.numero("dif")};
    });
    r.motivo = l.texto("motivo");
    if (!error.isEmpty())
        return Fallo{QStringLiteral("El reporte de cierre no es válido (campo %1).").arg(error)};
    return r;
}

// negocio, rut, logoUrl and motivo pass through textoONulo; the other texts are written as they
// are, so apertura and cierre stay strings even when empty, which the required reads in
// reporteDesdeJson accept.
QJsonObject reporteAJson(const ReporteCierre &r)
{
    QJsonArray items, efectivo, electronico, declarado;
    for (const ItemCierre &i : r.items)
        items.append(QJsonObject{{"nombre", i.nombre}, {"cantidad", i.cantidad}, {"subtotal", i.subtotal},
                                 {"mayoreo", i.mayoreo}});
    for (const EfectivoCierre &e : r.efectivo)
        efectivo.append(QJsonObject{{"moneda", e.moneda}, {"esperado", e.esperado}, {"contado", e.contado},
                                    {"dif", e.dif}});
    for (const ElectronicoCierre &e : r.electronico)
        electronico.append(QJsonObject{{"moneda", e.moneda}, {"metodo", e.metodo}, {"monto", e.monto}});
    for (const DeclaradoCierre &d : r.declarado)
        declarado.append(QJsonObject{{"moneda", d.moneda}, {"metodo", d.metodo}, {"esperado", d.esperado},
                                     {"declarado", d.declarado}, {"dif", d.dif}});
    return QJsonObject{
        {"negocio", textoONulo(r.negocio)},
        {"rut", textoONulo(r.rut)},
        {"logoUrl", textoONulo(r.logoUrl)},
        {"apertura", r.apertura},
        {"cierre", r.cierre},
        {"cajero", r.cajero},
        {"ciego", r.ciego},
        {"numVentas", r.numVentas},
        {"totalVentas", r.totalVentas},
        {"items", items},
        {"mayoreoTotal", r.mayoreoTotal},
        {"domicilios", r.domicilios},
        {"fondo", r.fondo},
        {"fondoEnPesos", r.fondoEnPesos},
        {"entradas", r.entradas},
        {"salidas", r.salidas},
        {"efectivo", efectivo},
        {"electronico", electronico},
        {"declarado", declarado},
        {"motivo", textoONulo(r.motivo)},
    };
}

} // namespace murendal::salida
