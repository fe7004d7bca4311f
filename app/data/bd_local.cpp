#include "bd_local.h"

#include "esquema_local.h"
#include "hilo.h"
#include "tiempo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <sqlite3.h>

#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace murendal::datos {

Q_LOGGING_CATEGORY(lcBd, "murendal.datos.bd")

static constexpr int kParametrosMaximos = 900;

// Creates the file readable by its user only before SQLite opens it; SQLite gives the
// -wal and -shm files the same permissions.
static void crearPrivado(const QString &ruta)
{
    const QByteArray r = QFile::encodeName(ruta);
    const int fd = ::open(r.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    QFile::setPermissions(ruta, QFile::ReadOwner | QFile::WriteOwner);
}

Resultado<std::unique_ptr<BdLocal>> BdLocal::abrir(const QString &ruta)
{
    QDir().mkpath(QFileInfo(ruta).absolutePath());
    crearPrivado(ruta);
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(ruta).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("sin memoria");
        sqlite3_close(db);
        return Fallo{QStringLiteral("No se pudo abrir la base de datos local: %1").arg(msg)};
    }
    sqlite3_busy_timeout(db, 5000);
    std::unique_ptr<BdLocal> bd(new BdLocal(db, nullptr));
    const char *ajustes[] = {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=OFF"};
    for (const char *sql : ajustes) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            const QString msg = bd->errorSqlite();
            return Fallo{QStringLiteral("No se pudo preparar la base de datos local: %1").arg(msg)};
        }
    }
    const Resultado<void> esquema = bd->transaccion([&bd]() -> Resultado<void> {
        for (const QString &sql : sentenciasEsquema())
            if (auto r = bd->ejecutar(sql); !r)
                return r;
        // Lookups the sale, the downloads and the live queries make on every sale.
        const char *indices[] = {
            "CREATE INDEX IF NOT EXISTS lotes_producto ON lotes(producto_id)",
            "CREATE INDEX IF NOT EXISTS venta_items_venta ON venta_items(venta_id)",
            "CREATE INDEX IF NOT EXISTS pagos_venta ON pagos(venta_id)",
            "CREATE INDEX IF NOT EXISTS ventas_cliente_venta ON ventas(cliente_venta_id)",
            "CREATE INDEX IF NOT EXISTS ventas_pendientes_subida ON ventas_pendientes(subida, creada_at)",
            "CREATE INDEX IF NOT EXISTS pendientes_subida ON pendientes(subida, creada_at)",
        };
        for (const char *sql : indices)
            if (auto r = bd->ejecutar(QString::fromLatin1(sql)); !r)
                return r;
        return {};
    });
    if (!esquema)
        return Fallo{QStringLiteral("No se pudo crear el esquema local: %1").arg(esquema.error())};
    return bd;
}

BdLocal::BdLocal(sqlite3 *db, QObject *parent) : QObject(parent), m_db(db)
{
    sqlite3_set_authorizer(m_db, &BdLocal::autorizador, this);
}

BdLocal::~BdLocal()
{
    for (Sentencia *s : std::as_const(m_sentencias)) {
        sqlite3_finalize(s->stmt);
        delete s;
    }
    sqlite3_close(m_db);
}

int BdLocal::autorizador(void *yo, int accion, const char *a, const char *, const char *, const char *)
{
    auto *bd = static_cast<BdLocal *>(yo);
    Sentencia *s = bd->m_preparando;
    if (!s || !a)
        return SQLITE_OK;
    const QString tabla = QString::fromUtf8(a);
    if (tabla.startsWith(QLatin1String("sqlite_")))
        return SQLITE_OK;
    switch (accion) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        s->escribe.insert(tabla);
        break;
    case SQLITE_READ:
        s->lee.insert(tabla);
        break;
    default:
        break;
    }
    return SQLITE_OK;
}

