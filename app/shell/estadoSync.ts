// The sync status the core reports: `sync.estado` once, then the `sync` event at every change.
export interface EstadoSync {
  sincronizando: boolean;
  ultimaSync: number | null; // ms since the epoch of the last recorded pass
  errorSync: string | null; // why the device has no products, when the last pass knows
  enLinea?: boolean; // true when a pass, a light pass or a realtime change just completed
}

export const estadoSyncInicial: EstadoSync = { sincronizando: false, ultimaSync: null, errorSync: null };

export function leerEstadoSync(d: unknown): EstadoSync | null {
  if (typeof d !== 'object' || d === null) return null;
  const e = d as EstadoSync;
  if (typeof e.sincronizando !== 'boolean') return null;
  return {
    sincronizando: e.sincronizando,
    ultimaSync: typeof e.ultimaSync === 'number' ? e.ultimaSync : null,
    errorSync: typeof e.errorSync === 'string' && e.errorSync ? e.errorSync : null,
    enLinea: e.enLinea === true,
  };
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
