/*
 * Builds, on first use, one static list of table descriptors and answers lookups by table or
 * column name with linear searches. Each descriptor gets a text "id" column prepended to the
 * columns listed for it. It also carries a visibility scope, a bitmask of accepted REST writes, a
 * realtime flag, and a key column that is "id" except for configuracion. The list is built once
 * and never changed, so the pointers that tabla() and Tabla::columna() return stay valid for the
 * rest of the program.
 */
#include "catalogo.h"

namespace nube {

// Exact, case-sensitive comparison; the first column with that name wins, and nullptr means the
// table has no such column. The pointer refers into columnas, so it lives as long as this Tabla.
const Columna *Tabla::columna(const QString &n) const
{
    for (const Columna &c : columnas)
        if (c.nombre == n)
            return &c;
    return nullptr;
}

// Keeps declared order, so for every table built by hacer "id" is element 0.
QStringList Tabla::nombres() const
{
    QStringList r;
    for (const Columna &c : columnas)
        r << c.nombre;
    return r;
}

// The defaults describe a table that is scoped by business, takes no REST writes and is not sent
// on the realtime channel; the tables below that pass only a name and columns get all three.
static Tabla hacer(const char *nombre, std::initializer_list<std::pair<const char *, Tipo>> cols,
                   Alcance alcance = Alcance::PorNegocio, int escritura = SinEscritura,
                   bool tiempoReal = false)
{
    Tabla t;
    // fromLatin1 suffices because every name passed here is a plain ASCII literal.
    t.nombre = QString::fromLatin1(nombre);
    // "id" is added here, so no column list below names it; listing it again would add a second
    // "id" that columna() never returns.
    t.columnas.push_back({QStringLiteral("id"), Tipo::Texto});
    for (const auto &[n, tipo] : cols)
        t.columnas.push_back({QString::fromLatin1(n), tipo});
    t.alcance = alcance;
    t.escritura = escritura;
    t.tiempoReal = tiempoReal;
    return t;
}

static std::vector<Tabla> construir()
{
    using T = Tipo;
    // soloNuevos is 1 | 2 = 3 and mezclables is 3 | 4 = 7. Each table gets one of these, Insertar
    // alone (1), or the default 0.
    const int soloNuevos = Insertar | IgnorarDuplicados;
    const int mezclables = Insertar | IgnorarDuplicados | MezclarDuplicados;
    std::vector<Tabla> v;
    v.push_back(hacer("categorias", {{"nombre", T::Texto}, {"negocio_id", T::Texto}},
                      Alcance::PorNegocio, soloNuevos));
    v.push_back(hacer("proveedores",
                      {{"nombre", T::Texto}, {"rut", T::Texto}, {"telefono", T::Texto},
                       {"email", T::Texto}, {"direccion", T::Texto}, {"contacto", T::Texto},
                       {"activo", T::Booleano}, {"negocio_id", T::Texto}},
                      Alcance::PorNegocio, soloNuevos));
    v.push_back(hacer("clientes",
                      {{"nombre", T::Texto}, {"rut", T::Texto}, {"telefono", T::Texto},
                       {"email", T::Texto}, {"puntos", T::Entero}, {"activo", T::Booleano},
                       {"created_at", T::Instante}, {"negocio_id", T::Texto}},
                      Alcance::PorNegocio, soloNuevos));
    // productos and cotizaciones are the two tables given all three write bits (7).
    v.push_back(hacer("productos",
                      {{"codigo_barras", T::Texto}, {"nombre", T::Texto},
                       {"principio_activo", T::Texto}, {"categoria_id", T::Texto},
                       {"precio_venta", T::Numero}, {"precio_ref_usd", T::Numero},
                       {"tipo_receta", T::Texto}, {"bioequivalente", T::Booleano},
                       {"controlado", T::Booleano}, {"stock_minimo", T::Entero},
                       {"activo", T::Booleano}, {"es_servicio", T::Booleano},
                       {"por_peso", T::Booleano}, {"created_at", T::Instante},
                       {"updated_at", T::Instante}, {"dosis", T::Texto},
                       {"presentacion", T::Texto}, {"titular_registro", T::Texto},
                       {"precio_unidad_medida", T::Texto}, {"num_principios", T::Entero},
                       {"categoria_terapeutica", T::Texto}, {"bajo_pedido", T::Booleano},
                       {"control_saldo", T::Booleano}, {"precio_pendiente", T::Booleano},
                       {"precio_mayoreo", T::Numero}, {"precio_ref_usd_mayoreo", T::Numero},
                       {"opciones_precio", T::Json}, {"negocio_id", T::Texto},
                       {"codigo_caja", T::Texto}, {"unidades_por_caja", T::Entero},
                       {"foto_url", T::Texto}, {"no_isp", T::Booleano},
                       {"sabores_requeridos", T::Entero}},
                      Alcance::PorNegocio, mezclables));
    // With no further arguments this table takes the defaults: business scope, no REST writes and
    // not realtime. The same holds for lotes, compras, compra_items, devoluciones,
    // devolucion_items, recetas, recetas_magistrales, movimientos_stock and cambios_metodo.
    v.push_back(hacer("sabores",
                      {{"nombre", T::Texto}, {"orden", T::Entero}, {"activo", T::Booleano},
                       {"created_at", T::Instante}, {"negocio_id", T::Texto}}));
    v.push_back(hacer("lotes",
                      {{"producto_id", T::Texto}, {"numero_lote", T::Texto},
                       {"fecha_vencimiento", T::Fecha}, {"cantidad", T::Numero},
                       {"costo_unit", T::Numero}, {"proveedor_id", T::Texto},
                       {"creado_por", T::Texto}, {"created_at", T::Instante},
                       {"negocio_id", T::Texto}}));
    // caja_sesiones takes Insertar alone (1), with neither duplicate bit. It is one of four
    // realtime tables, with caja_movimientos, cuenta_movimientos and ventas.
    v.push_back(hacer("caja_sesiones",
                      {{"cajero_id", T::Texto}, {"apertura_monto", T::Numero},
                       {"apertura_at", T::Instante}, {"estado", T::Texto},
                       {"monto_esperado", T::Numero}, {"monto_contado", T::Numero},
                       {"diferencia", T::Numero}, {"cierre_at", T::Instante},
                       {"cerrada_por", T::Texto}, {"negocio_id", T::Texto},
                       {"cierre_monedas", T::Json}, {"motivo", T::Texto}},
                      Alcance::PorNegocio, Insertar, true));
    v.push_back(hacer("gastos_fijos",
                      {{"categoria", T::Texto}, {"descripcion", T::Texto}, {"monto", T::Numero},
                       {"periodo", T::Texto}, {"pagado", T::Booleano}, {"fecha_pago", T::Texto},
                       {"created_at", T::Instante}, {"negocio_id", T::Texto}},
                      Alcance::PorNegocio, soloNuevos));
    v.push_back(hacer("compras",
                      {{"folio", T::Entero}, {"proveedor_id", T::Texto}, {"total", T::Numero},
                       {"nota", T::Texto}, {"creado_por", T::Texto}, {"created_at", T::Instante},
                       {"numero_factura", T::Texto}, {"total_factura", T::Numero},
                       {"negocio_id", T::Texto}}));
    v.push_back(hacer("compra_items",
                      {{"compra_id", T::Texto}, {"producto_id", T::Texto}, {"lote_id", T::Texto},
                       {"cantidad", T::Numero}, {"costo_unit", T::Numero},
                       {"subtotal", T::Numero}, {"negocio_id", T::Texto}}));
    v.push_back(hacer("devoluciones",
                      {{"venta_id", T::Texto}, {"cajero_id", T::Texto},
                       {"caja_sesion_id", T::Texto}, {"motivo", T::Texto}, {"metodo", T::Texto},
                       {"total", T::Numero}, {"created_at", T::Instante},
                       {"negocio_id", T::Texto}}));
    v.push_back(hacer("devolucion_items",
                      {{"devolucion_id", T::Texto}, {"venta_item_id", T::Texto},
                       {"producto_id", T::Texto}, {"lote_id", T::Texto}, {"cantidad", T::Numero},
                       {"precio_unit", T::Numero}, {"subtotal", T::Numero},
                       {"negocio_id", T::Texto}}));
    v.push_back(hacer("caja_movimientos",
                      {{"caja_sesion_id", T::Texto}, {"tipo", T::Texto}, {"monto", T::Numero},
                       {"motivo", T::Texto}, {"usuario_id", T::Texto},
                       {"created_at", T::Instante}, {"negocio_id", T::Texto}},
                      Alcance::PorNegocio, soloNuevos, true));
    // cuenta_movimientos, like caja_movimientos, pairs the soloNuevos writes (3) with the realtime
    // flag.
    v.push_back(hacer("cuenta_movimientos",
                      {{"cliente_id", T::Texto}, {"tipo", T::Texto}, {"monto", T::Numero},
                       {"venta_id", T::Texto}, {"nota", T::Texto}, {"usuario_id", T::Texto},
                       {"created_at", T::Instante}, {"negocio_id", T::Texto}},
                      Alcance::PorNegocio, soloNuevos, true));
    // perfiles uses the Perfiles scope, so its rows are not filtered by negocio_id alone even
    // though it has that column.
    v.push_back(hacer("perfiles",
                      {{"nombre", T::Texto}, {"rol", T::Texto}, {"activo", T::Booleano},
                       {"created_at", T::Instante}, {"negocio_id", T::Texto},
                       {"plataforma_admin", T::Booleano}},
                      Alcance::Perfiles));
    v.push_back(hacer("notificaciones",
                      {{"tipo", T::Texto}, {"titulo", T::Texto}, {"detalle", T::Texto},
                       {"href", T::Texto}, {"ref_tipo", T::Texto}, {"ref_id", T::Texto},
                       {"de_usuario", T::Texto}, {"leida", T::Booleano},
                       {"resuelta", T::Booleano}, {"created_at", T::Instante},
                       {"para", T::Texto}, {"negocio_id", T::Texto}},
                      Alcance::PorNegocio, soloNuevos));
    v.push_back(hacer("recetas",
                      {{"venta_id", T::Texto}, {"medico", T::Texto},
                       {"nombre_paciente", T::Texto}, {"rut_paciente", T::Texto},
                       {"numero_receta", T::Texto}, {"retenida", T::Booleano},
                       {"usuario_id", T::Texto}, {"created_at", T::Instante},
                       {"foto_path", T::Texto}, {"negocio_id", T::Texto}}));
    v.push_back(hacer("recetas_magistrales",
                      {{"folio", T::Entero}, {"descripcion", T::Texto},
                       {"cliente_nombre", T::Texto}, {"cliente_telefono", T::Texto},
                       {"proveedor_id", T::Texto}, {"costo_proveedor", T::Numero},
                       {"precio_cliente", T::Numero}, {"abono", T::Numero}, {"estado", T::Texto},
                       {"nota", T::Texto}, {"creado_por", T::Texto}, {"created_at", T::Instante},
                       {"fecha_entrega", T::Texto}, {"foto_path", T::Texto},
                       {"negocio_id", T::Texto}}));
    v.push_back(hacer("cotizaciones",
                      {{"numero", T::Entero}, {"cliente_nombre", T::Texto},
                       {"cliente_telefono", T::Texto}, {"cliente_id", T::Texto},
                       {"items", T::Json}, {"total", T::Numero}, {"ref_usd", T::Numero},
                       {"nota", T::Texto}, {"estado", T::Texto}, {"vence_at", T::Instante},
                       {"venta_id", T::Texto}, {"creada_por", T::Texto},
                       {"created_at", T::Instante}, {"updated_at", T::Instante},
                       {"negocio_id", T::Texto}},
                      Alcance::PorNegocio, mezclables));
    // ventas is realtime but has escritura 0, so none of the REST write bits apply to it.
    v.push_back(hacer("ventas",
                      {{"folio", T::Entero}, {"cajero_id", T::Texto},
                       {"caja_sesion_id", T::Texto}, {"cliente_id", T::Texto}, {"neto", T::Numero},
                       {"iva", T::Numero}, {"total", T::Numero}, {"estado", T::Texto},
                       {"created_at", T::Instante}, {"negocio_id", T::Texto},
                       {"pago_detalle", T::Json}, {"cliente_venta_id", T::Texto},
                       {"actualizada_at", T::Instante}},
                      Alcance::PorNegocio, SinEscritura, true));
    // venta_items and pagos have no negocio_id column; the PorVenta scope reaches the business
    // through venta_id instead.
    v.push_back(hacer("venta_items",
                      {{"venta_id", T::Texto}, {"producto_id", T::Texto}, {"lote_id", T::Texto},
                       {"cantidad", T::Numero}, {"precio_unit", T::Numero},
                       {"costo_unit", T::Numero}, {"subtotal", T::Numero},
                       {"descripcion", T::Texto}},
                      Alcance::PorVenta));
    v.push_back(hacer("pagos",
                      {{"venta_id", T::Texto}, {"metodo", T::Texto}, {"monto", T::Numero},
                       {"voucher", T::Texto}},
                      Alcance::PorVenta));
    v.push_back(hacer("movimientos_stock",
                      {{"lote_id", T::Texto}, {"producto_id", T::Texto}, {"tipo", T::Texto},
                       {"cantidad", T::Numero}, {"motivo", T::Texto}, {"usuario_id", T::Texto},
                       {"ref_tipo", T::Texto}, {"ref_id", T::Texto}, {"created_at", T::Instante},
                       {"negocio_id", T::Texto}, {"nota", T::Texto}}));
    // negocios has only id, nombre and rubro; ElNegocio is the one scope here that uses neither a
    // negocio_id nor a venta_id column.
    v.push_back(hacer("negocios", {{"nombre", T::Texto}, {"rubro", T::Texto}},
                      Alcance::ElNegocio));
    // One row per business, selected by id = true under the business scope.
    Tabla config = hacer("configuracion",
                         {{"negocio_id", T::Texto}, {"nombre", T::Texto}, {"moneda", T::Texto},
                          {"tasa_bcv", T::Numero}, {"cop_por_usd", T::Numero},
                          {"direccion", T::Texto}, {"telefono", T::Texto}, {"rut", T::Texto},
                          {"logo_url", T::Texto}, {"tasa_cambio", T::Numero},
                          {"cop_por_usd_uno", T::Numero}, {"mensaje_boleta", T::Texto},
                          {"pais", T::Texto}, {"iva_pct", T::Numero},
                          {"tasa_bcv_ref", T::Numero}, {"pagos_ocultos", T::Json}});
    // front() is the "id" column because hacer always inserts it first; here its type changes from
    // text to Booleano.
    config.columnas.front().tipo = Tipo::Booleano;
    // Rows of this table are identified by negocio_id, not by the retyped id.
    config.clave = QStringLiteral("negocio_id");
    v.push_back(config);
    // Backend-only: the audit of payment-method changes.
    v.push_back(hacer("cambios_metodo",
                      {{"venta_id", T::Texto}, {"de_metodo", T::Texto}, {"a_metodo", T::Texto},
                       {"referencia", T::Texto}, {"usuario_id", T::Texto},
                       {"created_at", T::Instante}, {"negocio_id", T::Texto}}));
    return v;
}

const std::vector<Tabla> &tablas()
{
    // A function-local static is initialized once, on the first call, and C++ makes that
    // initialization thread-safe. The vector is never modified afterwards, so references and
    // pointers into it stay valid.
    static const std::vector<Tabla> todas = construir();
    return todas;
}

// Linear, case-sensitive match over every table; a name not in the catalogue gives nullptr.
const Tabla *tabla(const QString &nombre)
{
    for (const Tabla &t : tablas())
        if (t.nombre == nombre)
            return &t;
    return nullptr;
}

} // namespace nube
