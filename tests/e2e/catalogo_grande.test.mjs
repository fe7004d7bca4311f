// A shop-sized catalogue end to end in browser mode: the stand-in's minimarket with 50,000
// more products and 100,000 lots. From the sign-in to a product scanned into the cart the
// page receives what it shows (counts, the cart, the cash box), under 1 MB, however large the
// catalogue the core keeps; and the program, with the sale screen's catalogue, stock and
// search index and then the inventory's rows loaded, holds under 200 MB and never held more,
// from its start through the whole first download to the inventory open.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { entrar, escanear, escenarioNavegador, filaCarrito, hasta, ir, irAVender } from './escenario.mjs';
import { pedir } from './programa.mjs';

const PRODUCTOS = 50000;
const e = escenarioNavegador('murendal-catalogo-', { opcionesNube: { extra: ['--catalogo', String(PRODUCTOS)] } });

/** The program's resident and peak memory, in MB, from the kernel's account of its process. */
function memoria(pid) {
  const estado = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kb = (campo) => Number(estado.match(new RegExp(`^${campo}:\\s+(\\d+) kB`, 'm'))[1]);
  return { actual: kb('VmRSS') / 1024, pico: kb('VmHWM') / 1024 };
}

test('the sale screen over 50,000 products: under 1 MB to the page, under 200 MB in the program at its peak', { timeout: 900000 }, async (t) => {
  const pagina = await e.chromium.navegador.newPage({ viewport: { width: 1280, height: 800 } });
  let recibidos = 0;
  pagina.on('websocket', (ws) =>
    ws.on('framereceived', ({ payload }) => {
      recibidos += typeof payload === 'string' ? Buffer.byteLength(payload) : payload.length;
    }),
  );
  await pagina.goto(e.direccion);
  await pagina.getByText('Activar la caja').waitFor();
  recibidos = 0;
  await entrar(pagina, e.nube.cuenta('Minimarket', 'dueno'));
  // The sidebar counts the catalogue once it came down whole.
  await hasta(
    async () => /\b50\.0\d\d prod\b/.test(await pagina.locator('.barra-lateral').innerText()),
    'el catálogo entero en la barra lateral',
    600000,
  );
  // The first pass ends with the lots: the peak read below covers the whole download.
  await hasta(
    async () => {
      const estado = await pedir(pagina, 'estadoSync');
      return estado.ultimaSync !== null && !estado.sincronizando;
    },
    'la primera descarga terminada',
    600000,
  );
  await irAVender(pagina);
  await escanear(pagina, '7900000012345', 'Artículo 12345');
  assert.equal(await filaCarrito(pagina, 'Artículo 12345').count(), 1);
  t.diagnostic(`bytes a la página entre la entrada y la venta: ${recibidos}`);
  assert.ok(recibidos < 1_000_000, `the page received ${recibidos} bytes`);

  const enVenta = memoria(e.programa.proceso.pid);
  t.diagnostic(`memoria del programa en la venta: ${enVenta.actual.toFixed(1)} MB (pico ${enVenta.pico.toFixed(1)} MB)`);
  assert.ok(enVenta.actual < 200, `the program holds ${enVenta.actual.toFixed(1)} MB`);

  await pagina.getByRole('button', { name: 'Inicio' }).click();
  await ir(pagina, 'Inventario', 'Inventario');
  await pagina.getByText(/^50\.?0\d\d productos$/).waitFor({ timeout: 120000 });
  const conInventario = memoria(e.programa.proceso.pid);
  t.diagnostic(`con el inventario abierto: ${conInventario.actual.toFixed(1)} MB (pico ${conInventario.pico.toFixed(1)} MB)`);
  assert.ok(conInventario.actual < 200, `the program holds ${conInventario.actual.toFixed(1)} MB`);
  assert.ok(conInventario.pico < 200, `the program held ${conInventario.pico.toFixed(1)} MB at its peak`);
});
