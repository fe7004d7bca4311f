// What the sale screen's cash bar shows, as plain functions of the core's cash summary, so the
// rows and texts are tested without a page.
import type { ResumenCaja } from '../caja/tipos';
import { etiquetaMetodo } from '../rules/vocabulario';

export const OCULTO = '••••';
/** Where a blind count's cash panel would show the shift's takings. */
export const TEXTO_CIEGO = 'Cierre a ciegas: al cerrar cuentas lo que hay y el dueño revisa la diferencia.';
export const CLAVE_VER_PLATA = 'murendal-local:verPlata';
export const CLAVE_VER_CAJA = 'murendal-local:verCaja';

/** Amounts show unless "0" is stored; the cash panel opens only when "1" is. */
export const leerVerPlata = (guardado: string | null | undefined) => guardado !== '0';
export const leerVerCaja = (guardado: string | null | undefined) => guardado === '1';

export interface FilaBarra {
  clave: string;
  etiqueta: string;
  moneda: string;
  monto: number;
}

const etiquetasEfectivo: Record<string, string> = {
  COP: 'Pesos en efectivo',
  USD: 'Dólares en efectivo',
  VES: 'Bolívares en efectivo',
};

/** "Efectivo del turno": pesos, dollars and bolívares, always the three. */
export function filasEfectivo(r: Pick<ResumenCaja, 'efectivoTurno'>): FilaBarra[] {
  return ['COP', 'USD', 'VES'].map((moneda) => ({
    clave: moneda,
    etiqueta: etiquetasEfectivo[moneda],
    moneda,
    monto: r.efectivoTurno?.find((f) => f.moneda === moneda)?.monto ?? 0,
  }));
}

const sufijoMoneda = (moneda: string) => (moneda === 'VES' ? ' Bs' : moneda === 'USD' ? ' US$' : '');

/** "Electrónico": pago móvil and card in bolívares always, then every other method with takings. */
export function filasElectronico(r: Pick<ResumenCaja, 'electronico'>): FilaBarra[] {
  const fijas = ['VES:pago_movil', 'VES:tarjeta'];
  const filas = new Map<string, { moneda: string; metodo: string; monto: number }>();
  for (const clave of fijas) {
    const [moneda, metodo] = clave.split(':');
    filas.set(clave, { moneda, metodo, monto: 0 });
  }
  for (const e of r.electronico ?? []) {
    const clave = `${e.moneda}:${e.metodo}`;
    const fila = filas.get(clave);
    if (fila) fila.monto += e.monto;
    else if (e.monto !== 0) filas.set(clave, { ...e });
  }
  return [...filas.entries()].map(([clave, f]) => ({
    clave,
    etiqueta: (f.metodo === 'tarjeta' ? 'Punto (tarjeta)' : etiquetaMetodo(f.metodo)) + sufijoMoneda(f.moneda),
    moneda: f.moneda,
    monto: f.monto,
  }));
}

const dos = (n: number) => String(n).padStart(2, '0');

/** "15/06 09:30" (multi-currency form) or "15/06/2026 09:30" (the other form), local time. */
export function fechaApertura(iso: string, conAnio: boolean): string {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  const dia = `${dos(d.getDate())}/${dos(d.getMonth() + 1)}${conAnio ? `/${d.getFullYear()}` : ''}`;
  return `${dia} ${dos(d.getHours())}:${dos(d.getMinutes())}`;
}

/** The bar's small clock: "14:03:22 · mié, 16 dic". */
export function relojCorto(d: Date): string {
  const hora = `${dos(d.getHours())}:${dos(d.getMinutes())}:${dos(d.getSeconds())}`;
  const fecha = d.toLocaleDateString('es-CO', { weekday: 'short', day: '2-digit', month: 'short' }).replace(/\./g, '');
  return `${hora} · ${fecha}`;
}
