#include "sincronizacion.h"

#include "copia_tabla.h"
#include "detalle_ventas.h"
#include "esquema_local.h"
#include "registro_datos.h"

#include "rules/rechazos.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <algorithm>

namespace murendal::datos {

Q_LOGGING_CATEGORY(lcSync, "murendal.datos.sync")

static constexpr int kPaginaTabla = 500;
static constexpr int kPaginaVentas = 1000;
static constexpr qint64 kSeisHorasMs = 21600000;
static constexpr qint64 kTreintaDiasMs = 2592000000LL;
static constexpr qint64 kDosMinutosMs = 120000;
static constexpr int kEsperaForzadoMs = 15000;

// The tables whose writers write local rows before their records go up.
static const QHash<QString, QString> kTablaDeRegistro = {
    {"productos", "producto"},         {"categorias", "categoria"},   {"clientes", "cliente"},
    {"proveedores", "proveedor"},      {"caja_movimientos", "movimiento"}, {"cuenta_movimientos", "abono"},
    {"cotizaciones", "cotizacion"},
};

QString EstadoConexion::clave() const
{
    static const char *nombres[] = {"pendiente", "alDia", "sinConexion", "falla", "sesionVencida", "sinSesion", "sinSubir",
                                    "subiendo"};
    return QString::fromLatin1(nombres[int(tipo)]);
}

QString EsperaSubida::motivo() const
{
    if (total() == 0)
        return {};
    // Things of one kind are named by it ("Hay 1 venta…"); several kinds are "registros", each
    // part naming its own.
    QSet<QString> tipos;
    for (auto it = rechazadosPorTipo.cbegin(); it != rechazadosPorTipo.cend(); ++it)
        tipos.insert(it.key());
    if (ventasRetenidas > 0)
        tipos.insert(QStringLiteral("venta"));
    const bool unTipo = cajas == 0 && tipos.size() == 1;
    const NombreRegistro todos = unTipo ? nombreRegistro(*tipos.cbegin()) : nombreRegistro(QString());
    const auto cuantosDe = [](int n, const NombreRegistro &nombre) {
        return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? nombre.uno : nombre.varios);
    };
    QStringList partes;
    if (rechazados > 0) {
        QString parte;
        bool femenino = true;
        if (unTipo) {
            femenino = todos.femenino;
            parte = rechazados == total() ? QString() : QString::number(rechazados) + u' ';
        } else {
            QStringList cuales;
            for (auto it = rechazadosPorTipo.cbegin(); it != rechazadosPorTipo.cend(); ++it) {
                const NombreRegistro nombre = nombreRegistro(it.key());
                cuales << cuantosDe(it.value(), nombre);
                femenino = femenino && nombre.femenino;
            }
            parte = enumerar(cuales) + u' ';
        }
        partes << parte + rechazadas(rechazados, femenino) + QStringLiteral(" por la nube");
    }
    if (ventasRetenidas > 0) {
        const QString espera = ventasRetenidas == 1 ? QStringLiteral("espera") : QStringLiteral("esperan");
        if (!unTipo)
            partes << cuantosDe(ventasRetenidas, nombreRegistro(QStringLiteral("venta"))) + QStringLiteral(" que ") + espera +
                          QStringLiteral(" que suba su caja");
        else if (ventasRetenidas == total())
            partes << espera + QStringLiteral(" que suba su caja");
        else
            partes << QString::number(ventasRetenidas) + QStringLiteral(" que ") + espera + QStringLiteral(" que suba su caja");
    }
    if (cajas > 0)
        partes << cuantos(cajas, "apertura o cierre de caja", "aperturas o cierres de caja");
    return QStringLiteral("Hay %1 sin poder subir: %2. Mira abajo cómo corregirlo.")
        .arg(cuantosDe(total(), todos), enumerar(partes));
}

EstadoConexion estadoVisible(const EstadoConexion &contacto, const EsperaSubida &espera)
{
    using T = EstadoConexion::Tipo;
    // No session, or no answer: that is what stands between the device and the backend.
    if (contacto.tipo != T::AlDia && contacto.tipo != T::Pendiente)
        return contacto;
    if (espera.total() > 0)
        return {T::SinSubir, espera.motivo()};
    // Saved here and not yet on the backend: never "al día" while the upload runs.
    if (espera.enCamino > 0 && contacto.tipo == T::AlDia)
        return {T::Subiendo, {}};
    return contacto;
}

static const char kTextoSesionVencida[] =
    "Tu sesión terminó. Entra de nuevo con tu correo y contraseña (con internet) para subir lo guardado.";
static const char kTextoSinSesion[] =
    "No hay sesión iniciada. Entra con tu correo y contraseña (con internet) para subir lo guardado.";

