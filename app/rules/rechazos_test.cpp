/*
 * Checks the owner's texts word for word against rechazos.cpp. Each row builds a RechazoDueno in
 * field order (tipo, sentido, monto, que, equipo, mensaje, dinero, unidades) and compares the full
 * title and detail, so a change to any sentence must be mirrored here. The refusal table covers
 * every DineroRechazado value and each who-acts branch. The discard table checks efectoDescarte
 * and that avisoDescarte starts with the where-line and ends with that effect. Smaller tests pin
 * the section lookup, the dashboard count, the other-close notice and the kind and device names.
 */
#include "rules/rechazos.h"

#include <gtest/gtest.h>

using namespace murendal;

// Each refused kind as the owner reads it: what, how much, where, why, where its money and
// goods are, and that it waits on its device for a person.
TEST(Rechazos, ElAvisoNombraElRegistroElMontoElEquipoYElMotivo)
{
    // r is aggregate-initialised, so each row lists its fields in declaration order. {} leaves a
    // string empty or an optional unset.
    struct Caso {
        const char *nombre;
        RechazoDueno r;
        const char *titulo;
        const char *detalle;
    };
    // The first row turns "Se devuelve más de lo vendido" into the other-device explanation, and
    // with SalidaAnotada it offers discard only. The second row, with FueraDeLaCaja, states the
    // amount the drawer is short. The two sale rows differ in their message: "cerrada" adds the
    // move-to-open-box sentence, while "Pagos no cuadran" falls to retry-or-discard.
    const Caso casos[] = {
        {"a cash refund the other device's refund beat",
         {"devolucion", {}, 4980, "Devolución venta #12 · 1 ítem(s)", "CAJA-2 (Ana)", "Se devuelve más de lo vendido",
          DineroRechazado::SalidaAnotada, {}},
         "Devolución de $4.980 rechazada: esa línea ya se devolvió en otro equipo",
         "Devolución venta #12 · 1 ítem(s), en el equipo CAJA-2 (Ana). El efectivo ya salió del cajón: quedó anotado "
         "como una salida de caja de ese turno, así que el cierre lo cuenta. El stock del sistema no recibió esos "
         "productos. Espera en ese equipo a que alguien la descarte."},
        {"a cash refund into a session closed on the backend",
         {"devolucion", {}, 5990, "Devolución venta #12 · 1 ítem(s)", "CAJA-2 (Ana)",
          "La caja de la devolución está cerrada", DineroRechazado::FueraDeLaCaja, {}},
         "Devolución de $5.990 rechazada: la caja de la devolución está cerrada",
         "Devolución venta #12 · 1 ítem(s), en el equipo CAJA-2 (Ana). Ese efectivo salió del cajón y la caja no lo "
         "cuenta: el cajón tiene $5.990 menos de lo que su cierre espera. El stock del sistema no recibió esos "
         "productos. Espera en ese equipo a que alguien la reintente o la descarte."},
        {"a cash entry into a session closed elsewhere",
         {"movimiento", "entrada", 2000, "Entrada de caja 2.000", "CAJA-2", "La caja del movimiento está cerrada",
          DineroRechazado::FueraDeLaCaja, {}},
         "Entrada de caja de $2.000 rechazada: la caja del movimiento está cerrada",
         "Entrada de caja 2.000, en el equipo CAJA-2. Ese efectivo entró al cajón y la caja no lo cuenta: el cajón "
         "tiene $2.000 más de lo que su cierre espera. Espera en ese equipo a que alguien la reintente o la descarte."},
        {"a credit payment in cash above the balance",
         {"abono", {}, 8990, "Abono Rosa Valdés 8.990", "CAJA-1 (Pedro)", "El abono supera el saldo del cliente.",
          DineroRechazado::EntradaAnotada, {}},
         "Abono de $8.990 rechazado: el abono supera el saldo del cliente",
         "Abono Rosa Valdés 8.990, en el equipo CAJA-1 (Pedro). El efectivo sí entró al cajón como entrada de caja, así "
         "que la caja cuadra; el saldo del cliente no bajó. Espera en ese equipo a que alguien lo reintente o lo "
         "descarte."},
        {"a sale charged on a box closed elsewhere",
         {"venta", {}, 12000, "Venta cobrada el 15-06-2026 14:32", "CAJA-2", "La caja de la venta está cerrada",
          DineroRechazado::VentaEnEspera, {}},
         "Venta de $12.000 rechazada: la caja de la venta está cerrada",
         "Venta cobrada el 15-06-2026 14:32, en el equipo CAJA-2. Su dinero no cuenta en ninguna caja mientras no suba: "
         "lo cobrado en efectivo quedó en el cajón del turno en que se cobró. Espera en ese equipo a que alguien la "
         "pase a su caja abierta («Pasar a la caja actual»), donde su dinero cuenta en ese turno, o la descarte."},
        {"a sale refused for another reason",
         {"venta", {}, 3000, "Venta cobrada el 15-06-2026 14:32", "CAJA-2", "Pagos no cuadran", DineroRechazado::VentaEnEspera,
          {}},
         "Venta de $3.000 rechazada: pagos no cuadran",
         "Venta cobrada el 15-06-2026 14:32, en el equipo CAJA-2. Su dinero no cuenta en ninguna caja mientras no suba: "
         "lo cobrado en efectivo quedó en el cajón del turno en que se cobró. Espera en ese equipo a que alguien la "
         "reintente o la descarte."},
        {"a write-off below zero",
         {"ajuste", {}, {}, "Paracetamol: 3→0 (merma)", "CAJA-2", "El stock quedaría bajo cero", DineroRechazado::Ninguno,
          -3},
         "Ajuste de stock rechazado: el stock quedaría bajo cero",
         "Paracetamol: 3→0 (merma), en el equipo CAJA-2. El stock del sistema no cambió. Espera en ese equipo a que "
         "alguien lo reintente o lo descarte."},
        {"a purchase",
         {"compra", {}, 24000, "2 producto(s) · Droguería Sur", "CAJA-1", "Producto de otro negocio",
          DineroRechazado::Ninguno, {}},
         "Compra de $24.000 rechazada: producto de otro negocio",
         "2 producto(s) · Droguería Sur, en el equipo CAJA-1. El stock del sistema no sumó esta compra. Espera en ese "
         "equipo a que alguien la reintente o la descarte."},
        {"a product, which has no amount",
         {"producto", {}, {}, "Nuevo producto: Jarabe", "CAJA-1", "new row violates row-level security policy",
          DineroRechazado::Ninguno, {}},
         "Producto rechazado: new row violates row-level security policy",
         "Nuevo producto: Jarabe, en el equipo CAJA-1. Espera en ese equipo a que alguien lo reintente o lo descarte."},
        {"a close refused for a reason of the backend's, without one",
         {"cierre", {}, 9000, {}, "CAJA-2", "", DineroRechazado::Ninguno, {}},
         "Cierre de caja de $9.000 rechazado: la nube no dio el motivo",
         "Cierre de caja, en el equipo CAJA-2. El cierre sigue guardado en el equipo y se reintenta solo."},
        {"a transfer refund, whose message starts with an acronym",
         {"devolucion", {}, 1500, "Devolución venta #3 · 2 ítem(s)", "CAJA-2", "RUT inválido", DineroRechazado::Ninguno, {}},
         "Devolución de $1.500 rechazada: RUT inválido",
         "Devolución venta #3 · 2 ítem(s), en el equipo CAJA-2. El stock del sistema no recibió esos productos. Espera "
         "en ese equipo a que alguien la reintente o la descarte."},
    };
    // The adjustment and product rows carry no amount, so their titles show none. The close row
    // has an empty message and no que, giving "la nube no dio el motivo" and the kind's name as
    // its where-line, and it ends with the retries-by-itself sentence. The acronym row keeps "RUT"
    // capitalised.
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        // Both strings are compared exactly, so one changed word, accent, mark or space anywhere
        // fails the row, which is named by its trace label.
        const AvisoDueno a = avisoRechazo(c.r);
        EXPECT_EQ(a.titulo, QString::fromUtf8(c.titulo));
        EXPECT_EQ(a.detalle, QString::fromUtf8(c.detalle));
    }
}

