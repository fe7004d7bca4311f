// The charge as the screen sees it: the core's answers (the checkout's props, the dialog's
// view, the charge's outcome) and the one piece of view state with a rule of its own, the
// keypad. Every amount shown comes from the core; nothing here adds money up.
import type { TicketVenta } from '../output/registros';

/** What `abrirCobro` answers: nothing to do, a message (and perhaps the opening dialog), or the checkout. */
export type AperturaCobro =
  | { vacio: true }
  | { ignorado: true }
  | { mensaje: string; ms?: number; abrirCaja?: boolean }
  | PropsCobro;

export interface PropsCobro {
  abrir: 'cobro';
  version: number;
  total: number;
  refTexto: string | null;
  totalUsdRef: number;
  multiMoneda: boolean;
  tasasNeg: Record<string, number | null>;
  conDomicilio: boolean;
  moneda: string;
}

export const esCobro = (a: AperturaCobro): a is PropsCobro => 'abrir' in a && a.abrir === 'cobro';

export type MetodoSimple = 'efectivo' | 'tarjeta' | 'transferencia' | 'mixto';

/** The one-currency form as typed; the core reads it as it stands. */
export interface FormularioSimple {
  modo: 'simple';
  metodo: MetodoSimple;
  recibido: string;
  efectivoMixto: string;
  voucher: string;
}

export const formularioInicial = (): FormularioSimple => ({
  modo: 'simple',
  metodo: 'efectivo',
  recibido: '',
  efectivoMixto: '',
  voucher: '',
});

/** `evaluarCobro` for the one-currency form. */
export interface VistaCobroSimple {
  modo: 'simple';
  total: number;
  metodos: { clave: MetodoSimple; etiqueta: string }[];
  metodo: MetodoSimple;
  error: string | null;
  listo: boolean;
  campoMonto: 'recibido' | 'efectivoMixto' | null;
  referencia: 'voucher' | 'transferencia' | null;
  sugeridos?: number[];
  recibido?: number | null;
  cambio?: number | null;
  falta?: number | null;
  enEfectivo?: number;
  conTarjeta?: number;
}

/** What `cobrar` answers once the sale is saved. */
export interface CobroHecho {
  ventaId: string;
  ticket: TicketVenta;
  mensaje: string;
  vuelto: string | null;
  postVenta: boolean;
  imprime: boolean;
  telefono: string;
}
export type RespuestaCobro = CobroHecho | { ignorado: true };
export const esCobroHecho = (r: RespuestaCobro): r is CobroHecho => 'ventaId' in r;

/** The event of the classic screen's print after a sale. */
export interface ImpresionVenta {
  ventaId: string;
  impreso: boolean;
  error: string | null;
}

/**
 * A keypad key on the text of the amount field: digits and "00" append, a leading zero
 * before another digit goes ("0" then "5" is "5"), "⌫" removes the last character.
 */
export function teclaTeclado(texto: string, tecla: string): string {
  if (tecla === '⌫') return texto.slice(0, -1);
  if (!/^\d+$/.test(tecla)) return texto;
  const junto = texto + tecla;
  return /^0+$/.test(junto) ? '0' : junto.replace(/^0+(?=\d)/, '');
}

/**
 * The cash summary's last row: "Cambio" with the change once the received amount covers the
 * total, else "Falta" (shown in red) with what is missing, or "—" while nothing is typed.
 */
export function restoEfectivo(
  total: number,
  vista: Pick<VistaCobroSimple, 'cambio' | 'falta'> | null,
): { etiqueta: 'Cambio' | 'Falta'; monto: number | null } {
  if (vista?.cambio != null) return { etiqueta: 'Cambio', monto: vista.cambio };
  if (vista?.falta != null) return { etiqueta: 'Falta', monto: vista.falta };
  // Nothing typed yet: the whole total is still missing (a total of 0 misses nothing).
  return { etiqueta: total > 0 ? 'Falta' : 'Cambio', monto: null };
}
