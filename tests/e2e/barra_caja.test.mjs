// The sale screen's cash bar end to end in browser mode against the stand-in backend: no box
// (the opening form in place of the sale area), the box opened from that form and a sale
// counted live, amounts hidden across a reload, the close, and another user's box with its
// amber strip; then the minimarket's multi-currency bar with its panel and clock.
// Each state is saved at both window sizes in MURENDAL_CAPTURAS (or build/capturas).
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { capturar, entrar, escenarioNavegador, formularioMulti, venderUno } from './escenario.mjs';

const esc = escenarioNavegador('murendal-barra-');

// The sale screen as it stands, with or without a box (the shared irAVender opens one).
async function irAPantallaVenta(pagina) {
  await pagina.locator('.menu-item', { hasText: 'Vender (POS)' }).first().click();
  await pagina.locator('.barra-caja').waitFor();
}

const miles = (n) => new Intl.NumberFormat('es-CO').format(n);

test('single currency: open from the sale screen, sell, hide amounts, close; another user’s box', async () => {
  const pagina = await esc.abrir();
  const cajero = esc.nube.cuenta('Heladería', 'cajero');
  await entrar(pagina, cajero);
  await irAPantallaVenta(pagina);

  // No box: the bar says so and the opening form stands where the sale area goes.
  const barra = pagina.locator('.barra-caja');
  await barra.getByText('Sin caja abierta').waitFor();
  await barra.getByText('Efectivo en cajón').waitFor();
  assert.equal(await barra.getByRole('button', { name: 'Cerrar caja' }).count(), 0);
  const formulario = pagina.locator('.apertura-vender');
  await formulario.getByRole('button', { name: 'Abrir caja y vender' }).waitFor();
  assert.equal(await pagina.locator('.panel-carrito').count(), 0);
  assert.equal(await formulario.getByRole('button', { name: 'Cancelar' }).count(), 0);
  await capturar(pagina, 'barra-sin-caja');

  // Opened from the form: the sale area takes its place at once and the bar shows the shift.
  await formulario.getByLabel('Fondo de apertura').fill('20000');
  await formulario.getByRole('button', { name: 'Abrir caja y vender' }).click();
  await pagina.locator('.panel-carrito').waitFor();
  assert.equal(await pagina.locator('.apertura-vender').count(), 0);
  await barra.getByText('Caja abierta', { exact: true }).waitFor();
  await barra.locator('.cifra-barra', { hasText: 'Fondo' }).getByText('20.000').waitFor();
  await barra.getByText(/^Entrada: Tomás Vidal · \d\d\/\d\d\/\d{4} \d\d:\d\d · en turno \d+ min$/).waitFor();
  await pagina.locator('.cabecera-vender').getByText('Caja abierta').waitFor();
  assert.equal(await pagina.locator('.franja-ajena').count(), 0);

  // Selling afterwards: a cash sale reaches the bar live, and a card goes to the next cart.
  const { precio } = await venderUno(pagina);
  await barra.locator('.cifra-barra', { hasText: 'Efectivo en cajón' }).getByText(miles(20000 + precio)).waitFor();
  await pagina.locator('.tarjeta-producto', { hasText: 'Cono simple' }).click();
  await pagina.locator('.fila-linea', { hasText: 'Cono simple' }).waitFor();
  await capturar(pagina, 'barra-caja-abierta');

  // Amounts hidden: every amount of the bar, also after a reload; the cart's never.
  await barra.getByRole('button', { name: 'Ocultar' }).click();
  await barra.getByRole('button', { name: 'Ver', exact: true }).waitFor();
  assert.equal(await barra.getByText('••••').count(), 3);
  await pagina.reload();
  await irAPantallaVenta(pagina);
  await barra.getByRole('button', { name: 'Ver', exact: true }).waitFor();
  assert.equal(await barra.getByText('••••').count(), 3);
  await pagina.locator('.total-pagar', { hasText: '2.200' }).waitFor();
  await barra.getByRole('button', { name: 'Ver', exact: true }).click();
  await barra.locator('.cifra-barra', { hasText: 'Fondo' }).getByText('20.000').waitFor();

  // "Movimiento efectivo (F7)" opens the movements tab; "Cerrar caja" the close.
  await barra.getByRole('button', { name: 'Movimiento efectivo (F7)' }).click();
  await pagina.getByRole('dialog').getByPlaceholder('Motivo (ej. pago a proveedor)').waitFor();
  await pagina.keyboard.press('Escape');
  await barra.getByRole('button', { name: 'Cerrar caja' }).click();
  const cierre = pagina.getByRole('dialog');
  await cierre.getByLabel('Efectivo de ventas contado').fill(String(precio));
  await cierre.getByRole('button', { name: 'Cerrar caja' }).click();
  await pagina.getByRole('dialog', { name: 'Cerrar caja' }).getByRole('button', { name: 'Cerrar caja' }).click();
  await pagina.getByRole('button', { name: 'Listo' }).click();

  // Closed: the form is back; with the cart still saved, F2 says why and offers the opening.
  await pagina.locator('.apertura-vender').waitFor();
  await barra.getByText('Sin caja abierta').waitFor();
  await pagina.keyboard.press('F2');
  await pagina.getByText('Abre la caja para poder vender.').waitFor();
  const modal = pagina.getByRole('dialog', { name: 'Abrir caja' });
  await modal.waitFor();
  await pagina.keyboard.press('Escape');
  await modal.waitFor({ state: 'detached' });
  await pagina.keyboard.press('F7');
  await modal.waitFor();
  await pagina.keyboard.press('Escape');
  await modal.waitFor({ state: 'detached' });
  await barra.getByRole('button', { name: 'Abrir caja' }).click();
  await modal.waitFor();
  await modal.getByRole('button', { name: 'Cancelar' }).click();

  // The cashier opens again and leaves; the owner finds the cashier's box on this device.
  await pagina.locator('.apertura-vender').getByLabel('Fondo de apertura').fill('5000');
  await pagina.locator('.apertura-vender').getByRole('button', { name: 'Abrir caja y vender' }).click();
  await pagina.locator('.panel-carrito').waitFor();
  await entrar(pagina, esc.nube.cuenta('Heladería', 'dueno'));
  await irAPantallaVenta(pagina);
  const franja = pagina.locator('.franja-ajena');
  await franja.getByText('Caja abierta por Tomás Vidal.').waitFor();
  await franja.getByText('Para vender, primero cierra su turno.').waitFor();
  // The sale area stays usable.
  await pagina.locator('.panel-carrito').waitFor();
  await capturar(pagina, 'barra-caja-ajena');
  await franja.getByRole('button', { name: 'Cerrar su turno' }).click();
  await pagina.getByRole('dialog').getByText('Caja de Tomás Vidal').waitFor();
  await pagina.keyboard.press('Escape');
  await pagina.close();
});

