// Money that adds up at every write, end to end in browser mode against the stand-in backend,
// typed into the real fields as a cashier would: the ice-cream parlour's weighed sale has one
// total on the device and on the backend, half a peso is refused where it is typed (the mixed
// cash part, the cash received, a credit payment), a cash-out larger than the drawer is refused
// and an unreadable quantity says why; the minimarket's combined payment is charged only once it
// covers the ticket, and «completar» covers it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pedir } from './programa.mjs';
import {
  capturar,
  deudaDeCliente,
  entrar,
  escanear,
  escenarioNavegador,
  filaCarrito,
  hasta,
  ir,
  irAVender,
  subidoHasta,
} from './escenario.mjs';

const esc = escenarioNavegador('murendal-cuadre-');

const suma = (filas, columna) => filas.reduce((s, f) => s + Number(f[columna]), 0);

test('the ice-cream parlour: 0,111 kg is 1.664 everywhere; half a peso and a huge cash-out are refused', async () => {
  const pagina = await esc.abrir();
  const dueno = esc.nube.cuenta('Heladería', 'dueno');
  const nube = await esc.nube.como(dueno);
  await entrar(pagina, dueno);
  await irAVender(pagina, { fondo: '17.930' });

  // 0,111 kg of ice cream at 14.990 the kilo is 1.663,89: the weight dialog, the cart and the
  // checkout say 1.664.
  await pagina.locator('.tarjeta-producto', { hasText: 'Helado por kilo' }).click();
  const peso = pagina.getByRole('dialog', { name: 'Helado por kilo' });
  await peso.getByLabel('Peso (kg)').fill('0,111');
  await peso.locator('.total-peso', { hasText: '1.664' }).waitFor();
  await peso.getByRole('button', { name: 'Agregar' }).click();
  await filaCarrito(pagina, 'Helado por kilo').waitFor();
  await pagina.locator('.boton-cobrar', { hasText: '1.664' }).waitFor();

  await pagina.locator('.boton-cobrar').click();
  const cobro = pagina.getByRole('dialog', { name: 'Cobrar' });
  // Two pesos fifty in cash and the rest by card: no card terminal charges half a peso.
  await cobro.getByRole('radio', { name: 'Mixto' }).click();
  await cobro.getByLabel('Monto en efectivo').fill('2,50');
  await cobro.getByPlaceholder('Ej. 123456').fill('004512');
  await cobro.getByRole('button', { name: /^Cobrar 1\.664/ }).click();
  await cobro.getByText('Escribe el monto sin decimales.').waitFor();
  await capturar(pagina, 'cuadre-mixto-fraccion');
  // Cash received with a fraction of a peso gives no change of a fraction: refused too.
  await cobro.getByRole('radio', { name: 'Efectivo' }).click();
  await cobro.getByLabel('Monto recibido').fill('1999.6');
  await cobro.getByRole('button', { name: /^Cobrar 1\.664/ }).click();
  await cobro.getByText('Escribe el monto sin decimales.').waitFor();
  assert.equal((await pedir(pagina, 'suscribir', { consulta: 'resumenCaja', params: {} })).filas[0].nVentas, 0);
  await cobro.getByLabel('Monto recibido').fill('2.000');
  await cobro.locator('.cobro-cambio', { hasText: '336' }).waitFor();
  await cobro.getByRole('button', { name: /^Cobrar 1\.664/ }).click();
  const post = pagina.getByRole('dialog', { name: 'Venta completada' });
  await post.getByText('¡Venta completada! ✓').waitFor();
  await pagina.keyboard.press('Enter'); // "No imprimir"
  await pagina.getByText('Venta cobrada · Efectivo ✓').waitFor();
  assert.equal((await pedir(pagina, 'ultimoTicket')).total, 1664);

  // The backend's copy: its total, its lines and its payment are the 1.664 charged.
  const [caja] = (await pedir(pagina, 'suscribir', { consulta: 'resumenCaja', params: {} })).filas.map((r) => r.caja);
  const venta = await subidoHasta(
    pagina,
    async () => (await nube.leer(`ventas?select=id,total&caja_sesion_id=eq.${caja.id}`))[0],
    'the sale on the backend',
  );
  assert.equal(Number(venta.total), 1664);
  assert.equal(suma(await nube.leer(`venta_items?select=subtotal&venta_id=eq.${venta.id}`), 'subtotal'), 1664);
  assert.equal(suma(await nube.leer(`pagos?select=monto&venta_id=eq.${venta.id}`), 'monto'), 1664);

  // A quantity that can't be read says why, in the dialog, and the line keeps its quantity.
  await pagina.locator('.tarjeta-producto', { hasText: 'Agua mineral 500 ml' }).click();
  await filaCarrito(pagina, 'Agua mineral 500 ml').getByTitle('Escribir la cantidad').click();
  const cantidad = pagina.getByRole('dialog', { name: 'Agua mineral 500 ml' });
  for (const texto of ['1e30', 'NaN', '12abc', '1,234.56']) {
    await cantidad.getByLabel('Cantidad').fill(texto);
    await cantidad.getByRole('button', { name: 'Listo' }).click();
    await cantidad.getByText('Escribe un número.').waitFor();
    if (texto === '1,234.56') await capturar(pagina, 'cuadre-cantidad-ilegible');
    await cantidad.getByText('Escribe un número.').waitFor({ state: 'detached' }); // the message's time is up
  }
  await cantidad.getByLabel('Cantidad').fill('2,5'); // rounded down to whole units
  await cantidad.getByRole('button', { name: 'Listo' }).click();
  await cantidad.waitFor({ state: 'detached' });
  await pagina.locator('.boton-cobrar', { hasText: '2.000' }).waitFor();

  // A cash-out of 999.999.999 from a drawer of 19.594 is a slipped key: refused, naming the drawer.
  await pagina.keyboard.press('F7');
  const dialogo = pagina.getByRole('dialog');
  await dialogo.getByRole('tab', { name: 'Entradas / salidas' }).waitFor();
  await dialogo.getByLabel('Monto').fill('999.999.999');
  await dialogo.getByLabel('Motivo').fill('Proveedor');
  await dialogo.getByRole('button', { name: 'Agregar' }).click();
  await dialogo.getByText('No hay tanto efectivo: en el cajón debería haber $19.594.').waitFor();
  await dialogo.getByText('Sin movimientos en este turno.').waitFor();
  await capturar(pagina, 'cuadre-salida-mayor');
  await pagina.keyboard.press('Escape');
  await dialogo.waitFor({ state: 'detached' });
  const [resumen] = (await pedir(pagina, 'suscribir', { consulta: 'resumenCaja', params: {} })).filas;
  assert.equal(resumen.salidas, 0);
  assert.equal(resumen.esperado, 19594);

  // A credit payment of "0,001" pesos is refused where it is typed; the debt stays whole.
  const cliente = await deudaDeCliente(nube, 20000);
  await pagina.getByRole('button', { name: 'Inicio' }).click();
  await ir(pagina, 'Crédito', 'Crédito (fiado)');
  const deudor = pagina.locator('.bo-fila-boton', { hasText: cliente.nombre });
  await hasta(async () => {
    await pedir(pagina, 'sincronizarTodo', { forzar: true }).catch(() => {});
    return (await deudor.count()) > 0;
  }, 'the debt on this device');
  await deudor.click();
  await pagina.getByLabel('¿Cómo pagó?').selectOption('transferencia');
  for (const monto of ['0,001', '2,50']) {
    await pagina.getByLabel('Monto del abono').fill(monto);
    await pagina.getByRole('button', { name: 'Registrar abono' }).click();
    await pagina.getByText('Escribe el monto sin decimales.').waitFor();
  }
  await capturar(pagina, 'cuadre-abono-fraccion');
  await deudor.getByText('20.000').waitFor();
  assert.equal((await pedir(pagina, 'suscribir', { consulta: 'movimientosCredito', params: { cliente_id: cliente.id } })).filas.length, 1);
  await pagina.close();
});

