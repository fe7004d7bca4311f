#include "servicios_datos.h"

#include "almacen_local.h"
#include "bd_local.h"
#include "caja_local.h"
#include "campos.h"
#include "cliente_nube.h"
#include "cola_ventas.h"
#include "configuracion.h"
#include "consultas_vivas.h"
#include "esquema_local.h"
#include "identidad.h"
#include "pendientes.h"
#include "rechazos_en_cola.h"
#include "registro_datos.h"
#include "rescate.h"
#include "sincronizacion.h"
#include "testigo_bd.h"
#include "tiempo.h"
#include "transporte_http.h"

#include "rules/largos.h"
#include "rules/lectura_json.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace murendal {

using namespace datos;

static constexpr char kArchivoBd[] = "murendal-local-v2.db";
static constexpr char kArchivoAlmacen[] = "murendal-local-almacen.db";

// The session and whose it was, and the core's own keys, stay in the core: no page reads or writes them.
static bool claveReservada(const QString &clave)
{
    return clave.startsWith(QLatin1String(kClaveSesion)) || clave.startsWith(QLatin1String(kPrefijoNucleo));
}

ServiciosDatos::ServiciosDatos(Puente &puente, AjustesDatos ajustes, QObject *parent)
    : ServiciosDatos(puente, std::move(ajustes), nullptr, parent)
{
}

