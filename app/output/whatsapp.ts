// Opening a WhatsApp chat with a ticket or a text: the core reads the number and writes the
// link; the program hands it to the system, the browser opens a new tab.
import { enHost, enviar } from '../puente/cliente';
import type { TicketVenta } from './registros';

export const NO_ABRE_WHATSAPP = 'No se pudo abrir WhatsApp en este equipo.';

export interface PedidoWhatsApp {
  telefono: string;
  pais: 'CL' | 'VE';
  ticket?: TicketVenta | null;
  texto?: string | null;
}

export interface PuenteWhatsApp {
  enHost: boolean;
  enviar(cmd: 'enlaceWhatsapp' | 'abrir_enlace', args: Record<string, unknown>): Promise<unknown>;
  /** A new browsing context; null when the browser refused it. */
  abrirPestana: (url: string) => Window | null;
}

const puenteReal: PuenteWhatsApp = {
  enHost,
  enviar,
  abrirPestana: (url) => window.open(url, '_blank'),
};

/** Null once WhatsApp opened; otherwise the text to show under the phone field. */
export async function abrirWhatsApp(pedido: PedidoWhatsApp, puente: PuenteWhatsApp = puenteReal): Promise<string | null> {
  const args: Record<string, unknown> = { telefono: pedido.telefono, pais: pedido.pais };
  if (typeof pedido.texto === 'string') args.texto = pedido.texto;
  else if (pedido.ticket) args.ticket = pedido.ticket;
  else args.texto = '';
  let enlace: string;
  try {
    enlace = String(await puente.enviar('enlaceWhatsapp', args));
  } catch (e) {
    return e instanceof Error ? e.message : NO_ABRE_WHATSAPP; // the number hint, by country
  }
  if (!puente.enHost) {
    // "noopener" would hide the tab from us, so the link is cut from this page by hand.
    const pestana = puente.abrirPestana(enlace);
    if (!pestana) return NO_ABRE_WHATSAPP;
    pestana.opener = null;
    return null;
  }
  try {
    await puente.enviar('abrir_enlace', { url: enlace });
    return null;
  } catch {
    return NO_ABRE_WHATSAPP; // the host's own text stays out of the cashier's way
  }
}
