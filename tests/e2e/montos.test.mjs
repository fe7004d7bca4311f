// Amounts, rates and quantities typed as shops in Chile and Venezuela write them, end to end
// in browser mode against the stand-in backend: each typed into the real field, read by the
// core, and what reaches the backend is what the person meant (2.000 is two thousand pesos,
// 2,50 two and a half dollars), or it is refused in Spanish where it was typed and the backend
// is left as it was.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pedir } from './programa.mjs';
import {
  capturar,
  cobrarEnEfectivo,
  deudaDeCliente,
  entrar,
  escanear,
  escenarioNavegador,
  filaCarrito,
  hasta,
  irAVender,
  salir,
  subidoHasta,
} from './escenario.mjs';

const esc = escenarioNavegador('murendal-montos-');

test('the pharmacy: a fund of 2.500, a cash-out of 2.000, a count of 35.000, a manual price of 1.500, a purchase line of −5', async () => {
  const pagina = await esc.abrir();
  const dueno = esc.nube.cuenta('Farmacia', 'dueno');
  const nube = await esc.nube.como(dueno);
  await entrar(pagina, dueno);

  await pagina.getByRole('button', { name: 'Caja', exact: true }).click();
  await pagina.getByText('No hay caja abierta', { exact: true }).waitFor();
  await pagina.getByRole('button', { name: 'Abrir caja' }).click();
  const apertura = pagina.getByRole('dialog');
  await apertura.getByLabel('Fondo de apertura').fill('2.500');
  await apertura.locator('.vista-previa-monto', { hasText: '2.500' }).waitFor();
  await capturar(pagina, 'montos-fondo');
  await apertura.getByRole('button', { name: 'Abrir caja' }).click();
  await pagina.getByText('Caja abierta', { exact: true }).waitFor();
  await pagina.locator('.fila-caja', { hasText: 'Fondo de apertura' }).getByText('2.500', { exact: true }).waitFor();

  // A cash-out typed "2.000" is two thousand pesos out of the drawer.
  await pagina.getByRole('button', { name: 'Entradas / salidas' }).click();
  const dialogo = pagina.getByRole('dialog');
  await dialogo.getByLabel('Monto').fill('2,000');
  await dialogo.getByRole('button', { name: 'Agregar' }).click();
  await dialogo.getByText('¿2.000 o 2? Escribe 2.000 para dos mil.').waitFor();
  await dialogo.getByLabel('Monto').fill('2.000');
  await dialogo.getByLabel('Motivo').fill('Hielo');
  await dialogo.getByRole('button', { name: 'Agregar' }).click();
  await dialogo.locator('.lista-movimientos li', { hasText: 'Hielo' }).getByText('−2.000').waitFor();
  await capturar(pagina, 'montos-salida');
  // The close reads the count the same way: 35.000 + 2.500 of fund against 500 expected.
  await dialogo.getByRole('tab', { name: 'Cerrar turno' }).click();
  await dialogo.getByLabel('Efectivo de ventas contado').fill('35.000');
  await dialogo.locator('[data-prueba="veredicto"]').getByText('Sobran 37.000').waitFor();
  await pagina.keyboard.press('Escape');
  await dialogo.waitFor({ state: 'detached' });
  await pagina.locator('.fila-caja', { hasText: 'Entradas − salidas' }).getByText('-2.000').waitFor();
  const [resumen] = (await pedir(pagina, 'suscribir', { consulta: 'resumenCaja', params: {} })).filas;
  assert.equal(resumen.fondo, 2500);
  assert.equal(resumen.salidas, 2000);
  const movimiento = await subidoHasta(
    pagina,
    async () => (await nube.leer(`caja_movimientos?select=tipo,monto&caja_sesion_id=eq.${resumen.caja.id}`))[0],
    'the cash-out on the backend',
  );
  assert.deepEqual([movimiento.tipo, Number(movimiento.monto)], ['salida', 2000]);

  // A manual price typed "1.500" charges fifteen hundred pesos.
  await irAVender(pagina);
  await escanear(pagina, '7800000000011', 'Paracetamol');
  await filaCarrito(pagina, 'Paracetamol').getByRole('button', { name: '✎ Descuento' }).click();
  const precio = filaCarrito(pagina, 'Paracetamol').getByPlaceholder('precio');
  await precio.fill('1.500');
  await precio.press('Enter');
  await filaCarrito(pagina, 'Paracetamol').getByText('🏷 Descuento · antes 1.990').waitFor();
  await pagina.locator('.total-pagar', { hasText: '1.500' }).waitFor();
  await cobrarEnEfectivo(pagina, '2.000', '500');
  const venta = await subidoHasta(
    pagina,
    async () => (await nube.leer(`ventas?select=id,total&caja_sesion_id=eq.${resumen.caja.id}`))[0],
    'the sale on the backend',
  );
  assert.equal(Number(venta.total), 1500);
  const pagos = await nube.leer(`pagos?select=metodo,monto&venta_id=eq.${venta.id}`);
  assert.deepEqual(pagos.map((p) => [p.metodo, Number(p.monto)]), [['efectivo', 1500]]);

  // A purchase line of −5 is named and stops the purchase; "1.000" units are a thousand.
  await pagina.getByRole('button', { name: 'Inicio' }).click();
  await pagina.getByRole('button', { name: 'Compras' }).click();
  await pagina.getByRole('heading', { name: 'Compras / Recepción' }).waitFor();
  const nombre = 'Amoxicilina 500 mg x 21 cápsulas';
  await pagina.getByPlaceholder('Buscar producto para agregar…').fill('Amoxicilina');
  await pagina.locator('.selector-lista').getByRole('button', { name: nombre }).click();
  await pagina.getByLabel(`Cantidad de ${nombre}`).fill('-5');
  await pagina.getByLabel(`Costo de ${nombre}`).fill('2.100');
  await pagina.locator('.error-linea', { hasText: 'Cantidad: No puede ser negativo.' }).waitFor();
  await pagina.getByRole('button', { name: 'Guardar compra' }).click();
  await pagina.locator('.error-form', { hasText: `Cantidad de ${nombre}: No puede ser negativo.` }).waitFor();
  await capturar(pagina, 'montos-compra-negativa');
  assert.equal((await pedir(pagina, 'suscribir', { consulta: 'comprasPorSubir', params: {} })).filas.length, 0);
  await pagina.getByLabel(`Cantidad de ${nombre}`).fill('1.000');
  await pagina.locator('.total-compra', { hasText: '2.100.000' }).waitFor(); // 1.000 × 2.100, from the core
  await pagina.getByRole('button', { name: 'Guardar compra' }).click();
  await pagina.getByText('Compra guardada · se registra al reconectar ✓').waitFor();
  const compra = await subidoHasta(pagina, async () => (await nube.leer('compra_items?select=cantidad,costo_unit'))[0], 'the purchase');
  assert.deepEqual([Number(compra.cantidad), Number(compra.costo_unit)], [1000, 2100]);
  await salir(pagina);
  await pagina.close();
});

