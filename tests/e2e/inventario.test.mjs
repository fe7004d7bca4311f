// Inventory end to end in browser mode against the stand-in backend: a product with price
// options and an initial stock, a purchase received into two lots, an adjustment and a
// count; after a sync the backend's lots and stock are exactly the device's. The screens
// are captured at 1280×800 and 1024×700 on the way.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { escenarioNavegador, capturar, entrar, hasta } from './escenario.mjs';
import { pedir } from './programa.mjs';

const esc = escenarioNavegador('murendal-inventario-');

// The backend's rows, read as the signed-in owner.
const filasNube = async (cuenta, ruta) => (await esc.nube.como(cuenta)).leer(ruta);

async function elegir(pagina, placeholder, nombre) {
  await pagina.getByPlaceholder(placeholder).fill(nombre);
  await pagina.locator('.selector-lista').getByRole('button', { name: nombre }).click();
}

test('a product, a purchase in two lots, an adjustment and a count reach the backend exactly', async () => {
  const cuenta = esc.nube.cuenta('Farmacia', 'dueno');
  const pagina = await esc.abrir();
  await pagina.getByLabel('Correo electrónico').fill(cuenta.correo);
  await pagina.getByLabel('Contraseña', { exact: true }).fill(cuenta.clave);
  await pagina.getByRole('button', { name: 'Iniciar sesión' }).click();
  await pagina.getByRole('button', { name: 'Inventario', exact: true }).click();
  await pagina.getByRole('heading', { name: 'Inventario' }).waitFor();
  await pagina.locator('.fila-clic').first().waitFor({ timeout: 30000 }); // the catalogue came down
  await capturar(pagina, 'inventario');

  // A new product with a price option and an initial stock of 5.
  const nombreA = `Yogur griego ${Date.now() % 100000}`;
  const nombreB = `Kéfir natural ${Date.now() % 100000}`;
  await pagina.getByRole('button', { name: 'Nuevo producto' }).click();
  const dialogo = pagina.getByRole('dialog');
  await dialogo.getByLabel('Nombre', { exact: true }).fill(nombreA);
  await dialogo.getByLabel('Precio de venta').fill('1500');
  await dialogo.getByLabel('Stock mínimo').fill('3');
  await dialogo.getByLabel('Stock inicial').fill('5');
  await dialogo.getByLabel('Categoría nueva').fill('Lácteos frescos');
  await dialogo.getByRole('button', { name: /Más opciones/ }).click();
  await dialogo.getByRole('button', { name: 'Agregar opción' }).click();
  await dialogo.getByLabel('Nombre de la opción 1').fill('Pack x4');
  await dialogo.getByLabel('Precio de la opción 1').fill('5500');
  await capturar(pagina, 'editor');
  await dialogo.getByRole('button', { name: 'Guardar' }).click();
  await dialogo.waitFor({ state: 'detached' });
  await pagina.getByPlaceholder('Buscar por nombre, categoría o código de barras').fill(nombreA);
  const filaA = pagina.locator('.fila-clic', { hasText: nombreA });
  await filaA.waitFor();
  assert.match(await filaA.innerText(), /Lácteos frescos/);
  await pedir(pagina, 'guardarFichaProducto', { valores: { nombre: nombreB, precio_venta: '900' } });

  // A purchase of both, one lot each.
  await pagina.getByRole('button', { name: 'Compras' }).click();
  await pagina.getByRole('heading', { name: 'Compras / Recepción' }).waitFor();
  await elegir(pagina, 'Buscar producto para agregar…', nombreA);
  await elegir(pagina, 'Buscar producto para agregar…', nombreB);
  await pagina.getByLabel(`Cantidad de ${nombreA}`).fill('10');
  await pagina.getByLabel(`Costo de ${nombreA}`).fill('800');
  await pagina.getByLabel(`Vencimiento de ${nombreA}`).fill('2027-01-31');
  await pagina.getByLabel(`Lote de ${nombreA}`).fill('L-A1');
  await pagina.getByLabel(`Cantidad de ${nombreB}`).fill('7');
  await pagina.getByLabel(`Costo de ${nombreB}`).fill('300');
  await pagina.getByLabel(`Lote de ${nombreB}`).fill('L-B1');
  await pagina.getByText('10.100').waitFor(); // 10 × 800 + 7 × 300, from the core
  await pagina.getByLabel('N° de factura').fill('F-2041');
  await capturar(pagina, 'compras');
  await pagina.getByRole('button', { name: 'Guardar compra' }).click();
  await pagina.getByText('Compra guardada · se registra al reconectar ✓').waitFor();
  // "por subir" while its record waits, and no longer once the backend took it, though its
  // folio comes with the next download of purchases.
  const reciente = pagina.locator('.entrada-reciente', { hasText: 'Factura F-2041' });
  await reciente.waitFor();
  await hasta(async () => !(await reciente.innerText()).includes('por subir'), 'the purchase uploaded');
  await pagina.getByText('Nada pendiente.').waitFor();

  // An adjustment: 15 (5 + the 10 received, queued or not yet come down) to 14.
  await pagina.getByRole('button', { name: 'Ajustar stock' }).click();
  await elegir(pagina, 'Buscar producto a ajustar…', nombreA);
  assert.equal(await pagina.getByLabel('Stock actual').inputValue(), '15');
  await pagina.getByLabel('Stock nuevo (real)').fill('14');
  await pagina.getByLabel('Motivo').selectOption('merma');
  await capturar(pagina, 'ajuste');
  // With the backend away the adjustment waits on this device: picked again, the product
  // starts from 14 and says which stock the inventory list still shows; the list agrees.
  await esc.nube.apagar();
  await pagina.getByRole('button', { name: 'Guardar ajuste' }).click();
  await pagina.getByText('Ajuste guardado · se aplica al sincronizar ✓').waitFor();
  await elegir(pagina, 'Buscar producto a ajustar…', nombreA);
  assert.equal(await pagina.getByLabel('Stock actual').inputValue(), '14');
  const nota = await pagina.locator('.nota-sin-sincronizar').innerText();
  await capturar(pagina, 'ajuste-sin-sincronizar');
  const [, sinSincronizar, enInventario] = nota.match(/^Incluye ([+-]\d+) de compras y ajustes de este equipo sin sincronizar; el inventario muestra (\d+)\.$/);
  assert.equal(Number(sinSincronizar) + Number(enInventario), 14);
  await pagina.getByRole('button', { name: 'Cambiar' }).click();
  await pagina.getByRole('button', { name: 'Inventario', exact: true }).click();
  await pagina.getByPlaceholder('Buscar por nombre, categoría o código de barras').fill(nombreA);
  assert.equal(await pagina.locator('.fila-clic', { hasText: nombreA }).locator('td').nth(4).innerText(), enInventario);
  await esc.nube.encender();

  // A count: A is 12 on the shelf, B as the system says.
  await pagina.getByRole('button', { name: 'Conteo diario' }).click();
  await elegir(pagina, 'Buscar producto a contar…', nombreA);
  await elegir(pagina, 'Buscar producto a contar…', nombreB);
  const filaConteo = pagina.locator('tr', { hasText: nombreA });
  assert.match(await filaConteo.innerText(), /14/);
  await pagina.getByLabel(`Contado de ${nombreA}`).fill('12');
  await pagina.getByLabel(`Contado de ${nombreB}`).fill('7');
  await capturar(pagina, 'conteo');
  await pagina.getByRole('button', { name: 'Guardar conteo (1)' }).click();
  await pagina.getByText('1 ajuste(s) guardados · se aplican al sincronizar ✓').waitFor();

  // Sync until nothing waits, then compare the lots on both sides.
  for (let i = 0; i < 10; i++) {
    await pedir(pagina, 'sincronizarTodo', { forzar: true });
    const [cuenta0] = await pedir(pagina, 'suscribir', { consulta: 'selector', params: { texto: nombreA } }).then(
      (r) => r.filas,
    );
    if (cuenta0 && cuenta0.stock === 12) break;
    await pagina.waitForTimeout(500);
  }
  const [productoA] = (await pedir(pagina, 'suscribir', { consulta: 'selector', params: { texto: nombreA } })).filas;
  const [productoB] = (await pedir(pagina, 'suscribir', { consulta: 'selector', params: { texto: nombreB } })).filas;
  assert.equal(productoA.stock, 12);
  assert.equal(productoB.stock, 7);
  const locales = (await pedir(pagina, 'suscribir', { consulta: 'vencimientos', params: {} })).filas;
  for (const p of [productoA, productoB]) {
    const nube_ = await filasNube(cuenta, `lotes?select=numero_lote,fecha_vencimiento,cantidad&producto_id=eq.${p.id}`);
    const stockNube = nube_.reduce((s, l) => s + Number(l.cantidad), 0);
    assert.equal(stockNube, p.stock, `${p.nombre}: ${JSON.stringify(nube_)}`);
    const enNube = nube_
      .filter((l) => Number(l.cantidad) > 0)
      .map((l) => `${l.numero_lote ?? '—'} ${l.fecha_vencimiento} ${Number(l.cantidad)}`)
      .sort();
    const enEquipo = locales
      .filter((l) => l.nombre === p.nombre)
      .map((l) => {
        const [d, m, a] = l.fecha.split('/');
        return `${l.numero_lote ?? '—'} ${a}-${m.padStart(2, '0')}-${d.padStart(2, '0')} ${l.cantidad}`;
      })
      .sort();
    assert.deepEqual(enEquipo, enNube);
  }
  const [remoto] = await filasNube(cuenta, `productos?select=opciones_precio,stock_minimo&id=eq.${productoA.id}`);
  assert.equal(remoto.stock_minimo, 3);
  assert.deepEqual(remoto.opciones_precio, [{ nombre: 'Pack x4', precio: 5500 }]);

  await pagina.getByRole('button', { name: 'Próximos a vencer' }).click();
  await pagina.getByRole('heading', { name: 'Vencimientos' }).waitFor();
  await capturar(pagina, 'vencimientos');
  await pagina.getByRole('button', { name: 'Inventario', exact: true }).click();
  await pagina.locator('.fila-clic', { hasText: nombreA }).first().waitFor();
  await pagina.close();
});

