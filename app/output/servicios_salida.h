// The receipts' services on the bridge: printing a ticket or a close report, the last
// ticket, the WhatsApp link, the customer display's record and the logo cache.
//
//   imprimirTicket {ticket}      → null, or "No se pudo imprimir el ticket" (the sale stands;
//                                   the caller offers to try again)
//   reimprimirTicket             → null; the last ticket as a copy, or
//                                   "Todavía no hay un ticket para reimprimir."
//   guardarUltimoTicket {ticket} → null (a sale writes it in its own transaction instead,
//                                   through guardarUltimoTicket)
//   ultimoTicket                 → the last ticket, or null
//   imprimirCierre {reporte}     → null, or "No se pudo imprimir el cierre de caja"
//   enlaceWhatsapp {telefono, pais, ticket? | texto?} → the click-to-chat link, or the
//                                   hint for a number that can't be read
//   publicarPantallaCliente {estado} → the record as published (with ts); every window
//                                   gets it as the event "pantalla-cliente"
//   pantallaClienteActual          → the last published record, or null
//
// Printing goes to the printer chosen on this device (murendal:impresora, empty for the
// default); when a chosen printer fails, the default printer is tried once.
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
    QUrl backend;                            // whose public storage may hold the logo
};

class ServiciosSalida : public QObject
{
    Q_OBJECT
public:
    ServiciosSalida(Puente &puente, datos::BdLocal &bd, datos::AlmacenLocal &almacen, FuentesSalida fuentes,
                    QObject *parent = nullptr);
    ~ServiciosSalida() override;

    void imprimirTicket(const TicketVenta &ticket, AlTerminar alTerminar);
    void imprimirCierre(const ReporteCierre &reporte, AlTerminar alTerminar);
    void reimprimirUltimo(AlTerminar alTerminar);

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
    qint64 ahoraMs() const;

    Puente &m_puente;
    datos::BdLocal &m_bd;
    datos::AlmacenLocal &m_almacen;
    FuentesSalida m_fuentes;
    QString m_logoEnCurso;
};

} // namespace murendal::salida
