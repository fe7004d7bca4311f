// The fixed vocabularies of the business: currencies, payment methods with their labels,
// currencies and colours, roles, feature flags and their profiles per business type, and the
// views of the main shell with their access rules. One JSON file (vocabulario.json) is the
// source for the core and the screens alike; the core embeds it at build time.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace murendal {

struct TemaMetodo {
    QString fondo;  // light background tint
    QString borde;
    QString texto;
    QString solido; // solid fill of a selected button
};

// Access rule of a view; every field absent (false/empty) unless set.
struct ReglaVista {
    bool jefe = false;     // for dueno and admin; others need aux or quim
    bool aux = false;      // with jefe: auxiliar too
    bool quim = false;     // farmaceutico too
    bool duenoFin = false; // finance view: dueno alone (plus farmaceutico with quim)
    QString feat;          // the view exists only where the business has this flag
    QString todosSi;       // where the business has this flag, every role may open it
};

struct Vista {
    QString clave;
    QString etiqueta;
    ReglaVista regla;
};

struct EtiquetaClave {
    QString clave;
    QString etiqueta;
};

// The longest text each kind of field takes (largos.h).
struct LargosTexto {
    int nombre = 0;
    int referencia = 0;
    int correo = 0;
    int texto = 0;
    int almacen = 0;
};

struct Vocabulario {
    QStringList ordenMonedas;                         // COP, USD, VES
    QHash<QString, QString> etiquetasMoneda;
    QList<EtiquetaClave> etiquetasMetodo;             // the 13 methods, in their order
    QHash<QString, QStringList> monedasPorMetodo;
    QHash<QString, QStringList> metodosValidosPorMoneda;
    QStringList metodosPagoChile;
    QStringList metodosPorMonedaCLP;
    QStringList metodosPorMonedaOtras;
    QString etiquetaTarjetaFueraCLP;                  // "Punto / Tarjeta"
    QString etiquetaTarjetaCorta;                     // "Punto"
    QHash<QString, QString> etiquetasMetodoCierre;
    QHash<QString, TemaMetodo> temas;
    QString temaPorDefecto;
    QList<EtiquetaClave> roles;                       // dueno, admin, farmaceutico, auxiliar, cajero
    QStringList funciones;                            // the 15 flags, in their order
    QSet<QString> funcionesSoloChile;
    QHash<QString, QSet<QString>> funcionesPorRubro;  // the 13 business types -> flags on
    QList<Vista> vistas;                              // the 33 views, in menu order
    QHash<QString, qsizetype> indiceVista;
    LargosTexto largos;
};

// Parsed once, on first use.
const Vocabulario &vocabulario() noexcept;

} // namespace murendal
