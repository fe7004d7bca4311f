// For tests and benchmarks: the page's copy of a live query's result, kept exactly as
// CopiaConsulta in app/puente/cliente.ts keeps it (a map by key and the order of the keys),
// so that the core's pushes can be checked against a fresh read.
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace murendal::datos::prueba {

class CopiaConsulta
{
public:
    // Takes the first answer: {"sub":…,"clave":…,"filas":[…]}, and "valor" for a computed value.
    explicit CopiaConsulta(const QJsonObject &respuesta)
        : m_clave(respuesta.value("clave").toString()), m_valor(respuesta.value("valor").toObject())
    {
        reemplazar(respuesta.value("filas").toArray());
    }

    // Applies one pushed change: {"sub":…,"filas":[…]} or {"sub":…,"quitar":[…],"poner":[…]},
    // each with or without a value's "valor" (which may also come alone).
    void aplicar(const QJsonObject &cambios)
    {
        if (cambios.contains("valor"))
            m_valor = cambios.value("valor").toObject();
        if (cambios.contains("filas")) {
            reemplazar(cambios.value("filas").toArray());
            return;
        }
        const QJsonArray quitar = cambios.value("quitar").toArray();
        const QJsonArray poner = cambios.value("poner").toArray();
        // Rows changed where they stand (each after the row already before it): no reordering.
        if (quitar.isEmpty()) {
            if (m_posicion.isEmpty())
                for (qsizetype i = 0; i < m_orden.size(); ++i)
                    m_posicion.insert(m_orden[i], i);
            bool enSitio = true;
            for (const QJsonValue &p : poner) {
                const qsizetype i = m_posicion.value(texto(p["fila"][m_clave]), -1);
                const QJsonValue tras = p["tras"];
                enSitio &= i >= 0 && (i == 0 ? tras.isNull() : m_orden[i - 1] == texto(tras));
            }
            if (enSitio) {
                filas();
                for (const QJsonValue &p : poner) {
                    const QJsonObject fila = p["fila"].toObject();
                    const QString k = texto(fila.value(m_clave));
                    m_porClave.insert(k, fila);
                    m_lista.replace(m_posicion.value(k), fila);
                }
                return;
            }
        }
        QSet<QString> fuera;
        for (const QJsonValue &k : quitar) {
            fuera.insert(texto(k));
            m_porClave.remove(texto(k));
        }
        QHash<QString, QString> siguiente; // key → the key put right after it ("" for the head)
        QList<QString> puestas;
        for (const QJsonValue &p : poner) {
            const QJsonObject fila = p.toObject().value("fila").toObject();
            const QString k = texto(fila.value(m_clave));
            fuera.insert(k);
            m_porClave.insert(k, fila);
            const QJsonValue tras = p.toObject().value("tras");
            siguiente.insert(tras.isNull() ? QString() : texto(tras), k);
            puestas.append(k);
        }
        QList<QString> orden;
        QSet<QString> vistas;
        const auto seguir = [&](const QString &desde) {
            for (auto it = siguiente.constFind(desde); it != siguiente.cend() && !vistas.contains(*it);
                 it = siguiente.constFind(*it)) {
                vistas.insert(*it);
                orden.append(*it);
            }
        };
        seguir(QString());
        for (const QString &k : std::as_const(m_orden)) {
            if (fuera.contains(k))
                continue;
            orden.append(k);
            seguir(k);
        }
        for (const QString &k : std::as_const(puestas))
            if (!vistas.contains(k))
                orden.append(k);
        m_orden = std::move(orden);
        m_posicion.clear();
        m_lista = {};
    }

    const QJsonArray &filas() const
    {
        if (m_lista.isEmpty())
            for (const QString &k : m_orden)
                m_lista.append(m_porClave.value(k));
        return m_lista;
    }
    qsizetype tamano() const { return m_orden.size(); }
    // A computed value as the page puts it together: its figures, the rows in its "filas".
    QJsonObject valor() const
    {
        QJsonObject v = m_valor;
        if (v.contains("filas"))
            v.insert("filas", filas());
        return v;
    }

private:
    // Keys are compared with their type, so "1" and 1 stay apart as in the page's Map.
    static QString texto(const QJsonValue &v)
    {
        return v.isString() ? QLatin1Char('s') + v.toString() : QLatin1Char('n') + QString::number(v.toDouble(), 'g', 17);
    }
    void reemplazar(const QJsonArray &filas)
    {
        m_porClave.clear();
        m_orden.clear();
        m_posicion.clear();
        for (const QJsonValue &f : filas) {
            const QJsonValue k = f.toObject().value(m_clave);
            if (!k.isString() && !k.isDouble())
                continue;
            m_porClave.insert(texto(k), f.toObject());
            m_orden.append(texto(k));
        }
        m_lista = filas;
    }

    QString m_clave;
    QJsonObject m_valor;
    QHash<QString, QJsonObject> m_porClave;
    QList<QString> m_orden;
    QHash<QString, qsizetype> m_posicion; // built at the first change made in place
    mutable QJsonArray m_lista;
};

} // namespace murendal::datos::prueba