EstadoConexion estadoTrasPase(const EstadoConexion &antes, const ResultadoPase &pase, bool sesionVencida)
{
    using T = EstadoConexion::Tipo;
    switch (pase.estado) {
    case ResultadoPase::Estado::Ocupado:
        return antes;
    case ResultadoPase::Estado::Hecho:
        return {T::AlDia, {}};
    case ResultadoPase::Estado::SinSesion:
        return sesionVencida ? EstadoConexion{T::SesionVencida, QString::fromUtf8(kTextoSesionVencida)}
                             : EstadoConexion{T::SinSesion, QString::fromUtf8(kTextoSinSesion)};
    case ResultadoPase::Estado::Fallido:
        break;
    }
    // Every request that got no answer says so in the same words, whichever step it was.
    if (pase.motivo.contains(QString::fromUtf8(kTextoSinConexion)))
        return {T::SinConexion, QString::fromUtf8(kTextoSinConexion)};
    return {T::Falla, pase.motivo.isEmpty() ? QStringLiteral("La sincronización no terminó") : pase.motivo};
}

QJsonObject ResultadoPase::json() const
{
    static const char *nombres[] = {"hecho", "ocupado", "sinSesion", "fallido"};
    QJsonObject o{{"estado", nombres[int(estado)]}};
    if (!motivo.isEmpty())
        o.insert("motivo", motivo);
    return o;
}

Sincronizacion::Sincronizacion(BdLocal &bd, AlmacenLocal &almacen, ClienteNube &nube, Identidad &identidad,
                               Configuracion &config, ColaVentas &colaVentas, Pendientes &pendientes,
                               const Reloj &reloj, QObject *parent)
    : QObject(parent), m_bd(bd), m_almacen(almacen), m_nube(nube), m_identidad(identidad), m_config(config),
      m_colaVentas(colaVentas), m_pendientes(pendientes), m_reloj(reloj), m_canal(nube.base(), nube.clavePublica()),
      m_seguida(bd)
{
    connect(&m_canal, &CanalVivo::cambio, this, [this](const QString &t, const QString &tipo, const QJsonObject &r) {
        (void)manejarCambio(t, tipo, r); // detached: it frees itself when it ends
    });
    connect(&m_nube, &ClienteNube::tokenRenovado, &m_canal, &CanalVivo::enviarToken);
    connect(&m_nube, &ClienteNube::sesionCambiada, this, [this](const QString &evento) {
        using T = EstadoConexion::Tipo;
        if (evento == QLatin1String("SIGNED_OUT") || evento == QLatin1String("SESION_VENCIDA")) {
            cancelarVivo();
            fijarConexion(estadoTrasPase(m_conexion, {ResultadoPase::Estado::SinSesion, {}}, m_nube.sesionVencida()));
        } else if (m_nube.sesion() && (m_conexion.tipo == T::SesionVencida || m_conexion.tipo == T::SinSesion)) {
            fijarConexion({T::Pendiente, {}}); // the next pass tells
        }
    });
    if (!m_nube.sesion())
        m_conexion = estadoTrasPase(m_conexion, {ResultadoPase::Estado::SinSesion, {}}, m_nube.sesionVencida());
    // What waits is read again after every write to the queues or the boxes (by the rows
    // written: see EsperaSeguida), and when the active business changes: at once when asked,
    // and for the pages on the next turn of the event loop, once however many writes came.
    m_espera = m_esperaAnunciada = leerEspera();
    m_esperaAlDia = true;
    m_revisarEspera.setSingleShot(true);
    m_revisarEspera.setInterval(0);
    connect(&m_revisarEspera, &QTimer::timeout, this, &Sincronizacion::revisarEspera);
    connect(&m_bd, &BdLocal::tablasCambiadas, this, [this](const QSet<QString> &tablas) {
        static const QSet<QString> kColas = {"ventas_pendientes", "pendientes", "cajas_locales"};
        if (tablas.intersects(kColas)) {
            m_esperaAlDia = false;
            m_revisarEspera.start();
        }
    });
    connect(&m_almacen, &AlmacenLocal::cambiado, this, [this](const QString &clave) {
        if (clave == QLatin1String(kClaveNegocioActivo)) {
            m_esperaAlDia = false;
            m_revisarEspera.start();
        }
    });
    // The timers' passes run detached: each frees itself when it ends and reports by signal.
    connect(&m_ligero, &QTimer::timeout, this, [this] {
        (void)[](Sincronizacion *s) -> Tarea<void> {
            const ResultadoPase r = co_await s->refrescoLigero();
            emit s->paseTerminado(QStringLiteral("refrescoLigero"), r.json());
        }(this);
        (void)suscribirVivo();
    });
    connect(&m_lotes, &QTimer::timeout, this, [this] {
        (void)[](Sincronizacion *s) -> Tarea<void> {
            const ResultadoPase r = co_await s->refrescarLotes();
            emit s->paseTerminado(QStringLiteral("refrescarLotes"), r.json());
        }(this);
    });
}

void Sincronizacion::fijarConexion(const EstadoConexion &e)
{
    if (e == m_conexion)
        return;
    m_conexion = e;
    emit estadoCambiado();
}

EsperaSubida Sincronizacion::leerEspera()
{
    const auto e = m_seguida.leer(m_identidad.leerNegocioActivo());
    if (!e) {
        qCWarning(lcSync) << "no se pudo leer lo que espera subir:" << e.error();
        return m_espera;
    }
    return e.valor();
}

