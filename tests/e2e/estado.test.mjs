// What the status box says must be true, end to end in browser mode against the stand-in
// backend: a session the backend ends, a backend that goes away and comes back, and the
// unsent records a former business left on the device.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { abrirChromium, carpetaTemporal, iniciar, pedir } from './programa.mjs';
import { capturar, entrar, salir, venderUno } from './escenario.mjs';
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
  // Tokens that need a refresh every quarter of a minute, so a refused refresh comes soon.
  nube = await iniciarNube({ extra: ['--duracion-token', '75'] });
  perfil = carpetaTemporal('murendal-estado-');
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

const filas = async (pagina, consulta) => (await pedir(pagina, 'suscribir', { consulta, params: {} })).filas;

/** The user's box, opened (with no fund) when none is. */
async function asegurarCaja(pagina) {
  const [resumen] = await filas(pagina, 'resumenCaja');
  if (!resumen?.caja) await pedir(pagina, 'abrirCaja', { fondo: '0' });
}

/** A one-unit sale of a product with stock, charged as the sale screen charges it; answers its client id. */
async function vender(pagina) {
  await asegurarCaja(pagina);
  return (await venderUno(pagina)).clienteId;
}

const estado = (pagina) => pagina.locator('.estado-sync');
const menu = async (pagina) => (await pagina.locator('.menu-item').count());

test('a session the backend ends is told, the menu stays, and a sale made meanwhile uploads after signing in', async () => {
  const pagina = await abrir();
  const cuenta = nube.cuenta('Farmacia', 'dueno');
  await entrar(pagina, cuenta);
  await estado(pagina).getByText('Datos al día').waitFor({ timeout: 30000 });
  await pagina.waitForFunction(() => document.querySelectorAll('.menu-item').length === 33, null, { timeout: 20000 });
  await asegurarCaja(pagina);

  // The backend refuses every refresh from now on: at the next one the session is over.
  await nube.fallar({ tipo: 'estado', estado: 400, ruta: '/auth/v1/token', veces: 100000 });
  await estado(pagina).getByText('Sesión vencida').waitFor({ timeout: 40000 });
  await estado(pagina).getByText(/Tu sesión terminó\. Entra de nuevo con tu correo y contraseña/).waitFor();
  assert.equal(await estado(pagina).getByText('Datos al día').count(), 0);
  assert.equal(await pagina.getByText('En línea · sincroniza solo').count(), 0);
  // The user box says what the status box says, not that there is no connection.
  await pagina.locator('.usuario-estado').getByText('Sesión vencida · guardando local').waitFor();
  // The owner's menu stays the owner's.
  assert.equal(await menu(pagina), 33);

  // The sale screen's writes keep working; the sale waits.
  const venta = await vender(pagina);
  await estado(pagina).getByText('Por subir: 1').waitFor();

  // Signing in again as the same business keeps and uploads it.
  await nube.sanar();
  await estado(pagina).getByRole('button', { name: 'Entrar de nuevo' }).click();
  await entrar(pagina, cuenta);
  await estado(pagina).getByText('Por subir: 0').waitFor({ timeout: 30000 });
  await estado(pagina).getByText('Datos al día').waitFor({ timeout: 30000 });
  const [subida] = await (await nube.como(cuenta)).leer(`ventas?select=id&cliente_venta_id=eq.${venta}`);
  assert.ok(subida, 'the sale reached the backend');
  await pagina.close();
});

test('a backend that goes away turns the box amber with a Spanish reason, and green when it is back', async () => {
  const pagina = await abrir();
  if (!(await pedir(pagina, 'sesion'))) await entrar(pagina, nube.cuenta('Farmacia', 'dueno'));
  await estado(pagina).getByText('Datos al día').waitFor({ timeout: 30000 });

  await nube.apagar();
  // Within one light pass (every 5 s).
  await estado(pagina).getByText('Sin conexión').waitFor({ timeout: 12000 });
  await estado(pagina).getByText('No se pudo conectar con el servidor').waitFor();
  assert.doesNotMatch(await pagina.locator('.barra-lateral').innerText(), /refused|connection|error/i);
  // "Sincronizar ahora" says the same, not a library's words.
  await estado(pagina).getByRole('button', { name: 'Sincronizar ahora' }).click();
  await estado(pagina).getByRole('button', { name: 'Sincronizar ahora' }).waitFor();
  assert.doesNotMatch(await pagina.locator('.barra-lateral').innerText(), /refused|connection/i);
  assert.equal(await estado(pagina).getByText('Datos al día').count(), 0);

  await nube.encender();
  await estado(pagina).getByText('Datos al día').waitFor({ timeout: 12000 });
  assert.equal(await estado(pagina).getByText('No se pudo conectar con el servidor').count(), 0);
  await pagina.close();
});