ServiciosDatos::ServiciosDatos(Puente &puente, AjustesDatos ajustes, TransporteHttp *transporte, QObject *parent)
    : QObject(parent), m_puente(puente), m_ajustes(std::move(ajustes)), m_reloj(std::make_unique<Reloj>())
{
    const QDir carpeta(m_ajustes.carpetaPerfil);
    const QString rutaBd = carpeta.filePath(QLatin1String(kArchivoBd));
    const QString rutaAlmacen = carpeta.filePath(QLatin1String(kArchivoAlmacen));
    auto bd = BdLocal::abrir(rutaBd);
    if (!bd) {
        // The database holds the unsent sales: it is never moved aside or replaced without
        // the user asking, and nothing runs on a copy that could hide them.
        qCritical().noquote() << "murendal-local: el archivo de datos" << rutaBd << "no se puede abrir:" << bd.error();
        m_errorApertura = QStringLiteral("El archivo de datos %1 está dañado y no se puede abrir.").arg(QLatin1String(kArchivoBd));
        m_problemas.append({QString::fromLatin1(kArchivoBd), rutaBd,
                            QStringLiteral("El archivo de datos de este equipo está dañado y no se puede leer. No se "
                                           "borró nada. Si tenía ventas sin subir, siguen en ese archivo: guárdalo para "
                                           "soporte. Para volver a trabajar, guárdalo aparte y empieza con datos nuevos; "
                                           "después cierra y vuelve a abrir el programa."),
                            true});
        registrarComandos();
        return;
    }
    m_bd = std::move(bd.valor());
    // Damage found later, by any statement or by the check below, stops the data layer here.
    connect(m_bd.get(), &BdLocal::danoEncontrado, this, &ServiciosDatos::alDanarseBd);
    if (!bdCompleta(rutaBd)) {
        registrarComandos();
        return;
    }
    auto almacen = AlmacenLocal::abrir(rutaAlmacen);
    if (!almacen) {
        // The store only keeps settings and the session: it is set aside and started again
        // with what can still be read of it, so that it never stands between the database and
        // the uploads of its sales.
        qCritical().noquote() << "murendal-local: el almacén local" << rutaAlmacen << "está dañado:" << almacen.error();
        RescateAlmacen rescate;
        almacen = AlmacenLocal::reconstruir(rutaAlmacen, &rescate);
        if (!almacen) {
            m_errorApertura = QStringLiteral("El almacén local %1 está dañado y no se pudo reemplazar.")
                                  .arg(QLatin1String(kArchivoAlmacen));
            m_problemas.append({QString::fromLatin1(kArchivoAlmacen), rutaAlmacen,
                                QStringLiteral("El almacén local de este equipo está dañado y no se pudo reemplazar. "
                                               "Revisa que la carpeta de datos se pueda escribir y vuelve a abrir el "
                                               "programa."),
                                true});
            registrarComandos();
            return;
        }
        m_problemas.append({QString::fromLatin1(kArchivoAlmacen), rutaAlmacen,
                            textoAlmacenRescatado(rescate, almacen.valor()->leer(QLatin1String(kClaveSesion)).has_value()),
                            false});
    } else if (almacen.valor()->claves().isEmpty() && bdConDatos(*m_bd)) {
        // Emptied (truncated, replaced): the database says this device worked before.
        qCritical().noquote() << "murendal-local: el almacén local" << rutaAlmacen << "está vacío y la base de datos no";
        m_problemas.append({QString::fromLatin1(kArchivoAlmacen), rutaAlmacen,
                            QStringLiteral("El almacén local de este equipo estaba vacío: se perdieron la sesión y los "
                                           "ajustes guardados en él. Las ventas sin subir siguen a salvo: entra de nuevo "
                                           "con tu correo y contraseña (con internet) para que se suban."),
                            false});
    }
    m_almacen = std::move(almacen.valor());
    connect(m_almacen.get(), &AlmacenLocal::rehecho, this, [this](const QString &aparte) {
        m_problemas.append({QString::fromLatin1(kArchivoAlmacen), QDir(m_ajustes.carpetaPerfil).filePath(QLatin1String(kArchivoAlmacen)),
                            QStringLiteral("El almacén local de este equipo se dañó mientras se usaba. Se guardó aparte "
                                           "como %1 y se volvió a escribir con todo lo que el programa tenía: no se "
                                           "perdió nada.")
                                .arg(QFileInfo(aparte).fileName()),
                            false});
        avisarProblemas();
    });
    if (!transporte) {
        m_transportePropio = std::make_unique<TransporteQt>();
        transporte = m_transportePropio.get();
    }
    m_transporte = transporte;
    m_nube = std::make_unique<ClienteNube>(*m_transporte, *m_almacen, m_ajustes.urlBackend, m_ajustes.clavePublica,
                                           *m_reloj);
    m_identidad = std::make_unique<Identidad>(*m_bd, *m_almacen, *m_nube);
    if (!m_problemas.isEmpty())
        recuperarNegocio();
    m_config = std::make_unique<Configuracion>(*m_almacen, *m_nube);
    m_red = std::make_unique<Cerrojo>(this);
    m_cajaLocal = std::make_unique<CajaLocal>(*m_bd, *m_nube, *m_identidad, *m_reloj);
    m_colaVentas = std::make_unique<ColaVentas>(*m_bd, *m_nube, *m_identidad, *m_cajaLocal, *m_red, *m_reloj);
    m_pendientes = std::make_unique<Pendientes>(*m_bd, *m_nube, *m_identidad, *m_cajaLocal, *m_red, *m_reloj);
    m_rechazos = std::make_unique<RechazosEnCola>(*m_bd, *m_identidad, *m_colaVentas, *m_pendientes, *m_reloj);
    m_sync = std::make_unique<Sincronizacion>(*m_bd, *m_almacen, *m_nube, *m_identidad, *m_config, *m_colaVentas,
                                              *m_pendientes, *m_reloj);
    m_consultas = std::make_unique<ConsultasVivas>(*m_bd);
    definirConsultas();
    conectarEventos();
    registrarComandos();
    // Damage a statement would only meet later (a page no start-up read touches) is looked
    // for now, away from this thread, so that the first screen waits for nothing.
    m_bd->comprobarIntegridad();
}

