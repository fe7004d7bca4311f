// The cash register end to end in browser mode against the stand-in backend: open with a
// fund, a cash sale through the charge, cash out, a close with a shortage; then the
// backend's closed session and the owner's notice. The same close in the minimarket's
// multi-currency mode, blind, as its cashier.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { pedir } from './programa.mjs';
import { capturar, entrar, escenarioNavegador, hasta, leer, salir, venderUno } from './escenario.mjs';

const esc = escenarioNavegador('murendal-caja-');
// Screenshots for a person to look at; kept out of the source tree.
const capturas = process.env.MURENDAL_CAPTURAS ?? join(process.cwd(), 'build', 'capturas-caja');
mkdirSync(capturas, { recursive: true });

const numero = (texto) => Number(texto.replace(/\./g, '').replace(',', '.'));

test('a single-currency shift: open, sell, take cash out, close short; the owner is told', async () => {
  const pagina = await esc.abrir();
  const dueno = esc.nube.cuenta('Farmacia', 'dueno');
  await entrar(pagina, dueno);
  await pagina.getByRole('button', { name: 'Caja', exact: true }).click();
  await pagina.getByRole('heading', { name: 'Caja', exact: true }).waitFor();
  await pagina.getByText('No hay caja abierta', { exact: true }).waitFor();
  await pagina.screenshot({ path: join(capturas, 'caja-sin-sesion-1280.png') });

  await pagina.getByRole('button', { name: 'Abrir caja' }).click();
  const apertura = pagina.getByRole('dialog');
  await apertura.getByLabel('Fondo de apertura').fill('10000');
  await apertura.getByText('10.000').waitFor();
  await pagina.screenshot({ path: join(capturas, 'abrir-caja-1280.png') });
  await apertura.getByRole('button', { name: 'Abrir caja' }).click();
  await pagina.getByText('Caja abierta', { exact: true }).waitFor();

  const [resumen] = await leer(pagina, 'resumenCaja');
  const { precio } = await venderUno(pagina);
  await pagina.locator('[data-prueba="esperado"]').getByText(new Intl.NumberFormat('es-CO').format(10000 + precio)).waitFor();
  await pagina.screenshot({ path: join(capturas, 'caja-abierta-1280.png') });
  await pagina.setViewportSize({ width: 1024, height: 700 });
  await pagina.screenshot({ path: join(capturas, 'caja-abierta-1024.png') });
  await pagina.setViewportSize({ width: 1280, height: 800 });

  await pagina.getByRole('button', { name: 'Entradas / salidas' }).click();
  const dialogo = pagina.getByRole('dialog');
  await dialogo.getByLabel('Monto').fill('0');
  await dialogo.getByRole('button', { name: 'Agregar' }).click();
  await dialogo.getByText('Monto inválido.').waitFor();
  await dialogo.getByLabel('Monto').fill('2000');
  await dialogo.getByLabel('Motivo').fill('Hielo');
  await dialogo.getByRole('button', { name: 'Agregar' }).click();
  await dialogo.getByText('Hielo').waitFor();
  await pagina.screenshot({ path: join(capturas, 'movimientos-1280.png') });

  await dialogo.getByRole('tab', { name: 'Cerrar turno' }).click();
  const esperado = 10000 + precio - 2000;
  const conteo = esperado - 10000 - 1000;
  await dialogo.getByLabel('Efectivo de ventas contado').fill(String(conteo));
  await dialogo.locator('[data-prueba="veredicto"]').getByText('Faltan 1.000').waitFor();
  await dialogo.getByLabel('No cuadra: ¿sabes por qué sobra o falta? (opcional)').fill('Faltó sencillo');
  await pagina.screenshot({ path: join(capturas, 'cierre-simple-1280.png') });
  await pagina.setViewportSize({ width: 1024, height: 700 });
  await pagina.screenshot({ path: join(capturas, 'cierre-simple-1024.png') });
  await dialogo.getByRole('button', { name: 'Cerrar caja' }).click();
  await pagina.getByText('¿Cerrar la caja con este conteo?').waitFor();
  await pagina.getByRole('dialog', { name: 'Cerrar caja' }).getByRole('button', { name: 'Cerrar caja' }).click();
  await pagina.getByText('Faltan 1.000', { exact: true }).waitFor();
  const linea = await pagina.locator('[data-prueba="esperado-contado"]').innerText();
  const [, esperadoDialogo, contadoDialogo] = linea.match(/Esperado ([\d.]+) · Contado ([\d.]+)/);
  assert.equal(numero(esperadoDialogo), esperado);
  assert.equal(numero(contadoDialogo), esperado - 1000);
  await pagina.screenshot({ path: join(capturas, 'cierre-resultado-1024.png') });
  await pagina.getByRole('button', { name: 'Listo' }).click();
  await pagina.getByText('No hay caja abierta', { exact: true }).waitFor();

  // The close uploads once the shift's sale and movement have; then the backend agrees.
  const sesion = await hasta(async () => {
    await pedir(pagina, 'sincronizarTodo', { forzar: true });
    const [s] = await (await esc.nube.como(dueno)).leer(`caja_sesiones?select=estado,monto_esperado,monto_contado&id=eq.${resumen.caja.id}`);
    return s?.estado === 'cerrada' && s;
  }, 'the closed session on the backend');
  assert.equal(Number(sesion.monto_esperado), esperado);
  assert.equal(Number(sesion.monto_contado), esperado - 1000);
  const avisos = await (await esc.nube.como(dueno)).leer('notificaciones?select=titulo,detalle,para,href');
  const aviso = avisos.find((n) => n.titulo === 'Cierre de caja con diferencia: FALTA $1.000');
  assert.ok(aviso, JSON.stringify(avisos));
  assert.equal(aviso.para, 'jefe');
  assert.match(aviso.detalle, /Motivo: Faltó sencillo\./);
  await pagina.setViewportSize({ width: 1280, height: 800 });
  await pagina.screenshot({ path: join(capturas, 'caja-tras-cierre-1280.png') });
  await salir(pagina);
  await pagina.close();
});

