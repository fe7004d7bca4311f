// The sale screen end to end in browser mode against the stand-in backend: a minimarket
// cashier scans, weighs, picks an option, changes quantities by keyboard, sets a manual price
// and a customer, and reads the totals; an ice-cream parlour sells by touch on its grid.
// With MURENDAL_CAPTURAS set, each screen is saved there at both window sizes.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { iniciarNube } from './nube.mjs';
import { abrirChromium, carpetaTemporal, iniciar, pedir } from './programa.mjs';
import { irAVender } from './escenario.mjs';

let nube;
let perfil;
let programa;
let direccion;
let chromium;

const capturas = process.env.MURENDAL_CAPTURAS;

before(async () => {
  nube = await iniciarNube();
  perfil = carpetaTemporal('murendal-venta-');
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
  await programa?.detener();
  await nube?.detener();
  perfil?.borrar();
});

async function abrirVenta(cuenta) {
  const pagina = await chromium.navegador.newPage({ viewport: { width: 1280, height: 800 } });
  await pagina.goto(direccion);
  await pagina.getByText('Activar la caja').or(pagina.locator('.barra-lateral')).first().waitFor();
  if (await pagina.locator('.barra-lateral').count()) {
    await pagina.getByRole('button', { name: 'Cerrar sesión' }).click();
    await pagina.getByRole('dialog').getByRole('button', { name: 'Cerrar sesión' }).click();
    await pagina.getByText('Activar la caja').waitFor();
  }
  await pagina.getByLabel('Correo electrónico').fill(cuenta.correo);
  await pagina.getByLabel('Contraseña', { exact: true }).fill(cuenta.clave);
  await pagina.getByRole('button', { name: 'Iniciar sesión' }).click();
  await irAVender(pagina);
  return pagina;
}

async function capturar(pagina, nombre) {
  if (!capturas) return;
  for (const [ancho, alto] of [[1280, 800], [1024, 700]]) {
    await pagina.setViewportSize({ width: ancho, height: alto });
    await pagina.screenshot({ path: join(capturas, `${nombre}-${ancho}x${alto}.png`) });
  }
  await pagina.setViewportSize({ width: 1280, height: 800 });
}


const fila = (pagina, nombre) => pagina.locator('.fila-linea', { hasText: nombre });
const cantidad = (pagina, nombre) => fila(pagina, nombre).locator('.valor-cantidad');

async function escanear(pagina, codigo) {
  const campo = pagina.getByPlaceholder('Escanea o escribe el código…');
  await campo.fill(codigo);
  await campo.press('Enter');
}

