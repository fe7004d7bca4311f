// A sale as the sale queue (ventas_pendientes) stores it: its lines, payments, cash session,
// customer and payment detail. The payload's JSON form is written and read here and nowhere
// else; every subsystem that reads a queued sale reads this value.
#pragma once

#include "rules/cobro.h"
#include "rules/dinero.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace murendal::datos {

// A line of a queued sale: a product (with its flavours), or a free amount with its name.
struct LineaEnCola {
    std::optional<QString> productoId;  // none for a free amount
    double cantidad = 0;
    double precio = 0;                  // the unit price
    std::optional<QString> nombre;      // a free amount's name
    std::optional<QString> descripcion; // a product line's flavours
    bool operator==(const LineaEnCola &) const = default;

    QString producto() const { return productoId.value_or(QString()); }
    // The line as the payload holds it (also the close's list of unsent lines).
    QJsonObject aJson() const;
};

struct VentaEnCola {
    std::optional<QString> cajaSesionId;
    std::optional<QString> clienteId;
    QList<LineaEnCola> lineas;
    QList<PagoVenta> pagos;             // never empty for a sale this program wrote
    std::optional<PagoDetalle> detalle; // the multi-currency checkout's detail

    // The cash session, or empty when the sale names none (an older sale, or one saved
    // before a box was open here).
    QString caja() const { return cajaSesionId.value_or(QString()); }
    QString cliente() const { return clienteId.value_or(QString()); }

    // Lenient as every stored record is read: a missing field is none, an unreadable line
    // or payment row counts with what it has (numbers as numeroO0 reads them).
    static VentaEnCola desdePayload(const QJsonObject &payload);
    // The stored text; none when it is not a JSON object (a damaged row).
    static std::optional<VentaEnCola> desdeTexto(const QByteArray &texto);
    static std::optional<VentaEnCola> desdeTexto(const QString &texto) { return desdeTexto(texto.toUtf8()); }

    // The payload as compact JSON text, keys in QJsonObject's order, so the text is the
    // object's own; written straight, as a charge saves it on every sale.
    QByteArray aTexto() const;
    QJsonObject aPayload() const;

    // A sale's method change (cambiarMetodoPago) applied to its payments and detail.
    void cambiarMetodo(const QString &metodo, const QString &referencia);

    // The method of the first payment row of the queued sale aliased `alias`, as SQL (null
    // when the payload is unreadable or lists none).
    static QString sqlMetodoPrimerPago(const QString &alias);
    // Its cash session, as SQL (null when unreadable or none).
    static QString sqlCaja(const QString &alias);
    // The backend's crear_venta arguments for the sale queued as `id` at `creadaAt` with this
    // payload, with `caja` as its session. The lists and the detail go as they are stored, so
    // a row the backend must refuse is refused there, not mended here.
    static QJsonObject argumentosCrearVenta(const QJsonObject &payload, const QString &id, const QString &creadaAt,
                                            const std::optional<QString> &caja);
};

} // namespace murendal::datos
