// What most end-to-end tests start from: the stand-in backend with its demo businesses, the
// program in browser mode against it on a profile of its own, and a Chromium; plus the steps
// every screen test repeats (signing in and out, going to a section, screenshots at the two
// window sizes we check).
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { setTimeout as esperar } from 'node:timers/promises';

import { hayCups, iniciarCups } from './cups.mjs';
import { conectarPagina, iniciarVentana } from './devtools.mjs';

import { iniciarNube } from './nube.mjs';
import { abrirChromium, carpetaTemporal, iniciar, pedir } from './programa.mjs';

export const LISTO_NAVEGADOR = /abra (http:\/\/127\.0\.0\.1:\d+\/)/;

/**
 * Registers the file's `before` and `after`: the fields of the returned object are filled
 * once `before` has run. `opcionesNube` goes to `iniciarNube`.
 */
export function escenarioNavegador(prefijo, { opcionesNube } = {}) {
  const e = {
    nube: null,
    perfil: null,
    programa: null,
    direccion: null,
    chromium: null,
    /** A new page on the program, at 1280×800 unless told. */
    async abrir(opciones = {}) {
      const pagina = await e.chromium.navegador.newPage({ viewport: { width: 1280, height: 800 }, ...opciones });
      await pagina.goto(e.direccion);
      return pagina;
    },
  };
  before(async () => {
    e.nube = await iniciarNube(opcionesNube);
    e.perfil = carpetaTemporal(prefijo);
    e.programa = iniciar(
      ['--navegador', '--puerto', '0', '--datos', e.perfil.carpeta, '--backend', e.nube.url, '--clave-publica', e.nube.clave],
      { listo: LISTO_NAVEGADOR },
    );
    e.direccion = (await e.programa.coincidencia)[1];
    e.chromium = await abrirChromium();
  });
  after(async () => {
    await e.chromium?.cerrar();
    await e.programa?.detener();
    await e.nube?.detener();
    e.perfil?.borrar();
  });
  return e;
}

/**
 * The same for a test in the program's own window (under Xvfb): the backend, a CUPS scheduler
 * of the test's own with the raw queue `cola` when CUPS is installed and one is asked for
 * (`cups` stays null otherwise), the program on a profile of its own, with `entorno` added to
 * its environment, and its page driven over remote debugging.
 */
export function escenarioVentana(prefijo, { cola, entorno = {} }) {
  const e = { cups: null, nube: null, perfil: null, programa: null, pagina: null };
  before(async () => {
    assert.ok(process.env.DISPLAY, 'run under xvfb-run');
    if (hayCups && cola) e.cups = await iniciarCups(cola);
    e.nube = await iniciarNube();
    e.perfil = carpetaTemporal(prefijo);
    e.programa = await iniciarVentana(join(e.perfil.carpeta, 'perfil'), {
      ...entorno,
      ...e.cups?.entorno,
      MURENDAL_BACKEND_URL: e.nube.url,
      MURENDAL_BACKEND_CLAVE: e.nube.clave,
    });
    e.pagina = await conectarPagina(e.programa);
  });
  after(async () => {
    e.pagina?.cerrar();
    await e.programa?.detener();
    await e.nube?.detener();
    await e.cups?.detener();
    e.perfil?.borrar();
  });
  return e;
}

/**
 * Types into a field of the window's page the way a user does, so the screen's own state
 * follows; the field is found by its label's text or its aria-label, inside the last dialog
 * when there is one. Answers whether it was found.
 */
