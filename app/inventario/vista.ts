// What the inventory and back-office screens share: dates, a passing message, and the stock
// this device has queued. Their data comes from live queries (useConsulta in shell/).
import { useEffect, useRef, useState } from 'preact/hooks';

import { redondear } from '../rules/formato';
import type { ProductoElegido } from './SelectorProducto';

// These screens tell a refused command with the shared text.
export { textoError } from '../shell/fallos';

/** "15/06, 03:00 p. m." style: day, month, hour and minute in the es-CO form. */
export function fechaHoraCo(iso: string | null | undefined): string {
  if (!iso) return '—';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '—';
  return d.toLocaleString('es-CO', { day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' });
}

/** A message shown for a while, then gone. */
export function useMensaje(): [string, (texto: string, ms: number) => void] {
  const [texto, setTexto] = useState('');
  const reloj = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(reloj.current), []);
  return [
    texto,
    (t: string, ms: number) => {
      window.clearTimeout(reloj.current);
      setTexto(t);
      reloj.current = window.setTimeout(() => setTexto(''), ms);
    },
  ];
}

/**
 * How much of a picked product's stock is this device's adjustments and purchases that the
 * downloaded lots do not hold yet (unsent, or sent and not yet come back down): the inventory
 * list counts them only after the sync. Null when both stocks agree.
 */
export function stockSinSincronizar(p: Pick<ProductoElegido, 'stock' | 'inventario'>): number | null {
  if (typeof p.inventario !== 'number' || p.inventario === p.stock) return null;
  return redondear(p.stock - p.inventario);
}

/** "+3", "-2": a change of stock with its sign. */
export function conSigno(n: number): string {
  return `${n > 0 ? '+' : ''}${n}`;
}

/** "+3 sin sincronizar", "-2 sin sincronizar". */
export function textoSinSincronizar(n: number): string {
  return `${conSigno(n)} sin sincronizar`;
}
