// At the counter, end to end in browser mode against the stand-in backend: a cashier sells by
// keyboard and scanner alone (every scan typed into whatever holds the focus, as a scanner
// does), every dialog answers Enter and Escape whatever was tapped last, F4 waits while the
// checkout is open, messages show in the dialog on top, and the cart keeps its lines readable
// at 1280×800 and 1024×700 in both looks. Screens are saved in MURENDAL_CAPTURAS (or
// build/capturas).
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pedir } from './programa.mjs';
import { capturar, entrar, escanear, escenarioNavegador, filaCarrito, hasta, irAVender, leer } from './escenario.mjs';

const esc = escenarioNavegador('murendal-mostrador-');

const CODIGO = 'Escanea o escribe el código…';
/** A scanner types the code and an Enter into whatever has the focus. */
async function escanearAlFoco(pagina, codigo) {
  await pagina.keyboard.type(codigo);
  await pagina.keyboard.press('Enter');
}
const focoEnCodigo = (pagina) => pagina.evaluate((ph) => document.activeElement?.getAttribute('placeholder') === ph, CODIGO);
const cantidad = (pagina, nombre) => filaCarrito(pagina, nombre).locator('.valor-cantidad');
/** "Vaciar", confirmed with Enter. */
async function vaciar(pagina) {
  await pagina.getByRole('button', { name: 'Vaciar' }).click();
  await pagina.keyboard.press('Enter');
  await pagina.getByText('Escanea un producto para empezar.').waitFor();
}

/** This session's sales on the backend, with their payments, read as the business owner. */
async function ventasDeLaCaja(cajaId) {
  const nube = await esc.nube.como(esc.nube.cuenta('Farmacia', 'dueno'));
  const ventas = await nube.leer(`ventas?select=id,total,cliente_venta_id&caja_sesion_id=eq.${cajaId}&order=created_at`);
  for (const v of ventas) v.pagos = await nube.leer(`pagos?select=metodo,monto&venta_id=eq.${v.id}`);
  return ventas;
}

test('a cash sale of three products by keyboard and scanner alone', async () => {
  const pagina = await esc.abrir();
  await entrar(pagina, esc.nube.cuenta('Farmacia', 'cajero'));
  await irAVender(pagina, { fondo: '10000' });
  const [{ caja }] = await leer(pagina, 'resumenCaja');
  assert.ok(await focoEnCodigo(pagina));
  await hasta(
    async () => (await pedir(pagina, 'buscarProductos', { texto: 'Vitamina C' })).some((p) => p.codigo_barras === '7800000000059'),
    'the catalogue',
  );

  // A scan, a product found by name and taken with the keyboard, and a scan after it.
  await escanearAlFoco(pagina, '7800000000011');
  await filaCarrito(pagina, 'Paracetamol').waitFor();
  await pagina.keyboard.press('F10');
  await pagina.keyboard.type('ibupro');
  await pagina.locator('.fila-hallado', { hasText: 'Ibuprofeno 400 mg' }).waitFor();
  await pagina.keyboard.press('Tab');
  await pagina.keyboard.press('Enter');
  await filaCarrito(pagina, 'Ibuprofeno').waitFor();
  assert.ok(await focoEnCodigo(pagina), 'the pick gives the focus back to the code field');
  await escanearAlFoco(pagina, '7800000000059');
  await filaCarrito(pagina, 'Vitamina C').waitFor();
  await pagina.locator('.total-pagar', { hasText: '7.970' }).waitFor();

  // F2, the amount tapped on the keypad, Enter: charged once, with its change.
  await pagina.keyboard.press('F2');
  const cobro = pagina.getByRole('dialog', { name: 'Cobrar' });
  for (const tecla of ['1', '0', '00', '0']) await cobro.getByRole('button', { name: tecla, exact: true }).click();
  await cobro.locator('.cobro-cambio', { hasText: '2.030' }).waitFor();
  await capturar(pagina, 'mostrador-teclado');
  await pagina.keyboard.press('Enter');
  await cobro.waitFor({ state: 'detached' });
  await pagina.getByText('Venta cobrada · Efectivo ✓').waitFor();
  assert.ok(await focoEnCodigo(pagina));
  const ticket = await pedir(pagina, 'ultimoTicket');
  assert.deepEqual([ticket.total, ticket.pagoCon, ticket.cambio], [7970, 10000, 2030]);
  // The drawer holds the fund and this sale.
  await pagina.locator('.cifra-barra', { hasText: 'Efectivo en cajón' }).getByText('17.970').waitFor();
  // Another Enter on the empty code field charges nothing more.
  await pagina.keyboard.press('Enter');

  // The next sale: a scan, Enter on the empty field opens the checkout, "Exacto", Enter.
  await escanearAlFoco(pagina, '7800000000011');
  await cantidad(pagina, 'Paracetamol').getByText('1').waitFor();
  await pagina.keyboard.press('Enter');
  await cobro.getByRole('button', { name: /^Exacto/ }).click();
  await cobro.locator('.cobro-cambio', { hasText: '0' }).waitFor();
  await pagina.keyboard.press('Enter');
  await cobro.waitFor({ state: 'detached' });
  await pagina.locator('.cifra-barra', { hasText: 'Efectivo en cajón' }).getByText('19.960').waitFor();
  const exacto = await pedir(pagina, 'ultimoTicket');
  assert.deepEqual([exacto.total, exacto.cambio], [1990, 0]);

  // On the backend: the two sales, each once, each paid in cash for its whole total.
  const ventas = await hasta(async () => {
    await pedir(pagina, 'sincronizarTodo', { forzar: true });
    const v = await ventasDeLaCaja(caja.id);
    return v.length >= 2 && v;
  }, 'both sales on the backend');
  assert.deepEqual(
    ventas.map((v) => [Number(v.total), v.pagos.map((p) => [p.metodo, Number(p.monto)])]),
    [
      [7970, [['efectivo', 7970]]],
      [1990, [['efectivo', 1990]]],
    ],
  );
  await pagina.close();
});

