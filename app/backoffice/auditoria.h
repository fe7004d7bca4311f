// The day screens: sales and profit per local calendar day, the day's movement, profit per
// product, and the audit of the day as a timeline of events. Pure functions over rows the
// service has read.
#pragma once

#include "data/bd_local.h"

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QTimeZone>

namespace murendal::backoffice {

// Sums of one UTC hour ("YYYY-MM-DDTHH", the first 13 characters of a stored instant).
// The shops' zones are whole hours from UTC, so an hour falls wholly in one local day.
struct HoraVentas {
    QString hora;
    int n = 0;
    double ventas = 0;
    double costo = 0;
};
struct DiaVentas {
    QDate dia; // invalid: a sale without a time
    int n = 0;
    double ventas = 0;
    double costo = 0;
};
// Folded into local days, newest first.
QList<DiaVentas> porDiaLocal(const QList<HoraVentas> &horas, const QTimeZone &zona);

// {filas[{dia, ventas, total}]}: at most 60 days, newest first.
QJsonObject ventasDiarias(const QList<DiaVentas> &dias);
// {ventas, ganancia, filas[{dia, ventas, costo, ganancia, margen}]}: 60 days, the totals over them.
QJsonObject ventasGanancia(const QList<DiaVentas> &dias);

struct ProductoGanancia {
    QString productoId;
    QString nombre; // empty when the product is not held
    double u = 0;
    double ventas = 0;
    double costo = 0;
};
// {filas[{nombre, u, ventas, ganancia, margen}]}: by product, best profit first, 100 at most.
QJsonObject rentabilidad(QList<ProductoGanancia> productos);

struct EntradaAuditoria {
    QHash<QString, QString> perfiles;  // id -> nombre
    QHash<QString, QString> productos; // id -> nombre (active products)
    datos::Filas aperturas;    // cajero_id, apertura_monto, apertura_at
    datos::Filas cierres;      // cajero_id, cerrada_por, monto_esperado, monto_contado, diferencia, cierre_at
    datos::Filas ventas;       // id, folio, cajero_id, total, estado, created_at
    datos::Filas pagos;        // venta_id, metodo (in row order)
    datos::Filas devoluciones; // cajero_id, total, motivo, created_at
    datos::Filas movimientos;  // producto_id, tipo, cantidad, motivo, usuario_id, created_at
};
// {eventos[{ts, tipo, color, detalle, usuario, monto|null}], vendido, devuelto}: newest first;
// a voided sale is listed and left out of "vendido".
QJsonObject auditoriaDelDia(const EntradaAuditoria &e);

} // namespace murendal::backoffice
