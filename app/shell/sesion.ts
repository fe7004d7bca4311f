// The backend session as the page sees it. The core holds the session and its tokens; the
// page only learns whether one is present: `sesion` answers null or {usuario}, and the
// `sesion` event reports each change (INITIAL_SESSION, SIGNED_IN, TOKEN_REFRESHED,
// SIGNED_OUT…) with the user, or null.
import { enviar } from '../puente/cliente';

export type EstadoSesion = 'pendiente' | 'presente' | 'ausente';

export interface InformeSesion {
  evento: string;
  presente: boolean;
}

export function leerInformeSesion(d: unknown): InformeSesion | null {
  if (typeof d !== 'object' || d === null) return null;
  const o = d as { evento?: unknown; usuario?: unknown };
  if (typeof o.evento !== 'string') return null;
  return { evento: o.evento, presente: typeof o.usuario === 'object' && o.usuario !== null };
}

/** Whether the core holds a stored session; false when it can't tell. */
export async function leerSesion(): Promise<boolean> {
  try {
    const r = await enviar('sesion');
    return typeof r === 'object' && r !== null && typeof r.usuario === 'object' && r.usuario !== null;
  } catch {
    return false;
  }
}

/** The window came back: the light pass. Its outcome reaches the status box as the core's `estadoSync`. */
export function despertar() {
  // The pass's own failures are published by the core; only a lost reply lands here.
  void enviar('refrescoLigero').catch(() => undefined);
}
