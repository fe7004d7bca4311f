import { describe, expect, it } from 'vitest';

import { crearEnvio, type EstadoEnvio } from './useEnvio';

function conEstados() {
  const estados: EstadoEnvio[] = [];
  return { estados, envio: crearEnvio((e) => estados.push(e)) };
}

describe('crearEnvio', () => {
  it('is busy while the command runs and clear when it went through', async () => {
    const { estados, envio } = conEstados();
    let terminar!: () => void;
    const corriendo = envio.correr(() => new Promise<void>((r) => (terminar = r)));
    expect(estados.at(-1)).toEqual({ ocupado: true, error: '' });
    terminar();
    expect(await corriendo).toBe(true);
    expect(estados.at(-1)).toEqual({ ocupado: false, error: '' });
  });

  it('sends nothing on a second press while busy', async () => {
    const { envio } = conEstados();
    let enviados = 0;
    let terminar!: () => void;
    const primero = envio.correr(() => {
      enviados++;
      return new Promise<void>((r) => (terminar = r));
    });
    expect(await envio.correr(async () => void enviados++)).toBe(false);
    terminar();
    await primero;
    expect(enviados).toBe(1);
  });

  it('tells the refusal in place and clears it on the next try', async () => {
    const { estados, envio } = conEstados();
    expect(await envio.correr(() => Promise.reject(new Error('Caja cerrada.')))).toBe(false);
    expect(estados.at(-1)).toEqual({ ocupado: false, error: 'Caja cerrada.' });
    await envio.correr(async () => undefined);
    expect(estados.at(-1)).toEqual({ ocupado: false, error: '' });
  });

  it('hands the refusal to the screen that tells it another way', async () => {
    const { estados, envio } = conEstados();
    const contados: string[] = [];
    await envio.correr(() => Promise.reject(new Error('Pon el stock nuevo.')), (t) => contados.push(t));
    expect(contados).toEqual(['Pon el stock nuevo.']);
    expect(estados.at(-1)).toEqual({ ocupado: false, error: '' });
  });

  it('draws nothing once the screen left', async () => {
    const { estados, envio } = conEstados();
    const contados: string[] = [];
    let fallar!: (e: Error) => void;
    const corriendo = envio.correr(() => new Promise<void>((_, r) => (fallar = r)), (t) => contados.push(t));
    const antes = estados.length;
    envio.soltar();
    fallar(new Error('Sin conexión.'));
    await corriendo;
    expect(estados.length).toBe(antes);
    expect(contados).toEqual([]);
  });
});
