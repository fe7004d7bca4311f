// The application shell end to end in browser mode against the stand-in backend: sign-in,
// the menu of each role, the entry PIN across a restart, and the sync status box.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { capturar } from './escenario.mjs';
import { abrirChromium, carpetaTemporal, iniciar, pedir } from './programa.mjs';
import { iniciarNube } from './nube.mjs';

let nube;
let perfil;
let programa;
let direccion;
let chromium;

async function iniciarPrograma() {
  programa = iniciar(
    ['--navegador', '--puerto', '0', '--datos', perfil.carpeta, '--backend', nube.url, '--clave-publica', nube.clave],
    { listo: /abra (http:\/\/127\.0\.0\.1:\d+\/)/ },
  );
  direccion = (await programa.coincidencia)[1];
}

before(async () => {
  nube = await iniciarNube();
  perfil = carpetaTemporal('murendal-shell-');
  await iniciarPrograma();
  chromium = await abrirChromium();
});

after(async () => {
  await chromium?.cerrar();
  await programa?.detener();
  await nube?.detener();
  perfil?.borrar();
});

async function abrir() {
  const pagina = await chromium.navegador.newPage({ viewport: { width: 1280, height: 800 } });
  await pagina.goto(direccion);
  return pagina;
}

async function entrar(pagina, cuenta, clave = cuenta.clave) {
  await pagina.getByText('Activar la caja').waitFor();
  await pagina.getByLabel('Correo electrónico').fill(`  ${cuenta.correo} `);
  await pagina.getByLabel('Contraseña', { exact: true }).fill(clave);
  await pagina.getByRole('button', { name: 'Iniciar sesión' }).click();
}

async function salir(pagina) {
  await pagina.getByRole('button', { name: 'Cerrar sesión' }).click();
  await pagina.getByText('¿Cerrar sesión? Para volver a entrar necesitarás internet una vez.').waitFor();
  await pagina.getByRole('dialog').getByRole('button', { name: 'Cerrar sesión' }).click();
  await pagina.getByText('Activar la caja').waitFor();
}

const etiquetasMenu = (pagina) => pagina.locator('.menu-item').allInnerTexts();

/** Waits until the menu shows exactly these labels (access is recomputed as profiles arrive). */
async function esperarMenu(pagina, esperadas, esperaMs = 20000) {
  const limite = Date.now() + esperaMs;
  let vistas = [];
  while (Date.now() < limite) {
    vistas = (await etiquetasMenu(pagina)).map((t) => t.trim());
    if (JSON.stringify(vistas) === JSON.stringify(esperadas)) return;
    await pagina.waitForTimeout(250);
  }
  assert.deepEqual(vistas, esperadas);
}


const todas = [
  'Inicio', 'Vender (POS)', 'Ventas', 'Caja', 'Conteo diario', 'Clientes', 'Crédito', 'Devoluciones', 'Recetas',
  'Magistrales', 'Inventario', 'Próximos a vencer', 'Reposición', 'Ajustar stock', 'Compras', 'Proveedores',
  'Listado de precios', 'Precios y margen', 'Movimientos de producto', 'Baja rotación', 'Controlados', 'Reportes',
  'Ventas y ganancia', 'Movimiento del día', 'Rentabilidad', 'Ventas diarias', 'Diferencias de caja',
  'Auditoría del día', 'Gastos fijos', 'Notificaciones', 'Usuarios', 'Documentación', 'Configuración',
];
const finanzas = [
  'Precios y margen', 'Reportes', 'Ventas y ganancia', 'Movimiento del día', 'Rentabilidad', 'Ventas diarias',
  'Gastos fijos',
];