test('multi-currency: the bar carries the clock and a panel per currency', async () => {
  const pagina = await esc.abrir();
  await entrar(pagina, esc.nube.cuenta('Minimarket', 'dueno'));
  await irAPantallaVenta(pagina);
  const formulario = pagina.locator('.apertura-vender');
  await formulario.getByText('Tasas del día').waitFor();
  // The clock strip shows while no box is open.
  await pagina.locator('.reloj-vender').waitFor();
  await capturar(pagina, 'barra-multi-sin-caja');
  await formulario.getByLabel('Fondo de apertura').fill('50000');
  await formulario.getByRole('button', { name: 'Abrir caja y vender' }).click();
  await pagina.locator('.panel-carrito').waitFor();

  const barra = pagina.locator('.barra-caja');
  await barra.getByText(/^José Rodríguez · desde \d\d\/\d\d \d\d:\d\d · en turno \d+ min$/).waitFor();
  await barra.locator('.reloj-barra').getByText(/^\d\d:\d\d:\d\d · /).waitFor();
  assert.equal(await pagina.locator('.reloj-vender').count(), 0);
  assert.equal(await barra.getByText('Pesos en efectivo').count(), 0);

  // A sale paid with ten dollars, change in pesos: the panel counts it in its currencies.
  await venderUno(pagina, { formulario: () => formularioMulti({ monedaPago: 'USD', recibido: '10', monedaVuelto: 'COP' }) });
  await barra.getByRole('button', { name: 'Ver caja ▾' }).click();
  const panel = barra.locator('.panel-barra');
  await panel.locator('.fila-barra', { hasText: 'Dólares en efectivo' }).getByText('$10.00').waitFor();
  await panel.locator('.fila-barra', { hasText: 'Pesos' }).first().getByText('$50.000').waitFor();
  await panel.getByText('Billetes para dar vuelto (no es venta)').waitFor();
  await panel.locator('.fila-barra', { hasText: 'Punto (tarjeta) Bs' }).waitFor();
  await panel.locator('.fila-barra > span', { hasText: /^Pago móvil Bs$/ }).waitFor();
  assert.equal(await panel.locator('.cuadro-barra').nth(2).locator('.fila-barra').count(), 2);
  await capturar(pagina, 'barra-multi-abierta');

  await barra.getByRole('button', { name: 'Ocultar montos' }).click();
  assert.ok((await panel.getByText('••••').count()) >= 6);
  // The panel stays open after a reload; amounts stay hidden.
  await pagina.reload();
  await irAPantallaVenta(pagina);
  await barra.getByRole('button', { name: 'Ocultar caja ▴' }).waitFor();
  await barra.getByRole('button', { name: 'Ver montos' }).click();
  await panel.locator('.fila-barra', { hasText: 'Dólares en efectivo' }).getByText('$10.00').waitFor();
  await barra.getByRole('button', { name: 'Ocultar caja ▴' }).click();
  await barra.getByRole('button', { name: 'Ver caja ▾' }).waitFor();
  assert.equal(await barra.locator('.panel-barra').count(), 0);
  await pagina.close();
});
