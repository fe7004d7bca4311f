// ServicioInventario: its construction, the catalogue it keeps and the helpers its files share.
// The product editor, purchases, stock adjustments and counts, and the bridge are each in a
// servicio_*.cpp of their own.
#include "servicio_inventario.h"
#include "servicio_inventario_comun.h"

#include "data/configuracion.h"
#include "data/memoria.h"
#include "data/identidad.h"
#include "data/pendientes.h"
#include "data/regla_cola.h"
#include "data/servicios_datos.h"
#include "data/sincronizacion.h"
#include "rules/lectura_json.h"

#include <QDateTime>
#include <QRegularExpression>

namespace murendal::inventario {

const QString kNoSeGuardo = QStringLiteral("No se pudo guardar.");

const QStringList &motivosAjuste()
{
    static const QStringList m = {"conteo", "merma", "correccion", "robo", "vencido", "otros"};
    return m;
}

QString idRegistro(const QJsonValue &v)
{
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    const QString t = v.toString().toLower();
    return uuid.match(t).hasMatch() ? t : datos::nuevoUuid();
}

ServicioInventario::ServicioInventario(Puente &puente, datos::BdLocal &bd, datos::Pendientes &pendientes,
                                       datos::ConsultasVivas &consultas, FuentesInventario fuentes, QObject *parent)
    : QObject(parent), m_bd(bd), m_pendientes(pendientes), m_fuentes(std::move(fuentes))
{
    if (!m_fuentes.ahoraMs)
        m_fuentes.ahoraMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!m_fuentes.config)
        m_fuentes.config = [] { return ConfigNegocio{}; };
    anotarAplicados();
    connect(&bd, &datos::BdLocal::filasCambiadas, this, [this](const datos::CambiosFilas &c) { m_lotes.anotar(c); });
    connect(&bd, &datos::BdLocal::tablasCambiadas, this, [this](const QSet<QString> &tablas) {
        static const QSet<QString> catalogo = {"productos", "categorias"};
        // Products change seldom and are read again whole; a sale moves a few lots (their
        // products are read again), a lots download the lots, an upload only the outbox.
        if (tablas.intersects(catalogo))
            m_catalogo.reset();
        m_porSubirSucio |= tablas.contains("pendientes");
    });
    // The margin report reads the IVA of the configuration, which is kept outside the tables.
    if (m_fuentes.almacen)
        connect(m_fuentes.almacen, &datos::AlmacenLocal::cambiado, this, [&consultas](const QString &clave) {
            if (clave == QLatin1String(datos::kClaveConfig))
                consultas.invalidar({clave});
        });
    registrarComandos(puente);
    definirCalculadas(consultas);
    definirConsultas(consultas);
}

// At start no download has come yet in this run: what went up before is taken as held by the
// lots this device has, the best guess until the first lots download says exactly.
void ServicioInventario::anotarAplicados()
{
    const auto subidos = m_pendientes.stockSubido();
    if (!subidos)
        return; // none is taken as held: at worst an adjustment starts from a count too high until the first download
    anotarAplicados(subidos.valor());
}

void ServicioInventario::anotarAplicados(const QSet<QString> &subidosAlPedir)
{
    m_aplicados = subidosAlPedir;
    m_aplicadosDe.clear();
    m_porSubirSucio = true;
}

void ServicioInventario::anotarAplicadosDe(const QSet<QString> &productos, const QSet<QString> &subidosAlPedir)
{
    const auto aplicados = std::make_shared<const QSet<QString>>(subidosAlPedir);
    for (const QString &p : productos)
        m_aplicadosDe.insert(p, aplicados);
    m_porSubirSucio = true;
}

Resultado<QHash<QString, double>> ServicioInventario::stockPorSubir()
{
    const auto registros = m_pendientes.registrosDeStock();
    if (!registros)
        return Fallo{registros.error()};
    QHash<QString, double> porSubir = datos::Pendientes::stockEnEspera(registros.valor(), m_aplicados);
    QHash<const QSet<QString> *, QStringList> porConjunto;
    for (auto it = m_aplicadosDe.cbegin(); it != m_aplicadosDe.cend(); ++it)
        porConjunto[it->get()] << it.key();
    for (auto it = porConjunto.cbegin(); it != porConjunto.cend(); ++it) {
        const QHash<QString, double> suyos = datos::Pendientes::stockEnEspera(registros.valor(), *it.key());
        for (const QString &p : it.value()) {
            if (suyos.contains(p))
                porSubir.insert(p, suyos.value(p));
            else
                porSubir.remove(p);
        }
    }
    return porSubir;
}

