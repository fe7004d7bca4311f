// A charge end to end in browser mode against the stand-in backend: a pharmacy cashier opens
// the till, scans three products, pays cash with change through the checkout, and the sale
// reaches the backend exactly once; then the same with the backend down, sent once when it
// comes back. With MURENDAL_CAPTURAS set, the checkout is saved there at both window sizes.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { iniciarNube } from './nube.mjs';
import { abrirChromium, carpetaTemporal, iniciar, pedir } from './programa.mjs';
import { entrar, irAVender } from './escenario.mjs';

let nube;
let perfil;
let programa;
let direccion;
let chromium;
let perfilOtro;
let otroPrograma;

const capturas = process.env.MURENDAL_CAPTURAS;

before(async () => {
  nube = await iniciarNube();
  perfil = carpetaTemporal('murendal-cobro-');
  programa = iniciar(
    ['--navegador', '--puerto', '0', '--datos', perfil.carpeta, '--backend', nube.url, '--clave-publica', nube.clave],
    { listo: /abra (http:\/\/127\.0\.0\.1:\d+\/)/ },
  );
  direccion = (await programa.coincidencia)[1];
  chromium = await abrirChromium();
  if (capturas) mkdirSync(capturas, { recursive: true });
});

after(async () => {
  await chromium?.cerrar();
  await otroPrograma?.detener();
  perfilOtro?.borrar();
  await programa?.detener();
  await nube?.detener();
  perfil?.borrar();
});

async function capturar(pagina, nombre) {
  if (!capturas) return;
  for (const [ancho, alto] of [[1280, 800], [1024, 700]]) {
    await pagina.setViewportSize({ width: ancho, height: alto });
    await pagina.screenshot({ path: join(capturas, `${nombre}-${ancho}x${alto}.png`) });
  }
  await pagina.setViewportSize({ width: 1280, height: 800 });
}

/** This device's sales of 7.970 on the backend, read as the business owner. */
async function ventasEnLaNube() {
  const dueno = nube.cuenta('Farmacia', 'dueno');
  const sesion = await fetch(new URL('/auth/v1/token?grant_type=password', nube.url), {
    method: 'POST',
    headers: { apikey: nube.clave, 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: dueno.correo, password: dueno.clave }),
  }).then((r) => r.json());
  const url = new URL('/rest/v1/ventas', nube.url);
  url.searchParams.set('select', 'id,total,cliente_venta_id');
  url.searchParams.set('total', 'eq.7970');
  const r = await fetch(url, { headers: { apikey: nube.clave, Authorization: `Bearer ${sesion.access_token}` } });
  assert.equal(r.status, 200);
  return (await r.json()).filter((v) => v.cliente_venta_id);
}

async function esperarVentas(cuantas) {
  for (let i = 0; i < 120; ++i) {
    const filas = await ventasEnLaNube();
    if (filas.length >= cuantas) return filas;
    await new Promise((r) => setTimeout(r, 250));
  }
  return ventasEnLaNube();
}

const fila = (pagina, nombre) => pagina.locator('.fila-linea', { hasText: nombre });

async function escanear(pagina, codigo, nombre) {
  const campo = pagina.getByPlaceholder('Escanea o escribe el código…');
  // The catalogue comes down with the first sync.
  for (let intento = 0; intento < 40 && !(await fila(pagina, nombre).count()); ++intento) {
    await campo.fill(codigo);
    await campo.press('Enter');
    await pagina.waitForTimeout(250);
  }
  await fila(pagina, nombre).waitFor();
}

/** Three products and cash of 10.000 for a 7.970 total: the change is 2.030. */
async function venderTres(pagina) {
  await escanear(pagina, '7800000000011', 'Paracetamol');
  await escanear(pagina, '7800000000028', 'Ibuprofeno');
  await escanear(pagina, '7800000000059', 'Vitamina C');
  await pagina.keyboard.press('F2');
  const cobro = pagina.getByRole('dialog', { name: 'Cobrar' });
  await cobro.getByText('7.970', { exact: true }).first().waitFor();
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
    ['--navegador', '--puerto', '0', '--datos', perfilOtro.carpeta, '--backend', nube.url, '--clave-publica', nube.clave],
    { listo: /abra (http:\/\/127\.0\.0\.1:\d+\/)/ },
  );
  const otra = await chromium.navegador.newPage({ viewport: { width: 1280, height: 800 } });
  await otra.goto((await otroPrograma.coincidencia)[1]);
  const dueno = nube.cuenta('Farmacia', 'dueno');
  await otra.getByLabel('Correo electrónico').fill(dueno.correo);
  await otra.getByLabel('Contraseña', { exact: true }).fill(dueno.clave);
  await otra.getByRole('button', { name: 'Iniciar sesión' }).click();
  await otra.getByRole('button', { name: 'Ventas', exact: true }).click();
  await otra.getByRole('heading', { name: 'Ventas', exact: true }).waitFor();
  return otra;
}

test('a cashier charges three products in cash; the sale reaches the backend once', async () => {
  const otra = await otroDispositivo();
  assert.equal(await otra.getByText('7.970', { exact: true }).count(), 0);
  const pagina = await chromium.navegador.newPage({ viewport: { width: 1280, height: 800 } });
  await pagina.goto(direccion);
  await entrar(pagina, nube.cuenta('Farmacia', 'cajero'));
  await irAVender(pagina, { fondo: '10000' });

  const cobro = await venderTres(pagina);
  await capturar(pagina, 'cobro-efectivo');
  await cobro.getByLabel('Monto recibido').press('Enter');
  await cobro.waitFor({ state: 'detached' });
  await pagina.getByText('Venta cobrada · Efectivo ✓').waitFor();
  await pagina.getByText('Escanea un producto para empezar.').waitFor();
  await pagina.getByRole('button', { name: 'Enviar ticket por WhatsApp' }).waitFor();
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
  await nube.apagar();
  const otro = await venderTres(pagina);
  await otro.getByLabel('Monto recibido').press('Enter');
  await pagina.getByText('Venta cobrada · Efectivo ✓').waitFor();
  await nube.encender();
  const ventas = await esperarVentas(2);
  assert.equal(ventas.length, 2);
  assert.notEqual(ventas[0].cliente_venta_id, ventas[1].cliente_venta_id);
  await pagina.waitForTimeout(2000);
  assert.equal((await ventasEnLaNube()).length, 2);
});

test('the ice-cream parlour pays by card and the post-sale dialog asks before printing', async () => {
  const pagina = await chromium.navegador.newPage({ viewport: { width: 1280, height: 800 } });
  await pagina.goto(direccion);
  await entrar(pagina, nube.cuenta('Heladería', 'cajero'));
  await irAVender(pagina);

  const paletas = pagina.locator('.tarjeta-producto', { hasText: 'Paleta de agua' });
  await paletas.click();
  const opciones = pagina.getByRole('dialog', { name: 'Paleta de agua' });
  await opciones.locator('.opcion-venta', { hasText: 'Frutilla' }).click();
  await opciones.getByRole('button', { name: 'Listo' }).click();
  await fila(pagina, 'Paleta frutilla').waitFor();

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
});