bool ServiciosDatos::bdCompleta(const QString &rutaBd)
{
    auto testigo = std::make_unique<TestigoBd>(rutaBd);
    const Resultado<Faltante> falta = testigo->faltante(*m_bd);
    if (!falta) {
        // Damage met on the way is told as damage (alDanarseBd); anything else leaves the start
        // as it was, and the witness as it was found for the next start to compare.
        qWarning().noquote() << "murendal-local: no se pudo comparar el archivo de datos con su testigo:" << falta.error();
        return true;
    }
    if (falta.valor().hay()) {
        const QString queFalta = textoFaltante(falta.valor());
        qCritical().noquote() << "murendal-local: al archivo de datos" << rutaBd << "le falta lo último guardado:" << queFalta;
        m_errorApertura = QStringLiteral("Faltan datos en el archivo de datos %1. No se borró nada: sigue las "
                                         "indicaciones en pantalla.")
                              .arg(QLatin1String(kArchivoBd));
        m_problemas.append({QString::fromLatin1(kArchivoBd), rutaBd,
                            QStringLiteral("Al archivo de datos de este equipo le falta lo último que se guardó en él: "
                                           "%1. Puede que se haya perdido o dañado su registro de escritura (%2-wal) o "
                                           "que se haya puesto en su lugar una copia anterior. No se borró nada. Lo que "
                                           "ya se había subido está a salvo en la nube; lo demás solo soporte puede "
                                           "intentar recuperarlo de estos archivos. Para volver a trabajar, guárdalos "
                                           "aparte y empieza de nuevo con lo que el archivo aún tiene; después cierra y "
                                           "vuelve a abrir el programa.")
                                .arg(queFalta, QLatin1String(kArchivoBd)),
                            true, QStringLiteral("Faltan datos de este equipo")});
        // Nothing more is written to it: what is left of its log stays as it was found.
        m_bd->cerrar();
        m_bd.reset();
        return false;
    }
    if (m_bd->danada())
        return true;
    if (auto r = testigo->seguir(*m_bd); !r)
        qWarning().noquote() << "murendal-local: el testigo del archivo de datos no se pudo escribir:" << r.error();
    m_testigo = std::move(testigo);
    return true;
}

QString ServiciosDatos::textoAlmacenRescatado(const RescateAlmacen &r, bool conSesion)
{
    QString texto = QStringLiteral("El almacén local de este equipo estaba dañado; se guardó aparte como %1 y se "
                                   "empezó uno nuevo con lo que se pudo leer de él.")
                        .arg(QFileInfo(r.aparte).fileName());
    if (!r.completo)
        texto += QStringLiteral(" No se pudo leer todo: pueden faltar algunos ajustes de este equipo.");
    texto += conSesion ? QStringLiteral(" La sesión se conservó: lo que falta por subir sube solo.")
                       : QStringLiteral(" Se perdió la sesión. Las ventas sin subir siguen a salvo: entra de nuevo con "
                                        "tu correo y contraseña (con internet) para que se suban.");
    return texto;
}

void ServiciosDatos::avisarProblemas()
{
    m_puente.emitirEvento(QStringLiteral("archivosDanados"), problemas());
}

void ServiciosDatos::alDanarseBd()
{
    if (m_bdDanada)
        return;
    m_bdDanada = true;
    // Every data command answers this from now on; nothing more is written to the file.
    m_errorApertura = QStringLiteral("Se encontró un daño en el archivo de datos %1. No se borró nada: sigue las "
                                     "indicaciones en pantalla.")
                          .arg(QLatin1String(kArchivoBd));
    m_problemas.append({QString::fromLatin1(kArchivoBd), m_bd->ruta(),
                        QStringLiteral("Se encontró un daño en el archivo de datos de este equipo. No se borró nada. "
                                       "Para volver a trabajar, guárdalo aparte y empieza de nuevo: lo que aún se pueda "
                                       "leer de él (las ventas y los registros sin subir, las cajas, el carrito y el "
                                       "último ticket) pasa al archivo nuevo y sube primero; después cierra y vuelve a "
                                       "abrir el programa."),
                        true, QStringLiteral("Los datos de este equipo están dañados")});
    if (m_sync)
        m_sync->detenerCadencia();
    avisarProblemas();
}