test('the minimarket: 24.300 paid with 10.000 pesos, 2 dollars and «completar» in bolívares', async () => {
  const pagina = await esc.abrir();
  const dueno = esc.nube.cuenta('Minimarket', 'dueno');
  const nube = await esc.nube.como(dueno);
  await entrar(pagina, dueno);
  await hasta(async () => (await pedir(pagina, 'suscribir', { consulta: 'resumenCaja', params: {} })).filas[0]?.multiMoneda, 'the multi-currency configuration');
  await irAVender(pagina, { fondo: '20.000' });
  await escanear(pagina, '7590000000034', 'Café molido 500 g'); // 16.000
  await escanear(pagina, '7590000000010', 'Arroz 1 kg'); // 4.500
  await escanear(pagina, '7590000000027', 'Harina de maíz 1 kg'); // 3.800
  await pagina.locator('.boton-cobrar', { hasText: '24.300' }).waitFor();
  const { refTexto } = await pedir(pagina, 'carritoActual');

  await pagina.keyboard.press('F2');
  const cobro = pagina.getByRole('dialog', { name: 'Cobrar' });
  await cobro.getByText('¿Cómo pagó?').click();
  await pagina.keyboard.press('8'); // «Combinado»
  await cobro.getByText('Este ticket').waitFor();
  // One dollar and one bolívar figure: the ticket's reference, "Este ticket" and "Falta" agree.
  const [, dolares, bolivares] = refTexto ? ['', ...refTexto.split(' · ')] : [];
  await cobro.getByText(`$24.300 · ${dolares} · ${bolivares}`).waitFor();
  await cobro.getByRole('button', { name: `Falta ${bolivares} · completar` }).waitFor();
  await cobro.getByRole('button', { name: `Falta ${dolares} · completar` }).waitFor();

  await cobro.getByLabel('Pesos (COP)', { exact: true }).fill('10.000');
  await cobro.getByLabel('Dólares (US$)', { exact: true }).fill('2');
  // Whole bolívares short of the rest leave pesos uncollected: not charged.
  await cobro.getByLabel('Bolívares (Bs)', { exact: true }).fill('54');
  await cobro.getByRole('button', { name: 'Falta por cubrir' }).waitFor();
  assert.equal(await cobro.getByRole('button', { name: 'Falta por cubrir' }).isDisabled(), true);
  await cobro.locator('.multi-resumen', { hasText: 'Falta' }).getByText('$38', { exact: true }).waitFor();
  await capturar(pagina, 'cuadre-combinado-corto');
  await cobro.getByLabel('Bolívares (Bs)', { exact: true }).fill('');
  await cobro.getByRole('button', { name: /^Falta Bs .* · completar$/ }).click();
  assert.equal(await cobro.getByLabel('Bolívares (Bs)', { exact: true }).inputValue(), '54.34');
  await cobro.getByText('Vuelto (en pesos)').waitFor();
  await cobro.getByText('Cobrar 24.300 COMBINADO').waitFor();
  await capturar(pagina, 'cuadre-combinado-completo');
  await cobro.getByRole('button', { name: 'Cobrar (Enter)' }).click();
  await cobro.waitFor({ state: 'detached' });
  await pagina.getByText('Venta cobrada · Efectivo ✓').waitFor();

  const [{ caja }] = (await pedir(pagina, 'suscribir', { consulta: 'resumenCaja', params: {} })).filas;
  const venta = await subidoHasta(
    pagina,
    async () => (await nube.leer(`ventas?select=id,total,pago_detalle&caja_sesion_id=eq.${caja.id}`))[0],
    'the sale on the backend',
  );
  assert.equal(Number(venta.total), 24300);
  assert.equal(suma(await nube.leer(`pagos?select=monto&venta_id=eq.${venta.id}`), 'monto'), 24300);
  const detalle = typeof venta.pago_detalle === 'string' ? JSON.parse(venta.pago_detalle) : venta.pago_detalle;
  assert.deepEqual(
    detalle.pagos.map((p) => [p.moneda, p.monto]),
    [['VES', 54.34], ['USD', 2], ['COP', 10000]],
  );
  await pagina.close();
});
