// The sale screen's services: the cart of the active business, kept in the main database
// (so that the charge can clear it in the sale's own transaction) and published to every
// window as the event "carrito" whenever it or what prices it changes; the catalogue in
// memory; and the cashier's intents as bridge commands.
#pragma once

#include "carrito_venta.h"

#include "data/filas_seguidas.h"
#include "puente/puente.h"

#include <QObject>
#include <QTimer>

namespace murendal {
class ServiciosDatos;
}

namespace murendal::pos {

class ServiciosVenta : public QObject
{
    Q_OBJECT
public:
    ServiciosVenta(Puente &puente, ServiciosDatos &datos, QObject *parent = nullptr);

    const EstadoCarrito &estado() const { return m_estado; }
    const CatalogoVenta &catalogo() const { return m_catalogo; }
    QJsonObject registro() const;
    // The same cart priced: what the charge stores and prints.
    CarritoPreciado preciado() const;
    // Re-reads the catalogue parts whose tables changed (tests call it instead of waiting).
    void recargar();
    // Runs `trabajo` over the cart of the active business; a changed cart is saved in the same
    // transaction as whatever `trabajo` wrote, then published. A failure leaves the cart as it was.
    using TrabajoCarrito = std::function<Resultado<QJsonValue>(Carrito &, EstadoCarrito &)>;
    Resultado<QJsonValue> conCarrito(const TrabajoCarrito &trabajo);

    // Follows a change of business that has not been announced yet.
    void sincronizar() { restaurar(); }
    std::optional<QString> negocioCargado() const { return m_negocioCargado; }

    // For the charge. The client id of the sale being charged: made on the first attempt and
    // kept until a save succeeds, so every retry saves under the same one.
    QString idVentaPendiente();
    // Removes the saved cart; the charge runs it inside the sale's own transaction.
    Resultado<void> borrarGuardado();
    // Once that transaction is committed: the working cart is emptied and every window told.
    void vaciarTrasCobro();

signals:
    // After every publication of the cart record (a change, a reprice, a change of business).
    void publicado(const CarritoPreciado &carrito);

private:
    using Intento = std::function<Respuesta(Carrito &, const QJsonObject &args)>;
    void registrarComandos();
    void intento(const char *nombre, Intento f);
    Resultado<void> guardar();
    void restaurar();
    void publicar();
    void recargarStock(datos::BdLocal &bd);
    MayoreoAuto mayoreoAuto() const;
    std::optional<QString> negocio() const;

    Puente &m_puente;
    ServiciosDatos &m_datos;
    CatalogoVenta m_catalogo;
    EstadoCarrito m_estado;
    std::optional<QString> m_negocioCargado;
    QSet<QString> m_sucias;
    // The product rows and the lots changed since the last reload, or that they are read whole.
    datos::FilasSeguidas m_productos{QStringLiteral("productos")};
    datos::FilasSeguidas m_lotes{QStringLiteral("lotes"), QStringLiteral("producto_id")};
    QTimer m_recarga;
    // The priced cart and its record are pure functions of the cart, the catalogue and the
    // settings, and the checkout asks for them on every keystroke and again inside the sale's
    // write: the last ones are kept with what they were made from and given again while all
    // three are equal.
    struct RegistroHecho {
        EstadoCarrito estado;
        quint64 catalogo = 0;
        ConfigNegocio config;
        CarritoPreciado preciado;
        QJsonObject registro;
    };
    const RegistroHecho &hecho() const;
    mutable std::optional<RegistroHecho> m_registroHecho;
    quint64 m_versionCatalogo = 0; // bumped by every reload of the catalogue
};

ServiciosVenta *crearServiciosVenta(Puente &puente, ServiciosDatos &datos, QObject *parent);

} // namespace murendal::pos