test("a former business's unsent sale is listed apart and uploads when that business signs in again", async () => {
  const pagina = await abrir();
  if (!(await pedir(pagina, 'sesion'))) await entrar(pagina, nube.cuenta('Farmacia', 'dueno'));
  await estado(pagina).getByText('Datos al día').waitFor({ timeout: 30000 });
  // The sale can't go up before the business changes.
  await nube.fallar({ tipo: 'estado', estado: 503, ruta: '/rest/v1/rpc/crear_venta', veces: 100000 });
  await vender(pagina);
  await estado(pagina).getByText('Por subir: 1').waitFor();
  await salir(pagina);

  await entrar(pagina, nube.cuenta('Minimarket', 'dueno'));
  await pagina.locator('.negocio-nombre', { hasText: 'Minimarket' }).waitFor({ timeout: 30000 });
  await estado(pagina).getByText('1 registro de otro negocio sin subir').waitFor({ timeout: 20000 });
  await estado(pagina).getByText(': entra con ese negocio para subirlos.').waitFor();
  await estado(pagina).getByText('Por subir: 0').waitFor();

  await nube.sanar();
  await salir(pagina);
  await entrar(pagina, nube.cuenta('Farmacia', 'dueno'));
  await estado(pagina).getByText(/de otro negocio sin subir/).waitFor({ state: 'detached', timeout: 30000 });
  // Its business active again, the sale goes up.
  const limite = Date.now() + 30000;
  while ((await filas(pagina, 'ventasPendientesConteo'))[0].n !== 0) {
    assert.ok(Date.now() < limite, 'the sale uploads');
    await pagina.waitForTimeout(500);
  }
  await estado(pagina).getByText('Por subir: 0').waitFor();
  await pagina.close();
});

test('a sale the backend refuses waits for a person: shown with its amount and reason, counted nowhere, sent again only when asked', async () => {
  const pagina = await abrir();
  if (!(await pedir(pagina, 'sesion'))) await entrar(pagina, nube.cuenta('Farmacia', 'dueno'));
  await estado(pagina).getByText('Datos al día').waitFor({ timeout: 30000 });
  await nube.fallar({ tipo: 'estado', estado: 400, ruta: '/rest/v1/rpc/crear_venta', veces: 100000 });
  await asegurarCaja(pagina);
  const { precio } = await venderUno(pagina);
  await estado(pagina).getByText('Sin poder subir', { exact: true }).waitFor({ timeout: 20000 });
  // The box below says it all: the status line's reason would only repeat it.
  await estado(pagina).getByText('1 registro rechazado por la nube').waitFor();
  assert.equal(await estado(pagina).locator('.estado-motivo').count(), 0);
  const fila = estado(pagina).locator('.rechazo', { hasText: 'Venta' });
  await fila.locator('.rechazo-cifra', { hasText: precio.toLocaleString('es-CO') }).waitFor();
  await fila.getByText(/fallo inyectado por la prueba/).waitFor();
  // Not late, refused: it is not counted among what waits to go up.
  await estado(pagina).getByText('Por subir: 0').waitFor();
  assert.equal(await estado(pagina).getByText('Datos al día').count(), 0);
  await capturar(pagina, 'estado-datos-sin-subir');
  // The backend well again, passes go by and leave it for a person.
  await nube.sanar();
  for (let i = 0; i < 2; i++) await pedir(pagina, 'sincronizarTodo', { forzar: true });
  await estado(pagina).getByText('1 registro rechazado por la nube').waitFor();
  await fila.getByRole('button', { name: 'Reintentar' }).click();
  await estado(pagina).getByText('Datos al día').waitFor({ timeout: 30000 });
  await estado(pagina).getByText('Por subir: 0').waitFor();
  await pagina.close();
});

