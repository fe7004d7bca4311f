// bdLocal: the one SQLite connection of the core, owned by the core thread.
//
// The file murendal-local-v2.db lives in the profile folder, readable by its user only,
// in WAL mode with synchronous=FULL, so a write transaction that returns has reached the
// disk. Every statement is prepared through an authorizer that notes the tables it writes
// (and, for live queries, the tables it reads). The update hook would miss the truncating
// "DELETE FROM t" of a whole-table replacement; the authorizer does not. A statement that
// changed no row notes nothing, and the temp database (the connection's scratch tables) is
// never noted. On each commit the tables whose rows changed are announced once through
// tablasCambiadas(), and what is known of the rows
// through filasCambiadas(): the rowids the update hook saw inserted or updated, the columns
// whose value an update really changed (an upsert that only inserted, or rewrote a row as it
// was, changed none), and whether rows went in ways no rowid tells (a DELETE, a REPLACE, or too
// many rows to list), so that live queries can re-read only the rows a commit touched.
//
// A commit returns once its pages are in the write-ahead log. Copying them into the file (the
// checkpoint) waits for the event loop, so the write that happens to fill the log, a sale as
// likely as any, answers without paying for it; a log that keeps filling with no event loop to
// run the copy has it done at once (puntoDeControl). The file must also stand on its own, for
// a copy of it or a log that is lost: once no commit came for kMsReposo (the shop went quiet)
// the whole log is copied in (archivoAlDia() says so), and closing copies it and empties it.
// Neither is paid by a write: the quiet spell and the close have no one waiting.
//
// Damage inside the file (SQLITE_CORRUPT, SQLITE_NOTADB), from any statement or from the
// integrity check run in the background after start, is told once through danoEncontrado(); from
// then on every statement answers kTextoDatosDanados without touching the file, so nothing
// is written into a damaged b-tree and no page ever sees SQLite's English words.
#pragma once

#include "resultado/resultado.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

struct sqlite3;
struct sqlite3_stmt;

namespace murendal::datos {

using Filas = QList<QJsonObject>;

// What one table's rows went through in a commit.
struct CambiosTabla {
    QList<qint64> filas;     // rowids inserted or updated (each at most once per commit)
    QSet<QString> columnas;  // columns whose value an UPDATE (or an upsert's update) changed
    bool reemplazos = false; // an INSERT OR REPLACE may have replaced a row of the same id (its old values are unknown)
    bool todas = false;      // rows were deleted, or too many changed to list: read it all again
};
using CambiosFilas = QHash<QString, CambiosTabla>;

// How a written row meets one of the same id: an error, a replacement, or an update only when
// some column differs (so that writing what is already there changes nothing).
enum class Reemplazar { No, Si, SiDifiere };

// The upsert clause of Reemplazar::SiDifiere for rows of `columnas` written into `tabla`.
QString siDifiere(const QString &tabla, const QStringList &columnas);

// A parameter bound as it is, with no JSON value on the way: for the statements every sale
// runs. It binds as the same JSON value would: NULL for none or an empty text, an integer for
// a whole number. It refers to its text, so it lives only for the call it is passed to.
class Parametro
{
public:
    Parametro() = default; // NULL
    Parametro(const QString &texto) : m_tipo(Tipo::Texto), m_texto(&texto) {}
    Parametro(const std::optional<QString> &texto) : Parametro(texto ? Parametro(*texto) : Parametro()) {}
    Parametro(const QByteArray &utf8) : m_tipo(Tipo::Utf8), m_utf8(&utf8) {} // text already in UTF-8, such as JSON
    Parametro(double numero) : m_tipo(Tipo::Numero), m_numero(numero) {}
    Parametro(const char *) = delete; // a literal belongs in the statement
    int enlazar(sqlite3_stmt *stmt, int i) const;

private:
    enum class Tipo { Nulo, Texto, Utf8, Numero };
    Tipo m_tipo = Tipo::Nulo;
    const QString *m_texto = nullptr;
    const QByteArray *m_utf8 = nullptr;
    double m_numero = 0;
};
// The parameters of one call, in order: bd.ejecutar(sql, parametros(id, total)). They live as
// long as the call's full expression, as their arguments do.
using Valores = std::span<const Parametro>;
template <typename... T>
std::array<Parametro, sizeof...(T)> parametros(const T &...v)
{
    return {Parametro(v)...};
}

// What every statement answers once the file is known to be damaged.
inline constexpr char kTextoDatosDanados[] =
    "Se encontró un daño en los datos de este equipo. No se borró nada: sigue las indicaciones en pantalla.";

class BdLocal : public QObject
{
    Q_OBJECT
public:
    // Opens (creating when missing) the database file and its schema.
    static Resultado<std::unique_ptr<BdLocal>> abrir(const QString &ruta);
    ~BdLocal() override;