QString BdLocal::errorSqlite() const
{
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

Resultado<BdLocal::Sentencia *> BdLocal::preparar(const QString &sql)
{
    comprobarHilo(this, "BdLocal::preparar");
    if (Sentencia *s = m_sentencias.value(sql))
        return s;
    auto *s = new Sentencia;
    m_preparando = s;
    const QByteArray texto = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(m_db, texto.constData(), int(texto.size()), SQLITE_PREPARE_PERSISTENT,
                                      &s->stmt, nullptr);
    m_preparando = nullptr;
    if (rc != SQLITE_OK || !s->stmt) {
        const QString msg = errorSqlite();
        delete s;
        return Fallo{msg};
    }
    s->soloLectura = sqlite3_stmt_readonly(s->stmt);
    // Statements that change the schema or the connection are not cached.
    m_sentencias.insert(sql, s);
    return s;
}

QJsonValue BdLocal::valorSqlite(const QJsonValue &valor)
{
    switch (valor.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return QJsonValue::Null;
    case QJsonValue::Bool:
        return valor.toBool() ? 1 : 0;
    case QJsonValue::String:
        return valor.toString().isEmpty() ? QJsonValue(QJsonValue::Null) : valor;
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(valor.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(valor.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Double:
        return valor;
    }
    return valor;
}

Resultado<void> BdLocal::enlazar(sqlite3_stmt *stmt, const QJsonArray &params)
{
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (params.size() != sqlite3_bind_parameter_count(stmt))
        return Fallo{QStringLiteral("Número de parámetros incorrecto")};
    for (int i = 0; i < params.size(); ++i) {
        const QJsonValue v = valorSqlite(params.at(i));
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt, i + 1);
        } else if (v.isDouble()) {
            const double d = v.toDouble();
            // Whole numbers stay integers so a text column reads "1501", not "1501.0".
            if (d == std::floor(d) && std::fabs(d) < 9.0e15)
                rc = sqlite3_bind_int64(stmt, i + 1, qint64(d));
            else
                rc = sqlite3_bind_double(stmt, i + 1, d);
        } else {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text(stmt, i + 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            return Fallo{errorSqlite()};
    }
    return {};
}

Resultado<Filas> BdLocal::correr(Sentencia *s, const QJsonArray &params, Devolver devolver)
{
    if (auto r = enlazar(s->stmt, params); !r)
        return Fallo{r.error()};
    Filas filas;
    const int n = sqlite3_column_count(s->stmt);
    // Rows are copies of one object that already holds every column: filling values in
    // place is much cheaper than inserting keys one by one (QJsonObject keeps them sorted).
    QJsonObject plantilla;
    for (int i = 0; i < n; ++i)
        plantilla.insert(QString::fromUtf8(sqlite3_column_name(s->stmt, i)), QJsonValue::Null);
    QVector<qsizetype> posicion(n);
    for (int i = 0; i < n; ++i) {
        const QString nombre = QString::fromUtf8(sqlite3_column_name(s->stmt, i));
        posicion[i] = std::distance(plantilla.constBegin(), plantilla.constFind(nombre));
    }
    int rc;
    while ((rc = sqlite3_step(s->stmt)) == SQLITE_ROW) {
        if (devolver == Devolver::Nada)
            continue;
        QJsonObject fila = plantilla;
        const auto inicio = fila.begin();
        for (int i = 0; i < n; ++i) {
            QJsonValueRef celda = (inicio + posicion[i]).value();
            switch (sqlite3_column_type(s->stmt, i)) {
            case SQLITE_INTEGER:
                celda = qint64(sqlite3_column_int64(s->stmt, i));
                break;
            case SQLITE_FLOAT:
                celda = sqlite3_column_double(s->stmt, i);
                break;
            case SQLITE_NULL:
                break;
            default:
                celda = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s->stmt, i)),
                                          sqlite3_column_bytes(s->stmt, i));
            }
        }
        filas.append(std::move(fila));
    }
    const QString error = rc == SQLITE_DONE ? QString() : errorSqlite();
    sqlite3_reset(s->stmt);
    if (!error.isEmpty())
        return Fallo{error};
    m_escritas.unite(s->escribe);
    if (m_profundidad == 0 && sqlite3_get_autocommit(m_db))
        anunciarCambios();
    return filas;
}

void BdLocal::anunciarCambios()
{
    if (m_escritas.isEmpty())
        return;
    const QSet<QString> tablas = std::exchange(m_escritas, {});
    emit tablasCambiadas(tablas);
}

Resultado<void> BdLocal::ejecutar(const QString &sql, const QJsonArray &params)
{
    auto s = preparar(sql);
    if (!s)
        return Fallo{s.error()};
    auto r = correr(s.valor(), params, Devolver::Nada);
    if (!r)
        return Fallo{r.error()};
    return {};
}

int BdLocal::cambios() const
{
    return sqlite3_changes(m_db);
}

Resultado<Filas> BdLocal::filas(const QString &sql, const QJsonArray &params)
{
    auto s = preparar(sql);
    if (!s)
        return Fallo{s.error()};
    return correr(s.valor(), params, Devolver::Filas);
}

Resultado<std::optional<QJsonObject>> BdLocal::fila(const QString &sql, const QJsonArray &params)
{
    auto r = filas(sql, params);
    if (!r)
        return Fallo{r.error()};
    if (r.valor().isEmpty())
        return std::optional<QJsonObject>();
    return std::optional<QJsonObject>(r.valor().first());
}

