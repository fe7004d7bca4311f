// Printing from a screen: the screen names what to print (a sale, the last ticket, a close)
// and the core prints its own record of it on this device's printer (the chosen one, then
// the default once). Outside the program (browser mode) every print opens the page's own
// print instead. A failure comes back as a text for the cashier with a way to try again; it
// never undoes the sale that was printed. When there is nothing to print (no last ticket
// yet, a sale whose detail isn't on this device) the core says so, and that is a message,
// not a failure.
import { enHost, enviar, type ArgsDe } from '../puente/cliente';

export type ResultadoImpresion =
  | { impreso: true }
  | { impreso: false; error: string | null }
  | { impreso: false; error: null; aviso: string };

export const tieneAviso = (r: ResultadoImpresion): r is { impreso: false; error: null; aviso: string } =>
  'aviso' in r;

function imprimirPagina(): ResultadoImpresion {
  try {
    window.print();
  } catch {
    // the browser's own dialog: nothing to tell when it can't open
  }
  return { impreso: false, error: null };
}

type ComandoImpresion = 'imprimirTicket' | 'reimprimirTicket' | 'imprimirCierre';

async function porElPrograma<C extends ComandoImpresion>(cmd: C, args: ArgsDe<C>): Promise<ResultadoImpresion> {
  if (!enHost) return imprimirPagina();
  try {
    const r = await enviar(cmd, args);
    return r?.mensaje ? { impreso: false, error: null, aviso: r.mensaje } : { impreso: true };
  } catch (e) {
    return { impreso: false, error: e instanceof Error ? e.message : 'No se pudo imprimir el ticket' };
  }
}

/** A sale's ticket: its first print is the original, any later one (or `copia`) a copy. */
export const imprimirVenta = (ventaId: string, { copia = false } = {}) =>
  porElPrograma('imprimirTicket', { ventaId, copia });

export const SIN_ULTIMO_TICKET = 'Todavía no hay un ticket para reimprimir.';

/** The last ticket again, marked as a copy; says so when there is none yet. */
export async function reimprimirUltimo(): Promise<ResultadoImpresion> {
  if (enHost) return porElPrograma('reimprimirTicket', {});
  try {
    if ((await enviar('ultimoTicket')) === null) return { impreso: false, error: null, aviso: SIN_ULTIMO_TICKET };
  } catch {
    // unreadable: the page's print opens all the same, as it would with a ticket
  }
  return imprimirPagina();
}

/** The report the close of this cash session kept. */
export const imprimirCierre = (cajaId: string) => porElPrograma('imprimirCierre', { cajaId });
