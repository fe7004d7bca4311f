#include "consultas_vivas.h"

namespace murendal::datos {

static constexpr int kIntervaloMinimoMs = 30;

ConsultasVivas::ConsultasVivas(BdLocal &bd, QObject *parent) : QObject(parent), m_bd(bd)
{
    m_temporizador.setSingleShot(true);
    connect(&m_temporizador, &QTimer::timeout, this, &ConsultasVivas::vaciar);
    connect(&m_bd, &BdLocal::tablasCambiadas, this, &ConsultasVivas::invalidar);
}

void ConsultasVivas::definir(const QString &nombre, ConstructorConsulta constructor, QStringList dependencias)
{
    m_definiciones.insert(nombre, {std::move(constructor), QSet<QString>(dependencias.begin(), dependencias.end())});
}

void ConsultasVivas::definirCalculada(const QString &nombre, CalculoConsulta calculo, QStringList dependencias)
{
    m_definiciones.insert(nombre, {{}, QSet<QString>(dependencias.begin(), dependencias.end()), std::move(calculo)});
}

Resultado<QJsonArray> ConsultasVivas::correr(Suscripcion &s)
{
    const auto def = m_definiciones.constFind(s.consulta);
    if (def == m_definiciones.cend())
        return Fallo{QStringLiteral("Consulta desconocida: %1").arg(s.consulta)};
    if (def->calculo) {
        QSet<QString> lee;
        const LectorVivo leer = [this, &lee](const QString &sql, const QJsonArray &params) {
            QSet<QString> estas;
            auto filas = m_bd.leerSoloLectura(sql, params, &estas);
            lee.unite(estas);
            return filas;
        };
        auto filas = def->calculo(s.params, leer);
        if (!filas)
            return Fallo{QStringLiteral("No se pudo leer %1: %2").arg(s.consulta, filas.error())};
        s.lee = lee.unite(def->dependencias);
        return filas;
    }
    auto sentencia = def->constructor(s.params);
    if (!sentencia)
        return Fallo{sentencia.error()};
    QSet<QString> lee;
    auto filas = m_bd.leerSoloLectura(sentencia.valor().sql, sentencia.valor().params, &lee);
    if (!filas)
        return Fallo{QStringLiteral("No se pudo leer %1: %2").arg(s.consulta, filas.error())};
    s.lee = lee.unite(def->dependencias);
    QJsonArray lista;
    for (const QJsonObject &f : filas.valor())
        lista.append(f);
    return lista;
}

Resultado<QJsonArray> ConsultasVivas::leer(const QString &consulta, const QJsonObject &params)
{
    Suscripcion s;
    s.consulta = consulta;
    s.params = params;
    return correr(s);
}

Resultado<QJsonObject> ConsultasVivas::suscribir(int conexion, const QString &consulta, const QJsonObject &params)
{
    Suscripcion s;
    s.conexion = conexion;
    s.consulta = consulta;
    s.params = params;
    auto filas = correr(s);
    if (!filas)
        return Fallo{filas.error()};
    s.ultimas = filas.valor();
    const QString id = QStringLiteral("s%1").arg(m_siguiente++);
    m_subs.insert(id, std::move(s));
    return QJsonObject{{"sub", id}, {"filas", filas.valor()}};
}

void ConsultasVivas::desuscribir(int conexion, const QString &sub)
{
    const auto it = m_subs.find(sub);
    if (it != m_subs.end() && it->conexion == conexion)
        m_subs.erase(it);
}

void ConsultasVivas::cerrarConexion(int conexion)
{
    m_subs.removeIf([conexion](const auto &par) { return par.value().conexion == conexion; });
}

void ConsultasVivas::invalidar(const QSet<QString> &nombres)
{
    bool alguna = false;
    for (Suscripcion &s : m_subs) {
        if (s.lee.intersects(nombres)) {
            s.sucia = true;
            alguna = true;
        }
    }
    if (!alguna || m_temporizador.isActive())
        return;
    // At most one round of re-runs every 30 ms; a burst of commits costs one round.
    const qint64 pasado = m_desdeUltima.isValid() ? m_desdeUltima.elapsed() : kIntervaloMinimoMs;
    m_temporizador.start(int(std::max<qint64>(0, kIntervaloMinimoMs - pasado)));
}

void ConsultasVivas::vaciar()
{
    m_desdeUltima.start();
    const QStringList ids = m_subs.keys();
    for (const QString &id : ids) {
        auto it = m_subs.find(id);
        if (it == m_subs.end() || !it->sucia)
            continue;
        it->sucia = false;
        auto filas = correr(*it);
        if (!filas || filas.valor() == it->ultimas)
            continue;
        it->ultimas = filas.valor();
        emit this->filas(it->conexion, id, filas.valor());
    }
}

} // namespace murendal::datos