EsperaSubida Sincronizacion::espera()
{
    if (!m_esperaAlDia) {
        m_espera = leerEspera();
        m_esperaAlDia = true;
    }
    return m_espera;
}

void Sincronizacion::revisarEspera()
{
    const EsperaSubida e = espera();
    if (e == m_esperaAnunciada)
        return;
    m_esperaAnunciada = e;
    emit estadoCambiado();
}

QString Sincronizacion::errorSyncVisible() const
{
    if (m_errorSync.isEmpty())
        return {};
    // It answers "why are there 0 products": with products on the device it would not be
    // true, and the status line already says what the last pass met.
    const auto hay = m_bd.fila(QStringLiteral("SELECT 1 AS hay FROM productos LIMIT 1"));
    return hay && hay.valor() ? QString() : m_errorSync;
}

void Sincronizacion::anotar(const ResultadoPase &r)
{
    fijarConexion(estadoTrasPase(m_conexion, r, m_nube.sesionVencida()));
}

QJsonObject Sincronizacion::estadoJson()
{
    const auto ultima = leerUltimaSync();
    const EstadoConexion e = estado();
    return {{"sincronizando", sincronizando()},
            {"ultimaSync", ultima ? QJsonValue(*ultima) : QJsonValue(QJsonValue::Null)},
            {"errorSync", errorSyncVisible().isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(errorSyncVisible())},
            {"estado", e.clave()},
            {"motivo", e.motivo.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(e.motivo)},
            {"conectado", m_conexion.tipo == EstadoConexion::Tipo::AlDia},
            {"sinSubir", espera().total()}};
}

Tarea<ResultadoPase> Sincronizacion::sincronizarTodo(Forzar forzar)
{
    ++m_pasesCompletos;
    emit estadoCambiado();
    const ResultadoPase r = co_await pasarTodo(forzar);
    --m_pasesCompletos;
    anotar(r);
    emit estadoCambiado();
    co_return r;
}

Tarea<ResultadoPase> Sincronizacion::refrescoLigero()
{
    const ResultadoPase r = co_await pasarLigero();
    anotar(r);
    co_return r;
}

Tarea<ResultadoPase> Sincronizacion::refrescarLotes()
{
    const ResultadoPase r = co_await pasarLotes();
    // It uploads nothing: that it went through says nothing of what waits to go up, so only
    // a failure (the backend did not answer) is news.
    if (r.estado != ResultadoPase::Estado::Hecho)
        anotar(r);
    co_return r;
}

bool Sincronizacion::tomarCandado()
{
    std::optional<Cerrojo::Guardia> g = m_candado.intentar();
    if (!g)
        return false;
    m_pase.emplace(std::move(*g));
    emit estadoCambiado();
    return true;
}

Tarea<bool> Sincronizacion::esperarCandado(int ms)
{
    std::optional<Cerrojo::Guardia> g = co_await m_candado.tomar(ms);
    if (!g)
        co_return false;
    m_pase.emplace(std::move(*g));
    emit estadoCambiado();
    co_return true;
}

void Sincronizacion::soltarCandado()
{
    m_pase.reset(); // a forced pass waiting for it is handed the lock
    emit estadoCambiado();
}

void Sincronizacion::marcarUltimaSync()
{
    // Unsaved, the next pass is a full one again: slower, never wrong.
    (void)m_almacen.guardar(QString::fromLatin1(kClaveUltimaSync), QString::number(m_reloj.ahora()));
}

std::optional<qint64> Sincronizacion::leerUltimaSync() const
{
    const auto t = m_almacen.leer(QString::fromLatin1(kClaveUltimaSync));
    bool ok = false;
    const qint64 ms = t ? t->toLongLong(&ok) : 0;
    return ok ? std::optional<qint64>(ms) : std::nullopt;
}

Tarea<Resultado<int>> Sincronizacion::leerPaginas(Consulta base, int pagina,
                                                  std::function<Resultado<void>(const QJsonArray &)> porPagina)
{
    int total = 0;
    for (int desde = 0;; desde += pagina) {
        Consulta c = base;
        c.desde = desde;
        c.limite = pagina;
        const RespuestaNube r = co_await m_nube.leer(c);
        if (!r.ok())
            co_return Fallo{r.mensaje()};
        const QJsonArray filas = r.datos.toArray();
        if (auto x = porPagina(filas); !x)
            co_return Fallo{x.error()};
        total += int(filas.size());
        if (filas.size() < pagina)
            break;
    }
    co_return total;
}

Tarea<Resultado<Filas>> Sincronizacion::leerPaginas(Consulta base, int pagina)
{
    Filas todas;
    const Resultado<int> r = co_await leerPaginas(std::move(base), pagina, [&todas](const QJsonArray &filas) {
        for (const QJsonValue &v : filas)
            todas.append(v.toObject());
        return Resultado<void>();
    });
    if (!r)
        co_return Fallo{r.error()};
    co_return todas;
}

