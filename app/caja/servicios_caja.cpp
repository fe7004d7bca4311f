#include "servicios_caja.h"

#include "cierre_caja.h"
#include "resumen_caja.h"
#include "resumen_vivo.h"

#include "data/bd_local.h"
#include "data/caja_local.h"
#include "data/cliente_nube.h"
#include "data/configuracion.h"
#include "data/consultas_vivas.h"
#include "data/identidad.h"
#include "output/reporte_guardado.h"
#include "data/pendientes.h"
#include "data/servicios_datos.h"
#include "data/tiempo.h"
#include "rules/largos.h"
#include "rules/lectura_json.h"
#include "rules/negocio.h"
#include "rules/numeros.h"
#include "rules/rules_json.h"
#include "rules/tecleado.h"

#include <QTimeZone>
#include <QDateTime>
#include <QJsonArray>

namespace murendal::caja {

using namespace datos;

ServiciosCaja::ServiciosCaja(Puente &puente, ServiciosDatos &datos, QObject *parent)
    : QObject(parent), m_puente(puente), m_datos(datos), m_vivo(new ResumenVivo(*datos.bd(), this))
{
    registrar();
}

ServiciosCaja *crearServiciosCaja(Puente &puente, ServiciosDatos &datos, QObject *parent)
{
    if (!datos.errorApertura().isEmpty())
        return nullptr; // the data layer answers every command with why it did not open
    return new ServiciosCaja(puente, datos, parent);
}

// Who asks and for which business; the configuration only for the figures, not for the session.
static ContextoResumen contextoDe(ServiciosDatos &d, bool conConfig)
{
    // The device's user, also while an expired session waits to be renewed, as the shell sees it.
    const QString usuario = d.nube()->usuarioDelEquipo();
    return {d.identidad()->leerNegocioActivo(), usuario.isEmpty() ? std::nullopt : std::optional<QString>(usuario),
            conConfig ? d.configuracion()->leerConfigNegocio() : ConfigNegocio{}, QDateTime::currentMSecsSinceEpoch()};
}

ContextoResumen contextoResumen(ServiciosDatos &d)
{
    return contextoDe(d, true);
}

Resultado<ResumenCaja> ServiciosCaja::resumen(AlcanceResumen alcance)
{
    BdLocal *bd = m_datos.bd();
    const LectorVivo leer = [bd](const QString &sql, const QJsonArray &params) { return bd->filas(sql, params); };
    return m_vivo->leer(leer, contextoResumen(m_datos), alcance);
}

Resultado<SesionActual> ServiciosCaja::sesion()
{
    return leerPuertaCaja(*m_datos.bd(), contextoDe(m_datos, false));
}

void ServiciosCaja::registrar()
{
    ConsultasVivas &c = *m_datos.consultas();
    c.definirCalculada(
        QStringLiteral("resumenCaja"),
        [this](const QJsonObject &, const LectorVivo &leer) -> Resultado<QJsonArray> {
            const auto r = m_vivo->leer(leer, contextoResumen(m_datos), AlcanceResumen::Pantalla);
            if (!r)
                return Fallo{r.error()};
            return QJsonArray{resumenAJson(r.valor())};
        },
        // A round that followed a few rows read only their tables; it still depends on all.
        QStringList{QStringLiteral("negocio-activo"), QStringLiteral("usuario"), QStringLiteral("config")}
                + ResumenVivo::tablas());
    // The screen passes its local day, so a new day is a new subscription.
    c.definirCalculada(
        QStringLiteral("ventasDeHoy"),
        [this](const QJsonObject &, const LectorVivo &leer) -> Resultado<QJsonArray> {
            // The device runs in the shop, so its clock's zone is the shop's.
            const auto r = leerVentasDeHoy(leer, inicioDelDia(QDateTime::currentDateTime(), QTimeZone::systemTimeZone()),
                                           QDateTime::currentMSecsSinceEpoch(),
                                           m_datos.identidad()->leerNegocioActivo());
            if (!r)
                return Fallo{r.error()};
            return QJsonArray{r.valor()};
        },
        {QStringLiteral("negocio-activo")});

    const auto sincrono = [this](const char *nombre, Resultado<QJsonValue> (ServiciosCaja::*f)(const QJsonObject &)) {
        m_puente.registrarSincrono(QString::fromLatin1(nombre),
                                   [this, f](const QJsonObject &args, const Llamada &) { return (this->*f)(args); });
    };
    sincrono("abrirCaja", &ServiciosCaja::abrir);
    sincrono("movimientoCaja", &ServiciosCaja::movimiento);
    sincrono("evaluarCierreCaja", &ServiciosCaja::evaluar);
    sincrono("cerrarCaja", &ServiciosCaja::cerrar);
}

// The rate fields of the opening form, each with its label for the error.
static const QList<std::pair<const char *, const char *>> &camposTasas()
{
    static const QList<std::pair<const char *, const char *>> campos = {
        {"cop_por_usd", "Pesos por dólar"},
        {"cop_por_usd_uno", "Pesos por dólar (billete de $1)"},
        {"tasa_bcv", "Bolívares por dólar (BCV)"},
        {"tasa_cambio", "Cambio peso→bolívar (pesos por 1 Bs)"},
    };
    return campos;
}

Resultado<QJsonValue> ServiciosCaja::abrir(const QJsonObject &args)
{
    const ConfigNegocio config = m_datos.configuracion()->leerConfigNegocio();
    // The fund in the base currency, read as every money field is: what the form's preview
    // showed is what opens the box (a blank fund is 0).
    const MontoLeido fondo = leerMonto(args.value("fondo").toString(), monedaBase(config));
    if (!fondo.error.isEmpty())
        return Fallo{QStringLiteral("Fondo de apertura: ") + fondo.error};
    const double monto = fondo.valor;
    QJsonObject configJson = m_datos.configuracion()->leerConfig();
    if (esMultiMoneda(config) && args.value("tasas").isObject()) {
        // A mistyped rate is refused before anything is set; an empty field keeps the
        // stored rate, so no rate is ever sent empty.
        const QJsonObject tipeadas = args.value("tasas").toObject();
        QJsonObject tasas;
        for (const auto &[clave, etiqueta] : camposTasas()) {
            const QString texto = tipeadas.value(QLatin1String(clave)).toString().trimmed();
            if (texto.isEmpty()) {
                tasas.insert(QLatin1String(clave), configJson.value(QLatin1String(clave)));
                continue;
            }
            const auto t = leerTasa(texto, claseTasa(QLatin1String(clave)));
            if (!t)
                return Fallo{QString::fromUtf8(etiqueta) + QStringLiteral(": ") + t.error()};
            // One slipped key must not reprice every device of the business.
            if (const auto salto = saltoDeTasa(*t.valor(), leerNumero(configJson.value(QLatin1String(clave)))))
                return Fallo{QString::fromUtf8(etiqueta) + QStringLiteral(": ") + *salto};
            tasas.insert(QLatin1String(clave), *t.valor());
        }
        tasas.insert("tasa_bcv_ref", Configuracion::tasaBcvReferencia(configJson, tasas));
        // Applied here at once; the upload runs on its own and is retried by the sync, so the
        // opening never waits for the network.
        (void)m_datos.configuracion()->fijarTasas(tasas);
        configJson = m_datos.configuracion()->leerConfig();
    }
    const auto r = m_datos.cajaLocal()->abrirCajaLocal(monto, m_datos.identidad()->usuarioActual().value_or(QString()));
    if (!r)
        return Fallo{r.error().isEmpty() ? QStringLiteral("No se pudo abrir la caja.") : r.error()};
    return QJsonValue(QJsonObject{{"id", r.valor()}, {"config", configJson}});
}

Resultado<QJsonValue> ServiciosCaja::movimiento(const QJsonObject &args)
{
    const QString tipo = args.value("tipo").toString();
    if (tipo != QLatin1String("entrada") && tipo != QLatin1String("salida"))
        return Fallo{QStringLiteral("Tipo de movimiento inválido.")};
    const ConfigNegocio config = m_datos.configuracion()->leerConfigNegocio();
    const MontoLeido monto = leerMonto(args.value("monto").toString(), config.moneda);
    if (monto.vacio || (monto.error.isEmpty() && monto.valor <= 0))
        return Fallo{QStringLiteral("Monto inválido.")};
    if (!monto.error.isEmpty())
        return Fallo{monto.error};
    // The open box as a sale's gate finds it: no figure is needed to know which box it is.
    const auto s = sesion();
    if (!s)
        return Fallo{QStringLiteral("No se pudo registrar.")};
    const std::optional<QString> &caja = s.valor().cajaId;
    if (!caja || *caja != args.value("cajaId").toString())
        return Fallo{QStringLiteral("No hay caja abierta.")};
    // Cash in and out is the shift's own: another cashier's box is counted by its cashier.
    if (!s.valor().esMia)
        return Fallo{QStringLiteral("La caja está abierta por %1. Cierra su turno para registrar entradas o salidas.")
                         .arg(s.valor().duenoNombre)};
    const QString motivo = args.value("motivo").toString().trimmed();
    if (const auto largo = textoMuyLargo(motivo, Largo::Texto, QStringLiteral("Motivo")))
        return Fallo{*largo};
    // Only a cash-out needs the figures: the cash the drawer should hold caps it.
    if (tipo == QLatin1String("salida")) {
        const auto r = resumen();
        if (!r)
            return Fallo{QStringLiteral("No se pudo registrar.")};
        if (const auto tope = salidaExcedeCajon(r.valor(), monto.valor, config.moneda))
            return Fallo{*tope};
    }
    const auto m = m_datos.pendientes()->registrarMovimientoCaja(*caja, tipo, monto.valor, motivo);
    if (!m)
        return Fallo{QStringLiteral("No se pudo registrar.")};
    return QJsonValue(true);
}

static QMap<QString, QString> textos(const QJsonValue &v)
{
    QMap<QString, QString> m;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        m.insert(it.key(), it.value().isDouble() ? numeroATexto(it.value().toDouble()) : it.value().toString());
    return m;
}

Resultado<QJsonObject> ServiciosCaja::evaluacion(const ResumenCaja &resumen, const QJsonObject &args)
{
    const QString sesion = resumen.caja ? resumen.caja->fila.id : QString();
    DatosCierre d;
    d.resumen = resumen;
    d.config = m_datos.configuracion()->leerConfigNegocio();
    d.conteo = args.value("conteo").isDouble() ? numeroATexto(args.value("conteo").toDouble())
                                                : args.value("conteo").toString();
    d.conteos = textos(args.value("conteos"));
    d.declarados = textos(args.value("declarados"));
    // The session's products: downloaded items, then the unsent sales' items.
    const auto items = m_datos.bd()->filas(
        QStringLiteral("SELECT i.producto_id, i.cantidad, i.subtotal, i.descripcion, p.id AS pid, p.nombre, "
                       "p.precio_mayoreo FROM venta_items i JOIN ventas v ON v.id = i.venta_id LEFT JOIN productos p ON "
                       "p.id = i.producto_id WHERE v.caja_sesion_id = ? AND v.estado = 'completada'"),
        {sesion});
    const auto productos = m_datos.bd()->filas(QStringLiteral("SELECT id, nombre, precio_mayoreo FROM productos"));
    if (!items || !productos)
        return Fallo{QStringLiteral("No se pudo leer la caja.")};
    for (const QJsonObject &i : items.valor())
        d.lineas.append({textoOpcional(i.value("producto_id")), numeroO0(i.value("cantidad")), numeroO0(i.value("subtotal")),
                         textoOpcional(i.value("descripcion")), !i.value("pid").toString().isEmpty(), i.value("nombre").toString(),
                         numeroSiHay(i.value("precio_mayoreo"))});
    QHash<QString, QJsonObject> porId;
    for (const QJsonObject &p : productos.valor())
        porId.insert(p.value("id").toString(), p);
    for (const datos::LineaEnCola &l : resumen.listas ? resumen.listas->pendItems : QList<datos::LineaEnCola>()) {
        const QJsonObject p = l.productoId ? porId.value(*l.productoId) : QJsonObject();
        d.lineas.append({l.productoId, l.cantidad, l.precio * l.cantidad, l.nombre, !p.isEmpty(), p.value("nombre").toString(),
                         numeroSiHay(p.value("precio_mayoreo"))});
    }
    return evaluarCierre(d);
}

// What the page may see of an evaluation: a blind count carries no expected amount, no
// difference and nothing received per currency.
static QJsonObject vista(QJsonObject ev)
{
    if (!ev.value("ciego").toBool())
        return ev;
    for (const char *k : {"esperado", "efectivoVentas", "diferencia", "cierreMonedas", "hayDiferencia", "contadoTotal"})
        ev.remove(QLatin1String(k));
    QJsonObject turno = ev.value("turno").toObject();
    turno.insert("recibido", QJsonArray());
    ev.insert("turno", turno);
    for (const char *lista : {"efectivo", "electronicoFilas"}) {
        QJsonArray filas;
        for (const QJsonValue &f : ev.value(QLatin1String(lista)).toArray()) {
            QJsonObject o = f.toObject();
            o.remove("esperado");
            o.remove("dif");
            filas.append(o);
        }
        ev.insert(QLatin1String(lista), filas);
    }
    return ev;
}

Resultado<QJsonValue> ServiciosCaja::evaluar(const QJsonObject &args)
{
    const auto r = resumen(AlcanceResumen::Completo);
    if (!r)
        return Fallo{QStringLiteral("No se pudo leer la caja.")};
    const auto ev = evaluacion(r.valor(), args);
    if (!ev)
        return Fallo{ev.error()};
    return QJsonValue(vista(ev.valor()));
}

Resultado<QJsonValue> ServiciosCaja::cerrar(const QJsonObject &args)
{
    const auto r = resumen(AlcanceResumen::Completo);
    if (!r)
        return Fallo{QStringLiteral("No se pudo cerrar la caja.")};
    const ResumenCaja &info = r.valor();
    if (!info.caja || info.caja->fila.id != args.value("cajaId").toString())
        return Fallo{QStringLiteral("Esta caja ya no está abierta.")};
    const QString cajaId = info.caja->fila.id;
    const auto evaluada = evaluacion(info, args);
    if (!evaluada)
        return Fallo{evaluada.error()};
    const QJsonObject ev = evaluada.valor();
    const QJsonObject errores = ev.value("errores").toObject();
    if (!errores.isEmpty()) {
        const QString campo = errores.begin().key();
        const QString etiqueta = campo == QLatin1String("conteo") ? QStringLiteral("Efectivo contado")
                                 : campo.contains(u':')           ? etiquetaMetodo(campo.section(u':', 1))
                                                                  : etiquetaMoneda(campo);
        return Fallo{etiqueta + QStringLiteral(": ") + errores.begin().value().toString()};
    }
    const QString motivo = args.value("motivo").toString().trimmed();
    if (const auto largo = textoMuyLargo(motivo, Largo::Texto, QStringLiteral("Observaciones")))
        return Fallo{*largo};
    const double esperado = numeroO0(ev.value("esperado"));
    const double contado = numeroO0(ev.value("contadoTotal"));
    // The close, its notice and the report "Imprimir corte" prints are saved together: the
    // upload that takes the close finds its notice (and drops it when another close of the
    // session got to the backend first), and the report is the only record of the shift's count
    // the printer may receive.
    const ConfigNegocio config = m_datos.configuracion()->leerConfigNegocio();
    const QString ahora = isoUtc(QDateTime::currentMSecsSinceEpoch());
    const QJsonObject reporte = reporteCierre(ev, info, config, ahora, motivo);
    BdLocal &bd = *m_datos.bd();
    const auto cerrada = bd.transaccion([&]() -> Resultado<void> {
        if (auto r = m_datos.cajaLocal()->cerrarCajaLocal(info.caja->json(), contado, esperado,
                                                          ev.value("cierreMonedas"), motivo);
            !r)
            return r;
        // The owner's notice; the close stands even when it cannot be queued. It is named after
        // the session: a close of it made on another device carries the same id.
        if (const auto aviso = avisoDeCierre(ev, motivo)) {
            const QJsonObject notificacion{{"id", cajaId},
                                           {"created_at", ahora},
                                           {"tipo", QStringLiteral("caja")},
                                           {"titulo", aviso->titulo},
                                           {"detalle", aviso->detalle},
                                           {"href", QStringLiteral("/auditoria")},
                                           {"para", QStringLiteral("jefe")}};
            if (!m_datos.pendientes()->encolarRegistro(QStringLiteral("notificacion"), notificacion, aviso->titulo))
                qWarning("caja: el aviso del cierre no se pudo encolar");
        }
        return salida::guardarReporteCierre(bd, cajaId, reporte,
                                            m_datos.identidad()->leerNegocioActivo().value_or(QString()), ahora);
    });
    if (!cerrada)
        return Fallo{cerrada.error().isEmpty() ? QStringLiteral("No se pudo cerrar la caja.") : cerrada.error()};

    const bool ciego = ev.value("ciego").toBool();
    QJsonValue porMoneda;
    if (ev.value("cierreMonedas").isObject())
        porMoneda = ev.value("cierreMonedas").toObject().value("efectivo");
    const QJsonObject resultado{{"ciego", ciego},
                                {"esperado", ciego ? QJsonValue() : QJsonValue(esperado)},
                                {"contado", contado},
                                {"diferencia", ciego ? QJsonValue() : ev.value("diferencia")},
                                {"porMoneda", ciego ? QJsonValue() : porMoneda}};
    return QJsonValue(QJsonObject{{"resultado", resultado}});
}

} // namespace murendal::caja
