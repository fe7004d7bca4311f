/*
 * Builds the owner's notices for a refused or a discarded record. nombreTitulo names the record,
 * naming a cash movement by its direction. titulo and queYDonde make the heading and the
 * where-line, and motivoParaDueno rewords the backend's refusal. avisoRechazo then appends, in a
 * fixed order, where the money is, what the stock did and who must act. avisoDescarte reuses the
 * same heading and reason and ends with efectoDescarte's text, while lookup tables map queued
 * kinds to names and menu sections.
 */
#include "rechazos.h"

#include "formato.h"

#include <QHash>

#include <cmath>

namespace murendal {

// The owner's notices write base amounts as the close's notice does.
static QString dinero(double x)
{
    // Every amount in these notices is formatted as COP; the tests expect 4980 to read "$4.980".
    return formatoDinero(x, QStringLiteral("COP"));
}

NombreRegistro nombreRegistro(const QString &tipo)
{
    // Built once, on the first call. The bool is the grammatical gender that titles, rechazadas
    // and the "la"/"lo" pronouns follow. An unknown or empty kind falls back to the masculine
    // "registro".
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
    // Joins the stem with a or o and adds s unless n is 1, so n = 0 also takes the plural
    // ("rechazados").
    return QStringLiteral("rechazad") + (femenino ? u'a' : u'o') + (n == 1 ? QString() : QStringLiteral("s"));
}

QString motivoParaDueno(const QString &tipo, const QString &mensaje)
{
    // The device lets a line be returned only while its own records and the downloaded returns
    // leave units of it: a backend that finds none left has a return from elsewhere.
    if (tipo == QLatin1String("devolucion") && mensaje.contains(QStringLiteral("más de lo vendido"), Qt::CaseInsensitive))
        return QStringLiteral("esa línea ya se devolvió en otro equipo");
    // Trimming first lets a period before trailing spaces go too. Periods are then chopped one at
    // a time, so "cerrada." and "cerrada..." both lose them before following a colon.
    QString m = mensaje.trimmed();
    while (m.endsWith(u'.'))
        m.chop(1);
    // A blank message, or one made only of periods, gets a fixed reason instead of an empty one.
    if (m.isEmpty())
        return QStringLiteral("la nube no dio el motivo");
    // "La caja…" follows the colon in lower case; an acronym ("RUT…") keeps its capitals.
    if (m.size() < 2 || !m.at(1).isUpper())
        m[0] = m.at(0).toLower();
    // m is never empty here. "La caja…" has become "la caja…", "RUT inválido" kept its capital
    // because its second letter is upper case, and a one-letter message is always lowered.
    return m;
}

static QString conMayuscula(QString s)
{
    // Only the first character is upper-cased, and an empty string is returned as it is.
    if (!s.isEmpty())
        s[0] = s.at(0).toUpper();
    return s;
}

// The record as the titles name it: a movement by its direction, anything else by its kind.
static NombreRegistro nombreTitulo(const RechazoDueno &r)
{
    if (r.tipo != QLatin1String("movimiento"))
        return nombreRegistro(r.tipo);
    // Anything but "entrada", including an empty sentido, is named as a salida; both movement
    // names are feminine.
    const bool entra = r.sentido == QLatin1String("entrada");
    return {entra ? QStringLiteral("entrada de caja") : QStringLiteral("salida de caja"),
            entra ? QStringLiteral("entradas de caja") : QStringLiteral("salidas de caja"), true};
}

// "Venta de $3.800 rechazada", "Ajuste de stock rechazado".
static QString titulo(const RechazoDueno &r, const QString &participio)
{
    const NombreRegistro nombre = nombreTitulo(r);
    QString t = conMayuscula(nombre.uno);
    // The amount appears only when monto is set, so a product or an adjustment reads just
    // "Producto rechazado". The participle stem passed in ("rechazad", "descartad") takes its a/o
    // from the name's gender.
    if (r.monto)
        t += QStringLiteral(" de ") + dinero(*r.monto);
    return t + u' ' + participio + (nombre.femenino ? u'a' : u'o');
}

// "Venta cobrada el …, en el equipo CAJA-2 (Ana)".
static QString queYDonde(const RechazoDueno &r)
{
    // An empty que falls back to the capitalised name, so a close with no description reads
    // "Cierre de caja, en el equipo …".
    return (r.que.isEmpty() ? conMayuscula(nombreTitulo(r).uno) : r.que) + QStringLiteral(", en el equipo ") + r.equipo;
}

static bool entraAlCajon(const RechazoDueno &r)
{
    // Credit payments and cash entries count as money that went into the drawer. Every other kind,
    // including a cash-out, counts as money that left it.
    return r.tipo == QLatin1String("abono") || (r.tipo == QLatin1String("movimiento") && r.sentido == QLatin1String("entrada"));
}

static bool cajaCerrada(const RechazoDueno &r)
{
    // Any refusal containing "cerrada", in any letter case, counts as a closed cash box; only a
    // sale uses this.
    return r.mensaje.contains(QStringLiteral("cerrada"), Qt::CaseInsensitive);
}

AvisoDueno avisoRechazo(const RechazoDueno &r)
{
    const NombreRegistro nombre = nombreTitulo(r);
    // The pronoun for the closing retry-or-discard sentence agrees with the gender of the title's
    // noun.
    const QString lo = nombre.femenino ? QStringLiteral("la") : QStringLiteral("lo");
    AvisoDueno a;
    a.titulo = titulo(r, QStringLiteral("rechazad")) + QStringLiteral(": ") + motivoParaDueno(r.tipo, r.mensaje);
    a.detalle = queYDonde(r) + u'.';
    const bool entra = entraAlCajon(r);
    // Ninguno adds no money sentence, as for a card refund, a product or a close.
    switch (r.dinero) {
    case DineroRechazado::Ninguno:
        break;
    case DineroRechazado::SalidaAnotada:
        a.detalle += QStringLiteral(" El efectivo ya salió del cajón: quedó anotado como una salida de caja de ese "
                                    "turno, así que el cierre lo cuenta.");
        break;
    case DineroRechazado::FueraDeLaCaja:
        // States by how much the drawer is off, using the entry or exit direction: 2000 entering
        // reads "$2.000 más" and 5990 leaving reads "$5.990 menos". A missing amount shows as
        // zero.
        a.detalle += QStringLiteral(" Ese efectivo ") + (entra ? QStringLiteral("entró al") : QStringLiteral("salió del")) +
                     QStringLiteral(" cajón y la caja no lo cuenta: el cajón tiene ") + dinero(r.monto.value_or(0)) +
                     (entra ? QStringLiteral(" más") : QStringLiteral(" menos")) +
                     QStringLiteral(" de lo que su cierre espera.");
        break;
    case DineroRechazado::EntradaAnotada:
        a.detalle += QStringLiteral(" El efectivo sí entró al cajón como entrada de caja, así que la caja cuadra; "
                                    "el saldo del cliente no bajó.");
        break;
    case DineroRechazado::VentaEnEspera:
        a.detalle += QStringLiteral(" Su dinero no cuenta en ninguna caja mientras no suba: lo cobrado en efectivo "
                                    "quedó en el cajón del turno en que se cobró.");
        break;
    }
    if (r.tipo == QLatin1String("devolucion"))
        a.detalle += QStringLiteral(" El stock del sistema no recibió esos productos.");
    else if (r.tipo == QLatin1String("compra"))
        a.detalle += QStringLiteral(" El stock del sistema no sumó esta compra.");
    else if (r.tipo == QLatin1String("ajuste"))
        a.detalle += QStringLiteral(" El stock del sistema no cambió.");
    // Nothing is sent again by itself: the record waits for a person, and the notice says who acts.
    if (r.tipo == QLatin1String("cierre"))
        a.detalle += QStringLiteral(" El cierre sigue guardado en el equipo y se reintenta solo.");
    else if (r.tipo == QLatin1String("venta") && cajaCerrada(r))
        a.detalle += QStringLiteral(" Espera en ese equipo a que alguien la pase a su caja abierta («Pasar a la caja "
                                    "actual»), donde su dinero cuenta en ese turno, o la descarte.");
    else if (r.dinero == DineroRechazado::SalidaAnotada)
        a.detalle += QStringLiteral(" Espera en ese equipo a que alguien la descarte.");
    else
        a.detalle += QStringLiteral(" Espera en ese equipo a que alguien ") + lo + QStringLiteral(" reintente o ") + lo +
                     QStringLiteral(" descarte.");
    // The who-acts branches are tried in order. A close says it retries by itself; then a sale in
    // a closed box gets the move-to-open-box sentence; then a booked cash-out can only be
    // discarded; everything else offers retry or discard.
    return a;
}

QString efectoDescarte(const RechazoDueno &r)
{
    // Every effect starts with "No se subirá", followed by a clause per kind about money and
    // stock.
    const QString no = QStringLiteral("No se subirá");
    if (r.tipo == QLatin1String("venta"))
        return no + QStringLiteral(": su dinero no cuenta en ninguna caja (lo cobrado en efectivo quedó en el cajón del "
                                   "turno en que se cobró) y el stock del sistema no descuenta sus productos; si salieron "
                                   "del local, descuéntalos en Ajustar stock.");
    // For a return, only SalidaAnotada and FueraDeLaCaja add a money clause. Any other value
    // leaves just the stock sentence after the colon.
    if (r.tipo == QLatin1String("devolucion")) {
        QString dineroQueda;
        if (r.dinero == DineroRechazado::SalidaAnotada)
            dineroQueda = QStringLiteral("el efectivo que salió sigue anotado como salida de caja de su turno, y ");
        else if (r.dinero == DineroRechazado::FueraDeLaCaja)
            dineroQueda = QStringLiteral("ese efectivo salió del cajón y ninguna caja lo cuenta, y ");
        return no + QStringLiteral(": ") + dineroQueda +
               QStringLiteral("el stock del sistema no recibe esos productos; si volvieron a la estantería, súmalos en "
                              "Ajustar stock.");
    }
    if (r.tipo == QLatin1String("movimiento"))
        return no + QStringLiteral(": ese efectivo ") +
               (entraAlCajon(r) ? QStringLiteral("entró al") : QStringLiteral("salió del")) +
               QStringLiteral(" cajón y ninguna caja lo cuenta.");
    // A credit payment whose cash entry was booked keeps that entry, and the text says the balance
    // is not lowered anywhere. Any other money state says only that the balance did not drop.
    if (r.tipo == QLatin1String("abono"))
        return r.dinero == DineroRechazado::EntradaAnotada
                   ? no + QStringLiteral(": el efectivo sigue anotado como entrada de caja, pero el saldo del cliente no "
                                         "bajó y no se le descuenta en ninguna otra parte.")
                   : no + QStringLiteral(": el saldo del cliente no bajó.");
    if (r.tipo == QLatin1String("compra"))
        return no + QStringLiteral(": el stock del sistema no suma esta compra; si la mercadería llegó, regístrala de "
                                   "nuevo en Compras.");
    if (r.tipo == QLatin1String("ajuste"))
        return no + QStringLiteral(": el stock del sistema no cambia.");
    if (r.tipo == QLatin1String("gasto"))
        return no + QStringLiteral(": el gasto no queda registrado.");
    // Kinds without their own text, such as customers, products, closes or unknown kinds, get only
    // the bare sentence.
    return no + u'.';
}

AvisoDueno avisoDescarte(const RechazoDueno &r)
{
    // Goes through nombreTitulo rather than nombreRegistro, so a cash movement takes the feminine
    // "la".
    const QString lo = nombreTitulo(r).femenino ? QStringLiteral("la") : QStringLiteral("lo");
    AvisoDueno a;
    a.titulo = titulo(r, QStringLiteral("descartad"));
    // Uses the same where-line as the refusal notice, then the reworded reason in parentheses,
    // then the effect text, which the tests check as the detail's ending.
    a.detalle = queYDonde(r) + QStringLiteral(": la nube ") + lo + QStringLiteral(" rechazó (") +
                motivoParaDueno(r.tipo, r.mensaje) + QStringLiteral("). ") + efectoDescarte(r);
    return a;
}

QString seccionDeRegistro(const QString &tipo)
{
    // Kinds missing from this table, such as notificacion, cierre, cambio_metodo or an unknown
    // kind, yield an empty string.
    static const QHash<QString, QString> secciones = {
        {"venta", "ventas"},        {"devolucion", "devoluciones"}, {"compra", "compras"},
        {"ajuste", "ajuste"},       {"abono", "credito"},          {"gasto", "gastos"},
        {"movimiento", "caja"},     {"cliente", "clientes"},       {"proveedor", "proveedores"},
        {"producto", "inventario"}, {"categoria", "inventario"},
    };
    return secciones.value(tipo);
}

QString rechazadosDeTipo(const QString &tipo, int n)
{
    const NombreRegistro nombre = nombreRegistro(tipo);
    // n is written as given, and the noun and participle agree with it: ("venta", 2) gives "2
    // ventas rechazadas por la nube".
    return QStringLiteral("%1 %2 %3 por la nube")
        .arg(n)
        .arg(n == 1 ? nombre.uno : nombre.varios, rechazadas(n, nombre.femenino));
}

AvisoDueno avisoOtroCierre(const OtroCierre &c)
{
    AvisoDueno a;
    a.titulo = QStringLiteral("Otro cierre de esta caja contó ") + dinero(c.contado) + QStringLiteral(" en el equipo ") +
               c.equipo;
    // The cashier and the first count are appended only when known. With neither, the detail reads
    // just "vale el primer cierre." before the comparison advice.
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
    // Both parts are trimmed first. With neither, the result is "sin nombre"; with only the user,
    // "de " plus the user; with both, the computer followed by the user in parentheses.
    const QString c = computador.trimmed();
    const QString u = usuario.trimmed();
    if (c.isEmpty())
        return u.isEmpty() ? QStringLiteral("sin nombre") : QStringLiteral("de ") + u;
    return u.isEmpty() ? c : c + QStringLiteral(" (") + u + u')';
}

} // namespace murendal
