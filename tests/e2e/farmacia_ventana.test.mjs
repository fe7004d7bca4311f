// Inside the program's window a legal link of the documentation page goes to the system's
// URL handler through the host (here a stand-in xdg-open that records the address).
import assert from 'node:assert/strict';
import { chmodSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { conectarPagina, iniciarVentana } from './devtools.mjs';
import { iniciarNube } from './nube.mjs';
import { carpetaTemporal, primeraLinea } from './programa.mjs';

let nube;
let perfil;
let programa;
let pagina;
let registroNavegador;

before(async () => {
  assert.ok(process.env.DISPLAY, 'run under xvfb-run');
  nube = await iniciarNube();
  perfil = carpetaTemporal('murendal-farmacia-ventana-');
  registroNavegador = join(perfil.carpeta, 'navegador.txt');
  const navegador = join(perfil.carpeta, 'xdg-open');
  writeFileSync(navegador, `#!/bin/sh\necho "$1" >> "${registroNavegador}"\n`);
  chmodSync(navegador, 0o755);
  programa = await iniciarVentana(join(perfil.carpeta, 'perfil'), {
    MURENDAL_BACKEND_URL: nube.url,
    MURENDAL_BACKEND_CLAVE: nube.clave,
    PATH: `${perfil.carpeta}:${process.env.PATH}`,
  });
  pagina = await conectarPagina(programa);
});

after(async () => {
  pagina?.cerrar();
  await programa?.detener();
  await nube?.detener();
  perfil?.borrar();
});

// Types into a field the way a user does, so the screen's own state follows.
const escribir = (etiqueta, valor) =>
  pagina.evaluar(`(() => {
    const l = [...document.querySelectorAll('label')].find((e) => e.textContent.trim().startsWith(${JSON.stringify(etiqueta)}));
    const campo = l && (l.querySelector('input') ?? document.getElementById(l.htmlFor));
    if (!campo) return false;
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(campo, ${JSON.stringify(valor)});
    campo.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  })()`);

test('a legal link opens in the system browser through the host', async () => {
  const dueno = nube.cuenta('Farmacia', 'dueno');
  await pagina.esperarTexto('Activar la caja');
  assert.ok(await escribir('Correo electrónico', dueno.correo));
  assert.ok(await escribir('Contraseña', dueno.clave));
  await pagina.pulsar('Iniciar sesión');
  await pagina.esperarTexto('Documentación');
  await pagina.pulsar('Documentación');
  await pagina.esperarTexto('Ley N° 19.496');
  const pulsado = await pagina.evaluar(`(() => {
    const a = [...document.querySelectorAll('a')].find((e) => e.textContent.includes('Ley N° 19.496'));
    if (a) a.click();
    return !!a;
  })()`);
  assert.ok(pulsado);

  assert.equal(await primeraLinea(registroNavegador), 'https://www.bcn.cl/leychile/navegar?idNorma=61438');
  // The page stays where it was: the link did not navigate the window.
  assert.equal(await pagina.evaluar('location.protocol'), 'murendal:');
  await pagina.esperarTexto('Material legal de referencia');
});