test('a minimarket cashier builds a ticket by scanner and keyboard', async () => {
  const pagina = await abrirVenta(nube.cuenta('Minimarket', 'cajero'));
  await pagina.getByText('Escanea un producto para empezar.').waitFor();
  // The catalogue comes down with the first sync; the code field has the focus.
  await pagina.locator('.atajos', { hasText: 'Mayoreo a todo el ticket' }).waitFor();
  assert.equal(await pagina.evaluate(() => document.activeElement?.getAttribute('placeholder')), 'Escanea o escribe el código…');
  const campo = pagina.getByPlaceholder('Escanea o escribe el código…');

  // Two scans of one product make one line of 2; the field empties after each.
  for (let intento = 0; intento < 40 && !(await fila(pagina, 'Arroz 1 kg').count()); ++intento) {
    await escanear(pagina, '7590000000010');
    await pagina.waitForTimeout(250);
  }
  await escanear(pagina, '7590000000010');
  await pagina.waitForFunction(() => document.querySelector('.fila-linea .valor-cantidad')?.textContent === '2');
  assert.equal(await campo.inputValue(), '');

  // By weight: the dialog shows the charged total as typed.
  await escanear(pagina, '2000000000015');
  const peso = pagina.getByRole('dialog', { name: 'Queso blanco (kg)' });
  await peso.getByText(/^28\.000 el kg · [\d,]+ kg en stock$/).waitFor();
  await peso.getByPlaceholder('0,750').fill('0,750');
  await peso.getByText('Total: 21.000').waitFor();
  await peso.getByRole('button', { name: 'Agregar' }).click();
  await cantidad(pagina, 'Queso blanco').getByText('0,75 kg').waitFor();
  await fila(pagina, 'Queso blanco').getByText('21.000').waitFor();

  // With options: the picker closes after an option that names no product.
  await escanear(pagina, '7590000000041');
  const opciones = pagina.getByRole('dialog', { name: 'Refresco de cola 2 L' });
  await opciones.getByText('Elige la opción').waitFor();
  await opciones.locator('.opcion-venta', { hasText: 'Paca x6' }).click();
  await opciones.waitFor({ state: 'detached' });
  const paca = 'Refresco de cola 2 L · Paca x6';
  await fila(pagina, paca).waitFor();
  // An unlinked option leaves the active line where it was (the cheese); a click picks one.
  assert.match(await fila(pagina, 'Queso blanco').getAttribute('class'), /activa/);

  // "+" and "−" act on the active line from the empty code field.
  await fila(pagina, paca).locator('.nombre-linea').click();
  await pagina.locator('.fila-linea.activa', { hasText: paca }).waitFor();
  await campo.focus();
  await pagina.keyboard.press('+');
  await cantidad(pagina, paca).getByText('2').waitFor();
  await pagina.keyboard.press('-');
  await cantidad(pagina, paca).getByText('1').waitFor();
  await fila(pagina, 'Arroz 1 kg').locator('.nombre-linea').click();
  await pagina.locator('.fila-linea.activa', { hasText: 'Arroz 1 kg' }).waitFor();
  await pagina.keyboard.press('+');
  await cantidad(pagina, 'Arroz 1 kg').getByText('3').waitFor();
  assert.equal(await campo.inputValue(), '');

  // A Code-39 label keeps its "-" and an unknown code stays in the field with its message.
  await campo.focus();
  await pagina.keyboard.type('AB-12');
  assert.equal(await campo.inputValue(), 'AB-12');
  await cantidad(pagina, 'Arroz 1 kg').getByText('3').waitFor();
  await campo.press('Enter');
  await pagina.getByText('No se encontró el código AB-12').waitFor();
  assert.equal(await campo.inputValue(), 'AB-12');
  await campo.fill('');

  // Typed quantity: Escape closes the dialog and leaves the line as it was; "Listo" sets it.
  await cantidad(pagina, 'Arroz 1 kg').click();
  const dialogoCantidad = pagina.getByRole('dialog', { name: 'Arroz 1 kg' });
  await dialogoCantidad.getByLabel('Cantidad').fill('9');
  await pagina.keyboard.press('Escape');
  await dialogoCantidad.waitFor({ state: 'detached' });
  await cantidad(pagina, 'Arroz 1 kg').getByText('3').waitFor();
  await cantidad(pagina, 'Arroz 1 kg').click();
  await dialogoCantidad.getByLabel('Cantidad').fill('5');
  await dialogoCantidad.getByRole('button', { name: 'Listo' }).click();
  await cantidad(pagina, 'Arroz 1 kg').getByText('5').waitFor();

  // Manual price: above the list price is refused with the maximum, then one below it holds.
  await fila(pagina, 'Arroz 1 kg').getByRole('button', { name: '✎ Descuento' }).click();
  const precio = fila(pagina, 'Arroz 1 kg').getByPlaceholder('precio');
  await precio.fill('5000');
  await precio.press('Enter');
  await pagina.getByText('El precio con descuento debe estar entre $0 y $4.500.').waitFor();
  await precio.fill('4000');
  await precio.press('Enter');
  await fila(pagina, 'Arroz 1 kg').getByText('🏷 Descuento · antes 4.500').waitFor();
  await fila(pagina, 'Arroz 1 kg').getByText('20.000').waitFor();

  // The customer by national id, typed loosely.
  const cedula = pagina.getByPlaceholder('Cédula del cliente (opcional)');
  await cedula.fill('v-12345678');
  await cedula.press('Enter');
  await pagina.locator('.cliente-elegido', { hasText: 'Carmen Useche' }).waitFor();
  await pagina.locator('.cliente-elegido').getByText('0 pts · +').waitFor();

  // Totals: 5 × 4.000 + 0,75 kg × 28.000 + 42.000; no IVA line in Venezuela; the references.
  await pagina.locator('.total-pagar', { hasText: '83.000' }).waitFor();
  await pagina.locator('.totales', { hasText: 'Descuento' }).waitFor();
  assert.equal(await pagina.getByText(/IVA incluido/).count(), 0);
  assert.match(await pagina.locator('.ref-total').innerText(), /^\$[\d,.]+ · Bs [\d.,]+$/);
  await pagina.getByRole('button', { name: /Cobrar 83\.000/ }).waitFor();
  // The customer display follows the cart.
  let pantalla = await pedir(pagina, 'pantallaClienteActual');
  for (let i = 0; i < 40 && pantalla.total !== '$83.000'; ++i) {
    await pagina.waitForTimeout(100);
    pantalla = await pedir(pagina, 'pantallaClienteActual');
  }
  assert.equal(pantalla.estado, 'venta');
  assert.equal(pantalla.total, '$83.000');
  assert.deepEqual(pantalla.lineas.map((l) => l.cantidad), ['5', '0.75', '1']);
  await capturar(pagina, 'venta-clasica');

  // F2 and F7 without a box are in barra_caja.test.mjs: here the box is open.

  // The name search, its empty answer, and a hit added by a click.
  await pagina.keyboard.press('F10');
  await pagina.keyboard.type('zzzz');
  await pagina.getByText('Sin resultados para “zzzz”.').waitFor();
  await pagina.getByPlaceholder('… o busca por nombre o código').fill('cafe');
  await pagina.locator('.fila-hallado', { hasText: 'Café molido 500 g' }).click();
  await fila(pagina, 'Café molido 500 g').waitFor();
  assert.equal(await pagina.getByPlaceholder('… o busca por nombre o código').inputValue(), '');

  // The cart outlives a reload of the page: it is the core's.
  await pagina.reload();
  await pagina.locator('.menu-item', { hasText: 'Vender (POS)' }).first().click();
  await cantidad(pagina, 'Arroz 1 kg').getByText('5').waitFor();
  await pagina.locator('.cliente-elegido', { hasText: 'Carmen Useche' }).waitFor();

  // F4 puts every line with a wholesale price on it, and twice brings the list prices back.
  await pagina.keyboard.press('F4');
  await fila(pagina, 'Arroz 1 kg').getByText('🏷 Mayoreo · antes 4.500').waitFor();
  await pagina.keyboard.press('F4');
  await fila(pagina, 'Arroz 1 kg').getByRole('button', { name: '🏷 Mayoreo 4.200' }).waitFor();
  await fila(pagina, 'Arroz 1 kg').getByText('22.500').waitFor();

  // Emptying asks first.
  await pagina.getByRole('button', { name: 'Vaciar' }).click();
  await pagina.getByRole('dialog').getByText('¿Vaciar el ticket actual?').waitFor();
  await pagina.getByRole('dialog').getByRole('button', { name: 'Vaciar' }).click();
  await pagina.getByText('Escanea un producto para empezar.').waitFor();
  for (let i = 0; i < 40 && (await pedir(pagina, 'pantallaClienteActual')).estado !== 'espera'; ++i)
    await pagina.waitForTimeout(100);
  assert.equal((await pedir(pagina, 'pantallaClienteActual')).estado, 'espera');
  await pagina.close();
});

