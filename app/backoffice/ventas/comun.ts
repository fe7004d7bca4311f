// What the back office's sales screens share: the open cash session and the payment methods,
// both answered by the core.
import { useEffect, useState } from 'preact/hooks';

import type { ResumenCaja } from '../../caja/tipos';
import { enviar } from '../../puente/cliente';
import { useConsulta } from '../../shell/useConsulta';

export interface Metodo {
  clave: string;
  etiqueta: string;
}

/**
 * The open cash session's id (whoever opened it) as the cash summary has it, the same one the
 * sidebar and the cash screen show; null when none, undefined until the summary is read.
 */
export function useCajaAbierta(): string | null | undefined {
  const [resumen] = useConsulta<ResumenCaja>('resumenCaja');
  return resumen ? (resumen.caja?.id ?? null) : undefined;
}

/** The methods of the business's currency, as the core lists them. */
export function useMetodos(sinFiado: boolean): Metodo[] {
  const [metodos, setMetodos] = useState<Metodo[]>([]);
  useEffect(() => {
    enviar<Metodo[]>('metodosPago', { sinFiado })
      .then(setMetodos)
      .catch((e) => console.warn('ventas.metodos:', e));
  }, [sinFiado]);
  return metodos;
}
