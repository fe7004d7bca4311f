// Live queries: named, parameterised, read-only reads of the local database that a page
// subscribes to by name. Each runs once at subscription; after a commit that wrote a table it
// reads (at most once every 30 ms) the page gets only what changed: the rows added, changed
// and removed, keyed by the result's key column, each row put with the key of the row before
// it. The page keeps a map by key and the order (see CopiaConsulta in app/puente/cliente.ts).
// The page never sends SQL: each name maps to a statement built here from validated parameters.
//
// How a change is found:
//   - A query declared with a Seguimiento naming the table its rows come from is followed row
//     by row: the rowids the commit wrote to that table are mapped to keys, and only those
//     keys are read again, as SELECT * FROM (query) WHERE key IN (…). For a query grouped by a
//     column of that table (stock per product), that re-sums the changed groups only.
//   - Otherwise, or when the commit deleted rows, replaced them (OR REPLACE into a grouped
//     query's table), changed the key column, touched another table the query reads, or a
//     dependency changed, the query runs whole and its result is compared with the last one by
//     key; a result without a usable key (no such column, a null or a repeated key) is sent
//     whole when it differs.
// First answers and changes are written as JSON text straight from the statement.
//
// A result computed in C++ (definirCalculada) may be a value rather than rows: an object of
// figures whose "filas" member, when it has one, holds its rows. The rows follow as above; the
// rest travels as "valor" (with "filas": null where the rows go) in the first answer, and again
// in a change only when it differs. The page puts the two back together.
#pragma once

#include "bd_local.h"
#include "filas_json.h"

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
// A computed value: an object of figures, its rows (when it has any) in "filas".
using CalculoValor = std::function<Resultado<QJsonObject>(const QJsonObject &params, const LectorVivo &leer)>;

// Optional, per query: what keys its rows and how they follow a commit without running it whole.
struct Seguimiento {
    QString clave = QStringLiteral("id"); // the result column that keys its rows
    // When set: each result row is made only of rows of `tabla` whose `columnaTabla` (default:
    // the same name as `clave`) equals its key, and reads nothing else that changes alone (no
    // LIMIT, no window over other rows).
    QString tabla;
    QString columnaTabla;
    // The result's ORDER BY, as result columns in ascending BINARY order, ending in a unique one
    // (e.g. {"nombre", "id"}); empty for a result whose order does not matter (rows keep their
    // place, new ones go last). Checked on every whole run: a result out of this order is
    // followed by whole runs from then on.
    QStringList orden;
};

// The result's rows are the rows of `tabla` keyed by their id, in `orden`.
inline Seguimiento filasDe(const QString &tabla, QStringList orden = {})
{
    Seguimiento s;
    s.tabla = tabla;
    s.orden = std::move(orden);
    return s;
}

// The result has one row per value of `tabla`.`columna` (a GROUP BY it), keyed by that column.
inline Seguimiento gruposDe(const QString &tabla, const QString &columna)
{
    Seguimiento s;
    s.clave = columna;
    s.tabla = tabla;
    return s;
}

class ConsultasVivas : public QObject
{
    Q_OBJECT
public:
    explicit ConsultasVivas(BdLocal &bd, QObject *parent = nullptr);

    // `dependencias` names what the statement reads besides its tables (e.g. "negocio-activo").
    void definir(const QString &nombre, ConstructorConsulta constructor, QStringList dependencias = {});
    void definir(const QString &nombre, ConstructorConsulta constructor, QStringList dependencias,
                 Seguimiento seguimiento);
    // A result computed in C++ is re-run whole and diffed by its key (`clave`, "id" by default).
    void definirCalculada(const QString &nombre, CalculoConsulta calculo, QStringList dependencias = {},
                          QString clave = QStringLiteral("id"));
    // The same for a computed value. `dependencias` names what it reads outside `leer` (tables
    // it reads through kept state, or names given to invalidar).
    void definirCalculada(const QString &nombre, CalculoValor calculo, QStringList dependencias = {},
                          QString clave = QStringLiteral("id"));
    bool existe(const QString &nombre) const { return m_definiciones.contains(nombre); }
    QStringList nombres() const { return m_definiciones.keys(); }

