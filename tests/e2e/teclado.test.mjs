// The counter by keyboard, to the last key, end to end in browser mode against the stand-in
// backend: one table of key sequences typed with real key presses into the sale screen of the
// pharmacy (classic look), of the ice-cream parlour (touch look) and of the minimarket (its
// checkout in pesos, dollars and bolívares), and into the stock screens' product picker. Each
// row ends in what the cashier sees: the cart's lines, the charged sale, the field that holds
// what was typed. The checkouts, the options picker and the focus they open on are captured
// at 1280×800 and 1024×700 (MURENDAL_CAPTURAS, or build/capturas).
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pedir } from './programa.mjs';
import { abrirCajaParaVender, capturar, entrar, escenarioNavegador, hasta, ir } from './escenario.mjs';

const esc = escenarioNavegador('murendal-teclado-');

// ---- Steps of a sequence -------------------------------------------------------------------

/**
 * Text is typed key by key; `{Key}` is one press of that key ("{Enter}", "{ArrowDown}",
 * "{Control+A}"). Any other step is a function of the page and the row's notes: a wait on
 * what shows, a look at the focus, a screenshot.
 */
async function teclear(pagina, pasos, notas) {
  for (const paso of pasos) {
    if (typeof paso === 'function') {
      await paso(pagina, notas);
      continue;
    }
    for (const [, tecla, texto] of paso.matchAll(/\{([^}]+)\}|([^{]+)/g)) {
      if (tecla) await pagina.keyboard.press(tecla);
      else await pagina.keyboard.type(texto);
    }
  }
}

/** Waits until `texto` shows (what the cashier waits for before the next key). */
const ver = (texto) => (pagina) => pagina.getByText(texto).first().waitFor();
/**
 * Waits until the name search (or the product picker) shows its answer for what was typed: the
 * products whose names start with `nombres`, in that order (an earlier answer, for fewer
 * letters, lists others).
 */
const enLista = (...nombres) => (pagina) =>
  pagina.waitForFunction((nombres) => {
    const filas = [...document.querySelectorAll('.fila-hallado strong, .selector-lista button > span:first-child')];
    return filas.length === nombres.length && filas.every((f, i) => f.textContent.trim().startsWith(nombres[i]));
  }, nombres);
/** Waits until the dialog named `nombre` shows its options. */
const opcionesDe = (nombre) => (pagina) => pagina.getByRole('dialog', { name: nombre }).locator('.opcion-venta').first().waitFor();
/** Waits until the focus is on the element the expression `quien` finds; notes its text as `notas[nota]`. */
const foco = (quien, nota) => async (pagina, notas) => {
  await pagina.waitForFunction(`(() => { const e = ${quien}; return !!e && e === document.activeElement; })()`, null, {
    timeout: 10000,
  });
  if (nota) notas[nota] = await pagina.evaluate(`(${quien}).textContent.trim()`);
};
const focoEnBoton = (patron, nota) =>
  foco(`[...document.querySelectorAll('[role="dialog"] button')].find((b) => ${patron}.test(b.textContent.trim()))`, nota);
/** Waits until the cart has a line of `nombre`. */
const enCarrito = (nombre) => (pagina) => pagina.locator('.fila-linea', { hasText: nombre }).first().waitFor();
/** Screenshots at both window sizes, the pointer out of the way (no hover mixed with the highlight). */
const foto = (nombre) => async (pagina) => {
  await pagina.mouse.move(1, 1);
  await capturar(pagina, nombre);
};

/** Holds the core's answers to `cmd` until `soltar` (see abrirPagina), as a slow core would. */
const retener = (cmd) => (pagina) => pagina.puente.retener(cmd);
const soltar = () => (pagina) => pagina.puente.soltar();

/**
 * Releases the held answers and notes, as `notas.abierto`, the moment (since the epoch, in ms)
 * a dialog shows: what a busy page draws while the cashier goes on typing.
 */
