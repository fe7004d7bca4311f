// The local store: the program's key-value settings (active business, configuration,
// pending rates, the auth session, the cart…), kept in their own SQLite file beside the
// database, readable by the user only. Every change is announced so that each window can
// react as it would to its web view's storage event.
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

class AlmacenLocal : public QObject
{
    Q_OBJECT
public:
    static Resultado<std::unique_ptr<AlmacenLocal>> abrir(const QString &ruta);
    ~AlmacenLocal() override;

    std::optional<QString> leer(const QString &clave) const;
    // A failed write is reported, never thrown; callers that may ignore it do.
    Resultado<void> guardar(const QString &clave, const QString &valor);
    Resultado<void> borrar(const QString &clave);
    QStringList claves() const;

signals:
    // valor is nullopt when the key was removed.
    void cambiado(const QString &clave, const std::optional<QString> &valor);

private:
    AlmacenLocal(sqlite3 *db, QObject *parent);
    Resultado<void> escribir(const char *sql, const QString &clave, const QString *valor);

    sqlite3 *m_db = nullptr;
    QHash<QString, QString> m_valores; // the whole store; it is small
};

} // namespace murendal::datos