test('an ice-cream parlour sells by touch on the product grid', async () => {
  const pagina = await abrirVenta(nube.cuenta('Heladería', 'dueno'));
  const paletas = pagina.locator('.tarjeta-producto', { hasText: 'Paleta de agua' });
  await paletas.waitFor();
  await pagina.getByText('Toca un producto para empezar.').waitFor();
  assert.equal(await pagina.getByPlaceholder('Escanea o escribe el código…').count(), 0);
  await paletas.getByText('Desde 1.200').waitFor();
  await pagina.locator('.tarjeta-producto', { hasText: 'Cono doble' }).getByText('2 sabores').waitFor();
  // Flavour products are sold through their popsicle, not from the grid.
  assert.equal(await pagina.locator('.tarjeta-producto', { hasText: 'Paleta frutilla' }).count(), 0);
  await capturar(pagina, 'venta-visual-vacia');

  await paletas.click();
  const dialogo = pagina.getByRole('dialog', { name: 'Paleta de agua' });
  await dialogo.getByText('cada toque suma 1').waitFor();
  await dialogo.locator('.opcion-venta', { hasText: 'Limón' }).getByText('Sin stock').waitFor();
  const frutilla = dialogo.locator('.opcion-venta', { hasText: 'Frutilla' });
  await frutilla.click();
  await frutilla.getByText('1 en el ticket').waitFor();
  await frutilla.click();
  await frutilla.getByText('2 en el ticket').waitFor();
  await dialogo.getByText('2 paletas · faltan 8 para el mayor').waitFor();
  await capturar(pagina, 'venta-visual-opciones');
  await dialogo.getByRole('button', { name: 'Listo' }).click();
  await dialogo.waitFor({ state: 'detached' });

  const linea = fila(pagina, 'Paleta frutilla');
  await linea.getByText('1.200 c/u').waitFor();
  await linea.getByText('al mayor 900 desde 10').waitFor();
  await paletas.locator('.cantidad-tarjeta').waitFor({ state: 'detached' });
  await pagina.locator('.tarjeta-producto', { hasText: 'Cono simple' }).click();
  await pagina.locator('.tarjeta-producto.activa', { hasText: 'Cono simple' }).locator('.cantidad-tarjeta', { hasText: '1' }).waitFor();
  // No F4 row and no hand-picked wholesale where wholesale is automatic.
  assert.equal(await pagina.getByText('🏷 Mayoreo').count(), 0);
  await pagina.locator('.total-pagar', { hasText: '4.600' }).waitFor();
  await pagina.getByText('IVA incluido (19%)').waitFor();

  // The free amount: 1499,6 is refused as half a peso, never rounded; 1.500 is "Varios".
  await pagina.getByRole('button', { name: 'Monto libre' }).click();
  const libre = pagina.getByRole('dialog', { name: 'Artículo varios' });
  await libre.getByLabel('Precio').fill('1499.6');
  await libre.getByRole('button', { name: 'Agregar' }).click();
  await libre.getByText('Escribe el monto sin decimales.').waitFor();
  assert.equal(await fila(pagina, 'Varios').count(), 0);
  await libre.getByLabel('Precio').fill('1.500');
  await libre.getByRole('button', { name: 'Agregar' }).click();
  await fila(pagina, 'Varios').getByText('1.500').first().waitFor();
  assert.equal(await fila(pagina, 'Varios').getByText('✎ Descuento').count(), 0);
  await capturar(pagina, 'venta-visual');
  await pagina.close();
});
