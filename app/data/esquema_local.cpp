#include "esquema_local.h"

namespace murendal::datos {

// Columns are declared text or integer only; amounts and decimal quantities are text.
// The item tables keep `cantidad` integer-typed, but native SQLite stores a fraction
// written there as a real, so a weighed quantity of 0.25 reads back as 0.25.
static const QList<TablaLocal> kTablas = {
    {"categorias", Grupo::Copia, "nombre text, negocio_id text"},
    {"proveedores", Grupo::Copia,
     "nombre text, rut text, telefono text, email text, direccion text, contacto text, activo integer, "
     "negocio_id text"},
    {"clientes", Grupo::Copia,
     "nombre text, rut text, telefono text, email text, puntos integer, activo integer, created_at text, "
     "negocio_id text"},
    {"productos", Grupo::Copia,
     "codigo_barras text, nombre text, principio_activo text, categoria_id text, precio_venta text, "
     "precio_ref_usd text, tipo_receta text, bioequivalente integer, controlado integer, stock_minimo integer, "
     "activo integer, es_servicio integer, por_peso integer, created_at text, updated_at text, dosis text, "
     "presentacion text, titular_registro text, precio_unidad_medida text, num_principios integer, "
     "categoria_terapeutica text, bajo_pedido integer, control_saldo integer, precio_pendiente integer, "
     "precio_mayoreo text, precio_ref_usd_mayoreo text, opciones_precio text, negocio_id text, codigo_caja text, "
     "unidades_por_caja integer, foto_url text, no_isp integer, sabores_requeridos integer"},
    {"sabores", Grupo::Copia, "nombre text, orden integer, activo integer, created_at text, negocio_id text"},
    {"lotes", Grupo::Copia,
     "producto_id text, numero_lote text, fecha_vencimiento text, cantidad text, costo_unit text, "
     "proveedor_id text, creado_por text, created_at text, negocio_id text"},
    {"caja_sesiones", Grupo::Copia,
     "cajero_id text, apertura_monto text, apertura_at text, estado text, monto_esperado text, "
     "monto_contado text, diferencia text, cierre_at text, cerrada_por text, negocio_id text"},
    {"gastos_fijos", Grupo::Copia,
     "categoria text, descripcion text, monto text, periodo text, pagado integer, fecha_pago text, "
     "created_at text, negocio_id text"},
    {"compras", Grupo::Copia,
     "folio integer, proveedor_id text, total text, nota text, creado_por text, created_at text, "
     "numero_factura text, total_factura text, negocio_id text"},
    {"compra_items", Grupo::Copia,
     "compra_id text, producto_id text, lote_id text, cantidad integer, costo_unit text, subtotal text, "
     "negocio_id text"},
    {"devoluciones", Grupo::Copia,
     "venta_id text, cajero_id text, caja_sesion_id text, motivo text, metodo text, total text, created_at text, "
     "negocio_id text"},
    {"devolucion_items", Grupo::Copia,
     "devolucion_id text, venta_item_id text, producto_id text, lote_id text, cantidad integer, "
     "precio_unit text, subtotal text, negocio_id text"},
    {"caja_movimientos", Grupo::Copia,
     "caja_sesion_id text, tipo text, monto text, motivo text, usuario_id text, created_at text, negocio_id text"},
    {"cuenta_movimientos", Grupo::Copia,
     "cliente_id text, tipo text, monto text, venta_id text, nota text, usuario_id text, created_at text, "
     "negocio_id text"},
    {"perfiles", Grupo::Copia,
     "nombre text, rol text, activo integer, created_at text, negocio_id text, plataforma_admin integer"},
    {"notificaciones", Grupo::Copia,
     "tipo text, titulo text, detalle text, href text, ref_tipo text, ref_id text, de_usuario text, "
     "leida integer, resuelta integer, created_at text, para text, negocio_id text"},
    {"recetas", Grupo::Copia,
     "venta_id text, medico text, nombre_paciente text, rut_paciente text, numero_receta text, "
     "retenida integer, usuario_id text, created_at text, foto_path text, negocio_id text"},
    {"recetas_magistrales", Grupo::Copia,
     "folio integer, descripcion text, cliente_nombre text, cliente_telefono text, proveedor_id text, "
     "costo_proveedor text, precio_cliente text, abono text, estado text, nota text, creado_por text, "
     "created_at text, fecha_entrega text, foto_path text, negocio_id text"},
    {"cotizaciones", Grupo::Copia,
     "numero integer, cliente_nombre text, cliente_telefono text, cliente_id text, items text, total text, "
     "ref_usd text, nota text, estado text, vence_at text, venta_id text, creada_por text, created_at text, "
     "updated_at text, negocio_id text"},
    {"ventas", Grupo::Ventana,
     "folio integer, cajero_id text, caja_sesion_id text, cliente_id text, neto text, iva text, total text, "
     "estado text, created_at text, negocio_id text, pago_detalle text, cliente_venta_id text, actualizada_at text"},
    {"venta_items", Grupo::Ventana,
     "venta_id text, producto_id text, lote_id text, cantidad integer, precio_unit text, costo_unit text, "
     "subtotal text, descripcion text"},
    {"pagos", Grupo::Ventana, "venta_id text, metodo text, monto text, voucher text"},
    {"movimientos_stock", Grupo::Ventana,
     "lote_id text, producto_id text, tipo text, cantidad text, motivo text, usuario_id text, ref_tipo text, "
     "ref_id text, created_at text, negocio_id text"},
    {"ventas_pendientes", Grupo::Dispositivo,
     "payload text, total text, creada_at text, subida integer, negocio_id text, error text, intentos integer, "
     "proximo_intento text"},
    {"pendientes", Grupo::Dispositivo,
     "tipo text, payload text, descripcion text, creada_at text, subida integer, negocio_id text, error text, "
     "intentos integer, proximo_intento text"},
    {"cajas_locales", Grupo::Dispositivo,
     "cajero_id text, apertura_monto text, apertura_at text, estado text, cierre_at text, monto_contado text, "
     "monto_esperado text, cierre_monedas text, motivo text, apertura_subida integer, cierre_subido integer, "
     "cierre_forzado integer, error text, negocio_id text"},
    // The ticket "Reimprimir" prints, one per business (id = the business id), with its sale
    // and whether its first print (the one that may open the drawer) already went out.
    {"ultimo_ticket", Grupo::Dispositivo, "ticket text, negocio_id text, guardado_at text, venta_id text, impreso integer"},
    // What else the printer may receive, kept where no page can write it: the report of each
    // close (id = the cash session) and the logo as raster bytes (one record, id "logo").
    {"reportes_cierre", Grupo::Dispositivo, "reporte text, negocio_id text, guardado_at text"},
    {"logo_raster", Grupo::Dispositivo, "url text, ancho integer, alto integer, raster text, guardado_at text"},
    // The cart as the cashier left it, one per business (id = the business id). It lives beside
    // the sales queue so that a charge can empty it in the same transaction that saves the sale.
    {"carritos", Grupo::Dispositivo, "guardado text NOT NULL"},
};

// What the sale, the downloads and the live queries look up on every write or pass, so that
// none of them reads a whole table that grows with the history.
static const char *const kIndices[] = {
    "CREATE INDEX IF NOT EXISTS lotes_producto ON lotes(producto_id)",
    // The inventory's lots aggregate reads this instead of sorting every lot: by product,
    // newest last, with the quantity and cost in it.
    "CREATE INDEX IF NOT EXISTS lotes_por_producto ON lotes(producto_id, created_at, cantidad, costo_unit)",
    "CREATE INDEX IF NOT EXISTS venta_items_venta ON venta_items(venta_id)",
    "CREATE INDEX IF NOT EXISTS pagos_venta ON pagos(venta_id)",
    // The server-copy match of the queued sales.
    "CREATE INDEX IF NOT EXISTS ventas_cliente_venta ON ventas(cliente_venta_id)",
    // The open cash session's sales, recounted after every write.
    "CREATE INDEX IF NOT EXISTS ventas_sesion ON ventas(caja_sesion_id, estado, created_at)",
    "CREATE INDEX IF NOT EXISTS caja_movimientos_sesion ON caja_movimientos(caja_sesion_id)",
    "CREATE INDEX IF NOT EXISTS devoluciones_sesion ON devoluciones(caja_sesion_id)",
    "CREATE INDEX IF NOT EXISTS devoluciones_creada ON devoluciones(created_at)",
    "CREATE INDEX IF NOT EXISTS devolucion_items_devolucion ON devolucion_items(devolucion_id)",
    // What each line of a sale has left to return.
    "CREATE INDEX IF NOT EXISTS devolucion_items_linea ON devolucion_items(venta_item_id)",
    // The newest sales first, as the sales list takes them.
    "CREATE INDEX IF NOT EXISTS ventas_creada ON ventas(created_at)",
    "CREATE INDEX IF NOT EXISTS ventas_pendientes_subida ON ventas_pendientes(subida, creada_at)",
    "CREATE INDEX IF NOT EXISTS pendientes_subida ON pendientes(subida, creada_at)",
    // What the shell counts and lists of the unsent rows after every write (how many wait,
    // which were refused, which belong to another business), read from the index alone: with
    // thousands unsent offline, a save does not visit every row again.
    "CREATE INDEX IF NOT EXISTS ventas_pendientes_espera ON ventas_pendientes(subida, negocio_id, error)",
    "CREATE INDEX IF NOT EXISTS pendientes_espera ON pendientes(subida, negocio_id, error)",
    // Day ranges of completed sales, their lines and their payments, read by the dashboard and
    // the reports from covering indexes: a range of one index instead of every row.
    "CREATE INDEX IF NOT EXISTS ventas_estado_creada ON ventas(estado, created_at, total, id)",
    "CREATE INDEX IF NOT EXISTS venta_items_cifras ON venta_items(venta_id, producto_id, cantidad, subtotal, costo_unit)",
    "CREATE INDEX IF NOT EXISTS pagos_cifras ON pagos(venta_id, metodo, monto)",
};

// How many sales the device holds, which the shell shows and reads again after every write: kept
// by triggers, so a write costs what it adds or removes rather than a count of the whole history.
// Made again from the table each time the file opens, so a file written without the triggers
// (an earlier version, another program) counts right from then on.
static const char *const kConteos[] = {
    "CREATE TABLE IF NOT EXISTS conteos (id text PRIMARY KEY NOT NULL, n integer NOT NULL)",
    "CREATE TRIGGER IF NOT EXISTS ventas_conteo_suma AFTER INSERT ON ventas BEGIN "
    "UPDATE conteos SET n = n + 1 WHERE id = 'ventas'; END",
    "CREATE TRIGGER IF NOT EXISTS ventas_conteo_resta AFTER DELETE ON ventas BEGIN "
    "UPDATE conteos SET n = n - 1 WHERE id = 'ventas'; END",
    "INSERT OR REPLACE INTO conteos (id, n) VALUES ('ventas', (SELECT count(*) FROM ventas))",
};

const QList<TablaLocal> &tablasLocales()
{
    return kTablas;
}

const QStringList &tablasCatalogo()
{
    static const QStringList lista = [] {
        QStringList l;
        for (const TablaLocal &t : kTablas)
            if (t.grupo == Grupo::Copia)
                l << QString::fromLatin1(t.nombre);
        return l;
    }();
    return lista;
}

const QStringList &tablasVentana()
{
    static const QStringList lista = {"ventas", "venta_items", "pagos", "movimientos_stock"};
    return lista;
}

QStringList sentenciasIndices()
{
    QStringList sql;
    for (const char *i : kIndices)
        sql << QString::fromLatin1(i);
    return sql;
}

QStringList sentenciasConteos()
{
    QStringList sql;
    for (const char *c : kConteos)
        sql << QString::fromLatin1(c);
    return sql;
}

QStringList sentenciasEsquema()
{
    QStringList sql;
    for (const TablaLocal &t : kTablas)
        sql << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id text PRIMARY KEY NOT NULL, %2)")
                   .arg(QLatin1String(t.nombre), QLatin1String(t.columnas));
    return sql;
}

} // namespace murendal::datos
