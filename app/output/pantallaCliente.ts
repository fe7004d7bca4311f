// The customer display's record and window. The core publishes the record as the cart and the
// charge change, keeps it and pushes it to every window ("pantalla-cliente"); the display only reads.
import { enHost, enviar } from '../puente/cliente';
import type { EstadoPantallaCliente } from './registros';

export type ModoPantalla = 'espera' | 'venta' | 'gracias';

/** Published by the core on every change of the record. */
export const EVENTO_PANTALLA = 'pantalla-cliente';
export const DURACION_GRACIAS = 8000;

/** The record as the display trusts it: an object with a `lineas` list, else none. */
export function leerPantallaCliente(valor: unknown): EstadoPantallaCliente | null {
  if (typeof valor !== 'object' || valor === null || Array.isArray(valor)) return null;
  const o = valor as Record<string, unknown>;
  if (!Array.isArray(o.lineas)) return null;
  const texto = (v: unknown) => (typeof v === 'string' ? v : '');
  const textoONulo = (v: unknown) => (typeof v === 'string' ? v : null);
  return {
    negocio: texto(o.negocio),
    logoUrl: textoONulo(o.logoUrl),
    lineas: o.lineas.map((l) => {
      const x = (typeof l === 'object' && l !== null ? l : {}) as Record<string, unknown>;
      return { nombre: texto(x.nombre), cantidad: texto(x.cantidad), total: texto(x.total) };
    }),
    total: texto(o.total),
    ref: textoONulo(o.ref),
    estado: o.estado === 'venta' || o.estado === 'gracias' ? o.estado : 'espera',
    vuelto: textoONulo(o.vuelto),
    ts: typeof o.ts === 'number' && Number.isFinite(o.ts) ? o.ts : undefined,
  };
}

export function modoPantallaCliente(
  registro: EstadoPantallaCliente | null,
  ahora: number,
  duracion = DURACION_GRACIAS,
): ModoPantalla {
  if (!registro) return 'espera';
  if (registro.estado === 'gracias') {
    return typeof registro.ts === 'number' && ahora - registro.ts < duracion ? 'gracias' : 'espera';
  }
  if (registro.estado === 'venta' && registro.lineas.length > 0) return 'venta';
  return 'espera';
}

/**
 * Opens the customer window, or brings it forward when it is open. Failures are silent:
 * the button simply does nothing visible.
 */
export async function abrirPantallaCliente(): Promise<void> {
  if (!enHost) {
    window.open(window.location.pathname + '#cliente', '_blank');
    return;
  }
  try {
    const ventanas = await enviar('plugin:window|get_all_windows');
    if (Array.isArray(ventanas) && ventanas.includes('cliente')) {
      await enviar('plugin:window|set_focus', { label: 'cliente' });
      return;
    }
    await enviar('plugin:webview|create_webview_window', {
      options: { label: 'cliente', url: 'index.html#cliente', title: 'Pantalla del cliente', width: 1024, height: 680 },
    });
  } catch (e) {
    console.warn('pantalla del cliente:', e); // nothing to show the cashier: the window just doesn't open
  }
}