Tarea<Resultado<int>> Sincronizacion::bajarTabla(QString tabla)
{
    // Each page is kept on disk as it comes, and only what differs reaches the table.
    CopiaTabla copia(m_bd, tabla);
    if (auto r = copia.empezar(); !r)
        co_return Fallo{r.error()};
    // The lots are read and replaced while no upload runs: a sale accepted in between would
    // be neither in the backend's quantities nor taken off again here.
    std::optional<Cerrojo::Guardia> guardia;
    const bool lotes = tabla == QLatin1String("lotes");
    // The stock records the backend had taken when the lots were asked for: the downloaded
    // quantities hold those, and no record that went up after this moment.
    QSet<QString> subidosAlPedir;
    if (lotes) {
        guardia.emplace(co_await m_colaVentas.cerrojoRed().tomar());
        const auto subidos = m_pendientes.stockSubido();
        if (!subidos)
            co_return Fallo{subidos.error()};
        subidosAlPedir = subidos.valor();
    }
    Consulta c(tabla);
    c.orden = QStringLiteral("id.asc"); // stable pages: no row skipped or repeated between requests
    const Resultado<int> filas =
        co_await leerPaginas(c, kPaginaTabla, [&copia](const QJsonArray &pagina) { return copia.agregar(pagina); });
    if (!filas)
        co_return Fallo{filas.error()};
    // Rows written here whose records still wait to go up stay as they are.
    QStringList conservar;
    if (const QString tipo = kTablaDeRegistro.value(tabla); !tipo.isEmpty()) {
        const auto ids = m_bd.filas(QStringLiteral("SELECT id FROM %1 WHERE id IN (SELECT json_extract(payload, '$.id') "
                                                   "FROM pendientes WHERE tipo = ? AND subida = 0 AND (error IS NULL OR "
                                                   "error = '') AND json_valid(payload))")
                                        .arg(tabla),
                                    {tipo});
        if (!ids)
            co_return Fallo{ids.error()};
        for (const QJsonObject &i : ids.valor())
            conservar << i.value("id").toString();
    }
    const auto r = copia.aplicar(conservar, [&]() -> Resultado<void> {
        if (lotes)
            return m_colaVentas.reaplicarPendientes(m_identidad.leerNegocioActivo());
        return {};
    });
    if (!r)
        co_return Fallo{r.error()};
    if (lotes)
        emit lotesBajados(subidosAlPedir);
    co_return filas.valor();
}

Tarea<Resultado<void>> Sincronizacion::bajarLotesDe(QStringList productos)
{
    productos.removeDuplicates();
    if (productos.isEmpty())
        co_return Resultado<void>();
    // As the whole download: no upload in between, and the stock records that went up before
    // the lots were asked for are the ones the downloaded quantities hold.
    Cerrojo::Guardia guardia = co_await m_colaVentas.cerrojoRed().tomar();
    const auto subidos = m_pendientes.stockSubido();
    if (!subidos)
        co_return Fallo{subidos.error()};
    const QSet<QString> subidosAlPedir = subidos.valor();
    Filas lotes;
    for (qsizetype i = 0; i < productos.size(); i += kIdsPorPeticion) {
        Consulta c(QStringLiteral("lotes"));
        c.en(QStringLiteral("producto_id"), productos.mid(i, kIdsPorPeticion));
        c.orden = QStringLiteral("id.asc");
        const Resultado<Filas> pagina = co_await leerPaginas(c, kPaginaTabla);
        if (!pagina)
            co_return Fallo{pagina.error()};
        lotes += pagina.valor();
    }
    QJsonArray ids, deProductos = QJsonArray::fromStringList(productos);
    for (const QJsonObject &l : lotes)
        ids.append(l.value("id"));
    const QSet<QString> solo(productos.cbegin(), productos.cend());
    const auto r = m_bd.transaccion([&]() -> Resultado<void> {
        const auto json = [](const QJsonArray &a) { return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact)); };
        if (auto x = m_bd.ejecutar(QStringLiteral("DELETE FROM lotes WHERE producto_id IN (SELECT value FROM json_each(?)) "
                                                  "AND id NOT IN (SELECT value FROM json_each(?))"),
                                   {json(deProductos), json(ids)});
            !x)
            return x;
        if (auto x = m_bd.guardarFilas(QStringLiteral("lotes"), m_bd.columnasLocales(QStringLiteral("lotes")), lotes); !x)
            return x;
        // The unsent sales of these products come off their fresh quantities, as after every
        // lots download.
        return m_colaVentas.reaplicarPendientes(m_identidad.leerNegocioActivo(), &solo);
    });
    if (!r)
        co_return Fallo{r.error()};
    emit lotesDeBajados(solo, subidosAlPedir);
    co_return Resultado<void>();
}

