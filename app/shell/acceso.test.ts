import { describe, expect, it } from 'vitest';

import { accesoInicial, leerAcceso, seccionPermitida, type Acceso } from './acceso';

const cajero: Acceso = { ...accesoInicial, rol: 'cajero', secciones: ['inicio', 'venta', 'conteo'] };

describe('the access fallback', () => {
  it('keeps an allowed section and sends a refused one home', () => {
    expect(seccionPermitida('conteo', cajero)).toBe('conteo');
    expect(seccionPermitida('config', cajero)).toBe('inicio');
    expect(seccionPermitida('config', { ...cajero, secciones: ['venta'] })).toBe('venta');
  });
  it('drops an answer that is not an access record', () => {
    expect(leerAcceso(null)).toBeNull();
    expect(leerAcceso({ secciones: 'todo', menu: [] })).toBeNull();
    expect(leerAcceso(cajero)).toEqual(cajero);
  });
});
