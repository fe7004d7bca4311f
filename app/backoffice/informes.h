// The 30-day report: its figures over one window of whole local days (the same window the
// full download keeps), its 30 daily buckets, and the daily CSV. Pure functions over rows
// the service has read and summed.
#pragma once

#include "panel.h"

#include <QByteArray>
#include <QHash>

namespace murendal::backoffice {

struct MetodoMonto {
    QString metodo;
    double monto = 0;
};
struct LoteVence {
    QString nombre;
    QString fecha; // as stored; empty when none
    double cantidad = 0;
};

struct EntradaReporte {
    QList<QDate> dias;             // the 30 whole days before today, oldest first
    QList<TotalDia> porDia;        // 31 entries: the 30 days, then today (open-ended)
    double utilidad = 0;           // window lines: subtotal - costo_unit x cantidad
    QList<MetodoMonto> pagos;      // window payments summed per method
    QList<VendidoProducto> vendidos; // window lines per product (units, subtotal)
    QList<ProductoStock> productos;  // active products with their summed lots
    QHash<QString, QString> categorias; // id -> name
    QList<LoteVence> vencen;         // lots with a date and stock, soonest first (12)
};

// {ventasNetas, trans, utilidad, margen, ticket, gananciaTotal, dias[{label, fecha, total}],
//  metodos[{metodo, monto, pct}], totMet, top[{nombre, cant, monto}],
//  categorias[{nombre, monto}], stockBajo[{nombre, stock, stock_minimo}], vencen[{nombre, fecha, cantidad}]}
QJsonObject calcularReporte(const EntradaReporte &e);

// The daily CSV: "Dia,Ventas", then one line per day "label,total" in the plain decimal form
// (12500, 12500.5, 100000000), lines joined by "\n" with none at the end, UTF-8 with no BOM.
QByteArray csvDias(const QList<QDate> &dias, const QList<TotalDia> &porDia);

// Whole margin over sales, halves upward; 0 when the sales are not above 0.
double margenVentas(double ventas, double ganancia) noexcept;

} // namespace murendal::backoffice
