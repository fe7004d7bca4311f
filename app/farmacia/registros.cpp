#include "registros.h"

#include "rules/numeros.h"

#include <algorithm>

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

static const char kSqlMagistrales[] =
    "SELECT id, folio, descripcion, cliente_nombre, estado, created_at, fecha_entrega, precio_cliente, abono "
    "FROM recetas_magistrales ORDER BY created_at DESC LIMIT 300";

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

// Price and deposit are text columns read as numbers are read everywhere else: what is not a
// number ("12abc", "1,5") counts as 0, where SQLite's CAST would take the digits before it.
static Resultado<QJsonArray> pedidosMagistrales(const datos::LectorVivo &leer)
{
    const auto filas = leer(QString::fromLatin1(kSqlMagistrales), {});
    if (!filas)
        return Fallo{filas.error()};
    QJsonArray salida;
    for (QJsonObject f : filas.valor()) {
        const double precio = numeroO0(f.take(QLatin1String("precio_cliente")));
        const double abono = numeroO0(f.value(QLatin1String("abono")));
        f.insert(QLatin1String("precio"), precio);
        f.insert(QLatin1String("abono"), abono);
        f.insert(QLatin1String("saldo"), std::max(0.0, precio - abono));
        f.insert(QLatin1String("debe"), precio - abono > 0 ? 1 : 0);
        salida.append(f);
    }
    return salida;
}

// Patients' and staff's data: the core checks the section, not only the menu.
static Resultado<void> acceso(const PuedeVerSeccion &puedeVer, const char *seccion)
{
    if (puedeVer && !puedeVer(QLatin1String(seccion)))
        return Fallo{QStringLiteral("No tienes acceso a esta sección.")};
    return {};
}

void definirConsultas(datos::ConsultasVivas &consultas, PuedeVerSeccion puedeVer)
{
    const auto definir = [&](const char *nombre, const char *seccion, const char *sql) {
        consultas.definir(QLatin1String(nombre),
                          [puedeVer, seccion, sql](const QJsonObject &) -> Resultado<datos::SentenciaViva> {
            if (auto a = acceso(puedeVer, seccion); !a)
                return Fallo{a.error()};
            return datos::SentenciaViva{QString::fromUtf8(sql), {}};
        });
    };
    definir(kControlados, "controlados", kSqlControlados);
    consultas.definirCalculada(QLatin1String(kPedidosMagistrales),
                               [puedeVer](const QJsonObject &, const datos::LectorVivo &leer) -> Resultado<QJsonArray> {
        if (auto a = acceso(puedeVer, "magistrales"); !a)
            return Fallo{a.error()};
        return pedidosMagistrales(leer);
    });
    definir(kRecetas, "recetas", kSqlRecetas);
    definir(kUsuariosEquipo, "usuarios", kSqlUsuarios);
    definir(kNotificaciones, "notificaciones", kSqlNotificaciones);
}

} // namespace murendal::farmacia
