#include "rechazos.h"

#include "formato.h"

#include <QHash>

#include <cmath>

namespace murendal {

// The owner's notices write base amounts as the close's notice does.
static QString dinero(double x)
{
    return formatoDinero(x, QStringLiteral("COP"));
}

NombreRegistro nombreRegistro(const QString &tipo)
{
    static const QHash<QString, NombreRegistro> nombres = {
        {"venta", {"venta", "ventas", true}},
        {"devolucion", {"devolución", "devoluciones", true}},
        {"movimiento", {"movimiento de caja", "movimientos de caja", false}},
        {"abono", {"abono", "abonos", false}},
        {"cierre", {"cierre de caja", "cierres de caja", false}},
        {"compra", {"compra", "compras", true}},
        {"gasto", {"gasto", "gastos", false}},
        {"ajuste", {"ajuste de stock", "ajustes de stock", false}},
        {"producto", {"producto", "productos", false}},
        {"cliente", {"cliente", "clientes", false}},
        {"proveedor", {"proveedor", "proveedores", false}},
        {"categoria", {"categoría", "categorías", true}},
        {"cotizacion", {"cotización", "cotizaciones", true}},
        {"notificacion", {"aviso", "avisos", false}},
        {"cambio_metodo", {"cambio de método de pago", "cambios de método de pago", false}},
    };
    return nombres.value(tipo, {"registro", "registros", false});
}

QString rechazadas(int n, bool femenino)
{
    return QStringLiteral("rechazad") + (femenino ? u'a' : u'o') + (n == 1 ? QString() : QStringLiteral("s"));
}

QString motivoParaDueno(const QString &tipo, const QString &mensaje)
{
    // The device lets a line be returned only while its own records and the downloaded returns
    // leave units of it: a backend that finds none left has a return from elsewhere.
    if (tipo == QLatin1String("devolucion") && mensaje.contains(QStringLiteral("más de lo vendido"), Qt::CaseInsensitive))
        return QStringLiteral("esa línea ya se devolvió en otro equipo");
    QString m = mensaje.trimmed();
    while (m.endsWith(u'.'))
        m.chop(1);
    if (m.isEmpty())
        return QStringLiteral("la nube no dio el motivo");
    // "La caja…" follows the colon in lower case; an acronym ("RUT…") keeps its capitals.
    if (m.size() < 2 || !m.at(1).isUpper())
        m[0] = m.at(0).toLower();
    return m;
}

static QString conMayuscula(QString s)
{
    if (!s.isEmpty())
        s[0] = s.at(0).toUpper();
    return s;
}

AvisoDueno avisoRechazo(const RechazoDueno &r)
{
    const NombreRegistro nombre = nombreRegistro(r.tipo);
    const bool movimiento = r.tipo == QLatin1String("movimiento");
    const QString que = movimiento ? (r.sentido == QLatin1String("entrada") ? QStringLiteral("entrada de caja")
                                                                            : QStringLiteral("salida de caja"))
                                   : nombre.uno;
    const bool femenino = movimiento || nombre.femenino;
    AvisoDueno a;
    a.titulo = conMayuscula(que) + QStringLiteral(" de ") + dinero(r.monto) + u' ' + rechazadas(1, femenino) +
               QStringLiteral(": ") + motivoParaDueno(r.tipo, r.mensaje);
    a.detalle = (r.que.isEmpty() ? conMayuscula(que) : r.que) + QStringLiteral(", en el equipo ") + r.equipo + u'.';
    const bool entra = r.tipo == QLatin1String("abono") || (movimiento && r.sentido == QLatin1String("entrada"));
    switch (r.dinero) {
    case DineroRechazado::Ninguno:
        break;
    case DineroRechazado::SalidaAnotada:
        a.detalle += QStringLiteral(" El efectivo ya salió del cajón: quedó anotado como una salida de caja de ese "
                                    "turno, así que el cierre lo cuenta.");
        break;
    case DineroRechazado::FueraDeLaCaja:
        a.detalle += QStringLiteral(" Ese efectivo ") + (entra ? QStringLiteral("entró al") : QStringLiteral("salió del")) +
                     QStringLiteral(" cajón y la caja no lo cuenta: el cajón tiene ") + dinero(r.monto) +
                     (entra ? QStringLiteral(" más") : QStringLiteral(" menos")) +
                     QStringLiteral(" de lo que su cierre espera.");
        break;
    case DineroRechazado::EntradaAnotada:
        a.detalle += QStringLiteral(" El efectivo sí entró al cajón como entrada de caja, así que la caja cuadra; "
                                    "el saldo del cliente no bajó.");
        break;
    case DineroRechazado::VentaEnEspera:
        a.detalle += QStringLiteral(" La venta sigue guardada en el equipo y su dinero no cuenta en ninguna caja "
                                    "hasta que suba.");
        if (r.mensaje.contains(QStringLiteral("cerrada"), Qt::CaseInsensitive))
            a.detalle += QStringLiteral(" En la pantalla de venta de ese equipo se pasa a la caja abierta.");
        break;
    }
    if (r.tipo == QLatin1String("cierre"))
        a.detalle += QStringLiteral(" El cierre sigue guardado en el equipo y se reintenta solo.");
    return a;
}

AvisoDueno avisoOtroCierre(const OtroCierre &c)
{
    AvisoDueno a;
    a.titulo = QStringLiteral("Otro cierre de esta caja contó ") + dinero(c.contado) + QStringLiteral(" en el equipo ") +
               c.equipo;
    QString primero = QStringLiteral("el primer cierre");
    if (!c.primerCajero.isEmpty())
        primero += QStringLiteral(", de ") + c.primerCajero;
    if (c.primerContado)
        primero += QStringLiteral(", que contó ") + dinero(*c.primerContado);
    a.detalle = QStringLiteral("La caja ya estaba cerrada cuando llegó este cierre: vale ") + primero +
                QStringLiteral(". Este conteo no cambió la caja; compáralo en Auditoría.");
    return a;
}

QString nombreEquipo(const QString &computador, const QString &usuario)
{
    const QString c = computador.trimmed();
    const QString u = usuario.trimmed();
    if (c.isEmpty())
        return u.isEmpty() ? QStringLiteral("sin nombre") : QStringLiteral("de ") + u;
    return u.isEmpty() ? c : c + QStringLiteral(" (") + u + u')';
}

} // namespace murendal
