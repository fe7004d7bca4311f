// The drawer never goes below zero and every money field reads one way, end to end in browser
// mode against the stand-in backend, over the bridge as the screens send: a table of the money
// fields × the texts a shop slips ("4.150,5", "0,001", "1e3", "", a huge amount), each refused
// in Spanish or stored as its preview showed; and a table of the paths that take cash out of the
// drawer (a cash-out, a cash refund, an electronic overpayment's change), each refused with the
// drawer's figure while the expected cash stays where it was. Only a weighed product takes a
// fraction: the weight entry and a return of a unit line are refused too.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { capturar, deudaDeCliente, entrar, escenarioNavegador, hasta } from './escenario.mjs';

const esc = escenarioNavegador('murendal-cajon-');

// A command over one bridge socket the page keeps open, as the screens send theirs: these tables
// make more calls than the browser-mode server keeps sockets for when each call opens its own.
const pedir = (pagina, cmd, args = {}) =>
  pagina.evaluate(
    ({ cmd, args }) =>
      new Promise((resolver, rechazar) => {
        const p = (window.__puentePrueba ??= { ws: null, id: 0, espera: new Map() });
        const enviar = () => {
          const id = ++p.id;
          p.espera.set(id, { resolver, rechazar });
          p.ws.send(JSON.stringify({ id, cmd, args }));
        };
        if (p.ws && p.ws.readyState === WebSocket.OPEN) return enviar();
        p.ws = new WebSocket(document.querySelector('meta[name="murendal-puente"]').content);
        p.ws.onmessage = (e) => {
          const m = JSON.parse(e.data);
          const w = p.espera.get(m.id);
          if (!w) return;
          p.espera.delete(m.id);
          if (m.ok) w.resolver(m.valor);
          else w.rechazar(new Error(m.error));
        };
        p.ws.onopen = enviar;
      }),
    { cmd, args },
  );
const leer = async (pagina, consulta, params = {}) => (await pedir(pagina, 'suscribir', { consulta, params })).filas;

// The refusal the core answers, or what it stored.
const intento = async (pagina, cmd, args) => {
  try {
    return { valor: await pedir(pagina, cmd, args) };
  } catch (e) {
    // The page's evaluate wraps the core's sentence: keep the sentence.
    return { error: e.message.replace(/^page\.evaluate: Error: /, '').split('\n')[0] };
  }
};

const TEXTOS = ['4.150,5', '0,001', '1e3', '', '999.999.999.999'];
const sinDecimales = 'Escribe el monto sin decimales.';
const ilegible = 'Escribe un número.';
const grande = 'Monto demasiado grande.';

