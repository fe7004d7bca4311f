#include "rules/rechazos.h"

#include <gtest/gtest.h>

using namespace murendal;

// Each refused kind as the owner reads it: what, how much, where, why, and where its money is.
TEST(Rechazos, ElAvisoNombraElRegistroElMontoElEquipoYElMotivo)
{
    struct Caso {
        const char *nombre;
        RechazoDueno r;
        const char *titulo;
        const char *detalle;
    };
    const Caso casos[] = {
        {"a cash refund the other device's refund beat",
         {"devolucion", {}, 4980, "Devolución venta #12 · 1 ítem(s)", "CAJA-2 (Ana)", "Se devuelve más de lo vendido",
          DineroRechazado::SalidaAnotada},
         "Devolución de $4.980 rechazada: esa línea ya se devolvió en otro equipo",
         "Devolución venta #12 · 1 ítem(s), en el equipo CAJA-2 (Ana). El efectivo ya salió del cajón: quedó anotado "
         "como una salida de caja de ese turno, así que el cierre lo cuenta."},
        {"a cash refund into a session closed on the backend",
         {"devolucion", {}, 4980, "Devolución venta #12 · 1 ítem(s)", "CAJA-2 (Ana)", "Se devuelve más de lo vendido",
          DineroRechazado::FueraDeLaCaja},
         "Devolución de $4.980 rechazada: esa línea ya se devolvió en otro equipo",
         "Devolución venta #12 · 1 ítem(s), en el equipo CAJA-2 (Ana). Ese efectivo salió del cajón y la caja no lo "
         "cuenta: el cajón tiene $4.980 menos de lo que su cierre espera."},
        {"a cash entry into a session closed elsewhere",
         {"movimiento", "entrada", 2000, "Entrada de caja 2.000", "CAJA-2", "La caja del movimiento está cerrada",
          DineroRechazado::FueraDeLaCaja},
         "Entrada de caja de $2.000 rechazada: la caja del movimiento está cerrada",
         "Entrada de caja 2.000, en el equipo CAJA-2. Ese efectivo entró al cajón y la caja no lo cuenta: el cajón "
         "tiene $2.000 más de lo que su cierre espera."},
        {"a credit payment in cash above the balance",
         {"abono", {}, 8990, "Abono Rosa Valdés 8.990", "CAJA-1 (Pedro)", "El abono supera el saldo del cliente.",
          DineroRechazado::EntradaAnotada},
         "Abono de $8.990 rechazado: el abono supera el saldo del cliente",
         "Abono Rosa Valdés 8.990, en el equipo CAJA-1 (Pedro). El efectivo sí entró al cajón como entrada de caja, así "
         "que la caja cuadra; el saldo del cliente no bajó."},
        {"a sale charged on a box closed elsewhere",
         {"venta", {}, 12000, "Venta cobrada el 15-06-2026 14:32", "CAJA-2", "La caja de la venta está cerrada",
          DineroRechazado::VentaEnEspera},
         "Venta de $12.000 rechazada: la caja de la venta está cerrada",
         "Venta cobrada el 15-06-2026 14:32, en el equipo CAJA-2. La venta sigue guardada en el equipo y su dinero no "
         "cuenta en ninguna caja hasta que suba. En la pantalla de venta de ese equipo se pasa a la caja abierta."},
        {"a close refused for a reason of the backend's, without one",
         {"cierre", {}, 9000, {}, "CAJA-2", "", DineroRechazado::Ninguno},
         "Cierre de caja de $9.000 rechazado: la nube no dio el motivo",
         "Cierre de caja, en el equipo CAJA-2. El cierre sigue guardado en el equipo y se reintenta solo."},
        {"a transfer refund, whose message starts with an acronym",
         {"devolucion", {}, 1500, "Devolución venta #3 · 2 ítem(s)", "CAJA-2", "RUT inválido", DineroRechazado::Ninguno},
         "Devolución de $1.500 rechazada: RUT inválido", "Devolución venta #3 · 2 ítem(s), en el equipo CAJA-2."},
    };
    for (const Caso &c : casos) {
        SCOPED_TRACE(c.nombre);
        const AvisoDueno a = avisoRechazo(c.r);
        EXPECT_EQ(a.titulo, QString::fromUtf8(c.titulo));
        EXPECT_EQ(a.detalle, QString::fromUtf8(c.detalle));
    }
}

TEST(Rechazos, OtroCierreGuardaSuConteoJuntoAlQueVale)
{
    const AvisoDueno a = avisoOtroCierre({9000, "CAJA-2 (Ana)", 10000, "Pedro"});
    EXPECT_EQ(a.titulo, QStringLiteral("Otro cierre de esta caja contó $9.000 en el equipo CAJA-2 (Ana)"));
    EXPECT_EQ(a.detalle, QStringLiteral("La caja ya estaba cerrada cuando llegó este cierre: vale el primer cierre, de "
                                        "Pedro, que contó $10.000. Este conteo no cambió la caja; compáralo en Auditoría."));
    EXPECT_EQ(avisoOtroCierre({9000, "CAJA-2", std::nullopt, {}}).detalle,
              QStringLiteral("La caja ya estaba cerrada cuando llegó este cierre: vale el primer cierre. Este conteo no "
                             "cambió la caja; compáralo en Auditoría."));
}

TEST(Rechazos, NombresDeLosRegistrosYDelEquipo)
{
    EXPECT_EQ(nombreRegistro("venta").uno, QStringLiteral("venta"));
    EXPECT_TRUE(nombreRegistro("devolucion").femenino);
    EXPECT_EQ(nombreRegistro("devolucion").varios, QStringLiteral("devoluciones"));
    EXPECT_EQ(nombreRegistro("otra-cosa").uno, QStringLiteral("registro"));
    EXPECT_EQ(rechazadas(1, true), QStringLiteral("rechazada"));
    EXPECT_EQ(rechazadas(2, false), QStringLiteral("rechazados"));
    EXPECT_EQ(nombreEquipo(" CAJA-2 ", "Ana"), QStringLiteral("CAJA-2 (Ana)"));
    EXPECT_EQ(nombreEquipo("CAJA-2", ""), QStringLiteral("CAJA-2"));
    EXPECT_EQ(nombreEquipo("", "Ana"), QStringLiteral("de Ana"));
}
