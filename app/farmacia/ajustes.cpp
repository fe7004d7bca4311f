#include "ajustes.h"

#include "rules/numeros.h"
#include "rules/tecleado.h"

#include <cmath>

namespace murendal::farmacia {

bool muestraPesosPorDolar(const QJsonObject &config)
{
    const QJsonValue m = config.value("moneda");
    return !m.isString() || m.toString().trimmed().isEmpty() || m.toString().trimmed().toUpper() == u"COP";
}

static std::optional<double> numero(const QJsonValue &v)
{
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return v.toDouble();
}

static QString comoTexto(const QJsonValue &v)
{
    const auto n = numero(v);
    return n ? textoTecleable(*n) : QString();
}

QJsonObject textosIniciales(const QJsonObject &config)
{
    return {{"nombre", config.value("nombre").toString()},
            {"tasaBcv", comoTexto(config.value("tasa_bcv"))},
            {"copPorUsd", comoTexto(config.value("cop_por_usd"))},
            {"muestraCop", muestraPesosPorDolar(config)}};
}

static const QString kTasaInvalida = QStringLiteral("Escribe una tasa mayor que 0; se mantiene la anterior.");

// A rate field: its reading, or the previous rate when the field was empty and stays empty
// (a rate never set is no error), or an error.
static void leerCampo(const QString &texto, const QJsonValue &anterior, const char *clave, Ajustes &a)
{
    if (texto.trimmed().isEmpty() && !numero(anterior)) {
        a.config.insert(QLatin1String(clave), QJsonValue(QJsonValue::Null));
        return;
    }
    const auto tasa = leerTecleado(texto, claseTasa(QLatin1String(clave)));
    if (!tasa) {
        a.errores.insert(QLatin1String(clave), mensajeTecleado(tasa.error(), kTasaInvalida));
        return;
    }
    if (!(tasa.valor().value_or(0) > 0)) {
        a.errores.insert(QLatin1String(clave), kTasaInvalida);
        return;
    }
    // One slipped key must not reprice every device of the business.
    if (const auto salto = saltoDeTasa(*tasa.valor(), numero(anterior).value_or(0))) {
        a.errores.insert(QLatin1String(clave), *salto);
        return;
    }
    a.config.insert(QLatin1String(clave), *tasa.valor());
}

Ajustes prepararAjustes(const QJsonObject &config, const TextosAjustes &textos)
{
    Ajustes a;
    a.config = config;
    const QString nombre = textos.nombre.trimmed();
    a.config.insert("nombre", nombre.isEmpty() ? QStringLiteral("Murendal") : nombre);
    leerCampo(textos.tasaBcv, config.value("tasa_bcv"), "tasa_bcv", a);
    // A hidden field keeps what is stored, whatever it is.
    if (muestraPesosPorDolar(config))
        leerCampo(textos.copPorUsd, config.value("cop_por_usd"), "cop_por_usd", a);
    if (!a.errores.isEmpty()) {
        a.config = config;
        return a;
    }
    // The reference BCV rate goes as cached: it moves only with a new cross rate.
    if (numero(a.config.value("tasa_bcv")) || numero(a.config.value("cop_por_usd"))) {
        for (const char *k : {"cop_por_usd", "cop_por_usd_uno", "tasa_bcv", "tasa_cambio", "tasa_bcv_ref"}) {
            const QJsonValue v = a.config.value(QLatin1String(k));
            a.tasas.insert(QLatin1String(k), numero(v) ? v : QJsonValue(QJsonValue::Null));
        }
    }
    return a;
}

} // namespace murendal::farmacia
