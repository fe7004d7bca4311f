// ServicioInventario: purchases (the running summary and the record) and new suppliers.
#include "servicio_inventario.h"
#include "servicio_inventario_comun.h"

#include "data/pendientes.h"
#include "rules/largos.h"
#include "rules/lectura_json.h"
#include "rules/negocio.h"
#include "rules/numeros.h"

#include <QDate>

#include <cmath>

namespace murendal::inventario {

// ---------------------------------------------------------------- purchases

namespace {

// A purchase line's quantity: read as the product's quantities are typed, and whole for every
// product (a lot comes in whole units, as the backend takes it); a fraction is refused where it
// was typed, never rounded into the stock.
Resultado<std::optional<double>> cantidadDeCompra(datos::BdLocal &bd, const QJsonObject &l, const QString &producto)
{
    const auto leida = campoDeLinea(l.value("cantidad"), claseDeProducto(bd, l.value("producto_id").toString()),
                                    QStringLiteral("Cantidad"), producto, kMaxCantidad);
    if (leida && leida.valor() && *leida.valor() != std::floor(*leida.valor())) {
        const QString campo = producto.isEmpty() ? QStringLiteral("Cantidad")
                                                 : QStringLiteral("Cantidad de %1").arg(producto);
        return Fallo{campo + QStringLiteral(": Escribe la cantidad sin decimales.")};
    }
    return leida;
}

// A purchase line's unit cost, in the business's currency, read as every money field reads it
// (whole pesos, the shared bound); a blank cost is 0.
Resultado<double> costoDeCompra(const QJsonObject &l, const QString &moneda, const QString &producto)
{
    const MontoLeido m = leerMonto(textoDe(l.value("costo")), moneda);
    if (m.error.isEmpty())
        return m.valor;
    const QString campo = producto.isEmpty() ? QStringLiteral("Costo") : QStringLiteral("Costo de %1").arg(producto);
    return Fallo{campo + QStringLiteral(": ") + m.error};
}

} // namespace

QJsonObject ServicioInventario::resumenCompra(const QJsonArray &lineas) const
{
    const QString moneda = m_fuentes.config().moneda;
    QJsonArray salida;
    double total = 0;
    for (const QJsonValue &v : lineas) {
        const QJsonObject l = v.toObject();
        // A text that can't be read counts nothing and says why under its product, as the save
        // will; what is shown is what the save stores.
        const auto leida = cantidadDeCompra(m_bd, l, {});
        const auto costo = costoDeCompra(l, moneda, {});
        const double cantidad = leida ? leida.valor().value_or(0) : 0;
        const double subtotal = cantidad > 0 && costo ? cantidad * costo.valor() : 0;
        total += subtotal;
        const QString error = !leida ? leida.error() : !costo ? costo.error() : QString();
        salida.append(QJsonObject{{"cantidad", leida ? QJsonValue(cantidad) : QJsonValue(QJsonValue::Null)},
                                  {"subtotal", subtotal},
                                  {"error", error.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(error)}});
    }
    return {{"lineas", salida}, {"total", total}};
}

Resultado<QJsonObject> ServicioInventario::comprar(const QJsonObject &a)
{
    static const QRegularExpression fecha(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    datos::CompraEnCola compra;
    double total = 0;
    const QString moneda = m_fuentes.config().moneda;
    for (const QJsonValue &v : a.value("lineas").toArray()) {
        const QJsonObject l = v.toObject();
        const QString productoId = l.value("producto_id").toString();
        const QString nombre = l.value("nombre").toString().isEmpty() ? QStringLiteral("la línea") : l.value("nombre").toString();
        // The page names the product; the device must hold it (the backend refuses a purchase
        // with one it does not know, and the whole purchase with it).
        const auto existe = m_bd.fila(QStringLiteral("SELECT id FROM productos WHERE id = ?"), {productoId});
        if (!existe)
            return Fallo{kNoSeGuardo};
        if (!existe.valor())
            return Fallo{QStringLiteral("Ese producto ya no está en este equipo.")};
        // A quantity that can't be read, a negative one or a fraction stops the purchase where it
        // is typed: left out or rounded, the goods would not enter the stock as counted.
        const auto leida = cantidadDeCompra(m_bd, l, nombre);
        if (!leida)
            return Fallo{leida.error()};
        const double cantidad = leida.valor().value_or(0);
        if (!(cantidad > 0))
            continue;
        const auto leido = costoDeCompra(l, moneda, nombre);
        if (!leido)
            return Fallo{leido.error()};
        const double costo = leido.valor();
        const QString vence = textoDe(l.value("vence")).trimmed();
        // A day of the calendar: "2026-13-45" has the form and no day, and the backend would
        // refuse the whole purchase for it.
        if (!vence.isEmpty() && (!fecha.match(vence).hasMatch() || !QDate::fromString(vence, Qt::ISODate).isValid()))
            return Fallo{QStringLiteral("Revisa la fecha de vencimiento de %1.").arg(nombre)};
        if (const auto largo = textoMuyLargo(textoDe(l.value("lote")), Largo::Referencia, QStringLiteral("Lote de ") + nombre))
            return Fallo{*largo};
        compra.lineas.append({productoId, cantidad, costo, vence.isEmpty() ? QString(kSinVencimiento) : vence,
                              textoOpcional(l.value("lote"))});
        total += cantidad * costo;
    }
    if (compra.lineas.isEmpty())
        return Fallo{QStringLiteral("Agrega al menos un producto con cantidad.")};
    if (const auto largo = primerTextoMuyLargo({
            {textoDe(a.value("numero_factura")), Largo::Referencia, QStringLiteral("N° de factura")},
            {textoDe(a.value("nota")), Largo::Texto, QStringLiteral("Nota")},
        }))
        return Fallo{*largo};
    compra.id = idRegistro(a.value("pId"));
    if (yaEncolado("compra", compra.id))
        return QJsonObject{{"items", compra.lineas.size()}, {"repetida", true}};
    compra.proveedorId = textoOpcional(a.value("proveedor_id"));
    const QJsonValue proveedorId = opcionalONulo(compra.proveedorId);
    QString proveedor = QStringLiteral("Sin proveedor");
    if (!proveedorId.isNull()) {
        const auto f = m_bd.fila(QStringLiteral("SELECT nombre FROM proveedores WHERE id = ?"), {proveedorId});
        if (!f)
            return Fallo{kNoSeGuardo};
        if (!f.valor())
            return Fallo{QStringLiteral("Ese proveedor ya no está en este equipo.")};
        proveedor = f.valor()->value("nombre").toString();
    }
    const QString factura = textoDe(a.value("numero_factura"));
    compra.nota = textoOpcional(a.value("nota"));
    compra.numeroFactura = textoOpcional(QJsonValue(factura));
    const QString descripcion = QStringLiteral("%1 producto(s) · %2").arg(compra.lineas.size()).arg(proveedor) +
                                (factura.isEmpty() ? QString() : QStringLiteral(" · Factura ") + factura);
    const auto r = m_bd.transaccion([&]() -> Resultado<void> {
        // The purchase is listed among the recent ones from now until the backend's copy
        // replaces this row at the next download of purchases.
        if (auto w = m_bd.ejecutar(QStringLiteral("INSERT INTO compras (id, folio, proveedor_id, total, nota, created_at, "
                                                  "numero_factura, total_factura, negocio_id) VALUES (?, NULL, ?, ?, ?, ?, "
                                                  "?, NULL, (SELECT negocio_id FROM productos WHERE id = ?))"),
                                   {compra.id, proveedorId, numeroATexto(total), opcionalONulo(compra.nota),
                                    datos::isoUtc(m_fuentes.ahoraMs()), opcionalONulo(compra.numeroFactura),
                                    compra.lineas.first().productoId});
            !w)
            return w;
        const auto q = m_pendientes.encolar(compra, descripcion);
        if (!q)
            return Fallo{q.error()};
        return {};
    });
    if (!r)
        return Fallo{kNoSeGuardo};
    return QJsonObject{{"items", compra.lineas.size()}};
}

// ---------------------------------------------------------------- suppliers

Resultado<QJsonObject> ServicioInventario::crearProveedor(const QJsonObject &a)
{
    const QString nombre = textoDe(a.value("nombre")).trimmed();
    if (nombre.isEmpty())
        return Fallo{QStringLiteral("El nombre es obligatorio.")};
    if (const auto largo = primerTextoMuyLargo({
            {nombre, Largo::Nombre, QStringLiteral("Nombre")},
            {textoDe(a.value("rut")), Largo::Referencia, QStringLiteral("RUT / Doc.")},
            {textoDe(a.value("telefono")), Largo::Referencia, QStringLiteral("Teléfono")},
            {textoDe(a.value("email")), Largo::Correo, QStringLiteral("Email")},
        }))
        return Fallo{*largo};
    const QJsonObject datosProveedor{{"nombre", nombre},
                                     {"rut", textoONulo(a.value("rut"))},
                                     {"telefono", textoONulo(a.value("telefono"))},
                                     {"email", textoONulo(a.value("email"))}};
    const auto r = m_pendientes.crearProveedor(datosProveedor);
    if (!r)
        return Fallo{kNoSeGuardo};
    return QJsonObject{{"id", r.valor()}};
}

} // namespace murendal::inventario
