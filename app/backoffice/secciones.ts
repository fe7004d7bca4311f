// The back office's screens by section key, merged into the router's table by the shell.
import type { PantallasSeccion } from '../shell/secciones';
import { PantallaInicio } from './PantallaInicio';
import { PantallaReportes } from './PantallaReportes';
import {
  PantallaAuditoria,
  PantallaDiferenciasCaja,
  PantallaMovimientoDia,
  PantallaRentabilidad,
  PantallaVentasDiarias,
  PantallaVentasGanancia,
} from './PantallasDia';

export const pantallasInicio: PantallasSeccion = {
  inicio: PantallaInicio,
  reportes: PantallaReportes,
  ventasdiarias: PantallaVentasDiarias,
  difcaja: PantallaDiferenciasCaja,
  ventasganancia: PantallaVentasGanancia,
  movimientodia: PantallaMovimientoDia,
  rentabilidad: PantallaRentabilidad,
  auditoria: PantallaAuditoria,
};
