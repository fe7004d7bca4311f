import { describe, expect, it } from 'vitest';

import { fechaApertura, filasEfectivo, filasElectronico, leerVerCaja, leerVerPlata, relojCorto } from './barraCaja';

describe('cash bar toggles', () => {
  it.each([
    [null, true, false],
    ['0', false, false],
    ['1', true, true],
    ['basura', true, false],
  ])('stored %s: amounts %s, panel %s', (guardado, plata, caja) => {
    expect(leerVerPlata(guardado)).toBe(plata);
    expect(leerVerCaja(guardado)).toBe(caja);
  });
});

describe('cash bar rows', () => {
  it('always shows the three cash currencies, 0 where the shift has none', () => {
    expect(filasEfectivo({ efectivoTurno: [{ moneda: 'USD', monto: 12.5 }] }).map((f) => [f.etiqueta, f.monto])).toEqual([
      ['Pesos en efectivo', 0],
      ['Dólares en efectivo', 12.5],
      ['Bolívares en efectivo', 0],
    ]);
  });

  it('always shows pago móvil and card in bolívares, then other methods with takings', () => {
    const filas = filasElectronico({
      electronico: [
        { moneda: 'USD', metodo: 'zelle', monto: 20 },
        { moneda: 'VES', metodo: 'tarjeta', monto: 300 },
        { moneda: 'COP', metodo: 'transferencia', monto: 0 },
        { moneda: 'COP', metodo: 'transferencia', monto: 15000 },
      ],
    });
    expect(filas.map((f) => [f.clave, f.monto])).toEqual([
      ['VES:pago_movil', 0],
      ['VES:tarjeta', 300],
      ['USD:zelle', 20],
      ['COP:transferencia', 15000],
    ]);
    expect(filas[1].etiqueta).toBe('Punto (tarjeta) Bs');
    expect(filas[2].etiqueta).toMatch(/ US\$$/);
    expect(filas[3].etiqueta).not.toMatch(/Bs|US\$/);
    expect(filasElectronico({ electronico: [] }).map((f) => f.clave)).toEqual(['VES:pago_movil', 'VES:tarjeta']);
  });
});

describe('cash bar dates', () => {
  it('writes the opening in local time, with the year in the one-line form', () => {
    const d = new Date(2026, 5, 5, 9, 7);
    expect(fechaApertura(d.toISOString(), false)).toBe('05/06 09:07');
    expect(fechaApertura(d.toISOString(), true)).toBe('05/06/2026 09:07');
    expect(fechaApertura('no es fecha', true)).toBe('');
  });

  it('shows the small clock with the short date', () => {
    expect(relojCorto(new Date(2026, 11, 16, 14, 3, 22))).toMatch(/^14:03:22 · \S+ 16 (de )?\S+$/);
  });
});
