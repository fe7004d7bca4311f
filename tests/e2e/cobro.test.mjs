// A charge end to end in browser mode against the stand-in backend: a pharmacy cashier opens
// the till, scans three products, pays cash with change through the checkout, and the sale
// reaches the backend exactly once; then the same with the backend down, sent once when it
// comes back. The checkout is saved at both window sizes in MURENDAL_CAPTURAS (or build/capturas).
import assert from 'node:assert/strict';
import { after, test } from 'node:test';

import { carpetaTemporal, iniciar, pedir } from './programa.mjs';
import {
  LISTO_NAVEGADOR,
  abrirCajaParaVender,
  capturar,
  entrar,
  escanear,
  escenarioNavegador,
  filaCarrito,
  hasta,
  irAVender,
  leer,
} from './escenario.mjs';

const esc = escenarioNavegador('murendal-cobro-');
// The second device of the first test.
let perfilOtro;
let otroPrograma;
after(async () => {
  await otroPrograma?.detener();
  perfilOtro?.borrar();
});

/** This device's sales of 7.970 on the backend, read as the business owner. */
async function ventasEnLaNube() {
  const dueno = esc.nube.cuenta('Farmacia', 'dueno');
  const ventas = await (await esc.nube.como(dueno)).leer('ventas?select=id,total,cliente_venta_id&total=eq.7970');
  return ventas.filter((v) => v.cliente_venta_id);
}

async function esperarVentas(cuantas) {
  for (let i = 0; i < 120; ++i) {
    const filas = await ventasEnLaNube();
    if (filas.length >= cuantas) return filas;
    await new Promise((r) => setTimeout(r, 250));
  }
  return ventasEnLaNube();
}

/** Three products and cash of 10.000 for a 7.970 total: the change is 2.030. */
async function venderTres(pagina) {
  await escanear(pagina, '7800000000011', 'Paracetamol');
  await escanear(pagina, '7800000000028', 'Ibuprofeno');
  await escanear(pagina, '7800000000059', 'Vitamina C');
  await pagina.keyboard.press('F2');
  const cobro = pagina.getByRole('dialog', { name: 'Cobrar' });
  await cobro.getByText('7.970', { exact: true }).first().waitFor();
  // Nothing received yet: the whole total is missing, its amount not yet known.
  await cobro.locator('.cobro-falta', { hasText: 'Falta—' }).waitFor();
  // Enter on an empty amount is refused with the checkout's own sentence.
  await cobro.getByLabel('Monto recibido').press('Enter');
  await cobro.getByText('Ingresa el efectivo recibido, o toca «Exacto» si paga justo.').waitFor();
  await cobro.getByLabel('Monto recibido').fill('10000');
  await cobro.locator('.cobro-cambio', { hasText: '2.030' }).waitFor();
  return cobro;
}

/** A second device of the business, its owner signed in and reading the sales list. */
async function otroDispositivo() {
  perfilOtro = carpetaTemporal('murendal-cobro-otro-');
  otroPrograma = iniciar(
    ['--navegador', '--puerto', '0', '--datos', perfilOtro.carpeta, '--backend', esc.nube.url, '--clave-publica', esc.nube.clave],
    { listo: LISTO_NAVEGADOR },
  );
  const otra = await esc.chromium.navegador.newPage({ viewport: { width: 1280, height: 800 } });
  await otra.goto((await otroPrograma.coincidencia)[1]);
  await entrar(otra, esc.nube.cuenta('Farmacia', 'dueno'));
  await otra.getByRole('button', { name: 'Ventas', exact: true }).click();
  await otra.getByRole('heading', { name: 'Ventas', exact: true }).waitFor();
  return otra;
}

