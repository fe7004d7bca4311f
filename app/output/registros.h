// The records the receipts print and the customer display shows, with their JSON forms.
// The sale hands a TicketVenta, the cash close a ReporteCierre; nothing else crosses into
// the printing code, so a caller only has to fill one of these.
//
// Text fields hold "" for absent: every use of them asks "present and not empty".
#pragma once

#include "puente/resultado.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace murendal::salida {

struct LineaTicket {
    QString nombre;      // with the chosen flavours in parentheses
    double cantidad = 0; // decimals for weighed goods
    double precio = 0;   // unit price, base currency

    bool operator==(const LineaTicket &) const = default;
};

// The printable record of a sale.
struct TicketVenta {
    QString negocio;               // "Murendal" when empty
    QString fecha;                 // ISO-8601 instant of the sale
    QString numero;                // local time of the sale, HHMMSS, while there is no folio
    std::optional<qint64> folio;   // the backend's number, once the sale came down
    QList<LineaTicket> lineas;
    double total = 0;
    QString refUsd;
    QString detallePago;           // "Pagó …" of a multi-currency payment
    QString direccion;
    QString rut;
    QString comprobante;           // "Boleta" or "Nota"
    bool domicilio = false;
    QString moneda;                // base currency: CLP dates and amounts in es-CL, else es-CO
    QString mensaje;
    QString logoUrl;
    QString cliente;
    QString formaPago;
    std::optional<double> pagoCon; // 0 included
    std::optional<double> cambio;
    QString voucher;
    bool abrirCajon = true;        // absent counts as true
    bool copia = false;

    bool operator==(const TicketVenta &) const = default;
};

struct ItemCierre {
    QString nombre;
    double cantidad = 0;
    double subtotal = 0;
    bool mayoreo = false;

    bool operator==(const ItemCierre &) const = default;
};

struct EfectivoCierre {
    QString moneda;
    double esperado = 0;
    double contado = 0;
    double dif = 0;

    bool operator==(const EfectivoCierre &) const = default;
};

struct ElectronicoCierre {
    QString moneda;
    QString metodo;
    double monto = 0;

    bool operator==(const ElectronicoCierre &) const = default;
};

struct DeclaradoCierre {
    QString moneda;
    QString metodo;
    double esperado = 0;
    double declarado = 0;
    double dif = 0;

    bool operator==(const DeclaradoCierre &) const = default;
};

// What a cash close prints.
struct ReporteCierre {
    QString negocio;
    QString rut;
    QString logoUrl;
    QString apertura;              // ISO-8601 instants
    QString cierre;
    QString cajero;
    bool ciego = false;            // blind count: no expected amounts, no differences
    int numVentas = 0;
    double totalVentas = 0;        // every method, base currency
    QList<ItemCierre> items;       // largest subtotal first
    double mayoreoTotal = 0;
    int domicilios = 0;
    double fondo = 0;
    bool fondoEnPesos = false;     // the pesos counted hold the fund (the multi-currency drawer)
    double entradas = 0;
    double salidas = 0;
    QList<EfectivoCierre> efectivo;       // amounts in each entry's currency
    QList<ElectronicoCierre> electronico; // as the system recorded them
    QList<DeclaradoCierre> declarado;     // as declared at the close
    QString motivo;

    bool operator==(const ReporteCierre &) const = default;
};

// A JSON record as the screens and the database hold it. Reading checks every field's type
// and names the first wrong one; absent optional fields take their defaults (numbers written
// as text are read as numbers).
Resultado<TicketVenta> ticketDesdeJson(const QJsonObject &objeto);
QJsonObject ticketAJson(const TicketVenta &ticket);
// The same record as compact JSON text, as the last ticket is stored.
QByteArray textoTicket(const TicketVenta &ticket);

Resultado<ReporteCierre> reporteDesdeJson(const QJsonObject &objeto);
QJsonObject reporteAJson(const ReporteCierre &reporte);

} // namespace murendal::salida
