// ServicioInventario on the bridge: its commands, its computed views and its live queries.
#include "servicio_inventario.h"
#include "servicio_inventario_comun.h"

#include "informes.h"

#include "data/configuracion.h"
#include "data/consultas_vivas.h"
#include "data/memoria.h"
#include "rules/busqueda.h"
#include "rules/existencias.h"
#include "rules/lectura_json.h"
#include "rules/negocio.h"
#include "rules/numeros.h"

namespace murendal::inventario {

using datos::Filas;

// ---------------------------------------------------------------- bridge

void ServicioInventario::registrarComandos(Puente &puente)
{
    const auto comando = [&puente](const char *nombre, std::function<Resultado<QJsonObject>(const QJsonObject &)> f) {
        puente.registrarSincrono(QLatin1String(nombre), [f](const QJsonObject &a, const Llamada &) -> Resultado<QJsonValue> {
            const auto r = f(a);
            if (!r)
                return Fallo{r.error()};
            return QJsonValue(r.valor());
        });
    };
    comando("leerProducto", [this](const QJsonObject &a) { return producto(a.value("id").toString()); });
    comando("guardarFichaProducto", [this](const QJsonObject &a) { return guardarProducto(a); });
    comando("resumenCompra",
            [this](const QJsonObject &a) -> Resultado<QJsonObject> { return resumenCompra(a.value("lineas").toArray()); });
    comando("registrarCompra", [this](const QJsonObject &a) { return comprar(a); });
    comando("ajustarStock", [this](const QJsonObject &a) { return ajustar(a); });
    comando("registrarConteo", [this](const QJsonObject &a) { return contar(a); });
    comando("altaProveedor", [this](const QJsonObject &a) { return crearProveedor(a); });
}

namespace {

class VistaFunciones : public Vista
{
public:
    VistaFunciones(std::function<Resultado<void>()> c, std::function<QJsonValue(const QJsonObject &)> p)
        : m_calcular(std::move(c)), m_presentar(std::move(p))
    {
    }
    Resultado<void> calcular() override { return m_calcular(); }
    QJsonValue presentar(const QJsonObject &params) const override { return m_presentar(params); }

private:
    std::function<Resultado<void>()> m_calcular;
    std::function<QJsonValue(const QJsonObject &)> m_presentar;
};

} // namespace

void ServicioInventario::definirVistas()
{
    // The catalogue is kept while a screen shows a view of it, and let go with the last one:
    // a shop's catalogue takes tens of megabytes that the sale screen does not need.
    static const QSet<QString> vistasDelCatalogo = {"inventario", "selector", "reposicion", "preciosMargen",
                                                    "listaPrecios", "bajaRotacion"};
    connect(&m_vistas, &VistasVivas::cerrada, this, [this] {
        if (!m_catalogo || m_vistas.suscripciones(vistasDelCatalogo) > 0)
            return;
        m_catalogo.reset();
        datos::devolverMemoriaLibre();
    });
    const QStringList delCatalogo = {"productos", "lotes", "categorias", "pendientes"};
    // A view over the catalogue: its result is the shared catalogue, its parameters a filter.
    const auto sobreCatalogo = [this](std::function<QJsonValue(const Catalogo &, const QJsonObject &)> p) {
        return [this, p] {
            return std::make_unique<VistaFunciones>(
                [this]() -> Resultado<void> {
                    const auto c = catalogo();
                    if (!c)
                        return Fallo{c.error()};
                    return {};
                },
                [this, p](const QJsonObject &params) -> QJsonValue {
                    return m_catalogo ? p(*m_catalogo, params) : QJsonValue();
                });
        };
    };
    m_vistas.definir("inventario", delCatalogo, sobreCatalogo([](const Catalogo &c, const QJsonObject &q) {
                         return QJsonValue(c.pagina(q.value("texto").toString(), q.value("estado").toString()));
                     }));
    m_vistas.definir("selector", delCatalogo, sobreCatalogo([](const Catalogo &c, const QJsonObject &q) {
                         if (!q.value("id").toString().isEmpty())
                             return QJsonValue(c.elegido(q.value("id").toString()));
                         return QJsonValue(c.buscar(q.value("texto").toString()));
                     }));
    m_vistas.definir("reposicion", delCatalogo,
                     sobreCatalogo([](const Catalogo &c, const QJsonObject &) { return QJsonValue(reposicion(c)); }));
    m_vistas.definir("preciosMargen", delCatalogo + QStringList{QString::fromLatin1(datos::kClaveConfig)},
                     sobreCatalogo([this](const Catalogo &c, const QJsonObject &) {
                         return QJsonValue(preciosBajoMargen(c, porcentajeIva(m_fuentes.config())));
                     }));
    m_vistas.definir("listaPrecios", delCatalogo, sobreCatalogo([](const Catalogo &c, const QJsonObject &q) {
                         return QJsonValue(listaPrecios(c, q.value("texto").toString()));
                     }));
    // Views with rows of their own.
    const auto conFilas = [this](QString sql, std::function<QJsonValue(const Filas &, const QJsonObject &)> p,
                                 bool conCatalogo = false) {
        return [this, sql, p, conCatalogo] {
            auto filas = std::make_shared<Filas>();
            return std::make_unique<VistaFunciones>(
                [this, sql, filas, conCatalogo]() -> Resultado<void> {
                    if (conCatalogo)
                        if (const auto c = catalogo(); !c)
                            return Fallo{c.error()};
                    auto f = m_bd.filas(sql);
                    if (!f)
                        return Fallo{f.error()};
                    *filas = std::move(f.valor());
                    return {};
                },
                [filas, p](const QJsonObject &params) { return p(*filas, params); });
        };
    };
    m_vistas.definir(
        "bajaRotacion", delCatalogo + QStringList{"movimientos_stock"},
        conFilas(QStringLiteral("SELECT producto_id, sum(-CAST(cantidad AS REAL)) AS vendidas FROM movimientos_stock "
                                "WHERE tipo = 'venta' GROUP BY producto_id"),
                 [this](const Filas &f, const QJsonObject &) -> QJsonValue {
                     QHash<QString, double> vendidas;
                     for (const QJsonObject &v : f)
                         vendidas.insert(v.value("producto_id").toString(), numeroO0(v.value("vendidas")));
                     return m_catalogo ? QJsonValue(bajaRotacion(*m_catalogo, vendidas)) : QJsonValue();
                 },
                 true));
    m_vistas.definir("vencimientos", {"lotes", "productos"},
                     conFilas(QStringLiteral("SELECT l.id, p.nombre, l.numero_lote, l.fecha_vencimiento, l.cantidad FROM "
                                             "lotes l JOIN productos p ON p.id = l.producto_id WHERE l.fecha_vencimiento "
                                             "IS NOT NULL AND CAST(l.cantidad AS REAL) > 0 ORDER BY l.fecha_vencimiento "
                                             "LIMIT 500"),
                              [this](const Filas &f, const QJsonObject &) -> QJsonValue {
                                  return vencimientos(f, m_fuentes.ahoraMs());
                              }));
    m_vistas.definir("proveedores", {"proveedores"},
                     conFilas(QStringLiteral("SELECT id, nombre, rut, telefono, email FROM proveedores WHERE activo = 1 "
                                             "OR activo IS NULL ORDER BY nombre"),
                              [](const Filas &f, const QJsonObject &q) -> QJsonValue {
                                  return proveedores(f, q.value("texto").toString());
                              }));
    m_vistas.definir("movimientos", {"movimientos_stock", "perfiles"}, [this] {
        auto filas = std::make_shared<QHash<QString, Filas>>();
        return std::make_unique<VistaFunciones>(
            [filas]() -> Resultado<void> {
                filas->clear(); // read again per product at the next presentation
                return {};
            },
            [this, filas](const QJsonObject &q) -> QJsonValue {
                const QString producto = q.value("producto_id").toString();
                if (!filas->contains(producto)) {
                    const auto f = m_bd.filas(
                        QStringLiteral("SELECT m.id, m.tipo, m.cantidad, m.motivo, m.created_at, (SELECT nombre FROM "
                                       "perfiles WHERE id = m.usuario_id) AS responsable FROM movimientos_stock m WHERE "
                                       "m.producto_id = ? ORDER BY m.created_at DESC LIMIT 300"),
                        {producto});
                    filas->insert(producto, f ? f.valor() : Filas());
                }
                QJsonArray salida;
                for (const QJsonObject &m : filas->value(producto)) {
                    const double c = numeroO0(m.value("cantidad"));
                    salida.append(QJsonObject{{"id", m.value("id")},
                                              {"fecha", m.value("created_at")},
                                              {"movimiento", etiquetaMovimiento(m.value("tipo").toString())},
                                              {"entra", c > 0 ? QJsonValue(numeroATexto(c)) : QJsonValue()},
                                              {"sale", c < 0 ? QJsonValue(numeroATexto(-c)) : QJsonValue()},
                                              {"motivo", m.value("motivo")},
                                              {"responsable", m.value("responsable")}});
                }
                return salida;
            });
    });
}

void ServicioInventario::definirConsultas(datos::ConsultasVivas &c)
{
    const auto fija = [](const char *sql) {
        return [sql](const QJsonObject &) -> Resultado<datos::SentenciaViva> {
            return datos::SentenciaViva{QString::fromUtf8(sql), {}};
        };
    };
    c.definir("categoriasInventario", fija("SELECT id, nombre FROM categorias ORDER BY nombre"));
    c.definir("proveedoresActivos",
              fija("SELECT id, nombre FROM proveedores WHERE activo = 1 OR activo IS NULL ORDER BY nombre"));
    c.definir("comprasPorSubir", fija("SELECT id, descripcion, creada_at, error FROM pendientes WHERE tipo = "
                                                 "'compra' AND subida = 0 ORDER BY creada_at DESC"));
    c.definir("ajustesPorSubir", fija("SELECT id, descripcion, creada_at, error FROM pendientes WHERE tipo = "
                                                 "'ajuste' AND subida = 0 ORDER BY creada_at DESC"));
    // A purchase written here is "por subir" while its record waits; once the backend took it,
    // the row waits only for its folio, which the next download of purchases brings.
    c.definir("comprasRecientes",
              fija("SELECT c.id, c.folio, c.total, c.created_at, c.numero_factura, (SELECT nombre FROM proveedores p "
                   "WHERE p.id = c.proveedor_id) AS proveedor, EXISTS (SELECT 1 FROM pendientes q WHERE q.tipo = "
                   "'compra' AND q.subida = 0 AND json_valid(q.payload) AND json_extract(q.payload, '$.p_id') = c.id) "
                   "AS por_subir FROM compras c ORDER BY c.created_at DESC LIMIT 100"));
}

} // namespace murendal::inventario
