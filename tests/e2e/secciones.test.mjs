// Every section of the menu shows its data. Against the demo as a shop runs it (yesterday's
// and today's shifts, a return, a purchase, the month's expenses, a customer's debt), each
// account visits from the menu every section it may open, does what a person would there to
// see something (a product picked, a code scanned, a sale found by its folio) and must find
// one known value of the demo on the screen: a row, a figure, a name. The pharmacy's owner
// sees all 33 sections, the minimarket's owner the minimarket's own (in pesos with the day's
// rates), its cashier the cashier's. Each screen is captured once at 1280×800.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { abrirCajaParaVender, capturar, entrar, escanear, escenarioNavegador, hasta, salir } from './escenario.mjs';

const esc = escenarioNavegador('murendal-secciones-', { opcionesNube: { pruebas: false } });

// What a check looks for, inside the section's own area.
const texto = (t) => (c) => c.getByText(t, { exact: true }).first();
/** A table row or list item holding every one of the texts. */
const fila = (...textos) => (c) => textos.reduce((l, t) => l.filter({ hasText: t }), c.locator('tr, li, .bo-fila-boton')).first();
/**
 * The days the screen counts to a lot the demo seeded to expire `dias` days after today: from
 * now to that date's start in UTC, rounded (so one fewer from midday UTC on).
 */
const diasHastaVencer = (dias) => {
  const hoy = new Date();
  return Math.round((Date.UTC(hoy.getFullYear(), hoy.getMonth(), hoy.getDate() + dias) - Date.now()) / 86400000);
};
/** A figure card of the home, the reports and the day's movement. */
const cifra = (etiqueta, valor) => (c) => c.locator('.ini-cifra', { hasText: etiqueta }).getByText(valor, { exact: true });
/** A line of the sale screen's cart. */
const enCarrito = (nombre, detalle) => (c) => c.locator('.fila-linea', { hasText: nombre }).filter({ hasText: detalle });
/** A field showing the value the demo gave it. */
const campo = (etiqueta, valor) => (c) =>
  hasta(async () => (await c.getByLabel(etiqueta).inputValue()) === valor, `«${valor}» en ${etiqueta}`);
/** The product picker of the stock screens: typed as a person would, the match offered. */
const buscar = (placeholder, nombre) => async (p) => p.getByPlaceholder(placeholder).fill(nombre.slice(0, 12));
const elegir = (placeholder, nombre) => async (p) => {
  await buscar(placeholder, nombre)(p);
  await p.getByRole('listbox').getByRole('button', { name: nombre }).click();
};

/** The returns screen: a sale found by its folio, as the cashier types it, and opened. */
const porFolio = (folio) => async (p) => {
  await p.getByPlaceholder('Buscar por folio…').fill(folio);
  await p.locator('.bo-fila-boton', { hasText: `#${folio}` }).first().click();
};

