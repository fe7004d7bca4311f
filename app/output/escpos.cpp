#include "escpos.h"

#include "rules/carrito.h"
#include "rules/dinero.h"
#include "rules/formato.h"
#include "rules/numeros.h"
#include "data/tiempo.h"

#include <QTimeZone>

#include <cmath>

namespace murendal::salida {

namespace {

const QString kSeparador = QString(anchoTicket, QLatin1Char('-'));

// Collects the stream: commands as bytes, data text only through texto().
class Flujo
{
public:
    Flujo &cmd(std::initializer_list<quint8> bytes)
    {
        for (quint8 b : bytes)
            m_bytes.append(char(b));
        return *this;
    }
    Flujo &crudo(const QByteArray &bytes)
    {
        m_bytes.append(bytes);
        return *this;
    }
    Flujo &texto(const QString &t)
    {
        m_bytes.append(bytesTexto(t));
        return *this;
    }
    Flujo &linea(const QString &t) { return texto(t).lf(); }
    Flujo &lf()
    {
        m_bytes.append('\n');
        return *this;
    }
    Flujo &separador() { return linea(kSeparador); }
    Flujo &centro() { return cmd({0x1B, 0x61, 0x01}); }
    Flujo &izquierda() { return cmd({0x1B, 0x61, 0x00}); }
    Flujo &negrita(bool si) { return cmd({0x1B, 0x45, quint8(si ? 1 : 0)}); }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

bool esImprimible(char32_t c)
{
    return (c >= 0x20 && c < 0x7F) || (c >= 0x80 && c <= 0xFF);
}

QString cortar(const QString &t, int ancho)
{
    return textoImprimible(t).left(ancho);
}

// A local date and time (already converted) as es-CO writes it.
QString fechaHoraLocalEsCO(const QDateTime &local)
{
    const QDate f = local.date();
    const QTime h = local.time();
    return QString::asprintf("%d/%02d/%04d, %02d:%02d:%02d", f.day(), f.month(), f.year(), h.hour(), h.minute(),
                             h.second());
}

QDateTime leerInstante(const QString &iso)
{
    QDateTime d = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!d.isValid())
        d = QDateTime::fromString(iso, Qt::ISODate);
    return d.isValid() ? datos::horaLocal(d.toMSecsSinceEpoch()) : QDateTime();
}

// Calls `poner` with each character of `texto` as printed: itself when printable, '?' for
// anything else, a character outside the basic plane (a surrogate pair) being one '?'.
template<typename Poner>
void paraCadaImprimible(const QString &texto, Poner poner)
{
    const qsizetype n = texto.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = texto[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(texto[i + 1].unicode()))
            ++i;
        poner(esImprimible(c) ? char(c) : '?');
    }
}

} // namespace

// Each character gives at most one, so the result is written in place and cut to its length.
QString textoImprimible(const QString &texto)
{
    QString salida(texto.size(), Qt::Uninitialized);
    QChar *p = salida.data();
    paraCadaImprimible(texto, [&](char c) { *p++ = QLatin1Char(c); });
    salida.truncate(p - salida.constData());
    return salida;
}

QByteArray bytesTexto(const QString &texto)
{
    // Every printable character is Latin-1: its code is its byte.
    QByteArray salida(texto.size(), Qt::Uninitialized);
    char *p = salida.data();
    paraCadaImprimible(texto, [&](char c) { *p++ = c; });
    salida.truncate(p - salida.constData());
    return salida;
}

QString lineaDosColumnas(const QString &izquierda, const QString &derecha)
{
    const QString der = textoImprimible(derecha);
    QString izq = textoImprimible(izquierda);
    const int blancos = anchoTicket - int(izq.size()) - int(der.size());
    if (blancos >= 1)
        return izq + QString(blancos, QLatin1Char(' ')) + der;
    izq.truncate(std::max(0, anchoTicket - 1 - int(der.size())));
    return (izq + QLatin1Char(' ') + der).left(anchoTicket);
}

QString fechaTicket(const QString &iso, const QString &moneda)
{
    const QDateTime d = leerInstante(iso);
    if (!d.isValid())
        return iso;
    if (moneda != QLatin1String("CLP"))
        return fechaHoraLocalEsCO(d);
    const QDate f = d.date();
    const QTime h = d.time();
    return QString::asprintf("%02d-%02d-%04d, %02d:%02d:%02d", f.day(), f.month(), f.year(), h.hour(), h.minute(),
                             h.second());
}

QString fechaHoraEsCO(const QDateTime &instante)
{
    return fechaHoraLocalEsCO(instante.timeSpec() == Qt::LocalTime ? instante : instante.toLocalTime());
}

QString horaCierre(const QString &iso)
{
    const QDateTime d = leerInstante(iso);
    return d.isValid() ? d.toString(QStringLiteral("dd/MM, HH:mm")) : iso;
}

