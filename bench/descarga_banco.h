// What the download benchmarks share: the data layer of one device over a backend that
// answers synchronously with pages of the program's tables, and the rows the backend's
// select=* brings (every column of a product, of a lot).
#pragma once

#include "data/almacen_local.h"
#include "data/bd_local.h"
#include "data/caja_local.h"
#include "data/cliente_nube.h"
#include "data/cola_ventas.h"
#include "data/identidad.h"
#include "data/pendientes.h"
#include "data/tiempo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <functional>

namespace banco {

using namespace murendal;
using namespace murendal::datos;

// A catalogue row with every column the backend's select=* brings.
inline QJsonObject producto(int i)
{
    return {{"id", QString("p%1").arg(i, 6, 10, QChar('0'))}, {"codigo_barras", QString::number(7800000000000LL + i)},
            {"nombre", QString("Producto %1").arg(i)}, {"principio_activo", QJsonValue()}, {"categoria_id", "c1"},
            {"precio_venta", "1990"}, {"precio_ref_usd", "2.1"}, {"tipo_receta", QJsonValue()},
            {"bioequivalente", false}, {"controlado", false}, {"stock_minimo", 2}, {"activo", true},
            {"es_servicio", false}, {"por_peso", false}, {"created_at", "2026-01-01T00:00:00.000Z"},
            {"updated_at", "2026-01-02 10:00:00.123456+00"}, {"dosis", QJsonValue()}, {"presentacion", "Caja"},
            {"titular_registro", QJsonValue()}, {"precio_unidad_medida", QJsonValue()}, {"num_principios", 0},
            {"categoria_terapeutica", QJsonValue()}, {"bajo_pedido", false}, {"control_saldo", false},
            {"precio_pendiente", false}, {"precio_mayoreo", QJsonValue()}, {"precio_ref_usd_mayoreo", QJsonValue()},
            {"opciones_precio", QJsonArray()}, {"negocio_id", "n1"}, {"codigo_caja", QJsonValue()},
            {"unidades_por_caja", 1}, {"foto_url", QJsonValue()}, {"no_isp", false}, {"sabores_requeridos", false}};
}

// Lot i, of product i modulo `productos`.
inline QJsonObject lote(int i, int productos)
{
    return {{"id", QString("l%1").arg(i, 6, 10, QChar('0'))},
            {"producto_id", QString("p%1").arg(i % productos, 6, 10, QChar('0'))},
            {"numero_lote", "A1"}, {"fecha_vencimiento", "2099-12-31"}, {"cantidad", "100"}, {"costo_unit", "990"},
            {"proveedor_id", QJsonValue()}, {"creado_por", "u1"}, {"created_at", "2026-01-01T00:00:00.000Z"},
            {"negocio_id", "n1"}};
}

// The page of `tabla` ("productos" or "lotes") from row `desde`, 500 rows at most of `filas`,
// as the JSON text the backend sends.
inline QByteArray paginaDe(const QString &tabla, int desde, int filas, int productos)
{
    QJsonArray pagina;
    for (int i = desde; i < std::min(filas, desde + 500); ++i)
        pagina.append(tabla == QLatin1String("productos") ? producto(i) : lote(i, productos));
    return QJsonDocument(pagina).toJson(QJsonDocument::Compact);
}

inline QList<QByteArray> paginasDe(const QString &tabla, int filas, int productos)
{
    QList<QByteArray> paginas;
    for (int p = 0; p < filas; p += 500)
        paginas.append(paginaDe(tabla, p, filas, productos));
    return paginas;
}

// Serves pages of the tables, answering synchronously: precomputed, or made when asked.
class TransportePaginas : public TransporteHttp
{
public:
    QHash<QString, QList<QByteArray>> paginas;                    // table → pages of 500
    std::function<QByteArray(const QString &tabla, int desde)> generar; // when set, instead
    void enviar(const PeticionHttp &p, std::function<void(RespuestaHttp)> alResponder) override
    {
        RespuestaHttp r;
        r.status = 200;
        const QString tabla = p.url.path().section('/', -1);
        const int desde = QUrlQuery(p.url).queryItemValue("offset").toInt();
        if (generar) {
            r.cuerpo = generar(tabla, desde);
        } else {
            const auto &lista = paginas[tabla];
            r.cuerpo = desde / 500 < lista.size() ? lista[desde / 500] : QByteArray("[]");
        }
        alResponder(r);
    }
};

// The data layer of one device of business n1 over that backend.
struct Base {
    QTemporaryDir dir;
    Reloj reloj;
    std::unique_ptr<BdLocal> bd;
    std::unique_ptr<AlmacenLocal> almacen;
    TransportePaginas transporte;
    std::unique_ptr<ClienteNube> nube;
    std::unique_ptr<Identidad> identidad;
    QObject contexto; // where the network lock's waiters resume
    std::unique_ptr<Cerrojo> red;
    std::unique_ptr<CajaLocal> cajaLocal;
    std::unique_ptr<ColaVentas> colaVentas;
    std::unique_ptr<Pendientes> pendientes;
    Base()
    {
        bd = std::move(BdLocal::abrir(dir.filePath("murendal-local-v2.db")).valor());
        almacen = std::move(AlmacenLocal::abrir(dir.filePath("almacen.db")).valor());
        if (auto r = almacen->guardar(kClaveNegocioActivo, "n1"); !r)
            qFatal("%s", qPrintable(r.error()));
        nube = std::make_unique<ClienteNube>(transporte, *almacen, QUrl("http://127.0.0.1:1"), "k", reloj);
        identidad = std::make_unique<Identidad>(*bd, *almacen, *nube);
        red = std::make_unique<Cerrojo>(&contexto);
        cajaLocal = std::make_unique<CajaLocal>(*bd, *nube, *identidad, reloj);
        colaVentas = std::make_unique<ColaVentas>(*bd, *nube, *identidad, *cajaLocal, *red, reloj);
        pendientes = std::make_unique<Pendientes>(*bd, *nube, *identidad, *cajaLocal, *red, reloj);
    }
};

} // namespace banco