test('every money field of the pharmacy reads "4.150,5", "0,001", "1e3", "" and a huge amount one way', async () => {
  const pagina = await esc.abrir();
  const dueno = esc.nube.cuenta('Farmacia', 'dueno');
  const remoto = await esc.nube.como(dueno);
  await entrar(pagina, dueno);
  const cliente = await deudaDeCliente(remoto, 5000);
  const [producto] = await remoto.leer('productos?select=id,nombre&nombre=eq.Paracetamol%20500%20mg%20x%2016%20comprimidos');
  await hasta(async () => (await pedir(pagina, 'buscarProductos', { texto: 'Paracetamol' })).length > 0, 'the catalogue');
  // The fund's preview says what the box opens with, or why it won't open.
  await pagina.getByRole('button', { name: 'Caja', exact: true }).click();
  await pagina.getByRole('button', { name: 'Abrir caja' }).click();
  const apertura = pagina.getByRole('dialog');
  await apertura.getByLabel('Fondo de apertura').fill('4.150,5');
  await apertura.locator('.vista-previa-error', { hasText: sinDecimales }).waitFor();
  await capturar(pagina, 'cajon-fondo-decimales');
  await apertura.getByLabel('Fondo de apertura').fill('999.999.999.999');
  await apertura.locator('.vista-previa-error', { hasText: grande }).waitFor();
  await apertura.getByRole('button', { name: 'Cancelar' }).click();

  // Each field × each text: what the core answers. `guardado` names what a blank stores.
  const campos = [
    {
      campo: 'fondo',
      enviar: (t) => intento(pagina, 'abrirCaja', { fondo: t }),
      esperado: [`Fondo de apertura: ${sinDecimales}`, `Fondo de apertura: ${sinDecimales}`, `Fondo de apertura: ${ilegible}`, 'guardado', `Fondo de apertura: ${grande}`],
      orden: [0, 1, 2, 4, 3], // the blank last: it opens the box with a fund of 0
    },
    {
      campo: 'entrada',
      enviar: async (t) => {
        const [{ caja }] = await leer(pagina, 'resumenCaja');
        return intento(pagina, 'movimientoCaja', { cajaId: caja.id, tipo: 'entrada', monto: t, motivo: 'prueba' });
      },
      esperado: [sinDecimales, sinDecimales, ilegible, 'Monto inválido.', grande],
    },
    {
      campo: 'gasto',
      enviar: (t) => intento(pagina, 'registrarGasto', { id: crypto.randomUUID(), categoria: 'luz', descripcion: '', monto: t, periodo: '2026-06' }),
      esperado: [sinDecimales, sinDecimales, ilegible, 'Pon un monto válido.', grande],
    },
    {
      campo: 'costo de compra',
      enviar: async (t) => {
        const lineas = [{ producto_id: producto.id, nombre: producto.nombre, cantidad: '1', costo: t, vence: '', lote: '' }];
        const r = await intento(pagina, 'registrarCompra', { proveedor_id: null, numero_factura: '', nota: '', lineas, pId: crypto.randomUUID() });
        // What the purchase form showed before the save: a blank cost is 0.
        if (!r.error) assert.equal((await pedir(pagina, 'resumenCompra', { lineas })).total, 0);
        return r;
      },
      esperado: [sinDecimales, sinDecimales, ilegible, 'guardado', grande].map((e) => (e === 'guardado' ? e : `Costo de ${producto.nombre}: ${e}`)),
    },
    {
      campo: 'cantidad de compra',
      enviar: (t) =>
        intento(pagina, 'registrarCompra', {
          proveedor_id: null,
          numero_factura: '',
          nota: '',
          lineas: [{ producto_id: producto.id, nombre: producto.nombre, cantidad: t, costo: '100', vence: '', lote: '' }],
          pId: crypto.randomUUID(),
        }),
      esperado: [
        `Cantidad de ${producto.nombre}: Escribe la cantidad sin decimales.`,
        `Cantidad de ${producto.nombre}: Escribe la cantidad sin decimales.`,
        `Cantidad de ${producto.nombre}: ${ilegible}`,
        'Agrega al menos un producto con cantidad.',
        `Cantidad de ${producto.nombre}: Cantidad demasiado grande.`,
      ],
    },
    {
      campo: 'precio con descuento',
      enviar: async (t) => {
        await pedir(pagina, 'vaciarCarrito');
        await pedir(pagina, 'agregarMontoLibre', { descripcion: 'Consulta', precio: '5000' });
        const [linea] = (await pedir(pagina, 'carritoActual')).lineas;
        const r = await pedir(pagina, 'aplicarDescuento', { lineaId: linea.id, texto: t });
        return r.mensaje ? { error: r.mensaje } : { valor: r };
      },
      esperado: [sinDecimales, sinDecimales, ilegible, 'El precio con descuento debe estar entre $0 y $5.000.', grande],
    },
    {
      campo: 'monto libre',
      enviar: async (t) => {
        await pedir(pagina, 'vaciarCarrito');
        const r = await pedir(pagina, 'agregarMontoLibre', { descripcion: 'Varios', precio: t });
        return r.mensaje ? { error: r.mensaje } : { valor: r };
      },
      esperado: [sinDecimales, sinDecimales, ilegible, 'Escribe un precio válido para el monto libre.', grande],
    },
    {
      campo: 'abono',
      enviar: (t) => intento(pagina, 'abonarCredito', { cliente_id: cliente.id, monto: t, metodo: 'transferencia', nota: '' }),
      esperado: [sinDecimales, sinDecimales, ilegible, 'Escribe un monto mayor a 0.', grande],
    },
  ];
  const tabla = [];
  for (const c of campos) {
    for (const i of c.orden ?? TEXTOS.keys()) {
      const esperado = c.esperado[i];
      const r = await c.enviar(TEXTOS[i]);
      tabla.push([c.campo, TEXTOS[i], r.error ?? 'guardado']);
      assert.equal(r.error ?? 'guardado', esperado, `${c.campo} «${TEXTOS[i]}»`);
    }
  }
  console.log(tabla.map((f) => f.join(' | ')).join('\n'));

  // What was stored is what was shown: a fund of 0, a purchase at cost 0, and nothing else.
  const [resumen] = await leer(pagina, 'resumenCaja');
  assert.equal(resumen.fondo, 0);
  assert.equal(resumen.entradas, 0);
  assert.equal((await leer(pagina, 'listaGastos')).filter((g) => g.periodo === '2026-06').length, 0);
  await pagina.close();
});

