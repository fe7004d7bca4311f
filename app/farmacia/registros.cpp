#include "registros.h"

namespace murendal::farmacia {

// Whole units with halves towards +infinity (2.5 -> 3, -2.5 -> -2), on a column `x` of REAL.
#define REDONDEO(x) \
    "CASE WHEN " x " - CAST(" x " AS INTEGER) >= 0.5 THEN CAST(" x " AS INTEGER) + 1 " \
    "WHEN " x " - CAST(" x " AS INTEGER) < -0.5 THEN CAST(" x " AS INTEGER) - 1 " \
    "ELSE CAST(" x " AS INTEGER) END"

// Stock is the sum of every lot (expired and empty ones too), 0 without lots.
static const char kSqlControlados[] =
    "SELECT id, nombre, codigo_barras, con_saldo, stock, " REDONDEO("stock") " AS stock_entero FROM ("
    "SELECT p.id, p.nombre, p.codigo_barras, CASE WHEN p.control_saldo = 0 THEN 0 ELSE 1 END AS con_saldo, "
    "COALESCE(SUM(CAST(l.cantidad AS REAL)), 0) AS stock "
    "FROM productos p LEFT JOIN lotes l ON l.producto_id = p.id "
    "WHERE p.activo = 1 AND p.controlado = 1 GROUP BY p.id) ORDER BY nombre";

// Price and deposit are text columns; what is not a number counts as 0.
static const char kSqlMagistrales[] =
    "SELECT id, folio, descripcion, cliente_nombre, estado, created_at, fecha_entrega, precio, abono, "
    "max(0, precio - abono) AS saldo, CASE WHEN precio - abono > 0 THEN 1 ELSE 0 END AS debe FROM ("
    "SELECT id, folio, descripcion, cliente_nombre, estado, created_at, fecha_entrega, "
    "COALESCE(CAST(precio_cliente AS REAL), 0) AS precio, COALESCE(CAST(abono AS REAL), 0) AS abono "
    "FROM recetas_magistrales ORDER BY created_at DESC LIMIT 300) ORDER BY created_at DESC";

// The sale's folio only while the sale is in the local window of recent sales.
static const char kSqlRecetas[] =
    "SELECT r.id, r.created_at, r.medico, r.nombre_paciente, r.rut_paciente, r.numero_receta, "
    "CASE WHEN r.retenida = 0 THEN 0 ELSE 1 END AS retenida, v.folio "
    "FROM recetas r LEFT JOIN ventas v ON v.id = r.venta_id ORDER BY r.created_at DESC LIMIT 500";

static const char kSqlUsuarios[] =
    "SELECT id, nombre, rol, CASE WHEN activo = 0 THEN 0 ELSE 1 END AS activo, created_at FROM perfiles "
    "ORDER BY CASE rol WHEN 'dueno' THEN 0 WHEN 'admin' THEN 1 WHEN 'farmaceutico' THEN 2 ELSE 3 END, nombre";

static const char kSqlNotificaciones[] =
    "SELECT id, tipo, titulo, detalle, created_at, CASE WHEN leida = 0 THEN 0 ELSE 1 END AS leida, para "
    "FROM notificaciones ORDER BY created_at DESC LIMIT 300";

#undef REDONDEO

void definirConsultas(datos::ConsultasVivas &consultas, PuedeVerSeccion puedeVer)
{
    const auto definir = [&](const char *nombre, const char *seccion, const char *sql) {
        consultas.definir(QLatin1String(nombre),
                          [puedeVer, seccion, sql](const QJsonObject &) -> Resultado<datos::SentenciaViva> {
            // Patients' and staff's data: the core checks the section, not only the menu.
            if (puedeVer && !puedeVer(QLatin1String(seccion)))
                return Fallo{QStringLiteral("No tienes acceso a esta sección.")};
            return datos::SentenciaViva{QString::fromUtf8(sql), {}};
        });
    };
    definir(kControlados, "controlados", kSqlControlados);
    definir(kPedidosMagistrales, "magistrales", kSqlMagistrales);
    definir(kRecetas, "recetas", kSqlRecetas);
    definir(kUsuariosEquipo, "usuarios", kSqlUsuarios);
    definir(kNotificaciones, "notificaciones", kSqlNotificaciones);
}

} // namespace murendal::farmacia
