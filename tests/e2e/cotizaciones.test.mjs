// Quotes and the day's sales end to end in browser mode against the stand-in backend: a
// minimarket cashier saves the cart as a quote, finds it in the open quotes and loads it back;
// then changes the payment method of a sale the backend already holds (straight to it) and of
// one still queued (through the outbox), and the backend ends with the new method for both.
// Screenshots of each dialog at both window sizes go to MURENDAL_CAPTURAS (or build/capturas).
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pedir } from './programa.mjs';
import { capturar, escanear, escenarioNavegador, formularioMulti, hasta, irAVender, leer, venderUno } from './escenario.mjs';

// A sale paid in dollars cash without change.
// Five dollars in cash for a free amount of exactly five dollars (4.100 pesos each): no change,
// so the method can still change.
const enDolares = { montoLibre: '20500', formulario: () => formularioMulti({ monedaPago: 'USD', recibido: '5' }) };

const esc = escenarioNavegador('murendal-cotizaciones-');

async function abrirVenta(cuenta) {
  const pagina = await esc.abrir();
  // The device keeps its session between pages: sign in only the first time.
  await pagina.getByText('Activar la caja').or(pagina.locator('.barra-lateral')).first().waitFor();
  if (!(await pagina.locator('.barra-lateral').count())) {
    await pagina.getByLabel('Correo electrónico').fill(cuenta.correo);
    await pagina.getByLabel('Contraseña', { exact: true }).fill(cuenta.clave);
    await pagina.getByRole('button', { name: 'Iniciar sesión' }).click();
  }
  await irAVender(pagina);
  return pagina;
}

