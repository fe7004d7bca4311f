/*
 * Builds the close of a cash session from the session summary, the business configuration and the
 * amounts typed on the close tab. evaluarCierre writes one JSON evaluation: the base figures, the
 * shift's sold items and net received per currency, and then either a single cash count or
 * per-currency cash rows and per-key electronic rows, which are also passed through resumenCierre.
 * avisoDeCierre and reporteCierre read that evaluation back by key, so the keys they read must
 * match the ones evaluarCierre writes. Each difference is rounded to its currency's unit and then
 * passed through sinCeroNegativo.
 */
#include "cierre_caja.h"

#include "rules/lectura_json.h"
#include "rules/negocio.h"
#include "rules/numeros.h"
#include "rules/rules_json.h"
#include "rules/tecleado.h"

#include <cmath>

namespace murendal::caja {

// The card method is shown as "Punto" on the close; every other method keeps the label
// etiquetaMetodo gives it.
static QString nombreMetodoCierre(const QString &metodo)
{
    return metodo == QLatin1String("tarjeta") ? QStringLiteral("Punto") : etiquetaMetodo(metodo);
}

QJsonObject evaluarCierre(const DatosCierre &e)
{
    const ResumenCaja &r = e.resumen;
    const bool multi = esMultiMoneda(e.config);
    // An absent role is passed to conteoCiego as an empty string.
    const bool ciego = conteoCiego(multi, r.rol.value_or(QString()));
    const double fondo = r.fondo;
    const double esperado = r.esperado;

    QJsonObject v;
    QJsonObject errores;
    v.insert("multiMoneda", multi);
    v.insert("ciego", ciego);
    v.insert("moneda", monedaBase(e.config));
    v.insert("fondo", fondo);
    v.insert("efectivoVentas", r.efectivoVentas);
    v.insert("entradas", r.entradas);
    v.insert("salidas", r.salidas);
    v.insert("esperado", esperado);

    // The shift's products and deliveries, and what came in per currency.
    const ItemsVendidos vendidos = productosVendidos(e.lineas);
    QJsonArray items;
    for (const ItemVendido &it : vendidos.items)
        items.append(QJsonObject{{"nombre", it.nombre},
                                 {"cantidad", it.cantidad},
                                 {"subtotal", redondear(it.subtotal)},
                                 {"mayoreo", it.mayoreo}});
    // The net per currency is what came in minus the change given, rounded to that currency's
    // unit; for example, 50,000 pesos in with 2,000 back gives 48,000.
    QJsonArray recibido;
    for (const FlujoMoneda &f : r.flujo)
        recibido.append(QJsonObject{{"moneda", f.moneda},
                                    {"etiqueta", etiquetaMoneda(f.moneda)},
                                    {"neto", redondearMoneda(f.entro - f.vuelto, f.moneda)}});
    v.insert("turno", QJsonObject{{"ventaProductos", redondear(vendidos.ventaProductos)},
                                  {"mayoreoTotal", redondear(vendidos.mayoreoTotal)},
                                  {"domicilios", r.domicilios},
                                  {"items", items},
                                  {"recibido", recibido}});

    bool hayDiferencia = false;
    double contadoTotal = fondo;
    QJsonValue cierreMonedas;
    if (!multi) {
        // The single count is typed without the fund, so the fund is added back before comparing
        // with esperado, which includes it; with a fund of 10,000, a count of 34,000 and 45,000
        // expected, the total is 44,000 and the difference is -1,000.
        const MontoLeido m = leerMonto(e.conteo, monedaBase(e.config));
        if (!m.error.isEmpty())
            errores.insert("conteo", m.error);
        contadoTotal = redondear(m.valor + fondo);
        const double dif = sinCeroNegativo(redondear(contadoTotal - esperado));
        // An empty field or a field with an error never flags a difference, so no remark is asked
        // for before a valid amount is typed, although the top-level diferencia still reflects the
        // parsed value.
        hayDiferencia = !m.vacio && m.error.isEmpty() && dif != 0;
        v.insert("simple", QJsonObject{{"vacio", m.vacio}, {"dif", dif}});
    } else {
        TasasConversion t = tasasCaja(e.config);
        // The bolívar rate from the configuration is replaced by the summary's tasaBs, the rate
        // the session's sales produced.
        t.copPorBs = r.tasaBs;
        murendal::EntradaCierre regla;
        regla.fondo = fondo;
        regla.efectivo = r.efectivoCajon; // the summary's drawer: the fund is counted with the pesos
        regla.filasElec = filasElectronico(r.electronico);
        regla.electronicoEsperado = electronicoEsperadoPorClave(r.electronico);
        regla.t = t;
        QJsonArray filasEfectivo;
        for (const FilaEfectivo &f : regla.efectivo) {
            // A currency missing from conteos reads as an empty string, which is the QMap default.
            // Any error is stored under the currency code, which lets the page mark that field.
            const MontoLeido m = leerMonto(e.conteos.value(f.moneda), f.moneda);
            if (!m.error.isEmpty())
                errores.insert(f.moneda, m.error);
            // The rule input receives the parsed value as text, not the raw typed string.
            regla.contado.insert(f.moneda, numeroATexto(m.valor));
            // The difference is taken against the native expected amount in that currency, not
            // against its peso value.
            const double dif = sinCeroNegativo(redondearMoneda(m.valor - f.nativo, f.moneda));
            hayDiferencia = hayDiferencia || dif != 0;
            filasEfectivo.append(QJsonObject{{"moneda", f.moneda},
                                             {"etiqueta", etiquetaMoneda(f.moneda)},
                                             {"esperado", redondearMoneda(f.nativo, f.moneda)},
                                             {"vacio", m.vacio},
                                             {"dif", dif}});
        }
        QJsonArray filasElec;
        // References are attached only when the summary carries lists; otherwise every row gets an
        // empty array.
        const QList<ReferenciaElectronica> refs = r.listas ? r.listas->referencias : QList<ReferenciaElectronica>();
        for (const FilaElectronico &f : regla.filasElec) {
            const MontoLeido m = leerMonto(e.declarados.value(f.clave), f.moneda);
            if (!m.error.isEmpty())
                errores.insert(f.clave, m.error);
            regla.declarado.insert(f.clave, numeroATexto(m.valor));
            // A key with nothing expected counts as 0, so rows that are always offered can still
            // check a declaration.
            const double esperadoFila = regla.electronicoEsperado.value(f.clave, 0);
            const double dif = sinCeroNegativo(redondearMoneda(m.valor - esperadoFila, f.moneda));
            hayDiferencia = hayDiferencia || dif != 0;
            QJsonArray propias;
            // A row lists only the references whose currency and method both match its own.
            for (const ReferenciaElectronica &ref : refs)
                if (ref.moneda == f.moneda && ref.metodo == f.metodo)
                    propias.append(referenciaAJson(ref));
            filasElec.append(QJsonObject{{"clave", f.clave},
                                         {"moneda", f.moneda},
                                         {"metodo", f.metodo},
                                         {"nombre", nombreMetodoCierre(f.metodo)},
                                         {"esperado", redondearMoneda(esperadoFila, f.moneda)},
                                         {"vacio", m.vacio},
                                         {"dif", dif},
                                         {"referencias", propias}});
        }
        v.insert("efectivo", filasEfectivo);
        v.insert("electronicoFilas", filasElec);
        // resumenCierre works on the parsed values. The loops below round each stored row once, so
        // its contado, esperado and dif equal the figures the rows above showed.
        ConteoCierre conteo = resumenCierre(regla);
        // One rounding per row, the one the verdicts used.
        for (CierreEfectivo &c : conteo.cierre.efectivo) {
            c.contado = redondearMoneda(c.contado, c.moneda);
            c.esperado = redondearMoneda(c.esperado, c.moneda);
            c.dif = sinCeroNegativo(redondearMoneda(c.contado - c.esperado, c.moneda));
        }
        for (CierreElectronico &c : conteo.cierre.electronico) {
            c.esperado = redondearMoneda(c.esperado, c.moneda);
            c.declarado = redondearMoneda(c.declarado, c.moneda);
            c.dif = sinCeroNegativo(redondearMoneda(c.declarado - c.esperado, c.moneda));
        }
        // In multi-currency mode the total comes from the rule layer and is valued at the rates.
        // For example, 68,000 pesos, plus 10 dollars at 4,000, plus 500 Bs at 100, gives 158,000.
        contadoTotal = redondear(conteo.contadoTotal);
        cierreMonedas = cierreMonedasAJson(conteo.cierre);
    }
    v.insert("errores", errores);
    v.insert("valido", errores.isEmpty());
    v.insert("hayDiferencia", hayDiferencia);
    // A blind close always asks for a remark, even when every row matches.
    v.insert("pideMotivo", ciego || hayDiferencia);
    v.insert("contadoTotal", contadoTotal);
    // Both modes derive diferencia the same way, from the rounded counted total and the expected
    // figure.
    v.insert("diferencia", sinCeroNegativo(redondear(contadoTotal - esperado)));
    // cierreMonedas stays null unless the multi-currency branch produced an object. avisoDeCierre
    // and reporteCierre use isObject on it to tell the two modes apart.
    v.insert("cierreMonedas", cierreMonedas.isObject() ? cierreMonedas : QJsonValue());
    return v;
}

// Numbers are read with numeroO0, so a missing key becomes zero. Whether any notice results is
// left to avisoCierre.
std::optional<AvisoCierreCaja> avisoDeCierre(const QJsonObject &ev, const QString &motivo)
{
    EntradaAviso a;
    a.esperado = numeroO0(ev.value("esperado"));
    a.contado = numeroO0(ev.value("contadoTotal"));
    a.motivo = motivo;
    if (ev.value("cierreMonedas").isObject()) {
        CierreMonedas c;
        const QJsonObject o = ev.value("cierreMonedas").toObject();
        c.fondo = numeroO0(o.value("fondo"));
        for (const QJsonValue &x : o.value("efectivo").toArray()) {
            const QJsonObject f = x.toObject();
            // The brace initialiser takes currency, expected, counted and difference, in that
            // order.
            c.efectivo.append({f.value("moneda").toString(), numeroO0(f.value("esperado")), numeroO0(f.value("contado")),
                               numeroO0(f.value("dif"))});
        }
        for (const QJsonValue &x : o.value("electronico").toArray()) {
            const QJsonObject f = x.toObject();
            c.electronico.append({f.value("moneda").toString(), f.value("metodo").toString(),
                                  numeroO0(f.value("esperado")), numeroO0(f.value("declarado")),
                                  numeroO0(f.value("dif"))});
        }
        a.cierre = c;
    }
    return avisoCierre(a);
}

QJsonObject reporteCierre(const QJsonObject &ev, const ResumenCaja &resumen, const ConfigNegocio &config,
                          const QString &cierreAt, const QString &motivo)
{
    double totalVentas = 0;
    // Total sales is the sum of every method's amount; for example, 35,000 in cash plus 2,000 by
    // debit gives 37,000.
    for (double monto : resumen.porMetodo)
        totalVentas += monto;
    const QJsonObject turno = ev.value("turno").toObject();
    const double fondo = numeroO0(ev.value("fondo"));
    QJsonArray efectivo, electronico, declarado;
    if (ev.value("cierreMonedas").isObject()) {
        const QJsonObject c = ev.value("cierreMonedas").toObject();
        efectivo = c.value("efectivo").toArray();
        declarado = c.value("electronico").toArray();
        // electronico holds the summary's expected electronic figures, while declarado holds the
        // stored rows of what was typed.
        electronico = electronicoAJson(resumen.electronico);
    } else {
        // The single-currency report has one row with the fund removed from both sides. With a
        // fund of 10,000, an expected 45,000 and a counted 44,000 appear as 35,000 and 34,000.
        const double esperado = numeroO0(ev.value("esperado")) - fondo;
        const double contado = numeroO0(ev.value("contadoTotal")) - fondo;
        efectivo.append(QJsonObject{{"moneda", QStringLiteral("COP")},
                                    {"esperado", esperado},
                                    {"contado", contado},
                                    {"dif", sinCeroNegativo(redondear(contado - esperado))}});
    }
    // Empty text becomes JSON null, so a blank rut, a blank logo or a remark that is blank after
    // trimming is stored as null.
    const auto nulo = [](const QString &t) { return t.isEmpty() ? QJsonValue() : QJsonValue(t); };
    return QJsonObject{{"negocio", config.nombre},
                       {"rut", nulo(config.rut)},
                       {"logoUrl", nulo(config.logo_url)},
                       {"apertura", resumen.caja ? opcionalONulo(resumen.caja->fila.aperturaAt) : QJsonValue()},
                       {"cierre", cierreAt},
                       {"cajero", resumen.duenoNombre},
                       {"ciego", ev.value("ciego").toBool()},
                       {"numVentas", resumen.nVentas},
                       {"totalVentas", redondear(totalVentas)},
                       {"items", turno.value("items")},
                       {"mayoreoTotal", turno.value("mayoreoTotal")},
                       {"domicilios", turno.value("domicilios")},
                       {"fondo", fondo},
                       {"fondoEnPesos", ev.value("cierreMonedas").isObject()},
                       {"entradas", ev.value("entradas")},
                       {"salidas", ev.value("salidas")},
                       {"efectivo", efectivo},
                       {"electronico", electronico},
                       {"declarado", declarado},
                       {"motivo", nulo(motivo.trimmed())}};
}

} // namespace murendal::caja
