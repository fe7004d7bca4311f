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

class Configuracion
{
public:
    Configuracion(AlmacenLocal &almacen, ClienteNube &nube) : m_almacen(almacen), m_nube(nube) {}

    // The stored record with its defaults, as the rules read it.
    ConfigNegocio leerConfigNegocio() const;
    // The same, in its JSON form (every field present, empty ones null).
    QJsonObject leerConfig() const;
    Resultado<void> guardarConfig(const QJsonObject &campos);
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
    static std::optional<double> leerTasa(const QString &texto);

private:
    std::optional<QJsonObject> leerPendientes(QString *texto = nullptr) const;
    Tarea<void> quitarPendientesSiSon(QString texto);

    AlmacenLocal &m_almacen;
    ClienteNube &m_nube;
};

} // namespace murendal::datos