test('the minimarket: no path takes out of the drawer more than it holds, and only a weighed product takes a fraction', async () => {
  const dueno = esc.nube.cuenta('Minimarket', 'dueno');
  const remoto = await esc.nube.como(dueno);
  // A card sale of two coffees (32.000) made on another device, to return in cash.
  const [cafe] = await remoto.leer('productos?select=id,precio_venta&nombre=eq.Caf%C3%A9%20molido%20500%20g');
  const pIdVenta = crypto.randomUUID();
  await remoto.rpc('crear_venta', {
    p_items: [{ producto_id: cafe.id, cantidad: 2, precio: Number(cafe.precio_venta) }],
    p_pagos: [{ metodo: 'tarjeta', monto: 2 * Number(cafe.precio_venta) }],
    p_id: pIdVenta,
  });
  const [venta] = await remoto.leer(`ventas?select=id,folio&cliente_venta_id=eq.${pIdVenta}`);

  const pagina = await esc.abrir();
  await entrar(pagina, dueno);
  await hasta(async () => (await leer(pagina, 'resumenCaja'))[0]?.multiMoneda, 'the multi-currency configuration');
  const caja = await pedir(pagina, 'abrirCaja', { fondo: '14.000' });
  const lineas = await hasta(async () => {
    await pedir(pagina, 'sincronizarTodo', { forzar: false }).catch(() => {}); // a pass already running: try again
    const l = await leer(pagina, 'lineasDevolucion', { venta_id: venta.id });
    return l.length > 0 && l;
  }, 'the card sale on this device');
  const esperado = async () => (await leer(pagina, 'resumenCaja'))[0].esperado;
  assert.equal(await esperado(), 14000);

  // A 4.500 ticket, for the electronic overpayment.
  await pedir(pagina, 'vaciarCarrito');
  const [arroz] = await remoto.leer('productos?select=id&nombre=eq.Arroz%201%20kg');
  await pedir(pagina, 'agregarProducto', { id: arroz.id });
  const drawer = 'No hay tanto efectivo: en el cajón debería haber $14.000.';
  const caminos = [
    ['salida de caja', () => intento(pagina, 'movimientoCaja', { cajaId: caja.id, tipo: 'salida', monto: '20.000', motivo: 'Proveedor' }), drawer],
    [
      'devolución en efectivo',
      () => intento(pagina, 'registrarDevolucion', { venta_id: venta.id, cantidades: { [lineas[0].id]: 2 }, motivo: '', metodo: 'efectivo', pId: crypto.randomUUID() }),
      drawer,
    ],
    [
      'vuelto de un pago electrónico de más',
      async () => {
        const cobro = await pedir(pagina, 'abrirCobro');
        return intento(pagina, 'cobrar', {
          version: cobro.version,
          formulario: { modo: 'multi', metodo: 'combinado', combinado: { VES: { monto: '100000', metodo: 'pago_movil', referencia: '4521' } } },
        });
      },
      'El pago electrónico supera el total de la venta: revisa el monto.',
    ],
    [
      'devolución de 0,333 de una unidad',
      () => intento(pagina, 'registrarDevolucion', { venta_id: venta.id, cantidades: { [lineas[0].id]: '0,333' }, motivo: '', metodo: 'transferencia', pId: crypto.randomUUID() }),
      'Café molido 500 g: Se vende por unidad, sin decimales.',
    ],
    [
      'peso de un producto por unidad',
      async () => {
        const r = await pedir(pagina, 'confirmarPeso', { productoId: arroz.id, texto: '1,5' });
        return r.mensaje ? { error: r.mensaje } : { valor: r };
      },
      'Se vende por unidad, sin decimales.',
    ],
  ];
  for (const [camino, hacer, error] of caminos) {
    const r = await hacer();
    console.log(`${camino} | ${r.error ?? 'guardado'} | esperado ${await esperado()}`);
    assert.equal(r.error, error, camino);
    assert.equal(await esperado(), 14000, camino);
  }
  // The electronic overpayment as the cashier types it: refused under the bolívar row.
  await pagina.locator('.menu-item', { hasText: 'Vender (POS)' }).first().click();
  await pagina.locator('.boton-cobrar', { hasText: '4.500' }).waitFor();
  await pagina.keyboard.press('F2');
  const dialogo = pagina.getByRole('dialog', { name: 'Cobrar' });
  await dialogo.getByRole('button', { name: /Combinado/ }).click();
  await dialogo.getByLabel('Método en Bolívares (Bs)').selectOption('pago_movil');
  await dialogo.getByLabel('Bolívares (Bs)', { exact: true }).fill('100000');
  await dialogo.getByLabel('Referencia en Bolívares (Bs)').fill('4521');
  await dialogo.getByText('El pago electrónico supera el total de la venta: revisa el monto.').waitFor();
  assert.equal(await dialogo.getByRole('button', { name: 'Revisa el monto' }).isDisabled(), true);
  await capturar(pagina, 'cajon-electronico-de-mas');
  await pagina.keyboard.press('Escape');
  await dialogo.waitFor({ state: 'detached' });

  // Nothing was queued: no movement, no return, no sale.
  assert.equal((await leer(pagina, 'devolucionesPorSubir'))[0]?.n ?? 0, 0);
  const [resumen] = await leer(pagina, 'resumenCaja');
  assert.equal(resumen.nVentas, 0);
  assert.equal(resumen.movs.length, 0);
  await pagina.close();
});
