// The router's table: which screen each menu section mounts. Each subsystem exports its
// own entries (section key → screen) from a `secciones.ts` of its folder, and this table
// merges them, so a new screen is one line in its own subsystem and one import here.
// A section without a screen yet shows its title.
import { createContext, type ComponentType } from 'preact';

import { pantallasCaja } from '../caja/secciones';
import { pantallasInicio } from '../backoffice/secciones';
import { pantallasVentasBackoffice } from '../backoffice/ventas/secciones';
import { pantallasFarmacia } from '../farmacia/secciones';
import { pantallasInventario } from '../inventario/secciones';
import { pantallasVenta } from '../pos/secciones';
import type { Acceso } from './acceso';

/** What the main shell hands every screen: who is working, and how to move between sections. */
export interface ContextoShell {
  acceso: Acceso;
  /** The signed-in user's id, null while it is still being looked up. */
  usuarioId: string | null;
  /** The signed-in user's profile name, empty while unknown or when the profile has none. */
  usuarioNombre: string;
  enLinea: boolean;
  /** Opens another section of the menu (only those the access allows are shown). */
  irA: (seccion: string) => void;
}

export const Shell = createContext<ContextoShell | null>(null);

export type PantallasSeccion = Record<string, ComponentType>;

export const pantallas: PantallasSeccion = {
  ...pantallasCaja,
  ...pantallasFarmacia,
  ...pantallasInventario,
  ...pantallasVenta,
  ...pantallasInicio,
  ...pantallasVentasBackoffice,
};