    // Parameters bind as NULL when empty or absent, 1/0 for a boolean, JSON text for an object
    // or a list, an integer for a whole number ("1501", not "1501.0"), the value otherwise.
    Resultado<void> ejecutar(const QString &sql, const QJsonArray &params = {});
    Resultado<Filas> filas(const QString &sql, const QJsonArray &params = {});
    Resultado<std::optional<QJsonObject>> fila(const QString &sql, const QJsonArray &params = {});
    Resultado<void> ejecutar(const QString &sql, Valores params);
    // Number of rows the last ejecutar() changed.
    int cambios() const;

    const QString &ruta() const { return m_ruta; }
    bool danada() const { return m_danada; }
    // Runs SQLite's quick check on a read-only connection of its own, on a thread of its own,
    // so that nothing waits for it; damage found is told through danoEncontrado().
    void comprobarIntegridad();
    // Closes the file without writing to it again (no checkpoint): it is about to be set
    // aside. Every statement answers kTextoDatosDanados from then on.
    void cerrar();

    // How long the database must go without a commit before the log is copied into the file.
    static constexpr int kMsReposo = 2000;

    // Runs the work as one atomic write: BEGIN IMMEDIATE … COMMIT, or ROLLBACK when the
    // work fails. Nested calls join the outer transaction.
    Resultado<void> transaccion(const std::function<Resultado<void>()> &trabajo);
    bool enTransaccion() const { return m_profundidad > 0; }

    // The row writers of the download and the server-copy fetch.
    QStringList columnasLocales(const QString &tabla);
    // Inserts the rows (inside an open transaction) with one statement prepared once.
    Resultado<void> insertarFilas(const QString &tabla, const QStringList &columnas, const Filas &filas,
                                  Reemplazar reemplazar);
    // One transaction: every row goes, the given rows come; `ademas` runs inside it.
    Resultado<void> reemplazarTabla(const QString &tabla, const QStringList &columnas, const Filas &filas,
                                    const std::function<Resultado<void>()> &ademas = {});
    // One transaction: rows new or different by id are written, the others left as they are.
    Resultado<void> guardarFilas(const QString &tabla, const QStringList &columnas, const Filas &filas);

