import { describe, expect, it } from 'vitest';

import { vistaPuerta, type EstadoPuerta } from './puerta';

const base: EstadoPuerta = {
  sesion: 'presente',
  salio: false,
  reentrar: false,
  desbloqueado: true,
  activado: true,
  actualizacion: null,
  archivos: 'bien',
  requiereClave: false,
};

describe('the root gate', () => {
  const casos: [string, Partial<EstadoPuerta>, string][] = [
    ['an update being installed replaces everything', { actualizacion: '', sesion: 'pendiente' }, 'actualizando'],
    ['the stored session is not known yet', { sesion: 'pendiente' }, 'abriendo'],
    ['the PIN question is not answered yet', { desbloqueado: null }, 'abriendo'],
    ['a new device without network', { sesion: 'ausente', activado: false }, 'inicioSesion'],
    ['signed out during this run, even on an activated device', { salio: true }, 'inicioSesion'],
    ['a device signed in before, offline, no PIN', { sesion: 'ausente' }, 'principal'],
    ['a device signed in before, offline, with a PIN', { sesion: 'ausente', desbloqueado: false }, 'pin'],
    ['a session and a PIN', { desbloqueado: false }, 'pin'],
    ['a session and no PIN', {}, 'principal'],
    ['the session ended and the user asked to sign in again', { sesion: 'ausente', reentrar: true }, 'inicioSesion'],
    ['asked to sign in again, and a session came', { reentrar: true }, 'principal'],
    ['a damaged file is told before anything else', { archivos: 'avisar', desbloqueado: false }, 'archivos'],
    ['a damaged database stops everything', { archivos: 'grave', sesion: 'pendiente' }, 'archivos'],
    ['the files are not checked yet', { archivos: null }, 'abriendo'],
    ['keys lost: the password first, even with a session', { requiereClave: true }, 'inicioSesion'],
    ['keys lost on a device without a session', { requiereClave: true, sesion: 'ausente' }, 'inicioSesion'],
  ];
  for (const [nombre, cambio, vista] of casos) {
    it(nombre, () => expect(vistaPuerta({ ...base, ...cambio })).toBe(vista));
  }
});
