// The desktop window under Xvfb: it shows the page from the embedded table, the page
// reaches the core through the window's bridge, and a second launch hands over and exits.
import assert from 'node:assert/strict';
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

// "Abriendo…" shows only the logo in green; the sign-in screen, with its wide green
// button, comes once the core has answered through the bridge that there is no session.
test('the window shows the embedded page and the core answers through the bridge', async () => {
  const imagen = await esperarPantalla(
    (im) => contarColor(im, VERDE, { tolerancia: 6 }) > 3000 && contarColor(im, FONDO) > 20000,
  );
  assert.ok(imagen.ancho > 0);
  assert.equal(primera.proceso.exitCode, null);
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
