// The charge inside the program's window (Xvfb): a pharmacy cashier opens the till,
// scans three products, pays 10.000 in cash for 7.970 and is told the sale is charged; the
// window's bridge carries the checkout's evaluation and the charge, and the ticket reaches a
// CUPS raw queue exactly as the core builds it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as esperar } from 'node:timers/promises';

import { escenarioVentana } from './escenario.mjs';

const esc = escenarioVentana('murendal-cobro-ventana-', { cola: 'Caja' });

// Types into a field the way a user does, so the screen's own state follows.
const escribir = (selector, valor) =>
  esc.pagina.evaluar(`(() => {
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
    if (await esc.pagina.evaluar(condicion).catch(() => false)) return true;
    await esperar(250);
  }
  return false;
}

async function escanear(codigo, nombre) {
  for (let i = 0; i < 60; ++i) {
    assert.ok(await escribir('input[aria-label="Código"]', codigo));
    await esc.pagina.evaluar(`document.querySelector('input[aria-label="Código"]').form.requestSubmit()`);
    if (await hasta(`document.querySelector('.panel-carrito')?.innerText.includes(${JSON.stringify(nombre)})`, 1000)) return;
  }
  assert.fail(`no se agregó ${nombre}`);
}

test('a cashier charges a sale in cash inside the window', async () => {
  const cajero = esc.nube.cuenta('Farmacia', 'cajero');
  await esc.pagina.esperarTexto('Activar la caja');
  assert.ok(await escribir('input[type="email"]', cajero.correo));
  assert.ok(await escribir('input[type="password"]', cajero.clave));
  await esc.pagina.pulsar('Iniciar sesión');
  const menuVender = `[...document.querySelectorAll('.menu-item')].find((e) => e.textContent.includes('Vender'))`;
  assert.ok(await hasta(`!!${menuVender}`));
  await esc.pagina.evaluar(`${menuVender}.click()`);
  // No session yet: the opening form stands in for the sale area.
  await esc.pagina.esperarTexto('Fondo de apertura');
  assert.ok(await escribir('.apertura-vender input', '10000'));
  await esc.pagina.pulsar('Abrir caja y vender');
  await esc.pagina.esperarTexto('Escanea un producto para empezar.');
  await escanear('7800000000011', 'Paracetamol');
  await escanear('7800000000028', 'Ibuprofeno');
  await escanear('7800000000059', 'Vitamina C');
  const f2 = `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F2', code: 'F2', bubbles: true }))`;
  await esc.pagina.evaluar(f2);
  await esc.pagina.esperarTexto('Monto recibido');
  assert.ok(await escribir('.cobro-monto input', '10000'));
  assert.ok(await hasta(`document.querySelector('.cobro-cambio')?.innerText.includes('2.030')`));
  await esc.pagina.pulsar('Cobrar 7.970 (Enter)');
  await esc.pagina.esperarTexto('Venta cobrada · Efectivo ✓');
  assert.ok(await hasta(`!document.querySelector('.cobro')`));
  assert.ok(await hasta(`document.body.innerText.includes('Escanea un producto para empezar.')`));
  if (!esc.cups) return;

  // The classic screen prints the ticket once the sale is saved.
  for (let i = 0; i < 120 && esc.cups.trabajos.length === 0; ++i) await esperar(250);
  assert.equal(esc.cups.trabajos.length, 1, 'the ticket at the printer');
  const impreso = esc.cups.trabajos[0].toString('latin1');
  for (const parte of ['Paracetamol', 'Ibuprofeno', 'Vitamina C', '7.970', '2.030'])
    assert.ok(impreso.includes(parte), `"${parte}" is not on the ticket:\n${impreso}`);
  assert.equal(await esc.pagina.evaluar(`document.body.innerText.includes('No se pudo imprimir')`), false);

  // The core prints the stored last ticket again: the same bytes. (A channel of the test's
  // own takes over the page's, so this comes last.)
  await esc.pagina.evaluar(`new Promise((listo) => {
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
  assert.ok(await esc.pagina.evaluar('window.__reimpreso.ok'), await esc.pagina.evaluar('window.__reimpreso.error'));
  for (let i = 0; i < 120 && esc.cups.trabajos.length < 2; ++i) await esperar(250);
  assert.equal(esc.cups.trabajos.length, 2, 'the second ticket at the printer');
  assert.ok(esc.cups.trabajos[0].equals(esc.cups.trabajos[1]), 'the printed ticket is the one the core built');
});
