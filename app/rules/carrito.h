// Cart pricing: price options and option groups, automatic wholesale, the unit price of a line,
// the cart total, loyalty points, the dollar and bolívar equivalents, the manual discount price,
// the wholesale toggle and the saved cart.
#pragma once

#include "config_negocio.h"
#include "dinero.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace murendal {

// Manual prices: line id -> unit price in the base currency (0 included).
using Ofertas = QHash<QString, double>;

// A cart line: the product row as the sale screen read it (prices as stored text) plus the
// optional keys libre, baseId and sabores.
struct LineaCarrito {
    QJsonObject producto;
    double cantidad = 0;

    bool operator==(const LineaCarrito &) const = default;
};

struct ProductoValorizado {
    QString id;
    double precio_venta = 0;                      // 0 when not a number
    bool libre = false;
    QString nombre;
    std::optional<QString> baseId;
    QStringList sabores;
    std::optional<double> precioMayoreo;          // absent when null or not a finite number
    double precio_ref_usd = 0;
    std::optional<double> precio_ref_usd_mayoreo;
};

struct LineaValorizada {
    ProductoValorizado producto;
    double cantidad = 0;
    std::optional<double> cantidadMayoreo; // units of the line's option group in the cart
};

struct OpcionPrecio {
    QString nombre;
    double precio = 0;
    std::optional<double> ref;
    std::optional<QString> producto_id;
};

struct ProductoConOpciones {
    QString id;
    QList<OpcionPrecio> opciones;
};

// Product id -> id of the product that lists it as an option.
using GruposOpciones = QHash<QString, QString>;

QList<OpcionPrecio> leerOpcionesPrecio(const QJsonObject &producto) noexcept;
LineaValorizada valorizarLinea(const LineaCarrito &linea) noexcept;
GruposOpciones gruposOpciones(const QList<ProductoConOpciones> &productos) noexcept;
QList<LineaValorizada> cantidadesGrupo(QList<LineaValorizada> lineas, const GruposOpciones &grupos) noexcept;

// The units (of a product, or of its option group) from which the wholesale price applies by
// itself; the sale screen tells it to the cashier from the cart's record.
inline constexpr double kMayoreoDesde = 10;

enum class MayoreoAuto { No, Si };
bool aplicaMayoreo(const LineaValorizada &linea, MayoreoAuto automatico = MayoreoAuto::No) noexcept;
double precioLinea(const LineaValorizada &linea, const Ofertas &ofertas, MayoreoAuto automatico = MayoreoAuto::No) noexcept;
double precioRefUsdLinea(const LineaValorizada &linea, MayoreoAuto automatico = MayoreoAuto::No) noexcept;
// A line's amount, unit price x quantity, in whole units of the base currency (halves up): what
// the line shows, what it adds to the total and what the ticket prints beside it. Rounding each
// line, not only the sum, keeps a weighed line's figure the figure that is charged.
double importeLinea(double precioUnitario, double cantidad) noexcept;
// The cart total: the sum of its lines' amounts, so the cashier is never shown a total that
// cannot be paid exactly nor one that differs from its lines.
double totalCarrito(const QList<LineaValorizada> &lineas, const Ofertas &ofertas, MayoreoAuto automatico) noexcept;
double puntosGanados(double total) noexcept;
double usdDesdeCop(double precio, double copPorBs, double bcvReferencia) noexcept;

// The dollar reference of a line for the multi-currency checkout and the reference text.
double referenciaUsdLinea(const LineaValorizada &linea, const Ofertas &ofertas, MayoreoAuto automatico,
                          const ConfigNegocio &config) noexcept;
struct ReferenciaCarrito {
    double totalUsdRef = 0; // sum of line reference x quantity, not rounded
    bool completa = true;   // every charged line has a reference above 0
};
ReferenciaCarrito referenciaUsdCarrito(const QList<LineaValorizada> &lineas, const Ofertas &ofertas,
                                       MayoreoAuto automatico, const ConfigNegocio &config) noexcept;

struct EquivalentesUsdBs {
    double usd = 0;
    double bs = 0;
};
std::optional<EquivalentesUsdBs> equivalentesUsdBs(double total, double totalUsdRef, const TasasConversion &t) noexcept;

struct PrecioValidado {
    bool ok = false;
    double precio = 0;
    QString error;
};
PrecioValidado validarPrecioDescuento(const QString &texto, double maximo) noexcept;

struct LineaMayoreo {
    QString id;
    double precioVenta = 0;
    std::optional<double> precioMayoreo;
};
Ofertas alternarMayoreo(const QList<LineaMayoreo> &lineas, const Ofertas &ofertas) noexcept;

struct CarritoGuardado {
    QList<LineaCarrito> carrito;
    Ofertas ofertas;
    std::optional<QString> clienteId;
};
std::optional<QString> claveCarrito(const std::optional<QString> &negocioId) noexcept;
std::optional<CarritoGuardado> leerCarrito(const std::optional<QString> &texto) noexcept;

} // namespace murendal