QString numeroComprobante(const TicketVenta &t)
{
    if (!t.folio)
        return QStringLiteral("Comprobante · Orden #") + t.numero;
    const QString palabra = t.comprobante.isEmpty() ? QStringLiteral("Boleta") : t.comprobante;
    const QString numero = *t.folio < 0 ? QString::number(*t.folio)
                                        : QStringLiteral("%1").arg(*t.folio, 6, 10, QLatin1Char('0'));
    return palabra + QStringLiteral(" #") + numero;
}

QByteArray bytesTicket(const TicketVenta &t, const QByteArray &logo)
{
    const auto dinero = [&](double monto) { return dineroTicket(monto, t.moneda); };
    Flujo f;
    f.cmd({0x1B, 0x40});
    if (!logo.isEmpty())
        f.crudo(logo);
    f.centro().negrita(true);
    f.linea(t.negocio.isEmpty() ? QStringLiteral("Murendal") : t.negocio).negrita(false);
    if (!t.rut.isEmpty())
        f.linea(t.rut);
    if (!t.direccion.isEmpty())
        f.linea(cortar(t.direccion, anchoTicket));
    if (t.copia)
        f.negrita(true).linea(QStringLiteral("*** COPIA ***")).negrita(false);
    f.izquierda().separador();
    f.linea(fechaTicket(t.fecha, t.moneda));
    f.linea(numeroComprobante(t));
    if (!t.cliente.isEmpty())
        f.linea(cortar(QStringLiteral("Cliente: ") + t.cliente, anchoTicket));
    f.separador();
    for (const LineaTicket &l : t.lineas) {
        f.linea(cortar(l.nombre, anchoTicket));
        f.linea(lineaDosColumnas(QStringLiteral("  ") + numeroATexto(l.cantidad) + QStringLiteral(" x ") +
                                     dinero(l.precio),
                                 dinero(importeLinea(l.precio, l.cantidad))));
    }
    f.separador();
    f.negrita(true).linea(lineaDosColumnas(QStringLiteral("TOTAL"), dinero(t.total))).negrita(false);
    if (!t.refUsd.isEmpty())
        f.linea(t.refUsd);
    if (t.domicilio)
        f.linea(QStringLiteral("** PEDIDO A DOMICILIO **"));
    if (!t.formaPago.isEmpty())
        f.linea(cortar(QStringLiteral("Pago: ") + t.formaPago, anchoTicket));
    if (t.pagoCon)
        f.linea(lineaDosColumnas(QStringLiteral("Pagó con"), dinero(*t.pagoCon)));
    if (t.cambio && *t.cambio > 0)
        f.linea(lineaDosColumnas(QStringLiteral("Vuelto"), dinero(*t.cambio)));
    if (!t.detallePago.isEmpty())
        f.linea(t.detallePago);
    if (!t.voucher.isEmpty())
        f.linea(cortar(QStringLiteral("Voucher: ") + t.voucher, anchoTicket));
    f.separador();
    f.centro();
    // A message of several lines prints as several centred lines; the line feeds are ours.
    const QString mensaje = t.mensaje.isEmpty() ? QStringLiteral("Gracias por su compra") : t.mensaje;
    for (const QString &parte : mensaje.split(QLatin1Char('\n')))
        f.linea(QString(parte).remove(QLatin1Char('\r')));
    f.izquierda();
    f.lf().lf().lf();
    if (t.abrirCajon && !t.copia)
        f.cmd({0x1B, 0x70, 0x00, 0x19, 0xFA});
    f.cmd({0x1D, 0x56, 0x00});
    return f.bytes();
}

FormatosCierre formatosCierre()
{
    return {
        [](double monto) { return formatoDinero(monto, QStringLiteral("COP")); },
        [](double monto, const QString &moneda) { return formatoDinero(monto, moneda); },
        [](const QString &metodo) {
            return metodo == QLatin1String("tarjeta") ? QStringLiteral("Punto / Tarjeta") : etiquetaMetodo(metodo);
        },
    };
}

static QString palabraMoneda(const QString &moneda)
{
    if (moneda == QLatin1String("COP"))
        return QStringLiteral("Pesos");
    if (moneda == QLatin1String("USD"))
        return QStringLiteral("Dolares");
    if (moneda == QLatin1String("VES"))
        return QStringLiteral("Bolivares");
    return moneda;
}

