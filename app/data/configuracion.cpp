/*
 * Keeps the business configuration cached in the local store and the day's exchange rates, which
 * are applied here at once and uploaded through the backend's fijar_tasas_dia. Reads parse the
 * stored JSON once and reuse the result for as long as the stored text stays the same. fijarTasas
 * checks a rate set, saves it into the configuration, stores it as pending and uploads it. Pending
 * text is removed only if no newer set replaced it meanwhile. refrescarConfig resends pending
 * rates first, then downloads the record, and merges it so that pending rates and the device's own
 * name win over downloaded values.
 */
#include "configuracion.h"

#include "identidad.h"
#include "tiempo.h"

#include "rules/numeros.h"
#include "rules/rules_json.h"
#include "rules/tecleado.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <cmath>

namespace murendal::datos {

// Category for the warnings logged when a rate set is refused or could not be kept.
Q_LOGGING_CATEGORY(lcConfig, "murendal.datos.config")

static const QStringList kColumnasNube = {"nombre", "moneda", "tasa_bcv", "cop_por_usd", "direccion", "telefono",
                                          "rut", "logo_url", "tasa_cambio", "cop_por_usd_uno", "mensaje_boleta",
                                          "pais", "iva_pct", "tasa_bcv_ref", "pagos_ocultos"};

// Only the four typed rates; tasa_bcv_ref is left out because fijarTasas derives it. Built once,
// on the first call.
const QStringList &Configuracion::clavesTasas()
{
    static const QStringList claves = {"cop_por_usd", "cop_por_usd_uno", "tasa_bcv", "tasa_cambio"};
    return claves;
}

// A rate given to be set: empty, or its number. Something that is no number stays NaN, for
// revisarTasas to refuse: taken as empty it would clear the rate on every device.
static QJsonValue numeroOVacio(const QJsonValue &v)
{
    // Text made only of spaces also counts as empty.
    if (v.isNull() || v.isUndefined() || (v.isString() && v.toString().trimmed().isEmpty()))
        return QJsonValue::Null;
    return QJsonValue(leerNumero(v));
}

QJsonObject Configuracion::normalizar(const QJsonObject &crudo)
{
    // The rules' reading of a stored record (defaults, numbers given as text) is the one
    // every screen and rule sees; what is stored is that same form.
    return configAJson(configDesdeJson(crudo));
}

ConfigNegocio Configuracion::leerConfigNegocio() const
{
    // A missing key reads as empty text, which parses to no object, so the defaults apply.
    const QString texto = m_almacen.leer(QString::fromLatin1(kClaveConfig)).value_or(QString());
    // The cache is used only while the stored text matches what was parsed, so a write made
    // through any path, refrescarConfig's direct save included, is seen on the next read.
    if (m_configLeida && texto == m_textoLeido)
        return *m_configLeida;
    const QJsonDocument doc = QJsonDocument::fromJson(texto.toUtf8());
    // Text that is not a JSON object yields the default record instead of failing.
    m_configLeida = configDesdeJson(doc.isObject() ? doc.object() : QJsonObject());
    m_textoLeido = texto;
    return *m_configLeida;
}

QJsonObject Configuracion::leerConfig() const
{
    return configAJson(leerConfigNegocio());
}

Resultado<void> Configuracion::guardarConfig(const QJsonObject &campos)
{
    // Starts from the current record, so fields not given keep their values and given ones
    // overwrite them.
    QJsonObject c = leerConfig();
    for (auto it = campos.begin(); it != campos.end(); ++it)
        c.insert(it.key(), it.value());
    // The merge is normalized before it is stored, so the stored text always has the form
    // leerConfigNegocio expects.
    if (auto r = m_almacen.guardar(QString::fromLatin1(kClaveConfig),
                                   QString::fromUtf8(QJsonDocument(normalizar(c)).toJson(QJsonDocument::Compact)));
        !r)
        return Fallo{QStringLiteral("No se pudo guardar la configuración: ") + r.error()};
    return {};
}

// The name is tied to the active business (null when none). The configuration is updated after it
// so the name shows at once. If the first save fails, the configuration is left as it was.
Resultado<void> Configuracion::guardarNombreEquipo(const QString &nombre)
{
    const auto negocio = m_almacen.leer(QString::fromLatin1(kClaveNegocioActivo));
    const QJsonObject registro{{"negocio", negocio ? QJsonValue(*negocio) : QJsonValue(QJsonValue::Null)},
                               {"nombre", nombre}};
    if (auto r = m_almacen.guardar(QString::fromLatin1(kClaveNombreEquipo),
                                   QString::fromUtf8(QJsonDocument(registro).toJson(QJsonDocument::Compact)));
        !r)
        return Fallo{QStringLiteral("No se pudo guardar el nombre del negocio: ") + r.error()};
    return guardarConfig({{"nombre", nombre}});
}

std::optional<QString> Configuracion::nombreEquipo() const
{
    const auto texto = m_almacen.leer(QString::fromLatin1(kClaveNombreEquipo));
    const QJsonObject r = texto ? QJsonDocument::fromJson(texto->toUtf8()).object() : QJsonObject();
    if (!r.value("nombre").isString())
        return std::nullopt;
    // Another business signed in on this device keeps its own name.
    const auto activo = m_almacen.leer(QString::fromLatin1(kClaveNegocioActivo));
    const QJsonValue negocio = r.value("negocio");
    // With an active business the record must name that same one; with none it must name none. For
    // example, active "n1" and stored "n2" gives no name.
    if (activo ? negocio != QJsonValue(*activo) : !negocio.isNull())
        return std::nullopt;
    return r.value("nombre").toString();
}

// Downloaded keys overwrite stored ones one by one, and keys the download lacks keep their stored
// value. With a pending set, all four rates take its values, and a rate it lacks becomes null. So
// even its empties win. tasa_bcv_ref is replaced only by a non-empty pending one.
QJsonObject Configuracion::combinarConfigTasas(const QJsonObject &guardada, const QJsonObject &bajada,
                                               const std::optional<QJsonObject> &pendientes)
{
    QJsonObject c = guardada;
    for (auto it = bajada.begin(); it != bajada.end(); ++it)
        c.insert(it.key(), it.value());
    if (pendientes) {
        for (const QString &k : clavesTasas())
            c.insert(k, pendientes->value(k).isUndefined() ? QJsonValue(QJsonValue::Null) : pendientes->value(k));
        const QJsonValue ref = pendientes->value("tasa_bcv_ref");
        if (!ref.isNull() && !ref.isUndefined() && !(ref.isString() && ref.toString().isEmpty()))
            c.insert("tasa_bcv_ref", ref);
    }
    return normalizar(c);
}

static bool vacio(const QJsonValue &v)
{
    // Unlike numeroOVacio, text of spaces is not empty here.
    return v.isNull() || v.isUndefined() || (v.isString() && v.toString().isEmpty());
}

// Two typed rates are the same when they read as the same number, or neither reads as one.
static bool mismoNumero(const QJsonValue &a, const QJsonValue &b)
{
    const double x = leerNumero(a), y = leerNumero(b);
    // Both unreadable reads are NaN, and NaN never equals itself; hence the isfinite test.
    return x == y || (!std::isfinite(x) && !std::isfinite(y));
}

// The reference follows tasa_bcv only when a new cross rate comes in or there is no reference yet.
// With previous tasa_cambio 10 and reference 38, new 10 and 45 keeps 38, while new 11 and 45 gives
// 45.
QJsonValue Configuracion::tasaBcvReferencia(const QJsonObject &anterior, const QJsonObject &nuevas)
{
    const QJsonValue refAnterior = vacio(anterior.value("tasa_bcv_ref")) ? QJsonValue(QJsonValue::Null)
                                                                       : anterior.value("tasa_bcv_ref");
    // If either new rate is empty, the previous reference (or null) is kept.
    if (vacio(nuevas.value("tasa_cambio")) || vacio(nuevas.value("tasa_bcv")))
        return refAnterior;
    const QJsonValue cambioAnterior = anterior.value("tasa_cambio");
    if (vacio(cambioAnterior) || !mismoNumero(cambioAnterior, nuevas.value("tasa_cambio")) ||
        refAnterior.isNull())
        return nuevas.value("tasa_bcv");
    return refAnterior;
}

std::optional<QJsonObject> Configuracion::leerPendientes(QString *texto) const
{
    const auto t = m_almacen.leer(QString::fromLatin1(kClaveTasasPendientes));
    if (!t)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(t->toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    // The raw text is passed back so the caller can later tell whether this same set is still the
    // stored one.
    if (texto)
        *texto = *t;
    return doc.object();
}

Tarea<bool> Configuracion::enviarTasas(QJsonObject tasas)
{
    QJsonObject args;
    // Each rate goes as a p_ parameter, and an empty one goes as null so the backend clears it.
    for (const char *k : {"cop_por_usd", "cop_por_usd_uno", "tasa_bcv", "tasa_cambio", "tasa_bcv_ref"})
        args.insert(QStringLiteral("p_") + QLatin1String(k), vacio(tasas.value(QLatin1String(k)))
                                                                 ? QJsonValue(QJsonValue::Null)
                                                                 : tasas.value(QLatin1String(k)));
    const RespuestaNube r = co_await m_nube.rpc(QStringLiteral("fijar_tasas_dia"), args);
    co_return r.ok();
}

Tarea<void> Configuracion::quitarPendientesSiSon(QString texto)
{
    // A newer set stored while this one was in flight stays pending.
    if (m_almacen.leer(QString::fromLatin1(kClaveTasasPendientes)) == std::optional<QString>(texto))
        (void)m_almacen.borrar(QString::fromLatin1(kClaveTasasPendientes)); // kept, they are only sent again
    co_return;
}

std::optional<QString> Configuracion::revisarTasas(const QJsonObject &conjunto, const QJsonObject &anterior)
{
    for (auto it = conjunto.begin(); it != conjunto.end(); ++it) {
        // A null entry clears the rate and is always allowed.
        if (it.value().isNull())
            continue;
        // NaN fails x > 0, and infinity or 1e30 fails the upper bound, so both are refused as out
        // of range.
        const double x = it.value().toDouble();
        if (!(x > 0 && x <= kMaxMonto))
            return QStringLiteral("Tasa fuera de rango: %1").arg(it.key());
        if (it.key() == QLatin1String("tasa_bcv_ref"))
            continue; // follows tasa_bcv, never typed
        // Compared with the rate it replaces; a message from saltoDeTasa refuses the whole set.
        if (auto salto = saltoDeTasa(x, leerNumero(anterior.value(it.key()))))
            return salto;
    }
    return std::nullopt;
}

Tarea<bool> Configuracion::fijarTasas(QJsonObject tasas)
{
    QJsonObject conjunto;
    // Every call carries all four rates, so a rate left out of tasas is cleared.
    for (const QString &k : clavesTasas())
        conjunto.insert(k, numeroOVacio(tasas.value(k)));
    // Read before guardarConfig, so the reference and the jump check compare against the rates
    // being replaced.
    const QJsonObject anterior = leerConfig();
    conjunto.insert("tasa_bcv_ref", tasas.contains("tasa_bcv_ref") ? numeroOVacio(tasas.value("tasa_bcv_ref"))
                                                                   : tasaBcvReferencia(anterior, conjunto));
    // The callers check what a person typed and say why; a set that still breaks the bounds
    // is never applied here nor sent to every device.
    if (const auto fuera = revisarTasas(conjunto, anterior)) {
        qCWarning(lcConfig) << "tasas rechazadas:" << *fuera;
        co_return false;
    }
    // The backend gets the rates even when this device could not keep them; each failure is logged.
    if (auto g = guardarConfig(conjunto); !g)
        qCWarning(lcConfig) << g.error();
    // This exact text is both the pending record and what marks this set in quitarPendientesSiSon.
    const QString texto = QString::fromUtf8(QJsonDocument(conjunto).toJson(QJsonDocument::Compact));
    if (auto g = m_almacen.guardar(QString::fromLatin1(kClaveTasasPendientes), texto); !g)
        qCWarning(lcConfig) << "las tasas no quedaron pendientes:" << g.error();
    // On a failed upload the set stays pending for reenviarTasas.
    if (!co_await enviarTasas(conjunto))
        co_return false;
    co_await quitarPendientesSiSon(texto);
    co_return true;
}

Tarea<void> Configuracion::reenviarTasas()
{
    QString texto;
    const auto pendientes = leerPendientes(&texto);
    if (!pendientes)
        co_return;
    // Pending text is cleared only after acceptance, and only if it is still this same text.
    if (co_await enviarTasas(*pendientes))
        co_await quitarPendientesSiSon(texto);
}

Tarea<void> Configuracion::refrescarConfig()
{
    // Resending first lets an accepted set leave the pending record before the download; a set
    // still refused stays pending and wins the merge below.
    co_await reenviarTasas();
    Consulta c(QStringLiteral("configuracion"), kColumnasNube.join(QLatin1Char(',')));
    // The configuration is a single row, keyed by id true, and exactly one row is required.
    c.eq(QStringLiteral("id"), QStringLiteral("true"));
    c.filas = Filas1::Exacta;
    const RespuestaNube config = co_await m_nube.leer(c);
    Consulta n(QStringLiteral("negocios"), QStringLiteral("rubro"));
    n.filas = Filas1::Opcional;
    const RespuestaNube negocio = co_await m_nube.leer(n);
    // Both reads have already finished; a failed configuration read leaves the stored record
    // untouched, while a failed business read only loses rubro.
    if (!config.ok() || !config.datos.isObject())
        co_return;
    QJsonObject bajada;
    const QJsonObject fila = config.datos.toObject();
    // Only known columns are copied, so a column the row lacks keeps its stored value.
    for (const QString &k : kColumnasNube)
        if (fila.contains(k))
            bajada.insert(k, fila.value(k));
    const QString rubro = negocio.ok() ? negocio.datos.toObject().value("rubro").toString() : QString();
    if (!rubro.isEmpty())
        bajada.insert("rubro", rubro);
    // A name saved on this device for the active business overrides the backend's.
    if (const auto nombre = nombreEquipo())
        bajada.insert("nombre", *nombre);
    // Pending is read after the resend, so only sets still not accepted override the download.
    const QJsonObject combinada = combinarConfigTasas(leerConfig(), bajada, leerPendientes());
    // Unsaved, the device keeps its former configuration until the next pass brings this one again.
    (void)m_almacen.guardar(QString::fromLatin1(kClaveConfig),
                            QString::fromUtf8(QJsonDocument(combinada).toJson(QJsonDocument::Compact)));
}

} // namespace murendal::datos
