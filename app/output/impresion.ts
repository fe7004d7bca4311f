// Printing from a screen: the screen hands the record, the core builds the bytes and sends
// them to this device's printer (the chosen one, then the default once). Only outside the
// program (browser mode) the page's own print opens. A failure comes back as a text for
// the cashier with a way to try again; it never undoes the sale that was printed.
import { enHost, enviar, type ArgsDe } from '../puente/cliente';
import type { ReporteCierre, TicketVenta } from './registros';

export type ResultadoImpresion = { impreso: true } | { impreso: false; error: string | null };

type ComandoImpresion = 'imprimirTicket' | 'reimprimirTicket' | 'imprimirCierre';

async function porElPrograma<C extends ComandoImpresion>(cmd: C, args: ArgsDe<C>): Promise<ResultadoImpresion> {
  if (!enHost) {
    try {
      window.print();
    } catch {
      // the browser's own dialog: nothing to tell when it can't open
    }
    return { impreso: false, error: null };
  }
  try {
    await enviar<ComandoImpresion>(cmd, args);
    return { impreso: true };
  } catch (e) {
    return { impreso: false, error: e instanceof Error ? e.message : 'No se pudo imprimir el ticket' };
  }
}

export const imprimirTicket = (ticket: TicketVenta) => porElPrograma('imprimirTicket', { ticket });
/** The last ticket again, marked as a copy; "Todavía no hay un ticket para reimprimir." when there is none. */
export const reimprimirUltimo = () => porElPrograma('reimprimirTicket', {});
export const imprimirCierre = (reporte: ReporteCierre) => porElPrograma('imprimirCierre', { reporte });
