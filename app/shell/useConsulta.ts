// Live data of the core as hooks: a named live query, or an event with its first reading.
import { useEffect, useState } from 'preact/hooks';

import { on, suscribir, type Json } from '../puente/cliente';

/** The rows of a live query: an empty list until the first ones, then every change. */
export function useConsulta<T = Json>(consulta: string, params: Record<string, unknown> = {}): T[] {
  const [filas, setFilas] = useState<T[]>([]);
  const clave = JSON.stringify(params);
  useEffect(() => suscribir(consulta, JSON.parse(clave), (f) => setFilas(f as T[])), [consulta, clave]);
  return filas;
}

/** The latest value of a core event; `leer` gives the current one at mount. */
export function useEvento<T>(evento: string, inicial: T, leer?: () => Promise<T>): T {
  const [valor, setValor] = useState<T>(inicial);
  useEffect(() => {
    let vivo = true;
    const quitar = on(evento, (d) => setValor(d as T));
    leer?.()
      .then((v) => vivo && setValor(v))
      .catch(() => {});
    return () => {
      vivo = false;
      quitar();
    };
  }, [evento]);
  return valor;
}