// The device's own tables, and any other table a part of the program made, from the damaged
// file into a new one at the same place; the downloaded tables come down again.
Resultado<QJsonObject> ServiciosDatos::apartarBd()
{
    const QString ruta = QDir(m_ajustes.carpetaPerfil).filePath(QLatin1String(kArchivoBd));
    QStringList propias, descargadas = tablasCatalogo() + tablasVentana();
    for (const TablaLocal &t : tablasLocales())
        if (t.grupo == Grupo::Dispositivo)
            propias << QString::fromLatin1(t.nombre);
    // The counts are made again from their tables when the new file opens.
    const Rescate rescate = rescatar(ruta, propias, OtrasTablas::Si, descargadas + QStringList{"conteos"});
    if (m_bd)
        m_bd->cerrar();
    m_testigo.reset(); // it goes aside with the file it witnessed
    const QString aparte = apartarArchivo(ruta);
    if (aparte.isEmpty())
        return Fallo{QStringLiteral("No se pudo guardar aparte el archivo dañado. Revisa que la carpeta de datos se "
                                    "pueda escribir.")};
    qCritical().noquote() << "murendal-local: el archivo de datos dañado quedó en" << aparte;
    auto nueva = BdLocal::abrir(ruta);
    Resultado<void> escrito = nueva ? Resultado<void>() : Resultado<void>(Fallo{nueva.error()});
    if (nueva) {
        BdLocal &bd = *nueva.valor();
        escrito = bd.transaccion([&]() -> Resultado<void> {
            for (const TablaRescatada &t : rescate.tablas) {
                if (t.filas.isEmpty())
                    continue;
                const auto existe = bd.fila(QStringLiteral("SELECT 1 AS hay FROM sqlite_schema WHERE type = 'table' AND "
                                                           "name = ?"),
                                            {t.tabla});
                if (!existe)
                    return Fallo{existe.error()};
                if (!existe.valor() && !t.crear.isEmpty())
                    if (auto r = bd.ejecutar(t.crear); !r)
                        return r;
                if (auto r = bd.insertarFilas(t.tabla, t.columnas, t.filas, Reemplazar::Si); !r)
                    return r;
            }
            return {};
        });
    }
    if (!escrito)
        qCritical().noquote() << "murendal-local: no se pudo escribir lo rescatado:" << escrito.error();
    return QJsonObject{{"aparte", QFileInfo(aparte).fileName()}, {"aviso", avisoRescate(rescate, escrito)}};
}

QString ServiciosDatos::avisoRescate(const Rescate &rescate, const Resultado<void> &escrito)
{
    const auto sinSubir = [](const TablaRescatada &t) {
        return std::count_if(t.filas.cbegin(), t.filas.cend(),
                             // Neither uploaded nor discarded (2).
                             [](const QJsonObject &f) {
                                 const QJsonValue s = f.value("subida");
                                 return !bandera(s) && s.toVariant().toInt() != 2;
                             });
    };
    QStringList pasaron, faltan;
    for (const TablaRescatada &t : rescate.tablas) {
        QString parte, nombre = t.tabla;
        if (t.tabla == QLatin1String("ventas_pendientes")) {
            nombre = QStringLiteral("las ventas sin subir");
            if (const qsizetype n = sinSubir(t))
                parte = cuantos(n, "venta sin subir", "ventas sin subir");
        } else if (t.tabla == QLatin1String("pendientes")) {
            nombre = QStringLiteral("los registros sin subir");
            if (const qsizetype n = sinSubir(t))
                parte = cuantos(n, "registro sin subir", "registros sin subir");
        } else if (t.tabla == QLatin1String("cajas_locales")) {
            nombre = QStringLiteral("las cajas de este equipo");
            if (!t.filas.isEmpty())
                parte = cuantos(t.filas.size(), "caja de este equipo", "cajas de este equipo");
        } else if (t.tabla == QLatin1String("ultimo_ticket")) {
            nombre = QStringLiteral("el último ticket");
            if (!t.filas.isEmpty())
                parte = nombre;
        } else if (t.tabla == QLatin1String("carritos")) {
            nombre = QStringLiteral("el carrito guardado");
            if (!t.filas.isEmpty())
                parte = nombre;
        }
        if (!parte.isEmpty())
            pasaron << parte;
        if (!t.completa)
            faltan << nombre;
    }
    QString texto;
    if (!escrito)
        texto = QStringLiteral("No se pudo escribir el archivo nuevo (%1): todo sigue en el archivo guardado aparte; "
                               "guárdalo para soporte.")
                    .arg(escrito.error());
    else if (!rescate.esquemaLegible)
        texto = QStringLiteral("No se pudo leer nada del archivo dañado: si tenía ventas sin subir, siguen en el archivo "
                               "guardado aparte; guárdalo para soporte.");
    else if (pasaron.isEmpty())
        texto = QStringLiteral("No había ventas ni registros sin subir.");
    else
        texto = QStringLiteral("Pasaron al archivo nuevo: %1. Lo que falta por subir sube primero, apenas el programa "
                               "vuelva a abrir con internet.")
                    .arg(enumerar(pasaron));
    if (escrito && rescate.esquemaLegible && !faltan.isEmpty())
        texto += QStringLiteral(" Hay partes que no se pudieron leer (%1): siguen en el archivo guardado aparte; "
                                "guárdalo para soporte.")
                     .arg(enumerar(faltan));
    return texto;
}

