// The charge inside the program's window (Xvfb): a pharmacy cashier opens the till,
// scans three products, pays 10.000 in cash for 7.970 and is told the sale is charged; the
// window's bridge carries the checkout's evaluation and the charge, and the ticket reaches a
// CUPS raw queue as the core builds it. Then the page itself asks for a copy with a forged
// logo and a drawer pulse: the queue receives only the core's copy of its own ticket.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setTimeout as esperar } from 'node:timers/promises';

import { escanearEnVentana, escenarioVentana, hastaEnVentana, venderEnVentana } from './escenario.mjs';

const esc = escenarioVentana('murendal-cobro-ventana-', { cola: 'Caja' });

const hasta = (condicion, ms) => hastaEnVentana(esc.pagina, condicion, ms);
const escanear = (codigo, nombre) => escanearEnVentana(esc.pagina, codigo, nombre);

test('a cashier charges a sale in cash inside the window', async () => {
  await venderEnVentana(esc.pagina, esc.nube.cuenta('Farmacia', 'cajero'));
  await escanear('7800000000011', 'Paracetamol');
  await escanear('7800000000028', 'Ibuprofeno');
  await escanear('7800000000059', 'Vitamina C');
  const f2 = `window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F2', code: 'F2', bubbles: true }))`;
  await esc.pagina.evaluar(f2);
  await esc.pagina.esperarTexto('Monto recibido');
  assert.ok(await esc.pagina.escribir('.cobro-monto input', '10000'));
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

  // The page forges what it can reach: a "logo" under the local-store key an earlier version
  // printed from (a drawer pulse and a printer set-up command), a ticket of its own with the
  // drawer asked open, raw bytes to the printer; then it asks for a copy, drawer included.
  // (A channel of the test's own takes over the page's, so this comes last.)
  const pulso = [0x1b, 0x70, 0x00, 0x19, 0xfa];
  const logoFalso = Buffer.from([0x1b, 0x61, 0x01, ...pulso, 0x1b, 0x3d, 0x02]).toString('base64');
  const ultimo = await esc.pagina.evaluar(`new Promise((listo) => {
    new QWebChannel(qt.webChannelTransport, (canal) => {
      const puente = canal.objects.puente;
      const respuestas = {};
      puente.mensaje.connect((t) => {
        const m = JSON.parse(t);
        if (m.id >= 999990) respuestas[m.id] = m;
        if (m.id === 999990) {
          const ticket = { ...m.valor, negocio: 'Falso', copia: false, abrirCajon: true };
          puente.enviar(JSON.stringify({ id: 999991, cmd: 'almacenGuardar', args: {
            clave: 'murendal-local:logo-raster', valor: JSON.stringify({ url: m.valor.logoUrl, data: ${JSON.stringify(logoFalso)} }) } }));
          puente.enviar(JSON.stringify({ id: 999992, cmd: 'imprimirTicket', args: { ticket } }));
          puente.enviar(JSON.stringify({ id: 999993, cmd: 'imprimir_raw', args: { data: ${JSON.stringify(pulso)} } }));
          puente.enviar(JSON.stringify({ id: 999994, cmd: 'guardarUltimoTicket', args: { ticket } }));
          puente.enviar(JSON.stringify({ id: 999995, cmd: 'reimprimirTicket', args: { ticket, copia: false, abrirCajon: true } }));
        }
        if (m.id === 999995) listo({ ultimo: respuestas[999990].valor, respuestas });
      });
      puente.enviar(JSON.stringify({ id: 999990, cmd: 'ultimoTicket', args: {} }));
    });
  })`);
  const { respuestas } = ultimo;
  assert.equal(respuestas[999992].ok, false, 'a ticket the page hands is not printed');
  assert.equal(respuestas[999993].ok, false, 'no raw bytes from a page');
  assert.equal(respuestas[999994].ok, false, 'the page cannot store a last ticket');
  assert.ok(respuestas[999995].ok, respuestas[999995].error);
  for (let i = 0; i < 120 && esc.cups.trabajos.length < 2; ++i) await esperar(250);
  assert.equal(esc.cups.trabajos.length, 2, 'only the copy reached the printer');
  const [original, copia] = esc.cups.trabajos.map(partes);

  // The copy is the core's ticket: the original with "*** COPIA ***" under the header and no
  // drawer pulse; a logo in it is the core's raster of the demo's logo, never the page's bytes.
  const pulsoBytes = Buffer.from(pulso);
  assert.ok(original.resto.includes(pulsoBytes), 'the cash sale opened the drawer');
  const izquierda = Buffer.from([0x1b, 0x61, 0x00]);
  const corte = original.resto.indexOf(izquierda);
  const esperada = Buffer.concat([
    original.resto.subarray(0, corte),
    Buffer.from('\x1b\x45\x01*** COPIA ***\n\x1b\x45\x00', 'latin1'),
    original.resto.subarray(corte),
  ]);
  const sinPulso = Buffer.concat([
    esperada.subarray(0, esperada.indexOf(pulsoBytes)),
    esperada.subarray(esperada.indexOf(pulsoBytes) + pulsoBytes.length),
  ]);
  assert.equal(copia.resto.toString('latin1'), sinPulso.toString('latin1'));
  for (const { logo } of [original, copia])
    if (logo) assert.deepEqual([logo.readUInt16LE(7), logo.readUInt16LE(9)], [30, 240], 'the demo logo, 240 dots square');
  if (original.logo && copia.logo) assert.ok(original.logo.equals(copia.logo));
});

/** A printed job split at its logo: the GS v 0 raster after ESC @ (or null), and the rest. */
function partes(b) {
  assert.ok(b.subarray(0, 2).equals(Buffer.from([0x1b, 0x40])), 'a job starts with ESC @');
  if (!b.subarray(2, 9).equals(Buffer.from([0x1b, 0x61, 0x01, 0x1d, 0x76, 0x30, 0x00]))) return { logo: null, resto: b.subarray(2) };
  const fin = 2 + 11 + b.readUInt16LE(9) * b.readUInt16LE(11) + 4;
  assert.ok(b.subarray(fin - 4, fin).equals(Buffer.from([0x0a, 0x1b, 0x61, 0x00])), 'one raster, then left again');
  return { logo: b.subarray(2, fin), resto: b.subarray(fin) };
}
