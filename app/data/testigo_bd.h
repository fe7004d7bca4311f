// The witness of the database: a small file beside it (murendal-local-v2.db-testigo) that
// says what the device's own tables held after the last commit that wrote them: the newest
// sale, record and cash box (by rowid, with the id), and the state of that box. A start reads
// it before anything else and asks the database for those rows: a sale the witness names and
// the file lacks is work that existed and is gone (a write-ahead log deleted or cut short, a
// copy of the .db alone, an older file put back), and it is told instead of starting with
// nothing unsent.
//
// The device's own rows are never deleted (but for a notice a close drops, which the witness
// follows), so the newest rowid only grows. The witness is rewritten once a commit changed one
// of those newest rows, from an indexed read of each table written and one small write() into
// the page cache (never a sync of the disk), on the event loop's next turn: a sale answers
// without waiting for it, and a burst of commits writes it once. A process killed in between
// leaves the witness a commit behind; it then names less than the file holds, which is never
// taken for a loss (and the commits before it still are told if they go). A machine that loses
// power keeps the log (the commit synced it) and may lose the witness, which then says nothing.
#pragma once

#include "bd_local.h"

#include <QFile>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace murendal::datos {

// The newest row of one of the device's tables.
struct UltimaFila {
    qint64 rowid = 0; // 0: the table was empty
    QString id;
    QString creada;   // when it was written (sales)
    QString estado;   // abierta, cerrada (cash boxes)
    bool operator==(const UltimaFila &) const = default;
};

struct Testigo {
    UltimaFila venta, registro, caja;
    bool operator==(const Testigo &) const = default;
    QJsonObject aJson() const;
    static std::optional<Testigo> desdeJson(const QJsonObject &o);
};

// What the file lacks of what the witness says was saved.
struct Faltante {
    qint64 ventas = 0;     // sales (at least the newest one)
    QString ultimaVenta;   // when the newest missing sale was saved
    qint64 registros = 0;  // outbox records
    bool caja = false;     // the newest cash box
    bool cajaAbierta = false; // it was open
    bool cierre = false;   // the box is there, open, but it had been closed
    bool hay() const { return ventas > 0 || registros > 0 || caja || cierre; }
};

class TestigoBd : public QObject
{
public:
    // The witness of the database at `rutaBd`, read from beside it as the last run left it.
    explicit TestigoBd(QString rutaBd, QObject *parent = nullptr);

    static QString rutaDe(const QString &rutaBd) { return rutaBd + QStringLiteral("-testigo"); }
    // What `bd` lacks of what the witness said at start.
    Resultado<Faltante> faltante(BdLocal &bd) const;

    // Reads the newest rows of `bd` and writes the witness; from then on it follows every
    // commit of `bd` that writes the device's tables.
    Resultado<void> seguir(BdLocal &bd);
    // Writes now what the commits since the last write changed (it would on the next turn).
    void ponerAlDia();
    ~TestigoBd() override;

private:
    void alConfirmar(const QSet<QString> &tablas);
    void escribir();

    QString m_ruta;
    std::optional<Testigo> m_alIniciar; // what it said when this run started (none, or unreadable: nothing)
    Testigo m_actual;
    BdLocal *m_bd = nullptr;
    QSet<QString> m_porLeer; // the followed tables commits wrote since the last write
    QFile m_archivo;
    qint64 m_escritos = 0; // bytes of the last write: a shorter one is padded over them
    bool m_avisado = false;
};

// The sentence that tells the user what is missing, e.g. "3 ventas guardadas (la última, del
// 12-06-2026 a las 15:00) y la caja abierta en este equipo".
QString textoFaltante(const Faltante &f, const QTimeZone &zona = QTimeZone::systemTimeZone());

} // namespace murendal::datos
