// The root gate's choice of view, from its state; evaluated at every change.
import type { EstadoSesion } from './sesion';

export type Vista = 'actualizando' | 'abriendo' | 'inicioSesion' | 'principal' | 'pin';

export interface EstadoPuerta {
  sesion: EstadoSesion;
  salio: boolean; // signed out during this run
  desbloqueado: boolean | null; // null until the core said whether a PIN is stored
  activado: boolean | null; // the device flag, null until read
  actualizacion: string | null; // version being installed
}

/** The first match wins. */
export function vistaPuerta(e: EstadoPuerta): Vista {
  if (e.actualizacion !== null) return 'actualizando';
  if (e.sesion === 'pendiente' || e.desbloqueado === null || e.activado === null) return 'abriendo';
  if (e.salio || (e.sesion === 'ausente' && !e.activado)) return 'inicioSesion';
  if (e.desbloqueado) return 'principal';
  return 'pin';
}
