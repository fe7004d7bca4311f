// The pharmacy registers, the team lists and the settings end to end in browser mode
// against the stand-in backend: what each business and role is offered, the registers as
// they came down, a legal link, and the day's rates reaching the backend (a bad one never
// does). With MURENDAL_CAPTURAS set, each screen is saved there at both window sizes.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { escenarioNavegador, capturar, entrar, salir, ir } from './escenario.mjs';
import { pedir } from './programa.mjs';

const esc = escenarioNavegador('murendal-farmacia-');
const farmacia = ['Recetas', 'Magistrales', 'Controlados', 'Documentación'];


const menu = async (pagina) => (await pagina.locator('.menu-item').allInnerTexts()).map((t) => t.trim());

// The business's configuration as the backend holds it, read with the account's own session.
async function configEnNube(cuenta) {
  const filas = await (await esc.nube.como(cuenta)).leer('configuracion?select=nombre,tasa_bcv,cop_por_usd');
  return filas[0];
}

async function esperarEnNube(cuenta, condicion, esperaMs = 15000) {
  const limite = Date.now() + esperaMs;
  let config;
  while (Date.now() < limite) {
    config = await configEnNube(cuenta);
    if (condicion(config)) return config;
    await new Promise((r) => setTimeout(r, 250));
  }
  assert.fail(`la nube no llegó al estado esperado: ${JSON.stringify(config)}`);
}

test('the pharmacy owner reads the registers, the team and a legal link', async () => {
  const pagina = await esc.abrir();
  await entrar(pagina, esc.nube.cuenta('Farmacia', 'dueno'));
  for (const s of farmacia) await pagina.locator('.menu-item', { hasText: s }).first().waitFor();

  await ir(pagina, 'Controlados', 'Controlados (Ley 20.000)');
  const clonazepam = pagina.locator('tr', { hasText: 'Clonazepam 2 mg x 30 comprimidos' });
  await clonazepam.waitFor();
  assert.deepEqual(
    (await clonazepam.locator('td').allInnerTexts()).map((t) => t.trim()),
    ['Clonazepam 2 mg x 30 comprimidos', '7800000000042', 'Con saldo', '12'],
  );
  assert.equal(await pagina.locator('tbody tr').count(), 1, 'only the controlled product');
  await capturar(pagina, 'controlados');

  await ir(pagina, 'Magistrales', 'Pedidos magistrales');
  const pedido = pagina.locator('tr', { hasText: '#118' });
  await pedido.waitFor();
  assert.match(await pedido.innerText(), /Crema urea 10% 100 g\s+Rosa Valdés/);
  assert.equal(await pedido.locator('.saldo-debe').innerText(), '9.500');
  assert.equal(await pedido.locator('.tono-verde').innerText(), 'Listo');
  assert.equal(await pagina.locator('tr', { hasText: '#117' }).locator('.saldo-pagado').innerText(), '0');
  await capturar(pagina, 'magistrales');

  await ir(pagina, 'Recetas', 'Recetas');
  await pagina.locator('tr', { hasText: 'Rosa Valdés' }).getByText('Retenida').waitFor();
  await pagina.locator('tr', { hasText: 'Jorge Fuentes' }).getByText('Normal').waitFor();
  await capturar(pagina, 'recetas');

  await ir(pagina, 'Usuarios', 'Usuarios del equipo');
  await pagina.getByText('5 persona(s) con acceso al sistema.', { exact: false }).waitFor();
  const roles = await pagina.locator('tbody tr td:nth-child(2)').allInnerTexts();
  // Auxiliaries and cashiers share a rank and go by name.
  assert.deepEqual(roles, ['Dueño', 'Administrador', 'Químico farmacéutico', 'Cajero', 'Auxiliar']);
  await capturar(pagina, 'usuarios');

  await ir(pagina, 'Notificaciones', 'Notificaciones');
  await pagina.locator('.tarjeta-aviso.no-leida', { hasText: 'Cierre de caja con diferencia' }).waitFor();
  assert.equal(await pagina.locator('.tarjeta-aviso').count(), 2);
  await capturar(pagina, 'notificaciones');

  // Outside the program a legal link opens a new tab with no way back to this page.
  await pagina.context().route('https://www.bcn.cl/**', (r) =>
    r.fulfill({ status: 200, contentType: 'text/html', body: '<title>Ley</title>' }),
  );
  await ir(pagina, 'Documentación', 'Documentación');
  await capturar(pagina, 'documentacion');
  const [pestana] = await Promise.all([
    pagina.context().waitForEvent('page'),
    pagina.getByRole('link', { name: 'Ley N° 20.000 — Sustancias estupefacientes y psicotrópicas' }).click(),
  ]);
  await pestana.waitForLoadState();
  assert.equal(pestana.url(), 'https://www.bcn.cl/leychile/navegar?idNorma=235507');
  assert.deepEqual(await pestana.evaluate(() => [window.opener, document.referrer]), [null, '']);
  await pestana.close();

  await ir(pagina, 'Configuración', 'Ajustes');
  // A Chilean business has no pesos-per-dollar field.
  assert.equal(await pagina.getByLabel('Pesos colombianos por 1 US$').count(), 0);
  await capturar(pagina, 'ajustes-farmacia');
  await salir(pagina);
  await pagina.close();
});