Tarea<Resultado<void>> Sincronizacion::bajarVentas30Dias()
{
    // What the backend had changed by now: every later change comes with the next light pass.
    const Resultado<QString> hasta = co_await ultimoCambioVentas();
    if (!hasta)
        co_return Fallo{hasta.error()};
    Consulta c(QStringLiteral("ventas"));
    // From the same local midnight as the reports' window, so their oldest day is whole.
    c.gte(QStringLiteral("created_at"), isoUtc(inicioVentana30Dias(m_reloj.ahora())));
    c.orden = QStringLiteral("created_at.desc,id.desc");
    const Resultado<Filas> ventas = co_await leerPaginas(c, kPaginaVentas);
    if (!ventas)
        co_return Fallo{ventas.error()};
    QStringList ids;
    for (const QJsonObject &v : ventas.valor())
        ids << v.value("id").toString();
    const DetalleVentas detalle = co_await leerDetalleVentas(m_nube, ids);
    // A window missing some lines or payments would leave old sales without them: all or nothing.
    if (!detalle.fallo.isEmpty())
        co_return Fallo{detalle.fallo};
    const auto r = m_bd.transaccion([&]() -> Resultado<void> {
        if (auto x = m_bd.reemplazarTabla(QStringLiteral("ventas"), m_bd.columnasLocales(QStringLiteral("ventas")),
                                          ventas.valor());
            !x)
            return x;
        if (auto x = m_bd.reemplazarTabla(QStringLiteral("venta_items"),
                                          m_bd.columnasLocales(QStringLiteral("venta_items")), detalle.lineas);
            !x)
            return x;
        return m_bd.reemplazarTabla(QStringLiteral("pagos"), m_bd.columnasLocales(QStringLiteral("pagos")),
                                    detalle.pagos);
    });
    if (!r)
        co_return Fallo{r.error()};
    guardarVentasLeidasHasta(hasta.valor());
    co_return Resultado<void>();
}

Tarea<Resultado<QString>> Sincronizacion::ultimoCambioVentas()
{
    Consulta c(QStringLiteral("ventas"), QStringLiteral("actualizada_at"));
    c.orden = QStringLiteral("actualizada_at.desc.nullslast");
    c.limite = 1;
    const RespuestaNube r = co_await m_nube.leer(c);
    if (!r.ok())
        co_return Fallo{r.mensaje()};
    const QString ultimo = r.datos.toArray().at(0).toObject().value("actualizada_at").toString();
    // With no sale on the backend yet, every sale to come is new.
    co_return ultimo.isEmpty() ? isoUtc(0) : normalizarInstante(ultimo);
}

std::optional<QString> Sincronizacion::ventasLeidasHasta() const
{
    const auto texto = m_almacen.leer(QString::fromLatin1(kClaveVentasHasta));
    if (!texto)
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(texto->toUtf8()).object();
    const auto negocio = m_identidad.leerNegocioActivo();
    const QString hasta = o.value("hasta").toString();
    // Another business's mark says nothing of this one's sales.
    if (!negocio || o.value("negocio").toString() != *negocio || !QDateTime::fromString(hasta, Qt::ISODateWithMs).isValid())
        return std::nullopt;
    return hasta;
}

void Sincronizacion::guardarVentasLeidasHasta(const QString &hasta)
{
    const auto negocio = m_identidad.leerNegocioActivo();
    if (!negocio)
        return;
    const QString texto = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"negocio", *negocio}, {"hasta", hasta}}).toJson(QJsonDocument::Compact));
    if (m_almacen.leer(QString::fromLatin1(kClaveVentasHasta)) == texto)
        return;
    // Unsaved, the next pass reads again from the former mark: more rows, never fewer.
    (void)m_almacen.guardar(QString::fromLatin1(kClaveVentasHasta), texto);
}

Tarea<Resultado<void>> Sincronizacion::bajarMovimientosStock()
{
    Consulta c(QStringLiteral("movimientos_stock"));
    c.gte(QStringLiteral("created_at"), isoUtc(m_reloj.ahora() - kTreintaDiasMs));
    c.orden = QStringLiteral("created_at.desc,id.desc");
    const Resultado<Filas> filas = co_await leerPaginas(c, kPaginaTabla);
    if (!filas)
        co_return Fallo{filas.error()};
    const auto r = m_bd.reemplazarTabla(QStringLiteral("movimientos_stock"),
                                        m_bd.columnasLocales(QStringLiteral("movimientos_stock")), filas.valor());
    if (!r)
        co_return Fallo{r.error()};
    co_return Resultado<void>();
}

