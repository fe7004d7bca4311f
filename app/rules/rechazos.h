// What the owner reads when the backend refused a record (a sale, a return, a cash movement, a
// credit payment, a purchase, a stock adjustment, any other record, a close) and when a person
// discarded one, with where its money and goods are; and the names the status and the notices
// give the queued kinds. Pure: the data layer gathers the facts and queues the notice.
//
// A refused record is never sent again by itself: it waits on its device until a person sends
// it again or discards it, and every text says so.
#pragma once

#include <QString>

#include <optional>

namespace murendal {

// A queued kind as a person says it ("venta"/"ventas", "devolución"/"devoluciones"), with its
// gender for the words that agree with it. `venta` is the sale queue, `cierre` a cash-box
// close, anything else an outbox kind; an unknown kind is a "registro".
struct NombreRegistro {
    QString uno;
    QString varios;
    bool femenino = false;
};
NombreRegistro nombreRegistro(const QString &tipo);
// "rechazada", "rechazados": agreeing with `n` things, feminine only when all of them are.
QString rechazadas(int n, bool femenino);

// The backend's refusal in the owner's words: a refusal the device can explain is explained,
// any other kept as the backend wrote it, begun in lower case to follow a colon.
QString motivoParaDueno(const QString &tipo, const QString &mensaje);

// Where the money of a refused record is, as the drawers count it.
enum class DineroRechazado {
    Ninguno,         // no cash went through a drawer (a card or transfer refund, a close)
    SalidaAnotada,   // a cash refund: booked as a cash-out of its session, which both sides count
    FueraDeLaCaja,   // cash that moved in a session the backend does not count it in
    EntradaAnotada,  // a credit payment in cash: its cash entry went up on its own
    VentaEnEspera,   // a sale: its money counts in no session until it goes up
};

struct RechazoDueno {
    QString tipo;    // venta, cierre, or an outbox kind (devolucion, movimiento, abono, compra, ajuste…)
    QString sentido; // a movement's entrada or salida
    std::optional<double> monto; // none for a record without an amount (a product, an adjustment)
    QString que;     // the record as the device describes it ("Devolución venta #12 · 1 ítem(s)")
    QString equipo;  // the device: "CAJA-2 (Ana)"
    QString mensaje; // the backend's refusal
    DineroRechazado dinero = DineroRechazado::Ninguno;
    std::optional<double> unidades; // a stock adjustment's change, in units
};
struct AvisoDueno {
    QString titulo;
    QString detalle;
};
AvisoDueno avisoRechazo(const RechazoDueno &r);

// A refused record a person discarded: the owner's notice, which keeps it in the owner's history.
AvisoDueno avisoDescarte(const RechazoDueno &r);
// What discarding it leaves, in the words of the person about to do it: it will not go up, and
// where its money and goods stay.
QString efectoDescarte(const RechazoDueno &r);
// The menu section where a kind's records are listed, where its refused ones are settled too;
// empty for a kind settled only in the sidebar.
QString seccionDeRegistro(const QString &tipo);
// "2 ventas rechazadas por la nube": refused records of one kind, as the dashboard lists them.
QString rechazadosDeTipo(const QString &tipo, int n);

// A close the backend did not take because the session was already closed: this device's count
// stays on record beside the close that counts.
struct OtroCierre {
    double contado = 0;
    QString equipo;
    std::optional<double> primerContado; // the close the backend kept, when known
    QString primerCajero;                // who made it, when known
};
AvisoDueno avisoOtroCierre(const OtroCierre &c);

// The device as a notice names it: its computer's name and the user working on it.
QString nombreEquipo(const QString &computador, const QString &usuario);

} // namespace murendal
