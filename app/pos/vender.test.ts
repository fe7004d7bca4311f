import { describe, expect, it } from 'vitest';

import {
  accionTecla,
  contadorGrupo,
  etiquetaManual,
  leerRegistro,
  ofreceMayoreo,
  pistaMayoreo,
  textoReloj,
  type LineaVista,
  type Tecla,
} from './vender';

const tecla = (t: Partial<Tecla>): Tecla => ({
  key: '+',
  foco: 'otro',
  textoCodigo: '',
  hayLineaActiva: true,
  hayDialogo: false,
  ...t,
});

describe('accionTecla', () => {
  it.each([
    ['F2 from any field', { key: 'F2', foco: 'campo' }, 'cobrar'],
    ['F7', { key: 'F7' }, 'caja'],
    ['F10 in the code field', { key: 'F10', foco: 'codigo' }, 'buscar'],
    ['F2 with no line still asks the gate', { key: 'F2', hayLineaActiva: false }, 'cobrar'],
    ['any key over a dialog', { key: 'F2', hayDialogo: true }, null],
    ['+ outside a field', { key: '+' }, 'sumar'],
    ['keypad -', { key: '-', code: 'NumpadSubtract' }, 'restar'],
    ['+ in the empty code field', { key: '+', foco: 'codigo' }, 'sumar'],
    ['- typed in a code that holds text (Code-39)', { key: '-', foco: 'codigo', textoCodigo: 'AB' }, null],
    ['+ in another field', { key: '+', foco: 'campo' }, null],
    ['+ without an active line', { key: '+', hayLineaActiva: false }, null],
    ['a letter', { key: 'a' }, null],
  ] as const)('%s', (_, t, esperado) => {
    expect(accionTecla(tecla(t))).toBe(esperado);
  });
});

describe('contadorGrupo', () => {
  // The threshold is the cart record's `mayoreoDesde`.
  it.each([
    [0, true, 10, null],
    [3, true, 10, { texto: '3 paletas · faltan 7 para el mayor', alMayor: false }],
    [10, true, 10, { texto: '10 paletas · todas al precio al mayor', alMayor: true }],
    [12, false, 10, { texto: '12 paletas en el ticket', alMayor: false }],
    [10, true, 12, { texto: '10 paletas · faltan 2 para el mayor', alMayor: false }],
  ])('%d units, automatic %s, wholesale from %d', (n, auto, desde, esperado) => {
    expect(contadorGrupo(n, auto, desde)).toEqual(esperado);
  });
});

const linea = (l: Partial<LineaVista>): LineaVista => ({
  id: 'a',
  productoId: 'a',
  nombre: 'Bebida',
  cantidad: 1,
  porPeso: false,
  libre: false,
  precioLista: 1000,
  precioUnitario: 1000,
  total: 1000,
  manual: false,
  mayoreo: false,
  precioMayoreo: 800,
  sabores: [],
  stock: null,
  fotoUrl: null,
  codigo: null,
  ...l,
});

describe('price controls', () => {
  it('names a manual price at the wholesale price as wholesale', () => {
    expect(etiquetaManual(linea({ manual: true, precioUnitario: 800 }))).toBe('🏷 Mayoreo · antes 1.000');
    expect(etiquetaManual(linea({ manual: true, precioUnitario: 500 }))).toBe('🏷 Descuento · antes 1.000');
    expect(etiquetaManual(linea({ manual: true, precioUnitario: 0, precioMayoreo: null }))).toBe('🏷 Descuento · antes 1.000');
  });
  it('offers wholesale by hand only below the list price and without automatic wholesale', () => {
    expect(ofreceMayoreo(linea({}), false)).toBe(true);
    expect(ofreceMayoreo(linea({}), true)).toBe(false);
    expect(ofreceMayoreo(linea({ precioMayoreo: 1000 }), false)).toBe(false);
    expect(ofreceMayoreo(linea({ precioMayoreo: null }), false)).toBe(false);
  });
  it('hints the wholesale price until it applies', () => {
    expect(pistaMayoreo(linea({}), true, 10)).toBe('al mayor 800 desde 10');
    expect(pistaMayoreo(linea({}), true, 12)).toBe('al mayor 800 desde 12');
    expect(pistaMayoreo(linea({ mayoreo: true }), true, 10)).toBeNull();
    expect(pistaMayoreo(linea({ libre: true }), true, 10)).toBeNull();
    expect(pistaMayoreo(linea({}), false, 10)).toBeNull();
  });
});

describe('leerRegistro', () => {
  it('takes a record and refuses what is not one', () => {
    const r = leerRegistro({ lineas: [], total: 0, funciones: { visual: true, mayoreoAuto: false, pais: 'VE' } });
    expect(r?.funciones.visual).toBe(true);
    expect(r?.cliente).toBeNull();
    expect(leerRegistro(null)).toBeNull();
    expect(leerRegistro({ lineas: 'x', total: 0, funciones: {} })).toBeNull();
  });
});

describe('textoReloj', () => {
  it('gives the 24-hour time and the long date with a capital', () => {
    const t = textoReloj(new Date(2026, 11, 16, 15, 4, 9));
    expect(t).toMatch(/^15:04:09 · Miércoles, 16 de diciembre de 2026$/);
  });
});
