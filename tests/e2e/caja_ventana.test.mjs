// The close report printed from the program's window, under Xvfb: the owner closes a shift
// short in the cash dialog and presses "Imprimir corte"; the bytes that reach a CUPS raw
// queue are the report the core kept with the close, also when the page names the session
// and hands a report of its own.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { hayCups } from './cups.mjs';
import { escenarioVentana, escribirEnVentana, hasta, pulsarEnVentana } from './escenario.mjs';

const esc = escenarioVentana('murendal-caja-ventana-', { cola: 'Caja' });

const escribir = (etiqueta, valor) => escribirEnVentana(esc.pagina, etiqueta, valor);
const pulsar = (texto, opciones) => pulsarEnVentana(esc.pagina, texto, opciones);

// The report as the printer shows it, with the moment of printing left out.
const sinHora = (bytes) => bytes.toString('latin1').replace(/Impreso [^\n]*/, 'Impreso …');

test('"Imprimir corte" sends the close report the core built to the raw queue', { skip: !hayCups && 'cups is not installed' }, async () => {
  const dueno = esc.nube.cuenta('Farmacia', 'dueno');
  await esc.pagina.esperarTexto('Activar la caja');
  assert.ok(await escribir('Correo electrónico', dueno.correo));
  assert.ok(await escribir('Contraseña', dueno.clave));
  await pulsar('Iniciar sesión');
  await esc.pagina.esperarTexto('Cerrar sesión');

  await pulsar('Caja');
  await esc.pagina.esperarTexto('No hay caja abierta');
  await pulsar('Abrir caja');
  await esc.pagina.esperarTexto('Fondo de apertura');
  assert.ok(await escribir('Fondo de apertura', '10000'));
  await pulsar('Abrir caja', { enDialogo: true });
  await esc.pagina.esperarTexto('Caja abierta');

  await pulsar('Entradas / salidas');
  await esc.pagina.esperarTexto('Sin movimientos en este turno.');
  await esc.pagina.evaluar(`(() => {
    const s = document.querySelector('[role="dialog"] select');
    s.value = 'entrada';
    s.dispatchEvent(new Event('change', { bubbles: true }));
  })()`);
  assert.ok(await escribir('Monto', '2000'));
  assert.ok(await escribir('Motivo', 'Sencillo'));
  await pulsar('Agregar', { enDialogo: true });
  await esc.pagina.esperarTexto('Sencillo');

  await pulsar('Cerrar turno', { enDialogo: true });
  await esc.pagina.esperarTexto('Esperado en el cajón');
  assert.ok(await escribir('Efectivo de ventas contado', '1000'));
  await esc.pagina.esperarTexto('Faltan 1.000');
  assert.ok(await escribir('No cuadra', 'Faltó sencillo'));
  await pulsar('Cerrar caja', { enDialogo: true });
  await esc.pagina.esperarTexto('¿Cerrar la caja con este conteo?');
  await pulsar('Cerrar caja', { enDialogo: true });
  await esc.pagina.esperarTexto('Imprimir corte');

  await pulsar('Imprimir corte');
  await hasta(() => esc.cups.trabajos.length === 1, 'the report at the printer');
  await esc.pagina.esperarTexto('Imprimir corte'); // done, and no failure shown
  assert.equal(await esc.pagina.evaluar(`document.body.innerText.includes('No se pudo imprimir')`), false);
  const impreso = esc.cups.trabajos[0];
  const texto = impreso.toString('latin1');
  for (const parte of ['CIERRE DE CAJA', 'Entradas', 'Faltó sencillo', 'Impreso '])
    assert.ok(texto.includes(parte), `"${parte}" is not in the report:\n${texto}`);

  // The page names the closed session and hands a report of its own: the core prints the one
  // it kept, the same bytes but for the moment of printing. (A channel of the test's own takes
  // over the page's, so this comes last.)
  await esc.pagina.evaluar(`new Promise((listo) => {
    new QWebChannel(qt.webChannelTransport, (canal) => {
      const puente = canal.objects.puente;
      puente.mensaje.connect((t) => {
        const m = JSON.parse(t);
        if (m.id === 999998) {
          const caja = m.valor.filas.find((c) => c.estado === 'cerrada');
          const reporte = { negocio: 'Falso', cajero: 'Nadie', ciego: false, efectivo: [] };
          puente.enviar(JSON.stringify({ id: 999999, cmd: 'imprimirCierre', args: { cajaId: caja.id, reporte } }));
        }
        if (m.id === 999999) window.__reimpreso = m;
      });
      puente.enviar(JSON.stringify({ id: 999998, cmd: 'suscribir', args: { consulta: 'cajasLocales', params: {} } }));
      listo(true);
    });
  })`);
  const reimpreso = await hasta(() => esc.pagina.evaluar('window.__reimpreso'), 'the core printing the report');
  assert.ok(reimpreso.ok, reimpreso.error);
  await hasta(() => esc.cups.trabajos.length === 2, 'the second report at the printer');
  assert.equal(sinHora(impreso), sinHora(esc.cups.trabajos[1]));
});