test("a write-off the backend refuses waits on the adjustment screen, which starts from the backend's stock", async () => {
  const cuenta = esc.nube.cuenta('Farmacia', 'dueno');
  const pagina = await esc.abrir();
  if (!(await pedir(pagina, 'sesion'))) await entrar(pagina, cuenta);
  await pagina.getByRole('button', { name: 'Ajustar stock' }).click();
  const candidatos = (await pedir(pagina, 'suscribir', { consulta: 'selector', params: { texto: 'a' } })).filas;
  const producto = candidatos.find((p) => p.stock >= 2 && !p.porPeso);
  assert.ok(producto, 'a product with stock');
  await elegir(pagina, 'Buscar producto a ajustar…', producto.nombre);
  assert.equal(Number(await pagina.getByLabel('Stock actual').inputValue()), producto.stock);

  await esc.nube.fallar({ tipo: 'estado', estado: 400, ruta: '/rest/v1/rpc/ajustar_stock', veces: 100000 });
  await pagina.getByLabel('Stock nuevo (real)').fill(String(producto.stock - 1));
  await pagina.getByLabel('Motivo').selectOption('merma');
  await pagina.getByRole('button', { name: 'Guardar ajuste' }).click();
  await pagina.getByText('Ajuste guardado · se aplica al sincronizar ✓').waitFor();
  const rechazados = pagina.locator('.rechazos-seccion');
  const fila = rechazados.locator('.rechazo', { hasText: producto.nombre });
  await fila.locator('.rechazo-cifra', { hasText: '-1 u.' }).waitFor({ timeout: 20000 });
  await fila.getByText(/fallo inyectado por la prueba/).waitFor();
  // It counts nowhere: picked again, the product starts from the backend's stock.
  await elegir(pagina, 'Buscar producto a ajustar…', producto.nombre);
  assert.equal(Number(await pagina.getByLabel('Stock actual').inputValue()), producto.stock);
  await capturar(pagina, 'ajuste-rechazado');

  // Discarded where it is listed: never sent, the owner told, the backend's stock as it was.
  await esc.nube.sanar();
  await fila.getByRole('button', { name: 'Descartar' }).click();
  const dialogo = pagina.getByRole('dialog');
  await dialogo.getByText(/No se subirá: el stock del sistema no cambia\.$/).waitFor();
  await dialogo.getByRole('button', { name: 'Descartar' }).click();
  await rechazados.waitFor({ state: 'detached' });
  const remoto = await esc.nube.como(cuenta);
  await hasta(
    async () =>
      (await remoto.leer(`notificaciones?select=titulo&titulo=eq.${encodeURIComponent('Ajuste de stock descartado')}`))
        .length === 1,
    'the owner told',
  );
  const lotes = await remoto.leer(`lotes?select=cantidad&producto_id=eq.${producto.id}`);
  assert.equal(lotes.reduce((s, l) => s + Number(l.cantidad), 0), producto.stock);
  await pagina.close();
});

