import { describe, expect, it } from 'vitest';

import { abrirWhatsApp, NO_ABRE_WHATSAPP, type PuenteWhatsApp } from './whatsapp';

const ENLACE = 'https://wa.me/56912345678?text=Hola';

function puente(enHost: boolean, fallos: Record<string, string> = {}, pestana: object | null = {}) {
  const llamadas: [string, Record<string, unknown>][] = [];
  const abiertas: string[] = [];
  const p: PuenteWhatsApp = {
    enHost,
    enviar: async (cmd, args) => {
      llamadas.push([cmd, args]);
      if (fallos[cmd]) throw new Error(fallos[cmd]);
      return cmd === 'enlaceWhatsapp' ? ENLACE : null;
    },
    abrirPestana: (url) => {
      abiertas.push(url);
      return pestana as Window | null;
    },
  };
  return { p, llamadas, abiertas };
}

const ticket = { fecha: 'f', numero: '1', lineas: [], total: 0, moneda: 'CLP' };

describe('abrirWhatsApp', () => {
  it('inside the program the link goes to abrir_enlace', async () => {
    const { p, llamadas } = puente(true);
    expect(await abrirWhatsApp({ telefono: '9 1234 5678', pais: 'CL', ticket }, p)).toBeNull();
    expect(llamadas).toEqual([
      ['enlaceWhatsapp', { telefono: '9 1234 5678', pais: 'CL', ticket }],
      ['abrir_enlace', { url: ENLACE }],
    ]);
  });

  it('a given text wins over the ticket; no ticket and no text sends an empty text', async () => {
    const a = puente(true);
    await abrirWhatsApp({ telefono: '1', pais: 'VE', ticket, texto: 'Cotización' }, a.p);
    expect(a.llamadas[0][1]).toEqual({ telefono: '1', pais: 'VE', texto: 'Cotización' });
    const b = puente(true);
    await abrirWhatsApp({ telefono: '1', pais: 'VE' }, b.p);
    expect(b.llamadas[0][1]).toEqual({ telefono: '1', pais: 'VE', texto: '' });
  });

  it.each([
    ['a number the core refuses shows its hint', true, { 'enlaceWhatsapp': 'Escribe el celular (ej. 9 1234 5678).' }, {}, 'Escribe el celular (ej. 9 1234 5678).'],
    ["the host's failure is told in the program's words", true, { abrir_enlace: 'No se pudo abrir: x' }, {}, NO_ABRE_WHATSAPP],
    ['a blocked tab in the browser', false, {}, null, NO_ABRE_WHATSAPP],
    ['a new tab in the browser', false, {}, {}, null],
  ])('%s', async (_n, enHost, fallos, pestana, esperado) => {
    const { p, abiertas } = puente(enHost, fallos, pestana);
    expect(await abrirWhatsApp({ telefono: '9 1234 5678', pais: 'CL', ticket }, p)).toBe(esperado);
    if (!enHost) expect(abiertas).toEqual([ENLACE]);
  });
});
