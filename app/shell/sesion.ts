// The backend session as the page sees it. The core holds the session and its tokens; the
// page only learns whether one is present, through `sesion.estado` and the `sesion` event
// (INITIAL_SESSION, SIGNED_IN, TOKEN_REFRESHED, SIGNED_OUT…).
import { enviar } from '../puente/cliente';

export type EstadoSesion = 'pendiente' | 'presente' | 'ausente';

export interface InformeSesion {
  evento: string;
  presente: boolean;
}

export function esInformeSesion(d: unknown): d is InformeSesion {
  return typeof d === 'object' && d !== null && typeof (d as InformeSesion).evento === 'string'
    && typeof (d as InformeSesion).presente === 'boolean';
}

/** Whether the core holds a stored session; false when it can't tell. */
export async function leerSesion(): Promise<boolean> {
  try {
    const r = await enviar<{ presente: boolean }>('sesion.estado');
    return r?.presente === true;
  } catch {
    return false;
  }
}

/** The window came back: refresh the token and run the light pass. Failures stay in the core. */
export function despertar() {
  void enviar('sesion.despertar').catch(() => {});
}
