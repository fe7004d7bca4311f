// The outbox's records that more than one subsystem writes or reads, each as a type: a
// purchase, a stock adjustment, a cash movement, a return and a sale's method change. Their
// payloads' JSON form (the backend call's argument names) is written and read here and
// nowhere else; a query that must filter on a payload field takes its SQL from here too.
// Reading is lenient as for every stored record: a missing field is none, a number is read
// as numeroO0 reads it.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace murendal::datos {

// A payload field of the queue row aliased `alias` as SQL, null when the payload is unreadable.
QString sqlCampoRegistro(const QString &alias, const QString &ruta);
// A text field of a stored payload as it stands (an empty text stays one), or none.
std::optional<QString> textoSiEs(const QJsonValue &v);

// "compra": goods received, entering the stock as new lots.
struct LineaCompra {
    QString productoId;
    double cantidad = 0;
    double costoUnit = 0;
    QString fechaVencimiento;           // kSinVencimiento when the goods do not expire
    std::optional<QString> numeroLote;
    bool operator==(const LineaCompra &) const = default;
};
struct CompraEnCola {
    QString id; // the record's own, kept by the backend as the purchase's id
    std::optional<QString> proveedorId;
    QList<LineaCompra> lineas;
    std::optional<QString> nota;
    std::optional<QString> numeroFactura;
    bool operator==(const CompraEnCola &) const = default;

    static CompraEnCola desdePayload(const QJsonObject &payload);
    QJsonObject aPayload() const;
};

// "ajuste": a product's stock moved by `delta` (a correction, a count, an initial stock).
struct AjusteEnCola {
    QString id;
    QString productoId;
    double delta = 0;
    QString motivo;
    std::optional<QString> nota;
    bool operator==(const AjusteEnCola &) const = default;

    static constexpr char kStockInicial[] = "Stock inicial";
    static AjusteEnCola desdePayload(const QJsonObject &payload);
    QJsonObject aPayload() const;
};

// "movimiento": cash in or out of a session's drawer; the payload is the row itself.
struct MovimientoEnCola {
    QString id;
    QString cajaSesionId;
    QString tipo; // "entrada" or "salida"
    double monto = 0;
    std::optional<QString> motivo;
    std::optional<QString> usuarioId;
    QString createdAt;
    std::optional<QString> negocioId;
    bool operator==(const MovimientoEnCola &) const = default;

    static MovimientoEnCola desdePayload(const QJsonObject &payload);
    QJsonObject aPayload() const;
};

// "devolucion": units of a downloaded sale's lines given back, and the money returned.
struct LineaDevolucion {
    QString ventaItemId;
    double cantidad = 0;
    bool operator==(const LineaDevolucion &) const = default;
};
struct DevolucionEnCola {
    QString id; // kept by the backend as the return's id and its cash movement's
    QString ventaId;
    QList<LineaDevolucion> lineas;
    std::optional<QString> motivo;
    QString metodo;
    std::optional<QString> cajaSesionId; // the drawer a cash refund leaves
    double total = 0;                    // what the device computed; never sent
    bool operator==(const DevolucionEnCola &) const = default;

    bool enEfectivo() const { return metodo == QLatin1String("efectivo"); }
    QString caja() const { return cajaSesionId.value_or(QString()); }
    static DevolucionEnCola desdePayload(const QJsonObject &payload);
    QJsonObject aPayload() const;
    // The backend call's arguments: the payload without what only this device keeps.
    QJsonObject aArgumentos() const;
    // The units of the sale line `lineaSql` (an SQL expression of a venta_items id, whose sale
    // is `ventaSql`) that the returns still counting (regla_cola.h) give back. Binds the wait,
    // then the business twice.
    static QString sqlDevueltoEnCola(const QString &ventaSql, const QString &lineaSql);
};

// "cambio_metodo": a sale's method changed after the charge; a queued sale is named by its
// queue id (`clienteVentaId`), a downloaded one by its id.
struct CambioMetodoEnCola {
    QString id;
    std::optional<QString> ventaId;
    std::optional<QString> clienteVentaId;
    QString metodo;
    std::optional<QString> referencia;
    std::optional<QString> deMetodo; // the method before, for the owner's notice
    bool operator==(const CambioMetodoEnCola &) const = default;

    static CambioMetodoEnCola desdePayload(const QJsonObject &payload);
    QJsonObject aPayload() const;
    // The ids of the queued sales the waiting changes (not yet sent) name, as SQL.
    static QString sqlVentasConCambioPorSubir();
};

} // namespace murendal::datos
