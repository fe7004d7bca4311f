import { describe, expect, it } from 'vitest';

import { textoTiempoEnTurno } from './TiempoEnTurno';

describe('textoTiempoEnTurno', () => {
  const desde = '2026-06-15T12:00:00.000Z';
  const t0 = Date.parse(desde);
  it.each([
    [0, '0 min'],
    [59 * 60000 + 59000, '59 min'],
    [60 * 60000, '1 h 0 min'],
    [135 * 60000 + 30000, '2 h 15 min'],
    [-5 * 60000, '0 min'],
  ])('%i ms after the opening reads %s', (ms, texto) => {
    expect(textoTiempoEnTurno(desde, t0 + ms)).toBe(texto);
  });
  it('an unreadable opening time reads 0 min', () => {
    expect(textoTiempoEnTurno('', t0)).toBe('0 min');
  });
});