const soltarHastaDialogo = () => async (pagina, notas) => {
  await pagina.evaluate(() => {
    window.dialogoVisto = new Promise((listo) => {
      const mirar = new MutationObserver(() => {
        if (!document.querySelector('[role="dialog"]')) return;
        mirar.disconnect();
        listo(performance.timeOrigin + performance.now());
      });
      mirar.observe(document.body, { childList: true, subtree: true });
    });
  });
  pagina.puente.soltar();
  notas.abierto = await pagina.evaluate(() => window.dialogoVisto);
};

/**
 * Presses `tecla` stamped as typed 30 ms before the dialog noted showed, as a key typed while
 * the page was busy drawing it arrives: the window hands it over once the page is free.
 */
const teclaDeAntes = (tecla, codigo) => async (pagina, notas) => {
  const cdp = await pagina.context().newCDPSession(pagina);
  const comun = { key: tecla, code: codigo, windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13, timestamp: (notas.abierto - 30) / 1000 };
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', text: '\r', ...comun });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...comun });
  await cdp.detach();
};

/** Presses Tab `veces` times: the focus never leaves the dialog. */
const tabDentro = (veces) => async (pagina) => {
  for (let i = 0; i < veces; i++) {
    await pagina.keyboard.press(i % 5 === 4 ? 'Shift+Tab' : 'Tab');
    const dentro = await pagina.evaluate(() => !!document.activeElement?.closest('[role="dialog"]'));
    assert.ok(dentro, `the focus left the dialog after ${i + 1} Tab(s): ${await pagina.evaluate(() => document.activeElement?.outerHTML.slice(0, 120))}`);
  }
};
/** Presses Tab until the focus is on the dialog's button whose text matches `patron`. */
const tabHasta = (patron) => async (pagina) => {
  for (let i = 0; i < 40; i++) {
    const texto = await pagina.evaluate(() => (document.activeElement?.closest('[role="dialog"] button') ? document.activeElement.textContent.trim() : null));
    if (texto !== null && patron.test(texto)) return;
    await pagina.keyboard.press('Tab');
  }
  assert.fail(`no button ${patron} reached by Tab`);
};

// ---- What the cashier sees -----------------------------------------------------------------

/** The cart's lines as shown: name and quantity. */
const lineasDelCarrito = (pagina) =>
  pagina.evaluate(() =>
    [...document.querySelectorAll('.fila-linea')].map((f) => [
      f.querySelector('.nombre-linea').textContent.trim(),
      f.querySelector('.valor-cantidad').textContent.trim(),
    ]),
  );

const CODIGO = 'Escanea o escribe el código…';
const BUSCAR = 'Buscar producto';

