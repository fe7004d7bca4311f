// The minimarket's checkout in pesos, dollars and bolívares, end to end in browser mode against
// the stand-in backend: its cashier scans two products and is paid in the three currencies at
// once (a bolívar part by pago móvil, completed with «completar»); the sale reaches the backend
// once, with payment rows that add up to the total. Then a sale paid in dollars with the change
// in dollars. Screens are saved at both window sizes.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { iniciarNube } from './nube.mjs';
import { abrirChromium, carpetaTemporal, iniciar, pedir } from './programa.mjs';

let nube;
let perfil;
let programa;
let direccion;
let chromium;
const capturas = process.env.MURENDAL_CAPTURAS ?? join(process.cwd(), 'build', 'capturas');

before(async () => {
  mkdirSync(capturas, { recursive: true });
  nube = await iniciarNube();
  perfil = carpetaTemporal('murendal-cobro-multi-');
  programa = iniciar(
    ['--navegador', '--puerto', '0', '--datos', perfil.carpeta, '--backend', nube.url, '--clave-publica', nube.clave],
    { listo: /abra (http:\/\/127\.0\.0\.1:\d+\/)/ },
  );
  direccion = (await programa.coincidencia)[1];
  chromium = await abrirChromium();
});

after(async () => {
  await chromium?.cerrar();
  await programa?.detener();
  await nube?.detener();
  perfil?.borrar();
});

// The backend as the given account sees it (rows scoped to that account's business).
async function backend(cuenta, ruta) {
  const sesion = await fetch(new URL('/auth/v1/token?grant_type=password', nube.url), {
    method: 'POST',
    headers: { apikey: nube.clave, 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: cuenta.correo, password: cuenta.clave }),
  }).then((r) => r.json());
  const r = await fetch(new URL(`/rest/v1/${ruta}`, nube.url), {
    headers: { apikey: nube.clave, Authorization: `Bearer ${sesion.access_token}` },
  });
  assert.equal(r.status, 200, `GET ${ruta}`);
  return r.json();
}

async function hasta(condicion, que, esperaMs = 30000) {
  const limite = Date.now() + esperaMs;
  for (;;) {
    const v = await condicion();
    if (v) return v;
    if (Date.now() > limite) throw new Error(`sin ${que}`);
    await new Promise((r) => setTimeout(r, 400));
  }
}

async function capturar(pagina, nombre) {
  for (const [ancho, alto] of [
    [1280, 800],
    [1024, 700],
  ]) {
    await pagina.setViewportSize({ width: ancho, height: alto });
    await pagina.screenshot({ path: join(capturas, `${nombre}-${ancho}x${alto}.png`) });
  }
  await pagina.setViewportSize({ width: 1280, height: 800 });
}

const fila = (pagina, nombre) => pagina.locator('.fila-linea', { hasText: nombre });

async function escanear(pagina, codigo, nombre) {
  const campo = pagina.getByPlaceholder('Escanea o escribe el código…');
  // The catalogue comes down with the first sync.
  await hasta(async () => {
    await campo.fill(codigo);
    await campo.press('Enter');
    await pagina.waitForTimeout(200);
    return (await fila(pagina, nombre).count()) > 0;
  }, nombre);
}

