// Computed live views: like the data layer's live queries, but the rows pass through C++
// (the rules library) before they reach a page, and the page's parameters (what is typed in
// a filter) are applied to a result kept in memory, without reading the database again.
//
//   suscribirInventario {vista, params}   → {sub, valor}
//   filtrarInventario {sub, params}       → valor        (a new filter on the kept result)
//   desuscribirInventario {sub}           → null
//   event "vista" {sub, valor}             after a change of a table the view reads, at most
//                                          once every 30 ms, only when the value changed.
#pragma once

#include "data/bd_local.h"
#include "puente/puente.h"

#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace murendal::inventario {

// One view's computation: `calcular` reads the database (once per change of its tables),
// `presentar` turns the result and the page's parameters into what the page shows.
class Vista
{
public:
    virtual ~Vista() = default;
    virtual Resultado<void> calcular() = 0;
    virtual QJsonValue presentar(const QJsonObject &params) const = 0;
};

class VistasVivas : public QObject
{
    Q_OBJECT
public:
    // `grupo` names the commands ("suscribirInventario"…), so other subsystems keep their own.
    VistasVivas(Puente &puente, datos::BdLocal &bd, QObject *parent = nullptr,
                const QString &grupo = QStringLiteral("Inventario"));

    void definir(const QString &nombre, const QStringList &tablas, std::function<std::unique_ptr<Vista>()> fabrica);
    const QString &grupo() const { return m_grupo; }
    QStringList nombres() const { return m_definiciones.keys(); }

    // The calls behind the commands (also for tests).
    Resultado<QJsonObject> suscribir(int conexion, const QString &vista, const QJsonObject &params);
    Resultado<QJsonValue> cambiarParametros(int conexion, const QString &sub, const QJsonObject &params);
    void desuscribir(int conexion, const QString &sub);
    void invalidar(const QSet<QString> &tablas);
    int suscripciones() const { return int(m_subs.size()); }
    // How many subscriptions of these views are open.
    int suscripciones(const QSet<QString> &vistas) const;

signals:
    void valor(int conexion, const QString &sub, const QJsonValue &valor);
    // A subscription ended (its page asked, or its connection closed).
    void cerrada();

private:
    struct Definicion {
        QSet<QString> tablas;
        std::function<std::unique_ptr<Vista>()> fabrica;
    };
    struct Suscripcion {
        int conexion = 0;
        QString vista;
        QJsonObject params;
        std::unique_ptr<Vista> calculo;
        QJsonValue ultimo;
        bool sucia = false;
    };
    void vaciar();

    QString m_grupo;
    QHash<QString, Definicion> m_definiciones;
    std::unordered_map<std::string, Suscripcion> m_subs;
    QTimer m_temporizador;
    QElapsedTimer m_desdeUltima;
    int m_siguiente = 1;
};

} // namespace murendal::inventario
