// A long shift end to end, as a shop lives it: the stand-in backend running, the program in
// browser mode signed in as the minimarket's owner with the sale screen open in Chromium (its
// live queries subscribed, every change rendered), and sales charged over the bridge as fast as
// it answers: three products scanned, the checkout opened, the charge. Each answer's time is
// kept, and the core thread's CPU (the program's thread named "nucleo", from the kernel's
// account) is read around blocks of sales after the core went idle, so the figure holds the
// uploads, server copies and live results every sale wakes.
//
// Prints the charges per second of each block, the last block over the first, and the core's
// CPU per sale at the points asked for; with the machine's load before and after.
//
//   node bench/turno_largo.mjs [--ventas 4000] [--bloque 500] [--sin-conexion] [--cpu-en 40,6000]
//
// MURENDAL_LOCAL and MURENDAL_NUBE name the executables (default: build/ of this tree).
// --sin-conexion stops the stand-in once the box's opening went up: every sale then stays unsent.
// --sin-pantalla closes the screens once the box is open: no live query is subscribed.
// --cpu-en N,M: the core's CPU per sale over the 80 sales around N and around M sales in the session.
import { readFileSync, readdirSync } from 'node:fs';
import { loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const raiz = join(dirname(fileURLToPath(import.meta.url)), '..');
process.env.MURENDAL_LOCAL ??= join(raiz, 'build/host/murendal-local');
process.env.MURENDAL_NUBE ??= join(raiz, 'build/nube/murendal-nube');

const { iniciarNube } = await import('../tests/e2e/nube.mjs');
const { abrirChromium, carpetaTemporal, iniciar } = await import('../tests/e2e/programa.mjs');
const { LISTO_NAVEGADOR, entrar, hasta, irAVender } = await import('../tests/e2e/escenario.mjs');

const { values: op } = parseArgs({
  options: {
    ventas: { type: 'string', default: '4000' },
    bloque: { type: 'string', default: '500' },
    'sin-conexion': { type: 'boolean', default: false },
    'cpu-en': { type: 'string', default: '' },
    'sin-pantalla': { type: 'boolean', default: false },
  },
});
const BLOQUE = Number(op.bloque);
const PUNTOS_CPU = op['cpu-en'] ? op['cpu-en'].split(',').map(Number) : [];
const VENTANA_CPU = 80;
// The run goes on past the last point until its window is whole.
const VENTAS = Math.max(Number(op.ventas), ...PUNTOS_CPU.map((p) => p + VENTANA_CPU / 2));
const PRODUCTOS = 1000; // each sold at most 3 × 6,000 / 1,000 = 18 times: its lots hold 24

const carga = () => loadavg().map((x) => x.toFixed(2)).join(' ');

/** The core thread's CPU time so far, in ms (utime + stime of the thread named "nucleo"). */
function cpuNucleo(pid) {
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    if (readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim() !== 'nucleo') continue;
    const campos = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8').split(') ')[1].split(' ');
    return ((Number(campos[11]) + Number(campos[12])) * 1000) / 100; // clock ticks of 10 ms
  }
  throw new Error('sin hilo nucleo');
}

/** Until the core spent under 2 ms of CPU over 600 ms (the cadence's light pass may come and go). */
async function reposo(pid) {
  let antes = cpuNucleo(pid);
  for (let i = 0; i < 60; ++i) {
    await new Promise((r) => setTimeout(r, 600));
    const ahora = cpuNucleo(pid);
    if (ahora - antes < 2) return ahora;
    antes = ahora;
  }
  return antes;
}