// [menu label, what must show, what a person does first]. Today's figures are today's shift
// of the demo; the rest comes from yesterday's, the catalogue and the registers. The sale
// screen goes last: it opens a cash box.
const farmacia = [
  ['Inicio', cifra('Ventas de hoy', '12.960')],
  ['Ventas', fila('#6', 'Débito', '7.980')],
  ['Caja', fila('Débito', '7.980')],
  ['Conteo diario', fila('Clonazepam 2 mg x 30 comprimidos', '12'), elegir('Buscar producto a contar…', 'Clonazepam 2 mg x 30 comprimidos')],
  ['Clientes', fila('Rosa Valdés', '12.345.678-5')],
  ['Crédito', fila('Rosa Valdés', '8.990')],
  ['Devoluciones', fila('Paracetamol 500 mg x 16 comprimidos', 'ya devuelto 1'), porFolio('1')],
  ['Recetas', fila('RC-20311', 'Dra. Francisca Reyes')],
  ['Magistrales', fila('#118', 'Crema urea 10% 100 g', 'Rosa Valdés')],
  ['Inventario', fila('Clonazepam 2 mg x 30 comprimidos', '7800000000042', '8.990')],
  ['Próximos a vencer', fila('L0001', 'vencido')],
  ['Reposición', fila('Protector solar FPS 50', '14', '20')],
  ['Ajustar stock', fila('Clonazepam 2 mg x 30 comprimidos', 'stock 12'), buscar('Buscar producto a ajustar…', 'Clonazepam 2 mg x 30 comprimidos')],
  ['Compras', fila('Distribuidora Farmacéutica del Sur', 'F-20931', '37.200')],
  ['Proveedores', fila('Laboratorio Andino S.A.', '96.123.456-7')],
  ['Listado de precios', fila('Amoxicilina 500 mg x 21 cápsulas', '5.990')],
  ['Precios y margen', fila('Vitamina C 1 g efervescente x 10', '3.689', 'bajo costo')],
  ['Movimientos de producto', fila('Envase dañado', 'Camila Pérez'), elegir('Buscar producto…', 'Paracetamol 500 mg x 16 comprimidos')],
  ['Baja rotación', fila('Clonazepam 2 mg x 30 comprimidos', '39.600')],
  ['Controlados', fila('Clonazepam 2 mg x 30 comprimidos', 'Con saldo')],
  ['Reportes', cifra('Ventas netas', '37.410')],
  ['Ventas y ganancia', fila('24.450', '9.420', '15.030')],
  ['Movimiento del día', cifra('Ganancia', '8.570')],
  ['Rentabilidad', fila('Protector solar FPS 50', '12.990', '6.890')],
  ['Ventas diarias', fila('4', '24.450')],
  ['Diferencias de caja', fila('24.980', '23.480', '-1.500')],
  ['Auditoría del día', fila('Cierre de caja', 'Dif -1.500', 'Camila Pérez')],
  ['Gastos fijos', fila('Arriendo del local', '650.000')],
  ['Notificaciones', texto('Faltaron 1.500 al contar la caja.')],
  ['Usuarios', fila('Javiera Rojas', 'Químico farmacéutico')],
  ['Documentación', texto('Ley N° 20.000 — Sustancias estupefacientes y psicotrópicas')],
  ['Configuración', campo('Nombre del negocio', 'Farmacia Los Aromos')],
  ['Vender (POS)', enCarrito('Paracetamol 500 mg x 16 comprimidos', '102 en stock'), (p) => vender(p, '7800000000011', 'Paracetamol 500 mg x 16 comprimidos')],
];

const minimarket = [
  ['Inicio', cifra('Ventas de hoy', '25.800')],
  ['Ventas', fila('#5', 'Zelle', '9.800')],
  ['Caja', fila('Dólares', '$2.40')],
  ['Conteo diario', fila('Queso blanco (kg)', '11'), elegir('Buscar producto a contar…', 'Queso blanco (kg)')],
  ['Clientes', fila('Carmen Useche', 'V-12.345.678')],
  ['Crédito', fila('Carmen Useche', '21.100')],
  ['Devoluciones', fila('Arroz 1 kg', 'ya devuelto 1'), porFolio('1')],
  ['Inventario', fila('Harina de maíz 1 kg', '7590000000027', '3.800')],
  ['Próximos a vencer', fila('Queso blanco (kg)', 'L0006', `en ${diasHastaVencer(5)} día(s)`)],
  ['Reposición', fila('Café molido 500 g', '23', '30')],
  ['Ajustar stock', fila('Jabón en polvo 1 kg', 'stock 29'), buscar('Buscar producto a ajustar…', 'Jabón en polvo 1 kg')],
  ['Compras', fila('Distribuidora Andina C.A.', 'F-20931', '43.200')],
  ['Proveedores', fila('Lácteos del Táchira', 'J-29888777-2')],
  ['Precios y margen', fila('Harina de maíz 1 kg', '3.600', '6%')],
  ['Movimientos de producto', fila('José Rodríguez', '12'), elegir('Buscar producto…', 'Harina de maíz 1 kg')],
  ['Baja rotación', fila('Jabón en polvo 1 kg', '200.100')],
  ['Reportes', cifra('Ventas netas', '83.400')],
  ['Ventas y ganancia', fila('57.600', '39.150', '18.450')],
  ['Movimiento del día', cifra('Ganancia', '7.900')],
  ['Rentabilidad', fila('Refresco de cola 2 L', '15.000', '4.600')],
  ['Ventas diarias', fila('3', '57.600')],
  ['Diferencias de caja', fila('36.000', '34.500', '-1.500')],
  ['Auditoría del día', fila('Devolución', 'Envase dañado', 'Pedro Ramírez')],
  ['Gastos fijos', fila('Alquiler del local', '1.200.000')],
  ['Notificaciones', texto('Un producto se vendió con precio manual.')],
  ['Usuarios', fila('Luis Hernández', 'Químico farmacéutico')],
  ['Configuración', campo('Nombre del negocio', 'Minimarket La Esquina')],
  ['Vender (POS)', enCarrito('Arroz 1 kg', '78 en stock'), (p) => vender(p, '7590000000010', 'Arroz 1 kg')],
];