/** The state a row must reach; each part waits for it, as the screen answers asynchronously. */
async function comprobar(pagina, esperado, notas, mirada) {
  if (esperado.lineas) {
    const igual = (a) => JSON.stringify(a) === JSON.stringify(esperado.lineas);
    await hasta(async () => igual(await lineasDelCarrito(pagina)), `the lines ${JSON.stringify(esperado.lineas)}`, 10000).catch(
      async (e) => assert.fail(`${e.message}; shown: ${JSON.stringify(await lineasDelCarrito(pagina))}`),
    );
  }
  if (esperado.cobrada) {
    const { total, pagoCon } = typeof esperado.cobrada === 'function' ? esperado.cobrada(notas) : esperado.cobrada;
    // What the cashier sees: the touch look asks about the ticket, the classic one says so on the cart.
    if (mirada === 'tactil') {
      const post = pagina.getByRole('dialog', { name: 'Venta completada' });
      await post.locator('dd', { hasText: `$${new Intl.NumberFormat('es-CL').format(total)}` }).first().waitFor();
      await pagina.keyboard.press('Escape');
      await post.waitFor({ state: 'detached' });
    } else await pagina.getByText('Venta cobrada · Efectivo ✓').first().waitFor();
    await pagina.getByText(mirada === 'tactil' ? 'Toca un producto para empezar.' : 'Escanea un producto para empezar.').waitFor();
    const ticket = await pedir(pagina, 'ultimoTicket');
    assert.deepEqual([ticket.total, ticket.pagoCon, ticket.cambio], [total, pagoCon, pagoCon - total]);
  }
  if (esperado.vendida) {
    // The three-currency checkout: the method on the cart's message and on the ticket, the amount paid on its detail.
    const { forma, detalle } = esperado.vendida;
    await pagina.getByText(`Venta cobrada · ${forma} ✓`).first().waitFor();
    const ticket = await pedir(pagina, 'ultimoTicket');
    assert.equal(ticket.formaPago, forma);
    assert.match(ticket.detallePago ?? '', detalle);
  }
  if (esperado.cobro) await pagina.getByRole('dialog', { name: 'Cobrar' }).getByRole('button', { name: esperado.cobro }).waitFor();
  if (esperado.metodo) {
    // The method chosen shows pressed, alone.
    const elegidos = pagina.getByRole('dialog', { name: 'Cobrar' }).locator('[data-metodo][aria-pressed="true"]');
    await elegidos.filter({ hasText: esperado.metodo }).waitFor();
    assert.equal(await elegidos.count(), 1);
  }
  if (esperado.campo) {
    const [etiqueta, valor] = esperado.campo;
    const campo = pagina.getByLabel(etiqueta, { exact: typeof etiqueta === 'string' });
    assert.equal(await campo.inputValue(), valor);
    assert.ok(await campo.evaluate((c) => c === document.activeElement), `the focus in «${etiqueta}»`);
  }
  if (esperado.seleccionado) {
    // The unknown code stays, selected whole: the next scan replaces it.
    const campo = pagina.getByPlaceholder(CODIGO);
    assert.deepEqual(await campo.evaluate((c) => [c.value, c.selectionStart, c.selectionEnd]), [
      esperado.seleccionado,
      0,
      esperado.seleccionado.length,
    ]);
  }
  if (esperado.sinTexto) assert.equal(await pagina.getByText(esperado.sinTexto).count(), 0, `«${esperado.sinTexto}» left behind`);
  if (esperado.sinDialogo) assert.equal(await pagina.getByRole('dialog').count(), 0, 'a dialog left open');
  if (esperado.noEnDialogo)
    assert.equal(await pagina.getByRole('dialog').getByText(esperado.noEnDialogo).count(), 0, `«${esperado.noEnDialogo}» in the dialog`);
  if (esperado.sinCobrar) {
    assert.equal(await pagina.getByRole('dialog', { name: 'Cobrar' }).count(), 1, 'the checkout closed');
    assert.deepEqual(await pedir(pagina, 'ultimoTicket'), esperado.sinCobrar(notas), 'a sale was charged');
  }
}

// Steps shared by several rows.
const escanear = (codigo, nombre) => [`${codigo}{Enter}`, enCarrito(nombre)];
const porNombre = (texto, nombre) => [`{F10}${texto}`, enLista(nombre), '{ArrowDown}{Enter}', enCarrito(nombre)];
// F2, and the checkout as the cashier sees it before a key: the amount field and the quick amounts.
const cobrar = ['{F2}', (p) => p.getByRole('dialog', { name: 'Cobrar' }).locator('.cobro-rapido').nth(1).waitFor()];

// ---- The table -----------------------------------------------------------------------------

/** A product added by `agregar`, F2, Tab to «Exacto», Enter, Enter: charged exactly. */
const filaExacto = (agregar, total, { foto: nombreFoto } = {}) => ({
  nombre: 'F2, Tab to «Exacto», Enter, Enter: charged',
  pasos: [
    ...agregar,
    ...cobrar,
    '{Tab}',
    focoEnBoton(/^Exacto/),
    '{Enter}',
    (p) => p.getByRole('dialog', { name: 'Cobrar' }).locator('.cobro-cambio', { hasText: '0' }).waitFor(),
    ...(nombreFoto ? [foto(nombreFoto)] : []),
    '{Enter}',
  ],
  espera: { cobrada: { total, pagoCon: total } },
});

