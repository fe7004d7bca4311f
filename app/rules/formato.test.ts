import { describe, expect, it } from 'vitest';
import vectores from './vectores_formato.json';
import { dineroTicket, fmt, formatoDinero, redondear } from './formato';
import { etiquetaMetodo, etiquetasRol, vistas } from './vocabulario';

// Numbers JSON cannot hold travel as text.
function numero(v: number | string): number {
  if (typeof v === 'number') return v;
  if (v === '-0') return -0;
  return Number(v);
}

describe('vectores compartidos con el núcleo', () => {
  it.each(vectores.redondear)('redondear: $nombre', ({ x, esperado }) => {
    const r = redondear(numero(x));
    expect(Object.is(r, -0)).toBe(false);
    expect(r).toBe(numero(esperado));
  });
  it.each(vectores.formatoDinero)('formatoDinero: $nombre', ({ monto, moneda, esperado }) => {
    expect(formatoDinero(numero(monto), moneda)).toBe(esperado);
  });
  it.each(vectores.fmt)('fmt: $nombre', ({ numero: n, esperado }) => {
    expect(fmt(numero(n))).toBe(esperado);
  });
  it.each(vectores.dineroTicket)('dineroTicket: $nombre', ({ monto, moneda, esperado }) => {
    expect(dineroTicket(numero(monto), moneda)).toBe(esperado);
  });
});

describe('vocabulario', () => {
  it('lleva las 33 vistas y las etiquetas de roles y métodos', () => {
    expect(vistas).toHaveLength(33);
    expect(etiquetasRol.farmaceutico).toBe('Químico farmacéutico');
    expect(etiquetaMetodo('pago_movil')).toBe('Pago móvil');
    expect(etiquetaMetodo('qr')).toBe('qr');
  });
});