export const escribirEnVentana = (pagina, etiqueta, valor) =>
  pagina.evaluar(`(() => {
    const dialogos = document.querySelectorAll('[role="dialog"]');
    const raiz = dialogos.length ? dialogos[dialogos.length - 1] : document;
    let campo = [...raiz.querySelectorAll('input, textarea')].find((c) => c.getAttribute('aria-label') === ${JSON.stringify(etiqueta)});
    if (!campo) {
      const l = [...raiz.querySelectorAll('label')].find((e) => e.textContent.trim().startsWith(${JSON.stringify(etiqueta)}));
      campo = l && (l.querySelector('input, textarea') ?? document.getElementById(l.htmlFor));
    }
    if (!campo) return false;
    const proto = campo instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(campo, ${JSON.stringify(valor)});
    campo.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  })()`);

/**
 * Clicks the window page's button whose whole text is `texto` once it shows, inside the last
 * dialog when `enDialogo`.
 */
export async function pulsarEnVentana(pagina, texto, { enDialogo = false, esperaMs = 15000 } = {}) {
  const limite = Date.now() + esperaMs;
  for (;;) {
    const hecho = await pagina.evaluar(`(() => {
      const dialogos = document.querySelectorAll('[role="dialog"]');
      const raiz = ${enDialogo} ? dialogos[dialogos.length - 1] : document;
      const b = raiz && [...raiz.querySelectorAll('button')].find((e) => e.textContent.trim() === ${JSON.stringify(texto)} && !e.disabled);
      if (b) b.click();
      return !!b;
    })()`);
    if (hecho) return;
    if (Date.now() > limite) throw new Error(`no hay botón "${texto}"`);
    await esperar(250);
  }
}

/** Polls an expression of the window's page until it is truthy; false after `ms`. */
export async function hastaEnVentana(pagina, condicion, ms = 30000) {
  const limite = Date.now() + ms;
  while (Date.now() < limite) {
    if (await pagina.evaluar(condicion).catch(() => false)) return true;
    await esperar(250);
  }
  return false;
}

/**
 * Signs `cuenta` in inside the window and opens the sale screen, opening the box with `fondo`
 * on the form that stands in for the sale area until there is one.
 */
export async function venderEnVentana(pagina, cuenta, { fondo = '10000' } = {}) {
  await pagina.esperarTexto('Activar la caja');
  assert.ok(await pagina.escribir('input[type="email"]', cuenta.correo));
  assert.ok(await pagina.escribir('input[type="password"]', cuenta.clave));
  await pagina.pulsar('Iniciar sesión');
  const menuVender = `[...document.querySelectorAll('.menu-item')].find((e) => e.textContent.includes('Vender'))`;
  assert.ok(await hastaEnVentana(pagina, `!!${menuVender}`));
  await pagina.evaluar(`${menuVender}.click()`);
  await pagina.esperarTexto('Fondo de apertura');
  assert.ok(await pagina.escribir('.apertura-vender input', fondo));
  await pagina.pulsar('Abrir caja y vender');
  await pagina.esperarTexto('Escanea un producto para empezar.');
}

/** Scans a code on the window's sale screen until the product's row shows (the catalogue comes with the first sync). */
export async function escanearEnVentana(pagina, codigo, nombre) {
  for (let i = 0; i < 60; ++i) {
    assert.ok(await pagina.escribir('input[aria-label="Código"]', codigo));
    await pagina.evaluar(`document.querySelector('input[aria-label="Código"]').form.requestSubmit()`);
    const fila = `document.querySelector('.panel-carrito')?.innerText.includes(${JSON.stringify(nombre)})`;
    if (await hastaEnVentana(pagina, fila, 1000)) return;
  }
  assert.fail(`no se agregó ${nombre}`);
}

const carpetaCapturas = process.env.MURENDAL_CAPTURAS ?? join('build', 'capturas');

/** Screenshots at 1280×800 and 1024×700 (or the `tamanos` given), left at 1280×800. */
export async function capturar(pagina, nombre, { completa = false, tamanos = [[1280, 800], [1024, 700]] } = {}) {
  mkdirSync(carpetaCapturas, { recursive: true });
  for (const [ancho, alto] of tamanos) {
    await pagina.setViewportSize({ width: ancho, height: alto });
    await pagina.waitForTimeout(150);
    await pagina.screenshot({ path: join(carpetaCapturas, `${nombre}-${ancho}x${alto}.png`), fullPage: completa });
  }
  await pagina.setViewportSize({ width: 1280, height: 800 });
}

