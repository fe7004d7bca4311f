// Money and stock after a sync, end to end in browser mode against the stand-in backend: a
// return's cap once its header has come down without its lines; the minimarket's dollar sale
// with change and a cash-out, closed exactly (no difference on the device, on the backend or
// in the notice); and a new product's initial stock, never counted twice when a download
// takes its local lot before the backend applied it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pedir } from './programa.mjs';
import { capturar, entrar, escanear, escenarioNavegador, hasta, irAVender, leer } from './escenario.mjs';

const esc = escenarioNavegador('murendal-dinero-');

test('a returned unit still counts once the return came down without its lines', async () => {
  const dueno = esc.nube.cuenta('Minimarket', 'dueno');
  const remoto = await esc.nube.como(dueno);
  // A sale of 2 made on another device.
  const [arroz] = await remoto.leer('productos?select=id,precio_venta&nombre=eq.Arroz%201%20kg');
  const pId = crypto.randomUUID();
  await remoto.rpc('crear_venta', {
    p_items: [{ producto_id: arroz.id, cantidad: 2, precio: Number(arroz.precio_venta) }],
    p_pagos: [{ metodo: 'efectivo', monto: 2 * Number(arroz.precio_venta) }],
    p_id: pId,
  });
  const [venta] = await remoto.leer(`ventas?select=id,folio&cliente_venta_id=eq.${pId}`);
  const pagina = await esc.abrir();
  await entrar(pagina, dueno);
  await pagina.getByRole('button', { name: 'Devoluciones' }).click();
  await pagina.getByRole('heading', { name: 'Devoluciones' }).waitFor();
  const elegir = async () => {
    await pagina.getByPlaceholder('Buscar por folio…').fill(String(venta.folio));
    await pagina.locator('.bo-fila-boton', { hasText: `#${venta.folio}` }).first().click();
    await pagina.getByRole('heading', { name: `Venta #${venta.folio}` }).waitFor();
  };
  await hasta(async () => {
    await pagina.getByPlaceholder('Buscar por folio…').fill(String(venta.folio));
    return (await pagina.locator('.bo-fila-boton', { hasText: `#${venta.folio}` }).count()) > 0;
  }, 'the sale on the device');
  await elegir();
  const cantidad = pagina.getByLabel('Devolver Arroz 1 kg');
  await cantidad.fill('1');
  await pagina.getByLabel('Método de devolución').selectOption('transferencia');
  await pagina.getByRole('button', { name: 'Registrar devolución' }).click();
  await pagina.getByText('Devolución guardada · se registra al reconectar ✓').waitFor();

  // It goes up; the light passes bring its header down, never its lines.
  const [devolucion] = await hasta(
    async () => (await remoto.leer(`devoluciones?select=id&venta_id=eq.${venta.id}`)).length > 0 &&
      remoto.leer(`devoluciones?select=id&venta_id=eq.${venta.id}`),
    'the return on the backend',
  );
  await hasta(async () => {
    const [dia] = await leer(pagina, 'ventasDelDia', {});
    return dia?.filas.some((f) => f.key === venta.id && f.devuelto > 0);
  }, 'the return header on the device');

  // The line offers one more, not two: asked for 2, the device refuses it on the spot.
  await elegir();
  await pagina.locator('tr', { hasText: 'Arroz 1 kg' }).getByText('ya devuelto 1').waitFor();
  await cantidad.fill('2');
  await pagina.getByRole('button', { name: 'Registrar devolución' }).click();
  await pagina.getByText('Arroz 1 kg: queda 1 por devolver.').waitFor();
  await capturar(pagina, 'devolucion-tope');
  await cantidad.fill('1');
  await pagina.getByRole('button', { name: 'Registrar devolución' }).click();
  await pagina.getByText('Devolución guardada · se registra al reconectar ✓').waitFor();
  // Nothing more is left to return, and the backend took both returns.
  await elegir();
  assert.equal(await cantidad.isDisabled(), true);
  const devueltas = await hasta(async () => {
    await pedir(pagina, 'sincronizarTodo', { forzar: false }).catch(() => {}); // a pass already running: try again
    const d = await remoto.leer(`devoluciones?select=id&venta_id=eq.${venta.id}`);
    return d.length === 2 && d;
  }, 'both returns on the backend');
  const items = await remoto.leer(
    `devolucion_items?select=cantidad&devolucion_id=in.(${devueltas.map((d) => d.id).join(',')})`,
  );
  assert.equal(items.reduce((s, i) => s + Number(i.cantidad), 0), 2);
  assert.ok(devueltas.some((d) => d.id === devolucion.id));
  const rechazos = (await leer(pagina, 'rechazados')).filter((r) => r.que.startsWith('Devolución'));
  assert.deepEqual(rechazos, []);
  await pagina.close();
});