Tarea<Resultado<void>> Sincronizacion::bajarVentasNuevas()
{
    // Never read whole for this business (a first pass of an earlier version's device): the
    // window whole, which leaves the mark the next light passes go on from.
    const std::optional<QString> marca = ventasLeidasHasta();
    if (!marca)
        co_return co_await bajarVentas30Dias();
    // Every sale the backend changed since the mark, in the order of its changes: a sale uploaded
    // late, whatever its time of sale, comes after the mark. The look-back covers changes whose
    // transaction committed after a later one had been read.
    QString desde = isoUtc(QDateTime::fromString(*marca, Qt::ISODateWithMs).toMSecsSinceEpoch() - kDosMinutosMs);
    int saltar = 0;
    for (;;) {
        Consulta c(QStringLiteral("ventas"));
        c.gte(QStringLiteral("actualizada_at"), desde);
        c.orden = QStringLiteral("actualizada_at.asc,id.asc");
        c.desde = saltar;
        c.limite = kPaginaTabla;
        const RespuestaNube r = co_await m_nube.leer(c);
        if (!r.ok())
            co_return Fallo{r.mensaje()};
        const QJsonArray pagina = r.datos.toArray();
        if (pagina.isEmpty())
            break;
        if (auto g = co_await guardarVentasCambiadas(pagina); !g)
            co_return g;
        // The page is here whole: the mark moves to its last change.
        const QString ultimo = normalizarInstante(pagina.last().toObject().value("actualizada_at").toString());
        guardarVentasLeidasHasta(std::max(ultimo, *marca));
        if (pagina.size() < kPaginaTabla)
            break;
        // The next page starts at that change; the rows of this page already at it are skipped
        // (pages by change, not by position: a sale changed meanwhile moves to the end and is
        // read there, never skipped).
        if (ultimo == desde) {
            saltar += int(pagina.size());
        } else {
            desde = ultimo;
            saltar = int(std::count_if(pagina.begin(), pagina.end(), [&](const QJsonValue &v) {
                return normalizarInstante(v.toObject().value("actualizada_at").toString()) == ultimo;
            }));
        }
    }
    co_return Resultado<void>();
}

// A page of changed sales: those already here as they are cost a lookup by id; the others come
// with all their lines and payments, or not at all.
Tarea<Resultado<void>> Sincronizacion::guardarVentasCambiadas(QJsonArray pagina)
{
    QJsonArray ids;
    for (const QJsonValue &v : pagina)
        ids.append(v.toObject().value("id"));
    const auto aqui = m_bd.filas(QStringLiteral("SELECT id, actualizada_at FROM ventas WHERE id IN (SELECT value FROM "
                                                "json_each(?))"),
                                 {QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact))});
    if (!aqui)
        co_return Fallo{aqui.error()};
    QHash<QString, QString> tenidas;
    for (const QJsonObject &f : aqui.valor())
        tenidas.insert(f.value("id").toString(), f.value("actualizada_at").toString());
    Filas ventas;
    QStringList nuevas;
    for (const QJsonValue &v : pagina) {
        const QJsonObject venta = v.toObject();
        const QString id = venta.value("id").toString();
        const auto t = tenidas.constFind(id);
        if (t != tenidas.cend() && !t->isEmpty() &&
            *t == normalizarInstante(venta.value("actualizada_at").toString()))
            continue;
        ventas.append(venta);
        nuevas << id;
    }
    if (ventas.isEmpty())
        co_return Resultado<void>();
    const DetalleVentas detalle = co_await leerDetalleVentas(m_nube, nuevas);
    // A sale stored without its payments would count short and never be read again.
    if (!detalle.fallo.isEmpty())
        co_return Fallo{detalle.fallo};
    co_return guardarVentasConDetalle(m_bd, ventas, detalle);
}

Resultado<void> Sincronizacion::borrarDatosLocales()
{
    // The sales it marks go: a mark left behind would make the next download skip them.
    if (auto r = m_almacen.borrar(QString::fromLatin1(kClaveVentasHasta)); !r)
        return r;
    return m_bd.transaccion([&]() -> Resultado<void> {
        QStringList tablas = tablasCatalogo();
        tablas << tablasVentana();
        for (const QString &t : tablas)
            if (auto r = m_bd.ejecutar(QStringLiteral("DELETE FROM %1").arg(t)); !r)
                qCWarning(lcSync) << "no se pudo vaciar" << t << r.error();
        return {};
    });
}

Tarea<bool> Sincronizacion::subirTodo(int *aceptadas)
{
    const int ventas = co_await m_colaVentas.subirVentas();
    const int registros = co_await m_pendientes.subirPendientes();
    *aceptadas = ventas + registros;
    co_return true;
}

// The start of a light pass: a session, its business and the lock. A refusal is the pass's result.
Tarea<std::optional<ResultadoPase>> Sincronizacion::empezarPase()
{
    if (!m_nube.sesion())
        co_return ResultadoPase{ResultadoPase::Estado::SinSesion, {}};
    const Resultado<QString> negocio = co_await m_identidad.negocioSesion();
    if (!negocio)
        co_return ResultadoPase{ResultadoPase::Estado::Fallido, negocio.error()};
    if (!tomarCandado())
        co_return ResultadoPase{ResultadoPase::Estado::Ocupado, {}};
    co_return std::nullopt;
}

// A pass whose downloads came but whose uploads stopped short is not done: what waits to
// go up is the one thing the status must never hide.
static ResultadoPase conCorte(ResultadoPase r, const QString &corte)
{
    if (r.estado != ResultadoPase::Estado::Hecho || corte.isEmpty())
        return r;
    return {ResultadoPase::Estado::Fallido, QStringLiteral("No se pudo subir lo pendiente: ") + corte};
}

// The end of a pass holding the lock. "Actualizado" is shown only for a download that really came.
ResultadoPase Sincronizacion::terminarPase(const QString &primerFallo)
{
    if (primerFallo.isEmpty())
        marcarUltimaSync();
    soltarCandado();
    if (!primerFallo.isEmpty())
        return ResultadoPase{ResultadoPase::Estado::Fallido, primerFallo};
    return ResultadoPase{};
}

