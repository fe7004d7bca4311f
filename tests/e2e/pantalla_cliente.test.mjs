// The customer display inside the program, under Xvfb: the main window opens the `cliente`
// window, which follows the core's record (a cart, then the thank-you with the change) and
// goes back to the welcome 8 to 9 seconds after the sale.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { setTimeout as esperar } from 'node:timers/promises';

import { contarColor, leerPng } from './captura.mjs';
import { conectarPagina, iniciarVentana } from './devtools.mjs';
import { carpetaTemporal, equipoYaActivado } from './programa.mjs';

const AMBAR = [0xe8, 0xa3, 0x3d]; // the total panel and the change box
const VERDE_OSCURO = [0x15, 0x4d, 0x3a]; // the display's background

let perfil;
let programa;
let principal;
let cliente;

// The sale screen is not what is tested here: the test speaks to the core on the main
// window's own channel, as the sale screen does, through a channel object of its own.
async function abrirCanal(pagina) {
  // Once the page has loaded: a promise evaluated while it still navigates never settles.
  await pagina.esperarTexto('Murendal');
  await pagina.evaluar(`new Promise((listo) => {
      new QWebChannel(qt.webChannelTransport, (canal) => {
        const puente = canal.objects.puente;
        const pendientes = new Map();
        let id = 1000000;
        puente.mensaje.connect((texto) => {
          const m = JSON.parse(texto);
          if (pendientes.has(m.id)) {
            const [ok, mal] = pendientes.get(m.id);
            pendientes.delete(m.id);
            m.ok ? ok(m.valor) : mal(new Error(m.error));
          }
        });
        window.__core = (cmd, args = {}) => new Promise((ok, mal) => {
          const mio = ++id;
          pendientes.set(mio, [ok, mal]);
          puente.enviar(JSON.stringify({ id: mio, cmd, args }));
        });
        listo(true);
      });
  })`);
  return (cmd, args) => pagina.evaluar(`window.__core(${JSON.stringify(cmd)}, ${JSON.stringify(args ?? {})})`);
}

// The customer page as the program's web engine rendered it (its own capture: under Xvfb
// without a compositor a second window's surface is not in the screen dump), checked
// until the condition holds or 15 s pass; the last one is kept as a PNG to look at.
async function captura(nombre, condicion) {
  const limite = Date.now() + 15000;
  let png;
  let imagen;
  do {
    png = await cliente.capturar();
    imagen = leerPng(png);
    if (condicion(imagen)) break;
    await esperar(300);
  } while (Date.now() < limite);
  writeFileSync(join(process.env.MURENDAL_CAPTURAS ?? perfil.carpeta, `${nombre}.png`), png);
  return imagen;
}

before(async () => {
  assert.ok(process.env.DISPLAY, 'run under xvfb-run');
  perfil = carpetaTemporal('murendal-pantalla-cliente-');
  // The core answers the sale screen's commands only to a signed-in device.
  equipoYaActivado(join(perfil.carpeta, 'perfil'));
  programa = await iniciarVentana(join(perfil.carpeta, 'perfil'));
  principal = await conectarPagina(programa);
  const core = await abrirCanal(principal);
  await core('plugin:webview|create_webview_window', {
    options: { label: 'cliente', url: 'index.html#cliente', title: 'Pantalla del cliente', width: 1024, height: 680 },
  });
  cliente = await conectarPagina(programa, { cual: (url) => url.endsWith('#cliente') });
  cliente.core = core;
});

after(async () => {
  principal?.cerrar();
  cliente?.cerrar();
  await programa?.detener();
  perfil?.borrar();
});

const lineas = Array.from({ length: 15 }, (_, i) => ({
  nombre: `Producto ${i + 1}`,
  cantidad: '1',
  total: `$${i + 1}.000`,
}));

test('the display welcomes, follows the cart and shows the last 12 lines', async () => {
  await cliente.esperarTexto('¡Bienvenido!');
  assert.deepEqual((await cliente.core('plugin:window|get_all_windows')).sort(), ['cliente', 'main']);
  await cliente.core('publicarPantallaCliente', {
    estado: { negocio: 'Almacén Rosa', lineas, total: '$120.000', ref: 'Ref: $30,12', estado: 'venta' },
  });
  await cliente.esperarTexto('Su compra');
  const visibles = await cliente.evaluar(`[...document.querySelectorAll('.pc-lineas li .pc-nombre')].map((e) => e.textContent)`);
  assert.deepEqual(visibles, lineas.slice(3).map((l) => l.nombre));
  await cliente.esperarTexto('$120.000');
  await cliente.esperarTexto('Ref: $30,12');
  const panel = (im) => contarColor(im, AMBAR, { tolerancia: 8 }) > 10000;
  const fondo = (im) => contarColor(im, VERDE_OSCURO, { tolerancia: 8 }) > 10000;
  const imagen = await captura('pantalla-cliente-venta', (im) => panel(im) && fondo(im));
  assert.ok(panel(imagen), 'the total panel is not on screen');
  assert.ok(fondo(imagen), 'the display is not on screen');
});

test('after the sale: the thank-you with the change, then the welcome 8 to 9 seconds later', async () => {
  const publicado = await cliente.core('publicarPantallaCliente', {
    estado: { negocio: 'Almacén Rosa', lineas, total: '$120.000', estado: 'gracias', vuelto: '$80.000' },
  });
  await cliente.esperarTexto('¡Gracias por su compra!');
  await cliente.esperarTexto('Su vuelto: $80.000');
  // The change box is amber too, and much smaller than the total panel was.
  const caja = (im) => {
    const n = contarColor(im, AMBAR, { tolerancia: 8 });
    return n > 1000 && n < 10000;
  };
  const imagen = await captura('pantalla-cliente-gracias', caja);
  assert.ok(caja(imagen), 'the change box is not on screen');

  await cliente.esperarTexto('¡Bienvenido!', 12000);
  const fin = Date.now() - publicado.ts;
  assert.ok(fin >= 8000 && fin < 10500, `the thank-you lasted ${fin} ms`);
  assert.equal(await cliente.evaluar(`document.body.innerText.includes('Su vuelto')`), false);
});
