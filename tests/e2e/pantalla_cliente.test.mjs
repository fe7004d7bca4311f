// The customer display inside the program, under Xvfb: a pharmacy cashier opens the `cliente`
// window from the sale screen, and it follows the cart as it is filled (the last 12 of 15
// lines and the total), then the thank-you with the change after the charge, and goes back to
// the welcome 8 to 9 seconds after the sale.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { setTimeout as esperar } from 'node:timers/promises';

import { contarColor, leerPng } from './captura.mjs';
import { conectarPagina } from './devtools.mjs';
import {
  escanearEnVentana,
  escenarioVentana,
  escribirEnVentana,
  hastaEnVentana,
  pulsarEnVentana,
  venderEnVentana,
} from './escenario.mjs';

const AMBAR = [0xe8, 0xa3, 0x3d]; // the total panel and the change box
const VERDE_OSCURO = [0x15, 0x4d, 0x3a]; // the display's background

// A CUPS queue of the test's own takes the sale's ticket.
const esc = escenarioVentana('murendal-pantalla-cliente-', { cola: 'Caja' });
let cliente;

const nombresEnCarrito = () => esc.pagina.evaluar(`[...document.querySelectorAll('.nombre-linea')].map((e) => e.textContent)`);

const hasta = (condicion) => hastaEnVentana(esc.pagina, condicion);
const escanear = (codigo, nombre) => escanearEnVentana(esc.pagina, codigo, nombre);

async function montoLibre(descripcion, precio) {
  const antes = (await nombresEnCarrito()).length;
  await pulsarEnVentana(esc.pagina, 'Monto libre');
  assert.ok(await hasta(`!!document.querySelector('[role="dialog"]')`));
  assert.ok(await escribirEnVentana(esc.pagina, 'Descripción', descripcion));
  assert.ok(await escribirEnVentana(esc.pagina, 'Precio', precio));
  await pulsarEnVentana(esc.pagina, 'Agregar', { enDialogo: true });
  assert.ok(await hasta(`document.querySelectorAll('.nombre-linea').length === ${antes + 1}`));
}

// The customer page as the program's web engine rendered it (its own capture: under Xvfb
// without a compositor a second window's surface is not in the screen dump), checked
// until the condition holds or 15 s pass; the last one is kept as a PNG to look at.
async function captura(nombre, condicion) {
  const limite = Date.now() + 15000;
  let png;
  let imagen;
  do {
    png = await cliente.capturar();
    imagen = leerPng(png);
    if (condicion(imagen)) break;
    await esperar(300);
  } while (Date.now() < limite);
  writeFileSync(join(process.env.MURENDAL_CAPTURAS ?? esc.perfil.carpeta, `${nombre}.png`), png);
  return imagen;
}

test('the display welcomes, follows the cart and shows its last 12 lines', async () => {
  await venderEnVentana(esc.pagina, esc.nube.cuenta('Farmacia', 'cajero'));

  await esc.pagina.pulsar('Pantalla cliente');
  cliente = await conectarPagina(esc.programa, { cual: (url) => url.endsWith('#cliente') });
  await cliente.esperarTexto('¡Bienvenido!');

  await escanear('7800000000011', 'Paracetamol');
  await cliente.esperarTexto('Su compra');
  await cliente.esperarTexto('Paracetamol 500 mg x 16 comprimidos');
  await cliente.esperarTexto('$1.990');
  await escanear('7800000000028', 'Ibuprofeno');
  for (let i = 3; i <= 15; ++i) await montoLibre(`Artículo ${i}`, '1000');
  // 1.990 + 2.490 + 13 × 1.000
  await cliente.esperarTexto('$17.480');
  const carrito = await nombresEnCarrito();
  assert.equal(carrito.length, 15);
  const visibles = await cliente.evaluar(`[...document.querySelectorAll('.pc-lineas li .pc-nombre')].map((e) => e.textContent)`);
  assert.deepEqual(visibles, carrito.slice(-12));
  const panel = (im) => contarColor(im, AMBAR, { tolerancia: 8 }) > 10000;
  const fondo = (im) => contarColor(im, VERDE_OSCURO, { tolerancia: 8 }) > 10000;
  const imagen = await captura('pantalla-cliente-venta', (im) => panel(im) && fondo(im));
  assert.ok(panel(imagen), 'the total panel is not on screen');
  assert.ok(fondo(imagen), 'the display is not on screen');
});

test('after the sale: the thank-you with the change, then the welcome 8 to 9 seconds later', async () => {
  await esc.pagina.evaluar(`window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F2', code: 'F2', bubbles: true }))`);
  await esc.pagina.esperarTexto('Monto recibido');
  assert.ok(await esc.pagina.escribir('.cobro-monto input', '20000'));
  assert.ok(await hasta(`document.querySelector('.cobro-cambio')?.innerText.includes('2.520')`));
  await esc.pagina.pulsar('Cobrar 17.480 (Enter)');
  await cliente.esperarTexto('¡Gracias por su compra!');
  await cliente.esperarTexto('Su vuelto: $2.520');
  // The change box is amber too, and much smaller than the total panel was.
  const caja = (im) => {
    const n = contarColor(im, AMBAR, { tolerancia: 8 });
    return n > 1000 && n < 10000;
  };
  const imagen = await captura('pantalla-cliente-gracias', caja);
  assert.ok(caja(imagen), 'the change box is not on screen');

  // When the core published the thank-you, and the windows open, asked on the display's own
  // bridge (a channel of the test's own takes the page's over: the display's clock goes on).
  const [publicado, ventanas] = await cliente.evaluar(`new Promise((listo, fallo) => {
    new QWebChannel(qt.webChannelTransport, (canal) => {
      const puente = canal.objects.puente;
      const valores = {};
      puente.mensaje.connect((texto) => {
        const m = JSON.parse(texto);
        if (m.id !== 999990 && m.id !== 999991) return;
        if (!m.ok) return fallo(new Error(m.error));
        valores[m.id] = m.valor;
        if (999990 in valores && 999991 in valores) listo([valores[999990], valores[999991]]);
      });
      puente.enviar(JSON.stringify({ id: 999990, cmd: 'pantallaClienteActual', args: {} }));
      puente.enviar(JSON.stringify({ id: 999991, cmd: 'plugin:window|get_all_windows', args: {} }));
    });
  })`);
  assert.deepEqual(ventanas.sort(), ['cliente', 'main']);
  assert.equal(publicado.estado, 'gracias');
  await cliente.esperarTexto('¡Bienvenido!', 12000);
  const fin = Date.now() - publicado.ts;
  assert.ok(fin >= 8000 && fin < 10500, `the thank-you lasted ${fin} ms`);
  assert.equal(await cliente.evaluar(`document.body.innerText.includes('Su vuelto')`), false);
});

after(() => cliente?.cerrar());
