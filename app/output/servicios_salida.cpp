/*
 * Registers the printing, last-ticket, WhatsApp-link and customer-display calls on the bridge and
 * carries them out. A print builds bytes from the last ticket, a stored sale or the stored close
 * report, then goes through imprimirBytes, which tries the chosen printer and then the default
 * one. m_originalEnCurso and the last ticket's printed mark together decide whether a sale prints
 * as the original or as a copy. The logo is downloaded and rasterised in the background whenever
 * the configured address changes, and prints read only the stored raster.
 */
#include "servicios_salida.h"

#include "descarga_logo.h"
#include "escpos.h"
#include "logo.h"
#include "logo_guardado.h"
#include "pantalla_cliente.h"
#include "reporte_guardado.h"
#include "ultimo_ticket.h"
#include "whatsapp.h"

#include "data/almacen_local.h"
#include "data/bd_local.h"
#include "data/configuracion.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

namespace murendal::salida {

Q_LOGGING_CATEGORY(lcSalida, "murendal.salida")

ServiciosSalida::ServiciosSalida(Puente &puente, datos::BdLocal &bd, datos::AlmacenLocal &almacen,
                                 FuentesSalida fuentes, QObject *parent)
    : QObject(parent), m_puente(puente), m_bd(bd), m_almacen(almacen), m_fuentes(std::move(fuentes))
{
    // With no downloader given, a DescargaLogo owned by this service does the downloads.
    if (!m_fuentes.descargar) {
        auto *descarga = new DescargaLogo(m_fuentes.backend, this);
        m_fuentes.descargar = [descarga](const QUrl &url, qint64 maximo, auto alTerminar) {
            descarga->descargar(url, maximo, std::move(alTerminar));
        };
    }
    registrar();
    // An earlier version kept the raster in the local store, which pages can write: never
    // read again, and not left behind.
    if (const auto r = m_almacen.borrar(QStringLiteral("murendal-local:logo-raster")); !r)
        qCWarning(lcSalida) << "no se pudo borrar el logo antiguo:" << r.error();

    // The logo is rasterised whenever the configured address changes, away from printing.
    const auto logoConfigurado = [this] {
        if (m_fuentes.config)
            cachearLogo(m_fuentes.config().logo_url);
    };
    // Only a change to the configuration key recaches the logo; other store writes are ignored.
    connect(&m_almacen, &datos::AlmacenLocal::cambiado, this, [logoConfigurado](const QString &clave) {
        if (clave == QLatin1String(datos::kClaveConfig))
            logoConfigurado();
    });
    // Queued, so the first caching runs from the event loop once construction is over, not inside
    // the constructor.
    QMetaObject::invokeMethod(this, logoConfigurado, Qt::QueuedConnection);
}

ServiciosSalida::~ServiciosSalida() = default;

qint64 ServiciosSalida::ahoraMs() const
{
    // When m_fuentes.ahoraMs is set it replaces the system clock for the display's ts, the logo's
    // saved time and the close's print time.
    return m_fuentes.ahoraMs ? m_fuentes.ahoraMs() : QDateTime::currentMSecsSinceEpoch();
}

void ServiciosSalida::imprimirBytes(const QByteArray &bytes, const QString &error, AlTerminar alTerminar)
{
    // With no print function at all, the print fails at once with the caller's error plus the
    // reason.
    if (!m_fuentes.imprimir)
        return alTerminar(Fallo{error + QStringLiteral(": no hay impresora disponible")});
    // The name as stored (the host matches it exactly); a blank one is no choice.
    QString elegida = m_almacen.leer(QLatin1String(kClaveImpresora)).value_or(QString());
    // A name of only spaces becomes empty, the same empty name passed for the default printer.
    if (elegida.trimmed().isEmpty())
        elegida.clear();
    // The caller gets only its own generic error; the printer's detail goes to the log.
    const auto fallar = [error, alTerminar](const Resultado<void> &r) {
        qCWarning(lcSalida) << "impresión fallida:" << r.error();
        alTerminar(Fallo{error});
    };
    // QPointer lets the answer arrive after this service is gone; then no retry is tried.
    QPointer<ServiciosSalida> yo(this);
    m_fuentes.imprimir(elegida, bytes, [yo, elegida, bytes, fallar, alTerminar](Resultado<void> r) {
        if (r)
            return alTerminar({});
        // A chosen printer that fails: once more on the default printer.
        if (elegida.isEmpty() || !yo)
            return fallar(r);
        qCWarning(lcSalida) << "la impresora elegida falló, se prueba la predeterminada:" << r.error();
        yo->m_fuentes.imprimir(QString(), bytes, [fallar, alTerminar](Resultado<void> r2) {
            if (r2)
                return alTerminar({});
            fallar(r2);
        });
    });
}

QString ServiciosSalida::negocio() const
{
    return m_fuentes.negocioActivo ? m_fuentes.negocioActivo() : QString();
}

// A print's end as the bridge answers it: null once printed, else the failure.
static AlTerminar comoRespuesta(Respuesta responder)
{
    return [responder](Resultado<void> r) {
        responder(r ? Resultado<QJsonValue>(QJsonValue()) : Resultado<QJsonValue>(Fallo{r.error()}));
    };
}

void ServiciosSalida::imprimirTicket(const TicketVenta &ticket, Respuesta responder)
{
    // The logo is whatever raster is stored for the ticket's logoUrl; no download is waited for
    // here.
    imprimirBytes(bytesTicket(ticket, logoCacheado(ticket.logoUrl)), QLatin1String(kErrorImprimirTicket),
                  comoRespuesta(std::move(responder)));
}

static QJsonValue mensaje(const QString &texto)
{
    return QJsonObject{{QStringLiteral("mensaje"), texto}};
}

void ServiciosSalida::imprimirVenta(const QString &ventaId, Copia copia, Respuesta responder)
{
    // An empty id is a failure, unlike an unknown sale, which is answered with a mensaje value.
    if (ventaId.isEmpty())
        return responder(Fallo{QStringLiteral("Falta la venta que se imprime.")});
    const QString negocioId = negocio();
    const std::optional<UltimoTicket> ultimo = leerUltimoTicket(m_bd, negocioId);
    // Any sale other than the stored last ticket prints as a copy; if it can't be rebuilt, the
    // answer is a value holding mensaje, not a failure.
    if (!ultimo || ultimo->ventaId != ventaId) {
        // An older sale: a copy built from what this device holds of it.
        if (!m_fuentes.ticketDeVenta)
            return responder(mensaje(QStringLiteral("Esa venta ya no está en este equipo.")));
        auto ticket = m_fuentes.ticketDeVenta(ventaId);
        if (!ticket)
            return responder(mensaje(ticket.error()));
        ticket.valor().copia = true;
        return imprimirTicket(ticket.valor(), std::move(responder));
    }
    TicketVenta ticket = ultimo->ticket;
    // The original goes out once; while it is on its way, or after, the sale prints copies.
    const bool original = copia == Copia::No && !ultimo->impreso && m_originalEnCurso != ventaId;
    ticket.copia = !original;
    if (!original)
        return imprimirTicket(ticket, std::move(responder));
    imprimirOriginal(ventaId, negocioId, std::move(ticket), std::move(responder));
}

void ServiciosSalida::imprimirVentaGuardada(const QString &ventaId, const QString &negocioId, TicketVenta ticket,
                                            Respuesta responder)
{
    // Kept for another business than the active one: imprimirVenta tells what to print.
    const QString activo = negocio();
    // A sale saved under another business than the active one is handed to imprimirVenta, which
    // looks in the active business's last ticket.
    if (negocioId != activo)
        return imprimirVenta(ventaId, Copia::No, std::move(responder));
    // Just saved, so neither printed nor on its way: the original. It is on its way from now
    // (a reprint asked meanwhile is a copy), but its bytes are built once the charge has
    // answered: the cashier waits for the answer, the printer for the bytes.
    ticket.copia = false;
    m_originalEnCurso = ventaId;
    // singleShot with this as context drops the print if the service is destroyed first; ticket
    // and responder are moved in, so mutable is needed to move them out again.
    QTimer::singleShot(0, this,
                       [this, ventaId, activo, ticket = std::move(ticket), responder = std::move(responder)]() mutable {
                           imprimirOriginal(ventaId, activo, std::move(ticket), std::move(responder));
                       });
}

void ServiciosSalida::imprimirOriginal(const QString &ventaId, const QString &negocioId, TicketVenta ticket,
                                       Respuesta responder)
{
    // Set again here because imprimirVenta reaches this directly, without imprimirVentaGuardada.
    m_originalEnCurso = ventaId;
    QPointer<ServiciosSalida> yo(this);
    imprimirTicket(ticket, [yo, ventaId, negocioId, responder](Resultado<QJsonValue> r) {
        if (yo) {
            // Cleared only if no other sale's original has taken the slot since.
            if (yo->m_originalEnCurso == ventaId)
                yo->m_originalEnCurso.clear();
            // Only a successful print marks the ticket, so after a failure the next request prints
            // the original again.
            if (r)
                if (const auto m = marcarTicketImpreso(yo->m_bd, negocioId, ventaId); !m)
                    qCWarning(lcSalida) << "el ticket impreso no quedó marcado:" << m.error();
        }
        // The answer is given even if the service is gone.
        responder(std::move(r));
    });
}

void ServiciosSalida::reimprimirUltimo(Respuesta responder)
{
    const auto ultimo = leerUltimoTicket(m_bd, negocio());
    if (!ultimo)
        return responder(mensaje(QString::fromUtf8(kSinUltimoTicket)));
    TicketVenta ticket = ultimo->ticket;
    // A reprint of the last ticket is always a copy.
    ticket.copia = true;
    imprimirTicket(ticket, std::move(responder));
}

void ServiciosSalida::imprimirCierre(const QString &cajaId, Respuesta responder)
{
    // The report comes only from the database for this cajaId and the active business, never from
    // the request's arguments.
    const auto reporte = leerReporteCierre(m_bd, cajaId, negocio());
    if (!reporte)
        return responder(mensaje(QString::fromUtf8(kSinReporteCierre)));
    const QByteArray bytes = bytesCierre(lineasCierre(*reporte, formatosCierre()), *reporte,
                                         logoCacheado(reporte->logoUrl), QDateTime::fromMSecsSinceEpoch(ahoraMs()));
    imprimirBytes(bytes, QLatin1String(kErrorImprimirCierre), comoRespuesta(std::move(responder)));
}

void ServiciosSalida::cachearLogo(const QString &url)
{
    // Skipped when the address is empty, when it is already downloading, or when urlLogoGuardado
    // already gives it.
    if (url.isEmpty() || url == m_logoEnCurso)
        return;
    if (urlLogoGuardado(m_bd) == url)
        return;
    // Any other address is refused before download and only logged.
    if (!direccionLogoPermitida(QUrl(url), m_fuentes.backend)) {
        qCWarning(lcSalida) << "logo no descargado: solo https o el almacenamiento del servidor" << url;
        return;
    }
    // Set before the download, so a later call for another address makes this result stale.
    m_logoEnCurso = url;
    QPointer<ServiciosSalida> yo(this);
    m_fuentes.descargar(QUrl(url), kMaximoBytesLogo, [yo, url](Resultado<QByteArray> archivo) {
        // A logo address changed again while this one was on its way: only the newest counts.
        if (!yo || yo->m_logoEnCurso != url)
            return;
        // Cleared before decoding, so after a failed decode the same address is tried again on the
        // next change.
        yo->m_logoEnCurso.clear();
        const auto imagen = archivo ? decodificarLogo(archivo.valor()) : Resultado<QImage>(Fallo{archivo.error()});
        if (!imagen) {
            qCWarning(lcSalida) << "logo sin imprimir:" << imagen.error();
            return;
        }
        const QByteArray bytes = rasterizarLogo(imagen.valor());
        // An empty raster is neither saved nor logged.
        if (bytes.isEmpty())
            return;
        // A full disk only means the ticket goes out without the logo; the next change tries again.
        const QString ahora = QDateTime::fromMSecsSinceEpoch(yo->ahoraMs(), Qt::UTC).toString(Qt::ISODateWithMs);
        if (const auto r = guardarLogo(yo->m_bd, url, bytes, ahora); !r)
            qCWarning(lcSalida) << "logo sin guardar:" << r.error();
    });
}

QByteArray ServiciosSalida::logoCacheado(const QString &url) const
{
    return logoGuardado(m_bd, url);
}

Resultado<QJsonObject> ServiciosSalida::publicarPantallaCliente(const QJsonObject &estado)
{
    QJsonObject conHora = estado;
    // The core's own time replaces any ts the caller sent.
    conHora.insert(QStringLiteral("ts"), double(ahoraMs()));
    const auto registro = normalizarPantallaCliente(conHora);
    // Only a missing or non-list lineas fails here, since normalizarPantallaCliente fills or
    // defaults the other fields.
    if (!registro)
        return Fallo{QStringLiteral("La pantalla del cliente necesita la lista de líneas.")};
    // Kept for a display opened later; a store that can't write still shows the open one.
    if (const auto r = m_almacen.guardar(QLatin1String(kClavePantallaCliente),
                                         QString::fromUtf8(QJsonDocument(*registro).toJson(QJsonDocument::Compact)));
        !r)
        qCWarning(lcSalida) << "pantalla del cliente sin guardar:" << r.error();
    // Every window gets the normalised record, the same one that is stored and returned.
    m_puente.emitirEvento(QLatin1String(kEventoPantallaCliente), *registro);
    return *registro;
}

QJsonValue ServiciosSalida::leerPantallaCliente() const
{
    const auto texto = m_almacen.leer(QLatin1String(kClavePantallaCliente));
    // A stored text that does not parse gives an empty object, which normalising rejects, so the
    // answer is null.
    const auto registro = texto ? normalizarPantallaCliente(QJsonDocument::fromJson(texto->toUtf8()).object())
                                : std::nullopt;
    return registro ? QJsonValue(*registro) : QJsonValue(QJsonValue::Null);
}

void ServiciosSalida::registrar()
{
    using Impresion = std::function<void(const QJsonObject &args, Respuesta responder)>;
    const std::pair<const char *, Impresion> impresiones[] = {
        {"imprimirTicket",
         [this](const QJsonObject &a, Respuesta r) {
             // copia counts only as a JSON true; a missing ventaId becomes "" and fails in
             // imprimirVenta.
             imprimirVenta(a.value("ventaId").toString(), a.value("copia").toBool() ? Copia::Si : Copia::No,
                           std::move(r));
         }},
        {"reimprimirTicket", [this](const QJsonObject &, Respuesta r) { reimprimirUltimo(std::move(r)); }},
        {"imprimirCierre",
         [this](const QJsonObject &a, Respuesta r) { imprimirCierre(a.value("cajaId").toString(), std::move(r)); }},
    };
    for (const auto &[nombre, imprimir] : impresiones) {
        // Copying imprimir into the lambda keeps it alive after the local array is gone, when
        // registrar returns.
        m_puente.registrar(QString::fromLatin1(nombre), [imprimir = imprimir](const QJsonObject &args,
                                                                            const Llamada &llamada, Respuesta r) {
            // Inside the program every print goes to the printer; a browser prints the page itself.
            if (llamada.ventana == QLatin1String("navegador"))
                return r(Fallo{QString::fromUtf8(kImprimirEnNavegador)});
            imprimir(args, std::move(r));
        });
    }
    m_puente.registrarSincrono(QStringLiteral("ultimoTicket"), [this](const QJsonObject &, const Llamada &) {
        const auto t = leerUltimoTicket(m_bd, negocio());
        // The active business's last ticket as its JSON object, or null.
        return Resultado<QJsonValue>(t ? QJsonValue(ticketAJson(t->ticket)) : QJsonValue(QJsonValue::Null));
    });
    m_puente.registrarSincrono(QStringLiteral("enlaceWhatsapp"),
                               [](const QJsonObject &args, const Llamada &) -> Resultado<QJsonValue> {
        const QString pais = args.value("pais").toString();
        const auto numero = telefonoWhatsapp(args.value("telefono").toString(), pais);
        if (!numero)
            return Fallo{errorTelefonoWhatsapp(pais)};
        QString mensaje = args.value("texto").toString();
        // A texto string wins; only without one is a ticket object read and formatted, and with
        // neither the message is empty.
        if (!args.value("texto").isString() && args.value("ticket").isObject()) {
            const auto ticket = ticketDesdeJson(args.value("ticket").toObject());
            // An unreadable ticket answers with ticketDesdeJson's error naming the field.
            if (!ticket)
                return Fallo{ticket.error()};
            mensaje = textoTicketWhatsapp(ticket.valor());
        }
        return QJsonValue(enlaceWhatsapp(*numero, mensaje));
    });
    m_puente.registrarSincrono(QStringLiteral("pantallaClienteActual"), [this](const QJsonObject &, const Llamada &) {
        return Resultado<QJsonValue>(leerPantallaCliente());
    });
}

} // namespace murendal::salida