test('a multi-currency shift closed blind by the minimarket cashier', async () => {
  const pagina = await esc.abrir();
  const cajero = esc.nube.cuenta('Minimarket', 'cajero');
  const dueno = esc.nube.cuenta('Minimarket', 'dueno');
  await entrar(pagina, cajero);
  await hasta(async () => {
    const [r] = await leer(pagina, 'resumenCaja');
    return r?.multiMoneda && r.ciego;
  }, 'the multi-currency configuration and the cashier profile');

  // The cashier's cash bar lives on the sale screen; its commands are the ones used here.
  await assert.rejects(
    pedir(pagina, 'abrirCaja', { fondo: '20000', tasas: { cop_por_usd: '4.1OO' } }),
    /Pesos por dólar: Escribe un número\./,
  );
  const abierta = await pedir(pagina, 'abrirCaja', { fondo: '20000', tasas: { cop_por_usd: '4000' } });
  assert.equal(abierta.config.cop_por_usd, 4000);
  const { precio } = await venderUno(pagina);
  await pedir(pagina, 'movimientoCaja', { cajaId: abierta.id, tipo: 'salida', monto: '1000', motivo: 'Bolsas' });
  const [resumen] = await leer(pagina, 'resumenCaja');
  assert.equal(resumen.ciego, true);
  // Blind: the summary the cashier receives carries nothing the drawer should hold.
  for (const campo of ['esperado', 'efectivoVentas', 'porMetodo', 'efectivoTurno', 'efectivoCajon', 'electronico', 'flujo', 'bolsas'])
    assert.equal(resumen[campo], undefined, campo);
  const esperado = 20000 + precio - 1000;

  // Nor does the sale screen's cash panel: the fund, and that the count is blind.
  await pagina.locator('.menu-item', { hasText: 'Vender (POS)' }).first().click();
  const barra = pagina.locator('.barra-caja');
  await barra.getByRole('button', { name: 'Ver caja ▾' }).click();
  const panel = barra.locator('.panel-barra');
  await panel.getByText('Cierre a ciegas: al cerrar cuentas lo que hay y el dueño revisa la diferencia.').waitFor();
  await panel.getByText('$20.000').waitFor();
  assert.equal(await panel.getByText('Pesos en efectivo').count(), 0);
  assert.equal(await panel.getByText('Punto (tarjeta) Bs').count(), 0);
  await capturar(pagina, 'barra-caja-ciega');
  await barra.getByRole('button', { name: 'Ocultar caja ▴' }).click();
  // Back to the shell (a new page opens on the home screen).
  await pagina.reload();
  await pagina.locator('.barra-lateral').waitFor();

  // Blind: the cashier's evaluation carries no expected amount and no verdict. The pesos are
  // counted with the fund in the drawer.
  const evaluacion = await pedir(pagina, 'evaluarCierreCaja', { conteos: { COP: String(20000 + precio - 1000 - 500) } });
  assert.equal(evaluacion.ciego, true);
  assert.equal(evaluacion.esperado, undefined);
  assert.ok(evaluacion.efectivo.every((f) => f.esperado === undefined && f.dif === undefined));
  assert.equal(evaluacion.pideMotivo, true);
  const cierre = await pedir(pagina, 'cerrarCaja', {
    cajaId: abierta.id,
    conteos: { COP: String(20000 + precio - 1000 - 500) },
    declarados: {},
    motivo: '',
  });
  assert.equal(cierre.resultado.ciego, true);
  assert.equal(cierre.resultado.esperado, null);
  assert.equal(cierre.resultado.diferencia, null);
  assert.equal(cierre.resultado.porMoneda, null);
  // The device's boxes, as the shell follows them, carry no close's figures either.
  const cajas = await leer(pagina, 'cajasLocales');
  const cerrada = cajas.find((c) => c.id === abierta.id);
  assert.equal(cerrada.estado, 'cerrada');
  assert.equal(cerrada.monto_esperado, undefined);
  assert.equal(cerrada.cierre_monedas, undefined);
  // The report, with what a blind count hides, stays in the core for "Imprimir corte".
  assert.equal(cierre.reporte, undefined);

  const sesion = await hasta(async () => {
    await pedir(pagina, 'sincronizarTodo', { forzar: true });
    const [s] = await (await esc.nube.como(dueno)).leer(`caja_sesiones?select=estado,monto_esperado,monto_contado&id=eq.${abierta.id}`);
    return s?.estado === 'cerrada' && s;
  }, 'the closed session on the backend');
  assert.equal(Number(sesion.monto_esperado), esperado);
  assert.equal(Number(sesion.monto_contado), esperado - 500);
  const avisos = await (await esc.nube.como(dueno)).leer('notificaciones?select=titulo,detalle');
  assert.ok(
    avisos.some((n) => n.titulo.startsWith('Cierre con diferencia: Pesos') && n.titulo.includes('500')),
    JSON.stringify(avisos.map((n) => n.titulo)),
  );
  await salir(pagina);

  // The owner sees the multi-currency screen and dialogs.
  await entrar(pagina, dueno);
  await pagina.getByRole('button', { name: 'Caja', exact: true }).click();
  await pagina.getByText('No hay caja abierta', { exact: true }).waitFor();
  await pagina.getByRole('button', { name: 'Abrir caja' }).click();
  await pagina.getByText('Tasas del día').waitFor();
  await pagina.screenshot({ path: join(capturas, 'abrir-caja-multimoneda-1280.png') });
  const apertura = pagina.getByRole('dialog');
  await apertura.getByLabel('Fondo de apertura').fill('15000');
  await apertura.getByRole('button', { name: 'Abrir caja' }).click();
  await pagina.getByText('Caja abierta', { exact: true }).waitFor();
  await pagina.getByRole('button', { name: 'Cerrar caja' }).click();
  await pagina.getByText('Efectivo contado por moneda (con el fondo)').waitFor();
  await pagina.getByRole('dialog').getByLabel('Dólares', { exact: true }).fill('3');
  await pagina.getByText('sobra $3.00').waitFor();
  await pagina.screenshot({ path: join(capturas, 'cierre-multimoneda-1280.png') });
  await pagina.setViewportSize({ width: 1024, height: 700 });
  await pagina.screenshot({ path: join(capturas, 'cierre-multimoneda-1024.png') });
  await pagina.close();
});
