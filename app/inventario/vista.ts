// The inventory's live views: the core computes every row and figure, the page subscribes
// by name and sends only what is typed in a filter, which the core applies to the result
// it keeps (no new read of the database per keystroke).
import { useEffect, useRef, useState } from 'preact/hooks';

import { enviar, on, type Json } from '../puente/cliente';
import type { ProductoElegido } from './SelectorProducto';

/** A computed view of the core: null until its first answer, then every change. */
export function useVista<T>(
  vista: string,
  params: Record<string, unknown> = {},
  grupo = 'Inventario',
): T | null {
  const [valor, setValor] = useState<T | null>(null);
  const sub = useRef<string | null>(null);
  const clave = JSON.stringify(params);
  const ultimos = useRef(clave);
  ultimos.current = clave;

  useEffect(() => {
    let activo = true;
    const quitar = on('vista', (d) => {
      const x = d as { sub?: string; valor?: Json } | null;
      if (activo && x && x.sub === sub.current) setValor(x.valor as T);
    });
    const pedidos = ultimos.current;
    enviar<{ sub: string; valor: Json }>(`suscribir${grupo}`, { vista, params: JSON.parse(pedidos) })
      .then((r) => {
        if (!activo) {
          // The page left before the answer: the view is closed and nothing waits for it.
          void enviar(`desuscribir${grupo}`, { sub: r.sub }).catch(() => {});
          return;
        }
        sub.current = r.sub;
        setValor(r.valor as T);
        if (ultimos.current !== pedidos) filtrar(r.sub, ultimos.current);
      })
      .catch((e) => console.warn(`vista ${vista}:`, e));
    return () => {
      activo = false;
      quitar();
      // A view left open ends with the page's connection anyway.
      if (sub.current) void enviar(`desuscribir${grupo}`, { sub: sub.current }).catch(() => {});
      sub.current = null;
    };
  }, [vista]);

  function filtrar(s: string, params: string) {
    enviar(`filtrar${grupo}`, { sub: s, params: JSON.parse(params) })
      .then((v) => {
        // Answers come in order; only the one for what is typed now is drawn.
        if (sub.current === s && ultimos.current === params) setValor(v as T);
      })
      .catch((e) => console.warn(`vista ${vista}:`, e));
  }

  useEffect(() => {
    if (sub.current) filtrar(sub.current, clave);
  }, [clave]);

  return valor;
}

/** The error text of a refused command, as the core wrote it. */
export function textoError(e: unknown): string {
  return e instanceof Error && e.message ? e.message : 'No se pudo guardar.';
}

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
  return p.stock - p.inventario;
}

/** "+3", "-2": a change of stock with its sign. */
export function conSigno(n: number): string {
  return `${n > 0 ? '+' : ''}${n}`;
}

/** "+3 sin sincronizar", "-2 sin sincronizar". */
export function textoSinSincronizar(n: number): string {
  return `${conSigno(n)} sin sincronizar`;
}