test('every dialog answers Enter and Escape, and messages show over the backdrop', async () => {
  const pagina = await esc.abrir();
  const cajero = esc.nube.cuenta('Farmacia', 'cajero');
  await entrar(pagina, cajero);
  await irAVender(pagina, { fondo: '10000' });
  await escanear(pagina, '7800000000028', 'Ibuprofeno');

  // Escape leaves the typed quantity as it was, and the next scan lands.
  await cantidad(pagina, 'Ibuprofeno').click();
  const dialogoCantidad = pagina.getByRole('dialog', { name: /^Ibuprofeno/ });
  await dialogoCantidad.getByLabel('Cantidad').fill('7');
  await pagina.keyboard.press('Escape');
  await dialogoCantidad.waitFor({ state: 'detached' });
  assert.ok(await focoEnCodigo(pagina));
  await escanearAlFoco(pagina, '7800000000028');
  await cantidad(pagina, 'Ibuprofeno').getByText('2').waitFor();

  // The options picker: Escape closes it and adds nothing (Enter adds its highlighted option:
  // teclado.test.mjs).
  await escanearAlFoco(pagina, '7800000000066');
  const opciones = pagina.getByRole('dialog', { name: 'Protector solar FPS 50' });
  await opciones.getByText('Elige la opción').waitFor();
  await pagina.keyboard.press('Escape');
  await opciones.waitFor({ state: 'detached' });
  assert.equal(await filaCarrito(pagina, 'Protector').count(), 0);
  assert.ok(await focoEnCodigo(pagina));

  // F4 waits while the checkout is open: the total it shows is the total charged.
  await pagina.keyboard.press('F2');
  const cobro = pagina.getByRole('dialog', { name: 'Cobrar' });
  await cobro.getByRole('button', { name: 'Cobrar 4.980 (Enter)' }).waitFor();
  await pagina.keyboard.press('F4');
  await pagina.waitForTimeout(500);
  await cobro.getByRole('button', { name: 'Cobrar 4.980 (Enter)' }).waitFor();
  await pagina.keyboard.press('Escape');
  await cobro.waitFor({ state: 'detached' });
  assert.equal(await filaCarrito(pagina, 'Ibuprofeno').getByText(/Mayoreo · antes/).count(), 0);
  await pagina.locator('.total-pagar', { hasText: '4.980' }).waitFor();
  // Outside the checkout F4 still puts the ticket at its wholesale prices.
  await pagina.keyboard.press('F4');
  await filaCarrito(pagina, 'Ibuprofeno').getByText('🏷 Mayoreo · antes 2.490').waitFor();

  // A refused free amount says so inside its dialog, not under the backdrop.
  await pagina.getByRole('button', { name: 'Monto libre' }).click();
  const libre = pagina.getByRole('dialog', { name: 'Artículo varios' });
  await libre.getByLabel('Precio').fill('0');
  await pagina.keyboard.press('Enter');
  await libre.getByRole('status').getByText('Escribe un precio válido para el monto libre.').waitFor();
  await capturar(pagina, 'mostrador-aviso-dialogo');
  await pagina.keyboard.press('Escape');
  await libre.waitFor({ state: 'detached' });
  await vaciar(pagina);

  // An expired quote charged from the list: its warning is in the checkout it opens.
  const dueno = await esc.nube.como(esc.nube.cuenta('Farmacia', 'dueno'));
  const [paracetamol] = await dueno.leer('productos?select=id&codigo_barras=eq.7800000000011');
  const dia = 24 * 3600 * 1000;
  await dueno.insertar('cotizaciones', {
    id: crypto.randomUUID(),
    cliente_nombre: 'Rosa Valdés',
    items: [{ producto_id: paracetamol.id, nombre: 'Paracetamol', cantidad: 1, precio: 1500, ref_usd: null, descripcion: null }],
    total: 1500,
    estado: 'abierta',
    created_at: new Date(Date.now() - 9 * dia).toISOString(),
    vence_at: new Date(Date.now() - 2 * dia).toISOString(),
  });
  await pagina.getByRole('button', { name: 'Cotizaciones' }).click();
  const lista = pagina.getByRole('dialog', { name: /Cotizaciones abiertas/ });
  const vencida = lista.locator('.fila-cotizacion', { hasText: 'Rosa Valdés' });
  await hasta(async () => {
    if (await vencida.count()) return true;
    await pedir(pagina, 'sincronizarTodo', { forzar: true });
    return (await vencida.count()) > 0;
  }, 'the expired quote on the device');
  await vencida.getByText('vencida (precios de hoy)').waitFor();
  await vencida.getByRole('button', { name: 'Cobrar' }).click();
  await cobro.getByRole('status').getByText('Cotización vencida: se cobra con los precios de hoy.').waitFor();
  await cobro.getByRole('button', { name: 'Cobrar 1.990 (Enter)' }).waitFor();
  await capturar(pagina, 'mostrador-cotizacion-vencida');
  await pagina.keyboard.press('Escape');
  await cobro.waitFor({ state: 'detached' });
  await vaciar(pagina);
  await pagina.close();
});

