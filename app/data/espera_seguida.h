// EsperaSeguida: what waits on the device (EsperaSubida): what will not go up by itself, and
// what is on its way up; kept by following the commits, so that a sale costs the status what it
// wrote, not the whole queue.
//
// Every queued row that counts is kept by rowid with how it counts; the rows a commit inserted
// or updated are read again by rowid and counted anew. Everything else counts the queues
// whole again: rows deleted or replaced, too many rows to list, any change of the boxes
// (they decide which sales are held) or of the active business. A read inside an open
// transaction counts whole and keeps nothing, since it may still be rolled back.
#pragma once

#include "bd_local.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>

#include <optional>

namespace murendal::datos {

struct EsperaSubida;

class EsperaSeguida : public QObject
{
    Q_OBJECT
public:
    explicit EsperaSeguida(BdLocal &bd, QObject *parent = nullptr);

    Resultado<EsperaSubida> leer(const std::optional<QString> &negocio);
    // How many times the queues were counted whole (for tests).
    int lecturasCompletas() const { return m_completas; }

private:
    // How a queued row counts: refused by the backend (with its kind: venta, or the record's),
    // a sale held by its box, or unsent and on its way up.
    enum class Como { Nada, Rechazada, Retenida, EnCamino };
    struct Cuenta {
        Como como = Como::Nada;
        QString tipo;
    };
    void anotar(const CambiosFilas &cambios);
    Resultado<void> contarTodo(const std::optional<QString> &negocio);
    Resultado<void> seguir(const std::optional<QString> &negocio);
    Cuenta cuenta(const QJsonObject &fila, const std::optional<QString> &negocio, bool venta) const;
    void poner(QHash<qint64, Cuenta> &filas, qint64 rowid, const Cuenta &c);

    BdLocal &m_bd;
    QHash<qint64, Cuenta> m_ventas, m_registros; // ventas_pendientes and pendientes rows that count
    QSet<QString> m_cajasSinSubir;               // boxes whose opening is not up
    int m_rechazados = 0, m_retenidas = 0, m_cajas = 0, m_enCamino = 0, m_aperturasEnCamino = 0;
    QMap<QString, int> m_rechazadosPorTipo;
    std::optional<QString> m_negocio;            // what the counts were made for
    CambiosFilas m_pendientes;                   // queue rows written since
    bool m_completa = true;
    int m_completas = 0;
};

} // namespace murendal::datos
