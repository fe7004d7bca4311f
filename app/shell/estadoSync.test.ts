import { describe, expect, it } from 'vitest';

import { estadoSyncInicial, leerConteo, leerEstadoSync, lineaUsuario, titularEstado, type ClaveEstado } from './estadoSync';

describe('the status line', () => {
  const con = (estado: ClaveEstado) => ({ ...estadoSyncInicial, estado });
  const casos: [string, ClaveEstado, boolean, number | null, string, string][] = [
    ['the last pass went through', 'alDia', true, 0, 'Datos al día', 'verde'],
    ['the window reports offline, whatever the core said', 'alDia', false, 0, 'Sin conexión', 'ambar'],
    ['the unsent count cannot be read', 'alDia', true, null, 'Sin datos locales', 'ambar'],
    ['the backend did not answer', 'sinConexion', true, 3, 'Sin conexión', 'ambar'],
    ['the backend answered an error', 'falla', true, 3, 'Sin sincronizar', 'ambar'],
    ['the session ended', 'sesionVencida', true, 1, 'Sesión vencida', 'ambar'],
    ['no session', 'sinSesion', true, 1, 'Sin sesión', 'ambar'],
    ['records the backend refused or held wait on the device', 'sinSubir', true, 2, 'Sin poder subir', 'ambar'],
    ['no pass yet', 'pendiente', true, 0, 'Comprobando…', 'gris'],
    ['a sale saved here is on its way up', 'subiendo', true, 1, 'Subiendo datos…', 'gris'],
    ['the unsent count already has a sale the status has not told yet', 'alDia', true, 1, 'Subiendo datos…', 'gris'],
  ];
  for (const [nombre, estado, enLinea, porSubir, texto, tono] of casos) {
    it(nombre, () => expect(titularEstado(con(estado), enLinea, porSubir)).toEqual({ texto, tono }));
  }
});

// The user box under the business name says what the status box says, never "Sin conexión"
// beside "Sesión vencida".
describe('the user box', () => {
  const con = (estado: ClaveEstado, conectado: boolean) => ({ ...estadoSyncInicial, estado, conectado });
  const casos: [string, ClaveEstado, boolean, boolean, string][] = [
    ['the backend answered the last pass', 'alDia', true, true, 'En línea · sincroniza solo'],
    ['the window reports offline', 'alDia', true, false, 'Sin conexión · guardando local'],
    ['the backend did not answer', 'sinConexion', false, true, 'Sin conexión · guardando local'],
    ['the session lapsed', 'sesionVencida', false, true, 'Sesión vencida · guardando local'],
    ['nobody is signed in', 'sinSesion', false, true, 'Sin sesión · guardando local'],
    ['the backend answered an error', 'falla', false, true, 'Sin sincronizar · guardando local'],
    ['refused rows wait on the device', 'sinSubir', false, true, 'Sin poder subir · guardando local'],
  ];
  for (const [nombre, estado, conectado, enLinea, texto] of casos) {
    it(nombre, () => {
      expect(lineaUsuario(con(estado, conectado), enLinea, 1)).toBe(texto);
      if (!(enLinea && conectado))
        expect(texto.startsWith(titularEstado(con(estado, conectado), enLinea, 1).texto)).toBe(true);
    });
  }
});

describe('reading what the core sends', () => {
  it('keeps the reason and refuses an unknown state', () => {
    expect(leerEstadoSync({ sincronizando: false, estado: 'sinConexion', motivo: 'No se pudo conectar con el servidor' }))
      .toMatchObject({ estado: 'sinConexion', motivo: 'No se pudo conectar con el servidor' });
    expect(leerEstadoSync({ sincronizando: true, estado: 'otro' })?.estado).toBe('pendiente');
    expect(leerEstadoSync({ sincronizando: false, estado: 'sinSubir', conectado: true })).toMatchObject({
      estado: 'sinSubir',
      conectado: true,
    });
    expect(leerEstadoSync({ sincronizando: false, estado: 'alDia' })?.conectado).toBe(false);
    expect(leerEstadoSync({ estado: 'alDia' })).toBeNull();
  });
  it('never turns an unread count into zero', () => {
    expect(leerConteo([])).toBeNull();
    expect(leerConteo([{ n: 'x' }])).toBeNull();
    expect(leerConteo([{ n: 0 }])).toBe(0);
    expect(leerConteo([{ n: 4 }])).toBe(4);
  });
});