test('the touch screen: Enter in the flavour picker is «Listo», not one more popsicle', async () => {
  const pagina = await esc.abrir();
  await entrar(pagina, esc.nube.cuenta('Heladería', 'cajero'));
  await irAVender(pagina);
  await pagina.locator('.tarjeta-producto', { hasText: 'Paleta de agua' }).click();
  const opciones = pagina.getByRole('dialog', { name: 'Paleta de agua' });
  const frutilla = opciones.locator('.opcion-venta', { hasText: 'Frutilla' });
  await frutilla.click();
  await frutilla.getByText('1 en el ticket').waitFor();
  await frutilla.click();
  await frutilla.getByText('2 en el ticket').waitFor();
  await pagina.keyboard.press('Enter');
  await opciones.waitFor({ state: 'detached' });
  await cantidad(pagina, 'Paleta frutilla').getByText('2').waitFor();
  await pagina.waitForTimeout(300);
  await cantidad(pagina, 'Paleta frutilla').getByText('2').waitFor();
  await pagina.close();
});

/** The cart rows wholly inside its scrolling list, or null while no message shows. */
const lineasVisibles = (pagina, mensaje) =>
  pagina.evaluate((mensaje) => {
    if (![...document.querySelectorAll('.mensaje-venta')].some((m) => m.textContent.includes(mensaje))) return null;
    const lista = document.querySelector('.lineas-carrito').getBoundingClientRect();
    return [...document.querySelectorAll('.fila-linea')].filter((f) => {
      const r = f.getBoundingClientRect();
      return r.top >= lista.top - 0.5 && r.bottom <= lista.bottom + 0.5;
    }).length;
  }, mensaje);