test('a sale on its way up keeps the box off "Datos al día" for the whole of a slow upload', async () => {
  const pagina = await abrir();
  if (!(await pedir(pagina, 'sesion'))) await entrar(pagina, nube.cuenta('Farmacia', 'dueno'));
  await estado(pagina).getByText('Datos al día').waitFor({ timeout: 30000 });
  await estado(pagina).getByText('Por subir: 0').waitFor();
  // Every status line the page shows from now on.
  await pagina.evaluate(() => {
    const caja = document.querySelector('.estado-sync');
    window.lineasEstado = [];
    const anotar = () => window.lineasEstado.push(caja.querySelector('.estado-linea').innerText);
    new MutationObserver(anotar).observe(caja, { subtree: true, childList: true, characterData: true });
  });
  // The backend takes eight seconds to answer the sale.
  await nube.fallar({ tipo: 'demora', ms: 8000, ruta: '/rest/v1/rpc/crear_venta', veces: 1 });
  const venta = await vender(pagina);
  await estado(pagina).getByText('Subiendo datos…').waitFor();
  await estado(pagina).getByText('Por subir: 1').waitFor();
  await capturar(pagina, 'estado-subiendo');
  await estado(pagina).getByText('Por subir: 0').waitFor({ timeout: 30000 });
  await estado(pagina).getByText('Datos al día').waitFor({ timeout: 30000 });
  const lineas = await pagina.evaluate(() => window.lineasEstado);
  assert.ok(lineas.some((l) => l.includes('Subiendo datos…')), lineas.join(' | '));
  for (const l of lineas) assert.ok(!(l.includes('Datos al día') && !l.includes('Por subir: 0')), l);
  const [subida] = await (await nube.como(nube.cuenta('Farmacia', 'dueno'))).leer(`ventas?select=id&cliente_venta_id=eq.${venta}`);
  assert.ok(subida, 'the sale reached the backend');
  await pagina.close();
});

test('dialogs take the focus: typed digits reach the PIN field, Escape closes, Enter confirms the sign-out', async () => {
  const pagina = await chromium.navegador.newPage({ viewport: { width: 1024, height: 700 } });
  await pagina.goto(direccion);
  if (!(await pedir(pagina, 'sesion'))) await entrar(pagina, nube.cuenta('Farmacia', 'dueno'));
  await pagina.locator('.barra-lateral').waitFor();
  // The owner's 33 sections are all reachable in a small window: the menu scrolls.
  await pagina.waitForFunction(() => document.querySelectorAll('.menu-item').length === 33, null, { timeout: 20000 });
  const menu = pagina.locator('nav.menu');
  assert.ok(await menu.evaluate((m) => m.scrollHeight > m.clientHeight), 'the menu scrolls');
  const ultimo = pagina.locator('.menu-item').last();
  await ultimo.scrollIntoViewIfNeeded();
  await ultimo.click();
  await pagina.getByRole('heading', { name: 'Ajustes' }).waitFor(); // the settings screen of the last menu item

  await pagina.getByRole('button', { name: 'Clave de entrada' }).click();
  const dialogo = pagina.getByRole('dialog');
  await dialogo.getByLabel('Clave').waitFor();
  await pagina.keyboard.type('2468');
  assert.equal(await dialogo.getByLabel('Clave').inputValue(), '2468');
  await pagina.keyboard.press('Escape');
  await dialogo.waitFor({ state: 'detached' });

  await pagina.getByRole('button', { name: 'Cerrar sesión' }).click();
  await pagina.getByText('¿Cerrar sesión? Para volver a entrar necesitarás internet una vez.').waitFor();
  await pagina.keyboard.press('Enter');
  await pagina.getByText('Activar la caja').waitFor();
  await pagina.close();
});