bool ServiciosDatos::bdConDatos(BdLocal &bd)
{
    const auto f = bd.fila(QStringLiteral("SELECT EXISTS (SELECT 1 FROM productos) OR EXISTS (SELECT 1 FROM "
                                          "ventas_pendientes) OR EXISTS (SELECT 1 FROM pendientes) OR EXISTS (SELECT 1 "
                                          "FROM cajas_locales) AS hay"));
    return f && f.valor() && bandera(f.valor()->value("hay"));
}

// A store that lost its keys would forget whose data this is: the database still says.
void ServiciosDatos::recuperarNegocio()
{
    if (m_identidad->leerNegocioActivo())
        return;
    QString negocio = m_identidad->negocioDeProductos();
    if (negocio.isEmpty()) {
        const auto f = m_bd->fila(QStringLiteral(
            "SELECT negocio_id FROM (SELECT negocio_id, creada_at FROM ventas_pendientes UNION ALL SELECT negocio_id, "
            "creada_at FROM pendientes) WHERE COALESCE(negocio_id, '') <> '' ORDER BY creada_at DESC LIMIT 1"));
        if (f && f.valor())
            negocio = f.valor()->value("negocio_id").toString();
    }
    if (!negocio.isEmpty())
        if (auto r = m_almacen->guardar(QString::fromLatin1(kClaveNegocioActivo), negocio); !r)
            qCritical().noquote() << "murendal-local: no se pudo recordar el negocio:" << r.error();
}

QJsonArray ServiciosDatos::problemas() const
{
    QJsonArray a;
    for (const ProblemaArchivo &p : m_problemas) {
        QJsonObject o{{"archivo", p.archivo}, {"ruta", p.ruta}, {"texto", p.texto}, {"grave", p.grave}};
        if (!p.titulo.isEmpty())
            o.insert("titulo", p.titulo);
        a.append(o);
    }
    return a;
}

void ServiciosDatos::fijarReloj(const Reloj &reloj)
{
    *m_reloj = reloj; // every service holds the same clock by reference
}

ServiciosDatos::~ServiciosDatos()
{
    if (m_sync)
        m_sync->detenerCadencia();
}

void ServiciosDatos::conectarEventos()
{
    // Each window learns of a change of the local store as it would of its storage event;
    // the session (with its tokens) never crosses the bridge.
    connect(m_almacen.get(), &AlmacenLocal::cambiado, this,
            [this](const QString &clave, const std::optional<QString> &valor) {
                if (claveReservada(clave))
                    return;
                m_puente.emitirEvento(QStringLiteral("almacen"),
                                      QJsonObject{{"clave", clave}, {"valor", opcionalONulo(valor)}});
                if (clave == QLatin1String(kClaveNegocioActivo))
                    m_consultas->invalidar({QStringLiteral("negocio-activo")});
                if (clave == QLatin1String(kClaveConfig))
                    m_consultas->invalidar({QStringLiteral("config")});
            });
    connect(m_nube.get(), &ClienteNube::sesionCambiada, this, [this](const QString &evento) {
        // A live query ends with the user who opened it: after a sign-out or a sign-in nothing
        // reaches a page under the access of the one before. The pages hear the event below and
        // subscribe again, as the new user.
        if (evento == QLatin1String("SIGNED_OUT") || evento == QLatin1String("SIGNED_IN"))
            m_consultas->cerrarTodas();
        // What follows the signed-in user reads again (the cash summary, the user's own profile).
        m_consultas->invalidar({QStringLiteral("usuario")});
        const auto s = m_nube->sesion();
        m_puente.emitirEvento(QStringLiteral("sesion"),
                              QJsonObject{{"evento", evento},
                                          {"usuario", s ? QJsonValue(QJsonObject{{"id", s->usuarioId}, {"email", s->email}})
                                                        : QJsonValue(QJsonValue::Null)}});
    });
    connect(m_sync.get(), &Sincronizacion::paseTerminado, this, [this](const QString &pase, const QJsonObject &r) {
        QJsonObject datos = r;
        datos.insert("pase", pase);
        m_puente.emitirEvento(QStringLiteral("sync"), datos);
    });
    connect(m_sync.get(), &Sincronizacion::cambioVivo, this,
            [this](const QString &tabla) { m_puente.emitirEvento(QStringLiteral("vivo"), QJsonObject{{"tabla", tabla}}); });
    connect(m_sync.get(), &Sincronizacion::estadoCambiado, this,
            [this] { m_puente.emitirEvento(QStringLiteral("estadoSync"), m_sync->estadoJson()); });
    connect(m_consultas.get(), &ConsultasVivas::cambios, this, [this](int conexion, const QString &, const QByteArray &datos) {
        m_puente.emitirEventoJsonA(conexion, QStringLiteral("consulta"), datos);
    });
    connect(&m_puente, &Puente::conexionCerrada, m_consultas.get(), &ConsultasVivas::cerrarConexion);
    // A page that went away without stopping its cadence (closed, reloaded) stops it now.
    connect(&m_puente, &Puente::conexionCerrada, m_sync.get(), &Sincronizacion::detenerCadenciaPara);
}

