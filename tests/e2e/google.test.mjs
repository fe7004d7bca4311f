// Google sign-in inside the program's window: the button opens the system browser on the
// backend's account page (here a stand-in URL handler that records the address), the chosen
// account comes back to the loopback receiver, and the shell opens signed in.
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
  perfil = carpetaTemporal('murendal-google-');
  registroNavegador = join(perfil.carpeta, 'navegador.txt');
  // The system's URL handler is xdg-open; the one first on PATH only records the address.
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

test('signing in with Google through the account page opens the shell', async () => {
  await pagina.esperarTexto('Entrar con Google');
  await pagina.pulsar('Entrar con Google');

  const autorizar = new URL(await primeraLinea(registroNavegador));
  assert.equal(autorizar.origin, new URL(nube.url).origin);
  assert.equal(autorizar.searchParams.get('provider'), 'google');
  // The verifier stays in the core: only its challenge travels.
  assert.ok(autorizar.searchParams.get('code_challenge'));
  assert.equal(autorizar.searchParams.get('code_verifier'), null);

  const dueno = nube.cuenta('Farmacia', 'dueno');
  const cuentas = await (await fetch(autorizar)).text();
  const enlace = [...cuentas.matchAll(/<a href="([^"]+)">([^<]+)/g)].find((m) => m[2] === dueno.correo);
  assert.ok(enlace, `la página de cuentas no ofrece ${dueno.correo}`);
  const eleccion = await fetch(new URL(enlace[1].replaceAll('&amp;', '&'), nube.url), { redirect: 'manual' });
  const vuelta = new URL(eleccion.headers.get('location'));
  assert.ok(vuelta.searchParams.get('code'));
  // What the browser does next: follow the redirect to the program's loopback receiver.
  const recibido = await fetch(vuelta);
  assert.equal(recibido.status, 200);

  await pagina.esperarTexto('Cerrar sesión');
  assert.equal(programa.proceso.exitCode, null);
});
