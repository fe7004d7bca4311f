// The root gate's choice of view, from its state; evaluated at every change.
import type { EstadoSesion } from './sesion';

export type Vista = 'actualizando' | 'abriendo' | 'archivos' | 'inicioSesion' | 'principal' | 'pin';

export interface EstadoPuerta {
  sesion: EstadoSesion;
  salio: boolean; // signed out during this run
  reentrar: boolean; // the session ended and the user asked to sign in again from the shell
  desbloqueado: boolean | null; // null until the core said whether a PIN is stored
  activado: boolean | null; // the device flag, null until read
  actualizacion: string | null; // version being installed
  // Damaged files found at start: none, told and not yet acknowledged, or one that stops
  // everything; null until the core answered.
  archivos: 'bien' | 'avisar' | 'grave' | null;
  requiereClave: boolean | null; // the device's own keys were lost: password first
}

/** The first match wins. */
export function vistaPuerta(e: EstadoPuerta): Vista {
  if (e.actualizacion !== null) return 'actualizando';
  if (e.archivos === 'grave') return 'archivos';
  if (e.sesion === 'pendiente' || e.desbloqueado === null || e.activado === null) return 'abriendo';
  if (e.archivos === null || e.requiereClave === null) return 'abriendo';
  if (e.archivos === 'avisar') return 'archivos';
  if (e.salio || e.requiereClave || (e.sesion === 'ausente' && !e.activado)) return 'inicioSesion';
  if (e.reentrar && e.sesion === 'ausente') return 'inicioSesion';
  if (e.desbloqueado) return 'principal';
  return 'pin';
}
