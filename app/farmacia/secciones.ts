// The screens of this subsystem, by section key, for the shell's router.
import type { PantallasSeccion } from '../shell/secciones';
import { PantallaAjustes } from './Ajustes';
import { PantallaDocumentacion } from './Documentacion';
import { PantallaNotificaciones, PantallaUsuarios } from './Equipo';
import { PantallaControlados, PantallaMagistrales, PantallaRecetas } from './Registros';

export const pantallasFarmacia: PantallasSeccion = {
  controlados: PantallaControlados,
  magistrales: PantallaMagistrales,
  recetas: PantallaRecetas,
  documentacion: PantallaDocumentacion,
  usuarios: PantallaUsuarios,
  notificaciones: PantallaNotificaciones,
  config: PantallaAjustes,
};
