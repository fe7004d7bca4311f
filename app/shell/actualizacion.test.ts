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

const { comprobarEInstalar } = await import('./actualizacion');

const hayUna = {
  'plugin:updater|check': () => ({ rid: 3, version: '0.1.65' }),
  'plugin:updater|download_and_install': () => null,
  'plugin:process|restart': () => null,
};

afterEach(() => {
  llamadas.length = 0;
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

  it('installs nothing when the gate is gone by the time the check answers', async () => {
    respuestas = hayUna;
    let anunciada = false;
    expect(await comprobarEInstalar(() => (anunciada = true), () => false)).toBe(false);
    expect(anunciada).toBe(false);
    expect(llamadas).toEqual(['plugin:updater|check']);
  });
});