/** The same with the first quick amount (two Tabs): charged with its change. */
const filaRapido = (agregar, total) => ({
  nombre: 'a quick amount by Tab, Enter, Enter: charged with its change',
  pasos: [...agregar, ...cobrar, '{Tab}{Tab}', focoEnBoton(/^[\d.]+$/, 'rapido'), '{Enter}{Enter}'],
  espera: { cobrada: (n) => ({ total, pagoCon: Number(n.rapido.replaceAll('.', '')) }) },
});

/** Waits until the checkout shows the field `etiqueta`. */
const campoDelCobro = (etiqueta) => (pagina) =>
  pagina.getByRole('dialog', { name: 'Cobrar' }).getByLabel(etiqueta, { exact: typeof etiqueta === 'string' }).waitFor();

/** F2, then digits as soon as the checkout shows: its amount field has the focus and holds them. */
const filaRecibido = (agregar, etiqueta, nombreFoto) => ({
  nombre: 'F2, digits as soon as the checkout shows: the amount received holds them',
  pasos: [...agregar, '{F2}', campoDelCobro(etiqueta), '30000', foto(nombreFoto)],
  espera: { campo: [etiqueta, '30000'] },
  despues: ['{Escape}'],
});

/**
 * A product with options scanned and another scanned at once (`codigo`, the product `otro`):
 * the picker waits for the cashier's choice (ArrowDown, Enter: the option `segunda`), and the
 * second product follows it in the cart.
 */
const filasOpcionesYEscaneo = ({ opciones, producto, segunda, codigo, otro, nombreFoto }) => {
  const espera = { lineas: [[`${producto} · ${segunda}`, '1'], [otro, '1']], sinDialogo: true, campo: ['Código', ''] };
  return [
    {
      nombre: 'a product with options and at once another scan: the second one after the cashier’s choice',
      pasos: [`${opciones}{Enter}${codigo}{Enter}`, opcionesDe(producto), '{ArrowDown}{Enter}'],
      espera,
    },
    {
      nombre: 'the picker showing while the next code is typed: that code whole, after the choice',
      pasos: [
        retener('escanearCodigo'),
        `${opciones}{Enter}${codigo.slice(0, 2)}`,
        soltar(),
        opcionesDe(producto),
        `${codigo.slice(2)}{Enter}`,
        foto(nombreFoto),
        '{ArrowDown}{Enter}',
      ],
      espera,
    },
    {
      nombre: 'an Enter typed while the picker was being drawn: the choice stays the cashier’s',
      pasos: [retener('escanearCodigo'), `${opciones}{Enter}`, soltarHastaDialogo(), opcionesDe(producto), teclaDeAntes('Enter', 'Enter'), '{ArrowDown}{Enter}'],
      espera: { lineas: [[`${producto} · ${segunda}`, '1']], sinDialogo: true },
    },
  ];
};

/** Notes the last ticket, so a row can tell no sale was charged. */
const notarTicket = async (pagina, notas) => {
  notas.ticketAntes = await pedir(pagina, 'ultimoTicket');
};
/** Takes the focus out of the checkout's fields, onto the dialog itself, as a press on its text does. */
const fueraDelCampo = (pagina) => pagina.getByRole('dialog', { name: 'Cobrar' }).getByText('¿Cómo pagó?').click();

// The first row of each look finds the box closed: the fund is typed on the second visit.
const aperturaTrasVisita = {
  nombre: 'Vender → Inicio → Vender, digits: the fund field holds them',
  pasos: [
    (p) => p.locator('.menu-item', { hasText: 'Vender (POS)' }).first().click(),
    (p) => p.getByLabel('Fondo de apertura').waitFor(),
    (p) => p.getByRole('button', { name: 'Inicio' }).click(),
    (p) => p.locator('.barra-lateral').waitFor(),
    (p) => p.locator('.menu-item', { hasText: 'Vender (POS)' }).first().click(),
    (p) => p.getByLabel('Fondo de apertura').waitFor(),
    '15000',
  ],
  espera: { campo: ['Fondo de apertura', '15000'] },
  // Then Enter opens the box with that fund, for the rows below.
  despues: ['{Enter}', (p) => p.locator('.panel-carrito').waitFor()],
};

