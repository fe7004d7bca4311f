// The back office's home and reports end to end in browser mode against the stand-in
// backend: the owner's dashboard after a few sales charged as the sale screen charges them
// (each counted once before and after it uploads and comes down), the 30-day CSV downloaded and
// read back byte for byte, and the screens captured at 1280×800 and 1024×700.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { escenarioNavegador, capturar, hasta, venderUno } from './escenario.mjs';
import { pedir } from './programa.mjs';

const esc = escenarioNavegador('murendal-inicio-');

const panel = async (pagina) => (await pedir(pagina, 'suscribir', { consulta: 'panel', params: {} })).valor;
const filas = async (pagina, consulta) => (await pedir(pagina, 'suscribir', { consulta, params: {} })).filas;
const fmt = (n) => n.toLocaleString('es-CO', { maximumFractionDigits: 3 });

test("the owner's dashboard counts each queued sale once, and the report's CSV is saved as the core built it", async () => {
  const cuenta = esc.nube.cuenta('Farmacia', 'dueno');
  const pagina = await esc.abrir({ acceptDownloads: true });
  await pagina.getByLabel('Correo electrónico').fill(cuenta.correo);
  await pagina.getByLabel('Contraseña', { exact: true }).fill(cuenta.clave);
  await pagina.getByRole('button', { name: 'Iniciar sesión' }).click();
  await pagina.getByRole('heading', { name: 'Resumen' }).waitFor({ timeout: 30000 });
  // The catalogue came down, so the figures start from the demo's own sales.
  await hasta(async () => (await pedir(pagina, 'tarjetasVenta')).length > 0, 'the catalogue');
  const antes = await panel(pagina);

  // Three sales in the owner's box: in cash, part card and part cash, by transfer.
  await pedir(pagina, 'abrirCaja', { fondo: '0' });
  const simple = (metodo, cambios = {}) => () => ({ modo: 'simple', metodo, recibido: '', efectivoMixto: '', voucher: '', ...cambios });
  const ventas = [
    { formulario: (cobro) => simple('efectivo', { recibido: String(cobro.total) })(), efectivo: (precio) => precio },
    { formulario: simple('mixto', { efectivoMixto: '300', voucher: '77' }), efectivo: () => 300 },
    { formulario: simple('transferencia'), efectivo: () => 0 },
  ];
  let suma = 0;
  let efectivo = 0;
  for (const v of ventas) {
    const { precio } = await venderUno(pagina, { formulario: v.formulario });
    suma += precio;
    efectivo += v.efectivo(precio);
  }
  const esperado = async () => {
    const p = await panel(pagina);
    assert.equal(p.totalHoy, antes.totalHoy + suma);
    assert.equal(p.numHoy, antes.numHoy + 3);
    assert.equal(p.efectivoHoy, antes.efectivoHoy + efectivo);
    return p;
  };
  const queued = await esperado();
  const tarjeta = pagina.locator('.ini-cifra', { hasText: 'Ventas de hoy' });
  await tarjeta.getByText(fmt(queued.totalHoy), { exact: true }).waitFor();
  await pagina.locator('.ini-cifra', { hasText: 'Efectivo de hoy' }).getByText(fmt(queued.efectivoHoy)).waitFor();
  await capturar(pagina, 'inicio-dueno', { completa: true });

  // Uploaded and come down: still once each.
  for (let i = 0; i < 20; i++) {
    await pedir(pagina, 'sincronizarTodo', { forzar: true });
    const n = (await filas(pagina, 'ventasPendientesConteo'))[0]?.n ?? 0;
    if (n === 0) break;
    await pagina.waitForTimeout(500);
  }
  await pedir(pagina, 'sincronizarTodo', { forzar: true });
  await esperado();

  // The report and its CSV: the file the browser saves is the core's text, byte for byte.
  await pagina.getByRole('button', { name: 'Reportes', exact: true }).click();
  await pagina.getByRole('heading', { name: 'Reportes' }).waitFor();
  await pagina.locator('.ini-cifra', { hasText: 'Ventas netas' }).waitFor();
  await capturar(pagina, 'reportes', { completa: true });
  const [descarga] = await Promise.all([
    pagina.waitForEvent('download'),
    pagina.getByRole('button', { name: 'Exportar reporte' }).click(),
  ]);
  assert.equal(descarga.suggestedFilename(), 'reporte-30-dias.csv');
  const guardado = readFileSync(await descarga.path());
  const { texto } = await pedir(pagina, 'csvReporte');
  assert.deepEqual(guardado, Buffer.from(texto, 'utf8'));
  assert.notEqual(guardado[0], 0xef, 'no byte-order mark');
  const lineas = guardado.toString('utf8').split('\n');
  assert.equal(lineas.length, 31);
  assert.equal(lineas[0], 'Dia,Ventas');
  for (const l of lineas.slice(1)) assert.match(l, /^\d{1,2},-?\d+(\.\d+)?$/);

  for (const [boton, titulo, nombre] of [
    ['Ventas diarias', 'Ventas diarias', 'ventas-diarias'],
    ['Auditoría del día', 'Auditoría del día', 'auditoria'],
    ['Rentabilidad', 'Rentabilidad', 'rentabilidad'],
  ]) {
    const b = pagina.getByRole('button', { name: boton, exact: true });
    if ((await b.count()) === 0) continue; // a section the menu does not list for this business
    await b.click();
    await pagina.getByRole('heading', { name: titulo }).waitFor();
    await pagina.waitForTimeout(300);
    await capturar(pagina, nombre, { completa: true });
  }
  await pagina.close();
});
