// The sync status the core reports: `estadoSync` once, then the `estadoSync` event at every
// change. The core decides what the last contact and what waits on the device mean (`estado`)
// and says why in Spanish (`motivo`); the status box only chooses the colour and the title.
export type ClaveEstado =
  | 'pendiente'
  | 'alDia'
  | 'sinConexion'
  | 'falla'
  | 'sesionVencida'
  | 'sinSesion'
  | 'sinSubir'
  | 'subiendo';

export interface EstadoSync {
  sincronizando: boolean; // a sync pass (not a light pass) is running
  ultimaSync: number | null; // ms since the epoch of the last recorded pass
  errorSync: string | null; // why the device has no products, when the last pass knows
  estado: ClaveEstado;
  motivo: string | null;
  conectado: boolean; // the backend answered the last contact
  sinSubir: number; // what cannot go up by itself (refusals, held sales, boxes)
}

export const estadoSyncInicial: EstadoSync = {
  sincronizando: false,
  ultimaSync: null,
  errorSync: null,
  estado: 'pendiente',
  motivo: null,
  conectado: false,
  sinSubir: 0,
};

const claves: ClaveEstado[] = ['pendiente', 'alDia', 'sinConexion', 'falla', 'sesionVencida', 'sinSesion', 'sinSubir', 'subiendo'];

export function leerEstadoSync(d: unknown): EstadoSync | null {
  if (typeof d !== 'object' || d === null) return null;
  const e = d as Record<string, unknown>;
  if (typeof e.sincronizando !== 'boolean') return null;
  return {
    sincronizando: e.sincronizando,
    ultimaSync: typeof e.ultimaSync === 'number' ? e.ultimaSync : null,
    errorSync: typeof e.errorSync === 'string' && e.errorSync ? e.errorSync : null,
    estado: claves.includes(e.estado as ClaveEstado) ? (e.estado as ClaveEstado) : 'pendiente',
    motivo: typeof e.motivo === 'string' && e.motivo ? e.motivo : null,
    conectado: e.conectado === true,
    sinSubir: typeof e.sinSubir === 'number' ? e.sinSubir : 0,
  };
}

export interface Titular {
  texto: string;
  tono: 'verde' | 'ambar' | 'gris';
}

/**
 * The status line: green "Datos al día" only when the core says so (the last pass that
 * uploads went through and nothing is stuck or on its way up), the window is online and the
 * unsent count could be read and is 0; grey while things go up; otherwise amber with what is wrong.
 */
export function titularEstado(e: EstadoSync, enLinea: boolean, porSubir: number | null): Titular {
  if (!enLinea) return { texto: 'Sin conexión', tono: 'ambar' };
  switch (e.estado) {
    case 'alDia':
      if (porSubir === null) return { texto: 'Sin datos locales', tono: 'ambar' };
      // The unsent count is read apart from the status: the two may arrive a moment apart.
      return porSubir > 0 ? { texto: 'Subiendo datos…', tono: 'gris' } : { texto: 'Datos al día', tono: 'verde' };
    case 'sinConexion':
      return { texto: 'Sin conexión', tono: 'ambar' };
    case 'falla':
      return { texto: 'Sin sincronizar', tono: 'ambar' };
    case 'sesionVencida':
      return { texto: 'Sesión vencida', tono: 'ambar' };
    case 'sinSesion':
      return { texto: 'Sin sesión', tono: 'ambar' };
    case 'sinSubir':
      return { texto: 'Sin poder subir', tono: 'ambar' };
    case 'subiendo':
      return { texto: 'Subiendo datos…', tono: 'gris' };
    case 'pendiente':
      return { texto: 'Comprobando…', tono: 'gris' };
  }
}

/**
 * The user box's line under the business name: online only when the window is and the backend
 * answered the last contact; otherwise what the status box says above it (a lapsed session, no
 * connection, rows that can't go up…), and that the work is kept on the device meanwhile.
 */
export function lineaUsuario(e: EstadoSync, enLinea: boolean, porSubir: number | null): string {
  if (enLinea && e.conectado) return 'En línea · sincroniza solo';
  return `${titularEstado(e, enLinea, porSubir).texto} · guardando local`;
}

/** "03:07 p. m.": the local time with two-digit hour and minute, es-CO's own clock. */
export function horaUltimaSync(ms: number | null): string | null {
  if (ms === null) return null;
  return new Date(ms).toLocaleTimeString('es-CO', { hour: '2-digit', minute: '2-digit' });
}

/** A rejected row's time: two-digit day, month, hour and minute. */
export function fechaRechazo(iso: string): string {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return iso;
  return d.toLocaleString('es-CO', { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' });
}

/** The count of a count query, or null until it has been read (or when it can't be). */
export function leerConteo(filas: unknown[]): number | null {
  const f = filas[0] as { n?: unknown } | undefined;
  return f && typeof f.n === 'number' ? f.n : null;
}

// Screens that read the sync state tell a failed command with the shared text.
export { textoError } from './fallos';