void ServiciosDatos::definirConsultas()
{
    const auto fija = [](const char *sql) {
        return [sql](const QJsonObject &) -> Resultado<SentenciaViva> {
            return SentenciaViva{QString::fromUtf8(sql), {}};
        };
    };
    ConsultasVivas &c = *m_consultas;
    m_cajaLocal->definirConsultas(c);
    m_colaVentas->definirConsultas(c);
    m_pendientes->definirConsultas(c);
    c.definir("ventasConteo", fija("SELECT n FROM conteos WHERE id = 'ventas'"));
    // What the sidebar and the home screen show of the catalogue: its size, not its rows.
    c.definir("productosConteo", fija("SELECT count(*) AS n FROM productos WHERE activo = 1"));
    // The refused rows of both queues, with what settling them does.
    m_rechazos->definirConsultas(c);
    // Rows a former business left on this device: never uploaded while another business is
    // active, so they are shown apart instead of counting as unsent forever.
    c.definir("pendientesOtroNegocio", [this](const QJsonObject &) -> Resultado<SentenciaViva> {
        const QJsonValue n = opcionalONulo(m_identidad->leerNegocioActivo());
        return SentenciaViva{QStringLiteral("SELECT 'venta' AS tipo, id, negocio_id, error, creada_at FROM ventas_pendientes "
                                            "WHERE subida = 0 AND ? IS NOT NULL AND negocio_id <> ? UNION ALL SELECT tipo, "
                                            "id, negocio_id, error, creada_at FROM pendientes WHERE subida = 0 AND ? IS NOT "
                                            "NULL AND negocio_id <> ? ORDER BY creada_at"),
                             {n, n, n, n}};
    }, {"negocio-activo"});
    c.definir("clientesActivos",
              fija("SELECT id, nombre, rut, puntos, telefono FROM clientes WHERE activo = 1 OR activo IS NULL "
                   "ORDER BY nombre, id"),
              {}, filasDe("clientes", {"nombre", "id"}));
    // The signed-in user's own row: what every role may read of the staff list.
    c.definir("perfilPropio", [this](const QJsonObject &) -> Resultado<SentenciaViva> {
        const QString uid = m_nube->usuarioDelEquipo();
        return SentenciaViva{QStringLiteral("SELECT id, rol, nombre FROM perfiles WHERE id = ?"),
                             {uid.isEmpty() ? QJsonValue() : QJsonValue(uid)}};
    }, {"usuario"});
    c.definir("cajaSesiones",
              fija("SELECT id, cajero_id, apertura_monto, apertura_at, estado FROM caja_sesiones ORDER BY apertura_at"));
}

// A command that answers at once; without the database it says why instead.
void ServiciosDatos::sincrono(const QString &nombre, ComandoSincrono f)
{
    m_puente.registrarSincrono(nombre, [this, f](const QJsonObject &args, const Llamada &) -> Resultado<QJsonValue> {
        if (!m_errorApertura.isEmpty())
            return Fallo{m_errorApertura};
        return f(args);
    });
}

// A command that answers when its coroutine ends; without the database it says why instead.
void ServiciosDatos::asincrono(const QString &nombre, ComandoAsincrono f)
{
    m_puente.registrar(nombre, [this, f](const QJsonObject &args, const Llamada &, Respuesta responder) {
        if (!m_errorApertura.isEmpty()) {
            responder(Fallo{m_errorApertura});
            return;
        }
        // Detached: it answers through responder and frees itself when it ends.
        (void)[](ComandoAsincrono f, QJsonObject args, Respuesta responder) -> Tarea<void> {
            const Resultado<QJsonValue> r = co_await f(args);
            responder(r);
        }(f, args, std::move(responder));
    });
}