QStringList lineasCierre(const ReporteCierre &r, const FormatosCierre &fm)
{
    const auto veredicto = [&](double dif, const QString &moneda) -> QString {
        if (dif == 0)
            return QStringLiteral("cuadra");
        return (dif > 0 ? QStringLiteral("sobra ") : QStringLiteral("falta ")) + fm.moneda(std::abs(dif), moneda);
    };
    QStringList l;
    l << QStringLiteral("Abrio:  ") + horaCierre(r.apertura);
    l << QStringLiteral("Cerro:  ") + horaCierre(r.cierre);
    l << cortar(QStringLiteral("Cajero: ") + r.cajero, anchoTicket);
    l << kSeparador;

    l << QStringLiteral("**VENTAS (%1)").arg(r.numVentas);
    l << lineaDosColumnas(QStringLiteral("Total vendido"), fm.base(r.totalVentas));
    if (r.mayoreoTotal > 0)
        l << lineaDosColumnas(QStringLiteral("De eso al mayor"), fm.base(r.mayoreoTotal));
    if (r.domicilios > 0)
        l << lineaDosColumnas(QStringLiteral("Domicilios"), QString::number(r.domicilios));
    l << kSeparador;

    if (!r.items.isEmpty()) {
        l << QStringLiteral("**PRODUCTOS VENDIDOS");
        for (const ItemCierre &i : r.items)
            l << lineaDosColumnas(numeroATexto(i.cantidad) + QStringLiteral("x ") + i.nombre +
                                      (i.mayoreo ? QStringLiteral(" (may)") : QString()),
                                  fm.base(i.subtotal));
        l << kSeparador;
    }

    // The fund once, said where it is: apart from the pesos counted, or counted with them
    // (the multi-currency drawer), as the close screen says it.
    l << lineaDosColumnas(r.fondoEnPesos ? QStringLiteral("Fondo (en los pesos)") : QStringLiteral("Fondo (aparte)"),
                          fm.base(r.fondo));
    if (r.entradas > 0)
        l << lineaDosColumnas(QStringLiteral("Entradas"), fm.base(r.entradas));
    if (r.salidas > 0)
        l << lineaDosColumnas(QStringLiteral("Salidas"), QStringLiteral("-") + fm.base(r.salidas));

    l << kSeparador << QStringLiteral("**EFECTIVO POR MONEDA");
    for (const EfectivoCierre &e : r.efectivo) {
        const bool conFondo = r.fondoEnPesos && e.moneda == QLatin1String("COP");
        l << QStringLiteral("**") + palabraMoneda(e.moneda) + (conFondo ? QStringLiteral(" (con el fondo)") : QString());
        if (!r.ciego)
            l << lineaDosColumnas(QStringLiteral(" Esperado"), fm.moneda(e.esperado, e.moneda));
        l << lineaDosColumnas(QStringLiteral(" Contado"), fm.moneda(e.contado, e.moneda));
        if (!r.ciego)
            l << lineaDosColumnas(QStringLiteral(" "), veredicto(e.dif, e.moneda));
    }

    QList<ElectronicoCierre> movidos;
    for (const ElectronicoCierre &e : r.electronico)
        if (e.monto != 0)
            movidos << e;
    if (!movidos.isEmpty() || !r.declarado.isEmpty()) {
        l << kSeparador << QStringLiteral("**ELECTRONICO (banco)");
        if (!r.ciego)
            for (const ElectronicoCierre &e : movidos)
                l << lineaDosColumnas(fm.metodo(e.metodo), fm.moneda(e.monto, e.moneda));
        for (const DeclaradoCierre &d : r.declarado) {
            l << lineaDosColumnas(QStringLiteral("Declarado ") + fm.metodo(d.metodo), fm.moneda(d.declarado, d.moneda));
            if (!r.ciego)
                l << lineaDosColumnas(QStringLiteral(" "), veredicto(d.dif, d.moneda));
        }
    }

    const QString motivo = textoImprimible(r.motivo.trimmed());
    if (!motivo.isEmpty()) {
        l << kSeparador << QStringLiteral("**OBSERVACIONES");
        for (qsizetype i = 0; i < motivo.size(); i += anchoTicket)
            l << motivo.mid(i, anchoTicket);
    }
    return l;
}

QByteArray bytesCierre(const QStringList &lineas, const ReporteCierre &r, const QByteArray &logo,
                       const QDateTime &impreso)
{
    Flujo f;
    f.cmd({0x1B, 0x40});
    if (!logo.isEmpty())
        f.crudo(logo);
    f.centro().negrita(true).linea(r.negocio.isEmpty() ? QStringLiteral("Murendal") : r.negocio).negrita(false);
    if (!r.rut.isEmpty())
        f.linea(r.rut);
    f.separador();
    f.negrita(true).linea(QStringLiteral("CIERRE DE CAJA")).negrita(false);
    f.izquierda();
    for (const QString &linea : lineas) {
        if (linea.startsWith(QLatin1String("**")))
            f.negrita(true).linea(linea.mid(2)).negrita(false);
        else
            f.linea(linea);
    }
    f.centro().separador();
    f.linea(QStringLiteral("Impreso ") + fechaHoraEsCO(impreso).left(24));
    f.lf().lf().lf().lf();
    f.izquierda();
    f.cmd({0x1D, 0x56, 0x00});
    return f.bytes();
}

} // namespace murendal::salida