test('a damaged store or database shows its screen; the unsent sale in the intact database still uploads', async () => {
  const { rmSync, writeFileSync, truncateSync } = await import('node:fs');
  const { join } = await import('node:path');
  let pagina = await abrir();
  await entrar(pagina, nube.cuenta('Farmacia', 'dueno'));
  await estado(pagina).getByText('Datos al día').waitFor({ timeout: 30000 });
  await nube.fallar({ tipo: 'estado', estado: 503, ruta: '/rest/v1/rpc/crear_venta', veces: 100000 });
  await vender(pagina);
  await estado(pagina).getByText('Por subir: 1').waitFor();
  await pagina.close();
  await programa.detener();

  // The store emptied: told on screen and on standard error; nothing is forgotten of the sale.
  truncateSync(join(perfil.carpeta, 'murendal-local-almacen.db'), 0);
  await iniciarPrograma();
  pagina = await abrir();
  await pagina.getByText('Se encontró un archivo dañado').waitFor();
  await pagina.getByText('murendal-local-almacen.db', { exact: true }).waitFor();
  assert.match(programa.errores(), /almacén local .*murendal-local-almacen\.db/);
  await pagina.getByRole('button', { name: 'Entendido, seguir' }).click();
  await estado(pagina).getByText('Por subir: 1').waitFor();
  assert.equal(await estado(pagina).getByText('Datos al día').count(), 0);
  await nube.sanar();
  await estado(pagina).getByRole('button', { name: 'Entrar de nuevo' }).click();
  await entrar(pagina, nube.cuenta('Farmacia', 'dueno'));
  await estado(pagina).getByText('Por subir: 0').waitFor({ timeout: 30000 });
  await pagina.close();
  await programa.detener();

  // The database filled with garbage: everything stops on its screen until it is set aside.
  const bd = join(perfil.carpeta, 'murendal-local-v2.db');
  writeFileSync(bd, Buffer.alloc(16384, 0x5a));
  rmSync(`${bd}-wal`, { force: true });
  rmSync(`${bd}-shm`, { force: true });
  await iniciarPrograma();
  pagina = await abrir();
  await pagina.getByText('No se pueden abrir los datos de este equipo').waitFor();
  await pagina.getByText('murendal-local-v2.db', { exact: true }).waitFor();
  assert.match(programa.errores(), /archivo de datos .*murendal-local-v2\.db/);
  await pagina.getByRole('button', { name: 'Guardar aparte y empezar de nuevo' }).click();
  await pagina.getByText(/Listo: el archivo quedó guardado aparte como murendal-local-v2\.db\.danado-/).waitFor();
  await pagina.close();
});

/** Zeroes the page that holds a table's root, as a bad sector would (the program is stopped). */
async function ponerCerosEnTabla(bd, tabla) {
  const { execFileSync } = await import('node:child_process');
  const { openSync, writeSync, closeSync } = await import('node:fs');
  // The write-ahead log first goes into the file, or its copy of the page would hide the damage.
  const [, tamano, raiz] = execFileSync('sqlite3', [
    bd,
    'PRAGMA wal_checkpoint(TRUNCATE);',
    'PRAGMA page_size;',
    `SELECT rootpage FROM sqlite_schema WHERE name = '${tabla}';`,
  ])
    .toString()
    .trim()
    .split('\n')
    .map((l) => Number(l.split('|')[0]));
  assert.ok(tamano > 0 && raiz > 0, `${tabla}: ${tamano} ${raiz}`);
  const fd = openSync(bd, 'r+');
  writeSync(fd, Buffer.alloc(tamano), 0, tamano, (raiz - 1) * tamano);
  closeSync(fd);
}

