import { beforeEach, describe, expect, it, vi } from 'vitest';

const puente = vi.hoisted(() => ({ enHost: true, enviar: vi.fn() }));
vi.mock('../puente/cliente', () => ({
  get enHost() {
    return puente.enHost;
  },
  enviar: (...a: unknown[]) => puente.enviar(...a),
}));

import { imprimirCierre, imprimirVenta, reimprimirUltimo } from './impresion';
import { abrirPantallaCliente } from './pantallaCliente';

beforeEach(() => {
  puente.enHost = true;
  puente.enviar.mockReset();
  vi.stubGlobal('window', { print: vi.fn(), open: vi.fn(), location: { pathname: '/' } });
});

describe('printing', () => {
  it('inside the program the core prints its own record, named by the screen', async () => {
    puente.enviar.mockResolvedValueOnce(null);
    expect(await imprimirVenta('v1')).toEqual({ impreso: true });
    expect(puente.enviar).toHaveBeenLastCalledWith('imprimirTicket', { ventaId: 'v1', copia: false });

    puente.enviar.mockResolvedValueOnce(null);
    expect(await imprimirCierre('c1')).toEqual({ impreso: true });
    expect(puente.enviar).toHaveBeenLastCalledWith('imprimirCierre', { cajaId: 'c1' });

    puente.enviar.mockRejectedValueOnce(new Error('No se pudo imprimir el ticket'));
    expect(await imprimirVenta('v1', { copia: true })).toEqual({ impreso: false, error: 'No se pudo imprimir el ticket' });
    expect(puente.enviar).toHaveBeenLastCalledWith('imprimirTicket', { ventaId: 'v1', copia: true });
    expect(window.print).not.toHaveBeenCalled();
  });

  it('nothing to reprint is a message, not a print failure', async () => {
    puente.enviar.mockResolvedValueOnce({ mensaje: 'Todavía no hay un ticket para reimprimir.' });
    expect(await reimprimirUltimo()).toEqual({
      impreso: false,
      error: null,
      aviso: 'Todavía no hay un ticket para reimprimir.',
    });
    expect(puente.enviar).toHaveBeenLastCalledWith('reimprimirTicket', {});

    // In a browser too, before the page's print would open.
    puente.enHost = false;
    puente.enviar.mockResolvedValueOnce(null);
    expect(await reimprimirUltimo()).toEqual({
      impreso: false,
      error: null,
      aviso: 'Todavía no hay un ticket para reimprimir.',
    });
    expect(puente.enviar).toHaveBeenLastCalledWith('ultimoTicket');
    expect(window.print).not.toHaveBeenCalled();
  });

  it("outside the program every print opens the page's own print and the core prints nothing", async () => {
    puente.enHost = false;
    expect(await imprimirCierre('c1')).toEqual({ impreso: false, error: null });
    expect(await imprimirVenta('v1')).toEqual({ impreso: false, error: null });
    puente.enviar.mockResolvedValueOnce({ numero: '130709' });
    expect(await reimprimirUltimo()).toEqual({ impreso: false, error: null });
    expect(window.print).toHaveBeenCalledTimes(3);
    expect(puente.enviar.mock.calls.map((c) => c[0])).toEqual(['ultimoTicket']);
  });
});

describe('abrirPantallaCliente', () => {
  it('creates the window once and focuses it after', async () => {
    const abiertas = ['main'];
    puente.enviar.mockImplementation(async (cmd: string) => {
      if (cmd === 'plugin:window|get_all_windows') return [...abiertas];
      if (cmd === 'plugin:webview|create_webview_window') abiertas.push('cliente');
      return null;
    });
    await abrirPantallaCliente();
    await abrirPantallaCliente();
    const llamadas = puente.enviar.mock.calls.map((c) => c[0]);
    expect(llamadas).toEqual([
      'plugin:window|get_all_windows',
      'plugin:webview|create_webview_window',
      'plugin:window|get_all_windows',
      'plugin:window|set_focus',
    ]);
    expect(puente.enviar.mock.calls[1][1]).toEqual({
      options: { label: 'cliente', url: 'index.html#cliente', title: 'Pantalla del cliente', width: 1024, height: 680 },
    });
  });

  it('outside the program opens the page at #cliente in a new tab', async () => {
    puente.enHost = false;
    await abrirPantallaCliente();
    expect(window.open).toHaveBeenCalledWith('/#cliente', '_blank');
  });
});