const filasVenta = {
  clasica: [
    aperturaTrasVisita,
    {
      nombre: 'an unknown code: it stays in the field, selected',
      pasos: ['999{Enter}', ver('No se encontró el código 999')],
      espera: { seleccionado: '999', lineas: [] },
    },
    {
      nombre: 'an unknown code then a scan: one line',
      pasos: ['999{Enter}', ver('No se encontró el código 999'), '7800000000011{Enter}'],
      espera: { lineas: [['Paracetamol 500 mg x 16 comprimidos', '1']], campo: ['Código', ''] },
    },
    filaExacto(escanear('7800000000011', 'Paracetamol'), 1990, { foto: 'teclado-cobro-exacto' }),
    filaRapido(escanear('7800000000028', 'Ibuprofeno'), 2490),
    {
      nombre: 'a product with options, Enter: the highlighted (first) option',
      pasos: [
        '7800000000066{Enter}',
        opcionesDe('Protector solar FPS 50'),
        foto('teclado-opciones-clasica'),
        '{Enter}',
      ],
      espera: { lineas: [['Protector solar FPS 50 · 50 ml', '1']], sinDialogo: true },
    },
    {
      nombre: 'a product with options, ArrowDown, Enter: the second option',
      pasos: ['7800000000066{Enter}', opcionesDe('Protector solar FPS 50'), '{ArrowDown}{Enter}'],
      espera: { lineas: [['Protector solar FPS 50 · 100 ml', '1']], sinDialogo: true },
    },
    {
      nombre: 'F10, a name, ArrowDown, Enter: that product, then a scan lands in the code field',
      pasos: [...porNombre('ibupro', 'Ibuprofeno 400 mg'), foco(`document.querySelector('[placeholder="${CODIGO}"]')`), '7800000000011{Enter}'],
      espera: { lineas: [['Ibuprofeno 400 mg x 20 comprimidos', '1'], ['Paracetamol 500 mg x 16 comprimidos', '1']] },
    },
    {
      nombre: 'two scans and an Enter typed faster than the answers: both lines, and the checkout on both',
      pasos: [retener('escanearCodigo'), '7800000000011{Enter}7800000000028{Enter}{Enter}', soltar()],
      espera: {
        lineas: [['Paracetamol 500 mg x 16 comprimidos', '1'], ['Ibuprofeno 400 mg x 20 comprimidos', '1']],
        cobro: 'Cobrar 4.480 (Enter)',
      },
      despues: ['{Escape}'],
    },
    filaRecibido(escanear('7800000000011', 'Paracetamol'), /^Monto recibido/, 'teclado-cobro-recibido'),
    {
      nombre: 'an unknown code, then F2: its message stays on the screen, not in the checkout',
      pasos: [
        ...escanear('7800000000011', 'Paracetamol'),
        '999{Enter}',
        ver('No se encontró el código 999'),
        '{F2}',
        campoDelCobro(/^Monto recibido/),
      ],
      espera: { noEnDialogo: 'No se encontró el código 999' },
      despues: ['{Escape}'],
    },
    {
      nombre: 'F2, Shift+Tab to the methods, ArrowRight, digits: the card chosen, the digits in its voucher',
      pasos: [
        ...escanear('7800000000011', 'Paracetamol'),
        '{F2}',
        campoDelCobro(/^Monto recibido/),
        '{Shift+Tab}',
        focoEnBoton(/^Efectivo$/),
        '{ArrowRight}',
        focoEnBoton(/^Tarjeta$/),
        foto('teclado-cobro-radio'),
        '123',
      ],
      espera: { campo: [/^N° de voucher/, '123'] },
      despues: ['{Escape}'],
    },
    ...filasOpcionesYEscaneo({
      opciones: '7800000000066',
      producto: 'Protector solar FPS 50',
      segunda: '100 ml',
      codigo: '7800000000011',
      otro: 'Paracetamol 500 mg x 16 comprimidos',
      nombreFoto: 'teclado-opciones-escaneo',
    }),
    {
      nombre: 'F7, the close tab by keyboard: Tab and Shift+Tab go round inside the dialog',
      pasos: [
        '{F7}',
        (p) => p.getByRole('tab', { name: 'Cerrar turno' }).waitFor(),
        tabHasta(/^Cerrar turno$/),
        '{Enter}',
        (p) => p.getByRole('dialog').getByRole('button', { name: 'Cerrar caja' }).waitFor(),
        tabDentro(30),
        foto('teclado-cierre-tab'),
      ],
      espera: {},
      despues: ['{Escape}'],
    },
    {
      nombre: 'a code typed while the last answer is on its way: kept whole',
      pasos: [
        retener('escanearCodigo'),
        '7800000000011{Enter}78000000',
        soltar(),
        enCarrito('Paracetamol'),
        '00028{Enter}',
      ],
      espera: { lineas: [['Paracetamol 500 mg x 16 comprimidos', '1'], ['Ibuprofeno 400 mg x 20 comprimidos', '1']] },
    },
  ],
  tactil: [
    aperturaTrasVisita,
    {
      nombre: 'F10, a name, ArrowDown, Enter: that product, the search ready for the next',
      pasos: porNombre('agua mineral', 'Agua mineral 500 ml'),
      espera: { lineas: [['Agua mineral 500 ml', '1']], campo: [BUSCAR, ''] },
    },
    filaExacto(porNombre('agua mineral', 'Agua mineral 500 ml'), 1000),
    filaRapido(porNombre('agua mineral', 'Agua mineral 500 ml'), 1000),
    filaRecibido(porNombre('agua mineral', 'Agua mineral 500 ml'), /^Monto recibido/, 'teclado-recibido-tactil'),
    {
      nombre: 'flavours: Enter adds the highlighted one, again and again; ArrowDown moves; Escape ends',
      pasos: [
        '{F10}paleta de agua',
        enLista('Paleta de agua'),
        '{ArrowDown}{Enter}',
        opcionesDe('Paleta de agua'),
        foto('teclado-opciones-tactil'),
        '{Enter}',
        enCarrito('Paleta frutilla'),
        '{Enter}',
        (p) => p.locator('.opcion-venta', { hasText: 'Frutilla' }).getByText('2 en el ticket').waitFor(),
        '{ArrowDown}{Enter}',
        enCarrito('Paleta mango'),
        '{Escape}',
      ],
      espera: { lineas: [['Paleta frutilla', '2'], ['Paleta mango', '1']], sinDialogo: true },
    },
    {
      nombre: 'a bad weight, then a good one: no error left',
      pasos: [
        ...porNombre('helado por kilo', 'Helado por kilo').slice(0, 3),
        foco(`document.querySelector('[role="dialog"] input[placeholder="0,750"]')`),
        'abc{Enter}',
        ver('Ingresa un peso válido en kg (ej. 0,750).'),
        '{Control+A}0,750{Enter}',
      ],
      espera: { lineas: [['Helado por kilo', '0,75 kg']], sinDialogo: true, sinTexto: 'Ingresa un peso válido en kg (ej. 0,750).' },
    },
  ],
  multimoneda: [
    aperturaTrasVisita,
    filaRecibido(escanear('7590000000034', 'Café molido'), 'Recibido (Pesos)', 'teclado-multi-recibido'),
    {
      nombre: 'Dólares by Shift+Tab, Tab to a quick amount, «25», Enter: cash, 25 dollars, never another method',
      pasos: [
        ...escanear('7590000000034', 'Café molido'),
        '{F2}',
        campoDelCobro('Recibido (Pesos)'),
        '{Shift+Tab}{Shift+Tab}',
        focoEnBoton(/^Dólares$/),
        '{Enter}',
        campoDelCobro('Recibido (Dólares)'),
        '{Tab}{Tab}',
        focoEnBoton(/^\$\d/),
        foto('teclado-multi-rapido'),
        '25{Enter}',
      ],
      espera: { vendida: { forma: 'Efectivo', detalle: /^Pagó .*25[.,]00/ } },
    },
    {
      nombre: 'a digit chooses a method and Enter follows before its fields show: nothing charged, then its fields',
      pasos: [
        ...escanear('7590000000034', 'Café molido'),
        notarTicket,
        '{F2}',
        campoDelCobro('Recibido (Pesos)'),
        fueraDelCampo,
        '5',
        ver('por ZELLE'),
        fueraDelCampo,
        retener('evaluarCobro'),
        '4{Enter}',
        soltar(),
        campoDelCobro(/Referencia de PayPal/),
        foto('teclado-multi-metodo'),
      ],
      espera: { metodo: 'PayPal', campo: [/Referencia de PayPal/, ''], sinCobrar: (n) => n.ticketAntes },
      despues: ['{Escape}'],
    },
    ...filasOpcionesYEscaneo({
      opciones: '7590000000041',
      producto: 'Refresco de cola 2 L',
      segunda: 'Paca x6',
      codigo: '7590000000010',
      otro: 'Arroz 1 kg',
      nombreFoto: 'teclado-multi-opciones-escaneo',
    }),
  ],
};

