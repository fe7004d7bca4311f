// A screen's printing state: working, and the failure to show with a retry.
import { useCallback, useRef, useState } from 'preact/hooks';

import type { ResultadoImpresion } from './impresion';

export interface EstadoImpresion {
  imprimiendo: boolean;
  error: string | null;
  /** Runs the print; the same call again is what "Reintentar" does. */
  imprimir: (trabajo: () => Promise<ResultadoImpresion>) => Promise<ResultadoImpresion>;
  reintentar: () => void;
  descartar: () => void;
}

export function useImpresion(): EstadoImpresion {
  const [imprimiendo, setImprimiendo] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const ultimo = useRef<(() => Promise<ResultadoImpresion>) | null>(null);

  const imprimir = useCallback(async (trabajo: () => Promise<ResultadoImpresion>) => {
    ultimo.current = trabajo;
    setImprimiendo(true);
    setError(null);
    const r = await trabajo();
    setImprimiendo(false);
    setError(r.impreso ? null : r.error);
    return r;
  }, []);

  return {
    imprimiendo,
    error,
    imprimir,
    reintentar: () => {
      if (ultimo.current) void imprimir(ultimo.current);
    },
    descartar: () => setError(null),
  };
}
