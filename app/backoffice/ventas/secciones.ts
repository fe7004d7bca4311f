// The back office's sales, returns, expenses, credit and customer screens by section key,
// merged into the router's table by the shell.
import type { PantallasSeccion } from '../../shell/secciones';
import { PantallaCredito } from './PantallaCredito';
import { PantallaDevoluciones } from './PantallaDevoluciones';
import { PantallaGastos } from './PantallaGastos';
import { PantallaListaClientes } from './PantallaListaClientes';
import { PantallaVentas } from './PantallaVentas';

export const pantallasVentasBackoffice: PantallasSeccion = {
  ventas: PantallaVentas,
  devoluciones: PantallaDevoluciones,
  gastos: PantallaGastos,
  credito: PantallaCredito,
  clientes: PantallaListaClientes,
};
