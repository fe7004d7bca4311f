// The charge inside the program's window (Xvfb): a pharmacy cashier opens the till,
// scans three products, pays 10.000 in cash for 7.970 and is told the sale is charged; the
// window's bridge carries the checkout's evaluation and the charge, and the ticket reaches a
// CUPS raw queue exactly as the core builds it.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as esperar } from 'node:timers/promises';

import { hayCups, iniciarCups } from './cups.mjs';
import { conectarPagina, iniciarVentana } from './devtools.mjs';
import { iniciarNube } from './nube.mjs';
import { carpetaTemporal } from './programa.mjs';

let nube;
let perfil;
let programa;
let pagina;
let cups;

before(async () => {
  assert.ok(process.env.DISPLAY, 'run under xvfb-run');
  if (hayCups) cups = await iniciarCups('Caja');
  nube = await iniciarNube();
  perfil = carpetaTemporal('murendal-cobro-ventana-');
  programa = await iniciarVentana(join(perfil.carpeta, 'perfil'), {
    ...cups?.entorno,
    MURENDAL_BACKEND_URL: nube.url,
    MURENDAL_BACKEND_CLAVE: nube.clave,
  });
  pagina = await conectarPagina(programa.depuracion);
});

after(async () => {
  pagina?.cerrar();
  await programa?.detener();
  await nube?.detener();
  await cups?.detener();
  perfil?.borrar();
});

// Types into a field the way a user does, so the screen's own state follows.
const escribir = (selector, valor) =>
  pagina.evaluar(`(() => {
    const campo = document.querySelector(${JSON.stringify(selector)});
    if (!campo) return false;
    campo.focus();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(campo, ${JSON.stringify(valor)});
    campo.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  })()`);

async function hasta(condicion, ms = 30000) {
  const limite = Date.now() + ms;
  while (Date.now() < limite) {
    if (await pagina.evaluar(condicion).catch(() => false)) return true;
    await esperar(250);
  }
  return false;
}

async function escanear(codigo, nombre) {
  for (let i = 0; i < 60; ++i) {
    assert.ok(await escribir('input[aria-label="Código"]', codigo));
    await pagina.evaluar(`document.querySelector('input[aria-label="Código"]').form.requestSubmit()`);
    if (await hasta(`document.querySelector('.panel-carrito')?.innerText.includes(${JSON.stringify(nombre)})`, 1000)) return;
  }
  assert.fail(`no se agregó ${nombre}`);
}

test('a cashier charges a sale in cash inside the window', async () => {
  const cajero = nube.cuenta('Farmacia', 'cajero');
  await pagina.esperarTexto('Activar la caja');
  assert.ok(await escribir('input[type="email"]', cajero.correo));
  assert.ok(await escribir('input[type="password"]', cajero.clave));
  await pagina.pulsar('Iniciar sesión');
  const menuVender = `[...document.querySelectorAll('.menu-item')].find((e) => e.textContent.includes('Vender'))`;
  assert.ok(await hasta(`!!${menuVender}`));
  await pagina.evaluar(`${menuVender}.click()`);
  // No session yet: the opening form stands in for the sale area.
  await pagina.esperarTexto('Fondo de apertura');
  assert.ok(await escribir('.apertura-vender input', '10000'));
  await pagina.pulsar('Abrir caja y vender');
  await pagina.esperarTexto('Escanea un producto para empezar.');
  await escanear('7800000000011', 'Paracetamol');
  await escanear('7800000000028', 'Ibuprofeno');
  await escanear('7800000000059', 'Vitamina C');
  const f2 = `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F2', code: 'F2', bubbles: true }))`;
  await pagina.evaluar(f2);
  await pagina.esperarTexto('Monto recibido');
  assert.ok(await escribir('.cobro-monto input', '10000'));
  assert.ok(await hasta(`document.querySelector('.cobro-cambio')?.innerText.includes('2.030')`));
  await pagina.pulsar('Cobrar 7.970 (Enter)');
  await pagina.esperarTexto('Venta cobrada · Efectivo ✓');
  assert.ok(await hasta(`!document.querySelector('.cobro')`));
  assert.ok(await hasta(`document.body.innerText.includes('Escanea un producto para empezar.')`));
  if (!cups) return;

  // The classic screen prints the ticket once the sale is saved.
  for (let i = 0; i < 120 && cups.trabajos.length === 0; ++i) await esperar(250);
  assert.equal(cups.trabajos.length, 1, 'the ticket at the printer');
  const impreso = cups.trabajos[0].toString('latin1');
  for (const parte of ['Paracetamol', 'Ibuprofeno', 'Vitamina C', '7.970', '2.030'])
    assert.ok(impreso.includes(parte), `"${parte}" is not on the ticket:\n${impreso}`);
  assert.equal(await pagina.evaluar(`document.body.innerText.includes('No se pudo imprimir')`), false);

  // The core prints the stored last ticket again: the same bytes. (A channel of the test's
  // own takes over the page's, so this comes last.)
  await pagina.evaluar(`new Promise((listo) => {
    new QWebChannel(qt.webChannelTransport, (canal) => {
      const puente = canal.objects.puente;
      puente.mensaje.connect((t) => {
        const m = JSON.parse(t);
        if (m.id === 999998) puente.enviar(JSON.stringify({ id: 999999, cmd: 'imprimirTicket', args: { ticket: m.valor } }));
        if (m.id === 999999) window.__reimpreso = m;
      });
      puente.enviar(JSON.stringify({ id: 999998, cmd: 'ultimoTicket', args: {} }));
      listo(true);
    });
  })`);
  assert.ok(await hasta('!!window.__reimpreso'), 'the core printing the last ticket');
  assert.ok(await pagina.evaluar('window.__reimpreso.ok'), await pagina.evaluar('window.__reimpreso.error'));
  for (let i = 0; i < 120 && cups.trabajos.length < 2; ++i) await esperar(250);
  assert.equal(cups.trabajos.length, 2, 'the second ticket at the printer');
  assert.ok(cups.trabajos[0].equals(cups.trabajos[1]), 'the printed ticket is the one the core built');
});