test('a wrong password shows the sign-in error and keeps the fields', async () => {
  const pagina = await abrir();
  const cuenta = nube.cuenta('Farmacia', 'cajero');
  await entrar(pagina, cuenta, 'no-es-la-clave');
  await pagina.getByText('Correo o contraseña incorrectos.').waitFor();
  assert.equal((await pagina.getByLabel('Correo electrónico').inputValue()).trim(), cuenta.correo);
  assert.equal(await pagina.getByLabel('Contraseña', { exact: true }).inputValue(), 'no-es-la-clave');
  await pagina.getByRole('button', { name: 'Entrar con Google' }).click();
  await pagina.getByText('Entra con Google desde el programa instalado.').waitFor();
  await pagina.close();
});

test('each role sees its own sections, and a refused section falls back to Inicio', async () => {
  const casos = [
    ['Farmacia', 'dueno', todas],
    ['Farmacia', 'admin', todas.filter((t) => !finanzas.includes(t))],
    ['Farmacia', 'farmaceutico',
      ['Inicio', 'Vender (POS)', 'Conteo diario', 'Magistrales', 'Inventario', 'Ajustar stock', 'Movimiento del día',
        'Documentación']],
    ['Farmacia', 'auxiliar',
      ['Inicio', 'Vender (POS)', 'Conteo diario', 'Magistrales', 'Inventario', 'Próximos a vencer', 'Baja rotación',
        'Notificaciones', 'Documentación']],
    ['Farmacia', 'cajero', ['Inicio', 'Vender (POS)', 'Conteo diario', 'Magistrales', 'Inventario', 'Documentación']],
    ['Minimarket', 'cajero', ['Inicio', 'Vender (POS)', 'Conteo diario', 'Devoluciones', 'Inventario']],
  ];
  const pagina = await abrir();
  for (const [negocio, rol, esperadas] of casos) {
    await entrar(pagina, nube.cuenta(negocio, rol));
    await esperarMenu(pagina, esperadas);
    // Switching business shows the new one's name once its configuration has come down.
    await pagina.locator('.negocio-nombre', { hasText: negocio }).waitFor();
    if (rol === 'cajero') {
      // The business button opens Configuración for everyone; a cashier is sent home (the
      // welcome card) at once.
      await pagina.locator('.boton-negocio').click();
      await pagina.getByRole('heading', { name: /^Hola/ }).waitFor();
      assert.equal(await pagina.getByRole('heading', { name: 'Configuración' }).count(), 0);
    }
    await salir(pagina);
  }
  await pagina.close();
});

test('sections route to their screens; the sale screen replaces the layout', async () => {
  const pagina = await abrir();
  await entrar(pagina, nube.cuenta('Farmacia', 'dueno'));
  await esperarMenu(pagina, todas);
  await pagina.getByRole('button', { name: 'Inventario', exact: true }).click();
  await pagina.getByRole('heading', { name: 'Inventario' }).waitFor();
  assert.equal(await pagina.locator('.menu-item.activo').innerText(), 'Inventario');
  await pagina.getByRole('button', { name: 'Vender (POS)' }).click();
  // No box is open on this device: the sale screen shows its opening form.
  await pagina.locator('.cabecera-vender').getByText('Farmacia Los Aromos').first().waitFor();
  await pagina.getByRole('heading', { name: 'Abrir caja' }).waitFor();
  assert.equal(await pagina.locator('.barra-lateral').count(), 0);
  await pagina.locator('.cabecera-vender').getByRole('button', { name: 'Inicio' }).click();
  await pagina.getByRole('heading', { name: 'Resumen' }).waitFor(); // the owner's home
  await salir(pagina);
  await pagina.close();
});

