import { describe, expect, it } from 'vitest';

import { accionTeclaCobro, adoptar, formularioInicial, type FocoCobro, type VistaCobroMulti } from './cobroMulti';

describe('accionTeclaCobro', () => {
  it.each<[string, FocoCobro, number, ReturnType<typeof accionTeclaCobro>]>([
    ['Escape', 'input', 8, { tipo: 'cerrar' }],
    ['Escape', 'select', 8, { tipo: 'cerrar' }],
    // Enter confirms from the received field, never from a method list.
    ['Enter', 'input', 8, { tipo: 'confirmar' }],
    ['Enter', 'otro', 8, { tipo: 'confirmar' }],
    ['F2', 'input', 8, { tipo: 'confirmar' }],
    // A button reached with the keyboard («Exacto», a currency) is pressed by Enter; F2 still confirms.
    ['Enter', 'boton', 8, null],
    ['F2', 'boton', 8, { tipo: 'confirmar' }],
    ['3', 'boton', 8, { tipo: 'metodo', indice: 2 }],
    ['Enter', 'select', 8, null],
    ['F2', 'textarea', 8, null],
    // Digits choose a method only outside the fields, and only up to the last button.
    ['1', 'otro', 8, { tipo: 'metodo', indice: 0 }],
    ['8', 'otro', 8, { tipo: 'metodo', indice: 7 }],
    ['8', 'otro', 7, null],
    ['0', 'otro', 8, null],
    ['3', 'input', 8, null],
    ['3', 'select', 8, null],
    ['a', 'otro', 8, null],
  ])('%s with the focus in %s (%i methods)', (key, foco, n, esperado) => {
    expect(accionTeclaCobro(key, foco, n)).toEqual(esperado);
  });
});

describe('adoptar', () => {
  const vista = (v: Partial<VistaCobroMulti>): VistaCobroMulti => ({ metodo: 'efectivo', simple: null, combinado: null, ...v }) as VistaCobroMulti;

  it('keeps the same form when the core took what was sent', () => {
    const f = formularioInicial();
    const v = vista({ simple: { moneda: 'COP' } as VistaCobroMulti['simple'] });
    expect(adoptar(f, v)).toBe(f);
  });

  it('takes the method, currency and row methods the core fell back to', () => {
    const f = { ...formularioInicial(), metodo: 'transferencia', monedaPago: '' };
    expect(adoptar(f, vista({ metodo: 'transferencia', simple: { moneda: 'VES' } as VistaCobroMulti['simple'] }))).toMatchObject({
      metodo: 'transferencia',
      monedaPago: 'VES',
    });
    const hidden = { ...formularioInicial(), metodo: 'pago_movil' };
    expect(adoptar(hidden, vista({ metodo: 'efectivo', simple: { moneda: 'COP' } as VistaCobroMulti['simple'] })).metodo).toBe(
      'efectivo',
    );
    const comb = { ...formularioInicial(), metodo: 'combinado' };
    comb.combinado.VES.monto = '500';
    const adoptado = adoptar(
      comb,
      vista({
        metodo: 'combinado',
        combinado: { filas: [{ moneda: 'VES', metodo: 'tarjeta' }] } as VistaCobroMulti['combinado'],
      }),
    );
    expect(adoptado.combinado.VES).toEqual({ monto: '500', metodo: 'tarjeta', referencia: '' });
    expect(adoptado.combinado.USD.metodo).toBe('efectivo');
  });
});
