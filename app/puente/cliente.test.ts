import { describe, expect, it } from 'vitest';

import { normalizar } from './cliente';

describe('normalizar', () => {
  it.each([
    ['a success', '{"id":1,"ok":true,"valor":5}', { id: 1, ok: true, valor: 5 }],
    ['a success with no value', '{"id":2,"ok":true}', { id: 2, ok: true, valor: null }],
    ['a failure', '{"id":3,"ok":false,"error":"No se pudo"}', { id: 3, ok: false, error: 'No se pudo' }],
    ['a failure without text', '{"id":4,"ok":false}', { id: 4, ok: false, error: 'Error desconocido.' }],
    ['an event', '{"evento":"oauth-code","datos":"abc"}', { evento: 'oauth-code', datos: 'abc' }],
    ['an event without data', '{"evento":"x"}', { evento: 'x', datos: null }],
  ])('accepts %s', (_nombre, texto, esperado) => {
    expect(normalizar(texto)).toEqual(esperado);
  });

  it.each([
    ['not text', 42],
    ['not JSON', '{'],
    ['an array', '[1]'],
    ['null', 'null'],
    ['an id that is not a number', '{"id":"1","ok":true}'],
    ['no ok flag', '{"id":1,"valor":2}'],
  ])('drops %s', (_nombre, entrada) => {
    expect(normalizar(entrada)).toBeNull();
  });
});
