import { describe, expect, it } from 'vitest';

import {
  accionTeclaCobro,
  adoptar,
  entraPago,
  formularioInicial,
  muestraFormulario,
  type FilaFormulario,
  type FocoCobro,
  type FormularioMulti,
  type VistaCobroMulti,
} from './cobroMulti';

describe('accionTeclaCobro', () => {
  it.each<[string, FocoCobro, number, boolean, ReturnType<typeof accionTeclaCobro>]>([
    ['Escape', 'input', 8, false, { tipo: 'cerrar' }],
    ['Escape', 'select', 8, true, { tipo: 'cerrar' }],
    // Enter confirms from the received field, never from a method list.
    ['Enter', 'input', 8, false, { tipo: 'confirmar' }],
    ['Enter', 'otro', 8, false, { tipo: 'confirmar' }],
    ['F2', 'input', 8, true, { tipo: 'confirmar' }],
    // A button reached with the keyboard («Exacto», a currency, a method) is pressed by Enter; F2 still confirms.
    ['Enter', 'boton', 8, false, null],
    ['Enter', 'metodo', 8, false, null],
    ['F2', 'boton', 8, false, { tipo: 'confirmar' }],
    ['Enter', 'select', 8, false, null],
    ['F2', 'textarea', 8, false, null],
    // Before anything paid was entered, a digit outside the fields or on a method button chooses a method...
    ['1', 'otro', 8, false, { tipo: 'metodo', indice: 0 }],
    ['8', 'otro', 8, false, { tipo: 'metodo', indice: 7 }],
    ['3', 'metodo', 8, false, { tipo: 'metodo', indice: 2 }],
    // ...never from a button of the payment in progress («$24.00», «Dólares»), nor once an
    // amount, a quick amount or a bill was entered: the digit goes to the payment's field.
    ['2', 'boton', 8, false, { tipo: 'alCampo' }],
    ['5', 'otro', 8, true, { tipo: 'alCampo' }],
    ['5', 'metodo', 8, true, { tipo: 'alCampo' }],
    // A digit past the last button, or 0, goes there too (before the first view there are none).
    ['8', 'otro', 7, false, { tipo: 'alCampo' }],
    ['0', 'otro', 8, false, { tipo: 'alCampo' }],
    ['3', 'otro', 0, false, { tipo: 'alCampo' }],
    // In a field a digit is the field's.
    ['3', 'input', 8, false, null],
    ['3', 'select', 8, false, null],
    ['a', 'otro', 8, false, null],
    ['.', 'boton', 8, false, null],
  ])('%s with the focus in %s (%i methods, begun %s)', (key, foco, n, comenzado, esperado) => {
    expect(accionTeclaCobro(key, foco, n, comenzado)).toEqual(esperado);
  });
});

describe('entraPago', () => {
  it.each<[string, Partial<FormularioMulti>, Partial<FilaFormulario> | undefined, boolean]>([
    ['an amount received', { recibido: '25' }, undefined, true],
    ['a quick amount', { recibido: '24.00' }, undefined, true],
    ['the $1 bill', { billeteUno: true }, undefined, true],
    ['back to other bills', { billeteUno: false }, undefined, true],
    ['an amount in a combined row', {}, { monto: '10000' }, true],
    // A method or a currency chosen clears the amount: nothing paid yet.
    ['a method', { metodo: 'zelle', recibido: '', monedaPago: '' }, undefined, false],
    ['a currency', { monedaPago: 'USD', recibido: '' }, undefined, false],
    ['a row method', {}, { metodo: 'pago_movil' }, false],
    ['the delivery box', { domicilio: true }, undefined, false],
  ])('%s', (_nombre, cambio, fila, esperado) => {
    expect(entraPago(cambio, fila)).toBe(esperado);
  });
});

describe('muestraFormulario', () => {
  const vista = (metodo: string, moneda: string | null) =>
    ({ metodo, simple: moneda ? { moneda } : null, combinado: null }) as unknown as VistaCobroMulti;
  const f = (cambio: Partial<FormularioMulti>) => ({ ...formularioInicial(), ...cambio });
  it.each<[string, FormularioMulti, VistaCobroMulti, boolean]>([
    ['the view of the form', f({}), vista('efectivo', 'COP'), true],
    ['a method chosen, its view not back yet', f({ metodo: 'zelle', monedaPago: '' }), vista('efectivo', 'COP'), false],
    ['its view back, the currency not taken yet', f({ metodo: 'zelle', monedaPago: '' }), vista('zelle', 'USD'), false],
    ['its view back and taken', f({ metodo: 'zelle', monedaPago: 'USD' }), vista('zelle', 'USD'), true],
    ['a currency chosen, its view not back yet', f({ monedaPago: 'USD' }), vista('efectivo', 'COP'), false],
    ['combined', f({ metodo: 'combinado' }), vista('combinado', null), true],
  ])('%s', (_nombre, formulario, v, esperado) => {
    expect(muestraFormulario(formulario, v)).toBe(esperado);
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
