import { describe, expect, test } from 'vitest';

import { capitalizarPalabras, estadoMagistral, etiquetaRol, fechaCL, fechaHoraCL, oGuion } from './textos';

describe('textos de farmacia y equipo', () => {
  test.each([
    ['pendiente', 'Pendiente', 'ambar'],
    ['encargado', 'Encargado', 'azul'],
    ['listo', 'Listo', 'verde'],
    ['entregado', 'Entregado', 'gris'],
    ['anulado', 'Anulado', 'rosa'],
    ['en_revision', 'en_revision', 'gris'],
    ['toString', 'toString', 'gris'],
    [null, '—', 'gris'],
  ])('estado %s', (estado, etiqueta, tono) => {
    expect(estadoMagistral(estado)).toEqual({ etiqueta, tono });
  });

  test.each([
    ['dueno', 'Dueño'],
    ['farmaceutico', 'Químico farmacéutico'],
    ['contador', 'contador'],
    ['constructor', 'constructor'],
  ])('rol %s', (rol, etiqueta) => expect(etiquetaRol(rol)).toBe(etiqueta));

  test('fechas en es-CL', () => {
    // A bare day stays that day whatever the time zone.
    expect(fechaCL('2026-03-10')).toBe(new Date(Date.UTC(2026, 2, 10)).toLocaleDateString('es-CL', { timeZone: 'UTC' }));
    expect(fechaCL('2026-03-10')).toContain('10');
    expect(fechaCL(null)).toBe('—');
    expect(fechaCL('no es fecha')).toBe('—');
    expect(fechaHoraCL(null)).toBe('');
    expect(fechaHoraCL('2026-06-02T10:05:00.000Z')).toContain(':05');
  });

  test('nombres y vacíos', () => {
    expect(capitalizarPalabras('dueno y admin')).toBe('Dueno Y Admin');
    expect(capitalizarPalabras('ñandú')).toBe('Ñandú');
    expect(oGuion('  ')).toBe('—');
    expect(oGuion('Dra. Paz')).toBe('Dra. Paz');
  });
});