/**
 * A new page whose bridge can hold the core's answers to one command (`pagina.puente`), so a
 * test can type faster than the answers come.
 */
async function abrirPagina() {
  const pagina = await esc.chromium.navegador.newPage({ viewport: { width: 1280, height: 800 } });
  const retenidas = [];
  let comando = null;
  const ids = new Set();
  await pagina.routeWebSocket(/\/puente\?/, (ws) => {
    const servidor = ws.connectToServer();
    ws.onMessage((m) => {
      try {
        const p = JSON.parse(m);
        if (comando && p.cmd === comando) ids.add(p.id);
      } catch {}
      servidor.send(m);
    });
    servidor.onMessage((m) => {
      let id = null;
      try {
        id = JSON.parse(m).id;
      } catch {}
      if (ids.has(id)) retenidas.push(() => ws.send(m));
      else ws.send(m);
    });
  });
  pagina.puente = {
    retener(cmd) {
      comando = cmd;
    },
    soltar() {
      comando = null;
      ids.clear();
      for (const enviar of retenidas.splice(0)) enviar();
    },
  };
  await pagina.goto(esc.direccion);
  return pagina;
}

/** Back to the sale screen with an open box, an empty cart and no dialog, as each row starts. */
async function limpiar(pagina) {
  for (let i = 0; i < 3 && (await pagina.getByRole('dialog').count()); i++) await pagina.keyboard.press('Escape');
  await abrirCajaParaVender(pagina);
  // What a row left typed goes too (a search, an unknown code), the focus left in the code field.
  for (const campo of [pagina.getByLabel(BUSCAR, { exact: true }), pagina.getByPlaceholder(CODIGO)])
    if (await campo.count()) await campo.fill('');
  if ((await pagina.locator('.fila-linea').count()) === 0) return;
  await pagina.getByRole('button', { name: 'Vaciar' }).click();
  await pagina.getByRole('dialog').getByRole('button', { name: 'Vaciar' }).click();
  await pagina.locator('.carrito-vacio').waitFor();
}

