import { describe, expect, it } from 'vitest';

import { cotizacionEnlazada, preguntaAnular, textoBannerCotizacion } from './DialogosCotizacion';
import { nuevoId } from '../puente/cliente';
import { fechaLocal, referenciaCompleta } from './DialogoVentasDelDia';

describe('quote texts', () => {
  it.each([
    [{ numero: '12', cliente_nombre: 'Ana' }, '¿Anular la cotización #12 de Ana?'],
    [{ numero: null, cliente_nombre: 'Ana' }, '¿Anular la cotización de Ana?'],
    [{ numero: '7', cliente_nombre: null }, '¿Anular la cotización #7?'],
    [{ numero: null, cliente_nombre: null }, '¿Anular la cotización?'],
  ])('asks to void %o', (c, texto) => expect(preguntaAnular(c)).toBe(texto));

  it('reads the linked quote of the cart record and words its banner', () => {
    expect(cotizacionEnlazada({ cotizacion: null })).toBeNull();
    expect(cotizacionEnlazada({})).toBeNull();
    const c = cotizacionEnlazada({
      cotizacion: { id: 'q', numero: '3', cliente_nombre: 'Ana', cliente_telefono: null, nota: null, vigente: true },
    });
    expect(c && textoBannerCotizacion(c)).toBe('Cotización #3 · Ana · precio cotizado');
    expect(textoBannerCotizacion({ ...c!, numero: null, cliente_nombre: null, vigente: false })).toBe(
      'Cotización · vencida: precios de hoy',
    );
  });
});

describe('method change helpers', () => {
  it.each([
    ['1234', true],
    ['12-34', true],
    ['ab12', false],
    ['', false],
  ])('reference %s is complete: %s', (texto, ok) => expect(referenciaCompleta(texto)).toBe(ok));

  it('makes version-4 ids and local dates', () => {
    expect(nuevoId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(fechaLocal(new Date(2026, 0, 5, 23, 59))).toBe('2026-01-05');
  });
});
