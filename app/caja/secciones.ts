// The cash register's screens in the router's table.
import type { PantallasSeccion } from '../shell/secciones';
import { PantallaCaja } from './PantallaCaja';

export const pantallasCaja: PantallasSeccion = { caja: PantallaCaja };
