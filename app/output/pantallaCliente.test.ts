import { describe, expect, it } from 'vitest';

import { leerPantallaCliente, modoPantallaCliente } from './pantallaCliente';

const linea = { nombre: 'Pan', cantidad: '2', total: '$2.000' };
const base = { negocio: 'Rosa', lineas: [linea], total: '$2.000', estado: 'venta', ts: 1_000_000 };

describe('modoPantallaCliente', () => {
  it.each([
    ['no record', null, 0, 'espera'],
    ['selling', base, 1_000_000, 'venta'],
    ['selling with no lines', { ...base, lineas: [] }, 1_000_000, 'espera'],
    ['thanks at 7,900 ms', { ...base, estado: 'gracias' }, 1_007_900, 'gracias'],
    ['thanks at 8,000 ms', { ...base, estado: 'gracias' }, 1_008_000, 'espera'],
    ['thanks without a time', { ...base, estado: 'gracias', ts: undefined }, 1_000_000, 'espera'],
    ['idle', { ...base, estado: 'espera' }, 1_000_000, 'espera'],
    ['unknown state', { ...base, estado: 'otro' }, 1_000_000, 'espera'],
  ])('%s', (_n, registro, ahora, esperado) => {
    expect(modoPantallaCliente(leerPantallaCliente(registro), ahora)).toBe(esperado);
  });
});

describe('leerPantallaCliente', () => {
  it.each([
    ['text', 'no es json'],
    ['a list', [1]],
    ['no lines', { negocio: 'Rosa' }],
    ['lines not a list', { lineas: 'x' }],
    ['null', null],
  ])('%s counts as no record', (_n, valor) => {
    expect(leerPantallaCliente(valor)).toBeNull();
  });

  it('keeps all 15 lines and the publisher total; wrong types take defaults', () => {
    const r = leerPantallaCliente({ ...base, lineas: Array(15).fill(linea), ref: 5, vuelto: null, total: '$30.000' });
    expect(r?.lineas).toHaveLength(15);
    expect(r?.total).toBe('$30.000');
    expect(r?.ref).toBeNull();
    expect(r?.vuelto).toBeNull();
  });
});
