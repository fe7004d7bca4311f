// Helpers shared by the end-to-end tests: start the program, find a free profile folder,
// launch Debian's Chromium through playwright-core.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, watch, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

export const programa = process.env.MURENDAL_LOCAL;
if (!programa) throw new Error('MURENDAL_LOCAL must name the murendal-local executable');

export function carpetaTemporal(prefijo) {
  const carpeta = mkdtempSync(join(tmpdir(), prefijo));
  return { carpeta, borrar: () => rmSync(carpeta, { recursive: true, force: true }) };
}

/**
 * The first whole line another process writes to `ruta`, told by the folder's change events
 * (the watch starts before the first look, so a line written in between is not missed).
 */
export function primeraLinea(ruta) {
  return new Promise((resolver, rechazar) => {
    const vigilante = watch(dirname(ruta));
    const mirar = () => {
      try {
        const texto = readFileSync(ruta, 'utf8');
        if (!texto.includes('\n')) return;
        vigilante.close();
        resolver(texto.split('\n')[0]);
      } catch (e) {
        if (e.code === 'ENOENT') return;
        vigilante.close();
        rechazar(e);
      }
    };
    vigilante.on('change', mirar);
    vigilante.on('error', (e) => {
      vigilante.close();
      rechazar(e);
    });
    mirar();
  });
}

/**
 * A profile folder whose device signed in before (its settings carry the device flag): the
 * core answers it as its last user, offline, with the sections every role may open.
 */
export function equipoYaActivado(carpeta) {
  mkdirSync(carpeta, { recursive: true, mode: 0o700 }); // a folder open to others is not used as it stands
  writeFileSync(
    join(carpeta, 'murendal-local-ajustes.ini'),
    '[General]\nmurendal-local%3Aactivada=1\nmurendal-local%3Aajustes=1\n',
    { mode: 0o600 },
  );
}

const entorno = { ...process.env, QTWEBENGINE_DISABLE_SANDBOX: '1' };

/**
 * Starts the program; resolves once `listo` matches its standard output (or at once), and
 * fails if it ends first. No budget of its own: start-up on a loaded machine is slow, not
 * broken, and a hang meets the test's own timeout.
 */
export function iniciar(args, { listo, env = {} } = {}) {
  const proceso = spawn(programa, args, { env: { ...entorno, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let salida = '';
  let errores = '';
  proceso.stdout.on('data', (d) => (salida += d));
  proceso.stderr.on('data', (d) => (errores += d));
  const terminado = new Promise((resolver) => proceso.on('exit', (codigo) => resolver(codigo)));
  const coincidencia = new Promise((resolver, rechazar) => {
    if (!listo) return resolver(null);
    const revisar = () => {
      const m = salida.match(listo);
      if (m) resolver(m);
    };
    proceso.stdout.on('data', revisar);
    terminado.then((codigo) => rechazar(new Error(`terminó con ${codigo}:\n${salida}\n${errores}`)));
  });
  return {
    proceso,
    terminado,
    coincidencia,
    /** What it wrote to standard error so far. */
    errores: () => errores,
    detener() {
      if (proceso.exitCode === null) proceso.kill('SIGTERM');
      return terminado;
    },
  };
}

export async function abrirChromium() {
  const { chromium } = await import('playwright-core');
  // playwright-core gives every launch a fresh profile folder of its own.
  const navegador = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  return { navegador, cerrar: () => navegador.close() };
}

// Runs a core command over a bridge connection of its own, from inside the served page.
export function pedir(pagina, cmd, args = {}) {
  return pagina.evaluate(
    ({ cmd, args }) =>
      new Promise((resolver, rechazar) => {
        const ws = new WebSocket(document.querySelector('meta[name="murendal-puente"]').content);
        ws.onopen = () => ws.send(JSON.stringify({ id: 1, cmd, args }));
        ws.onmessage = (e) => {
          const m = JSON.parse(e.data);
          if (m.id !== 1) return;
          ws.close();
          if (m.ok) resolver(m.valor);
          else rechazar(new Error(m.error));
        };
      }),
    { cmd, args },
  );
}
