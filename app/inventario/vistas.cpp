/*
 * Keeps live views for bridge connections: definir registers a view name with the tables it reads
 * and a factory, and suscribir builds a calculation, computes it, and returns the first value
 * under an id "vN". When the database reports changed tables, subscriptions whose view reads any
 * of them are marked dirty. A single-shot timer then runs vaciar, spaced at least 30 ms after the
 * previous run. vaciar recomputes dirty views and sends only values that differ through the valor
 * signal, which becomes a "vista" event on that connection. Closing a connection drops its
 * subscriptions.
 */
#include "vistas.h"

namespace murendal::inventario {

// Minimum gap between two runs of vaciar.
static constexpr int kIntervaloMinimoMs = 30;

VistasVivas::VistasVivas(Puente &puente, datos::BdLocal &bd, QObject *parent, const QString &grupo)
    : QObject(parent), m_grupo(grupo)
{
    m_temporizador.setSingleShot(true);
    connect(&m_temporizador, &QTimer::timeout, this, &VistasVivas::vaciar);
    connect(&bd, &datos::BdLocal::tablasCambiadas, this, &VistasVivas::invalidar);
    // cerrada is emitted only when the closed connection actually had subscriptions.
    connect(&puente, &Puente::conexionCerrada, this, [this](int conexion) {
        if (std::erase_if(m_subs, [conexion](const auto &par) { return par.second.conexion == conexion; }) > 0)
            emit cerrada();
    });
    connect(this, &VistasVivas::valor, &puente, [&puente](int conexion, const QString &sub, const QJsonValue &v) {
        puente.emitirEventoA(conexion, QStringLiteral("vista"), QJsonObject{{"sub", sub}, {"valor", v}});
    });
    // The command names carry the group suffix, so several instances can share one bridge.
    puente.registrarSincrono(QStringLiteral("suscribir") + grupo,
                             [this](const QJsonObject &a, const Llamada &l) -> Resultado<QJsonValue> {
                                 const auto r = suscribir(l.conexion, a.value("vista").toString(),
                                                          a.value("params").toObject());
                                 if (!r)
                                     return Fallo{r.error()};
                                 return QJsonValue(r.valor());
                             });
    puente.registrarSincrono(QStringLiteral("filtrar") + grupo,
                             [this](const QJsonObject &a, const Llamada &l) -> Resultado<QJsonValue> {
                                 return cambiarParametros(l.conexion, a.value("sub").toString(),
                                                          a.value("params").toObject());
                             });
    puente.registrarSincrono(QStringLiteral("desuscribir") + grupo,
                             [this](const QJsonObject &a, const Llamada &l) -> Resultado<QJsonValue> {
                                 desuscribir(l.conexion, a.value("sub").toString());
                                 return QJsonValue();
                             });
}

void VistasVivas::definir(const QString &nombre, const QStringList &tablas,
                          std::function<std::unique_ptr<Vista>()> fabrica)
{
    // A second definition with the same name replaces the first, for subscriptions made
    // afterwards.
    m_definiciones.insert(nombre, {QSet<QString>(tablas.begin(), tablas.end()), std::move(fabrica)});
}

Resultado<QJsonObject> VistasVivas::suscribir(int conexion, const QString &vista, const QJsonObject &params)
{
    const auto def = m_definiciones.constFind(vista);
    if (def == m_definiciones.cend())
        return Fallo{QStringLiteral("Vista desconocida: %1").arg(vista)};
    Suscripcion s;
    s.conexion = conexion;
    s.vista = vista;
    s.params = params;
    // Each subscription gets its own calculation. If the first computation fails, nothing is
    // stored and no id is used up.
    s.calculo = def->fabrica();
    if (auto r = s.calculo->calcular(); !r)
        return Fallo{QStringLiteral("No se pudo leer %1: %2").arg(vista, r.error())};
    s.ultimo = s.calculo->presentar(params);
    // The counter only grows, so an id is never reused within one instance.
    const QString id = QStringLiteral("v%1").arg(m_siguiente++);
    const QJsonValue valor = s.ultimo;
    m_subs.emplace(id.toStdString(), std::move(s));
    return QJsonObject{{"sub", id}, {"valor", valor}};
}

Resultado<QJsonValue> VistasVivas::cambiarParametros(int conexion, const QString &sub, const QJsonObject &params)
{
    const auto it = m_subs.find(sub.toStdString());
    // Only the connection that owns a subscription may change or close it.
    if (it == m_subs.end() || it->second.conexion != conexion)
        return Fallo{QStringLiteral("Vista cerrada")};
    Suscripcion &s = it->second;
    s.params = params;
    // Only the presentation is redone with the new parameters. The last computed data is reused,
    // not recalculated.
    s.ultimo = s.calculo->presentar(params);
    return s.ultimo;
}

void VistasVivas::desuscribir(int conexion, const QString &sub)
{
    const auto it = m_subs.find(sub.toStdString());
    // An unknown id or one owned by another connection is ignored silently.
    if (it == m_subs.end() || it->second.conexion != conexion)
        return;
    m_subs.erase(it);
    emit cerrada();
}

int VistasVivas::suscripciones(const QSet<QString> &vistas) const
{
    return int(std::count_if(m_subs.begin(), m_subs.end(), [&](const auto &par) { return vistas.contains(par.second.vista); }));
}

void VistasVivas::invalidar(const QSet<QString> &tablas)
{
    bool alguna = false;
    for (auto &[id, s] : m_subs) {
        // A subscription is marked dirty when its view's tables share at least one name with the
        // changed set.
        if (m_definiciones.value(s.vista).tablas.intersects(tablas)) {
            s.sucia = true;
            alguna = true;
        }
    }
    // A pending run already covers the new dirty marks, so the timer is not restarted.
    if (!alguna || m_temporizador.isActive())
        return;
    // Example: a run 10 ms ago gives a 20 ms delay. No run yet, or one 30 ms or more ago, gives 0.
    const qint64 pasado = m_desdeUltima.isValid() ? m_desdeUltima.elapsed() : kIntervaloMinimoMs;
    m_temporizador.start(int(std::max<qint64>(0, kIntervaloMinimoMs - pasado)));
}

void VistasVivas::vaciar()
{
    m_desdeUltima.start();
    // Ids are gathered first and then looked up again one by one, so any subscription removed
    // meanwhile is skipped.
    std::vector<std::string> ids;
    for (const auto &[id, s] : m_subs)
        if (s.sucia)
            ids.push_back(id);
    for (const std::string &id : ids) {
        const auto it = m_subs.find(id);
        if (it == m_subs.end())
            continue;
        Suscripcion &s = it->second;
        // The mark is cleared before computing, so a failed computation waits for the next table
        // change.
        s.sucia = false;
        if (!s.calculo->calcular())
            continue; // the last value stands; the next change tries again
        QJsonValue nuevo = s.calculo->presentar(s.params);
        // An unchanged value is not sent again.
        if (nuevo == s.ultimo)
            continue;
        s.ultimo = nuevo;
        emit valor(s.conexion, QString::fromStdString(id), nuevo);
    }
}

} // namespace murendal::inventario
