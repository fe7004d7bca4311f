// The charge of the sale screen, in the core: the screen only opens the checkout, sends the
// typed form and shows the answer.
//
//   abrirCobro                       → {vacio} | {mensaje, ms, abrirCaja?} | the checkout's props
//                                       with the cart `version` it was opened on
//   evaluarCobro {formulario}        → what the dialog shows for that form (pure)
//   cobrar {version, formulario}     → {ventaId, ticket, mensaje, vuelto, postVenta, imprime, telefono}
//                                       | {ignorado} while another charge runs or once the cart
//                                       is empty | a Spanish refusal, the cart kept
//   event impresionVenta             → {ventaId, impreso, error} after the classic screen's print
//                                       (inside the program; in a browser `imprime` is false and
//                                       the page prints itself)
//
// Why one command: a sale must be charged once, at the total the customer saw, and be on disk
// before anything is printed or sent. So `cobrar` re-checks the gate (the session may have
// closed while the dialog was open) and the cart version (a price download or a keystroke
// may have moved the total), builds the payload and ticket from the core's own cart, and
// writes in ONE transaction the sale with its lots, the emptied cart, the last ticket and a
// linked quote marked `cobrada`. A crash on either side of that commit leaves either the
// cart (with its client id, so a retry saves once) or the sale, never both. Printing, the
// customer display and the upload come after and never undo the sale.
#pragma once

#include "cobro_venta.h"

#include "puente/puente.h"

#include <QObject>

#include <functional>

namespace murendal {
class ServiciosDatos;
}
namespace murendal::caja {
class ServiciosCaja;
}
namespace murendal::salida {
class ServiciosSalida;
}

namespace murendal::pos {

class ServiciosVenta;

inline constexpr char kEventoImpresionVenta[] = "impresionVenta";

class ServiciosCobro : public QObject
{
    Q_OBJECT
public:
    // `salida` may be null (no receipts service): nothing is printed or shown on the display.
    ServiciosCobro(Puente &puente, ServiciosDatos &datos, ServiciosVenta &venta, caja::ServiciosCaja &caja,
                   salida::ServiciosSalida *salida, QObject *parent = nullptr);

    // The commands, callable directly (tests, the benchmark) as the bridge calls them.
    Resultado<QJsonValue> abrirCobro();
    Resultado<QJsonValue> evaluarCobro(const QJsonObject &args);
    // `llamada` says whether the page runs inside the program, where the ticket prints.
    // Answers JSON text: the kept ticket's text goes into the answer as it was written.
    Resultado<QByteArray> cobrar(const QJsonObject &args, const Llamada &llamada = {0, QStringLiteral("main")});

    // Tests only: run inside the sale's transaction once everything is written, and between
    // its commit and everything after it.
    std::function<void()> antesDeConfirmar;
    std::function<void()> trasGuardar;

private:
    struct Puerta;
    void registrar();
    Resultado<Puerta> puerta() const;
    void publicarPantalla(const CarritoPreciado &carrito);

    Puente &m_puente;
    ServiciosDatos &m_datos;
    ServiciosVenta &m_venta;
    caja::ServiciosCaja &m_caja;
    salida::ServiciosSalida *m_salida;
    // The cart the open checkout was shown: its version and total.
    std::optional<std::pair<qint64, double>> m_abierto;
    bool m_cobrando = false;
    bool m_pantallaConLineas = false; // the display shows a cart with lines
    std::optional<QJsonObject> m_pantallaPendiente; // the cart's display record not stored yet
};

ServiciosCobro *crearServiciosCobro(Puente &puente, ServiciosDatos &datos, ServiciosVenta &venta,
                                    caja::ServiciosCaja &caja, salida::ServiciosSalida *salida, QObject *parent);

} // namespace murendal::pos
