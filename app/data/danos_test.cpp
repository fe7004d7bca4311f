// Damage inside files that still open: one page of the database or the local store is
// zeroed between two runs, as a bad sector or a cut write would leave it. The damage must be
// told (never an English error, never an empty answer taken for the truth), what the file
// still yields must be kept, and the unsent sales must go up; what could not be read is named.
#include "entorno_prueba.h"
#include "rescate.h"
#include "servicios_datos.h"
#include "sincronizacion.h"

#include <QFile>
#include <QSignalSpy>

#include <sqlite3.h>

using namespace murendal;
using namespace murendal::datos;
using namespace murendal::datos::prueba;

namespace {

constexpr int kVentas = 120;

// Pages of a table (its root when `hoja` is false, else its leaves), from SQLite's own page map.
QList<qint64> paginas(const QString &ruta, const QString &tabla, bool hoja)
{
    QList<qint64> r;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(ruta).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = hoja ? "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER BY pageno"
                                : "SELECT rootpage FROM sqlite_schema WHERE name = ?";
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    const QByteArray t = tabla.toUtf8();
    sqlite3_bind_text(stmt, 1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        r << sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return r;
}

void ponerCeros(const QString &ruta, qint64 pagina)
{
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray cabecera = f.read(100);
    const int tamano = (uchar(cabecera[16]) << 8 | uchar(cabecera[17])) == 1 ? 65536
                                                                              : (uchar(cabecera[16]) << 8 | uchar(cabecera[17]));
    ASSERT_TRUE(f.seek((pagina - 1) * tamano));
    ASSERT_EQ(f.write(QByteArray(tamano, '\0')), tamano);
}

// The sale ids a point lookup by rowid can still read: an oracle apart from the rescue's scan.
QSet<QString> legiblesUnaAUna(const QString &ruta)
{
    QSet<QString> r;
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(ruta).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM ventas_pendientes WHERE rowid = ?", -1, &stmt, nullptr);
    for (int i = 1; i <= kVentas; ++i) {
        sqlite3_reset(stmt);
        sqlite3_bind_int64(stmt, 1, i);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            r.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return r;
}

struct Equipo {
    QTemporaryDir dir;
    NubeFalsa nube;
    Puente puente;
    QList<QJsonObject> salidas;
    int conexion = 0;
    QStringList ventas;

    Equipo()
    {
        app();
        nube.agregarUsuario("ana@x.cl", "secreta", "u1", "n1");
        QObject::connect(&puente, &Puente::salida, &puente,
                         [this](int, const QByteArray &m) { salidas.append(QJsonDocument::fromJson(m).object()); });
        conexion = puente.abrirConexion("main");
    }
    QString bd() const { return dir.filePath("murendal-local-v2.db"); }
    QString almacen() const { return dir.filePath("murendal-local-almacen.db"); }
    std::unique_ptr<ServiciosDatos> abrir()
    {
        return std::make_unique<ServiciosDatos>(puente, AjustesDatos{dir.path(), QUrl("http://127.0.0.1:1"), "clave"},
                                                static_cast<TransporteHttp *>(&nube));
    }
    QJsonObject pedir(const QString &cmd)
    {
        static int id = 1000;
        const int este = ++id;
        puente.recibir(conexion, QJsonDocument(QJsonObject{{"id", este}, {"cmd", cmd}, {"args", QJsonObject()}}).toJson());
        QJsonObject respuesta;
        EXPECT_TRUE(esperar([&] {
            for (const QJsonObject &m : salidas)
                if (m.value("id").toInt() == este)
                    return respuesta = m, true;
            return false;
        }));
        return respuesta;
    }
    // A device that worked: signed in, 120 sales waiting to go up, a saved cart, and (for the
    // store's case) enough settings to fill several pages.
    void preparar(int ajustes)
    {
        auto s = abrir();
        ASSERT_TRUE(terminar(s->nube()->entrarConClave("ana@x.cl", "secreta")).ok());
        ASSERT_TRUE(s->almacen()->guardar(kClaveNegocioActivo, "n1"));
        for (int i = 0; i < ajustes; ++i)
            ASSERT_TRUE(s->almacen()->guardar(QString("murendal-local:prueba-%1").arg(i), QString(300, QChar('a' + i % 26))));
        ASSERT_TRUE(s->bd()->transaccion([&]() -> Resultado<void> {
            for (int i = 0; i < kVentas; ++i) {
                ventas << QString("cv-%1").arg(i, 3, 10, QChar('0'));
                QJsonObject p = venta({item("p", 1)});
                p.insert("nota", QString(200, 'x')); // a sale's real size, so the queue spans pages
                if (auto r = s->bd()->ejecutar("INSERT INTO ventas_pendientes (id, payload, total, creada_at, subida, "
                                               "negocio_id) VALUES (?, ?, '1000', ?, 0, 'n1')",
                                               {ventas.last(), p, isoUtc(1750000000000LL + i)});
                    !r)
                    return r;
            }
            if (auto r = s->bd()->ejecutar("CREATE TABLE IF NOT EXISTS carritos (id text PRIMARY KEY NOT NULL, "
                                           "guardado text NOT NULL)");
                !r)
                return r;
            return s->bd()->ejecutar("INSERT INTO carritos (id, guardado) VALUES ('n1', '{\"lineas\":[]}')");
        }));
    }
    QStringList subidas() const
    {
        QStringList ids;
        for (const QJsonObject &l : nube.llamadas("crear_venta"))
            ids << l.value("p_id").toString();
        return ids;
    }
};

} // namespace

TEST(Danos, AZeroedPageIsToldWhatItYieldsGoesUpAndWhatItLostIsNamed)
{
    struct Caso {
        const char *nombre;
        QString archivo;   // which file the zeroed page is in
        QString tabla;
        bool hoja;         // a leaf in the middle of the table, else its root
        bool grave;        // the database stops until it is set aside
        const char *aviso; // in the set-aside's notice, or the store's notice
    };
    const Caso casos[] = {
        {"the cart table", "murendal-local-v2.db", "carritos", false, true,
         "Pasaron al archivo nuevo: 120 ventas sin subir. Lo que falta por subir sube primero, apenas el programa "
         "vuelva a abrir con internet. Hay partes que no se pudieron leer (el carrito guardado)"},
        {"the sale queue", "murendal-local-v2.db", "ventas_pendientes", true, true,
         "Hay partes que no se pudieron leer (las ventas sin subir)"},
        {"the local store", "murendal-local-almacen.db", "almacen", true, false, "La sesión se conservó"},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        Equipo e;
        e.preparar(c.tabla == "almacen" ? 60 : 0);
        const QString ruta = e.dir.filePath(c.archivo);
        const QList<qint64> candidatas = paginas(ruta, c.tabla, c.hoja);
        ASSERT_GE(candidatas.size(), c.hoja ? 3 : 1);
        // The store's session went in first: the damage is in its last page, among the settings.
        ponerCeros(ruta, c.tabla == "almacen" ? candidatas.last() : candidatas.value(c.hoja ? 1 : 0));
        const QSet<QString> esperadas = c.tabla == "ventas_pendientes" ? legiblesUnaAUna(e.bd())
                                                                      : QSet<QString>(e.ventas.cbegin(), e.ventas.cend());
        ASSERT_LT(esperadas.size(), c.tabla == "ventas_pendientes" ? kVentas : kVentas + 1);

        e.salidas.clear();
        auto s = e.abrir();
        if (!c.grave) {
            // The store was started again from what it still held; nothing stops.
            ASSERT_TRUE(s->errorApertura().isEmpty()) << s->errorApertura().toStdString();
            ASSERT_EQ(s->problemas().size(), 1);
            const QString texto = s->problemas().at(0).toObject().value("texto").toString();
            EXPECT_TRUE(texto.contains(c.aviso)) << texto.toStdString();
            EXPECT_TRUE(texto.contains("No se pudo leer todo")) << texto.toStdString();
        } else {
            // Found by the check that runs after start (or by the first statement that met it).
            ASSERT_TRUE(esperar([&] {
                return std::any_of(e.salidas.cbegin(), e.salidas.cend(),
                                   [](const QJsonObject &m) { return m.value("evento") == "archivosDanados"; });
            }));
            ASSERT_EQ(s->problemas().size(), 1);
            EXPECT_TRUE(s->problemas().at(0).toObject().value("grave").toBool());
            // The unsent count is never read as a number, and no answer is SQLite's English.
            const QJsonObject conteo = e.pedir("estadoSync");
            EXPECT_FALSE(conteo.value("ok").toBool());
            EXPECT_TRUE(conteo.value("error").toString().startsWith("Se encontró un daño en el archivo de datos"));
            const Resultado<Filas> leido = s->bd()->filas("SELECT id FROM ventas_pendientes");
            ASSERT_FALSE(leido.ok());
            EXPECT_EQ(leido.error(), QString::fromUtf8(kTextoDatosDanados));
            // Set aside: the notice says what went into the new file and what could not be read.
            const QJsonObject apartado = e.pedir("apartarArchivoDanado");
            ASSERT_TRUE(apartado.value("ok").toBool()) << apartado.value("error").toString().toStdString();
            const QString aviso = apartado.value("valor").toObject().value("aviso").toString();
            EXPECT_TRUE(aviso.contains(c.aviso)) << aviso.toStdString();
            EXPECT_EQ(e.pedir("apartarArchivoDanado").value("valor"), apartado.value("valor"));
            s.reset();
            // Opened again, on the new file: nothing to tell, the cart (if it could be read) is back.
            s = e.abrir();
            EXPECT_TRUE(s->problemas().isEmpty());
        }
        EXPECT_EQ(s->identidad()->leerNegocioActivo().value_or(""), "n1");
        // The session came through: the first pass uploads what the damaged file still yielded.
        ASSERT_TRUE(s->nube()->sesion().has_value());
        const ResultadoPase pase = terminar(s->sincronizacion()->sincronizarTodo(Forzar::No));
        EXPECT_EQ(pase.estado, ResultadoPase::Estado::Hecho) << pase.motivo.toStdString();
        const QStringList subidas = e.subidas();
        EXPECT_EQ(QSet<QString>(subidas.cbegin(), subidas.cend()), esperadas);
        EXPECT_EQ(subidas.size(), esperadas.size()) << "each once";
    }
}

// Damage met while writing to the store: the store holds every key in memory, so the file is
// set aside and written again from it, and the write that met the damage goes through.
TEST(Danos, AStoreDamagedWhileInUseIsWrittenAgainFromMemory)
{
    app();
    QTemporaryDir dir;
    const QString ruta = dir.filePath("murendal-local-almacen.db");
    auto abierto = AlmacenLocal::abrir(ruta);
    ASSERT_TRUE(abierto);
    AlmacenLocal &almacen = *abierto.valor();
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(almacen.guardar(QString("clave-%1").arg(i, 2, 10, QChar('0')), QString(300, QChar('a' + i % 26))));
    QSignalSpy rehecho(&almacen, &AlmacenLocal::rehecho);
    // The page under the first keys goes bad; another connection's write makes ours read again.
    {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(ruta).constData(), &db);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    ponerCeros(ruta, paginas(ruta, "almacen", true).first());
    {
        sqlite3 *db = nullptr;
        sqlite3_open(QFile::encodeName(ruta).constData(), &db);
        sqlite3_exec(db, "UPDATE almacen SET valor = valor WHERE clave = 'clave-59'", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const auto r = almacen.guardar("clave-00", "nuevo");
    ASSERT_TRUE(r) << r.error().toStdString();
    ASSERT_EQ(rehecho.count(), 1);
    EXPECT_TRUE(QFile::exists(rehecho.first().first().toString()));
    // A new file, every key in it, the new value too.
    auto otra = AlmacenLocal::abrir(ruta);
    ASSERT_TRUE(otra);
    EXPECT_EQ(otra.valor()->claves().size(), 60);
    EXPECT_EQ(otra.valor()->leer("clave-00").value_or(""), "nuevo");
    EXPECT_EQ(otra.valor()->leer("clave-31").value_or(""), QString(300, QChar('a' + 31 % 26)));
}