/** Signs in from the activation screen; a session a failed test left behind is closed first. */
export async function entrar(pagina, cuenta) {
  // The sale screen fills the window: back home, where the sidebar signs out.
  if (await pagina.locator('.cabecera-vender').count()) await pagina.getByRole('button', { name: 'Inicio' }).click();
  await pagina.getByText('Activar la caja').or(pagina.locator('.barra-lateral')).first().waitFor();
  if (await pagina.locator('.barra-lateral').count()) await salir(pagina);
  await pagina.getByLabel('Correo electrónico').fill(cuenta.correo);
  await pagina.getByLabel('Contraseña', { exact: true }).fill(cuenta.clave);
  await pagina.getByRole('button', { name: 'Iniciar sesión' }).click();
  await pagina.locator('.barra-lateral').waitFor();
}

export async function salir(pagina) {
  await pagina.getByRole('button', { name: 'Cerrar sesión' }).click();
  await pagina.getByRole('dialog').getByRole('button', { name: 'Cerrar sesión' }).click();
  await pagina.getByText('Activar la caja').waitFor();
}

/** Goes to a section from the menu and waits for its title. */
export async function ir(pagina, etiqueta, titulo) {
  await pagina.locator('.menu-item', { hasText: etiqueta }).first().click();
  await pagina.getByRole('heading', { name: titulo, exact: true }).waitFor();
}