test('a quote is saved, listed and loaded back into the cart', async () => {
  const cajero = esc.nube.cuenta('Minimarket', 'cajero');
  const pagina = await abrirVenta(cajero);
  await escanear(pagina, '7590000000010', 'Arroz 1 kg');
  await escanear(pagina, '7590000000010');
  await pagina.waitForFunction(() => document.querySelector('.fila-linea .valor-cantidad')?.textContent === '2');
  const total = await pagina.locator('.total-pagar strong').textContent();

  await pagina.getByRole('button', { name: 'Guardar cotización' }).click();
  const guardar = pagina.getByRole('dialog', { name: 'Guardar cotización' });
  await guardar.getByText(`Total ${total}. El precio vale 7 días; se cobra completo al retirar.`).waitFor();
  await guardar.getByLabel('Cliente').fill('Ana Pérez');
  await guardar.getByLabel('Nota').fill('retira el sábado');
  await capturar(pagina, 'guardar-cotizacion');
  await guardar.getByRole('button', { name: 'Guardar' }).click();
  const whatsapp = pagina.getByRole('dialog', { name: 'Enviar cotización por WhatsApp' });
  await whatsapp.waitFor();
  await pagina.getByText('Cotización guardada ✓').waitFor();
  await pagina.getByText('Escanea un producto para empezar.').waitFor();
  await whatsapp.getByRole('button', { name: 'Cancelar' }).click();

  // A second quote, voided from the list after a modal question.
  await escanear(pagina, '7590000000010', 'Arroz 1 kg');
  await pagina.getByRole('button', { name: 'Guardar cotización' }).click();
  await guardar.getByLabel('Cliente').fill('Beto Ruiz');
  await guardar.getByRole('button', { name: 'Guardar' }).click();
  await whatsapp.getByRole('button', { name: 'Cancelar' }).click();
  await pagina.getByRole('button', { name: 'Cotizaciones' }).click();
  const lista = pagina.getByRole('dialog', { name: /Cotizaciones abiertas/ });
  const deBeto = lista.locator('.fila-cotizacion', { hasText: 'Beto Ruiz' });
  const anular = pagina.getByRole('dialog', { name: 'Anular cotización' });
  await deBeto.getByRole('button', { name: 'Anular' }).click();
  // The backend's number shows in the question once it has come down.
  await anular.getByText(/^¿Anular la cotización (#\d+ )?de Beto Ruiz\?$/).waitFor();
  await capturar(pagina, 'anular-cotizacion');
  // Escape answers the question only; the list stays with the quote in it.
  await pagina.keyboard.press('Escape');
  await anular.waitFor({ state: 'detached' });
  await deBeto.waitFor();
  await deBeto.getByRole('button', { name: 'Anular' }).click();
  await anular.getByRole('button', { name: 'Anular' }).click();
  await deBeto.waitFor({ state: 'detached' });
  await lista.getByText('Cotizaciones abiertas (1)').waitFor();

  const suya = lista.locator('.fila-cotizacion', { hasText: 'Ana Pérez' });
  await suya.getByText('vale hasta').waitFor();
  await suya.getByText(total).waitFor();
  await lista.getByPlaceholder('Buscar por cliente o número').fill('nadie así');
  await lista.getByText('No hay cotizaciones abiertas.', { exact: false }).waitFor();
  await lista.getByPlaceholder('Buscar por cliente o número').fill('ana');
  await capturar(pagina, 'cotizaciones');
  await suya.getByRole('button', { name: 'Cobrar' }).click();
  await lista.waitFor({ state: 'detached' });
  // Charging it loads it and goes on to the checkout.
  const cobro = pagina.getByRole('dialog', { name: /Cobr/ });
  await cobro.waitFor();
  await pagina.keyboard.press('Escape');
  await cobro.waitFor({ state: 'detached' });
  await pagina.locator('.banner-cotizacion', { hasText: 'Ana Pérez · precio cotizado' }).waitFor();
  await pagina.waitForFunction(() => document.querySelector('.fila-linea .valor-cantidad')?.textContent === '2');
  assert.equal(await pagina.locator('.total-pagar strong').textContent(), total);
  await capturar(pagina, 'cotizacion-cargada');

  // The quote reached the backend through the outbox.
  const dueno = esc.nube.cuenta('Minimarket', 'dueno');
  const enNube = await hasta(async () => {
    await pedir(pagina, 'sincronizarTodo', { forzar: true });
    const filas = await (await esc.nube.como(dueno)).leer('cotizaciones?select=id,numero,cliente_nombre,estado,nota');
    return filas.find((c) => c.cliente_nombre === 'Ana Pérez');
  }, 'the quote on the backend');
  assert.equal(enNube.estado, 'abierta');
  assert.equal(enNube.nota, 'retira el sábado');
  await pagina.close();
});

test('the payment method changes on a downloaded sale and on a queued one', async () => {
  const cajero = esc.nube.cuenta('Minimarket', 'cajero');
  const dueno = esc.nube.cuenta('Minimarket', 'dueno');
  const pagina = await abrirVenta(cajero);
  await hasta(async () => (await leer(pagina, 'resumenCaja'))[0]?.multiMoneda, 'the multi-currency configuration');
  const [r0] = await leer(pagina, 'resumenCaja');
  if (!r0.caja) await pedir(pagina, 'abrirCaja', { fondo: '20000', tasas: {} });

  // Downloaded: up and back down with its number, then changed straight at the backend.
  const bajada = (await venderUno(pagina, enDolares)).clienteId;
  const venta = await hasta(async () => {
    await pedir(pagina, 'sincronizarTodo', { forzar: true });
    const [v] = await (await esc.nube.como(dueno)).leer(`ventas?select=id,folio&cliente_venta_id=eq.${bajada}`);
    const [dia] = await leer(pagina, 'ventasDelDia', {});
    return v && dia?.filas.some((f) => f.key === v.id) && v;
  }, 'the sale downloaded with its number');
  await pagina.getByRole('button', { name: 'Ventas del día' }).click();
  const dia = pagina.getByRole('dialog', { name: 'Ventas del día' });
  const filaBajada = dia.locator(`[data-venta="${venta.id}"]`);
  await filaBajada.getByText(`#${venta.folio}`).waitFor();
  await capturar(pagina, 'ventas-del-dia');
  await filaBajada.getByRole('button', { name: 'Cambiar método' }).click();
  const cambio = pagina.getByRole('dialog', { name: `Cambiar método · venta #${venta.folio}` });
  await cambio.getByText('Hoy figura como Efectivo.', { exact: false }).waitFor();
  assert.equal(await cambio.getByRole('button', { name: 'Pago móvil' }).count(), 0); // a dollar payment
  await cambio.getByRole('button', { name: 'Zelle' }).click();
  await capturar(pagina, 'cambiar-metodo');
  await cambio.getByRole('button', { name: 'Cambiar a Zelle' }).click();
  await dia.getByText(`Listo: la venta #${venta.folio} ahora figura como Zelle. Le llegó un aviso al dueño.`).waitFor();
  const [pagoBajada] = await (await esc.nube.como(dueno)).leer(`pagos?select=metodo&venta_id=eq.${venta.id}`);
  assert.equal(pagoBajada.metodo, 'zelle');

  // Queued: with the backend gone the change is kept on the device and goes up after the sale.
  await dia.getByRole('button', { name: 'Cerrar' }).click();
  await esc.nube.apagar();
  const enCola = (await venderUno(pagina, enDolares)).clienteId;
  await pagina.getByRole('button', { name: 'Ventas del día' }).click();
  const filaCola = dia.locator(`[data-venta="${enCola}"]`);
  await filaCola.getByText('por subir').waitFor();
  await filaCola.getByRole('button', { name: 'Cambiar método' }).click();
  const cambioCola = pagina.getByRole('dialog', { name: /^Cambiar método · venta de las / });
  await cambioCola.getByRole('button', { name: 'Zelle' }).click();
  await cambioCola.getByRole('button', { name: 'Cambiar a Zelle' }).waitFor();
  await pagina.keyboard.press('Enter'); // applies: a tapped method button does not keep the focus
  await dia.getByText(/^Listo: la venta de las \d\d:\d\d ahora figura como Zelle\./).waitFor();
  await capturar(pagina, 'ventas-del-dia-cambio');
  await esc.nube.encender();
  const pagoCola = await hasta(async () => {
    await pedir(pagina, 'sincronizarTodo', { forzar: true });
    const [v] = await (await esc.nube.como(dueno)).leer(`ventas?select=id&cliente_venta_id=eq.${enCola}`);
    if (!v) return null;
    const [p] = await (await esc.nube.como(dueno)).leer(`pagos?select=metodo&venta_id=eq.${v.id}`);
    const [pendientes] = await leer(pagina, 'pendientesConteo');
    return p && (pendientes?.n ?? 0) === 0 && p;
  }, 'the queued sale and its change on the backend', 60000);
  assert.equal(pagoCola.metodo, 'zelle');
  // The sale went up already carrying Zelle; the owner is told all the same, from the method
  // the record says it replaced (the audit row beside it is the backend's own table).
  const remoto = await esc.nube.como(dueno);
  const [subida] = await remoto.leer(`ventas?select=id,folio&cliente_venta_id=eq.${enCola}`);
  const avisos = await remoto.leer(`notificaciones?select=titulo,detalle&ref_id=eq.${subida.id}`);
  assert.deepEqual(
    avisos.map((a) => [a.titulo, a.detalle]),
    [['Cambio de método de pago', `Venta #${subida.folio}: Efectivo → Zelle`]], // the methods by their labels
  );
  await pagina.close();
});
