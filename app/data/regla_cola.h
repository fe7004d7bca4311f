// The rule every screen applies to what this device queued: a queued record counts from the
// moment it is saved until its server copy comes down, for two days at most, and only for the
// business it belongs to (rows written before a sign-in have none and count as its own). A
// record the backend refused counts nowhere: it waits for a person, who sends it again (it then
// counts again, as queued) or discards it (subida 2, kept for the record, counted nowhere); lists
// that show the refused ones with their refusal take sqlEnColaConRechazo.
// Sales, returns, cash movements, expenses and stock records all follow it; each consumer
// builds its queries from these pieces, so that the window, the business filter and the
// server-copy match are written once.
//
// An unsent record whose server copy is already here (the upload went through and its answer
// was lost, then a download brought the copy) counts through the copy, never twice.
#pragma once

#include <QJsonArray>
#include <QString>

#include <optional>

namespace murendal::datos {

// How long an uploaded record keeps counting while its server copy has not come down. A light
// pass fetches a copy within minutes; past this wait the record no longer counts, and its copy
// counts whenever a download brings it.
inline constexpr qint64 kEsperaCopiaMs = 2LL * 24 * 3600 * 1000;

// The instant (ISO, as stored) from which uploaded records still count.
QString desdeEsperaCopia(qint64 ahoraMs);

// The business the queued counts and lists belong to, as a condition on negocio_id; binds the
// active business twice.
inline constexpr char kDelNegocio[] = "(? IS NULL OR negocio_id = ? OR negocio_id IS NULL OR negocio_id = '')";
// The same on `tabla`.negocio_id (kDelNegocio when empty); conNegocio appends its two values.
QString sqlDelNegocio(const QString &tabla = {});
QJsonArray conNegocio(QJsonArray params, const std::optional<QString> &negocio);

// Where a queued record's server copy is found: the table, its column holding the record's id,
// and the record's id as an expression on the queue row aliased `q`.
struct CopiaServidor {
    const char *tabla;
    const char *columna;
    const char *clave;
};
// A queued sale's copy carries its queue id as cliente_venta_id.
inline constexpr CopiaServidor kCopiaVenta{"ventas", "cliente_venta_id", "q.id"};
// A return's header is named after the record's p_id.
inline constexpr CopiaServidor kCopiaDevolucion{
    "devoluciones", "id", "(CASE WHEN json_valid(q.payload) THEN json_extract(q.payload, '$.p_id') END)"};
// Its lines, which the units left to return are counted from, are named after it too.
inline constexpr CopiaServidor kCopiaLineasDevolucion{
    "devolucion_items", "devolucion_id", "(CASE WHEN json_valid(q.payload) THEN json_extract(q.payload, '$.p_id') END)"};
// A cash movement and an expense keep the id the device gave them.
inline constexpr CopiaServidor kCopiaMovimiento{
    "caja_movimientos", "id", "(CASE WHEN json_valid(q.payload) THEN json_extract(q.payload, '$.id') END)"};
inline constexpr CopiaServidor kCopiaGasto{
    "gastos_fijos", "id", "(CASE WHEN json_valid(q.payload) THEN json_extract(q.payload, '$.id') END)"};

// A cash refund the backend refused had already left the drawer: the device books it as a
// cash-out of the refund's session under this id, derived from the refund's p_id, and from then
// on that movement (queued, then downloaded) speaks for the drawer instead of the refund.
QString idSalidaDevolucionRechazada(const QString &pId);

// The condition on a queue row aliased `q` (ventas_pendientes or pendientes) that it still
// counts: unsent and not refused, or uploaded within the wait; and no server copy here. Binds
// desdeEsperaCopia once. Reads the copy by an index (NOT EXISTS on its column).
QString sqlEnCola(const CopiaServidor &copia);
// The same with the refused rows too, for a list that shows them with their refusal (they still
// count in none of its figures). Binds desdeEsperaCopia once.
QString sqlEnColaConRechazo(const CopiaServidor &copia);
// Whether a queue row aliased `q` waits refused by the backend.
QString sqlRechazada();
// Whether a queue row aliased `q` has its server copy here, as a value to select (for readers
// that keep queued rows and decide later, see cuentaEnCola).
QString sqlHayCopia(const CopiaServidor &copia);
// The rule on a row already read: its `subida`, `creada_at`, whether the backend refused it (its
// `error`), whether its copy is here and its business, as sqlEnCola and sqlDelNegocio decide it.
bool cuentaEnCola(qint64 subida, const QString &creadaAt, bool rechazada, bool hayCopia, qint64 ahoraMs);
bool esDelNegocio(const QString &negocioFila, const std::optional<QString> &negocio);
// The same for records whose copy is not one row (stock records come down as the lots): the
// window alone; which uploaded ones the lots already hold is the caller's to know.
QString sqlEnColaSinCopia();

} // namespace murendal::datos