/** Polls until `condicion` gives something truthy, and gives it. */
export async function hasta(condicion, que, esperaMs = 30000) {
  const limite = Date.now() + esperaMs;
  for (;;) {
    const v = await condicion();
    if (v) return v;
    if (Date.now() > limite) throw new Error(`sin ${que} tras ${esperaMs} ms`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

/** Syncs until `leer` gives something truthy, and gives it. */
export const subidoHasta = (pagina, leer, que) =>
  hasta(async () => {
    await pedir(pagina, 'sincronizarTodo', { forzar: true }).catch(() => {}); // a pass already running: next round
    return leer();
  }, que);

/** Opens the sale screen; selling needs an open box, so the form standing in for the sale area opens one. */
export async function irAVender(pagina, { fondo = '0' } = {}) {
  await pagina.locator('.menu-item', { hasText: 'Vender (POS)' }).first().click();
  await abrirCajaParaVender(pagina, { fondo });
}

/** On the sale screen: opens the box when the screen asks for one. */
export async function abrirCajaParaVender(pagina, { fondo = '0' } = {}) {
  const apertura = pagina.locator('.apertura-vender');
  await apertura.or(pagina.locator('.panel-carrito')).first().waitFor();
  if (await apertura.count()) {
    await apertura.getByLabel('Fondo de apertura').fill(fondo);
    await apertura.getByRole('button', { name: 'Abrir caja y vender' }).click();
  }
  await pagina.locator('.panel-carrito').waitFor();
}

/** Charges the cart in cash in the classic checkout: `recibido` typed, the change `cambio` shown, Enter. */
export async function cobrarEnEfectivo(pagina, recibido, cambio) {
  await pagina.keyboard.press('F2');
  const cobro = pagina.getByRole('dialog', { name: 'Cobrar' });
  await cobro.getByLabel('Monto recibido').fill(recibido);
  await cobro.locator('.cobro-cambio', { hasText: cambio }).waitFor();
  await cobro.getByLabel('Monto recibido').press('Enter');
  await pagina.getByText('Venta cobrada · Efectivo ✓').waitFor();
}

/** The cart's row of a product on the sale screen. */
export const filaCarrito = (pagina, nombre) => pagina.locator('.fila-linea', { hasText: nombre });

/**
 * Scans a code on the sale screen. Given the product's name, scans again until its row shows:
 * the catalogue comes down with the first sync, and a row already there is never scanned twice.
 */
export async function escanear(pagina, codigo, nombre) {
  const campo = pagina.getByPlaceholder('Escanea o escribe el código…');
  if (!nombre) {
    await campo.fill(codigo);
    await campo.press('Enter');
    return;
  }
  await hasta(async () => {
    if (await filaCarrito(pagina, nombre).count()) return true;
    await campo.fill(codigo);
    await campo.press('Enter');
    await pagina.waitForTimeout(250);
    return (await filaCarrito(pagina, nombre).count()) > 0;
  }, nombre);
}

/** A debt of `monto` made on the web for the business's first customer, as `remoto` (nube.como); answers the customer. */
export async function deudaDeCliente(remoto, monto) {
  const [cliente] = await remoto.leer('clientes?select=id,nombre,negocio_id&limit=1');
  await remoto.insertar('cuenta_movimientos', {
    id: crypto.randomUUID(),
    cliente_id: cliente.id,
    tipo: 'cargo',
    monto,
    nota: 'Fiado',
    created_at: new Date().toISOString(),
    negocio_id: cliente.negocio_id,
  });
  return cliente;
}

/** The rows of a live query, read once. */
export const leer = async (pagina, consulta, params = {}) => (await pedir(pagina, 'suscribir', { consulta, params })).filas;

/**
 * The multi-currency checkout's form: cash in pesos unless `cambios` says otherwise; what is
 * left out stays as the dialog starts it.
 */
export const formularioMulti = (cambios = {}) => ({ modo: 'multi', metodo: 'efectivo', monedaPago: 'COP', ...cambios });

/** The checkout form of a cash payment of exactly what is due, in either checkout. */
export const efectivoJusto = (cobro) =>
  cobro.multiMoneda
    ? formularioMulti({ recibido: String(cobro.total) })
    : { modo: 'simple', metodo: 'efectivo', recibido: String(cobro.total), efectivoMixto: '', voucher: '' };

/**
 * A sale of one unit of a product with stock, made with the sale screen's own commands: the
 * cart emptied, a card that asks for no weight, option or flavour added (or, given
 * `montoLibre`, a free amount typed as that text), the checkout opened and charged with
 * `formulario(cobro)` (a cash payment of what is due unless told). The charge's own gate
 * applies: the user's open box. Answers the price and the sale's client id.
 */
export async function venderUno(pagina, { formulario = efectivoJusto, montoLibre } = {}) {
  await pedir(pagina, 'vaciarCarrito');
  let elegida = montoLibre && (await pedir(pagina, 'agregarMontoLibre', { descripcion: 'Varios', precio: montoLibre }));
  for (const t of elegida ? [] : await pedir(pagina, 'tarjetasVenta')) {
    if (t.sabores > 0 || t.desde || !(t.precio > 0)) continue;
    const hallado = (await pedir(pagina, 'buscarProductos', { texto: t.nombre })).find((h) => h.id === t.id);
    if (!(hallado?.stock >= 1)) continue;
    const r = await pedir(pagina, 'agregarProducto', { id: t.id });
    if (!r.abrir) {
      elegida = t;
      break;
    }
    await pedir(pagina, 'vaciarCarrito'); // it asked for a weight: not this sale's product
  }
  assert.ok(elegida, montoLibre ? 'the free amount' : 'a product with stock');
  const cobro = await pedir(pagina, 'abrirCobro');
  assert.equal(cobro.abrir, 'cobro', JSON.stringify(cobro));
  const hecho = await pedir(pagina, 'cobrar', { version: cobro.version, formulario: formulario(cobro) });
  assert.ok(hecho.ventaId, JSON.stringify(hecho));
  return { precio: cobro.total, clienteId: hecho.ventaId };
}