Tarea<ResultadoPase> Sincronizacion::pasarTodo(Forzar forzar)
{
    if (!m_nube.sesion())
        co_return ResultadoPase{ResultadoPase::Estado::SinSesion, {}};
    const Resultado<QString> negocio = co_await m_identidad.negocioSesion();
    if (!negocio)
        co_return ResultadoPase{ResultadoPase::Estado::Fallido, negocio.error()};
    // A forced pass waits for the running one to hand it the lock, for a while.
    if (!(forzar == Forzar::Si ? co_await esperarCandado(kEsperaForzadoMs) : tomarCandado()))
        co_return ResultadoPase{ResultadoPase::Estado::Ocupado, QStringLiteral("Ya hay una sincronización en curso")};

    co_await m_config.refrescarConfig();
    const QString local = m_identidad.negocioDeProductos();
    const bool otroNegocio = !local.isEmpty() && local != negocio.valor();
    if (otroNegocio) {
        cancelarVivo(); // the channel listened to the former business
        // Another business's rows never mix with this one's: without the wipe, no download.
        if (const auto borrado = borrarDatosLocales(); !borrado)
            co_return terminarPase(borrado.error());
    }
    // Uploads first: a download never replaces what this device made and has not sent.
    int aceptadas = 0;
    co_await subirTodo(&aceptadas);
    const QString corte = corteSubida();

    const auto ultima = leerUltimaSync();
    const auto hayProducto = m_bd.fila(QStringLiteral("SELECT id FROM productos LIMIT 1"));
    if (!hayProducto)
        co_return terminarPase(hayProducto.error()); // the database can't be read: nothing to download into
    const bool sinProductos = !hayProducto.valor().has_value();
    const bool completa = forzar == Forzar::Si || sinProductos || !ultima ||
                          m_reloj.ahora() - *ultima >= kSeisHorasMs || otroNegocio ||
                          m_almacen.leer(QString::fromLatin1(kClaveEsquemaCatalogo)).value_or(QString()) != QLatin1String("5");
    QString primerFallo;
    const auto anotar = [&primerFallo](const QString &tabla, const QString &error) {
        if (primerFallo.isEmpty())
            primerFallo = QStringLiteral("No se pudo bajar %1: %2").arg(tabla, error);
    };
    if (completa) {
        std::optional<int> productos;
        for (const QString &tabla : tablasCatalogo()) {
            const Resultado<int> r = co_await bajarTabla(tabla);
            if (r && tabla == QLatin1String("productos")) {
                productos = r.valor();
                m_errorSync.clear();
            }
            if (!r) {
                anotar(tabla, r.error());
                if (tabla == QLatin1String("productos") || tabla == QLatin1String("lotes"))
                    m_errorSync = QStringLiteral("No se pudo bajar %1: %2").arg(tabla, r.error());
            }
        }
        if (productos && *productos == 0)
            m_errorSync = QStringLiteral("La web devolvió 0 productos para este negocio. Revisa que entraste con la "
                                         "cuenta correcta y que tiene productos.");
        if (const auto r = co_await bajarVentas30Dias(); !r)
            anotar(QStringLiteral("ventas"), r.error());
        if (const auto r = co_await bajarMovimientosStock(); !r)
            anotar(QStringLiteral("movimientos_stock"), r.error());
        // The catalogue counts as current only when every table came down.
        if (productos && *productos > 0 && primerFallo.isEmpty())
            (void)m_almacen.guardar(QString::fromLatin1(kClaveEsquemaCatalogo), QStringLiteral("5")); // else full again
    } else {
        // Returns follow the movements, so an uploaded refund is matched as soon as it is here.
        static const QStringList kLigeras = {"caja_sesiones", "caja_movimientos", "devoluciones", "cuenta_movimientos"};
        for (const QString &t : kLigeras) {
            if (const Resultado<int> r = co_await bajarTabla(t); !r)
                anotar(t, r.error());
        }
        if (const auto r = co_await bajarVentasNuevas(); !r)
            anotar(QStringLiteral("ventas"), r.error());
        if (aceptadas > 0) {
            const QString lotes = QStringLiteral("lotes");
            if (const Resultado<int> r = co_await bajarTabla(lotes); !r)
                anotar(lotes, r.error());
        }
    }
    co_return conCorte(terminarPase(primerFallo), corte);
}

Tarea<ResultadoPase> Sincronizacion::pasarLigero()
{
    if (std::optional<ResultadoPase> rechazo = co_await empezarPase())
        co_return *rechazo;
    int aceptadas = 0;
    co_await subirTodo(&aceptadas);
    const QString corte = corteSubida();
    QString primerFallo;
    static const QStringList kLigeras = {"caja_sesiones", "caja_movimientos", "devoluciones", "cuenta_movimientos",
                                         "cotizaciones"};
    for (const QString &t : kLigeras) {
        if (const Resultado<int> r = co_await bajarTabla(t); !r && primerFallo.isEmpty())
            primerFallo = QStringLiteral("No se pudo bajar %1: %2").arg(t, r.error());
    }
    if (const auto r = co_await bajarVentasNuevas(); !r && primerFallo.isEmpty())
        primerFallo = QStringLiteral("No se pudo bajar ventas: %1").arg(r.error());
    co_await m_colaVentas.traerVentasSubidas();
    co_return conCorte(terminarPase(primerFallo), corte);
}

