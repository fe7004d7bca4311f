// The settings screen's save, as a pure rule: from the cached configuration and the three
// texts typed, either the configuration to store and the day's rates to send, or the fields
// that must be fixed first. Rates are read as shops write them (pesos per dollar "4.000" is
// 4000; tecleado.h). A rate that can't be read never becomes "no rate": that would clear the
// day's rate on the backend and on every device of the business; nor may one slipped key
// move a rate tenfold.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace murendal::farmacia {

struct TextosAjustes {
    QString nombre;
    QString tasaBcv;
    QString copPorUsd;
};

struct Ajustes {
    QJsonObject config;  // the cached configuration with the new name and rates
    QJsonObject tasas;   // the five day's rates to send; empty when there is none to send
    QJsonObject errores; // field key -> message; when not empty nothing is saved
};

// Whether the pesos-per-dollar field is offered (base currency COP, also when unset).
bool muestraPesosPorDolar(const QJsonObject &config);

// The texts the screen starts from: the name, and each rate written as a number (empty
// when there is none).
QJsonObject textosIniciales(const QJsonObject &config);

Ajustes prepararAjustes(const QJsonObject &config, const TextosAjustes &textos);

} // namespace murendal::farmacia