Resultado<Filas> BdLocal::leerSoloLectura(const QString &sql, const QJsonArray &params, QSet<QString> *tablasLeidas)
{
    auto s = preparar(sql);
    if (!s)
        return Fallo{s.error()};
    if (!s.valor()->soloLectura || !s.valor()->escribe.isEmpty())
        return Fallo{QStringLiteral("Una consulta en vivo no puede escribir")};
    if (tablasLeidas)
        *tablasLeidas = s.valor()->lee;
    return correr(s.valor(), params, Devolver::Filas);
}

Resultado<void> BdLocal::transaccion(const std::function<Resultado<void>()> &trabajo)
{
    comprobarHilo(this, "BdLocal::transaccion");
    if (m_profundidad > 0) {
        ++m_profundidad;
        Resultado<void> r = trabajo();
        --m_profundidad;
        return r;
    }
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Fallo{QStringLiteral("No se pudo empezar la escritura: %1").arg(errorSqlite())};
    m_profundidad = 1;
    Resultado<void> r = trabajo();
    m_profundidad = 0;
    if (r && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        r = Fallo{QStringLiteral("No se pudo guardar: %1").arg(errorSqlite())};
    if (!r) {
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_escritas.clear();
        return r;
    }
    anunciarCambios();
    return r;
}

QStringList BdLocal::columnasLocales(const QString &tabla)
{
    if (auto it = m_columnas.constFind(tabla); it != m_columnas.cend())
        return *it;
    QStringList columnas;
    // PRAGMA table_info takes no bound table name; the name is checked against the schema first.
    bool conocida = false;
    for (const TablaLocal &t : tablasLocales())
        conocida |= tabla == QLatin1String(t.nombre);
    if (!conocida)
        return columnas;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = QStringLiteral("PRAGMA table_info(%1)").arg(tabla).toUtf8();
    if (sqlite3_prepare_v2(m_db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW)
            columnas << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
    }
    sqlite3_finalize(stmt);
    m_columnas.insert(tabla, columnas);
    return columnas;
}

Resultado<void> BdLocal::insertarFilas(const QString &tabla, const QStringList &columnas, const Filas &filas,
                                       Reemplazar reemplazar)
{
    if (filas.isEmpty() || columnas.isEmpty())
        return {};
    const int porSentencia = std::max(1, kParametrosMaximos / int(columnas.size()));
    const QString grupo = QLatin1Char('(') + QStringList(columnas.size(), QStringLiteral("?")).join(QStringLiteral(", ")) +
                          QLatin1Char(')');
    const QString cabeza = QStringLiteral("%1 INTO %2 (%3) VALUES ")
                               .arg(reemplazar == Reemplazar::Si ? QStringLiteral("INSERT OR REPLACE")
                                                                 : QStringLiteral("INSERT"),
                                    tabla, columnas.join(QStringLiteral(", ")));
    QVector<bool> instante(columnas.size());
    for (int c = 0; c < columnas.size(); ++c)
        instante[c] = esColumnaInstante(columnas[c]);
    for (qsizetype inicio = 0; inicio < filas.size(); inicio += porSentencia) {
        const qsizetype n = std::min<qsizetype>(porSentencia, filas.size() - inicio);
        QStringList grupos(n, grupo);
        QJsonArray params;
        for (qsizetype f = inicio; f < inicio + n; ++f) {
            const QJsonObject &fila = filas[f];
            for (int c = 0; c < columnas.size(); ++c) {
                QJsonValue v = fila.value(columnas[c]);
                if (instante[c] && v.isString())
                    v = normalizarInstante(v.toString());
                params.append(v.isUndefined() ? QJsonValue(QJsonValue::Null) : v);
            }
        }
        if (auto r = ejecutar(cabeza + grupos.join(QStringLiteral(", ")), params); !r)
            return r;
    }
    return {};
}

Resultado<void> BdLocal::reemplazarTabla(const QString &tabla, const QStringList &columnas, const Filas &filas,
                                         const std::function<Resultado<void>()> &ademas)
{
    return transaccion([&]() -> Resultado<void> {
        if (auto r = ejecutar(QStringLiteral("DELETE FROM %1").arg(tabla)); !r)
            return r;
        // A row repeated by the backend's paging is kept once rather than failing the whole copy.
        if (auto r = insertarFilas(tabla, columnas, filas, Reemplazar::Si); !r)
            return r;
        return ademas ? ademas() : Resultado<void>();
    });
}

Resultado<void> BdLocal::guardarFilas(const QString &tabla, const QStringList &columnas, const Filas &filas)
{
    if (filas.isEmpty())
        return {};
    return transaccion([&] { return insertarFilas(tabla, columnas, filas, Reemplazar::Si); });
}

} // namespace murendal::datos
