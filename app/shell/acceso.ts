// The user's access and menu as the core computes them (`accesoShell`), checked on arrival.
export interface SeccionMenu {
  clave: string;
  etiqueta: string;
  icono: string;
}
export interface GrupoMenu {
  titulo: string;
  secciones: SeccionMenu[];
}
export interface Acceso {
  rol: string | null;
  perfilConocido: boolean;
  jefe: boolean;
  dueno: boolean;
  pais: string;
  secciones: string[];
  menu: GrupoMenu[];
}

/** Until the core answers, only the sale screen and the home are open. */
export const accesoInicial: Acceso = {
  rol: null,
  perfilConocido: false,
  jefe: false,
  dueno: false,
  pais: 'CL',
  secciones: ['inicio', 'venta'],
  menu: [],
};

export function leerAcceso(d: unknown): Acceso | null {
  if (typeof d !== 'object' || d === null) return null;
  const a = d as Acceso;
  if (!Array.isArray(a.secciones) || !Array.isArray(a.menu)) return null;
  if (!a.secciones.every((s) => typeof s === 'string')) return null;
  return a;
}

/** The section to show: the current one when allowed, else inicio, else venta. */
export function seccionPermitida(actual: string, acceso: Acceso): string {
  if (acceso.secciones.includes(actual)) return actual;
  return acceso.secciones.includes('inicio') ? 'inicio' : 'venta';
}

/** The label of a section key, from the whole menu table the core sent. */
export function etiquetaSeccion(clave: string, acceso: Acceso): string {
  for (const g of acceso.menu) for (const s of g.secciones) if (s.clave === clave) return s.etiqueta;
  return clave === 'venta' ? 'Vender (POS)' : clave === 'inicio' ? 'Inicio' : clave;
}