    // For live queries: runs a statement that must be read-only and answers the tables it read.
    Resultado<Filas> leerSoloLectura(const QString &sql, const QJsonArray &params, QSet<QString> *tablasLeidas);
    // The same, handing each row to `porFila` as the statement holds it (no copy per row).
    Resultado<void> recorrerSoloLectura(const QString &sql, const QJsonArray &params, QSet<QString> *tablasLeidas,
                                        const std::function<void(sqlite3_stmt *)> &porFila);
    Resultado<void> recorrerSoloLectura(const QString &sql, Valores params,
                                        const std::function<void(sqlite3_stmt *)> &porFila);

signals:
    // The file is damaged (once); `detalle` is SQLite's own account, for the log.
    void danoEncontrado(const QString &detalle);
    void tablasCambiadas(const QSet<QString> &tablas);
    // Emitted just before tablasCambiadas, for the same commit.
    void filasCambiadas(const murendal::datos::CambiosFilas &cambios);
    // The file alone holds every commit so far: the quiet spell's checkpoint copied the whole log.
    void archivoAlDia();

private:
    BdLocal(sqlite3 *db, QString ruta, QObject *parent);
    struct Sentencia {
        sqlite3_stmt *stmt = nullptr;
        QSet<QString> escribe;
        QSet<QString> lee;
        QSet<QString> borra;                   // tables it deletes from
        QHash<QString, QSet<QString>> pone;    // columns it may update, by table (its triggers' included)
        bool reemplaza = false;                // OR REPLACE: may drop rows the hook won't name
        bool soloLectura = false;
        quint64 anotadaEn = 0; // the round of changes it was last noted in (m_ronda)
        // A row as a JSON object holding every column, and each column's place in it: rows
        // are copies of it with the values filled in, built at the first run.
        QJsonObject plantilla;
        QList<qsizetype> posicion;
    };
    Resultado<Sentencia *> preparar(const QString &sql);
    // BEGIN IMMEDIATE, COMMIT and ROLLBACK, prepared once: a sale is one of each. Answers
    // SQLite's code (SQLITE_DONE when it went through).
    int controlar(sqlite3_stmt *&stmt, const char *sql);
    Resultado<Sentencia *> prepararSoloLectura(const QString &sql, QSet<QString> *tablasLeidas);
    Resultado<void> enlazar(sqlite3_stmt *stmt, const QJsonArray &params);
    Resultado<void> enlazar(sqlite3_stmt *stmt, Valores params);
    enum class Devolver { Nada, Filas }; // whether a run collects the rows it steps through
    Resultado<Filas> correr(Sentencia *s, const QJsonArray &params, Devolver devolver);
    // Steps a statement already bound through its rows.
    Resultado<Filas> correrEnlazada(Sentencia *s, Devolver devolver);
    // A read-only statement prepared, bound by `enlazarCon` and stepped through its rows.
    Resultado<void> recorrer(const QString &sql, QSet<QString> *tablasLeidas,
                             const std::function<Resultado<void>(sqlite3_stmt *)> &enlazarCon,
                             const std::function<void(sqlite3_stmt *)> &porFila);
    QString errorSqlite() const;
    // The error of a failed call, in Spanish when it is damage (which it also tells).
    QString fallo(int rc);
    void marcarDanada(const QString &detalle);
    void anunciarCambios();
    void olvidarCambios();
    // What a statement that ran wrote (when it changed rows), for the commit's announcement.
    void anotar(Sentencia *s, bool cambio);
    static int autorizador(void *yo, int accion, const char *a, const char *b, const char *c, const char *d);
    static void alActualizar(void *yo, int accion, const char *base, const char *tabla, qint64 rowid);
    // While a statement that updates rows steps: which columns each update really changed.
    class ColumnasReales;
    static void antesDeActualizar(void *yo, sqlite3 *db, int accion, const char *base, const char *tabla, qint64,
                                  qint64);
    const QStringList &nombresColumnas(const QString &tabla);
    static int alEscribirLog(void *yo, sqlite3 *db, const char *base, int paginas);
    void puntoDeControl();
    void puntoDeReposo();

    sqlite3 *m_db = nullptr;
    QString m_ruta;
    bool m_danada = false;
    std::thread m_comprobacion;               // the background integrity check
    std::mutex m_mutexComprobacion;           // guards m_dbComprobacion
    sqlite3 *m_dbComprobacion = nullptr;      // its connection, interrupted on destruction
    QHash<QString, Sentencia *> m_sentencias; // prepared statements by SQL text
    Sentencia *m_preparando = nullptr;        // the statement the authorizer describes
    QSet<QString> m_escritas;                 // tables written since the last commit
    CambiosFilas m_cambios;                   // their rows, since the last commit
    QByteArray m_ultimaTabla;                 // the update hook's last table, to skip a lookup per row
    CambiosTabla *m_cambiosUltima = nullptr;
    quint64 m_ronda = 1;                      // changes noted since the last announcement or rollback
    QHash<QString, QStringList> m_columnas;   // columnasLocales cache
    QHash<QString, QStringList> m_nombres;    // every table's columns in their order, for the update hook
    int m_siguiendoColumnas = 0;              // updating statements stepping (one may run inside another)
    int m_profundidad = 0;                    // transaction nesting
    bool m_puntoPedido = false;               // a checkpoint waits for the event loop
    QTimer m_reposo;                          // restarted by every commit; its end copies the whole log
    sqlite3_stmt *m_empezar = nullptr;
    sqlite3_stmt *m_confirmar = nullptr;
    sqlite3_stmt *m_deshacer = nullptr;
};

} // namespace murendal::datos
