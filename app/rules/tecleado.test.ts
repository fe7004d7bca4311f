import { describe, expect, it } from 'vitest';
import vectores from './vectores_tecleado.json';
import { leerMonto, leerTecleado, numeroEnPalabras, textoTecleable, type ClaseNumero } from './tecleado';

describe('vectores compartidos con el núcleo', () => {
  it.each(vectores.casos)('$clase «$texto»: $nombre', (c) => {
    const r = leerTecleado(c.texto, c.clase as ClaseNumero);
    if ('error' in c) expect(r).toEqual({ error: c.error });
    else expect(r).toEqual({ valor: c.valor });
  });
  it.each(vectores.montos)('$moneda «$texto»: $nombre', (c) => {
    const r = leerMonto(c.texto, c.moneda);
    if ('error' in c) expect(r).toEqual({ error: c.error });
    else expect(r).toEqual({ valor: c.valor });
  });
  it.each(vectores.palabras)('$n en palabras', ({ n, texto }) => {
    expect(numeroEnPalabras(n)).toBe(texto);
  });
  it.each(vectores.escritos)('$x se escribe $texto y se lee igual', ({ x, texto }) => {
    expect(textoTecleable(x)).toBe(texto);
    for (const clase of ['pesos', 'centavos', 'cantidad', 'unidades'] as const)
      expect(leerTecleado(textoTecleable(x), clase)).toEqual({ valor: x });
  });
});
