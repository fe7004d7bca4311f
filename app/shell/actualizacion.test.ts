import { afterEach, describe, expect, it, vi } from 'vitest';

const llamadas: string[] = [];
let respuestas: Record<string, () => unknown> = {};

vi.mock('../puente/cliente', () => ({
  enHost: true,
  enviar: async (cmd: string) => {
    llamadas.push(cmd);
    const r = respuestas[cmd];
    if (!r) throw new Error('sin respuesta');
    return r();
  },
}));

const { comprobarEInstalar, retenerActualizacion } = await import('./actualizacion');

const hayUna = {
  'plugin:updater|check': () => ({ rid: 3, version: '0.1.65' }),
  'plugin:updater|download_and_install': () => null,
  'plugin:process|restart': () => null,
};

afterEach(() => {
  llamadas.length = 0;
  vi.useRealTimers();
});

describe('the silent update', () => {
  it('installs and restarts, announcing the version first', async () => {
    respuestas = hayUna;
    const versiones: string[] = [];
    expect(await comprobarEInstalar((v) => versiones.push(v), () => true)).toBe(true);
    expect(versiones).toEqual(['0.1.65']);
    expect(llamadas).toEqual(['plugin:updater|check', 'plugin:updater|download_and_install', 'plugin:process|restart']);
  });

  it('does nothing when there is no update, and swallows failures', async () => {
    respuestas = { 'plugin:updater|check': () => null };
    expect(await comprobarEInstalar(() => {}, () => true)).toBe(false);
    respuestas = { ...hayUna, 'plugin:updater|download_and_install': () => { throw new Error('red'); } };
    expect(await comprobarEInstalar(() => {}, () => true)).toBe(false);
    expect(llamadas).not.toContain('plugin:process|restart');
  });

  it('waits while a sale or a cash dialog holds it back', async () => {
    vi.useFakeTimers();
    respuestas = hayUna;
    const soltar = retenerActualizacion();
    let anunciada = false;
    const resultado = comprobarEInstalar(() => (anunciada = true), () => true);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(anunciada).toBe(false);
    expect(llamadas).toEqual(['plugin:updater|check']);
    soltar();
    soltar(); // releasing twice counts once
    await vi.advanceTimersByTimeAsync(5_000);
    expect(await resultado).toBe(true);
    expect(anunciada).toBe(true);
  });

  it('gives up waiting when the gate is gone', async () => {
    vi.useFakeTimers();
    respuestas = hayUna;
    const soltar = retenerActualizacion();
    let vigente = true;
    const resultado = comprobarEInstalar(() => {}, () => vigente);
    await vi.advanceTimersByTimeAsync(3_000);
    vigente = false;
    await vi.advanceTimersByTimeAsync(3_000);
    expect(await resultado).toBe(false);
    soltar();
    expect(llamadas).toEqual(['plugin:updater|check']);
  });
});
