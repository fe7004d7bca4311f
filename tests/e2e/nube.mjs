// Starts the stand-in backend with its demo data and test controls, for the end-to-end
// tests: its address, publishable key, demo accounts, and failures to inject.
import { spawn } from 'node:child_process';

import { carpetaTemporal } from './programa.mjs';

const ejecutable = process.env.MURENDAL_NUBE;

async function arrancar(args, carpeta) {
  const proceso = spawn(ejecutable, ['--demo', '--datos', carpeta, ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let salida = '';
  const terminado = new Promise((resolver) => proceso.on('exit', resolver));
  await new Promise((resolver, rechazar) => {
    // Until it announces its address or ends: seeding the demo on a loaded machine is slow,
    // not broken, and a hang meets the test's own timeout.
    proceso.stdout.on('data', (d) => {
      salida += d;
      if (/escuchando en \S+/.test(salida)) resolver();
    });
    proceso.stderr.on('data', (d) => (salida += d));
    terminado.then((c) => rechazar(new Error(`murendal-nube terminó con ${c}:\n${salida}`)));
  });
  return { proceso, terminado, salida };
}

/**
 * Starts it once; `extra` adds command-line options (e.g. a short token lifetime). With
 * `pruebas` (the default) it takes injected failures and seeds no history; without, it is the
 * demo as a shop owner runs it: yesterday's and today's shifts, returns, expenses…
 */
export async function iniciarNube({ extra = [], pruebas = true } = {}) {
  if (!ejecutable) throw new Error('MURENDAL_NUBE must name the murendal-nube executable');
  const datos = carpetaTemporal('murendal-nube-');
  if (pruebas) extra = ['--pruebas', ...extra];
  let { proceso, terminado, salida } = await arrancar(['--puerto', '0', ...extra], datos.carpeta);
  const url = salida.match(/escuchando en (\S+)/)[1];
  const clave = salida.match(/clave publicable: (\S+)/)[1];
  // "  Farmacia Los Aromos · dueno · dueno@farmacia.murendal.test · clave"
  const cuentas = [...salida.matchAll(/^ {2}(.+) · (\w+) · (\S+@\S+) · (\S+)$/gm)].map((m) => ({
    negocio: m[1],
    rol: m[2],
    correo: m[3],
    clave: m[4],
  }));
  const control = (metodo, cuerpo) =>
    fetch(new URL('/pruebas/fallos', url), {
      method: metodo,
      headers: { 'Content-Type': 'application/json' },
      body: cuerpo ? JSON.stringify(cuerpo) : undefined,
    }).then((r) => {
      if (!r.ok) throw new Error(`pruebas/fallos: ${r.status}`);
    });
  return {
    url,
    clave,
    cuentas,
    cuenta(negocio, rol) {
      const c = cuentas.find((x) => x.negocio.startsWith(negocio) && x.rol === rol);
      if (!c) throw new Error(`sin cuenta ${negocio} ${rol}`);
      return c;
    },
    fallar: (fallo) => control('POST', fallo),
    /** Kills it, keeping its data: the program meets a backend that is gone. */
    async apagar() {
      if (proceso.exitCode === null) proceso.kill('SIGKILL');
      await terminado;
    },
    /** Starts it again on the same address with the same data. */
    async encender() {
      ({ proceso, terminado } = await arrancar(['--puerto', new URL(url).port, ...extra], datos.carpeta));
    },
    sanar: () => control('DELETE'),
    /** The backend as this account sees it (its rows are scoped to the account's business). */
    async como(cuenta) {
      const sesion = await fetch(new URL('/auth/v1/token?grant_type=password', url), {
        method: 'POST',
        headers: { apikey: clave, 'Content-Type': 'application/json' },
        body: JSON.stringify({ email: cuenta.correo, password: cuenta.clave }),
      }).then((r) => r.json());
      const cabeceras = { apikey: clave, Authorization: `Bearer ${sesion.access_token}`, 'Content-Type': 'application/json' };
      const pedir = async (ruta, init = {}) => {
        const r = await fetch(new URL(`/rest/v1/${ruta}`, url), { headers: cabeceras, ...init });
        if (r.status >= 300) throw new Error(`${init.method ?? 'GET'} ${ruta}: ${r.status} ${await r.text()}`);
        const texto = await r.text();
        return texto ? JSON.parse(texto) : null;
      };
      return {
        leer: (ruta) => pedir(ruta),
        rpc: (nombre, args) => pedir(`rpc/${nombre}`, { method: 'POST', body: JSON.stringify(args) }),
        insertar: (tabla, fila) => pedir(tabla, { method: 'POST', body: JSON.stringify(fila) }),
      };
    },
    async detener() {
      if (proceso.exitCode === null) proceso.kill('SIGTERM');
      await terminado;
      datos.borrar();
    },
  };
}
