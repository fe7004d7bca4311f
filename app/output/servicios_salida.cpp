#include "servicios_salida.h"

#include "descarga_logo.h"
#include "escpos.h"
#include "logo.h"
#include "pantalla_cliente.h"
#include "ultimo_ticket.h"
#include "whatsapp.h"

#include "data/almacen_local.h"
#include "data/bd_local.h"
#include "data/configuracion.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>

namespace murendal::salida {

Q_LOGGING_CATEGORY(lcSalida, "murendal.salida")

ServiciosSalida::ServiciosSalida(Puente &puente, datos::BdLocal &bd, datos::AlmacenLocal &almacen,
                                 FuentesSalida fuentes, QObject *parent)
    : QObject(parent), m_puente(puente), m_bd(bd), m_almacen(almacen), m_fuentes(std::move(fuentes))
{
    if (!m_fuentes.descargar) {
        auto *descarga = new DescargaLogo(m_fuentes.backend, this);
        m_fuentes.descargar = [descarga](const QUrl &url, qint64 maximo, auto alTerminar) {
            descarga->descargar(url, maximo, std::move(alTerminar));
        };
    }
    registrar();

    // The logo is rasterised whenever the configured address changes, away from printing.
    const auto logoConfigurado = [this] {
        if (m_fuentes.config)
            cachearLogo(m_fuentes.config().logo_url);
    };
    connect(&m_almacen, &datos::AlmacenLocal::cambiado, this, [logoConfigurado](const QString &clave) {
        if (clave == QLatin1String(datos::kClaveConfig))
            logoConfigurado();
    });
    QMetaObject::invokeMethod(this, logoConfigurado, Qt::QueuedConnection);
}

ServiciosSalida::~ServiciosSalida() = default;

qint64 ServiciosSalida::ahoraMs() const
{
    return m_fuentes.ahoraMs ? m_fuentes.ahoraMs() : QDateTime::currentMSecsSinceEpoch();
}

void ServiciosSalida::imprimirBytes(const QByteArray &bytes, const QString &error, AlTerminar alTerminar)
{
    if (!m_fuentes.imprimir)
        return alTerminar(Fallo{error + QStringLiteral(": no hay impresora disponible")});
    // The name as stored (the host matches it exactly); a blank one is no choice.
    QString elegida = m_almacen.leer(QLatin1String(kClaveImpresora)).value_or(QString());
    if (elegida.trimmed().isEmpty())
        elegida.clear();
    const auto fallar = [error, alTerminar](const Resultado<void> &r) {
        qCWarning(lcSalida) << "impresión fallida:" << r.error();
        alTerminar(Fallo{error});
    };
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

void ServiciosSalida::imprimirTicket(const TicketVenta &ticket, AlTerminar alTerminar)
{
    imprimirBytes(bytesTicket(ticket, logoCacheado(ticket.logoUrl)), QLatin1String(kErrorImprimirTicket),
                  std::move(alTerminar));
}

void ServiciosSalida::imprimirCierre(const ReporteCierre &reporte, AlTerminar alTerminar)
{
    const QByteArray bytes = bytesCierre(lineasCierre(reporte, formatosCierre()), reporte,
                                         logoCacheado(reporte.logoUrl),
                                         QDateTime::fromMSecsSinceEpoch(ahoraMs()));
    imprimirBytes(bytes, QLatin1String(kErrorImprimirCierre), std::move(alTerminar));
}

void ServiciosSalida::reimprimirUltimo(AlTerminar alTerminar)
{
    auto ticket = leerUltimoTicket(m_bd, m_fuentes.negocioActivo ? m_fuentes.negocioActivo() : QString());
    if (!ticket)
        return alTerminar(Fallo{QString::fromUtf8(kSinUltimoTicket)});
    ticket->copia = true;
    imprimirTicket(*ticket, std::move(alTerminar));
}

void ServiciosSalida::cachearLogo(const QString &url)
{
    if (url.isEmpty() || url == m_logoEnCurso)
        return;
    const QString registro = m_almacen.leer(QLatin1String(kClaveLogo)).value_or(QString());
    if (QJsonDocument::fromJson(registro.toUtf8()).object().value(QStringLiteral("url")).toString() == url)
        return;
    if (!direccionLogoPermitida(QUrl(url), m_fuentes.backend)) {
        qCWarning(lcSalida) << "logo no descargado: solo https o el almacenamiento del servidor" << url;
        return;
    }
    m_logoEnCurso = url;
    QPointer<ServiciosSalida> yo(this);
    m_fuentes.descargar(QUrl(url), kMaximoBytesLogo, [yo, url](Resultado<QByteArray> archivo) {
        // A logo address changed again while this one was on its way: only the newest counts.
        if (!yo || yo->m_logoEnCurso != url)
            return;
        yo->m_logoEnCurso.clear();
        const auto imagen = archivo ? decodificarLogo(archivo.valor()) : Resultado<QImage>(Fallo{archivo.error()});
        if (!imagen) {
            qCWarning(lcSalida) << "logo sin imprimir:" << imagen.error();
            return;
        }
        const QByteArray bytes = rasterizarLogo(imagen.valor());
        if (bytes.isEmpty())
            return;
        // A full store only means the ticket goes out without the logo; the next change tries again.
        if (const auto r = yo->m_almacen.guardar(QLatin1String(kClaveLogo), registroLogo(url, bytes)); !r)
            qCWarning(lcSalida) << "logo sin guardar:" << r.error();
    });
}

QByteArray ServiciosSalida::logoCacheado(const QString &url) const
{
    return bytesDeRegistroLogo(m_almacen.leer(QLatin1String(kClaveLogo)).value_or(QString()), url);
}

Resultado<QJsonObject> ServiciosSalida::publicarPantallaCliente(const QJsonObject &estado)
{
    QJsonObject conHora = estado;
    conHora.insert(QStringLiteral("ts"), double(ahoraMs()));
    const auto registro = normalizarPantallaCliente(conHora);
    if (!registro)
        return Fallo{QStringLiteral("La pantalla del cliente necesita la lista de líneas.")};
    // Kept for a display opened later; a store that can't write still shows the open one.
    if (const auto r = m_almacen.guardar(QLatin1String(kClavePantallaCliente),
                                         QString::fromUtf8(QJsonDocument(*registro).toJson(QJsonDocument::Compact)));
        !r)
        qCWarning(lcSalida) << "pantalla del cliente sin guardar:" << r.error();
    m_puente.emitirEvento(QLatin1String(kEventoPantallaCliente), *registro);
    return *registro;
}

QJsonValue ServiciosSalida::leerPantallaCliente() const
{
    const auto texto = m_almacen.leer(QLatin1String(kClavePantallaCliente));
    const auto registro = texto ? normalizarPantallaCliente(QJsonDocument::fromJson(texto->toUtf8()).object())
                                : std::nullopt;
    return registro ? QJsonValue(*registro) : QJsonValue(QJsonValue::Null);
}

void ServiciosSalida::registrar()
{
    const auto conTicket = [](const QJsonObject &args) { return ticketDesdeJson(args.value("ticket").toObject()); };
    const auto responderVacio = [](Respuesta responder) {
        return [responder](Resultado<void> r) {
            responder(r ? Resultado<QJsonValue>(QJsonValue()) : Resultado<QJsonValue>(Fallo{r.error()}));
        };
    };

    m_puente.registrar(QStringLiteral("imprimirTicket"), [this, conTicket, responderVacio](const QJsonObject &args,
                                                                                          const Llamada &, Respuesta r) {
        const auto ticket = conTicket(args);
        if (!ticket)
            return r(Fallo{ticket.error()});
        imprimirTicket(ticket.valor(), responderVacio(r));
    });
    m_puente.registrar(QStringLiteral("reimprimirTicket"),
                       [this, responderVacio](const QJsonObject &, const Llamada &, Respuesta r) {
                           reimprimirUltimo(responderVacio(r));
                       });
    m_puente.registrarSincrono(QStringLiteral("guardarUltimoTicket"),
                               [this, conTicket](const QJsonObject &args, const Llamada &) -> Resultado<QJsonValue> {
        const auto ticket = conTicket(args);
        if (!ticket)
            return Fallo{ticket.error()};
        const auto r = guardarUltimoTicket(m_bd, ticket.valor(),
                                           m_fuentes.negocioActivo ? m_fuentes.negocioActivo() : QString(),
                                           QDateTime::fromMSecsSinceEpoch(ahoraMs(), Qt::UTC)
                                               .toString(Qt::ISODateWithMs));
        if (!r)
            return Fallo{QStringLiteral("No se pudo guardar el ticket para reimprimir: ") + r.error()};
        return QJsonValue();
    });
    m_puente.registrarSincrono(QStringLiteral("ultimoTicket"), [this](const QJsonObject &, const Llamada &) {
        const auto t = leerUltimoTicket(m_bd, m_fuentes.negocioActivo ? m_fuentes.negocioActivo() : QString());
        return Resultado<QJsonValue>(t ? QJsonValue(ticketAJson(*t)) : QJsonValue(QJsonValue::Null));
    });
    m_puente.registrar(QStringLiteral("imprimirCierre"),
                       [this, responderVacio](const QJsonObject &args, const Llamada &, Respuesta r) {
        const auto reporte = reporteDesdeJson(args.value("reporte").toObject());
        if (!reporte)
            return r(Fallo{reporte.error()});
        imprimirCierre(reporte.valor(), responderVacio(r));
    });
    m_puente.registrarSincrono(QStringLiteral("enlaceWhatsapp"),
                               [](const QJsonObject &args, const Llamada &) -> Resultado<QJsonValue> {
        const QString pais = args.value("pais").toString();
        const auto numero = telefonoWhatsapp(args.value("telefono").toString(), pais);
        if (!numero)
            return Fallo{errorTelefonoWhatsapp(pais)};
        QString mensaje = args.value("texto").toString();
        if (!args.value("texto").isString() && args.value("ticket").isObject()) {
            const auto ticket = ticketDesdeJson(args.value("ticket").toObject());
            if (!ticket)
                return Fallo{ticket.error()};
            mensaje = textoTicketWhatsapp(ticket.valor());
        }
        return QJsonValue(enlaceWhatsapp(*numero, mensaje));
    });
    m_puente.registrarSincrono(QStringLiteral("publicarPantallaCliente"),
                               [this](const QJsonObject &args, const Llamada &) -> Resultado<QJsonValue> {
        const auto r = publicarPantallaCliente(args.value("estado").toObject());
        if (!r)
            return Fallo{r.error()};
        return QJsonValue(r.valor());
    });
    m_puente.registrarSincrono(QStringLiteral("pantallaClienteActual"), [this](const QJsonObject &, const Llamada &) {
        return Resultado<QJsonValue>(leerPantallaCliente());
    });
}

} // namespace murendal::salida
