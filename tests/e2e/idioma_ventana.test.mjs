// Spanish on a machine that is not: the program's window under Xvfb with LANG=C. What the web
// view itself writes (a required field's message, a date field) and the file dialog of
// "Exportar reporte" speak Spanish, and the checkout shows nothing in English.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';

import { aPng, leerXwd } from './captura.mjs';
import { escenarioVentana, hasta } from './escenario.mjs';

const ejecutar = promisify(execFile);
const esc = escenarioVentana('murendal-idioma-ventana-', { cola: 'Caja' });

// English a web view or a Qt dialog would show if it followed this machine's language.
const INGLES = /\b(Please|fill out|this field|Look in|File name|Files of type|Save|Cancel|mm\/dd\/yyyy|yyyy)\b/;

// Clicks the button of the last dialog whose whole text is `texto`.
const pulsarEnDialogo = (texto) =>
  esc.pagina.evaluar(`(() => {
    const d = [...document.querySelectorAll('[role="dialog"]')].pop();
    const b = d && [...d.querySelectorAll('button')].find((e) => e.textContent.trim() === ${JSON.stringify(texto)});
    if (b) b.click();
    return !!b;
  })()`);

const pulsarMenu = (texto) =>
  esc.pagina.evaluar(`(() => {
    const m = [...document.querySelectorAll('.menu-item')].find((e) => e.textContent.includes(${JSON.stringify(texto)}));
    if (m) m.click();
    return !!m;
  })()`);

/** What a date field shows, read from the engine's own parts of it: "dd-mm-aaaa", or the date. */
async function textoCampoFecha(selector) {
  await esc.pagina.evaluar(`document.querySelector(${JSON.stringify(selector)}).setAttribute('data-leer-fecha', '')`);
  const { root } = await esc.pagina.cdp('DOM.getDocument', { depth: -1, pierce: true });
  let texto = null;
  const recorrer = (n, dentro) => {
    const a = {};
    for (let i = 0; n.attributes && i < n.attributes.length; i += 2) a[n.attributes[i]] = n.attributes[i + 1];
    if ('data-leer-fecha' in a) {
      dentro = true;
      texto = '';
    }
    // Each part writes its value, or its placeholder while empty, with the separators between.
    if (dentro && n.nodeType === 3) texto += n.nodeValue;
    for (const c of [...(n.shadowRoots ?? []), ...(n.children ?? [])]) recorrer(c, dentro);
  };
  recorrer(root, false);
  return texto;
}

test('validation, date fields, the checkout and the export dialog speak Spanish under LANG=C', async () => {
  assert.equal(process.env.LANG, 'C');
  await esc.pagina.esperarTexto('Activar la caja');
  // The engine's own message for a required field left empty.
  const mensaje = await esc.pagina.evaluar(`document.querySelector('input[type="email"]').validationMessage`);
  assert.match(mensaje, /^Completa este campo/);
  assert.doesNotMatch(mensaje, INGLES);

  const dueno = esc.nube.cuenta('Farmacia', 'dueno');
  assert.ok(await esc.pagina.escribir('input[type="email"]', dueno.correo));
  assert.ok(await esc.pagina.escribir('input[type="password"]', dueno.clave));
  await esc.pagina.pulsar('Iniciar sesión');
  assert.ok(await hasta(() => pulsarMenu('Vender'), 'the menu'));
  await esc.pagina.esperarTexto('Fondo de apertura');
  assert.ok(await esc.pagina.escribir('.apertura-vender input', '10000'));
  await esc.pagina.pulsar('Abrir caja y vender');
  await esc.pagina.esperarTexto('Escanea un producto para empezar.');

  // The day's sales: its date field is written day-month-year, as in Chile.
  await esc.pagina.pulsar('Ventas del día');
  await esc.pagina.esperarTexto('Sin ventas hoy.');
  const hoy = new Date();
  const dos = (n) => String(n).padStart(2, '0');
  assert.equal(
    await textoCampoFecha('input.fecha-ventas-dia'),
    `${dos(hoy.getDate())}-${dos(hoy.getMonth() + 1)}-${hoy.getFullYear()}`,
  );
  assert.ok(await pulsarEnDialogo('Cerrar'));
  assert.ok(await hasta(() => esc.pagina.evaluar(`!document.querySelector('[role="dialog"]')`), 'the day closed'));

  // The checkout, with a product in the cart: nothing English on it.
  await hasta(async () => {
    await esc.pagina.escribir('input[aria-label="Código"]', '7800000000011');
    await esc.pagina.evaluar(`document.querySelector('input[aria-label="Código"]').form.requestSubmit()`);
    return esc.pagina.evaluar(`document.querySelector('.panel-carrito')?.innerText.includes('Paracetamol')`);
  }, 'the scanned product');
  await esc.pagina.evaluar(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith('Cobrar')).click()`);
  await esc.pagina.esperarTexto('Monto recibido');
  const cobro = await esc.pagina.evaluar(`(() => {
    const d = [...document.querySelectorAll('[role="dialog"]')].pop();
    const mensajes = [...d.querySelectorAll('input, textarea, select')].map((c) => c.validationMessage);
    return [d.innerText, ...mensajes].join('\\n');
  })()`);
  assert.match(cobro, /Cobrar/);
  assert.doesNotMatch(cobro, INGLES);
  assert.ok(await pulsarEnDialogo('Cancelar (Esc)'));
  assert.ok(await hasta(() => esc.pagina.evaluar(`!document.querySelector('[role="dialog"]')`), 'the checkout closed'));

  // "Exportar reporte": the window's own save dialog, Qt's in Spanish (its every text is
  // checked by idioma_test); here it opens over the window and saves the file.
  await esc.pagina.evaluar(`[...document.querySelectorAll('button')]
    .find((b) => b.getAttribute('aria-label') === 'Inicio' || b.textContent.trim() === 'Inicio').click()`);
  assert.ok(await hasta(() => pulsarMenu('Reportes'), 'the reports'));
  await esc.pagina.esperarTexto('Exportar reporte');
  await esc.pagina.pulsar('Exportar reporte');
  const { stdout } = await ejecutar('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^Guardar archivo$']);
  const ventana = stdout.trim().split('\n')[0];
  // Kept for a person to look at.
  const { stdout: captura } = await ejecutar('xwd', ['-id', ventana, '-silent'], { encoding: 'buffer', maxBuffer: 64 << 20 });
  const carpeta = process.env.MURENDAL_CAPTURAS ?? join('build', 'capturas');
  mkdirSync(carpeta, { recursive: true });
  writeFileSync(join(carpeta, 'exportar-reporte-dialogo.png'), aPng(leerXwd(captura)));
  const destino = join(esc.perfil.carpeta, 'reporte-exportado.csv');
  await ejecutar('xdotool', ['windowfocus', '--sync', ventana]);
  await ejecutar('xdotool', ['key', '--window', ventana, 'ctrl+a']);
  await ejecutar('xdotool', ['type', '--window', ventana, destino]);
  // Enter saves on its press and the dialog's window is gone before the release is sent,
  // which xdotool reports as BadWindow; the file written is what tells.
  await ejecutar('xdotool', ['key', '--window', ventana, 'Return']).catch((e) => {
    if (!String(e.stderr ?? e.message).includes('BadWindow')) throw e;
  });
  await hasta(() => existsSync(destino) && readFileSync(destino, 'utf8').length > 0, 'the exported file');
  assert.match(readFileSync(destino, 'utf8'), /^Dia,Ventas/);
});
