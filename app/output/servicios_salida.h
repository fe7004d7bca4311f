// The receipts' services on the bridge: printing, the last ticket, the WhatsApp link, the
// customer display's record and the logo cache.
//
// A printer receives only what the core built from its own records: a sale's ticket by its
// sale id, the stored last ticket, the report a close kept for its session, each with the
// logo raster the core made. No page hands a record or bytes to print. The first print of a
// sale's ticket is the original (the one that may open the drawer); every later print of it
// is a copy, which never does.
//
//   imprimirTicket {ventaId, copia?} → null once printed; {mensaje} when there is nothing to
//                                   print (the sale's detail isn't on this device); error
//                                   "No se pudo imprimir el ticket" (the sale stands; the
//                                   caller offers to try again)
//   reimprimirTicket             → null, the last ticket as a copy; or
//                                   {mensaje: "Todavía no hay un ticket para reimprimir."}
//   ultimoTicket                 → the last ticket, or null
//   imprimirCierre {cajaId}      → null; {mensaje} when that close kept no report; or
//                                   "No se pudo imprimir el cierre de caja"
//   enlaceWhatsapp {telefono, pais, ticket? | texto?} → the click-to-chat link, or the
//                                   hint for a number that can't be read
//   pantallaClienteActual          → the last published record, or null
// The customer display's record is the core's own: the sale and the charge publish it
// (publicarPantallaCliente), and every window gets it as the event "pantalla-cliente".
//
// The printing commands answer only inside the program: a page in a browser prints with the
// browser's own dialog. Printing goes to the printer chosen on this device
// (murendal:impresora, empty for the default); when a chosen printer fails, the default
// printer is tried once.
#pragma once

#include "registros.h"

#include "puente/puente.h"
#include "rules/config_negocio.h"

#include <QObject>
#include <QUrl>

#include <functional>

namespace murendal::datos {
class AlmacenLocal;
class BdLocal;
} // namespace murendal::datos

namespace murendal::salida {

inline constexpr char kClaveImpresora[] = "murendal:impresora";
inline constexpr char kErrorImprimirTicket[] = "No se pudo imprimir el ticket";
inline constexpr char kErrorImprimirCierre[] = "No se pudo imprimir el cierre de caja";
inline constexpr char kSinUltimoTicket[] = "Todavía no hay un ticket para reimprimir.";
inline constexpr char kSinReporteCierre[] = "No hay un corte guardado de esa caja en este equipo.";
inline constexpr char kImprimirEnNavegador[] =
        "En el navegador se imprime con el diálogo de impresión de la página.";

enum class Copia { No, Si };

using AlTerminar = std::function<void(Resultado<void>)>;
// One raw job: on the named printer, or the default one when the name is empty. Answers
// once, on the thread that asked.
using ImprimirRaw = std::function<void(const QString &impresora, const QByteArray &datos, AlTerminar alTerminar)>;
// Fetches a file of at most `maximo` bytes; answers once.
using Descargar = std::function<void(const QUrl &url, qint64 maximo, std::function<void(Resultado<QByteArray>)>)>;

struct FuentesSalida {
    ImprimirRaw imprimir;                    // unset: there is no printer
    Descargar descargar;                     // unset: DescargaLogo over Qt Network
    std::function<ConfigNegocio()> config;   // unset: the defaults
    std::function<QString()> negocioActivo;  // unset: no business
    std::function<qint64()> ahoraMs;         // unset: the clock
    // A past sale's ticket, built from the sale's records, as a copy; unset: only the last
    // sale's ticket prints.
    std::function<Resultado<TicketVenta>(const QString &ventaId)> ticketDeVenta;
    QUrl backend;                            // whose public storage may hold the logo
};

class ServiciosSalida : public QObject
{
    Q_OBJECT
public:
    ServiciosSalida(Puente &puente, datos::BdLocal &bd, datos::AlmacenLocal &almacen, FuentesSalida fuentes,
                    QObject *parent = nullptr);
    ~ServiciosSalida() override;

    // Answer as the bridge commands above: null once printed, {mensaje} when there is
    // nothing to print, an error when the printer failed.
    void imprimirVenta(const QString &ventaId, Copia copia, Respuesta responder);
    // imprimirVenta of a sale whose ticket was just saved as `negocioId`'s last one, with
    // `ticket` as that saved ticket reads back (ticketDesdeJson of its text): nothing is read again.
    void imprimirVentaGuardada(const QString &ventaId, const QString &negocioId, TicketVenta ticket,
                               Respuesta responder);
    void reimprimirUltimo(Respuesta responder);
    void imprimirCierre(const QString &cajaId, Respuesta responder);

    // Makes sure the raster of this address is kept; completes later and never fails (a
    // logo that can't be fetched or read leaves the previous record, and tickets print
    // without a logo). Runs by itself whenever the configured logo changes.
    void cachearLogo(const QString &url);
    QByteArray logoCacheado(const QString &url) const;

    Resultado<QJsonObject> publicarPantallaCliente(const QJsonObject &estado);
    QJsonValue leerPantallaCliente() const;

private:
    void registrar();
    void imprimirBytes(const QByteArray &bytes, const QString &error, AlTerminar alTerminar);
    void imprimirTicket(const TicketVenta &ticket, Respuesta responder);
    void imprimirOriginal(const QString &ventaId, const QString &negocioId, TicketVenta ticket, Respuesta responder);
    QString negocio() const;
    qint64 ahoraMs() const;

    Puente &m_puente;
    datos::BdLocal &m_bd;
    datos::AlmacenLocal &m_almacen;
    FuentesSalida m_fuentes;
    QString m_logoEnCurso;
    QString m_originalEnCurso; // the sale whose first print is on its way
};

} // namespace murendal::salida