test('a cashier charges three products in cash; the sale reaches the backend once', async () => {
  const otra = await otroDispositivo();
  assert.equal(await otra.getByText('7.970', { exact: true }).count(), 0);
  const pagina = await esc.abrir();
  await entrar(pagina, esc.nube.cuenta('Farmacia', 'cajero'));
  await irAVender(pagina, { fondo: '10000' });
  // In a browser the classic screen's ticket is the page's own print: counted, not opened.
  await pagina.evaluate(() => {
    window.__impresiones = 0;
    window.print = () => window.__impresiones++;
  });

  const cobro = await venderTres(pagina);
  await capturar(pagina, 'cobro-efectivo');
  await cobro.getByLabel('Monto recibido').press('Enter');
  await cobro.waitFor({ state: 'detached' });
  await pagina.getByText('Venta cobrada · Efectivo ✓').waitFor();
  await pagina.getByText('Escanea un producto para empezar.').waitFor();
  await pagina.getByRole('button', { name: 'Enviar ticket por WhatsApp' }).waitFor();
  // The offer and a search being typed stay while the cashier looks at another section.
  const busqueda = pagina.getByPlaceholder('… o busca por nombre o código');
  await busqueda.fill('vitamina');
  await pagina.getByRole('button', { name: 'Inicio' }).click();
  await pagina.locator('.barra-lateral').waitFor();
  await irAVender(pagina);
  // The offer lasts its own 20 seconds from the sale: asked first, before the search's answer.
  await pagina.getByRole('button', { name: 'Enviar ticket por WhatsApp' }).waitFor();
  assert.equal(await busqueda.inputValue(), 'vitamina');
  await pagina.locator('.fila-hallado', { hasText: 'Vitamina C' }).getByText(/^\d+ en stock$/).waitFor();
  await busqueda.fill('');
  await hasta(() => pagina.evaluate(() => window.__impresiones === 1), "the page's print");
  assert.equal(await pagina.getByText('No se pudo imprimir').count(), 0);
  await capturar(pagina, 'cobro-hecho');

  const ultimo = await pedir(pagina, 'ultimoTicket');
  assert.equal(ultimo.total, 7970);
  assert.equal(ultimo.cambio, 2030);
  const pantalla = await pedir(pagina, 'pantallaClienteActual');
  assert.equal(pantalla.estado, 'gracias');
  assert.match(pantalla.vuelto, /2\.030/);

  // Uploaded once, under the client id, whatever retries and syncs ran meanwhile; the other
  // signed-in device hears of it without asking.
  assert.equal((await esperarVentas(1)).length, 1);
  await otra.getByText('7.970', { exact: true }).first().waitFor({ timeout: 30000 });
  await pagina.waitForTimeout(2000);
  assert.equal((await ventasEnLaNube()).length, 1);

  // The backend down: the sale is saved and charged all the same, and sent once it is back.
  await esc.nube.apagar();
  const otro = await venderTres(pagina);
  await otro.getByLabel('Monto recibido').press('Enter');
  await pagina.getByText('Venta cobrada · Efectivo ✓').waitFor();
  await esc.nube.encender();
  const ventas = await esperarVentas(2);
  assert.equal(ventas.length, 2);
  assert.notEqual(ventas[0].cliente_venta_id, ventas[1].cliente_venta_id);
  await pagina.waitForTimeout(2000);
  assert.equal((await ventasEnLaNube()).length, 2);
});

test('the ice-cream parlour pays by card and the post-sale dialog asks before printing', async () => {
  const pagina = await esc.abrir();
  await entrar(pagina, esc.nube.cuenta('Heladería', 'cajero'));
  await irAVender(pagina);
  // In a browser every print is the page's own print dialog; counted here instead of opened.
  await pagina.evaluate(() => {
    window.__impresiones = 0;
    window.print = () => window.__impresiones++;
  });
  const impresiones = () => pagina.evaluate(() => window.__impresiones);

  // No sale yet on this device: "Reimprimir" says so on the message line; nothing failed.
  await pagina.getByRole('button', { name: 'Reimprimir' }).click();
  await pagina.locator('.mensaje-venta', { hasText: 'Todavía no hay un ticket para reimprimir.' }).waitFor();
  await capturar(pagina, 'reimprimir-sin-ticket');
  assert.equal(await pagina.getByRole('button', { name: 'Reintentar' }).count(), 0);
  assert.equal(await impresiones(), 0);

  const botones = await pagina.locator('.botones-venta button').allTextContents();
  assert.deepEqual(botones.map((b) => b.trim()), ['Ventas del día', 'Pantalla cliente', 'Reimprimir']);

  const paletas = pagina.locator('.tarjeta-producto', { hasText: 'Paleta de agua' });
  await paletas.click();
  const opciones = pagina.getByRole('dialog', { name: 'Paleta de agua' });
  await opciones.locator('.opcion-venta', { hasText: 'Frutilla' }).click();
  await opciones.getByRole('button', { name: 'Listo' }).click();
  await filaCarrito(pagina, 'Paleta frutilla').waitFor();

  await pagina.locator('.boton-cobrar').click();
  const cobro = pagina.getByRole('dialog', { name: 'Cobrar' });
  await cobro.getByRole('radio', { name: 'Tarjeta' }).click();
  await cobro.getByText('Se cobra el total con tarjeta.').waitFor();
  // A card payment without its voucher is refused, and the dialog stays.
  await cobro.getByRole('button', { name: /^Cobrar 1\.200/ }).click();
  await cobro.getByText('Anota el N° de voucher/autorización que imprimió el terminal.').waitFor();
  await cobro.getByPlaceholder('Ej. 123456').fill('004512');
  await capturar(pagina, 'cobro-tarjeta');
  await cobro.getByRole('button', { name: /^Cobrar 1\.200/ }).click();

  const post = pagina.getByRole('dialog', { name: 'Venta completada' });
  await post.getByText('¡Venta completada! ✓').waitFor();
  await post.getByText('004512').waitFor();
  // Who served is the signed-in cashier's profile name.
  await post.locator('div', { has: pagina.locator('dt', { hasText: 'Atendió' }) }).getByText('Tomás Vidal').waitFor();
  assert.equal(await pagina.evaluate(() => document.activeElement?.textContent?.trim()), 'No imprimir');
  await capturar(pagina, 'post-venta');
  // Enter out of habit prints nothing and closes.
  await pagina.keyboard.press('Enter');
  await post.waitFor({ state: 'detached' });
  await pagina.getByText('Venta cobrada · Tarjeta ✓').waitFor();
  await pagina.getByRole('button', { name: 'Enviar ticket por WhatsApp' }).waitFor();
  const ultimo = await pedir(pagina, 'ultimoTicket');
  assert.equal(ultimo.voucher, '004512');
  assert.equal(ultimo.abrirCajon, false);
  assert.equal(await impresiones(), 0);

  // Now there is a ticket: "Reimprimir" opens the page's print, and the core prints nothing
  // from a browser even when asked.
  await pagina.getByRole('button', { name: 'Reimprimir' }).click();
  await hasta(async () => (await impresiones()) === 1, 'the page printed');
  await assert.rejects(pedir(pagina, 'reimprimirTicket'), /En el navegador se imprime con el diálogo de impresión de la página\./);
});