/** At both window sizes, the rows seen while `avisar` has the message showing. */
async function contarLineas(pagina, nombre, avisar, mensaje) {
  const vistas = {};
  for (const [ancho, alto] of [[1280, 800], [1024, 700]]) {
    await pagina.setViewportSize({ width: ancho, height: alto });
    vistas[`${ancho}x${alto}`] = await hasta(async () => {
      await avisar();
      return lineasVisibles(pagina, mensaje);
    }, `the cart at ${ancho}x${alto} with the message`);
  }
  await avisar();
  await capturar(pagina, nombre);
  return vistas;
}

/** Two free amounts more, six lines in all, and the customer. */
async function completarCarrito(pagina, cliente) {
  for (const precio of ['1000', '2000']) {
    await pagina.getByRole('button', { name: 'Monto libre' }).click();
    const libre = pagina.getByRole('dialog', { name: 'Artículo varios' });
    await libre.getByLabel('Precio').fill(precio);
    await pagina.keyboard.press('Enter');
    await libre.waitFor({ state: 'detached' });
  }
  await pagina.getByLabel('Elegir cliente').selectOption({ label: cliente });
  await pagina.locator('.cliente-elegido', { hasText: cliente }).waitFor();
}

test('the cart shows five lines at 1280×800 and three at 1024×700 with a customer and a message, in both looks', async () => {
  // The classic look: long pharmacy names, wholesale links, the stock of each line.
  const clasica = await esc.abrir();
  await entrar(clasica, esc.nube.cuenta('Farmacia', 'cajero'));
  await irAVender(clasica, { fondo: '10000' });
  const farmacos = [['7800000000011', 'Paracetamol'], ['7800000000028', 'Ibuprofeno'], ['7800000000059', 'Vitamina C'], ['7800000000035', 'Amoxicilina']];
  for (const [codigo, nombre] of farmacos) await escanear(clasica, codigo, nombre);
  await completarCarrito(clasica, 'Rosa Valdés');
  const noEncontrado = 'No se encontró el código 999000111';
  const escanearDesconocido = async () => {
    await escanearAlFoco(clasica, '999000111');
    await clasica.locator('.mensaje-venta', { hasText: noEncontrado }).waitFor();
    await clasica.keyboard.press('Control+A');
    await clasica.keyboard.press('Backspace');
  };
  const vistasClasica = await contarLineas(clasica, 'mostrador-carrito-clasico', escanearDesconocido, noEncontrado);
  assert.ok(vistasClasica['1280x800'] >= 5 && vistasClasica['1024x700'] >= 3, JSON.stringify(vistasClasica));
  await clasica.close();

  // The visual look of the ice-cream parlour: popsicles with their wholesale hint, a 360-px cart.
  const visual = await esc.abrir();
  await entrar(visual, esc.nube.cuenta('Heladería', 'cajero'));
  await irAVender(visual);
  const paletas = visual.locator('.tarjeta-producto', { hasText: 'Paleta de agua' });
  await paletas.click();
  const opciones = visual.getByRole('dialog', { name: 'Paleta de agua' });
  await opciones.locator('.opcion-venta', { hasText: 'Frutilla' }).click();
  await opciones.locator('.opcion-venta', { hasText: 'Mango' }).click();
  await opciones.locator('.opcion-venta', { hasText: 'Mango' }).getByText('1 en el ticket').waitFor();
  await opciones.getByRole('button', { name: 'Listo' }).click();
  for (const nombre of ['Agua mineral', 'Batido de frutilla']) {
    await visual.locator('.tarjeta-producto', { hasText: nombre }).click();
    await filaCarrito(visual, nombre).waitFor();
  }
  await completarCarrito(visual, 'Martina Soto');
  // A flavour without stock: the message shows in the picker, then on the cart once it closes.
  const sinStock = '"Paleta limón" no tiene stock.';
  const pedirLimon = async () => {
    await paletas.click();
    await opciones.locator('.opcion-venta', { hasText: 'Limón' }).click();
    await opciones.getByRole('status').getByText(sinStock).waitFor();
    await visual.keyboard.press('Escape');
    await opciones.waitFor({ state: 'detached' });
  };
  const vistasVisual = await contarLineas(visual, 'mostrador-carrito-visual', pedirLimon, sinStock);
  assert.ok(vistasVisual['1280x800'] >= 5 && vistasVisual['1024x700'] >= 3, JSON.stringify(vistasVisual));
  await visual.close();
});
