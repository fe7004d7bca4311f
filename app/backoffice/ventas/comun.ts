// What the back office's sales screens share: the open cash session and the payment methods,
// both answered by the core.
import { useEffect, useState } from 'preact/hooks';

import { enviar } from '../../puente/cliente';
import { avisosDeEfecto } from '../../shell/fallos';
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
  const [resumen] = useConsulta('resumenCaja');
  return resumen ? (resumen.caja?.id ?? null) : undefined;
}

/** The methods of the business's currency, as the core lists them. */
export function useMetodos(sinFiado: boolean): Metodo[] {
  const [metodos, setMetodos] = useState<Metodo[]>([]);
  useEffect(() => {
    const avisos = avisosDeEfecto();
    enviar('metodosPago', { sinFiado })
      .then((m) => avisos.vivo() && setMetodos(m))
      .catch(avisos.fallo('No se pudieron leer los métodos de pago'));
    return avisos.soltar;
  }, [sinFiado]);
  return metodos;
}
