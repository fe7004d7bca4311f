import { describe, expect, it } from 'vitest';

import { teclaTeclado } from './cobro';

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
