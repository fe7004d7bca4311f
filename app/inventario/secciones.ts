// The inventory's screens by section key, merged into the router's table by the shell.
import type { PantallasSeccion } from '../shell/secciones';
import {
  PantallaBajaRotacion,
  PantallaListadoPrecios,
  PantallaMovimientosProducto,
  PantallaPreciosMargen,
  PantallaReposicion,
} from './Informes';
import { PantallaAjusteStock } from './PantallaAjusteStock';
import { PantallaCompras } from './PantallaCompras';
import { PantallaConteoDiario } from './PantallaConteoDiario';
import { PantallaInventario } from './PantallaInventario';
import { PantallaProveedores } from './PantallaProveedores';
import { PantallaVencimientos } from './PantallaVencimientos';

export const pantallasInventario: PantallasSeccion = {
  inventario: PantallaInventario,
  compras: PantallaCompras,
  vencimientos: PantallaVencimientos,
  ajuste: PantallaAjusteStock,
  conteo: PantallaConteoDiario,
  reposicion: PantallaReposicion,
  listaprecios: PantallaListadoPrecios,
  preciosmargen: PantallaPreciosMargen,
  historial: PantallaMovimientosProducto,
  bajarotacion: PantallaBajaRotacion,
  proveedores: PantallaProveedores,
};