void ServiciosDatos::registrarComandos()
{
    registrarComandosArchivos();
    registrarComandosSuscripcion();
    registrarComandosAlmacen();
    registrarComandosSesion();
    registrarComandosConfig();
    registrarComandosSync();
}

// Damaged files: told at start; the database is set aside only when the user asks.
void ServiciosDatos::registrarComandosArchivos()
{
    // Answers {aparte: the damaged file's new name, aviso: what went into the new file and
    // what could not be read}; asked again, the same answer (the new file is not set aside).
    m_puente.registrarSincrono(QStringLiteral("apartarArchivoDanado"),
                               [this](const QJsonObject &, const Llamada &) -> Resultado<QJsonValue> {
        if (m_apartado)
            return QJsonValue(*m_apartado);
        if (m_bd && !m_bdDanada)
            return Fallo{QStringLiteral("El archivo de datos no está dañado.")};
        const Resultado<QJsonObject> r = apartarBd();
        if (!r)
            return Fallo{r.error()};
        m_apartado = r.valor();
        return QJsonValue(r.valor());
    });
}

// Live queries.
void ServiciosDatos::registrarComandosSuscripcion()
{
    m_puente.registrarJson(QStringLiteral("suscribir"), [this](const QJsonObject &args, const Llamada &llamada, RespuestaJson r) {
        if (!m_errorApertura.isEmpty())
            return r(Fallo{m_errorApertura});
        r(m_consultas->suscribir(llamada.conexion, args.value("consulta").toString(), args.value("params").toObject()));
    });
    m_puente.registrar(QStringLiteral("desuscribir"), [this](const QJsonObject &args, const Llamada &llamada, Respuesta r) {
        if (m_consultas)
            m_consultas->desuscribir(llamada.conexion, args.value("sub").toString());
        r(QJsonValue());
    });
}

// The local store (every key but the session).
void ServiciosDatos::registrarComandosAlmacen()
{
    const auto claveValida = [](const QString &clave) -> Resultado<QString> {
        if (clave.isEmpty())
            return Fallo{QStringLiteral("Falta la clave")};
        if (claveReservada(clave))
            return Fallo{QStringLiteral("Esa clave no se puede leer ni escribir desde la pantalla")};
        return clave;
    };
    sincrono("almacenLeer", [this, claveValida](const QJsonObject &a) -> Resultado<QJsonValue> {
        const auto clave = claveValida(a.value("clave").toString());
        if (!clave)
            return Fallo{clave.error()};
        return opcionalONulo(m_almacen->leer(clave.valor()));
    });
    sincrono("almacenGuardar", [this, claveValida](const QJsonObject &a) -> Resultado<QJsonValue> {
        const auto clave = claveValida(a.value("clave").toString());
        if (!clave)
            return Fallo{clave.error()};
        // A page's keys hold a printer's name or a toggle: nothing longer is kept for it.
        if (const auto largo = textoMuyLargo(a.value("valor").toString(), Largo::Almacen, QStringLiteral("Valor")))
            return Fallo{*largo};
        return comoValor(m_almacen->guardar(clave.valor(), a.value("valor").toString()));
    });
    sincrono("almacenBorrar", [this, claveValida](const QJsonObject &a) -> Resultado<QJsonValue> {
        const auto clave = claveValida(a.value("clave").toString());
        if (!clave)
            return Fallo{clave.error()};
        return comoValor(m_almacen->borrar(clave.valor()));
    });
}