test('a dollar sale with change and a cash-out close exactly on the device and the backend', async () => {
  const dueno = esc.nube.cuenta('Minimarket', 'dueno');
  const pagina = await esc.abrir();
  await entrar(pagina, dueno);
  await hasta(async () => (await leer(pagina, 'resumenCaja'))[0]?.multiMoneda, 'the multi-currency configuration');
  await irAVender(pagina, { fondo: '10000' });
  const [{ caja }] = await leer(pagina, 'resumenCaja');

  // Arroz, 4.500 pesos, paid with $5 and $3.90 back.
  await escanear(pagina, '7590000000010', 'Arroz 1 kg');
  await pagina.locator('.boton-cobrar', { hasText: '4.500' }).waitFor();
  await pagina.keyboard.press('F2');
  const cobro = pagina.getByRole('dialog', { name: 'Cobrar' });
  await cobro.getByText('Total a cobrar', { exact: true }).waitFor();
  await cobro.getByRole('button', { name: /Dólares/ }).click();
  await cobro.getByText('Total a cobrar · en Dólares').waitFor();
  await pagina.keyboard.type('5');
  await cobro.locator('.multi-resumen', { hasText: 'Vuelto' }).getByText('$16.000').waitFor();
  await cobro.getByRole('button', { name: 'Dólares', exact: true }).last().click();
  await cobro.locator('.multi-resumen', { hasText: 'Vuelto' }).getByText('$3.90').waitFor();
  await cobro.getByRole('button', { name: 'Cobrar (Enter)' }).click();
  await cobro.waitFor({ state: 'detached' });
  await pagina.getByText('Venta cobrada · Efectivo ✓').waitFor();

  // 2.000 pesos out of the drawer.
  await pagina.getByRole('button', { name: 'Inicio' }).click();
  await pagina.getByRole('button', { name: 'Caja', exact: true }).click();
  await pagina.getByText('Caja abierta', { exact: true }).waitFor();
  await pagina.getByRole('button', { name: 'Entradas / salidas' }).click();
  const dialogo = pagina.getByRole('dialog');
  await dialogo.getByLabel('Monto').fill('2000');
  await dialogo.getByLabel('Motivo').fill('Hielo');
  await dialogo.getByRole('button', { name: 'Agregar' }).click();
  await dialogo.getByText('Hielo').waitFor();
  await dialogo.getByRole('button', { name: 'Cerrar' }).first().click().catch(() => pagina.keyboard.press('Escape'));
  await dialogo.waitFor({ state: 'detached' }).catch(() => pagina.keyboard.press('Escape'));

  // The screen's rows add up to its expected cash: 10.000 + 4.500 − 2.000.
  await pagina.locator('[data-prueba="esperado"]').getByText('12.500').waitFor();
  await capturar(pagina, 'caja-dolares-salida');

  // The drawer counted exactly: the pesos with the fund, the dollars left of the change.
  await pagina.getByRole('button', { name: 'Cerrar caja' }).click();
  const cierre = pagina.getByRole('dialog');
  await cierre.getByText('Efectivo contado por moneda (con el fondo)').waitFor();
  await cierre.getByLabel('Pesos', { exact: true }).fill('8000');
  await cierre.getByLabel('Dólares', { exact: true }).fill('1.10');
  await cierre.getByText('esperado $8.000').waitFor();
  await cierre.getByText('esperado $1.10').waitFor();
  // Each currency's verdict is drawn once its count has been read back by the core.
  await cierre.getByText('✓ cuadra').nth(1).waitFor();
  assert.equal(await cierre.getByText('✓ cuadra').count(), 2);
  assert.equal(await cierre.getByText('No cuadra: ¿sabes por qué sobra o falta? (opcional)').count(), 0);
  await capturar(pagina, 'cierre-exacto');
  await cierre.getByRole('button', { name: 'Cerrar caja' }).click();
  await pagina.getByRole('dialog', { name: 'Cerrar caja' }).getByRole('button', { name: 'Cerrar caja' }).click();
  await pagina.locator('.lista-resultado li', { hasText: 'Dólares' }).getByText('✓').waitFor();
  await pagina.locator('.lista-resultado li', { hasText: 'Pesos' }).getByText('✓').waitFor();
  assert.equal(await pagina.locator('.lista-resultado .veredicto.falta, .lista-resultado .veredicto.sobra').count(), 0);

  const remoto = await esc.nube.como(dueno);
  const sesion = await hasta(async () => {
    await pedir(pagina, 'sincronizarTodo', { forzar: true }).catch(() => {}); // a pass already running: try again
    const [s] = await remoto.leer(`caja_sesiones?select=estado,monto_esperado,monto_contado,diferencia&id=eq.${caja.id}`);
    return s?.estado === 'cerrada' && s;
  }, 'the closed session on the backend');
  assert.equal(Number(sesion.monto_esperado), 12500);
  assert.equal(Number(sesion.monto_contado), 12500);
  assert.equal(Number(sesion.diferencia), 0);
  const avisos = await hasta(
    async () => (await remoto.leer(`notificaciones?select=titulo,detalle&id=eq.${caja.id}`)).filter(Boolean),
    'the owner notice',
  );
  assert.equal(avisos.length, 1);
  assert.equal(avisos[0].titulo, 'Cierre de caja: cuadró');
  assert.match(avisos[0].detalle, /^Esperado \$12\.500 · Contado \$12\.500\./);
  await pagina.close();
});

