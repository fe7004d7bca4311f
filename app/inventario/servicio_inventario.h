// The inventory's commands and live views on the bridge.
//
// Commands (each answers a value, or the Spanish text to show where it happened):
//   leerProducto {id}                        → the editor's fields of one product, as text
//   guardarFichaProducto {id, inicial, valores} → {id, cambios}
//   resumenCompra {lineas}               → {lineas[{cantidad|null, subtotal, error|null}], total}
//   registrarCompra {proveedor_id, numero_factura, nota, lineas, pId} → {items}
//   ajustarStock {producto_id, nuevo, motivo, nota, pId} → {delta}
//   registrarConteo {lineas[{producto_id, actual, contado, pId}]} → {guardados}
//   altaProveedor {nombre, rut, telefono, email} → {id}
// Purchases, adjustments and counts carry the record's id (pId) from the page: a second press
// of the same form finds its record queued and queues nothing, and a count is queued in one
// transaction, every difference or none.
//
// Live queries computed in the core (data/consultas_vivas.h): inventario {texto, estado},
// selector {texto} | {id}, reposicion, preciosMargen, bajaRotacion, listaPrecios {texto},
// vencimientos, proveedores {texto}, movimientos {producto_id}. Plain live queries:
// categoriasInventario, proveedoresActivos, comprasPorSubir, comprasRecientes, ajustesPorSubir.
#pragma once

#include "catalogo.h"
#include "data/almacen_local.h"
#include "data/filas_seguidas.h"
#include "puente/puente.h"
#include "rules/config_negocio.h"

#include <functional>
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
    Resultado<QJsonObject> contar(const QJsonObject &args);
    Resultado<QJsonObject> crearProveedor(const QJsonObject &args);

    // A lots download came down holding these uploaded stock records (the sync engine's
    // `lotesBajados`); every other adjustment and purchase still adds to the stock here.
    void anotarAplicados(const QSet<QString> &subidosAlPedir);

    // The catalogue, read again only after a change of the tables it comes from.
    Resultado<const Catalogo *> catalogo();

private:
    void registrarComandos(Puente &puente);
    void definirCalculadas(datos::ConsultasVivas &consultas);
    void definirConsultas(datos::ConsultasVivas &consultas);
    bool yaEncolado(const QString &tipo, const QString &pId);

    datos::BdLocal &m_bd;
    datos::Pendientes &m_pendientes;
    FuentesInventario m_fuentes;
    std::optional<Catalogo> m_catalogo;
    QSet<QString> m_aplicados; // uploaded records the downloaded lots already hold
    datos::FilasSeguidas m_lotes{QStringLiteral("lotes"), QStringLiteral("producto_id")}; // written since the last read
    bool m_porSubirSucio = false;
    void anotarAplicados();
};

// Builds the service over the data layer's (one line in the host's core).
ServicioInventario *crearServicioInventario(Puente &puente, ServiciosDatos &datos, QObject *parent);

// The adjustment reasons, the first the default.
const QStringList &motivosAjuste();

} // namespace murendal::inventario