test('a PIN set in the shell locks the next start, and changing it needs the current one', async () => {
  let pagina = await abrir();
  await entrar(pagina, nube.cuenta('Farmacia', 'dueno'));
  await pagina.locator('.barra-lateral').waitFor();
  await pagina.getByRole('button', { name: 'Clave de entrada' }).click();
  await pagina.getByRole('dialog').getByLabel('Clave').fill('24a68');
  assert.equal(await pagina.getByRole('dialog').getByLabel('Clave').inputValue(), '2468');
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await pagina.getByText('Guardado ✓').waitFor();
  await pagina.getByRole('dialog').waitFor({ state: 'detached' });
  // The running shell stays unlocked.
  await pagina.locator('.barra-lateral').waitFor();
  await pagina.close();

  await programa.detener();
  await iniciarPrograma();
  pagina = await abrir();
  await pagina.getByText('Clave de entrada').waitFor();
  // The lock holds in the core: the page's own token gets nothing past it.
  await assert.rejects(pedir(pagina, 'accesoShell'), { message: /Ingresa la clave de entrada para seguir\./ });
  await assert.rejects(pedir(pagina, 'suscribir', { consulta: 'ventasConteo', params: {} }), {
    message: /Ingresa la clave de entrada para seguir\./,
  });
  const tecla = (t) => pagina.locator('.teclado-pin').getByRole('button', { name: t, exact: true }).click();
  for (const t of ['1', '1', '1', '1', '1', '1', '1', 'Entrar']) await tecla(t);
  await pagina.getByText('Clave incorrecta').waitFor();
  for (const t of ['2', '4', '6', '8']) await tecla(t);
  assert.equal(await pagina.locator('.punto.lleno').count(), 4);
  await tecla('Entrar');
  await pagina.locator('.barra-lateral').waitFor();

  await pagina.getByRole('button', { name: 'Clave de entrada' }).click();
  const dialogo = pagina.getByRole('dialog');
  await dialogo.getByLabel('Clave actual').fill('1357');
  await dialogo.getByRole('button', { name: 'Guardar' }).click();
  await dialogo.getByText('La clave actual no es correcta.').waitFor();
  await dialogo.getByLabel('Clave actual').fill('2468');
  await dialogo.getByRole('button', { name: 'Guardar' }).click();
  await pagina.getByText('Guardado ✓').waitFor();
  assert.equal(await pedir(pagina, 'hayPin'), false);
  await pagina.close();
});

test('the status box follows uploads while the backend fails and recovers', async () => {
  const pagina = await abrir();
  const barra = pagina.locator('.barra-lateral');
  const sesion = await pedir(pagina, 'sesion');
  if (!sesion) await entrar(pagina, nube.cuenta('Farmacia', 'dueno'));
  await barra.waitFor();
  await barra.getByText('Datos al día').waitFor();
  await barra.getByText(/^Actualizado /).waitFor();

  // The window going offline shows at once; the next light pass that completes clears it.
  await pagina.evaluate(() => window.dispatchEvent(new Event('offline')));
  await barra.getByText('Sin conexión · guardando local').waitFor();
  await barra.getByText('Datos al día').waitFor({ timeout: 15000 });

  await nube.fallar({ tipo: 'estado', estado: 503, ruta: '/rest/v1/', veces: 100000 });
  await pedir(pagina, 'altaCliente', { nombre: 'Cliente sin subir', rut: '', telefono: '', email: '' });
  await barra.getByText('Por subir: 1').waitFor();
  await nube.sanar();
  await barra.getByText('Por subir: 0').waitFor({ timeout: 20000 });
  await pagina.close();
});

