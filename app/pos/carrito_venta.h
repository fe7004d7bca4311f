// The cart of the sale screen, held by the core. The screen sends intents (scan this code,
// +1 on that line, this weight…) and renders the record `registroCarrito` builds; it never
// prices a line itself. Every intent is a plain function of the cart state and the catalogue,
// so the whole road from a keystroke to a total is tested here without a window.
#pragma once

#include "catalogo_venta.h"

#include "rules/config_negocio.h"
#include "rules/cotizacion.h"

#include <QJsonObject>

#include <optional>

namespace murendal::pos {

struct EstadoCarrito {
    QList<LineaCarrito> lineas; // in the order they were added, one per line id
    Ofertas ofertas;            // manual unit prices by line id
    std::optional<QString> clienteId;
    std::optional<QString> lineaActiva;
    std::optional<QJsonObject> cotizacion; // the linked quote, if one was loaded
    std::optional<QString> ventaPendienteId;
    // Bumped by every change, so a checkout opened on one cart can tell that it moved.
    qint64 version = 0;

    bool operator==(const EstadoCarrito &) const = default;
};

// What an intent did, for the screen: a message for the message line, a dialog to open, or
// whether the field or dialog that sent it may be emptied or closed.
struct Respuesta {
    bool cambio = false;
    QString mensaje;
    int mensajeMs = 2500;
    QString abrir;         // "opciones", "peso" or "cobro"
    QJsonObject producto;  // the product of the dialog to open
    QString texto;         // the dialog's starting text
    bool listo = false;    // the field or dialog that sent the intent is done with

    QJsonObject json() const;
};

// The most a cashier can put on one line: far above any real sale, low enough that a slipped
// finger never reaches a total the backend would refuse. Money typed is bounded by leerMonto.
inline constexpr double kCantidadMaxima = 100000;

class Carrito
{
public:
    Carrito(EstadoCarrito &estado, const CatalogoVenta &catalogo, MayoreoAuto mayoreoAuto)
        : m_estado(estado), m_catalogo(catalogo), m_mayoreoAuto(mayoreoAuto)
    {
    }

    Respuesta escanearCodigo(const QString &texto);
    Respuesta agregarProducto(const QJsonObject &producto);
    Respuesta agregarPorId(const QString &productoId);
    Respuesta elegirOpcion(const QString &productoId, int indice);
    Respuesta sumarCantidad(const QString &lineaId, int delta);
    Respuesta confirmarPeso(const QString &productoId, const QString &texto);
    Respuesta agregarMontoLibre(const QString &descripcion, const QString &precio);
    Respuesta fijarCantidad(const QString &lineaId, const QString &texto);
    Respuesta aplicarDescuento(const QString &lineaId, const QString &texto);
    Respuesta quitarDescuento(const QString &lineaId);
    Respuesta elegirMayoreoLinea(const QString &lineaId);
    Respuesta alternarMayoreo();
    Respuesta quitarLinea(const QString &lineaId);
    Respuesta activarLinea(const QString &lineaId);
    Respuesta vaciar();
    Respuesta elegirCliente(const std::optional<QString> &clienteId);
    Respuesta buscarClientePorRut(const QString &texto);
    Respuesta soltarCotizacion();
    // Replaces the cart with the quote's lines, its customer and the quote itself as the linked
    // one: quoted prices while it is valid, today's once it expired (free lines keep theirs).
    Respuesta cargarCotizacion(const CotizacionGuardada &cotizacion, const QJsonObject &registro, const QDateTime &ahora);

    QList<LineaValorizada> valorizadas() const;

private:
    LineaCarrito *linea(const QString &id);
    std::optional<QString> avisoPara(const QJsonObject &producto, double enCarrito, double agregar) const;
    double enCarrito(const QString &productoId, const QString &salvoLinea = {}) const;
    void agregarLinea(const QJsonObject &producto, double cantidad);
    void quitar(const QString &lineaId);
    Respuesta cambio(Respuesta r = {});

    EstadoCarrito &m_estado;
    const CatalogoVenta &m_catalogo;
    MayoreoAuto m_mayoreoAuto;
};

// The switches of the sale screen that come from the business type (or, with none set,
// from whether the shop sells flavours).
struct FuncionesVenta {
    bool visual = false;
    bool mayoreoAuto = false;
    bool delivery = false;
};
FuncionesVenta funcionesVenta(const ConfigNegocio &config, bool haySabores) noexcept;

// A cart line priced once: the figures the screen shows, the sale stores and the ticket prints.
struct LineaPreciada {
    QString id;                        // the line id
    std::optional<QString> productoId; // the catalogue product (its baseId, else its id); none when free
    QString nombre;
    QStringList sabores;
    double cantidad = 0;
    bool libre = false;
    double precioLista = 0;
    double precioUnitario = 0;          // manual, else wholesale, else list price
    double total = 0;                   // importeLinea of the unit price and the quantity
    bool manual = false;
    bool mayoreo = false;               // the wholesale price applies without a manual one
    std::optional<double> precioMayoreo;
    double refUsd = 0;

    bool operator==(const LineaPreciada &) const = default;
};

// The priced cart: its lines in cart order and what they add up to. The sale screen's record,
// the customer display, the checkout, the sale's payload and its ticket all read this one
// value, so the total a cashier is shown is the total charged and printed.
struct CarritoPreciado {
    QList<LineaPreciada> lineas;
    double subtotal = 0;   // at list (or automatic wholesale) prices, line by line
    double descuento = 0;  // subtotal - total when above 0
    double total = 0;      // totalCarrito
    double iva = 0;        // ivaIncluido of the total
    double unidades = 0;
    ReferenciaCarrito referencia;
    std::optional<EquivalentesUsdBs> equivalentes;
    std::optional<QString> refTexto; // the dollar and bolívar equivalents as the screens write them
    FuncionesVenta funciones;
};
CarritoPreciado preciarCarrito(const EstadoCarrito &estado, const CatalogoVenta &catalogo, const ConfigNegocio &config);

// The priced cart as every screen shows it: lines with their unit and line totals, subtotal,
// discount, IVA, total and the dollar and bolívar references, plus what only the screen needs
// (stock, photo, code, customer, linked quote). `preciado` is preciarCarrito of the same cart.
QJsonObject registroCarrito(const CarritoPreciado &preciado, const EstadoCarrito &estado,
                            const CatalogoVenta &catalogo, const ConfigNegocio &config);
QJsonObject registroCarrito(const EstadoCarrito &estado, const CatalogoVenta &catalogo, const ConfigNegocio &config);

// The saved form of the cart: the lines, manual prices and customer (read back through the
// rules' leerCarrito, which drops what is broken), plus what the charge needs.
QJsonObject guardadoCarrito(const EstadoCarrito &estado);
EstadoCarrito leerGuardado(const QJsonObject &guardado);

} // namespace murendal::pos
