import { describe, expect, it } from 'vitest';

import { restoEfectivo, teclaTeclado } from './cobro';

describe('teclaTeclado', () => {
  it.each([
    [['0', '0', '7'], '7'],
    [['5', '00'], '500'],
    [['⌫'], ''],
    [['0', '5'], '5'],
    [['1', '2', '⌫', '3'], '13'],
    [['00'], '0'],
  ])('%j da %s', (teclas, esperado) => {
    expect(teclas.reduce(teclaTeclado, '')).toBe(esperado);
  });

  it('deja el texto escrito a mano tal cual salvo la última tecla', () => {
    expect(teclaTeclado('12,5', '⌫')).toBe('12,');
    expect(teclaTeclado('12', 'x')).toBe('12');
  });
});

describe('restoEfectivo', () => {
  it.each([
    ['nothing typed: all is missing', 7970, null, { etiqueta: 'Falta', monto: null }],
    ['nothing typed, the view not yet answered', 7970, { cambio: null, falta: null }, { etiqueta: 'Falta', monto: null }],
    ['less than the total', 7970, { cambio: null, falta: 2970 }, { etiqueta: 'Falta', monto: 2970 }],
    ['exact', 7970, { cambio: 0, falta: null }, { etiqueta: 'Cambio', monto: 0 }],
    ['more than the total', 7970, { cambio: 2030, falta: null }, { etiqueta: 'Cambio', monto: 2030 }],
    ['a free ticket misses nothing', 0, { cambio: null, falta: null }, { etiqueta: 'Cambio', monto: null }],
  ] as const)('%s', (_caso, total, vista, esperado) => {
    expect(restoEfectivo(total, vista)).toEqual(esperado);
  });
});