const FilaInventario *ServicioInventario::productoDelNegocio(const Catalogo &cat, const QString &id)
{
    const FilaInventario *p = cat.porId(id);
    if (!p)
        return nullptr;
    // The catalogue is the local products: a row another business left (before its wipe) is not this one's.
    const auto f = m_bd.fila(QStringLiteral("SELECT 1 AS si FROM productos WHERE id = ? AND ") + datos::sqlDelNegocio(),
                             datos::conNegocio({id}, m_fuentes.negocio ? m_fuentes.negocio() : std::nullopt));
    return f && f.valor() ? p : nullptr;
}

Resultado<const Catalogo *> ServicioInventario::catalogo()
{
    if (!m_catalogo) {
        const auto porSubir = stockPorSubir();
        if (!porSubir)
            return Fallo{porSubir.error()};
        auto c = Catalogo::leer(m_bd, porSubir.valor());
        if (!c)
            return Fallo{c.error()};
        m_catalogo = std::move(c.valor());
        datos::devolverMemoriaLibre(); // what the reading built and dropped, and a former catalogue
        m_porSubirSucio = false;
        m_lotes.olvidar();
        return &*m_catalogo;
    }
    if (m_lotes.todas() || m_lotes.hayFilas()) {
        const bool todas = m_lotes.todas();
        const auto r = todas ? m_catalogo->releerLotes(m_bd) : m_catalogo->releerLotesDe(m_bd, m_lotes.filasJson());
        if (!r) {
            m_lotes.releerTodo();
            return Fallo{r.error()};
        }
        m_lotes.olvidar();
        // The outbox part follows the lots when one may have gone (a deletion asks for a whole
        // read): an initial stock counts there once its local lot is gone. A sale only moves
        // quantities.
        m_porSubirSucio |= todas;
    }
    if (m_porSubirSucio) {
        const auto porSubir = stockPorSubir();
        if (!porSubir)
            return Fallo{porSubir.error()};
        m_catalogo->cambiarPorSubir(porSubir.valor());
        m_porSubirSucio = false;
    }
    return &*m_catalogo;
}

bool ServicioInventario::yaEncolado(const QString &tipo, const QString &pId)
{
    return m_pendientes.registroEncolado(tipo, pId);
}

// ---------------------------------------------------------------- typed quantities

ClaseNumero claseDeProducto(datos::BdLocal &bd, const QString &id)
{
    const auto f = bd.fila(QStringLiteral("SELECT por_peso FROM productos WHERE id = ?"), {id});
    return claseCantidad(f && f.valor() && bandera(f.valor()->value("por_peso")));
}

Resultado<std::optional<double>> campoDeLinea(const QJsonValue &v, ClaseNumero clase, const QString &campo,
                                              const QString &producto, double maximo)
{
    const QString nombre = producto.isEmpty() ? campo : QStringLiteral("%1 de %2").arg(campo, producto);
    const auto x = leerTecleado(textoDe(v), clase);
    if (!x)
        return Fallo{nombre + QStringLiteral(": ") + x.error()};
    if (x.valor() && *x.valor() > maximo)
        return Fallo{nombre + QStringLiteral(": Monto demasiado grande.")};
    return x;
}

ServicioInventario *crearServicioInventario(Puente &puente, ServiciosDatos &datos, QObject *parent)
{
    if (!datos.bd() || !datos.pendientes() || !datos.consultas())
        return nullptr; // the database did not open: the data layer's commands say so
    FuentesInventario f;
    f.config = [&datos] { return datos.configuracion() ? datos.configuracion()->leerConfigNegocio() : ConfigNegocio{}; };
    f.almacen = datos.almacen();
    f.negocio = [&datos] { return datos.identidad()->leerNegocioActivo(); };
    datos::Sincronizacion *sync = datos.sincronizacion();
    if (sync)
        f.bajarLotesDe = [sync](QStringList productos) { return sync->bajarLotesDe(std::move(productos)); };
    auto *s = new ServicioInventario(puente, *datos.bd(), *datos.pendientes(), *datos.consultas(), std::move(f), parent);
    if (sync) {
        QObject::connect(sync, &datos::Sincronizacion::lotesBajados, s,
                         qOverload<const QSet<QString> &>(&ServicioInventario::anotarAplicados));
        QObject::connect(sync, &datos::Sincronizacion::lotesDeBajados, s, &ServicioInventario::anotarAplicadosDe);
    }
    return s;
}

} // namespace murendal::inventario
