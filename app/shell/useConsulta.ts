// Live data of the core as hooks: a named live query, or an event with its first reading.
// Names, parameters and results are the contract's (app/puente/contrato.json); a query the
// core refuses or a first reading that fails is told on the screen that asked (fallos.ts).
import { useEffect, useState } from 'preact/hooks';

import {
  on,
  suscribir,
  type DatosDe,
  type NombreConsulta,
  type NombreEvento,
  type Opcionales,
  type ParamsDe,
  type ResultadoDe,
} from '../puente/cliente';
import { consultasDeValor } from '../puente/contrato.generado';
import { avisarFallo, textoError } from './fallos';

/**
 * A live query: its rows (an empty list until the first ones), or the value the core computes
 * (null until it comes), then every change. A new filter keeps what is shown until its result.
 */
export function useConsulta<Q extends NombreConsulta>(consulta: Q, ...[params]: Opcionales<ParamsDe<Q>>): ResultadoDe<Q> {
  const [resultado, setResultado] = useState<ResultadoDe<Q>>(() => (consultasDeValor.has(consulta) ? null : []) as ResultadoDe<Q>);
  const clave = JSON.stringify(params ?? {});
  useEffect(() => {
    let quitarAviso: (() => void) | undefined;
    const soltar = suscribir(
      consulta,
      JSON.parse(clave) as ParamsDe<Q>,
      (r) => {
        quitarAviso?.();
        quitarAviso = undefined;
        setResultado(r as ResultadoDe<Q>);
      },
      (e) => {
        quitarAviso?.();
        quitarAviso = avisarFallo(`No se pudieron leer los datos de esta pantalla: ${textoError(e)}`);
      },
    );
    return () => {
      soltar();
      quitarAviso?.();
    };
  }, [consulta, clave]);
  return resultado;
}

/** The latest value of a core event; `leer` gives the current one at mount. */
export function useEvento<E extends NombreEvento, I = DatosDe<E>>(
  evento: E,
  inicial: I,
  leer?: () => Promise<DatosDe<E>>,
): DatosDe<E> | I {
  const [valor, setValor] = useState<DatosDe<E> | I>(inicial);
  useEffect(() => {
    let vivo = true;
    let quitarAviso: (() => void) | undefined;
    const quitar = on(evento, (d) => setValor(() => d));
    leer?.()
      .then((v) => vivo && setValor(() => v))
      .catch((e: unknown) => {
        if (vivo) quitarAviso = avisarFallo(`No se pudieron leer los datos de esta pantalla: ${textoError(e)}`);
      });
    return () => {
      vivo = false;
      quitar();
      quitarAviso?.();
    };
  }, [evento]);
  return valor;
}
