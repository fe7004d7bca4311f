#include "resumen_caja.h"

#include "data/caja_local.h"
#include "data/regla_cola.h"
#include "data/tiempo.h"
#include "rules/negocio.h"
#include "rules/numeros.h"
#include "rules/rules_json.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <QSet>

#include <algorithm>
#include <cmath>

namespace murendal::caja {

using datos::Filas;

// A JSON value stored as text in a column, or already a record inside a payload.
static QJsonValue jsonDe(const QJsonValue &v)
{
    if (!v.isString())
        return v;
    const QByteArray texto = v.toString().toUtf8();
    if (texto.trimmed().isEmpty())
        return QJsonValue(QJsonValue::Null);
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(texto, &e);
    if (e.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    return QJsonValue(QJsonValue::Undefined);
}

static std::optional<QJsonObject> objetoDe(const QJsonValue &v)
{
    const QJsonValue j = jsonDe(v);
    if (!j.isObject())
        return std::nullopt;
    return j.toObject();
}

static QJsonValue textoONulo(const QString &t)
{
    return t.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(t);
}

TasasConversion tasasCierre(const ConfigNegocio &config, const QList<VentaBs> &conTotal)
{
    TasasConversion t = tasasCaja(config);
    t.copPorBs = tasaBsEfectiva(conTotal, t.copPorUsd);
    return t;
}

QList<VentaBs> ventasBsDe(const QJsonObject &resumen)
{
    QList<VentaBs> lista;
    for (const QJsonValue &v : resumen.value("conTotal").toArray()) {
        const QJsonObject o = v.toObject();
        lista.append({pagoDetalleDesdeJson(o.value("pago_detalle")), numeroO0(o.value("total"))});
    }
    return lista;
}

QList<PagoDetalle> detallesDe(const QJsonObject &resumen)
{
    QList<PagoDetalle> lista;
    for (const QJsonValue &v : resumen.value("dets").toArray())
        lista.append(pagoDetalleDesdeJson(v));
    return lista;
}

Resultado<SesionActual> leerSesionActual(const datos::LectorVivo &leer, const ContextoResumen &c, CajasLeidas leidas)
{
    // Rows of a business this device served before stay until the next download replaces
    // them; they never make a session or a figure here.
    const QJsonValue negocio = c.negocio ? QJsonValue(*c.negocio) : QJsonValue();
    // Only open rows are candidates; a row that is not open matters only when the other
    // table has an open row of the same id (it hides it).
    const bool vigentes = leidas == CajasLeidas::Vigentes;
    static const QString todasLasSesiones = QStringLiteral(
            "SELECT id, cajero_id, apertura_monto, apertura_at, estado FROM caja_sesiones WHERE ") + datos::kDelNegocio;
    static const QString sesionesVigentes = todasLasSesiones
            + QStringLiteral(" AND (estado = 'abierta' OR id IN (SELECT id FROM cajas_locales WHERE estado = 'abierta'))");
    const auto sesiones = leer(vigentes ? sesionesVigentes : todasLasSesiones, {negocio, negocio});
    if (!sesiones)
        return Fallo{sesiones.error()};
    static const QString todasLasCajas = QStringLiteral("SELECT * FROM cajas_locales ORDER BY apertura_at DESC");
    static const QString cajasVigentes = QStringLiteral(
            "SELECT id, cajero_id, apertura_monto, apertura_at, estado, apertura_subida, negocio_id FROM cajas_locales "
            "WHERE estado = 'abierta' OR id IN (SELECT id FROM caja_sesiones WHERE estado = 'abierta') "
            "ORDER BY apertura_at DESC");
    const auto cajas = leer(vigentes ? cajasVigentes : todasLasCajas, {});
    if (!cajas)
        return Fallo{cajas.error()};
    const auto perfiles = leer(QStringLiteral("SELECT id, nombre, rol FROM perfiles"), {});
    if (!perfiles)
        return Fallo{perfiles.error()};

    Filas consideradas;
    for (const QJsonObject &b : cajas.valor()) {
        const QString n = b.value("negocio_id").toString();
        if (!c.negocio || n.isEmpty() || n == *c.negocio)
            consideradas.append(b);
    }
    SesionActual a;
    a.caja = datos::CajaLocal::resolverCajaAbierta(sesiones.valor(), consideradas);
    a.cajas = consideradas;
    // Step 13–14.
    const QString cajero = a.caja ? a.caja->value("cajero_id").toString() : QString();
    for (const QJsonObject &p : perfiles.valor()) {
        const QString id = p.value("id").toString();
        if (c.uid && id == *c.uid)
            a.rol = p.value("rol").toString();
        if (a.caja && !cajero.isEmpty() && id == cajero && !p.value("nombre").toString().isEmpty())
            a.duenoNombre = p.value("nombre").toString();
    }
    a.esMia = !a.caja || cajero.isEmpty() || (c.uid && cajero == *c.uid);
    return a;
}

Resultado<QJsonObject> leerResumenCaja(const datos::LectorVivo &leer, const ContextoResumen &c)
{
    const auto actual = leerSesionActual(leer, c);
    if (!actual)
        return Fallo{actual.error()};
    const std::optional<QJsonObject> &caja = actual.valor().caja;
    const Filas &consideradas = actual.valor().cajas;
    const QString sesion = caja ? caja->value("id").toString() : QString();
    const QJsonArray s{sesion};

    const auto pagos = leer(QStringLiteral("SELECT p.venta_id, p.metodo, p.monto FROM pagos p JOIN ventas v ON v.id = p.venta_id "
                                           "WHERE v.caja_sesion_id = ? AND v.estado = 'completada'"),
                            s);
    const auto ventas = leer(QStringLiteral("SELECT id, folio, created_at, pago_detalle, total, cliente_venta_id FROM "
                                            "ventas WHERE caja_sesion_id = ? AND estado = 'completada' ORDER BY "
                                            "created_at"),
                             s);
    const auto vouchers = leer(QStringLiteral("SELECT p.venta_id, p.metodo, p.voucher FROM pagos p JOIN ventas v ON "
                                              "v.id = p.venta_id WHERE v.caja_sesion_id = ? AND p.voucher IS NOT NULL"),
                               s);
    // What this device queued counts until its server copy is here (regla_cola.h).
    const QJsonArray enCola = datos::conNegocio({datos::desdeEsperaCopia(c.ahoraMs)}, c.negocio);
    const QString delNegocio = QStringLiteral(" AND ") + datos::sqlDelNegocio(QStringLiteral("q"));
    const auto cola = leer(QStringLiteral("SELECT id, payload, total, creada_at FROM ventas_pendientes q WHERE ") +
                               datos::sqlEnCola(datos::kCopiaVenta) + delNegocio + QStringLiteral(" ORDER BY creada_at"),
                           enCola);
    const auto movimientos = leer(QStringLiteral("SELECT id, tipo, monto, motivo, created_at FROM caja_movimientos WHERE "
                                                 "caja_sesion_id = ?"),
                                  s);
    const auto movPendientes = leer(QStringLiteral("SELECT payload FROM pendientes q WHERE q.tipo = 'movimiento' AND ") +
                                        datos::sqlEnCola(datos::kCopiaMovimiento) + delNegocio +
                                        QStringLiteral(" ORDER BY creada_at"),
                                    enCola);
    const auto devoluciones = leer(QStringLiteral("SELECT id, total FROM devoluciones WHERE caja_sesion_id = ?"), s);
    const auto devPendientes = leer(QStringLiteral("SELECT payload FROM pendientes q WHERE q.tipo = 'devolucion' AND ") +
                                        datos::sqlEnCola(datos::kCopiaDevolucion) + delNegocio +
                                        QStringLiteral(" ORDER BY creada_at"),
                                    enCola);
    for (const auto *r : {&pagos, &ventas, &vouchers, &cola, &movimientos, &movPendientes, &devoluciones, &devPendientes})
        if (!*r)
            return Fallo{r->error()};

    // Step 3: this session's queued sales not yet downloaded.
    QList<QJsonObject> sinSubir; // payloads
    QStringList idsSinSubir;     // their queue ids, in the same order
    QJsonArray conTotal, dets, pendItems;
    QList<VentaConReferencias> refsCola;
    QJsonArray conTotalCola;
    if (!sesion.isEmpty()) {
        for (const QJsonObject &f : cola.valor()) {
            const auto p = objetoDe(f.value("payload"));
            if (!p || p->value("p_caja_sesion_id").toString() != sesion)
                continue;
            sinSubir.append(*p);
            idsSinSubir.append(f.value("id").toString());
            VentaConReferencias ref;
            ref.created_at = f.value("creada_at").toString();
            const QJsonValue detalle = p->value("pago_detalle");
            if (detalle.isObject())
                ref.pago_detalle = pagoDetalleDesdeJson(detalle);
            for (const QJsonValue &pp : p->value("p_pagos").toArray()) {
                const QJsonObject o = pp.toObject();
                ref.vouchers.append({o.value("metodo").toString(), o.value("voucher").toString()});
            }
            refsCola.append(ref);
            if (detalle.isObject())
                conTotalCola.append(QJsonObject{{"pago_detalle", detalle}, {"total", numeroO0(f.value("total"))}});
        }
    }
    for (const QJsonValue &v : conTotalCola)
        conTotal.append(v);

    // Step 4–5, keeping each sale's cash for the drawer per currency.
    QMap<QString, double> porMetodo;
    QHash<QString, double> efectivoDeVenta;
    for (const QJsonObject &p : pagos.valor()) {
        porMetodo[p.value("metodo").toString()] += numeroO0(p.value("monto"));
        if (p.value("metodo").toString() == QLatin1String("efectivo"))
            efectivoDeVenta[p.value("venta_id").toString()] += numeroO0(p.value("monto"));
    }
    QList<double> efectivoSinSubir;
    for (const QJsonObject &p : sinSubir) {
        double efectivo = 0;
        for (const QJsonValue &pp : p.value("p_pagos").toArray()) {
            const QString metodo = pp.toObject().value("metodo").toString();
            const double monto = numeroO0(pp.toObject().value("monto"));
            porMetodo[metodo] += monto;
            if (metodo == QLatin1String("efectivo"))
                efectivo += monto;
        }
        efectivoSinSubir.append(efectivo);
    }
    const int nVentas = int(ventas.valor().size() + sinSubir.size());

    // Step 6–7: movements, the downloaded ones first, then this device's unsent ones.
    QSet<QString> idsMov;
    QList<QJsonObject> movs;
    for (const QJsonObject &m : movimientos.valor()) {
        idsMov.insert(m.value("id").toString());
        movs.append(QJsonObject{{"id", m.value("id")},
                     {"tipo", m.value("tipo")},
                     {"monto", numeroATexto(numeroO0(m.value("monto")))},
                     {"motivo", m.value("motivo").toString().isEmpty() ? QJsonValue(QJsonValue::Null) : m.value("motivo")},
                     {"created_at", m.value("created_at")}});
    }
    if (!sesion.isEmpty()) {
        for (const QJsonObject &f : movPendientes.valor()) {
            const auto p = objetoDe(f.value("payload"));
            if (!p || p->value("caja_sesion_id").toString() != sesion)
                continue;
            idsMov.insert(p->value("id").toString());
            movs.append(QJsonObject{{"id", p->value("id")},
                         {"tipo", p->value("tipo")},
                         {"monto", numeroATexto(numeroO0(p->value("monto")))},
                         {"motivo", p->value("motivo").toString().isEmpty() ? QJsonValue(QJsonValue::Null)
                                                                           : p->value("motivo")},
                         {"created_at", p->value("created_at")}});
        }
    }
    std::stable_sort(movs.begin(), movs.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value("created_at").toString() > b.value("created_at").toString();
    });
    double entradas = 0, salidas = 0;
    QJsonArray movsJson;
    for (const QJsonObject &m : movs) {
        const double monto = numeroO0(m.value("monto"));
        if (m.value("tipo").toString() == QLatin1String("entrada"))
            entradas += monto;
        else if (m.value("tipo").toString() == QLatin1String("salida"))
            salidas += monto;
        movsJson.append(m);
    }

    // Step 8: refunds.
    double devuelto = 0;
    for (const QJsonObject &d : devoluciones.valor())
        devuelto += numeroO0(d.value("total"));
    if (!sesion.isEmpty()) {
        for (const QJsonObject &f : devPendientes.valor()) {
            const auto p = objetoDe(f.value("payload"));
            if (!p || p->value("p_caja_sesion_id").toString() != sesion)
                continue;
            const QString id = p->value("p_id").toString();
            const double total = numeroO0(p->value("_total"));
            devuelto += total;
            // The backend's salida for a cash refund carries the refund's id; once that is here
            // (before the return itself), the downloaded row speaks for the drawer.
            const bool salidaAqui = !id.isEmpty() && idsMov.contains(id);
            if (p->value("p_metodo").toString() == QLatin1String("efectivo") && !salidaAqui)
                salidas += total;
        }
    }

    // The drawer per currency: each sale's cash with its detail. Change handed out beyond the
    // cash a sale took went out as a cash-out named after the sale (its client id); it is
    // part of that sale's change there, not a movement of its own.
    QHash<QString, double> salidaPorId;
    for (const QJsonObject &m : movs)
        if (m.value("tipo").toString() == QLatin1String("salida"))
            salidaPorId.insert(m.value("id").toString(), numeroO0(m.value("monto")));
    QList<EfectivoVenta> efectivoVentas;
    double vueltosComoSalida = 0;
    const auto agregarEfectivo = [&](const QString &clave, const QJsonValue &detalle, double pesos) {
        const double salida = clave.isEmpty() ? 0 : salidaPorId.value(clave, 0);
        vueltosComoSalida += salida;
        efectivoVentas.append({detalle.isObject() ? std::optional<PagoDetalle>(pagoDetalleDesdeJson(detalle)) : std::nullopt,
                               pesos - salida});
    };
    for (const QJsonObject &v : ventas.valor())
        agregarEfectivo(v.value("cliente_venta_id").toString(), jsonDe(v.value("pago_detalle")),
                        efectivoDeVenta.value(v.value("id").toString(), 0));
    for (qsizetype i = 0; i < sinSubir.size(); ++i)
        agregarEfectivo(idsSinSubir.at(i), sinSubir.at(i).value("pago_detalle"), efectivoSinSubir.at(i));

    // Step 10: payment details, downloaded then unsent.
    QList<VentaConReferencias> refs;
    QMultiHash<QString, VoucherVenta> vouchersPorVenta;
    for (const QJsonObject &v : vouchers.valor())
        vouchersPorVenta.insert(v.value("venta_id").toString(), {v.value("metodo").toString(), v.value("voucher").toString()});
    for (const QJsonObject &v : ventas.valor()) {
        const QJsonValue detalle = jsonDe(v.value("pago_detalle"));
        VentaConReferencias ref;
        ref.folio = v.value("folio").isNull() || v.value("folio").isUndefined()
                        ? std::nullopt
                        : std::optional<QString>(v.value("folio").isDouble() ? numeroATexto(v.value("folio").toDouble())
                                                                             : v.value("folio").toString());
        ref.created_at = v.value("created_at").toString();
        if (detalle.isObject()) {
            ref.pago_detalle = pagoDetalleDesdeJson(detalle);
            dets.append(detalle);
            conTotal.append(QJsonObject{{"pago_detalle", detalle}, {"total", numeroO0(v.value("total"))}});
        }
        const QList<VoucherVenta> propios = vouchersPorVenta.values(v.value("id").toString());
        ref.vouchers = QList<VoucherVenta>(propios.rbegin(), propios.rend());
        refs.append(ref);
    }
    for (const QJsonObject &p : sinSubir) {
        if (p.value("pago_detalle").isObject())
            dets.append(p.value("pago_detalle"));
        for (const QJsonValue &it : p.value("p_items").toArray())
            pendItems.append(it);
    }
    refs.append(refsCola);

    QList<PagoDetalle> detalles;
    for (const QJsonValue &d : dets)
        detalles.append(pagoDetalleDesdeJson(d));
    QList<VentaBs> ventasBs;
    for (const QJsonValue &v : conTotal)
        ventasBs.append({pagoDetalleDesdeJson(v.toObject().value("pago_detalle")), numeroO0(v.toObject().value("total"))});

    // Step 9, with every sum rounded once to the base currency's unit. The expected cash is
    // fund + cash sales + in − out in both modes, the figure the backend computes from the
    // same rows; the multi-currency drawer rows add up to it.
    const bool multi = esMultiMoneda(c.config);
    const TasasConversion tasas = tasasCierre(c.config, ventasBs);
    const QList<Bolsa> bolsas = bolsasDeVentas(detalles);
    const double fondo = caja ? redondear(numeroO0(caja->value("apertura_monto"))) : 0;
    entradas = redondear(entradas);
    salidas = redondear(salidas);
    const double efectivoVentasTotal = redondear(porMetodo.value(QStringLiteral("efectivo"), 0));
    const double esperado = caja ? redondear(efectivoEsperado(fondo, efectivoVentasTotal, entradas, salidas)) : 0;
    const QList<FilaEfectivo> cajon =
        efectivoPorMoneda(efectivoVentas, fondo, entradas - salidas + vueltosComoSalida, tasas);

    QJsonObject porMetodoJson;
    for (auto it = porMetodo.cbegin(); it != porMetodo.cend(); ++it)
        porMetodoJson.insert(it.key(), redondear(it.value()));
    QJsonArray bolsasJson;
    for (const Bolsa &b : bolsas)
        bolsasJson.append(QJsonObject{{"moneda", b.moneda}, {"medio", b.medio}, {"monto", b.monto}});
    // The drawer per currency for the close (the fund in the pesos), and the shift's cash as
    // the sale screen's cash bar shows it: the same without the fund.
    QJsonArray cajonJson, efectivoTurnoJson;
    for (const FilaEfectivo &f : cajon) {
        cajonJson.append(QJsonObject{{"moneda", f.moneda}, {"nativo", f.nativo}, {"cop", f.cop}});
        efectivoTurnoJson.append(QJsonObject{
            {"moneda", f.moneda}, {"monto", f.moneda == QLatin1String("COP") ? f.nativo - fondo : f.nativo}});
    }
    QJsonArray electronicoJson;
    for (const TotalElectronico &t : electronicoPorMetodo(detalles))
        electronicoJson.append(QJsonObject{{"moneda", t.moneda}, {"metodo", t.metodo}, {"monto", t.monto}});
    QJsonArray referenciasJson;
    for (const ReferenciaElectronica &r : referenciasElectronicas(refs))
        referenciasJson.append(QJsonObject{{"moneda", r.moneda},
                                           {"metodo", r.metodo},
                                           {"monto", r.monto},
                                           {"referencia", r.referencia ? QJsonValue(*r.referencia) : QJsonValue()},
                                           {"folio", r.folio ? QJsonValue(*r.folio) : QJsonValue()},
                                           {"hora", r.hora}});

    const QString rol = actual.valor().rol;
    const QString duenoNombre = actual.valor().duenoNombre;
    const bool esMia = actual.valor().esMia;

    // Step 15.
    QJsonArray porSubir;
    for (const QJsonObject &b : consideradas) {
        const bool cierrePendiente = b.value("estado").toString() == QLatin1String("cerrada") &&
                                     b.value("cierre_subido").toInteger() != 1;
        if (cierrePendiente || b.value("apertura_subida").toInteger() != 1 || !b.value("error").toString().isEmpty())
            porSubir.append(b);
    }

    QJsonObject r;
    r.insert("id", QStringLiteral("resumen"));
    r.insert("caja", caja ? QJsonValue(*caja) : QJsonValue());
    r.insert("uid", c.uid ? QJsonValue(*c.uid) : QJsonValue());
    r.insert("rol", textoONulo(rol));
    r.insert("duenoNombre", duenoNombre);
    r.insert("esMia", esMia);
    r.insert("porMetodo", porMetodoJson);
    r.insert("nVentas", nVentas);
    r.insert("movs", movsJson);
    r.insert("entradas", entradas);
    r.insert("salidas", salidas);
    r.insert("fondo", fondo);
    r.insert("efectivoVentas", efectivoVentasTotal);
    r.insert("esperado", esperado);
    r.insert("bolsas", bolsasJson);
    r.insert("electronico", electronicoJson);
    r.insert("efectivoTurno", efectivoTurnoJson);
    r.insert("efectivoCajon", cajonJson);
    r.insert("referencias", referenciasJson);
    r.insert("devoluciones", redondear(devuelto));
    r.insert("dets", dets);
    r.insert("pendItems", pendItems);
    r.insert("conTotal", conTotal);
    r.insert("porSubir", porSubir);
    r.insert("multiMoneda", multi);
    r.insert("ciego", conteoCiego(multi, rol));
    return r;
}

Resultado<QJsonObject> leerVentasDeHoy(const datos::LectorVivo &leer, const QString &desde, qint64 ahoraMs,
                                       const std::optional<QString> &negocio)
{
    const auto pagos = leer(QStringLiteral("SELECT p.metodo, p.monto FROM pagos p JOIN ventas v ON v.id = p.venta_id "
                                           "WHERE v.estado = 'completada' AND v.created_at >= ? AND ") +
                                datos::sqlDelNegocio(QStringLiteral("v")),
                            datos::conNegocio({desde}, negocio));
    const auto cola = leer(QStringLiteral("SELECT payload, total FROM ventas_pendientes q WHERE q.creada_at >= ? AND ") +
                               datos::sqlEnCola(datos::kCopiaVenta) + QStringLiteral(" AND ") +
                               datos::sqlDelNegocio(QStringLiteral("q")) + QStringLiteral(" ORDER BY creada_at"),
                           datos::conNegocio({desde, datos::desdeEsperaCopia(ahoraMs)}, negocio));
    const auto detalles = leer(QStringLiteral("SELECT pago_detalle FROM ventas WHERE estado = 'completada' AND "
                                              "created_at >= ? AND pago_detalle IS NOT NULL AND pago_detalle <> '' AND ") +
                                   datos::kDelNegocio,
                               datos::conNegocio({desde}, negocio));
    for (const auto *r : {&pagos, &cola, &detalles})
        if (!*r)
            return Fallo{r->error()};
    QMap<QString, double> porMetodo;
    QList<PagoDetalle> dets;
    for (const QJsonObject &p : pagos.valor())
        porMetodo[p.value("metodo").toString()] += numeroO0(p.value("monto"));
    for (const QJsonObject &d : detalles.valor()) {
        const QJsonValue j = jsonDe(d.value("pago_detalle"));
        if (j.isObject())
            dets.append(pagoDetalleDesdeJson(j));
    }
    for (const QJsonObject &f : cola.valor()) {
        const auto p = objetoDe(f.value("payload"));
        if (!p)
            continue;
        for (const QJsonValue &pp : p->value("p_pagos").toArray())
            porMetodo[pp.toObject().value("metodo").toString()] += numeroO0(pp.toObject().value("monto"));
        if (p->value("pago_detalle").isObject())
            dets.append(pagoDetalleDesdeJson(p->value("pago_detalle")));
    }
    QList<std::pair<QString, double>> metodos;
    double total = 0;
    for (auto it = porMetodo.cbegin(); it != porMetodo.cend(); ++it) {
        const double monto = redondear(it.value());
        total += monto;
        if (monto != 0)
            metodos.append({it.key(), monto});
    }
    std::stable_sort(metodos.begin(), metodos.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QJsonArray metodosJson;
    for (const auto &[metodo, monto] : metodos)
        metodosJson.append(QJsonObject{{"metodo", metodo}, {"etiqueta", etiquetaMetodo(metodo)}, {"monto", monto}});
    QJsonArray flujo;
    for (const FlujoMoneda &f : flujoPorMoneda(dets)) {
        const double entro = redondearMoneda(f.entro, f.moneda);
        const double vuelto = redondearMoneda(f.vuelto, f.moneda);
        flujo.append(QJsonObject{{"moneda", f.moneda},
                                 {"etiqueta", etiquetaMoneda(f.moneda)},
                                 {"entro", entro},
                                 {"vuelto", vuelto},
                                 {"neto", redondearMoneda(entro - vuelto, f.moneda)}});
    }
    return QJsonObject{{"id", QStringLiteral("hoy")}, {"total", total}, {"metodos", metodosJson}, {"porMoneda", flujo}};
}

} // namespace murendal::caja