// A discarded refusal as the owner keeps it, and what the person discarding it reads: it will
// not go up, and where its money and goods stay.
TEST(Rechazos, ElDescarteDiceDondeQuedanElDineroYLaMercaderia)
{
    struct Caso {
        const char *nombre;
        RechazoDueno r;
        const char *titulo;
        const char *efecto;
    };
    // The two credit-payment rows differ only in dinero: EntradaAnotada keeps the cash-entry
    // clause, while Ninguno leaves only the balance sentence. The customer row shows the bare
    // fallback effect.
    const Caso casos[] = {
        {"a sale", {"venta", {}, 3800, "Venta cobrada el 15-06-2026 14:32", "CAJA-2", "Pagos no cuadran",
                    DineroRechazado::VentaEnEspera, {}},
         "Venta de $3.800 descartada",
         "No se subirá: su dinero no cuenta en ninguna caja (lo cobrado en efectivo quedó en el cajón del turno en que se "
         "cobró) y el stock del sistema no descuenta sus productos; si salieron del local, descuéntalos en Ajustar stock."},
        {"a cash refund whose cash-out is booked",
         {"devolucion", {}, 4980, "Devolución venta #12 · 1 ítem(s)", "CAJA-2", "Se devuelve más de lo vendido",
          DineroRechazado::SalidaAnotada, {}},
         "Devolución de $4.980 descartada",
         "No se subirá: el efectivo que salió sigue anotado como salida de caja de su turno, y el stock del sistema no "
         "recibe esos productos; si volvieron a la estantería, súmalos en Ajustar stock."},
        {"a cash refund no drawer counts",
         {"devolucion", {}, 5990, "Devolución venta #12 · 1 ítem(s)", "CAJA-2", "La caja de la devolución está cerrada",
          DineroRechazado::FueraDeLaCaja, {}},
         "Devolución de $5.990 descartada",
         "No se subirá: ese efectivo salió del cajón y ninguna caja lo cuenta, y el stock del sistema no recibe esos "
         "productos; si volvieron a la estantería, súmalos en Ajustar stock."},
        {"a credit payment taken in cash",
         {"abono", {}, 8990, "Abono Rosa 8.990", "CAJA-1", "El abono supera el saldo del cliente",
          DineroRechazado::EntradaAnotada, {}},
         "Abono de $8.990 descartado",
         "No se subirá: el efectivo sigue anotado como entrada de caja, pero el saldo del cliente no bajó y no se le "
         "descuenta en ninguna otra parte."},
        {"a credit payment by transfer",
         {"abono", {}, 8990, "Abono Rosa 8.990", "CAJA-1", "El abono supera el saldo del cliente", DineroRechazado::Ninguno,
          {}},
         "Abono de $8.990 descartado", "No se subirá: el saldo del cliente no bajó."},
        {"a cash-out", {"movimiento", "salida", 500, "Salida de caja 500", "CAJA-1", "La caja del movimiento está cerrada",
                        DineroRechazado::FueraDeLaCaja, {}},
         "Salida de caja de $500 descartada", "No se subirá: ese efectivo salió del cajón y ninguna caja lo cuenta."},
        {"a write-off", {"ajuste", {}, {}, "Paracetamol: 3→0 (merma)", "CAJA-2", "El stock quedaría bajo cero",
                         DineroRechazado::Ninguno, -3},
         "Ajuste de stock descartado", "No se subirá: el stock del sistema no cambia."},
        {"a purchase", {"compra", {}, 24000, "2 producto(s) · Sin proveedor", "CAJA-1", "x", DineroRechazado::Ninguno, {}},
         "Compra de $24.000 descartada",
         "No se subirá: el stock del sistema no suma esta compra; si la mercadería llegó, regístrala de nuevo en Compras."},
        {"a customer", {"cliente", {}, {}, "Cliente Rosa", "CAJA-1", "x", DineroRechazado::Ninguno, {}},
         "Cliente descartado", "No se subirá."},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        // The effect is checked on its own and then as the ending of the owner's notice, so the
        // person discarding and the owner read the same words.
        EXPECT_EQ(efectoDescarte(c.r), QString::fromUtf8(c.efecto));
        const AvisoDueno a = avisoDescarte(c.r);
        EXPECT_EQ(a.titulo, QString::fromUtf8(c.titulo));
        EXPECT_TRUE(a.detalle.endsWith(QString::fromUtf8(c.efecto))) << a.detalle.toStdString();
        // Every row here has a non-empty que, so the notice must open with it, the device, and
        // then ": la nube".
        EXPECT_TRUE(a.detalle.startsWith(c.r.que + QStringLiteral(", en el equipo ") + c.r.equipo + QStringLiteral(": la nube ")))
            << a.detalle.toStdString();
    }
    // One full detail pins the middle part: the masculine "lo" for an adjustment, and the reason
    // lowered to "el stock…" inside parentheses before the effect.
    EXPECT_EQ(avisoDescarte({"ajuste", {}, {}, "Paracetamol: 3→0 (merma)", "CAJA-2", "El stock quedaría bajo cero",
                             DineroRechazado::Ninguno, -3})
                  .detalle,
              QStringLiteral("Paracetamol: 3→0 (merma), en el equipo CAJA-2: la nube lo rechazó (el stock quedaría bajo "
                             "cero). No se subirá: el stock del sistema no cambia."));
}