const cajero = [
  ['Inicio', texto('Minimarket La Esquina')],
  ['Vender (POS)', enCarrito('Café molido 500 g', '23 en stock'), (p) => vender(p, '7590000000034', 'Café molido 500 g')],
  ['Conteo diario', fila('Arroz 1 kg', '78'), elegir('Buscar producto a contar…', 'Arroz 1 kg')],
  ['Devoluciones', fila('Refresco de cola 2 L', '2'), porFolio('3')],
  ['Inventario', fila('Café molido 500 g', '7590000000034', '16.000')],
];

/** The sale screen: the box is opened as the screen asks, then a product is scanned. */
async function vender(pagina, codigo, nombre) {
  await abrirCajaParaVender(pagina, { fondo: '20000' });
  await escanear(pagina, codigo, nombre);
}

async function recorrer(cuenta, tabla, nombre) {
  const pagina = await esc.abrir();
  const captura = (etiqueta) =>
    capturar(pagina, `secciones-${nombre}-${etiqueta.toLowerCase().replace(/[^\p{L}\d]+/gu, '-')}`, { tamanos: [[1280, 800]] });
  await entrar(pagina, esc.nube.cuenta(...cuenta));
  // The menu settles once the user's profile and the business's configuration are down.
  await pagina.waitForFunction((n) => document.querySelectorAll('.menu-item').length === n, tabla.length, { timeout: 30000 });
  const menu = (await pagina.locator('.menu-item').allInnerTexts()).map((t) => t.trim());
  // Every section the menu lists is in the table (and no other), once.
  assert.deepEqual([...menu].sort(), tabla.map(([etiqueta]) => etiqueta).sort());
  for (const [etiqueta, muestra, antes] of tabla) {
    await pagina.locator('.menu-item', { has: pagina.getByText(etiqueta, { exact: true }) }).click();
    const area = pagina.locator('main.contenido, .pantalla-venta').first();
    if (antes) await antes(pagina);
    try {
      const m = muestra(area);
      await (m.waitFor ? m.waitFor({ timeout: 30000 }) : m);
    } catch (e) {
      await captura(`${etiqueta}-fallo`);
      throw new Error(`«${etiqueta}» no muestra su dato: ${e.message}`);
    }
    await captura(etiqueta);
    if (await pagina.locator('.cabecera-vender').count()) await pagina.getByRole('button', { name: 'Inicio' }).click();
  }
  await salir(pagina);
  await pagina.close();
}

test("the pharmacy's owner sees every one of the 33 sections' data", async () => {
  assert.equal(farmacia.length, 33);
  await recorrer(['Farmacia', 'dueno'], farmacia, 'farmacia');
});

test("the minimarket's owner sees its sections' data, in pesos", async () => {
  await recorrer(['Minimarket', 'dueno'], minimarket, 'minimarket');
});

test("the minimarket's cashier sees the cashier's sections' data", async () => {
  await recorrer(['Minimarket', 'cajero'], cajero, 'cajero');
});
