// The opening fund typed in the program's own window, under Xvfb with the C locale (the web
// engine then reads numbers the English way): "1.500" is fifteen hundred pesos. The field is
// text on a form without the browser's own check, so no browser bubble stops the opening or
// steers the cashier to 1 or 2 pesos, and the box opens with 1.500.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { escenarioVentana, escribirEnVentana, pulsarEnVentana } from './escenario.mjs';

const esc = escenarioVentana('murendal-fondo-ventana-', { entorno: { LANG: 'C', LC_ALL: 'C', LANGUAGE: '' } });

test('a fund typed "1.500" opens the box with 1.500 and no browser bubble', async () => {
  const dueno = esc.nube.cuenta('Farmacia', 'dueno');
  await esc.pagina.esperarTexto('Activar la caja');
  assert.ok(await escribirEnVentana(esc.pagina, 'Correo electrónico', dueno.correo));
  assert.ok(await escribirEnVentana(esc.pagina, 'Contraseña', dueno.clave));
  await pulsarEnVentana(esc.pagina, 'Iniciar sesión');
  await esc.pagina.esperarTexto('Cerrar sesión');

  await pulsarEnVentana(esc.pagina, 'Caja');
  await esc.pagina.esperarTexto('No hay caja abierta');
  await pulsarEnVentana(esc.pagina, 'Abrir caja');
  await esc.pagina.esperarTexto('Fondo de apertura');
  assert.ok(await escribirEnVentana(esc.pagina, 'Fondo de apertura', '1.500'));

  // Nothing for the engine to check or to say: the field is text, its form noValidate.
  const campo = await esc.pagina.evaluar(`(() => {
    const c = document.querySelector('[role="dialog"] input[aria-label="Fondo de apertura"]');
    return { tipo: c.type, valor: c.value, mensaje: c.validationMessage, valido: c.form.checkValidity(), sinChequeo: c.form.noValidate };
  })()`);
  assert.deepEqual(campo, { tipo: 'text', valor: '1.500', mensaje: '', valido: true, sinChequeo: true });
  await esc.pagina.esperarTexto('1.500'); // the preview under the field

  // The button submits the form the browser's way: a bubble would stop it here.
  await pulsarEnVentana(esc.pagina, 'Abrir caja', { enDialogo: true });
  await esc.pagina.esperarTexto('Caja abierta');
  const fondo = await esc.pagina.evaluar(
    `[...document.querySelectorAll('.fila-caja')].find((f) => f.textContent.startsWith('Fondo de apertura'))?.textContent`,
  );
  assert.equal(fondo, 'Fondo de apertura1.500');
});
