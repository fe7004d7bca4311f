// The local store: the program's key-value settings (active business, configuration,
// pending rates, the auth session, the cart…), kept in their own SQLite file beside the
// database, readable by the user only. Every change is announced so that each window can
// react as it would to its web view's storage event.
//
// The whole store is held in memory, so damage inside the file costs nothing that was read:
// found at start, the file is set aside and started again with every key that could still be
// read from it; found while writing, it is set aside and written again from memory.
#pragma once

#include "resultado/resultado.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

struct sqlite3;

namespace murendal::datos {

// The key under which the backend session (with its tokens) is kept; never shown to a page.
inline constexpr char kClaveSesion[] = "murendal-local-auth";
// Keys under this prefix are the core's own (the entry PIN's witness and tries): like the
// session, no page reads, writes or hears of them.
inline constexpr char kPrefijoNucleo[] = "murendal-local-nucleo:";

// What was kept of a damaged store.
struct RescateAlmacen {
    QString aparte;        // where the damaged file went
    int claves = 0;        // keys carried into the new file
    bool completo = false; // every key could be read
};

class AlmacenLocal : public QObject
{
    Q_OBJECT
public:
    // Fails when the file can't be opened or is damaged.
    static Resultado<std::unique_ptr<AlmacenLocal>> abrir(const QString &ruta);
    // For a file abrir() refused: sets it aside and starts a new one with every key that can
    // still be read from it.
    static Resultado<std::unique_ptr<AlmacenLocal>> reconstruir(const QString &ruta, RescateAlmacen *rescate);
    ~AlmacenLocal() override;

    std::optional<QString> leer(const QString &clave) const;
    // A failed write is reported, never thrown; callers that may ignore it do.
    Resultado<void> guardar(const QString &clave, const QString &valor);
    Resultado<void> borrar(const QString &clave);
    QStringList claves() const;

signals:
    // valor is nullopt when the key was removed.
    void cambiado(const QString &clave, const std::optional<QString> &valor);
    // The file was found damaged while writing and written again from memory: nothing was
    // lost; `aparte` is where the damaged one went.
    void rehecho(const QString &aparte);

private:
    AlmacenLocal(sqlite3 *db, QString ruta, QObject *parent);
    Resultado<void> escribir(const char *sql, const QString &clave, const QString *valor);
    int escribirUna(const char *sql, const QString &clave, const QString *valor);
    // Sets the file aside and opens a new one holding `valores`.
    static Resultado<std::unique_ptr<AlmacenLocal>> empezarDeNuevo(const QString &ruta,
                                                                   const QHash<QString, QString> &valores,
                                                                   QString *aparte);
    Resultado<void> rehacer();

    sqlite3 *m_db = nullptr;
    QString m_ruta;
    QHash<QString, QString> m_valores; // the whole store; it is small
};

} // namespace murendal::datos
