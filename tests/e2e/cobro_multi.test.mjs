// The minimarket's checkout in pesos, dollars and bolívares, end to end in browser mode against
// the stand-in backend: its cashier scans two products and is paid in the three currencies at
// once (a bolívar part by pago móvil, completed with «completar»); the sale reaches the backend
// once, with payment rows that add up to the total. Then a sale paid in dollars with the change
// in dollars. Screens are saved at both window sizes.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pedir } from './programa.mjs';
import { capturar, entrar, escanear, escenarioNavegador, hasta, irAVender } from './escenario.mjs';

const esc = escenarioNavegador('murendal-cobro-multi-');

test('a minimarket sale paid in pesos, dollars and bolívares reaches the backend once', async () => {
  const pagina = await esc.abrir();
  const cajero = esc.nube.cuenta('Minimarket', 'cajero');
  const dueno = esc.nube.cuenta('Minimarket', 'dueno');
  await entrar(pagina, cajero);
  await hasta(async () => (await pedir(pagina, 'suscribir', { consulta: 'resumenCaja', params: {} })).filas[0]?.multiMoneda, 'the multi-currency configuration');
  const caja = await pedir(pagina, 'abrirCaja', { fondo: '20000' });

  await irAVender(pagina);
  await escanear(pagina, '7590000000010', 'Arroz 1 kg'); // 4.500
  await escanear(pagina, '7590000000034', 'Café molido 500 g'); // 16.000
  await pagina.locator('.boton-cobrar', { hasText: '20.500' }).waitFor();
  const antes = await (await esc.nube.como(dueno)).leer('ventas?select=id');

  await pagina.keyboard.press('F2');
  const dialogo = pagina.getByRole('dialog', { name: 'Cobrar' });
  await dialogo.getByText('Total a cobrar', { exact: true }).waitFor();
  // The dialog opens in the amount received in pesos. Outside the fields (a press on its text),
  // before any amount, a digit picks how the customer pays and the method's field takes the
  // focus: 3 is the card, with its reference; 1 is cash, whose received amount is then typed.
  await pagina.waitForFunction(() => document.activeElement?.id === 'multi-recibido');
  await dialogo.getByText('¿Cómo pagó?').click();
  await pagina.keyboard.press('3');
  await dialogo.getByText(/^Cobrar .+ por PUNTO$/).waitFor();
  await pagina.waitForFunction(() => document.activeElement?.getAttribute('placeholder') === 'Últimos 4 dígitos o más');
  await pagina.keyboard.type('12');
  await dialogo.getByRole('button', { name: 'Escribe la referencia' }).waitFor();
  await dialogo.getByText('¿Cómo pagó?').click();
  await pagina.keyboard.press('1');
  await dialogo.getByText('Escribe con cuánto paga, o toca «Exacto».').waitFor();
  await pagina.waitForFunction(() => document.activeElement?.closest('[role="dialog"]') && document.activeElement.getAttribute('placeholder') === '0');
  await pagina.keyboard.type('5');
  assert.equal(await dialogo.getByPlaceholder('0', { exact: true }).inputValue(), '5');
  await dialogo.getByRole('button', { name: /Dólares/ }).click();
  await dialogo.getByText('Total a cobrar · en Dólares').waitFor();
  await dialogo.getByText('Precio: 20.500 · ').waitFor();
  await dialogo.getByRole('button', { name: 'Exacto' }).waitFor();
  await capturar(pagina, 'cobro-multi-dolares');

  // Once an amount was entered, a digit outside the fields goes to the amount received, never
  // to another method: 8 is not «Combinado» any more, which is chosen with the pointer.
  await dialogo.getByText('¿Cómo pagó?').click();
  await pagina.keyboard.press('8');
  await pagina.waitForFunction(() => document.activeElement?.id === 'multi-recibido');
  assert.equal(await dialogo.getByLabel('Recibido (Dólares)', { exact: true }).inputValue(), '8');
  await dialogo.getByText(/^Cobrar .+ por EFECTIVO$/).waitFor();
  await dialogo.getByRole('button', { name: /Combinado/ }).click();
  await dialogo.getByText('Este ticket').waitFor();
  await dialogo.getByRole('button', { name: 'Falta por cubrir' }).waitFor();
  await dialogo.getByLabel('Pesos (COP)', { exact: true }).fill('10000');
  await dialogo.getByLabel('Dólares (US$)', { exact: true }).fill('1');
  await dialogo.getByLabel('Método en Bolívares (Bs)').selectOption('pago_movil');
  // The bolívares complete what pesos and dollars leave: 6.400 pesos at the cart's 112,33 make
  // 56,976 Bs, up to the cent so the ticket is covered.
  await dialogo.getByRole('button', { name: 'Falta Bs 56,98 · completar' }).click();
  assert.equal(await dialogo.getByLabel('Bolívares (Bs)', { exact: true }).inputValue(), '56.98');
  await dialogo.getByRole('button', { name: 'Escribe la referencia' }).waitFor();
  await dialogo.getByLabel('Referencia en Bolívares (Bs)').fill('0412-4521');
  await dialogo.getByText('Cubierto (en pesos)').waitFor();
  await dialogo.getByText('$20.500', { exact: true }).waitFor();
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
    const ventas = await (await esc.nube.como(dueno)).leer(`ventas?select=id,total,pago_detalle,cliente_venta_id&caja_sesion_id=eq.${caja.id}`);
    return ventas.length > 0 && ventas;
  }, 'the sale on the backend');
  assert.equal(venta.length, 1);
  assert.equal(Number(venta[0].total), 20500);
  const pagos = await (await esc.nube.como(dueno)).leer(`pagos?select=metodo,monto,voucher&venta_id=eq.${venta[0].id}`);
  assert.deepEqual(
    pagos.map((p) => [p.metodo, Number(p.monto), p.voucher ?? null]).sort(),
    [
      ['efectivo', 10000, null],
      ['efectivo', 4100, null],
      ['pago_movil', 6400, '0412-4521'],
    ].sort(),
  );
  const detalle = typeof venta[0].pago_detalle === 'string' ? JSON.parse(venta[0].pago_detalle) : venta[0].pago_detalle;
  assert.deepEqual(detalle.pagos, [
    { metodo: 'pago_movil', moneda: 'VES', monto: 56.98, referencia: '0412-4521' },
    { metodo: 'efectivo', moneda: 'USD', monto: 1 },
    { metodo: 'efectivo', moneda: 'COP', monto: 10000 },
  ]);
  assert.equal(detalle.vuelto, null);
  // Once, however many passes ran.
  await pedir(pagina, 'sincronizarTodo', { forzar: true });
  const despues = await (await esc.nube.como(dueno)).leer('ventas?select=id');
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
    const ventas = await (await esc.nube.como(dueno)).leer(`ventas?select=id,total,pago_detalle&caja_sesion_id=eq.${caja.id}`);
    return ventas.length === 2 && ventas.find((v) => v.id !== venta[0].id);
  }, 'the second sale on the backend');
  assert.equal(Number(segunda.total), 4500);
  const detalleDolares =
    typeof segunda.pago_detalle === 'string' ? JSON.parse(segunda.pago_detalle) : segunda.pago_detalle;
  assert.deepEqual(detalleDolares.pago, { metodo: 'efectivo', moneda: 'USD', monto: 5 });
  assert.deepEqual(detalleDolares.vuelto, { moneda: 'USD', monto: 3.9 });
  const pagosDolares = await (await esc.nube.como(dueno)).leer(`pagos?select=metodo,monto&venta_id=eq.${segunda.id}`);
  assert.deepEqual(
    pagosDolares.map((p) => [p.metodo, Number(p.monto)]),
    [['efectivo', 4500]],
  );
  await pagina.close();
});
