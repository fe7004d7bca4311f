import { beforeEach, describe, expect, it, vi } from 'vitest';

const puente = vi.hoisted(() => ({ enHost: true, enviar: vi.fn() }));
vi.mock('../puente/cliente', () => ({
  get enHost() {
    return puente.enHost;
  },
  enviar: (...a: unknown[]) => puente.enviar(...a),
}));

import { imprimirCierre, imprimirTicket, reimprimirUltimo } from './impresion';
import { abrirPantallaCliente } from './pantallaCliente';

const ticket = { fecha: '2025-11-05T18:07:09.000Z', numero: '130709', lineas: [], total: 0, moneda: 'CLP' };

beforeEach(() => {
  puente.enHost = true;
  puente.enviar.mockReset();
  vi.stubGlobal('window', { print: vi.fn(), open: vi.fn(), location: { pathname: '/' } });
});

describe('printing', () => {
  it('inside the program the core prints and a failure comes back to say and retry', async () => {
    puente.enviar.mockResolvedValueOnce(null);
    expect(await imprimirTicket(ticket)).toEqual({ impreso: true });
    expect(puente.enviar).toHaveBeenLastCalledWith('imprimirTicket', { ticket });

    puente.enviar.mockRejectedValueOnce(new Error('No se pudo imprimir el ticket'));
    expect(await imprimirTicket(ticket)).toEqual({ impreso: false, error: 'No se pudo imprimir el ticket' });

    puente.enviar.mockRejectedValueOnce(new Error('Todavía no hay un ticket para reimprimir.'));
    expect(await reimprimirUltimo()).toEqual({ impreso: false, error: 'Todavía no hay un ticket para reimprimir.' });
    expect(window.print).not.toHaveBeenCalled();
  });

  it("outside the program the page's own print opens and nothing goes to the core", async () => {
    puente.enHost = false;
    const reporte = { apertura: 'a', cierre: 'b' } as never;
    expect(await imprimirCierre(reporte)).toEqual({ impreso: false, error: null });
    expect(window.print).toHaveBeenCalledOnce();
    expect(puente.enviar).not.toHaveBeenCalled();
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
