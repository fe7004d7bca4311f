// Bd: the one SQLite connection of murendal-nube, with prepared statements bound from
// QVariant and rows read back as QVariant. WAL and synchronous=FULL, so a write that
// committed survives the process being killed (or the machine losing power) at once.
#pragma once

#include <QString>
#include <QVariant>

#include <optional>

struct sqlite3;

namespace nube {

struct Filas {
    QStringList columnas;
    QList<QVariantList> filas;

    bool vacia() const { return filas.isEmpty(); }
    // The first row's value of a column, or null when there is no row.
    QVariant valor(const QString &columna, int fila = 0) const;
    QVariantMap mapa(int fila) const;
};

class Bd {
public:
    Bd() = default;
    ~Bd();
    Bd(const Bd &) = delete;
    Bd &operator=(const Bd &) = delete;

    bool abrir(const QString &ruta);
    std::optional<Filas> consultar(const QString &sql, const QVariantList &parametros = {});
    bool ejecutar(const QString &sql, const QVariantList &parametros = {});
    // INSERT of one row: column -> value. Names go into the SQL as given: pass only known ones.
    bool insertar(const QString &tabla, const QVariantMap &valores);
    const QString &ultimoError() const { return m_error; }
    // How many statements have failed so far: a transaction that saw one never commits.
    quint64 fallos() const { return m_fallos; }

    // BEGIN IMMEDIATE / COMMIT / ROLLBACK; see Transaccion.
    bool comenzar();
    bool confirmar();
    void deshacer();

private:
    sqlite3 *m_bd = nullptr;
    QString m_error;
    quint64 m_fallos = 0;
};

// Rolls back unless confirmar() succeeded: every early return of a handler undoes its writes,
// and so does any statement that failed inside it, even one whose result nobody looked at.
class Transaccion {
public:
    explicit Transaccion(Bd &bd) : m_bd(bd) { m_abierta = m_bd.comenzar(); m_fallosAlEmpezar = m_bd.fallos(); }
    ~Transaccion() { if (m_abierta) m_bd.deshacer(); }
    bool abierta() const { return m_abierta; }
    bool confirmar()
    {
        if (!m_abierta)
            return false;
        m_abierta = false;
        if (m_bd.fallos() != m_fallosAlEmpezar) {
            m_bd.deshacer();
            return false;
        }
        return m_bd.confirmar();
    }

private:
    Bd &m_bd;
    bool m_abierta = false;
    quint64 m_fallosAlEmpezar = 0;
};

} // namespace nube