    // Answers {"sub":…,"clave":…|null,"filas":[…]} as JSON text, and "valor":{…} for a value.
    Resultado<QByteArray> suscribir(int conexion, const QString &consulta, const QJsonObject &params);
    void desuscribir(int conexion, const QString &sub);
    void cerrarConexion(int conexion);
    // Ends every subscription of every page: what a user opened ends with that user.
    void cerrarTodas();
    // Runs whole again every subscription that reads one of these tables or dependencies.
    void invalidar(const QSet<QString> &nombres);
    int suscripciones() const { return int(m_subs.size()); }
    // How many subscriptions of these queries are open.
    int suscripciones(const QSet<QString> &consultas) const;

    // A one-off read of a named query (used by commands and tests); a value's rows.
    Resultado<QJsonArray> leer(const QString &consulta, const QJsonObject &params);

signals:
    // A change of one subscription's result, as the JSON text of the event's data:
    // {"sub":…,"filas":[…]} (the whole result) or {"sub":…,"quitar":[claves],"poner":[{"tras":clave|null,"fila":{…}}]},
    // either with "valor":{…} when a value's figures changed (or that alone).
    void cambios(int conexion, const QString &sub, const QByteArray &datos);
    // Subscriptions ended (their page asked, or its connection closed).
    void cerradas();

private:
    struct Definicion {
        ConstructorConsulta constructor;
        QSet<QString> dependencias;
        Seguimiento seguimiento;
        CalculoConsulta calculo;
        CalculoValor valor;
    };
    struct Fila {
        QByteArray json;
        QList<ValorSql> orden;
    };
    struct Suscripcion {
        int conexion = 0;
        QString consulta;
        QJsonObject params;
        QSet<QString> lee;
        bool conClave = false;        // the last result had a usable key
        bool seguible = false;        // followed row by row
        bool avisada = false;         // its order was found not to be the declared one
        QHash<QByteArray, Fila> filas; // by the key's JSON text
        QList<QByteArray> orden;      // keys in the result's order
        QByteArray todo;              // the last result as JSON, when it had no usable key
        QByteArray base;              // the last whole run's JSON, which the rows of `filas` may view
        QByteArray valor;             // a value's figures as JSON, its rows left out
        bool sucia = false;
        bool completa = false;        // must run whole
    };
    struct Corrida {
        QByteArray json; // cabeza[fila,…]cola, the array from `inicio` to `fin`
        qsizetype inicio = 0, fin = 0;
        bool conClave = true;
        bool ordenado = true;
        QList<QByteArray> claves;
        QHash<QByteArray, Fila> filas;
        QByteArray valor;
    };
    // `cabeza` and `cola` go around the rows' array in the same block (a first answer's envelope).
    Resultado<Corrida> correr(Suscripcion &s, const Definicion &d, QByteArray cabeza = {}, const char *cola = "");
    Resultado<Corrida> calcular(Suscripcion &s, const Definicion &d, QByteArray cabeza, const char *cola);
    void tomar(Suscripcion &s, const Definicion &d, Corrida &&c);
    std::optional<QByteArray> seguirCompleta(const QString &id, Suscripcion &s, const Definicion &d);
    std::optional<QByteArray> seguirFilas(const QString &id, Suscripcion &s, const Definicion &d,
                                          const QList<ValorSql> &claves);
    Resultado<QList<ValorSql>> clavesDe(const Seguimiento &seg);
    qsizetype posicion(const Suscripcion &s, const QByteArray &clave, const QList<ValorSql> &orden) const;
    void alCambiarFilas(const CambiosFilas &cambios);
    void programar();
    void vaciar();

    BdLocal &m_bd;
    QHash<QString, Definicion> m_definiciones;
    QHash<QString, qsizetype> m_tamanos; // the last result's size, by query
    QHash<QString, Suscripcion> m_subs; // by sub id
    CambiosFilas m_pendientes;           // rows written since the last round, by table
    QHash<QString, QList<ValorSql>> m_clavesRonda; // keys of the round, by table and column
    QTimer m_temporizador;
    QElapsedTimer m_desdeUltima;
    int m_siguiente = 1;
};

} // namespace murendal::datos