test('damage inside the database is told on its screen; setting it aside keeps the unsent sale, which goes up', async () => {
  const { join } = await import('node:path');
  await programa.detener();
  await iniciarPrograma();
  let pagina = await abrir();
  const cuenta = nube.cuenta('Farmacia', 'dueno');
  if (!(await pedir(pagina, 'sesion'))) await entrar(pagina, cuenta);
  await estado(pagina).getByText('Datos al día').waitFor({ timeout: 30000 });
  // A sale that can't go up yet, and a cart left on the sale screen.
  await nube.fallar({ tipo: 'estado', estado: 503, ruta: '/rest/v1/rpc/crear_venta', veces: 100000 });
  const venta = await vender(pagina);
  await estado(pagina).getByText('Por subir: 1').waitFor();
  for (const t of await pedir(pagina, 'tarjetasVenta'))
    if (!(await pedir(pagina, 'agregarProducto', { id: t.id })).abrir) break;
  await pagina.close();
  await programa.detener();

  await ponerCerosEnTabla(join(perfil.carpeta, 'murendal-local-v2.db'), 'carritos');
  await iniciarPrograma();
  pagina = await abrir();
  await pagina.getByText('Los datos de este equipo están dañados').waitFor({ timeout: 20000 });
  await pagina.getByText(/Se encontró un daño en el archivo de datos de este equipo/).waitFor();
  assert.doesNotMatch(await pagina.locator('body').innerText(), /malformed|database|disk image/i);
  await pagina.getByRole('button', { name: 'Guardar aparte y empezar de nuevo' }).click();
  await pagina.getByText(/Listo: el archivo quedó guardado aparte como murendal-local-v2\.db\.danado-/).waitFor();
  // What went into the new file, and what could not be read.
  await pagina.getByText(/Pasaron al archivo nuevo: 1 venta sin subir/).waitFor();
  await pagina.getByText(/Hay partes que no se pudieron leer \(el carrito guardado\)/).waitFor();
  await capturar(pagina, 'datos-danados-apartados');
  await pagina.close();
  await programa.detener();

  // Opened again on the new file, still signed in: the rescued sale goes up first.
  await nube.sanar();
  await iniciarPrograma();
  pagina = await abrir();
  await estado(pagina).getByText('Por subir: 0').waitFor({ timeout: 30000 });
  const enNube = await (await nube.como(cuenta)).leer(`ventas?select=id&cliente_venta_id=eq.${venta}`);
  assert.equal(enNube.length, 1);
  await pagina.close();
});

test('a database put back without the latest sale is told at start with what is missing, and can be set aside', async () => {
  const { copyFileSync } = await import('node:fs');
  const { join } = await import('node:path');
  const bd = join(perfil.carpeta, 'murendal-local-v2.db');
  const copias = carpetaTemporal('murendal-copia-');
  const copia = join(copias.carpeta, 'murendal-local-v2.db');
  try {
    // A copy of the file alone, as a backup takes it after a clean stop.
    await programa.detener();
    copyFileSync(bd, copia);
    await iniciarPrograma();
    let pagina = await abrir();
    const cuenta = nube.cuenta('Farmacia', 'dueno');
    if (!(await pedir(pagina, 'sesion'))) await entrar(pagina, cuenta);
    await nube.fallar({ tipo: 'estado', estado: 503, ruta: '/rest/v1/rpc/crear_venta', veces: 100000 });
    await vender(pagina);
    await estado(pagina).getByText('Por subir: 1').waitFor();
    await pagina.close();
    await programa.detener();

    // The older copy put back: the sale that stayed unsent is in no file of the device.
    copyFileSync(copia, bd);
    await iniciarPrograma();
    pagina = await abrir();
    await pagina.getByText('Faltan datos de este equipo').waitFor();
    await pagina
      .getByText(/le falta lo último que se guardó en él: la venta guardada el \d\d-\d\d-\d{4} a las \d\d:\d\d/)
      .waitFor();
    assert.match(programa.errores(), /le falta lo último guardado: la venta guardada el/);
    await capturar(pagina, 'datos-faltantes');
    await pagina.getByRole('button', { name: 'Guardar aparte y empezar de nuevo' }).click();
    await pagina.getByText(/Listo: el archivo quedó guardado aparte como murendal-local-v2\.db\.danado-/).waitFor();
    await pagina.close();
    await programa.detener();

    // Opened again on the new file: an honest start says nothing.
    await nube.sanar();
    await iniciarPrograma();
    pagina = await abrir();
    await pagina.locator('.barra-lateral').waitFor();
    assert.equal(await pagina.getByText('Faltan datos de este equipo').count(), 0);
    await pagina.close();
  } finally {
    copias.borrar();
  }
});
