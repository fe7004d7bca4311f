// The customer display in browser mode, against the stand-in backend: a pharmacy cashier
// sells on the sale screen while the page at #cliente follows the cart over the WebSocket
// bridge, then shows the thank-you with the change; a display opened later shows the last
// record at once.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';

import { cobrarEnEfectivo, entrar, escanear, escenarioNavegador, irAVender } from './escenario.mjs';

const esc = escenarioNavegador('murendal-pc-nav-');

/** A customer display, opened as a second monitor's browser opens it. */
async function abrirPantalla() {
  const pagina = await esc.chromium.navegador.newPage({ viewport: { width: 1280, height: 800 } });
  await pagina.goto(new URL('#cliente', esc.direccion).href);
  return pagina;
}

async function capturas(pagina, nombre) {
  for (const [ancho, alto] of [
    [1280, 800],
    [1024, 700],
  ]) {
    await pagina.setViewportSize({ width: ancho, height: alto });
    const ruta = join(process.env.MURENDAL_CAPTURAS ?? esc.perfil.carpeta, `${nombre}-${ancho}x${alto}.png`);
    await pagina.screenshot({ path: ruta });
  }
}

test('the display follows the cashier’s cart and the sale in browser mode', async () => {
  const pantalla = await abrirPantalla();
  await pantalla.getByText('¡Bienvenido!').waitFor();
  await capturas(pantalla, 'pantalla-cliente-espera');

  const caja = await esc.abrir();
  await entrar(caja, esc.nube.cuenta('Farmacia', 'cajero'));
  await irAVender(caja, { fondo: '10000' });
  // In a browser the classic screen's ticket is the page's own print: not opened here.
  await caja.evaluate(() => {
    window.print = () => {};
  });

  await escanear(caja, '7800000000011', 'Paracetamol');
  await pantalla.getByText('Su compra').waitFor();
  await pantalla.locator('.pc-nombre', { hasText: 'Paracetamol 500 mg x 16 comprimidos' }).waitFor();
  await pantalla.locator('.pc-total', { hasText: '$1.990' }).waitFor();
  await escanear(caja, '7800000000028', 'Ibuprofeno');
  await escanear(caja, '7800000000059', 'Vitamina C');
  await pantalla.locator('.pc-total', { hasText: '$7.970' }).waitFor();
  assert.deepEqual(await pantalla.locator('.pc-nombre').allTextContents(), await caja.locator('.nombre-linea').allTextContents());
  await capturas(pantalla, 'pantalla-cliente-venta');

  await cobrarEnEfectivo(caja, '10000', '2.030');
  await pantalla.getByText('¡Gracias por su compra!').waitFor();
  await pantalla.getByText('Su vuelto: $2.030').waitFor();
  await capturas(pantalla, 'pantalla-cliente-gracias');

  // A display opened now shows the thank-you at once, from the kept record.
  const otra = await abrirPantalla();
  await otra.getByText('¡Gracias por su compra!').waitFor({ timeout: 5000 });
  assert.equal(await otra.locator('.pc-negocio').textContent(), 'Farmacia Los Aromos');
  await Promise.all([pantalla.close(), caja.close(), otra.close()]);
});