test('the minimarket: a rate of 4.150,5, "Exacto" in dollars, a blind count of 2,50 dollars, a rate of 4,000 refused, a credit payment of 1.000', async () => {
  const pagina = await esc.abrir();
  const cajero = esc.nube.cuenta('Minimarket', 'cajero');
  const dueno = esc.nube.cuenta('Minimarket', 'dueno');
  const nube = await esc.nube.como(dueno);
  const tasa = async () =>
    Number((await nube.leer('configuracion?select=cop_por_usd&id=eq.true'))[0].cop_por_usd);
  await entrar(pagina, cajero);
  await hasta(async () => (await pedir(pagina, 'suscribir', { consulta: 'resumenCaja', params: {} })).filas[0]?.ciego, 'the cashier profile');

  // The opening in place of the sale screen, with the day's rate typed the shop's way.
  await pagina.locator('.menu-item', { hasText: 'Vender (POS)' }).first().click();
  const apertura = pagina.locator('.apertura-vender');
  await apertura.getByLabel('Fondo de apertura').fill('20.000');
  await apertura.getByLabel('Pesos por dólar', { exact: true }).fill('4.150,5');
  await apertura.getByRole('button', { name: 'Abrir caja y vender' }).click();
  await pagina.locator('.panel-carrito').waitFor();
  assert.equal(await subidoHasta(pagina, async () => (await tasa()) === 4150.5 && 4150.5, 'the rate on the backend'), 4150.5);

  // A 3.800 sale at 4.150,5 pesos per dollar is $0.9156: "Exacto" pays $0.92 and records no
  // change (the fraction of a cent is kept, never handed out as 18 pesos).
  await escanear(pagina, '7590000000027', 'Harina de maíz 1 kg');
  await pagina.keyboard.press('F2');
  const cobro = pagina.getByRole('dialog', { name: 'Cobrar' });
  await cobro.getByRole('button', { name: /Dólares/ }).click();
  await cobro.getByText('Total a cobrar · en Dólares').waitFor();
  await pagina.keyboard.type('2.500');
  await cobro.getByText('¿2.500 o 2,5? Escribe 2500 para dos mil quinientos.').waitFor();
  await cobro.getByRole('button', { name: 'Revisa el monto' }).waitFor();
  await capturar(pagina, 'montos-cobro-ambiguo');
  await cobro.getByRole('button', { name: 'Exacto' }).click();
  await cobro.locator('.multi-resumen', { hasText: 'Vuelto' }).getByText('$0', { exact: true }).waitFor();
  await cobro.getByRole('button', { name: 'Cobrar (Enter)' }).click();
  await pagina.getByText('Venta cobrada · Efectivo ✓').waitFor();

  // A blind close with two dollars and fifty cents in the drawer.
  await pagina.locator('.barra-caja').getByRole('button', { name: 'Cerrar caja' }).click();
  const cierre = pagina.getByRole('dialog');
  await cierre.getByLabel('Dólares', { exact: true }).fill('2,50');
  await cierre.getByLabel('Pesos', { exact: true }).fill('20.000');
  await capturar(pagina, 'montos-cierre-ciego');
  await cierre.getByRole('button', { name: 'Cerrar caja' }).click();
  await pagina.getByRole('dialog', { name: 'Cerrar caja' }).getByRole('button', { name: 'Cerrar caja' }).click();
  await pagina.getByText('Caja cerrada ✓').waitFor();
  const [sesion] = (await pedir(pagina, 'suscribir', { consulta: 'resumenCaja', params: {} })).filas;
  assert.equal(sesion.caja, null);
  await pagina.getByRole('button', { name: 'Listo' }).click();
  const cerrada = await subidoHasta(
    pagina,
    async () => (await nube.leer('caja_sesiones?select=estado,cierre_monedas&estado=eq.cerrada'))[0],
    'the close on the backend',
  );
  const monedas = typeof cerrada.cierre_monedas === 'string' ? JSON.parse(cerrada.cierre_monedas) : cerrada.cierre_monedas;
  const dolares = monedas.efectivo.find((f) => f.moneda === 'USD');
  assert.equal(dolares.contado, 2.5);
  assert.equal(monedas.efectivo.find((f) => f.moneda === 'COP').contado, 20000);
  const [venta] = await nube.leer('ventas?select=total,pago_detalle');
  const detalle = typeof venta.pago_detalle === 'string' ? JSON.parse(venta.pago_detalle) : venta.pago_detalle;
  assert.equal(Number(venta.total), 3800);
  assert.deepEqual(detalle.pago, { metodo: 'efectivo', moneda: 'USD', monto: 0.92 });
  assert.equal(detalle.vuelto, null);

  // The owner's settings: "4,000" could be four thousand or four, and is refused as such.
  await entrar(pagina, dueno);
  await pagina.locator('.menu-item', { hasText: 'Configuración' }).first().click();
  const campo = pagina.getByLabel('Pesos colombianos por 1 US$');
  await hasta(async () => (await campo.inputValue()) === '4150.5', 'the stored rate in the field');
  await campo.fill('4,000');
  await pagina.getByRole('button', { name: 'Guardar ajustes' }).click();
  await pagina.getByText('¿4.000 o 4? Escribe 4.000 para cuatro mil.').waitFor();
  await pagina.getByText('No se guardó nada: corrige la tasa marcada.').waitFor();
  await capturar(pagina, 'montos-ajustes-ambiguo');
  await pedir(pagina, 'sincronizarTodo', { forzar: true }).catch(() => {});
  assert.equal(await tasa(), 4150.5);
  // "4.000" is four thousand, as the settings always read it.
  await campo.fill('4.000');
  await pagina.getByRole('button', { name: 'Guardar ajustes' }).click();
  await pagina.getByText('Guardado ✓').waitFor();
  assert.equal(await subidoHasta(pagina, async () => (await tasa()) === 4000 && 4000, 'the new rate'), 4000);

  // A credit payment of "1.000" lowers a debt of 20.000 by a thousand.
  const cliente = await deudaDeCliente(nube, 20000);
  await pagina.getByRole('button', { name: 'Crédito' }).click();
  await pagina.getByRole('heading', { name: 'Crédito (fiado)' }).waitFor();
  const deudor = pagina.locator('.bo-fila-boton', { hasText: cliente.nombre });
  await hasta(async () => {
    await pedir(pagina, 'sincronizarTodo', { forzar: true }).catch(() => {});
    return (await deudor.count()) > 0;
  }, 'the debt on this device');
  await deudor.click();
  await pagina.getByLabel('Monto del abono').fill('1.000');
  await pagina.getByLabel('¿Cómo pagó?').selectOption('transferencia');
  await pagina.getByRole('button', { name: 'Registrar abono' }).click();
  await pagina.getByText('Abono registrado · se sube al reconectar ✓').waitFor();
  await pagina.locator('.bo-fila-boton', { hasText: cliente.nombre }).getByText('19.000').waitFor();
  const abono = await subidoHasta(
    pagina,
    async () => (await nube.leer(`cuenta_movimientos?select=monto&tipo=eq.abono&cliente_id=eq.${cliente.id}`))[0],
    'the payment on the backend',
  );
  assert.equal(Number(abono.monto), 1000);
  await pagina.close();
});