const nombreMirada = { clasica: 'classic look', tactil: 'touch look', multimoneda: 'three-currency checkout' };
for (const [mirada, negocio] of [
  ['clasica', 'Farmacia'],
  ['tactil', 'Heladería'],
  ['multimoneda', 'Minimarket'],
]) {
  test(`the sale screen by keyboard, ${nombreMirada[mirada]}`, async (t) => {
    const pagina = await abrirPagina();
    await entrar(pagina, esc.nube.cuenta(negocio, 'cajero'));
    for (const fila of filasVenta[mirada]) {
      await t.test(fila.nombre, async () => {
        if (fila !== aperturaTrasVisita) await limpiar(pagina);
        const notas = {};
        await teclear(pagina, fila.pasos, notas);
        await comprobar(pagina, fila.espera, notas, mirada);
        if (fila.despues) await teclear(pagina, fila.despues, notas);
      });
    }
    await pagina.close();
  });
}

// The product picker of the stock screens, as the pharmacy's owner: a name, the arrows, Enter.
const filasSelector = [
  {
    nombre: 'Compras: a name, ArrowDown, Enter adds its line',
    seccion: ['Compras', 'Compras / Recepción'],
    pasos: ['ibupro', enLista('Ibuprofeno'), '{ArrowDown}{Enter}'],
    muestra: (p) => p.locator('.tabla tbody tr', { hasText: 'Ibuprofeno 400 mg' }),
    buscador: 'Buscar producto para agregar…',
  },
  {
    nombre: 'Ajustar stock: a name, ArrowDown, Enter chooses the product',
    seccion: ['Ajustar stock', 'Ajustar stock'],
    pasos: ['ibupro', enLista('Ibuprofeno'), '{ArrowDown}{Enter}'],
    muestra: (p) => p.locator('.barra-producto', { hasText: 'Ibuprofeno 400 mg' }),
  },
  {
    nombre: 'Conteo diario: a name, ArrowDown twice, Enter adds the second product',
    seccion: ['Conteo diario', 'Conteo diario'],
    // "mg" lists Amoxicilina, Clonazepam, Ibuprofeno and Paracetamol, by name.
    pasos: ['mg', enLista('Amoxicilina', 'Clonazepam', 'Ibuprofeno', 'Paracetamol'), '{ArrowDown}{ArrowDown}{Enter}'],
    muestra: (p) => p.locator('.tabla tbody tr', { hasText: 'Clonazepam 2 mg' }),
    buscador: 'Buscar producto a contar…',
  },
  {
    nombre: 'Conteo diario: a product picked by the keyboard, its count typed at once lands in its field',
    seccion: ['Conteo diario', 'Conteo diario'],
    // A product no row above sold: its base does not move under the count.
    pasos: ['vitam', enLista('Vitamina C'), '{ArrowDown}{Enter}', '9'],
    muestra: (p) => p.locator('.tabla tbody tr', { hasText: 'Vitamina C 1 g' }),
    buscador: 'Buscar producto a contar…',
    cuenta: [/^Contado de Vitamina C/, '9'],
  },
];

