// The screens of this subsystem, by section key, for the shell's router.
import type { PantallasSeccion } from '../shell/secciones';
import { PantallaVender } from './PantallaVender';

export const pantallasVenta: PantallasSeccion = {
  venta: PantallaVender,
};