const nube = await iniciarNube({ extra: ['--catalogo', String(PRODUCTOS)] });
const perfil = carpetaTemporal('murendal-turno-');
const programa = iniciar(
  ['--navegador', '--puerto', '0', '--datos', perfil.carpeta, '--backend', nube.url, '--clave-publica', nube.clave],
  { listo: LISTO_NAVEGADOR },
);
const direccion = (await programa.coincidencia)[1];
const chromium = await abrirChromium();
try {
  const pid = programa.proceso.pid;
  const pagina = await chromium.navegador.newPage({ viewport: { width: 1280, height: 800 } });
  await pagina.goto(direccion);
  await entrar(pagina, nube.cuenta('Minimarket', 'dueno'));
  await hasta(
    async () => new RegExp(`\\b1\\.0\\d\\d prod\\b`).test(await pagina.locator('.barra-lateral').innerText()),
    'el catálogo en la barra lateral',
    300000,
  );
  await irAVender(pagina);
  const remoto = await nube.como(nube.cuenta('Minimarket', 'dueno'));
  await hasta(async () => (await remoto.leer('caja_sesiones?select=id&estado=eq.abierta')).length > 0, 'la apertura subida');
  if (op['sin-conexion']) await nube.apagar();
  if (op['sin-pantalla']) await pagina.close();

  // The driver: a bridge connection of its own, from a page of the program's origin whose
  // scripts are not loaded (the screens are the other page's).
  const contexto = await chromium.navegador.newContext();
  const conductor = await contexto.newPage();
  await conductor.route('**/*', (r) => (r.request().resourceType() === 'document' ? r.continue() : r.abort()));
  await conductor.goto(direccion);
  await conductor.evaluate(() => {
    window.cobrarVentas = (desde, n, productos) =>
      new Promise((resolver, rechazar) => {
        const ws = new WebSocket(document.querySelector('meta[name="murendal-puente"]').content);
        let id = 0;
        const esperando = new Map();
        const pedir = (cmd, args = {}) =>
          new Promise((ok, mal) => {
            esperando.set(++id, { ok, mal });
            ws.send(JSON.stringify({ id, cmd, args }));
          });
        ws.onmessage = (e) => {
          const m = JSON.parse(typeof e.data === 'string' ? e.data : new TextDecoder().decode(e.data));
          const p = esperando.get(m.id);
          if (!p) return;
          esperando.delete(m.id);
          if (m.ok) p.ok(m.valor);
          else p.mal(new Error(m.error));
        };
        ws.onerror = () => rechazar(new Error('el puente se cerró'));
        ws.onopen = async () => {
          try {
            const tiempos = [];
            for (let v = desde; v < desde + n; ++v) {
              for (let j = 0; j < 3; ++j) await pedir('escanearCodigo', { texto: String(7900000000000 + ((3 * v + j) % productos)) });
              const apertura = await pedir('abrirCobro');
              if (!apertura.version) throw new Error(`sin cobro: ${JSON.stringify(apertura)}`);
              const formulario = {
                modo: 'multi', metodo: 'efectivo', referencia: '', monedaPago: 'COP', monedaVuelto: 'COP',
                recibido: String(apertura.total), billeteUno: false, domicilio: false,
                combinado: Object.fromEntries(['COP', 'USD', 'VES'].map((m) => [m, { monto: '', metodo: 'efectivo', referencia: '' }])),
              };
              const r = await pedir('cobrar', { version: apertura.version, formulario });
              if (!r.ventaId) throw new Error(`cobro sin venta: ${JSON.stringify(r)}`);
              tiempos.push(performance.now());
            }
            ws.close();
            resolver(tiempos);
          } catch (e) {
            ws.close();
            rechazar(e);
          }
        };
      });
  });
  const cobrar = (desde, n) => conductor.evaluate(([d, k, p]) => window.cobrarVentas(d, k, p), [desde, n, PRODUCTOS]);

  console.log(`carga al empezar: ${carga()}; ${op['sin-conexion'] ? 'sin conexión' : 'en línea'}, ${VENTAS} ventas`);
  // Where the run stops to measure the core's CPU: before and after each window, idle.
  const cortes = new Set([VENTAS]);
  for (const p of PUNTOS_CPU) {
    cortes.add(Math.max(0, p - VENTANA_CPU / 2));
    cortes.add(p + VENTANA_CPU / 2);
  }
  for (let b = BLOQUE; b < VENTAS; b += BLOQUE) cortes.add(b);
  const orden = [...cortes].filter((c) => c <= VENTAS).sort((a, b) => a - b);
  // The time from one charge's answer to the next, by the later sale's number; the first sale
  // after a stop has none, so a pause to measure counts in no rate.
  const intervalos = [];
  const cpu = new Map();
  let hechas = 0;
  cpu.set(0, await reposo(pid));
  for (const corte of orden) {
    if (corte > hechas) {
      const t = await cobrar(hechas, corte - hechas);
      for (let i = 1; i < t.length; ++i) intervalos.push([hechas + i, t[i] - t[i - 1]]);
    }
    hechas = corte;
    if (PUNTOS_CPU.some((p) => Math.abs(corte - p) === VENTANA_CPU / 2)) cpu.set(corte, await reposo(pid));
  }
  const tasas = [];
  for (let b = 0; b + BLOQUE <= Number(op.ventas); b += BLOQUE) {
    const del = intervalos.filter(([v]) => v >= b && v < b + BLOQUE);
    tasas.push((del.length * 1000) / del.reduce((s, [, ms]) => s + ms, 0));
  }
  tasas.forEach((t, i) => console.log(`ventas ${i * BLOQUE + 1}–${(i + 1) * BLOQUE}: ${t.toFixed(1)} cobros/s`));
  if (tasas.length > 1) console.log(`últimas ${BLOQUE} / primeras ${BLOQUE}: ${(tasas.at(-1) / tasas[0]).toFixed(2)}×`);
  for (const p of PUNTOS_CPU) {
    const a = Math.max(0, p - VENTANA_CPU / 2), z = p + VENTANA_CPU / 2;
    if (cpu.has(a) && cpu.has(z)) console.log(`CPU del núcleo por venta hacia ${p} ventas: ${((cpu.get(z) - cpu.get(a)) / (z - a)).toFixed(2)} ms`);
  }
  console.log(`carga al terminar: ${carga()}`);
  await contexto.close();
} finally {
  await chromium.cerrar();
  await programa.detener();
  await nube.detener();
  perfil.borrar();
}
