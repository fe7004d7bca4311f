// The desktop window under Xvfb: it has the configured size and minimum size and asks to be
// maximized, it shows the page from the embedded table, the page reaches the core through the
// window's bridge, and a second launch hands over and exits.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as esperar } from 'node:timers/promises';

import { aPng, capturarPantalla, contarColor } from './captura.mjs';
import { carpetaTemporal, iniciar } from './programa.mjs';

const VERDE = [0x1f, 0x6f, 0x54]; // the logo, and the sign-in button
const FONDO = [0xf6, 0xf4, 0xef];

let perfil;
let primera;

before(() => {
  assert.ok(process.env.DISPLAY, 'run under xvfb-run');
  perfil = carpetaTemporal('murendal-ventana-');
  primera = iniciar(['--datos', perfil.carpeta]);
});

after(async () => {
  await primera?.detener();
  perfil?.borrar();
});

async function esperarPantalla(condicion, esperaMs = 30000) {
  const limite = Date.now() + esperaMs;
  let imagen;
  while (Date.now() < limite) {
    imagen = capturarPantalla();
    if (condicion(imagen)) return imagen;
    await esperar(500);
  }
  const ruta = join(perfil.carpeta, '..', 'murendal-ventana-fallida.png');
  writeFileSync(ruta, aPng(imagen));
  assert.fail(`la ventana no mostró lo esperado; captura en ${ruta}`);
}

/**
 * The main window as X sees it: its size, the minimum size it gives the window manager and the
 * states it asks for. (Xvfb runs no window manager: nothing resizes it to the screen.)
 */
function ventanaPrincipal() {
  const arbol = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  const m = arbol.match(/^\s*(0x[0-9a-f]+) "Murendal Local": \("murendal-local"[^)]*\)\s+(\d+)x(\d+)/m);
  if (!m) return null;
  const propiedades = execFileSync('xprop', ['-id', m[1], 'WM_NORMAL_HINTS', '_NET_WM_STATE'], { encoding: 'utf8' });
  const minimo = propiedades.match(/program specified minimum size: (\d+) by (\d+)/);
  return {
    ancho: Number(m[2]),
    alto: Number(m[3]),
    minimo: minimo ? [Number(minimo[1]), Number(minimo[2])] : null,
    estados: propiedades.match(/_NET_WM_STATE_\w+/g) ?? [],
  };
}

// "Abriendo…" shows only the logo in green; the sign-in screen, with its wide green
// button, comes once the core has answered through the bridge that there is no session.
test('the window shows the embedded page and the core answers through the bridge', async () => {
  const imagen = await esperarPantalla(
    (im) => contarColor(im, VERDE, { tolerancia: 6 }) > 3000 && contarColor(im, FONDO) > 20000,
  );
  assert.ok(imagen.ancho > 0);
  assert.equal(primera.proceso.exitCode, null);
});

test('the window is 1280×800, never smaller than 1024×700, and asks to be maximized', () => {
  const ventana = ventanaPrincipal();
  assert.ok(ventana, 'no main window on the screen');
  assert.deepEqual([ventana.ancho, ventana.alto], [1280, 800]);
  assert.deepEqual(ventana.minimo, [1024, 700]);
  assert.ok(ventana.estados.includes('_NET_WM_STATE_MAXIMIZED_HORZ'), ventana.estados.join(' '));
  assert.ok(ventana.estados.includes('_NET_WM_STATE_MAXIMIZED_VERT'), ventana.estados.join(' '));
});

test('a second launch hands over, exits with 0, and the first keeps running', async () => {
  const segunda = iniciar(['--datos', perfil.carpeta, '--otro-argumento-ignorado']);
  // Its end is the hand-over: a second window that never ends meets the test's own timeout.
  assert.equal(await segunda.terminado, 0);
  // The first one's loop went on past that hand-over if it answers another one.
  const tercera = iniciar(['--datos', perfil.carpeta]);
  assert.equal(await tercera.terminado, 0);
  assert.equal(primera.proceso.exitCode, null);
});