test('records the backend refused are settled from the sidebar, which fits a small window', async () => {
  const pagina = await abrir();
  const barra = pagina.locator('.barra-lateral');
  await barra.waitFor();
  await nube.fallar({ tipo: 'estado', estado: 400, ruta: '/rest/v1/clientes', veces: 100000 });
  for (const nombre of ['Ana', 'Berta', 'Carla', 'Diana', 'Elena', 'Fabiola'])
    await pedir(pagina, 'altaCliente', { nombre: `Cliente ${nombre}`, rut: '', telefono: '', email: '' });
  await barra.getByText('6 registros rechazados por la nube').waitFor({ timeout: 20000 });
  const ana = barra.locator('.rechazo', { hasText: 'Cliente Cliente Ana' });
  await ana.getByText(/fallo inyectado por la prueba/).waitFor();
  // The owner's home flags them until they are settled.
  await pagina.locator('.ini-aviso', { hasText: '6 clientes rechazados por la nube' }).waitFor();
  await capturar(pagina, 'rechazos-barra');

  // In a small window the list scrolls inside its box: the menu keeps its room and the box's
  // buttons show whole.
  await pagina.setViewportSize({ width: 1024, height: 700 });
  const reintentar = barra.getByRole('button', { name: 'Reintentar ahora' });
  await reintentar.scrollIntoViewIfNeeded();
  const boton = await reintentar.boundingBox();
  assert.ok(boton && boton.y >= 0 && boton.y + boton.height <= 700, JSON.stringify(boton));
  const menu = await pagina.locator('nav.menu').boundingBox();
  assert.ok(menu && menu.height >= 150, JSON.stringify(menu));
  const lista = barra.locator('.caja-rechazos .lista-rechazos');
  assert.ok(await lista.evaluate((l) => l.scrollHeight > l.clientHeight), 'the list scrolls within its box');

  // Discarded: the dialog says what discarding leaves, and the record goes.
  await ana.getByRole('button', { name: 'Descartar' }).click();
  const dialogo = pagina.getByRole('dialog');
  await dialogo.getByText('¿Descartar «Cliente Cliente Ana»? No se subirá.').waitFor();
  await dialogo.getByRole('button', { name: 'Descartar' }).click();
  await barra.getByText('5 registros rechazados por la nube').waitFor();
  await pagina.setViewportSize({ width: 1280, height: 800 });

  // The rest, sent again when asked with the backend well again.
  await nube.sanar();
  await reintentar.click();
  await barra.locator('.caja-rechazos').waitFor({ state: 'detached', timeout: 20000 });
  await barra.getByText('Por subir: 0').waitFor();
  await pagina.locator('.ini-aviso', { hasText: 'rechazados por la nube' }).waitFor({ state: 'detached' });
  await pagina.close();
});

test('a screen that cannot read its data says so on the screen', async () => {
  const pagina = await abrir();
  const clientes = pagina.getByRole('button', { name: 'Clientes', exact: true });
  await clientes.waitFor();
  await programa.detener();
  await clientes.click();
  await pagina
    .locator('.contenido')
    .getByRole('alert')
    .getByText('No se pudieron leer los datos de esta pantalla: Se perdió la conexión con el programa.')
    .waitFor();
  await capturar(pagina, 'fallo-lectura');
  await pagina.close();
  await iniciarPrograma();
});

// Last: it leaves the device locked behind a wait.
test('five wrong PINs in a row make the lock wait, and it says how long', async () => {
  let pagina = await abrir();
  await pagina.locator('.barra-lateral').waitFor();
  await pagina.getByRole('button', { name: 'Clave de entrada' }).click();
  await pagina.getByRole('dialog').getByLabel('Clave').fill('1357');
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await pagina.getByRole('dialog').waitFor({ state: 'detached' });
  await pagina.close();

  await programa.detener();
  await iniciarPrograma();
  pagina = await abrir();
  const tecla = (t) => pagina.locator('.teclado-pin').getByRole('button', { name: t, exact: true }).click();
  const marca = pagina.locator('.error-pin');
  const equivocarse = async () => {
    await tecla('9'); // a digit clears the last mark, so the next one is this try's
    await marca.getByText(/\S/).waitFor({ state: 'detached' });
    for (const t of ['9', '9', '9', 'Entrar']) await tecla(t);
  };
  for (let i = 1; i <= 4; i++) {
    await equivocarse();
    await marca.getByText('Clave incorrecta', { exact: true }).waitFor();
  }
  await equivocarse();
  await marca.getByText('Clave incorrecta. Demasiados intentos. Espera 30 segundos antes de volver a intentar.').waitFor();
  await capturar(pagina, 'pin-espera');
  await pagina.close();
});