test('a sale charged while the owner closed the box at another counter: the sale screen says it needs a new box and moves it there', async () => {
  const pagina = await esc.abrir();
  await entrar(pagina, esc.nube.cuenta('Farmacia', 'cajero'));
  await irAVender(pagina);
  const caja = (await hasta(async () => (await leer(pagina, 'resumenCaja'))[0]?.caja, 'the open box')).id;
  const dueno = await esc.nube.como(esc.nube.cuenta('Farmacia', 'dueno'));
  await hasta(async () => (await dueno.leer(`caja_sesiones?select=id&id=eq.${caja}`)).length === 1, 'the opening on the backend');

  // The sale is charged while it cannot reach the backend, and the owner closes the shift meanwhile.
  await esc.nube.fallar({ tipo: 'estado', estado: 503, ruta: '/rest/v1/rpc/crear_venta', veces: 100000 });
  const cobro = await venderTres(pagina);
  await cobro.getByLabel('Monto recibido').press('Enter');
  await pagina.getByText('Venta cobrada · Efectivo ✓').waitFor();
  await dueno.rpc('cerrar_caja', { p_sesion_id: caja, p_monto_contado: 0 });
  await esc.nube.sanar();

  // The first sync that meets the closed box tells the cashier where the sale stands.
  // The pass answers the refusal it met (or that a pass was running): the strip below is what counts.
  await pedir(pagina, 'sincronizarTodo', { forzar: true }).catch(() => {});
  const aviso = pagina.locator('.franja-caja-cerrada');
  await aviso.getByText('La última venta necesita una caja nueva.').waitFor({ timeout: 30000 });
  await aviso.getByText(/Se cobró 7\.970 en una caja que se cerró en otro equipo\. Abre una caja para pasarla a ella\./).waitFor();
  await capturar(pagina, 'venta-caja-cerrada');
  await abrirCajaParaVender(pagina);
  await aviso.getByRole('button', { name: 'Pasar a esta caja' }).click();
  await pagina.getByRole('dialog').getByRole('button', { name: 'Pasar a esta caja' }).click();
  await aviso.waitFor({ state: 'detached', timeout: 30000 });

  // The sale goes up into the new box, and the owner was told of the refusal.
  const nueva = (await leer(pagina, 'resumenCaja'))[0].caja.id;
  assert.notEqual(nueva, caja);
  await hasta(
    async () => (await dueno.leer(`ventas?select=id&total=eq.7970&caja_sesion_id=eq.${nueva}`)).length === 1,
    'the sale in the new box',
  );
  const avisos = await dueno.leer('notificaciones?select=titulo');
  assert.ok(
    avisos.some((a) => a.titulo === 'Venta de $7.970 rechazada: la caja de la venta está cerrada'),
    JSON.stringify(avisos),
  );
});