// Session (never the tokens) and identity.
void ServiciosDatos::registrarComandosSesion()
{
    sincrono("sesion", [this](const QJsonObject &) -> Resultado<QJsonValue> {
        const auto s = m_nube->sesion();
        if (!s)
            return QJsonValue();
        return QJsonValue(QJsonObject{{"usuario", QJsonObject{{"id", s->usuarioId}, {"email", s->email}}}});
    });
    asincrono("entrarConClave", [this](QJsonObject a) -> Tarea<Resultado<QJsonValue>> {
        const Resultado<QString> r = co_await m_nube->entrarConClave(argTexto(a, "email"), argTexto(a, "clave"));
        // Without an answer nothing was checked: saying the password is wrong would mislead.
        if (!r && r.error() == QLatin1String(kTextoSinConexion))
            co_return Fallo{QStringLiteral("No se pudo conectar con el servidor. Revisa la conexión a internet e "
                                           "intenta de nuevo.")};
        if (!r)
            co_return Fallo{QStringLiteral("Correo o contraseña incorrectos.")};
        co_return QJsonValue(QJsonObject{{"usuarioId", r.valor()}});
    });
    asincrono("recuperarClave", [this](QJsonObject a) -> Tarea<Resultado<QJsonValue>> {
        const Resultado<void> r = co_await m_nube->recuperarClave(argTexto(a, "email"));
        co_return comoValor(r);
    });
    // Google sign-in and the sign-out are the shell's: it keeps the PKCE verifier in the core
    // and uses the client directly, so no command lets a page bring its own; the sign-out
    // also clears the device flag.
    sincrono("usuarioActual", [this](const QJsonObject &) -> Resultado<QJsonValue> {
        return opcionalONulo(m_identidad->usuarioActual());
    });
}

// Configuration and rates.
void ServiciosDatos::registrarComandosConfig()
{
    sincrono("leerConfig", [this](const QJsonObject &) -> Resultado<QJsonValue> { return QJsonValue(m_config->leerConfig()); });
    // The configuration and the day's rates are written by the doors that own them: the
    // settings screen's and the cash opening's.
}

// Sync.
void ServiciosDatos::registrarComandosSync()
{
    asincrono("sincronizarTodo", [this](QJsonObject a) -> Tarea<Resultado<QJsonValue>> {
        const ResultadoPase r = co_await m_sync->sincronizarTodo(a.value("forzar").toBool() ? Forzar::Si : Forzar::No);
        co_return QJsonValue(r.json());
    });
    asincrono("refrescoLigero", [this](QJsonObject) -> Tarea<Resultado<QJsonValue>> {
        const ResultadoPase r = co_await m_sync->refrescoLigero();
        co_return QJsonValue(r.json());
    });
    // The cadence belongs to the pages that started it: it stops when the last one stops it
    // or goes away.
    m_puente.registrarSincrono(QStringLiteral("iniciarCadencia"),
                               [this](const QJsonObject &, const Llamada &llamada) -> Resultado<QJsonValue> {
        if (!m_errorApertura.isEmpty())
            return Fallo{m_errorApertura};
        m_sync->iniciarCadenciaPara(llamada.conexion);
        return QJsonValue();
    });
    m_puente.registrarSincrono(QStringLiteral("detenerCadencia"),
                               [this](const QJsonObject &, const Llamada &llamada) -> Resultado<QJsonValue> {
        if (m_sync)
            m_sync->detenerCadenciaPara(llamada.conexion);
        return QJsonValue();
    });
    sincrono("estadoSync", [this](const QJsonObject &) -> Resultado<QJsonValue> { return QJsonValue(m_sync->estadoJson()); });
    // What the backend refused waits for a person: sent again (one, or every one) or discarded.
    sincrono("reintentarAhora",
             [this](const QJsonObject &) -> Resultado<QJsonValue> { return comoValor(m_rechazos->reintentar(QString())); });
    sincrono("reintentarRechazado", [this](const QJsonObject &a) -> Resultado<QJsonValue> {
        return comoValor(m_rechazos->reintentar(argTexto(a, "id")));
    });
    sincrono("descartarRechazado", [this](const QJsonObject &a) -> Resultado<QJsonValue> {
        return comoValor(m_rechazos->descartar(argTexto(a, "id")));
    });
    // The status box's repairs: refused sales of a closed session into the user's open box, a
    // close sent up past what still waits.
    sincrono("reasignarVentasRechazadas", [this](const QJsonObject &a) -> Resultado<QJsonValue> {
        return comoValor(m_colaVentas->reasignarVentasRechazadas(argTexto(a, "cajaId")));
    });
    sincrono("forzarCierre",
             [this](const QJsonObject &a) -> Resultado<QJsonValue> { return comoValor(m_cajaLocal->forzarCierre(argTexto(a, "id"))); });
}

} // namespace murendal
