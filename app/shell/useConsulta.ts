// Live data of the core as hooks: a named live query, or an event with its first reading.
// Names, parameters and rows are the contract's (app/puente/contrato.json); a query the core
// refuses or a first reading that fails is told on the screen that asked (fallos.ts).
import { useEffect, useState } from 'preact/hooks';

import {
  on,
  suscribir,
  type DatosDe,
  type FilaDe,
  type NombreConsulta,
  type NombreEvento,
  type Opcionales,
  type ParamsDe,
} from '../puente/cliente';
import { avisarFallo, textoFallo } from './fallos';

/** The rows of a live query: an empty list until the first ones, then every change. */
export function useConsulta<Q extends NombreConsulta>(consulta: Q, ...[params]: Opcionales<ParamsDe<Q>>): FilaDe<Q>[] {
  const [filas, setFilas] = useState<FilaDe<Q>[]>([]);
  const clave = JSON.stringify(params ?? {});
  useEffect(() => {
    let quitarAviso: (() => void) | undefined;
    const soltar = suscribir(
      consulta,
      JSON.parse(clave) as ParamsDe<Q>,
      (f) => {
        quitarAviso?.();
        quitarAviso = undefined;
        setFilas(f);
      },
      (e) => {
        quitarAviso?.();
        quitarAviso = avisarFallo(`No se pudieron leer los datos de esta pantalla: ${textoFallo(e)}`);
      },
    );
    return () => {
      soltar();
      quitarAviso?.();
    };
  }, [consulta, clave]);
  return filas;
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
        if (vivo) quitarAviso = avisarFallo(`No se pudieron leer los datos de esta pantalla: ${textoFallo(e)}`);
      });
    return () => {
      vivo = false;
      quitar();
      quitarAviso?.();
    };
  }, [evento]);
  return valor;
}
