// The home dashboard's figures and the day buckets the reports share, as pure functions over
// rows the service has read: a sale counts once (a queued sale whose server copy came down is
// left out by the service's query), cash is the sum of cash payment rows, and days are the
// shop's calendar days, from one local midnight to the next.
#pragma once

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

namespace murendal::backoffice {

// What a sold line counts under in the reports: its product, or, for a line outside the
// catalogue (a free amount, a price option that names no product), its own description, so
// "Protector solar · 100 ml" keeps its name and a free amount is "Varios". The SQL gives the
// same key over `venta_items` as `i`.
QString claveVendido(const QString &productoId, const QString &descripcion);
inline constexpr char kSqlClaveVendido[] =
        "COALESCE(i.producto_id, 'libre:' || COALESCE(NULLIF(i.descripcion, ''), 'Varios'))";
// The name a report shows for a key: the product's when it is held, the description of a line
// outside the catalogue, else "Producto" (a product no longer here).
QString nombreVendido(const QString &clave, const QString *nombreProducto);

// A queued sale as the dashboard reads it: the total as a number (0 when not one), cash as
// the sum of its cash payments, its lines under their key. An unreadable payload is a sale
// with no payment detail and no lines.
struct LineaCola {
    QString productoId;
    double cantidad = 0;
    double valor = 0; // precio x cantidad
};
struct VentaCola {
    double total = 0;
    QString instante; // creada_at
    double efectivo = 0;
    QList<LineaCola> lineas;
};
VentaCola leerVentaCola(const QString &payload, const QJsonValue &total, const QString &creadaAt);

// Successive local midnights from `desde`: n + 1 instants as stored text, so that day i is
// [limites[i], limites[i + 1]).
QStringList limitesDias(const QDate &desde, int n, const QTimeZone &zona);
// "Lun", "Mar", "Mié", "Jue", "Vie", "Sáb", "Dom".
QString diaCorto(const QDate &fecha);

// Sales of one day: how many and their sum.
struct TotalDia {
    double total = 0;
    int n = 0;
};
struct VendidoProducto {
    QString productoId; // its key (claveVendido): the product, or "libre:" and the line's name
    double unidades = 0;
    double valor = 0;
};
struct ProductoStock {
    QString id;
    QString nombre;
    QString categoriaId;
    double minimo = 0;
    double stock = 0;
};
struct Reciente {
    double total = 0;
    QString instante;
};

struct EntradaPanel {
    QList<QDate> dias;             // the seven dates, oldest first, today last
    QList<TotalDia> bajadasPorDia; // downloaded completed sales per day; today's open-ended
    QStringList limites;           // the seven midnights, as stored text
    double efectivoBajado = 0;     // today's cash payment rows of downloaded sales
    QList<VentaCola> cola;         // queued sales not yet come down
    QList<VendidoProducto> vendidos; // downloaded lines per product
    QList<ProductoStock> productos;  // active products with their summed lots
    QList<Reciente> recientes;       // the newest downloaded sales
    QList<std::pair<QString, int>> rechazados; // refused records waiting here, by kind (venta, or the record's)
};

// {totalHoy, numHoy, ticket, efectivoHoy, dias[{label, total}], totalSemana, enStock, bajo,
//  agotados, top[{nombre, u, v, stock}], act[{total, ts}], rechazos[{texto, seccion}]}
QJsonObject calcularPanel(const EntradaPanel &e);

// The dashboard as an administrator receives it: the money figures are the owner's (the day's
// and the week's sales, the average ticket, the cash, the best sellers' card), so they are
// left out, not merely hidden by the screen.
QJsonObject panelSinFinanzas(QJsonObject panel);

} // namespace murendal::backoffice