TEST(Rechazos, CadaTipoSeListaEnSuSeccionYSeCuentaEnElPanel)
{
    EXPECT_EQ(seccionDeRegistro("venta"), QStringLiteral("ventas"));
    // The adjustment kind maps to its own section name. On the next lines, notificacion has no
    // section, so it gives an empty string.
    EXPECT_EQ(seccionDeRegistro("ajuste"), QStringLiteral("ajuste"));
    EXPECT_EQ(seccionDeRegistro("abono"), QStringLiteral("credito"));
    EXPECT_EQ(seccionDeRegistro("movimiento"), QStringLiteral("caja"));
    EXPECT_EQ(seccionDeRegistro("notificacion"), QString());
    // The count's noun and participle agree with n and gender: two sales read feminine plural, and
    // one adjustment reads masculine singular.
    EXPECT_EQ(rechazadosDeTipo("venta", 2), QStringLiteral("2 ventas rechazadas por la nube"));
    EXPECT_EQ(rechazadosDeTipo("ajuste", 1), QStringLiteral("1 ajuste de stock rechazado por la nube"));
}

TEST(Rechazos, OtroCierreGuardaSuConteoJuntoAlQueVale)
{
    // The fields are, in order, this device's count, its name, the kept close's count and that
    // close's cashier.
    const AvisoDueno a = avisoOtroCierre({9000, "CAJA-2 (Ana)", 10000, "Pedro"});
    EXPECT_EQ(a.titulo, QStringLiteral("Otro cierre de esta caja contó $9.000 en el equipo CAJA-2 (Ana)"));
    EXPECT_EQ(a.detalle, QStringLiteral("La caja ya estaba cerrada cuando llegó este cierre: vale el primer cierre, de "
                                        "Pedro, que contó $10.000. Este conteo no cambió la caja; compáralo en Auditoría."));
    // With both the first close's count and its cashier unknown, the detail says only that the
    // first close counts.
    EXPECT_EQ(avisoOtroCierre({9000, "CAJA-2", std::nullopt, {}}).detalle,
              QStringLiteral("La caja ya estaba cerrada cuando llegó este cierre: vale el primer cierre. Este conteo no "
                             "cambió la caja; compáralo en Auditoría."));
}

TEST(Rechazos, NombresDeLosRegistrosYDelEquipo)
{
    EXPECT_EQ(nombreRegistro("venta").uno, QStringLiteral("venta"));
    EXPECT_TRUE(nombreRegistro("devolucion").femenino);
    EXPECT_EQ(nombreRegistro("devolucion").varios, QStringLiteral("devoluciones"));
    // An unknown kind falls back to the generic masculine name.
    EXPECT_EQ(nombreRegistro("otra-cosa").uno, QStringLiteral("registro"));
    EXPECT_EQ(rechazadas(1, true), QStringLiteral("rechazada"));
    EXPECT_EQ(rechazadas(2, false), QStringLiteral("rechazados"));
    // The padded computer name shows the trimming. An empty user drops the parentheses, and an
    // empty computer gives "de" followed by the user.
    EXPECT_EQ(nombreEquipo(" CAJA-2 ", "Ana"), QStringLiteral("CAJA-2 (Ana)"));
    EXPECT_EQ(nombreEquipo("CAJA-2", ""), QStringLiteral("CAJA-2"));
    EXPECT_EQ(nombreEquipo("", "Ana"), QStringLiteral("de Ana"));
}
