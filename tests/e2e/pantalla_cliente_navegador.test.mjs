// The customer display in browser mode: the page at #cliente follows the same record of the
// core as the program's window, pushed over the WebSocket bridge, and a display opened later
// shows the last record at once.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { abrirChromium, carpetaTemporal, equipoYaActivado, iniciar } from './programa.mjs';

let programa;
let perfil;
let chromium;
let direccion;

before(async () => {
  perfil = carpetaTemporal('murendal-pc-nav-');
  equipoYaActivado(perfil.carpeta); // the core answers the sale screen's commands only to a signed-in device
  programa = iniciar(['--navegador', '--puerto', '0', '--datos', perfil.carpeta], {
    listo: /abra (http:\/\/127\.0\.0\.1:\d+\/)/,
  });
  direccion = (await programa.coincidencia)[1];
  chromium = await abrirChromium();
});

after(async () => {
  await chromium?.cerrar();
  await programa?.detener();
  perfil?.borrar();
});

// One command to the core from a page of ours, as the sale screen sends it.
function alNucleo(pagina, cmd, args) {
  return pagina.evaluate(
    ([cmd, args]) =>
      new Promise((resolver, rechazar) => {
        const ws = new WebSocket(document.querySelector('meta[name="murendal-puente"]').content);
        ws.onopen = () => ws.send(JSON.stringify({ id: 1, cmd, args }));
        ws.onmessage = (e) => {
          const m = JSON.parse(e.data);
          if (m.id !== 1) return;
          ws.close();
          m.ok ? resolver(m.valor) : rechazar(new Error(m.error));
        };
      }),
    [cmd, args],
  );
}

async function capturas(pagina, nombre) {
  for (const [ancho, alto] of [
    [1280, 800],
    [1024, 700],
  ]) {
    await pagina.setViewportSize({ width: ancho, height: alto });
    const ruta = join(process.env.MURENDAL_CAPTURAS ?? perfil.carpeta, `${nombre}-${ancho}x${alto}.png`);
    await pagina.screenshot({ path: ruta });
  }
}

test('the display follows the record in browser mode', async () => {
  const pantalla = await chromium.navegador.newPage();
  await pantalla.goto(new URL('#cliente', direccion).href);
  await pantalla.getByText('¡Bienvenido!').waitFor();
  await capturas(pantalla, 'pantalla-cliente-espera');

  const caja = await chromium.navegador.newPage();
  await caja.goto(direccion);
  const lineas = [
    { nombre: 'Pan amasado', cantidad: '0,5', total: '$1.000' },
    { nombre: 'Leche entera 1 L con un nombre muy largo que no cabe en la fila', cantidad: '2', total: '$2.380' },
    { nombre: 'Queso mantecoso', cantidad: '1', total: '$4.990' },
  ];
  await alNucleo(caja, 'publicarPantallaCliente', {
    estado: { negocio: 'Almacén Rosa', lineas, total: '$8.370', ref: 'Ref: US$ 8,90 · Bs 325,10', estado: 'venta' },
  });
  await pantalla.getByText('Su compra').waitFor();
  await pantalla.getByText('$8.370').waitFor();
  await capturas(pantalla, 'pantalla-cliente-venta');

  await alNucleo(caja, 'publicarPantallaCliente', {
    estado: { negocio: 'Almacén Rosa', lineas, total: '$8.370', estado: 'gracias', vuelto: '$1.630' },
  });
  await pantalla.getByText('¡Gracias por su compra!').waitFor();
  await pantalla.getByText('$1.630').waitFor();
  await capturas(pantalla, 'pantalla-cliente-gracias');

  // A display opened now shows the thank-you at once, from the kept record.
  const otra = await chromium.navegador.newPage();
  await otra.goto(new URL('#cliente', direccion).href);
  await otra.getByText('¡Gracias por su compra!').waitFor({ timeout: 5000 });
  assert.equal(await otra.locator('.pc-negocio').textContent(), 'Almacén Rosa');
  await Promise.all([pantalla.close(), caja.close(), otra.close()]);
});
