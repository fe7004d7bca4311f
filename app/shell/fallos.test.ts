import { describe, expect, it } from 'vitest';

import { textoError } from './fallos';

describe('textoError', () => {
  const casos: [string, unknown, string | undefined, string][] = [
    ['the core refusal as it wrote it', new Error('Caja cerrada.'), undefined, 'Caja cerrada.'],
    ['the core refusal over the caller fallback', new Error('Caja cerrada.'), 'No se pudo abrir la caja.', 'Caja cerrada.'],
    ['an error without text, general', new Error(''), undefined, 'No se pudo comunicar con el programa.'],
    ['an error without text, the caller fallback', new Error(''), 'No se pudo abrir la caja.', 'No se pudo abrir la caja.'],
    ['something that is no error', 'roto', undefined, 'No se pudo comunicar con el programa.'],
    ['nothing at all', undefined, 'No se pudo imprimir el ticket', 'No se pudo imprimir el ticket'],
  ];
  it.each(casos)('tells %s', (_, e, siNoDice, esperado) => {
    expect(textoError(e, siNoDice)).toBe(esperado);
  });
});