test('the stock screens’ product picker by keyboard', async (t) => {
  const pagina = await abrirPagina();
  await entrar(pagina, esc.nube.cuenta('Farmacia', 'dueno'));
  for (const fila of filasSelector) {
    await t.test(fila.nombre, async () => {
      await ir(pagina, ...fila.seccion);
      // The adjustment screen's picker takes the focus by itself; the others are clicked into.
      if (fila.buscador) await pagina.getByPlaceholder(fila.buscador).click();
      await teclear(pagina, fila.pasos, {});
      await fila.muestra(pagina).waitFor();
      assert.equal(await fila.muestra(pagina).count(), 1);
      // A list picked from closes; in purchases and counts the search is empty for the next.
      assert.equal(await pagina.locator('.selector-lista').count(), 0);
      if (fila.buscador) assert.equal(await pagina.getByPlaceholder(fila.buscador).inputValue(), '');
      if (fila.cuenta) {
        const [etiqueta, valor] = fila.cuenta;
        const campo = pagina.getByLabel(etiqueta);
        assert.equal(await campo.inputValue(), valor);
        assert.ok(await campo.evaluate((c) => c === document.activeElement), 'the focus in the count field');
        await capturar(pagina, 'teclado-conteo-cuenta');
      }
    });
  }
  await pagina.close();
});