test('a minimarket sale paid in pesos, dollars and bolívares reaches the backend once', async () => {
  const pagina = await chromium.navegador.newPage({ viewport: { width: 1280, height: 800 } });
  await pagina.goto(direccion);
  const cajero = nube.cuenta('Minimarket', 'cajero');
  const dueno = nube.cuenta('Minimarket', 'dueno');
  await pagina.getByText('Activar la caja').waitFor();
  await pagina.getByLabel('Correo electrónico').fill(cajero.correo);
  await pagina.getByLabel('Contraseña', { exact: true }).fill(cajero.clave);
  await pagina.getByRole('button', { name: 'Iniciar sesión' }).click();
  await pagina.locator('.barra-lateral').waitFor();
  await hasta(async () => (await pedir(pagina, 'suscribir', { consulta: 'resumenCaja', params: {} })).filas[0]?.multiMoneda, 'the multi-currency configuration');
  const caja = await pedir(pagina, 'abrirCaja', { fondo: '20000' });

  await pagina.locator('.menu-item', { hasText: 'Vender (POS)' }).first().click();
  await pagina.locator('.panel-carrito').waitFor();
  await escanear(pagina, '7590000000010', 'Arroz 1 kg'); // 4.500
  await escanear(pagina, '7590000000034', 'Café molido 500 g'); // 16.000
  await pagina.locator('.boton-cobrar', { hasText: '20.500' }).waitFor();
  const antes = await backend(dueno, 'ventas?select=id');

  await pagina.keyboard.press('F2');
  const dialogo = pagina.getByRole('dialog', { name: 'Cobrar' });
  await dialogo.getByText('Total a cobrar', { exact: true }).waitFor();
  // Cash in pesos is the first choice: the received field has the focus, so digits are typed.
  await pagina.waitForFunction(() => document.activeElement?.closest('[role="dialog"]') && document.activeElement.getAttribute('placeholder') === '0');
  await dialogo.getByRole('button', { name: /Dólares/ }).click();
  await dialogo.getByText('Total a cobrar · en Dólares').waitFor();
  await dialogo.getByText('Precio: 20.500 · ').waitFor();
  await dialogo.getByRole('button', { name: 'Exacto' }).waitFor();
  await capturar(pagina, 'cobro-multi-dolares');

  // Outside the fields a digit picks a method; 8 is «Combinado».
  await dialogo.getByText('¿Cómo pagó?').click();
  await pagina.keyboard.press('8');
  await dialogo.getByText('Este ticket').waitFor();
  await dialogo.getByRole('button', { name: 'Falta por cubrir' }).waitFor();
  await dialogo.getByLabel('Pesos (COP)', { exact: true }).fill('10000');
  await dialogo.getByLabel('Dólares (US$)', { exact: true }).fill('1');
  await dialogo.getByLabel('Método en Bolívares (Bs)').selectOption('pago_movil');
  // The bolívares complete what pesos and dollars leave: 6.400 pesos at 112,33 make 56 Bs.
  await dialogo.getByRole('button', { name: 'Falta Bs 56,00 · completar' }).click();
  assert.equal(await dialogo.getByLabel('Bolívares (Bs)', { exact: true }).inputValue(), '56');
  await dialogo.getByRole('button', { name: 'Escribe la referencia' }).waitFor();
  await dialogo.getByLabel('Referencia en Bolívares (Bs)').fill('0412-4521');
  await dialogo.getByText('Cubierto (en pesos)').waitFor();
  await dialogo.getByText('$20.390').waitFor();
  await dialogo.getByText('Cobrar 20.500 COMBINADO').waitFor();
  await capturar(pagina, 'cobro-multi-combinado');

  // Enter in the method list does nothing; in a field it charges.
  await dialogo.getByLabel('Método en Bolívares (Bs)').focus();
  await pagina.keyboard.press('Enter');
  await pagina.waitForTimeout(300);
  assert.equal(await dialogo.count(), 1);
  await dialogo.getByLabel('Pesos (COP)', { exact: true }).focus();
  await pagina.keyboard.press('Enter');
  await dialogo.waitFor({ state: 'detached' });
  await pagina.getByText('Venta cobrada · Pago móvil ✓').waitFor();
  await pagina.getByText('Escanea un producto para empezar.').waitFor();

  const venta = await hasta(async () => {
    await pedir(pagina, 'sincronizarTodo', { forzar: true });
    const ventas = await backend(dueno, `ventas?select=id,total,pago_detalle,cliente_venta_id&caja_sesion_id=eq.${caja.id}`);
    return ventas.length > 0 && ventas;
  }, 'the sale on the backend');
  assert.equal(venta.length, 1);
  assert.equal(Number(venta[0].total), 20500);
  const pagos = await backend(dueno, `pagos?select=metodo,monto,voucher&venta_id=eq.${venta[0].id}`);
  assert.deepEqual(
    pagos.map((p) => [p.metodo, Number(p.monto), p.voucher ?? null]).sort(),
    [
      ['efectivo', 10110, null],
      ['efectivo', 4100, null],
      ['pago_movil', 6290, '0412-4521'],
    ].sort(),
  );
  const detalle = typeof venta[0].pago_detalle === 'string' ? JSON.parse(venta[0].pago_detalle) : venta[0].pago_detalle;
  assert.deepEqual(detalle.pagos, [
    { metodo: 'pago_movil', moneda: 'VES', monto: 56, referencia: '0412-4521' },
    { metodo: 'efectivo', moneda: 'USD', monto: 1 },
    { metodo: 'efectivo', moneda: 'COP', monto: 10000 },
  ]);
  assert.equal(detalle.vuelto, null);
  // Once, however many passes ran.
  await pedir(pagina, 'sincronizarTodo', { forzar: true });
  const despues = await backend(dueno, 'ventas?select=id');
  assert.equal(despues.length, antes.length + 1);

  // Cash in dollars with the change in dollars: 4.500 pesos are $1.10; $5 leave $3.90.
  await escanear(pagina, '7590000000010', 'Arroz 1 kg');
  await pagina.locator('.boton-cobrar', { hasText: '4.500' }).waitFor();
  await pagina.keyboard.press('F2');
  await dialogo.getByRole('button', { name: /Dólares/ }).click();
  await pagina.keyboard.type('5');
  await dialogo.locator('.multi-resumen', { hasText: 'Vuelto' }).getByText('$16.000').waitFor();
  await dialogo.getByRole('button', { name: 'Dólares', exact: true }).last().click();
  await dialogo.locator('.multi-resumen', { hasText: 'Vuelto' }).getByText('$3.90').waitFor();
  await capturar(pagina, 'cobro-multi-vuelto-dolares');
  await dialogo.getByRole('button', { name: 'Cobrar (Enter)' }).click();
  await dialogo.waitFor({ state: 'detached' });
  await pagina.getByText('Venta cobrada · Efectivo ✓').waitFor();
  const segunda = await hasta(async () => {
    await pedir(pagina, 'sincronizarTodo', { forzar: true });
    const ventas = await backend(dueno, `ventas?select=id,total,pago_detalle&caja_sesion_id=eq.${caja.id}`);
    return ventas.length === 2 && ventas.find((v) => v.id !== venta[0].id);
  }, 'the second sale on the backend');
  assert.equal(Number(segunda.total), 4500);
  const detalleDolares =
    typeof segunda.pago_detalle === 'string' ? JSON.parse(segunda.pago_detalle) : segunda.pago_detalle;
  assert.deepEqual(detalleDolares.pago, { metodo: 'efectivo', moneda: 'USD', monto: 5 });
  assert.deepEqual(detalleDolares.vuelto, { moneda: 'USD', monto: 3.9 });
  const pagosDolares = await backend(dueno, `pagos?select=metodo,monto&venta_id=eq.${segunda.id}`);
  assert.deepEqual(
    pagosDolares.map((p) => [p.metodo, Number(p.monto)]),
    [['efectivo', 4500]],
  );
  await pagina.close();
});
