// The inventory's commands and live views on the bridge.
//
// Commands (each answers a value, or the Spanish text to show where it happened):
//   leerProducto {id}                        → the editor's fields of one product, as text
//   guardarFichaProducto {id, inicial, valores} → {id, cambios}
//   resumenCompra {lineas}               → {lineas[{cantidad|null, subtotal, error|null}], total}
//   registrarCompra {proveedor_id, numero_factura, nota, lineas, pId} → {items}
//   ajustarStock {producto_id, nuevo, motivo, nota, pId} → {delta}
//   baseConteo {productos}                  → each product as the picker gives it, after their
//                                             lots came down again (when the backend answers)
//   registrarConteo {lineas[{producto_id, actual, contado, pId}]} → {guardados}
//   altaProveedor {nombre, rut, telefono, email} → {id}
// Purchases, adjustments and counts carry the record's id (pId) from the page: a second press
// of the same form finds its record queued and queues nothing, and a count is queued in one
// transaction, every difference or none. A count's base is the core's own stock, read after
// the counted products' lots came down again; a line whose "Sistema" (`actual`) is no longer
// that stock was counted against a base that moved, and the count is refused until it is
// counted again.
//
// Live queries computed in the core (data/consultas_vivas.h): inventario {texto, estado},
// selector {texto} | {id}, reposicion, preciosMargen, bajaRotacion, listaPrecios {texto},
// vencimientos, proveedores {texto}, movimientos {producto_id}. Plain live queries:
// categoriasInventario, proveedoresActivos, comprasPorSubir, comprasRecientes, ajustesPorSubir.
#pragma once

#include "catalogo.h"
#include "data/almacen_local.h"
#include "data/filas_seguidas.h"
#include "data/tarea.h"
#include "puente/puente.h"
#include "rules/config_negocio.h"

#include <functional>
#include <memory>
#include <optional>

namespace murendal {
class ServiciosDatos;
namespace datos {
class Pendientes;
class ConsultasVivas;
} // namespace datos
} // namespace murendal

namespace murendal::inventario {

struct FuentesInventario {
    std::function<ConfigNegocio()> config;
    std::function<qint64()> ahoraMs;
    // Where the configuration is kept: a change of it (the IVA) re-prices the margin report.
    datos::AlmacenLocal *almacen = nullptr;
    // The lots of some products brought down again from the backend (a count's base); none
    // where there is no sync (tests), and then the local lots are the base.
    std::function<datos::Tarea<Resultado<void>>(QStringList)> bajarLotesDe;
    // The active business, whose products a count may name (none: any local product).
    std::function<std::optional<QString>()> negocio;
};

class ServicioInventario : public QObject
{
    Q_OBJECT
public:
    ServicioInventario(Puente &puente, datos::BdLocal &bd, datos::Pendientes &pendientes,
                       datos::ConsultasVivas &consultas, FuentesInventario fuentes, QObject *parent = nullptr);

    Resultado<QJsonObject> producto(const QString &id);
    Resultado<QJsonObject> guardarProducto(const QJsonObject &args);
    QJsonObject resumenCompra(const QJsonArray &lineas) const;
    Resultado<QJsonObject> comprar(const QJsonObject &args);
    Resultado<QJsonObject> ajustar(const QJsonObject &args);
    datos::Tarea<Resultado<QJsonObject>> contar(QJsonObject args);
    datos::Tarea<Resultado<QJsonValue>> baseConteo(QJsonObject args);
    Resultado<QJsonObject> crearProveedor(const QJsonObject &args);

    // A lots download came down holding these uploaded stock records (the sync engine's
    // `lotesBajados`); every other adjustment and purchase still adds to the stock here.
    void anotarAplicados(const QSet<QString> &subidosAlPedir);
    // The same for the lots of some products alone: for those, these records are held.
    void anotarAplicadosDe(const QSet<QString> &productos, const QSet<QString> &subidosAlPedir);

    // The catalogue, read again only after a change of the tables it comes from.
    Resultado<const Catalogo *> catalogo();

private:
    void registrarComandos(Puente &puente);
    void definirCalculadas(datos::ConsultasVivas &consultas);
    void definirConsultas(datos::ConsultasVivas &consultas);
    bool yaEncolado(const QString &tipo, const QString &pId);
    // What the outbox adds to the downloaded lots, by product (m_aplicados, and for the products
    // whose lots came down alone since, their own).
    Resultado<QHash<QString, double>> stockPorSubir();
    // A product of the active business in the catalogue, or none.
    const FilaInventario *productoDelNegocio(const Catalogo &cat, const QString &id);

    datos::BdLocal &m_bd;
    datos::Pendientes &m_pendientes;
    FuentesInventario m_fuentes;
    std::optional<Catalogo> m_catalogo;
    QSet<QString> m_aplicados; // uploaded records the downloaded lots already hold
    // Products whose lots came down alone after the last whole download, with the records theirs hold.
    QHash<QString, std::shared_ptr<const QSet<QString>>> m_aplicadosDe;
    datos::FilasSeguidas m_lotes{QStringLiteral("lotes"), QStringLiteral("producto_id")}; // written since the last read
    bool m_porSubirSucio = false;
    void anotarAplicados();
};

// Builds the service over the data layer's (one line in the host's core).
ServicioInventario *crearServicioInventario(Puente &puente, ServiciosDatos &datos, QObject *parent);

// The adjustment reasons, the first the default.
const QStringList &motivosAjuste();

} // namespace murendal::inventario