test('a count whose stock moved while the shelf was counted is told, shows the new stock and is counted again', async () => {
  const cuenta = esc.nube.cuenta('Minimarket', 'dueno');
  const remoto = await esc.nube.como(cuenta);
  const [arroz] = await remoto.leer('productos?select=id,nombre,precio_venta&nombre=eq.Arroz%201%20kg');
  const stockNube = async () =>
    (await remoto.leer(`lotes?select=cantidad&producto_id=eq.${arroz.id}`)).reduce((s, l) => s + Number(l.cantidad), 0);
  const antes = await stockNube();
  const pagina = await esc.abrir();
  await entrar(pagina, cuenta);
  await pagina.getByRole('button', { name: 'Conteo diario' }).click();
  await pagina.getByRole('heading', { name: 'Conteo diario' }).waitFor();
  await elegir(pagina, 'Buscar producto a contar…', arroz.nombre);
  const fila = pagina.locator('tbody tr', { hasText: arroz.nombre });
  const sistema = fila.locator('td').nth(1);
  await hasta(async () => (await sistema.innerText()).trim() === String(antes), 'the backend stock as "Sistema"');

  // While the shelf is counted, another device sells two.
  await remoto.rpc('crear_venta', {
    p_items: [{ producto_id: arroz.id, cantidad: 2, precio: Number(arroz.precio_venta) }],
    p_pagos: [{ metodo: 'efectivo', monto: 2 * Number(arroz.precio_venta) }],
    p_id: crypto.randomUUID(),
  });
  await pagina.getByLabel(`Contado de ${arroz.nombre}`).fill(String(antes - 2));
  await pagina.getByRole('button', { name: 'Guardar conteo (1)' }).click();
  await pagina
    .getByText(`El stock cambió mientras contabas: ${arroz.nombre} (ahora ${antes - 2}). Cuenta de nuevo ese producto y guarda.`)
    .waitFor();
  await hasta(async () => (await sistema.innerText()).trim() === String(antes - 2), 'the new stock as "Sistema"');
  assert.equal(await pagina.getByLabel(`Contado de ${arroz.nombre}`).inputValue(), '');
  assert.equal((await fila.locator('td').nth(3).innerText()).trim(), '—');
  await capturar(pagina, 'conteo-cambio');

  // Counted again: one unit less than the system says; the backend ends at the count.
  await pagina.getByLabel(`Contado de ${arroz.nombre}`).fill(String(antes - 3));
  await pagina.getByRole('button', { name: 'Guardar conteo (1)' }).click();
  await pagina.getByText('1 ajuste(s) guardados · se aplican al sincronizar ✓').waitFor();
  await hasta(async () => (await stockNube()) === antes - 3, 'the count on the backend', 30000);
  await pagina.locator('.barra-lateral').getByText(/· 1 ventas/).waitFor({ timeout: 15000 });
  await pagina.close();
});
