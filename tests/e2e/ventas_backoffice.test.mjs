// Back office end to end in browser mode against the stand-in backend: the sales list, a
// return of one line of a sale (a cash refund without an open session refused
// first), an expense typed with a grouping mark and a payment on credit; each reaches the
// backend exactly once. The screens are captured at 1280×800 and 1024×700 on the way.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { deudaDeCliente, escenarioNavegador, capturar } from './escenario.mjs';
import { pedir } from './programa.mjs';

const esc = escenarioNavegador('murendal-ventas-');


// Syncs until the check holds (the outbox uploads, then the copies come down).
async function sincronizarHasta(pagina, comprobar) {
  for (let i = 0; i < 20; i++) {
    await pedir(pagina, 'sincronizarTodo', { forzar: true }).catch(() => {}); // a pass already running: try again
    if (await comprobar()) return;
    await pagina.waitForTimeout(500);
  }
  assert.fail('no se sincronizó a tiempo');
}

test('a return, an expense and a payment on credit reach the backend once', async () => {
  const cuenta = esc.nube.cuenta('Minimarket', 'dueno');
  const remoto = await esc.nube.como(cuenta);
  // Two sales made on another device before this one signs in.
  const productos = await remoto.leer('productos?select=id,precio_venta&es_servicio=eq.false&limit=2');
  for (const p of productos) {
    const precio = Number(p.precio_venta);
    await remoto.rpc('crear_venta', {
      p_items: [{ producto_id: p.id, cantidad: 2, precio }],
      p_pagos: [{ metodo: 'efectivo', monto: 2 * precio }],
      p_id: crypto.randomUUID(),
    });
  }
  const pagina = await esc.abrir();
  await pagina.getByLabel('Correo electrónico').fill(cuenta.correo);
  await pagina.getByLabel('Contraseña', { exact: true }).fill(cuenta.clave);
  await pagina.getByRole('button', { name: 'Iniciar sesión' }).click();

  // The sales came down: listed once each, registered.
  await pagina.getByRole('button', { name: 'Ventas', exact: true }).click();
  await pagina.getByRole('heading', { name: 'Ventas', exact: true }).waitFor();
  await pagina.locator('.bo-tabla tbody tr').first().waitFor({ timeout: 30000 });
  const ventasNube = await remoto.leer('ventas?select=id,folio,total');
  await pagina.getByText(`${ventasNube.length} venta(s) · total`).waitFor();
  await capturar(pagina, 'ventas');

  // A return of one unit of the first line of the newest sale.
  await pagina.getByRole('button', { name: 'Devoluciones' }).click();
  await pagina.getByRole('heading', { name: 'Devoluciones' }).waitFor();
  const primera = pagina.locator('.bo-fila-boton').first();
  await primera.waitFor();
  const folio = (await primera.locator('.fuerte').innerText()).replace('#', '');
  await pagina.getByPlaceholder('Buscar por folio…').fill(folio);
  await pagina.locator('.bo-fila-boton', { hasText: `#${folio}` }).first().click();
  await pagina.getByRole('heading', { name: `Venta #${folio}` }).waitFor();
  const cantidad = pagina.locator('input.bo-cantidad').first();
  await cantidad.fill('1');
  await pagina.getByLabel('Motivo').fill('Vencido');
  await capturar(pagina, 'devoluciones');
  // No cash session is open: a cash refund is refused where it was asked.
  await pagina.getByRole('button', { name: 'Registrar devolución' }).click();
  await pagina.getByText('No hay caja abierta. Ábrela para devolver en efectivo').waitFor();
  await pagina.getByLabel('Método de devolución').selectOption('transferencia');
  await pagina.getByRole('button', { name: 'Registrar devolución' }).click();
  await pagina.getByText('Devolución guardada · se registra al reconectar ✓').waitFor();

  const [venta] = await remoto.leer(`ventas?select=id&folio=eq.${folio}`);
  await sincronizarHasta(pagina, async () => (await remoto.leer(`devoluciones?select=id&venta_id=eq.${venta.id}`)).length > 0);
  await pagina.waitForTimeout(1000);
  await pedir(pagina, 'sincronizarTodo', { forzar: true }).catch(() => {});
  const devoluciones = await remoto.leer(`devoluciones?select=id,metodo,motivo&venta_id=eq.${venta.id}`);
  assert.equal(devoluciones.length, 1);
  assert.equal(devoluciones[0].metodo, 'transferencia');
  assert.equal(devoluciones[0].motivo, 'Vencido');
  const items = await remoto.leer(`devolucion_items?select=cantidad&devolucion_id=eq.${devoluciones[0].id}`);
  assert.deepEqual(items.map((i) => Number(i.cantidad)), [1]);

  // An expense typed with a grouping mark: 1.500 pesos.
  await pagina.getByRole('button', { name: 'Gastos fijos' }).click();
  await pagina.getByRole('heading', { name: 'Gastos', exact: true }).waitFor();
  await pagina.getByLabel('Categoría').selectOption('luz');
  await pagina.getByLabel('Descripción').fill('Luz del local');
  await pagina.getByLabel('Monto', { exact: true }).fill('1,5');
  await pagina.getByRole('button', { name: 'Guardar gasto' }).click();
  await pagina.getByText('Escribe el monto sin decimales.').waitFor();
  await pagina.getByLabel('Monto', { exact: true }).fill('1.500');
  await pagina.getByRole('button', { name: 'Guardar gasto' }).click();
  await pagina.getByText('Gasto guardado · se registra al reconectar ✓').waitFor();
  const periodo = await pagina.getByLabel('Periodo').inputValue();
  assert.match(periodo, /^\d{4}-\d{2}$/);
  await pagina.getByText(`Gastos del periodo ${periodo}: 1.500`).waitFor();
  await capturar(pagina, 'gastos');
  await sincronizarHasta(pagina, async () => (await remoto.leer('gastos_fijos?select=id')).length > 0);
  const gastos = await remoto.leer('gastos_fijos?select=categoria,monto,periodo,descripcion');
  assert.deepEqual(
    gastos.map((g) => [g.categoria, Number(g.monto), g.periodo, g.descripcion]),
    [['luz', 1500, periodo, 'Luz del local']],
  );
  // Uploaded and not yet come down, it still counts in the period.
  await pagina.getByText(`Gastos del periodo ${periodo}: 1.500`).waitFor();

  // A debt made on the web, then a payment on credit by transfer.
  const cliente = await deudaDeCliente(remoto, 20000);
  await pagina.getByRole('button', { name: 'Crédito' }).click();
  await pagina.getByRole('heading', { name: 'Crédito (fiado)' }).waitFor();
  const deudor = pagina.locator('.bo-fila-boton', { hasText: cliente.nombre });
  await deudor.waitFor({ timeout: 30000 });
  await deudor.click();
  await pagina.getByLabel('Monto del abono').fill('5000');
  await pagina.getByRole('button', { name: 'Registrar abono' }).click();
  await pagina.getByText('No hay caja abierta. Ábrela para recibir un abono en efectivo (así entra al cajón).').waitFor();
  await pagina.getByLabel('¿Cómo pagó?').selectOption('transferencia');
  await pagina.getByRole('button', { name: 'Registrar abono' }).click();
  await pagina.getByText('Abono registrado · se sube al reconectar ✓').waitFor();
  await pagina.locator('.bo-fila-boton', { hasText: '15.000' }).waitFor();
  await capturar(pagina, 'credito');
  await sincronizarHasta(
    pagina,
    async () => (await remoto.leer(`cuenta_movimientos?select=id&tipo=eq.abono&cliente_id=eq.${cliente.id}`)).length > 0,
  );
  const abonos = await remoto.leer(`cuenta_movimientos?select=monto,nota&tipo=eq.abono&cliente_id=eq.${cliente.id}`);
  assert.deepEqual(
    abonos.map((a) => [Number(a.monto), a.nota]),
    [[5000, 'Abono transferencia']],
  );

  await pagina.getByRole('button', { name: 'Clientes' }).click();
  await pagina.getByRole('heading', { name: /Clientes \(\d+\)/ }).waitFor();
  await capturar(pagina, 'clientes');
  await pagina.close();
});
