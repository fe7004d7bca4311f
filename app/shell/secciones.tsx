// The router's table: which screen each menu section mounts. Each subsystem exports its
// own entries (section key → screen) from a `secciones.ts` of its folder, and this table
// merges them, so a new screen is one line in its own subsystem and one import here.
// A section without a screen yet shows its title.
import type { ComponentType } from 'preact';

import { pantallasCaja } from '../caja/secciones';
import { pantallasInicio } from '../backoffice/secciones';
import { pantallasVentasBackoffice } from '../backoffice/ventas/secciones';
import { pantallasFarmacia } from '../farmacia/secciones';
import { pantallasInventario } from '../inventario/secciones';
import { pantallasVenta } from '../pos/secciones';

export type PantallasSeccion = Record<string, ComponentType>;

export const pantallas: PantallasSeccion = {
  ...pantallasCaja,
  ...pantallasFarmacia,
  ...pantallasInventario,
  ...pantallasVenta,
  ...pantallasInicio,
  ...pantallasVentasBackoffice,
};