Tarea<ResultadoPase> Sincronizacion::pasarLotes()
{
    if (std::optional<ResultadoPase> rechazo = co_await empezarPase())
        co_return *rechazo;
    const QString lotes = QStringLiteral("lotes");
    const Resultado<int> r = co_await bajarTabla(lotes);
    if (r)
        marcarUltimaSync();
    soltarCandado();
    if (!r)
        co_return ResultadoPase{ResultadoPase::Estado::Fallido, r.error()};
    co_return ResultadoPase{};
}

bool Sincronizacion::vivoActivo() const
{
    return m_canal.activo();
}

Tarea<void> Sincronizacion::suscribirVivo()
{
    const auto sesion = m_nube.sesion();
    if (!sesion)
        co_return;
    if (m_identidad.negocioDeProductos().isEmpty())
        co_return; // a device without catalogue gets no channel yet
    // The channel listens to the signed-in user's business, never to whatever the local
    // catalogue still holds after a change of user.
    std::optional<QString> negocio = m_identidad.negocioRecordado();
    if (!negocio) {
        const Resultado<QString> r = co_await m_identidad.negocioSesion();
        if (!r)
            co_return;
        negocio = r.valor();
    }
    if (m_canal.activo() && m_canal.negocio() == *negocio)
        co_return;
    const auto actual = m_nube.sesion();
    if (!actual)
        co_return;
    m_canal.unirse(*negocio, actual->accessToken);
}

void Sincronizacion::cancelarVivo()
{
    m_canal.salir();
}

Tarea<void> Sincronizacion::manejarCambio(QString tabla, QString tipo, QJsonObject registro)
{
    if (registro.isEmpty()) {
        // A delete: nothing is written; the next replacement of the table removes the row.
        emit cambioVivo(tabla);
        co_return;
    }
    // Rows of another business never enter this device, whatever the backend sends.
    if (registro.value("negocio_id").toString() != m_canal.negocio())
        co_return;
    if (tabla != QLatin1String("ventas")) {
        if (auto r = m_bd.guardarFilas(tabla, m_bd.columnasLocales(tabla), {registro}); !r)
            co_return;
        emit cambioVivo(tabla);
        co_return;
    }
    const QString id = registro.value("id").toString();
    Consulta c(QStringLiteral("ventas"));
    c.eq(QStringLiteral("id"), id);
    c.limite = 1;
    const RespuestaNube venta = co_await m_nube.leer(c);
    if (!venta.ok())
        co_return;
    Filas ventas;
    for (const QJsonValue &v : venta.datos.toArray())
        if (v.toObject().value("negocio_id").toString() == m_canal.negocio())
            ventas.append(v.toObject());
    QStringList ids; // (braced lists stay out of co_await expressions: GCC 12 miscompiles them)
    ids << id;
    const DetalleVentas detalle = co_await leerDetalleVentas(m_nube, ids);
    if (!detalle.fallo.isEmpty())
        co_return; // only late: the next light pass brings it
    // A realtime change that fails to store is only late as well.
    if (!guardarVentasConDetalle(m_bd, ventas, detalle))
        co_return;
    emit cambioVivo(tabla);
}

void Sincronizacion::iniciarCadencia()
{
    if (m_ligero.isActive())
        return;
    // Detached, as the timers' passes.
    (void)[](Sincronizacion *s) -> Tarea<void> {
        const ResultadoPase r = co_await s->sincronizarTodo(Forzar::No);
        emit s->paseTerminado(QStringLiteral("sincronizarTodo"), r.json());
    }(this);
    (void)suscribirVivo();
    m_ligero.start(5000);
    m_lotes.start(120000);
}

void Sincronizacion::iniciarCadenciaPara(int conexion)
{
    m_conexionesCadencia.insert(conexion);
    if (!m_ligero.isActive()) {
        iniciarCadencia();
        return;
    }
    // A reloaded or second shell mounts with its own pass at once.
    (void)[](Sincronizacion *s) -> Tarea<void> {
        const ResultadoPase r = co_await s->sincronizarTodo(Forzar::No);
        emit s->paseTerminado(QStringLiteral("sincronizarTodo"), r.json());
    }(this);
    (void)suscribirVivo();
}

void Sincronizacion::detenerCadenciaPara(int conexion)
{
    if (!m_conexionesCadencia.remove(conexion))
        return;
    if (m_conexionesCadencia.isEmpty())
        detenerCadencia();
}

void Sincronizacion::detenerCadencia()
{
    m_ligero.stop();
    m_lotes.stop();
    cancelarVivo();
}

} // namespace murendal::datos
