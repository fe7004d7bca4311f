// What the pharmacy, team and settings screens write: state labels and colours, dates in the
// es-CL locale, names of addressees. Figures and flags come computed from the core.
import { etiquetasRol } from '../rules/vocabulario';

export type Tono = 'ambar' | 'azul' | 'verde' | 'gris' | 'rosa';

/** The compounded-order states, each with its label and colour. */
export const estadosMagistral: Readonly<Record<string, { etiqueta: string; tono: Tono }>> = {
  pendiente: { etiqueta: 'Pendiente', tono: 'ambar' },
  encargado: { etiqueta: 'Encargado', tono: 'azul' },
  listo: { etiqueta: 'Listo', tono: 'verde' },
  entregado: { etiqueta: 'Entregado', tono: 'gris' },
  anulado: { etiqueta: 'Anulado', tono: 'rosa' },
};

/** Any other state shows its own text, in grey. */
export function estadoMagistral(estado: string | null | undefined): { etiqueta: string; tono: Tono } {
  if (estado && Object.hasOwn(estadosMagistral, estado)) return estadosMagistral[estado];
  return { etiqueta: estado || '—', tono: 'gris' };
}

/** A role's label; a role outside the table shows as stored. */
export function etiquetaRol(rol: string | null | undefined): string {
  if (!rol) return '—';
  return Object.hasOwn(etiquetasRol, rol) ? etiquetasRol[rol] : rol;
}

/** Text or "—" when empty. */
export const oGuion = (t: string | null | undefined): string => (t && t.trim() ? t : '—');

const SOLO_DIA = /^\d{4}-\d{2}-\d{2}$/;

/** A stored timestamp as a date in es-CL; a bare day (YYYY-MM-DD) keeps its own day. */
export function fechaCL(valor: string | null | undefined): string {
  if (!valor) return '—';
  const d = new Date(valor);
  if (Number.isNaN(d.getTime())) return '—';
  return d.toLocaleDateString('es-CL', SOLO_DIA.test(valor) ? { timeZone: 'UTC' } : undefined);
}

/** Local day, month, hour and minute in es-CL, each with two digits; nothing when absent. */
export function fechaHoraCL(valor: string | null | undefined): string {
  if (!valor) return '';
  const d = new Date(valor);
  if (Number.isNaN(d.getTime())) return '';
  return d.toLocaleString('es-CL', { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' });
}

/** The first letter of each word in upper case. */
export function capitalizarPalabras(texto: string): string {
  return texto.replace(/(^|\s)(\S)/g, (_, espacio: string, letra: string) => espacio + letra.toLocaleUpperCase('es'));
}
