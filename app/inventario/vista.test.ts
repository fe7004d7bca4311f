import { describe, expect, it } from 'vitest';

import { stockSinSincronizar, textoSinSincronizar } from './vista';

describe('stockSinSincronizar', () => {
  it.each([
    ['unsent or not yet downloaded adjustments and purchases add up', { stock: 13, inventario: 10 }, 3],
    ['an unsent adjustment down', { stock: 8, inventario: 10 }, -2],
    ['both agree', { stock: 10, inventario: 10 }, null],
    ['an older core that gives one stock only', { stock: 10 }, null],
  ])('%s', (_caso, p, esperado) => {
    expect(stockSinSincronizar(p)).toBe(esperado);
  });
});

describe('textoSinSincronizar', () => {
  it('signs what is added and keeps the minus of what is taken', () => {
    expect(textoSinSincronizar(3)).toBe('+3 sin sincronizar');
    expect(textoSinSincronizar(-2)).toBe('-2 sin sincronizar');
  });
});
