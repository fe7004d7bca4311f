// The business vocabulary for the screens, from the same JSON file the core embeds.
import datos from './vocabulario.json';

export interface EtiquetaClave {
  clave: string;
  etiqueta: string;
}
export interface TemaMetodo {
  fondo: string;
  borde: string;
  texto: string;
  solido: string;
}

export const etiquetasMoneda: Readonly<Record<string, string>> = datos.monedas.etiquetas;
export const metodos: readonly EtiquetaClave[] = datos.metodos.lista;
export const etiquetasMetodo: Readonly<Record<string, string>> = Object.fromEntries(
  datos.metodos.lista.map((m) => [m.clave, m.etiqueta]),
);
export const monedasPorMetodo: Readonly<Record<string, readonly string[]>> = datos.metodos.monedasPorMetodo;
export const metodosValidosPorMoneda: Readonly<Record<string, readonly string[]>> =
  datos.metodos.metodosValidosPorMoneda;
export const roles: readonly EtiquetaClave[] = datos.roles;
export const etiquetasRol: Readonly<Record<string, string>> = Object.fromEntries(
  datos.roles.map((r) => [r.clave, r.etiqueta]),
);
export const funciones: readonly string[] = datos.funciones;
export const vistas: readonly { clave: string; etiqueta: string }[] = datos.vistas.map((v) => ({
  clave: v.clave,
  etiqueta: v.etiqueta,
}));

/** A method's label, or the key itself when it has none. */
export function etiquetaMetodo(metodo: string): string {
  return etiquetasMetodo[metodo] ?? metodo;
}

/** The longest text each kind of field takes: a field's maxLength, refused past it by the core. */
export const largos: Readonly<{ nombre: number; referencia: number; correo: number; texto: number; almacen: number }> =
  datos.largos;