test('an initial stock counts once, whatever downloads come before the backend applies it', async () => {
  const dueno = esc.nube.cuenta('Farmacia', 'dueno');
  const remoto = await esc.nube.como(dueno);
  const pagina = await esc.abrir();
  await entrar(pagina, dueno);
  await pagina.getByRole('button', { name: 'Inventario', exact: true }).click();
  await pagina.locator('.fila-clic').first().waitFor({ timeout: 30000 }); // the catalogue came down

  // The backend refuses the adjustment for now: the initial stock stays queued.
  await esc.nube.fallar({ tipo: 'estado', estado: 503, ruta: '/rest/v1/rpc/ajustar_stock', veces: 100000 });
  const nombre = `Suero oral ${Date.now() % 100000}`;
  await pagina.getByRole('button', { name: 'Nuevo producto' }).click();
  const editor = pagina.getByRole('dialog');
  await editor.getByLabel('Nombre', { exact: true }).fill(nombre);
  await editor.getByLabel('Precio de venta').fill('2500');
  await editor.getByLabel('Stock inicial').fill('10');
  await editor.getByRole('button', { name: 'Guardar' }).click();
  await editor.waitFor({ state: 'detached' });
  const [producto] = await hasta(
    async () => (await remoto.leer(`productos?select=id&nombre=eq.${encodeURIComponent(nombre)}`)).length > 0 &&
      remoto.leer(`productos?select=id&nombre=eq.${encodeURIComponent(nombre)}`),
    'the product on the backend',
  );
  // A forced sync replaces the lots: the backend has none of this product yet.
  await pedir(pagina, 'sincronizarTodo', { forzar: true });
  assert.deepEqual(await remoto.leer(`lotes?select=id&producto_id=eq.${producto.id}`), []);

  await pagina.getByRole('button', { name: 'Ajustar stock' }).click();
  await pagina.getByPlaceholder('Buscar producto a ajustar…').fill(nombre);
  await pagina.locator('.selector-lista').getByRole('button', { name: nombre }).click();
  assert.equal(await pagina.getByLabel('Stock actual').inputValue(), '10');
  await pagina.getByLabel('Stock nuevo (real)').fill('10');
  await pagina.getByRole('button', { name: 'Guardar ajuste' }).click();
  await pagina.getByText('El stock nuevo es igual al actual.').waitFor();
  await capturar(pagina, 'ajuste-stock-inicial');

  // The backend back: the initial stock goes up once, and the device follows it.
  await esc.nube.sanar();
  await hasta(async () => {
    await pedir(pagina, 'reintentarAhora', {}).catch(() => {}); // nothing waiting to retry yet: the loop asks again
    await pedir(pagina, 'sincronizarTodo', { forzar: true }).catch(() => {}); // a pass already running: try again
    const [n] = await leer(pagina, 'pendientesConteo');
    return (n?.n ?? 1) === 0;
  }, 'nothing left to send');
  const lotes = await remoto.leer(`lotes?select=cantidad&producto_id=eq.${producto.id}`);
  assert.equal(lotes.reduce((s, l) => s + Number(l.cantidad), 0), 10);
  const [enEquipo] = (await pedir(pagina, 'suscribir', { consulta: 'selector', params: { texto: nombre } })).filas;
  assert.equal(enEquipo.stock, 10);
  assert.equal(await pagina.getByLabel('Stock actual').inputValue(), '10');
  await pagina.close();
});