test('the minimarket owner sees no pharmacy section and sets the day rates', async () => {
  const cuenta = esc.nube.cuenta('Minimarket', 'dueno');
  const pagina = await esc.abrir();
  await entrar(pagina, cuenta);
  await pagina.locator('.negocio-nombre', { hasText: 'Minimarket La Esquina' }).waitFor();
  await pagina.locator('.menu-item', { hasText: 'Configuración' }).waitFor();
  const vistas = await menu(pagina);
  for (const s of farmacia) assert.ok(!vistas.includes(s), `${s} no corresponde a un minimarket`);

  await ir(pagina, 'Configuración', 'Ajustes');
  const bcv = pagina.getByLabel('Tasa BCV (Bs por US$)');
  const pesos = pagina.getByLabel('Pesos colombianos por 1 US$');
  assert.equal(await bcv.inputValue(), '36.5');
  assert.equal(await pesos.inputValue(), '4100');

  // A rate that can't be read is refused in place, and nothing goes to the backend.
  await bcv.fill('abc');
  await pesos.fill('');
  await pagina.getByRole('button', { name: 'Guardar ajustes' }).click();
  await pagina.getByText('Escribe una tasa mayor que 0; se mantiene la anterior.').first().waitFor();
  await pagina.getByText('No se guardó nada: corrige la tasa marcada.').waitFor();
  assert.equal(await pagina.locator('.campo .error-campo').count(), 2);
  assert.equal(await pagina.getByText('Guardado ✓').count(), 0);
  await capturar(pagina, 'ajustes-error');
  await pagina.waitForTimeout(1000);
  const antes = await configEnNube(cuenta);
  assert.equal(Number(antes.tasa_bcv), 36.5);
  assert.equal(Number(antes.cop_por_usd), 4100);

  await pagina.getByLabel('Nombre del negocio').fill('  La Esquina de José ');
  await bcv.fill('40,5');
  await pesos.fill('4.200');
  await pagina.getByRole('button', { name: 'Guardar ajustes' }).click();
  await pagina.getByText('Guardado ✓').waitFor();
  await capturar(pagina, 'ajustes-guardado');
  await pagina.getByText('Guardado ✓').waitFor({ state: 'detached', timeout: 5000 });
  await pagina.locator('.negocio-nombre', { hasText: 'La Esquina de José' }).waitFor();
  await esperarEnNube(cuenta, (c) => Number(c.tasa_bcv) === 40.5 && Number(c.cop_por_usd) === 4200);

  // The name lives on the device: a full sync pass brings the backend's one down, and the
  // device keeps its own.
  await pedir(pagina, 'sincronizarTodo', { forzar: true });
  assert.equal((await configEnNube(cuenta)).nombre, 'Minimarket La Esquina');
  assert.equal((await pedir(pagina, 'leerConfig')).nombre, 'La Esquina de José');
  await pagina.reload();
  await pagina.locator('.negocio-nombre', { hasText: 'La Esquina de José' }).waitFor();
  await salir(pagina);
  await pagina.close();
});

test('a cashier sees neither users nor settings', async () => {
  const pagina = await esc.abrir();
  await entrar(pagina, esc.nube.cuenta('Farmacia', 'cajero'));
  await pagina.locator('.menu-item', { hasText: 'Documentación' }).waitFor();
  await pagina.locator('.negocio-nombre', { hasText: 'Farmacia Los Aromos' }).waitFor();
  const vistas = await menu(pagina);
  assert.ok(!vistas.includes('Usuarios') && !vistas.includes('Configuración'), vistas.join(', '));
  await assert.rejects(pedir(pagina, 'guardarAjustes', { nombre: 'x', tasaBcv: '1', copPorUsd: '1' }), {
    message: /No tienes acceso a esta sección\./,
  });
  await assert.rejects(pedir(pagina, 'suscribir', { consulta: 'usuariosEquipo', params: {} }), {
    message: /No tienes acceso a esta sección\./,
  });
  await salir(pagina);
  await pagina.close();
});
