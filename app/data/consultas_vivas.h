// Live queries: named, parameterised, read-only reads of the local database that a page
// subscribes to by name. Each runs once at subscription and again, at most once every
// 30 ms, after a commit that wrote a table it reads. The page never sends SQL: each name
// maps to a statement built here from validated parameters.
#pragma once

#include "bd_local.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <QTimer>

#include <functional>

namespace murendal::datos {

struct SentenciaViva {
    QString sql;
    QJsonArray params;
};

using ConstructorConsulta = std::function<Resultado<SentenciaViva>(const QJsonObject &params)>;
// A live query whose rows are computed in C++ from several reads: each read goes through
// `leer`, which notes the tables it touched, so the result is re-run when one of them changes.
using LectorVivo = std::function<Resultado<Filas>(const QString &sql, const QJsonArray &params)>;
using CalculoConsulta = std::function<Resultado<QJsonArray>(const QJsonObject &params, const LectorVivo &leer)>;

class ConsultasVivas : public QObject
{
    Q_OBJECT
public:
    explicit ConsultasVivas(BdLocal &bd, QObject *parent = nullptr);

    // `dependencias` names what the statement reads besides its tables (e.g. "negocio-activo").
    void definir(const QString &nombre, ConstructorConsulta constructor, QStringList dependencias = {});
    void definirCalculada(const QString &nombre, CalculoConsulta calculo, QStringList dependencias = {});
    bool existe(const QString &nombre) const { return m_definiciones.contains(nombre); }

    // Answers {sub, filas}.
    Resultado<QJsonObject> suscribir(int conexion, const QString &consulta, const QJsonObject &params);
    void desuscribir(int conexion, const QString &sub);
    void cerrarConexion(int conexion);
    // Re-runs every subscription that reads one of these tables or dependencies.
    void invalidar(const QSet<QString> &nombres);
    int suscripciones() const { return int(m_subs.size()); }

    // A one-off read of a named query (used by commands and tests).
    Resultado<QJsonArray> leer(const QString &consulta, const QJsonObject &params);

signals:
    void filas(int conexion, const QString &sub, const QJsonArray &filas);

private:
    struct Definicion {
        ConstructorConsulta constructor;
        QSet<QString> dependencias;
        CalculoConsulta calculo;
    };
    struct Suscripcion {
        int conexion = 0;
        QString consulta;
        QJsonObject params;
        QSet<QString> lee;
        QJsonArray ultimas;
        bool sucia = false;
    };
    Resultado<QJsonArray> correr(Suscripcion &s);
    void vaciar();

    BdLocal &m_bd;
    QHash<QString, Definicion> m_definiciones;
    QHash<QString, Suscripcion> m_subs; // by sub id
    QTimer m_temporizador;
    QElapsedTimer m_desdeUltima;
    int m_siguiente = 1;
};

} // namespace murendal::datos
