// The business configuration cached on the device (murendal-local:config) and the day's
// exchange rates, applied locally at once and kept pending (murendal-local:tasas-pendientes)
// until the backend's fijar_tasas_dia accepts them.
#pragma once

#include "almacen_local.h"
#include "cliente_nube.h"
#include "tarea.h"

#include "rules/config_negocio.h"

#include <QJsonObject>

#include <optional>

namespace murendal::datos {

inline constexpr char kClaveConfig[] = "murendal-local:config";
inline constexpr char kClaveTasasPendientes[] = "murendal-local:tasas-pendientes";
// The business name set on this device, with the business it was set for.
inline constexpr char kClaveNombreEquipo[] = "murendal-local:nombre-equipo";

class Configuracion
{
public:
    Configuracion(AlmacenLocal &almacen, ClienteNube &nube) : m_almacen(almacen), m_nube(nube) {}

    // The stored record with its defaults, as the rules read it.
    ConfigNegocio leerConfigNegocio() const;
    // The same, in its JSON form (every field present, empty ones null).
    QJsonObject leerConfig() const;
    Resultado<void> guardarConfig(const QJsonObject &campos);
    // The name saved in the settings lives on the device only: the backend's name must not
    // undo it at the next refresh, so it is kept apart (for the active business) and wins
    // over the downloaded one, as pending rates do.
    Resultado<void> guardarNombreEquipo(const QString &nombre);
    Tarea<void> refrescarConfig();
    // Applies the rates here at once and uploads them; answers whether the backend took them.
    Tarea<bool> fijarTasas(QJsonObject tasas);
    Tarea<void> reenviarTasas();
    Tarea<bool> enviarTasas(QJsonObject tasas);

    static const QStringList &clavesTasas();
    static QJsonObject normalizar(const QJsonObject &crudo);
    static QJsonObject combinarConfigTasas(const QJsonObject &guardada, const QJsonObject &bajada,
                                           const std::optional<QJsonObject> &pendientes);
    static QJsonValue tasaBcvReferencia(const QJsonObject &anterior, const QJsonObject &nuevas);
    // A set of rates that may be applied: each a number above 0 within the bounds, and none
    // more than ten times above or below the rate it replaces; else why not.
    static std::optional<QString> revisarTasas(const QJsonObject &conjunto, const QJsonObject &anterior);

private:
    std::optional<QJsonObject> leerPendientes(QString *texto = nullptr) const;
    std::optional<QString> nombreEquipo() const;
    Tarea<void> quitarPendientesSiSon(QString texto);

    AlmacenLocal &m_almacen;
    ClienteNube &m_nube;
    // The last record read and its stored text: the sale reads it several times per charge,
    // and the text only changes when the settings are saved or downloaded.
    mutable QString m_textoLeido;
    mutable std::optional<ConfigNegocio> m_configLeida;
};

} // namespace murendal::datos
