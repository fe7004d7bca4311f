// The sale screen's view helpers: reading the core's cart record, which key does what, and
// the few texts built from numbers the core already priced.
import type { ArgsDeLlamada, NombreComando, ValorDe } from '../puente/cliente';
import { fmt } from '../rules/formato';

export interface LineaVista {
  id: string;
  productoId: string | null;
  nombre: string;
  cantidad: number;
  porPeso: boolean;
  libre: boolean;
  precioLista: number;
  precioUnitario: number;
  total: number;
  manual: boolean;
  mayoreo: boolean;
  precioMayoreo: number | null;
  sabores: string[];
  stock: number | null;
  fotoUrl: string | null;
  codigo: string | null;
}

export interface ClienteVista {
  id: string;
  nombre: string;
  rut: string | null;
  telefono: string | null;
  puntos: number;
}

export interface RegistroCarrito {
  version: number;
  lineas: LineaVista[];
  lineaActiva: string | null;
  subtotal: number;
  descuento: number;
  total: number;
  iva: number;
  /** The IVA row's label ("IVA incluido (19%)"), null where no IVA row is shown. */
  ivaTexto: string | null;
  /** The units from which the wholesale price applies by itself. */
  mayoreoDesde: number;
  unidades: number;
  moneda: string;
  refTexto: string | null;
  cliente: ClienteVista | null;
  puntosGanados: number;
  funciones: { visual: boolean; mayoreoAuto: boolean; delivery: boolean; multiMoneda: boolean; pais: string };
}

/** The cart's commands: each answers what the intent did (`RespuestaIntento`). */
export type ComandoIntento = { [C in NombreComando]: ValorDe<C> extends RespuestaIntento ? C : never }[NombreComando];
/** Sends one of the cart's intents; null when it failed (the failure is already told). */
export type Intento = <C extends ComandoIntento>(cmd: C, ...args: ArgsDeLlamada<C>) => Promise<RespuestaIntento | null>;

/** What an intent answered: whether the cart changed, a message, a dialog to open. */
export interface RespuestaIntento {
  cambio: boolean;
  listo: boolean;
  mensaje?: string;
  ms?: number;
  abrir?: 'opciones' | 'peso' | 'cobro';
  producto?: { id: string; nombre: string };
  texto?: string;
}

export const carritoVacio: RegistroCarrito = {
  version: -1,
  lineas: [],
  lineaActiva: null,
  subtotal: 0,
  descuento: 0,
  total: 0,
  iva: 0,
  ivaTexto: null,
  mayoreoDesde: 0,
  unidades: 0,
  moneda: 'CLP',
  refTexto: null,
  cliente: null,
  puntosGanados: 0,
  funciones: { visual: false, mayoreoAuto: false, delivery: false, multiMoneda: false, pais: 'CL' },
};

/** The core's record, or null when what came is not one (an older core, a broken message). */
export function leerRegistro(d: unknown): RegistroCarrito | null {
  if (!d || typeof d !== 'object') return null;
  const r = d as Partial<RegistroCarrito>;
  if (!Array.isArray(r.lineas) || typeof r.total !== 'number' || typeof r.funciones !== 'object' || !r.funciones)
    return null;
  return { ...carritoVacio, ...r } as RegistroCarrito;
}

/** What a key does on the sale screen (F4 is the shell's, in every section). */
export type AccionTecla = 'cobrar' | 'caja' | 'buscar' | 'sumar' | 'restar' | null;

export interface Tecla {
  key: string;
  code?: string;
  /** Where the focus is: the code field, another field (input, text area, select), or elsewhere. */
  foco: 'codigo' | 'campo' | 'otro';
  /** The code field's text, for "+" and "−" in it. */
  textoCodigo: string;
  hayLineaActiva: boolean;
  hayDialogo: boolean;
}

export function accionTecla(t: Tecla): AccionTecla {
  if (t.hayDialogo) return null;
  if (t.key === 'F2') return 'cobrar';
  if (t.key === 'F7') return 'caja';
  if (t.key === 'F10') return 'buscar';
  if (t.foco === 'campo' || !t.hayLineaActiva) return null;
  const mas = t.key === '+' || t.code === 'NumpadAdd';
  const menos = t.key === '-' || t.code === 'NumpadSubtract';
  if (!mas && !menos) return null;
  // Code-39 labels carry "-": while the code field holds text, the key is typed.
  if (t.foco === 'codigo' && t.textoCodigo !== '') return null;
  return mas ? 'sumar' : 'restar';
}

/** A quantity as the cart row shows it: "3", "0,75". */
export function textoCantidad(l: Pick<LineaVista, 'cantidad'>): string {
  return fmt(l.cantidad);
}

/** "1 sabor", "2 sabores". */
export function textoSabores(n: number): string {
  return `${n} ${n === 1 ? 'sabor' : 'sabores'}`;
}

/** The options picker's group counter, or null when it shows nothing; wholesale from `desde` units. */
export function contadorGrupo(
  unidades: number,
  mayoreoAuto: boolean,
  desde: number,
): { texto: string; alMayor: boolean } | null {
  if (!(unidades > 0)) return null;
  const n = fmt(unidades);
  if (unidades >= desde)
    return mayoreoAuto
      ? { texto: `${n} paletas · todas al precio al mayor`, alMayor: true }
      : { texto: `${n} paletas en el ticket`, alMayor: false };
  return { texto: `${n} paletas · faltan ${fmt(desde - unidades)} para el mayor`, alMayor: false };
}

/** The clock strip: "14:05:09 · Miércoles, 16 de diciembre de 2026". */
export function textoReloj(d: Date): string {
  const hora = d.toLocaleTimeString('es-CO', { hour: '2-digit', minute: '2-digit', second: '2-digit', hour12: false });
  const fecha = d.toLocaleDateString('es-CO', { weekday: 'long', day: '2-digit', month: 'long', year: 'numeric' });
  return `${hora} · ${fecha.charAt(0).toUpperCase()}${fecha.slice(1)}`;
}

/** The two capital letters of the header's badge. */
export function iniciales(nombre: string): string {
  return nombre.trim().slice(0, 2).toUpperCase();
}

/** The price tag of a row with a manual price. */
export function etiquetaManual(l: LineaVista): string {
  const mayoreo = l.precioMayoreo !== null && l.precioMayoreo > 0 && l.precioMayoreo === l.precioUnitario;
  return `🏷 ${mayoreo ? 'Mayoreo' : 'Descuento'} · antes ${fmt(l.precioLista)}`;
}

/** The "🏷 Mayoreo" link of a row without a manual price. */
export function ofreceMayoreo(l: LineaVista, mayoreoAuto: boolean): boolean {
  return !mayoreoAuto && l.precioMayoreo !== null && l.precioMayoreo > 0 && l.precioMayoreo < l.precioLista;
}

/** The visual look's "al mayor … desde 10" hint; wholesale from `desde` units. */
export function pistaMayoreo(l: LineaVista, mayoreoAuto: boolean, desde: number): string | null {
  if (!mayoreoAuto || l.mayoreo || l.libre || l.precioMayoreo === null || !(l.precioMayoreo > 0)) return null;
  return `al mayor ${fmt(l.precioMayoreo)} desde ${fmt(desde)}`;
}

/** The weight dialog's starting text for a line already in the cart: "0,75". */
export function textoPeso(cantidad: number): string {
  return String(cantidad).replace('.', ',');
}
